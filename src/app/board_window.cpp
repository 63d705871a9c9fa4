#include "app/board_window.h"

namespace korvant::app {

BoardWindow::BoardWindow(const platform::Clock& clock, Prompter& prompter, DialogHost& dialogs,
                         StartupPaths paths)
    : clock_(clock), prompter_(prompter), dialogs_(dialogs), paths_(std::move(paths)) {}
BoardWindow::~BoardWindow() = default;

void BoardWindow::onLoad() {}
void BoardWindow::onUnload() {}
void BoardWindow::onTick() {}
void BoardWindow::onWhereaboutsChange(int, const std::string&) {}
void BoardWindow::onReturnChange(int, const std::string&) {}
void BoardWindow::onMessageChange(int, const std::string&) {}
void BoardWindow::onWhereaboutsKeyDown(int, int) {}
void BoardWindow::onWhereaboutsKeyUp(int, int) {}
void BoardWindow::onWhereaboutsGotFocus(int) {}
void BoardWindow::onWhereaboutsLostFocus(int) {}
void BoardWindow::onReturnGotFocus(int) {}
void BoardWindow::onMessageGotFocus(int) {}
void BoardWindow::onGroupGotFocus() {}
void BoardWindow::onGroupClick(int) {}
void BoardWindow::onPreviousGroup() {}
void BoardWindow::onNextGroup() {}
void BoardWindow::onJump() {}
void BoardWindow::onClock3Click() {}
void BoardWindow::onMemberClick(int) {}
void BoardWindow::onBListW(int) {}
void BoardWindow::onBListR(int) {}
void BoardWindow::onBListM(int) {}
void BoardWindow::onMenuListGroup() {}
void BoardWindow::onMenuListName() {}
void BoardWindow::onMenuListWhereabouts() {}
void BoardWindow::onMenuListReturn() {}
void BoardWindow::onMenuListMessage() {}
void BoardWindow::onMenuJumpMark() {}
void BoardWindow::onMenuOption() {}
void BoardWindow::setMinimized(bool minimized) {
    minimized_ = minimized;
}
void BoardWindow::setWindowGeometry(const WindowGeometry& outer) {
    geometry_ = outer;
}

const std::string& BoardWindow::fieldText(Field field, int row) const {
    switch (field) {
    case Field::Whereabouts:
        return whereaboutsText(row);
    case Field::Return:
        return returnText(row);
    case Field::Message:
        break;
    }
    return messageText(row);
}
void BoardWindow::setFieldText(Field, int, const std::string&) {}
void BoardWindow::LoadPage() {}
bool BoardWindow::SavePage() {
    return false;
}
void BoardWindow::LoadGroupList() {}
bool BoardWindow::BeginPageEdit() {
    return false;
}
ListSaveOutcome BoardWindow::saveEditedLists() {
    return ListSaveOutcome::failedMessageShown;
}
void BoardWindow::dropPageChange() {}
void BoardWindow::selectGroupIndex(int) {}
void BoardWindow::setCurrentRow(int row) {
    currentRow_ = row;
}

const std::string& BoardWindow::memberCaption(int row) const {
    return memberCaption_.at(static_cast<std::size_t>(row));
}
Rgb BoardWindow::memberBackground(int row) const {
    return memberBackground_.at(static_cast<std::size_t>(row));
}
const std::string& BoardWindow::whereaboutsText(int row) const {
    return whereabouts_.at(static_cast<std::size_t>(row));
}
const std::string& BoardWindow::returnText(int row) const {
    return return_.at(static_cast<std::size_t>(row));
}
const std::string& BoardWindow::messageText(int row) const {
    return message_.at(static_cast<std::size_t>(row));
}

} // namespace korvant::app
