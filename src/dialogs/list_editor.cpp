#include "dialogs/list_editor.h"

#include "board/group_list.h"
#include "board/page.h"

namespace korvant::dialogs {

namespace {

ListEditor::Kind kindOf(const std::string& listKind) {
    using Kind = ListEditor::Kind;
    if (listKind == "Group")
        return Kind::Group;
    if (listKind == "Name")
        return Kind::Name;
    if (listKind == "Whereabouts")
        return Kind::Whereabouts;
    if (listKind == "Return")
        return Kind::Return;
    if (listKind == "Message")
        return Kind::Message;
    return Kind::Unknown;
}

const char* const kLevelCaptions[][2] = {
    {"01_10", "11_20"}, // Group
    {"", ""},           // Name: no levels
    {"Group", "User"},  // Whereabouts
    {"A", "B"},         // Return
    {"A", "B"},         // Message
};

} // namespace

ListEditor::ListEditor(app::BoardWindow& window) : window_(window) {}

const std::string& ListEditor::data(int line) const {
    return data_.at(static_cast<std::size_t>(line));
}

const std::string& ListEditor::levelCaption(int k) const {
    return levelCaption_.at(static_cast<std::size_t>(k));
}

void ListEditor::onDataChange(int line, const std::string& text) {
    if (line >= 1 && line <= kLines)
        data_[static_cast<std::size_t>(line)] = text;
}

void ListEditor::onLoad() {
    closed_ = false;
    accepted_ = false;
    fill();
}

void ListEditor::fill() {
    closeAfterSave_ = 1;
    kind_ = kindOf(window_.ListKind());
    caption_ = window_.ListKind();

    if (kind_ == Kind::Name) {
        for (int i = 1; i <= kLines; ++i)
            data_[static_cast<std::size_t>(i)] = window_.page().row(i).Name.text();
        levelFrameVisible_ = false;
        return;
    }
    if (kind_ == Kind::Unknown) {
        // Nothing to edit: empty lines, and OK only closes.
        data_.fill(std::string());
        levelFrameVisible_ = false;
        return;
    }

    levelFrameVisible_ = true;
    const auto& captions = kLevelCaptions[static_cast<int>(kind_)];
    levelCaption_[1] = captions[0];
    levelCaption_[2] = captions[1];
    // Only showing the level; this is not a level switch.
    selectedLevel_ = levelOf(window_.settings().SelectorLevel);

    if (kind_ == Kind::Group) {
        for (int i = 1; i <= kLines; ++i)
            data_[static_cast<std::size_t>(i)] = window_.groups().group(i + groupOffset()).Title.text();
        return;
    }
    const board::ChoiceList& list = *shownChoices();
    for (int i = 1; i <= kLines; ++i)
        data_[static_cast<std::size_t>(i)] = list[static_cast<std::size_t>(i - 1)].text();
}

board::ChoiceList* ListEditor::shownChoices() {
    board::BoardPage& page = window_.page();
    const std::size_t second = selectedLevel_ == 1 ? 0 : 1;
    switch (kind_) {
    case Kind::Whereabouts: {
        if (selectedLevel_ == 1)
            return &page.WhereaboutsChoices[0];
        // The member's own list; row 0 (the page's message line) has none
        // and edits the group's common list.
        const int row = window_.CurrentRow();
        const std::size_t list = row >= 0 && row <= board::kRows ? static_cast<std::size_t>(row) : 0;
        return &page.WhereaboutsChoices[list];
    }
    case Kind::Return:
        return &page.ReturnChoices[second];
    case Kind::Message:
        return &page.MessageChoices[second];
    default:
        return nullptr;
    }
}

void ListEditor::onOkClick() {
    if (closed_)
        return;
    runOkSteps();
}

void ListEditor::runOkSteps() {
    switch (kind_) {
    case Kind::Group:
        okGroup();
        return;
    case Kind::Name:
    case Kind::Whereabouts:
    case Kind::Return:
    case Kind::Message:
        okPageList();
        return;
    case Kind::Unknown:
        if (closeAfterSave_ == 1)
            close(true);
        return;
    }
}

void ListEditor::okGroup() {
    board::GroupTable& groups = window_.groups();
    // A title is stored between double quotes, so a quote in it would break
    // the records after it: it becomes an apostrophe, as in page files.
    for (int i = 1; i <= kLines; ++i)
        groups.group(i + groupOffset())
            .Title.setText(board::ReplaceQuotes(data_[static_cast<std::size_t>(i)]));

    // Written only over the version the titles were edited from; the board
    // window tells the member otherwise.
    if (!window_.saveGroupTitles()) {
        close(true);
        return;
    }
    if (closeAfterSave_ == 1)
        close(true);

    const int index = window_.selectedGroupIndex();
    window_.LoadGroupList();
    window_.selectGroupIndex(index); // the same group: the page shown stays
    window_.dropPageChange();
}

void ListEditor::okPageList() {
    board::BoardPage& page = window_.page();
    if (kind_ == Kind::Name) {
        for (int i = 1; i <= kLines; ++i)
            page.row(i).Name.setText(data_[static_cast<std::size_t>(i)]);
    } else {
        board::ChoiceList& list = *shownChoices();
        for (int i = 1; i <= kLines; ++i)
            list[static_cast<std::size_t>(i - 1)].setText(data_[static_cast<std::size_t>(i)]);
    }

    switch (window_.saveEditedLists()) {
    case app::ListSaveOutcome::saved:
    case app::ListSaveOutcome::changedMessageShown:
        if (closeAfterSave_ == 1)
            close(true);
        return;
    case app::ListSaveOutcome::failedMessageShown:
        close(true);
        return;
    }
}

void ListEditor::onLevelClick(int k) {
    if (closed_ || (k != 1 && k != 2) || !levelFrameVisible_)
        return;
    // Compared with the level shown, so a hand-edited SelectorLevel such as 5
    // (shown as level 2) does not save on a click of the button already on.
    if (k == selectedLevel_)
        return;

    closeAfterSave_ = 0;
    runOkSteps(); // saves the level still shown
    window_.settings().SelectorLevel = static_cast<std::int16_t>(k);
    if (closed_)
        return; // a failure message closed the dialog
    fill();
}

void ListEditor::onCancelClick() {
    if (!closed_)
        close(false);
}

void ListEditor::close(bool accepted) {
    closed_ = true;
    accepted_ = accepted;
}

} // namespace korvant::dialogs
