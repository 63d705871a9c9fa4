#include "dialogs/zoom_editor.h"

#include "board/page.h"
#include "dialogs/levels.h"
#include "platform/clock.h"

#include <algorithm>

namespace korvant::dialogs {

namespace {

std::optional<app::Field> fieldOf(const std::string& zoomField) {
    if (zoomField == "Whereabouts")
        return app::Field::Whereabouts;
    if (zoomField == "Return")
        return app::Field::Return;
    if (zoomField == "Message")
        return app::Field::Message;
    return std::nullopt;
}

// Steps back to the start of the character that holds byte `pos`, and never
// between the CR and the LF of a line break.
std::size_t boundary(const std::string& text, std::size_t pos) {
    pos = std::min(pos, text.size());
    while (pos > 0 && pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
        --pos;
    if (pos > 0 && pos < text.size() && text[pos - 1] == '\r' && text[pos] == '\n')
        --pos;
    return pos;
}

} // namespace

ZoomEditor::ZoomEditor(app::BoardWindow& window) : window_(window) {}

const std::string& ZoomEditor::levelCaption(int k) const {
    return levelCaption_.at(static_cast<std::size_t>(k));
}

bool ZoomEditor::takeFocusRequest() {
    const bool request = focusRequest_;
    focusRequest_ = false;
    return request;
}

bool ZoomEditor::rowValid() const {
    if (!field_)
        return false;
    const int first = *field_ == app::Field::Message ? 0 : 1;
    return row_ >= first && row_ <= board::kRows;
}

void ZoomEditor::onLoad() {
    closed_ = false;
    accepted_ = false;
    const app::BoardSettings& s = window_.settings();
    field_ = fieldOf(window_.ZoomField());
    row_ = window_.CurrentRow();

    // 1. State and normal frame; the minimum size holds from the start.
    // A saved minimised state opens normal: this window has no minimise box,
    // and a modal window hidden as an icon would only block the board.
    state_ = s.WzoomState == 2 ? WindowState::Maximised : WindowState::Normal;
    frame_ = {s.WzoomTop, s.WzoomLeft, std::max<double>(s.WzoomHeight, kMinOuterHeight),
              std::max<double>(s.WzoomWidth, kMinOuterWidth)};

    // 2. and 3.
    caption_ = window_.ZoomField();
    text_ = rowValid() ? window_.fieldText(*field_, row_) : std::string();
    selStart_ = selEnd_ = text_.size();

    // 4. The update time, only for a whereabouts row that has one.
    updateTimeVisible_ = false;
    if (field_ == app::Field::Whereabouts && rowValid()) {
        const double updated = window_.page().row(row_).UpdateTime;
        if (updated != 0) {
            updateTimeVisible_ = true;
            clockCaption_ = platform::formatClock(updated);
        }
    }

    // 5. to 8.
    lines_.fill(std::string());
    insertChecked_ = s.Insert == 1;
    directChecked_ = s.Direct == 1;
    applyDirectRule();
    fillChoiceList();
}

void ZoomEditor::applyDirectRule() {
    // Enabled whenever insert mode is off, so a hand-edited Insert of 5
    // (shown unchecked, replace mode) still lets direct mode be changed.
    directEnabled_ = window_.settings().Insert != 1;
}

const board::ChoiceList* ZoomEditor::choices(int level) const {
    if (!field_)
        return nullptr;
    const board::BoardPage& page = window_.page();
    switch (*field_) {
    case app::Field::Whereabouts:
        if (level == 1 || !rowValid())
            return &page.WhereaboutsChoices[0];
        return &page.WhereaboutsChoices[static_cast<std::size_t>(row_)];
    case app::Field::Return:
        return &page.ReturnChoices[level == 1 ? 0 : 1];
    case app::Field::Message:
        return &page.MessageChoices[level == 1 ? 0 : 1];
    }
    return nullptr;
}

void ZoomEditor::fillChoiceList() {
    if (field_ == app::Field::Whereabouts) {
        levelCaption_[1] = "Group";
        levelCaption_[2] = "User";
    } else {
        levelCaption_[1] = "A";
        levelCaption_[2] = "B";
    }
    // Only showing the level; this is not a level change.
    selectedLevel_ = levelOf(window_.settings().SelectorLevel);
    const board::ChoiceList* list = choices(selectedLevel_);
    for (int n = 1; n <= kLines; ++n)
        lines_[static_cast<std::size_t>(n - 1)] =
            list ? (*list)[static_cast<std::size_t>(n - 1)].text() : std::string();
}

void ZoomEditor::onTextChange(const std::string& text) {
    text_ = text;
    selStart_ = boundary(text_, selStart_);
    selEnd_ = boundary(text_, selEnd_);
}

void ZoomEditor::onSelectionChange(std::size_t anchor, std::size_t position) {
    selStart_ = boundary(text_, std::min(anchor, position));
    selEnd_ = boundary(text_, std::max(anchor, position));
}

void ZoomEditor::insertAtCaret(const std::string& entry) {
    text_.replace(selStart_, selEnd_ - selStart_, entry);
    selStart_ = selEnd_ = selStart_ + entry.size();
    focusRequest_ = true;
}

void ZoomEditor::setWholeText(std::string text) {
    text_ = std::move(text);
    selStart_ = selEnd_ = text_.size();
}

void ZoomEditor::onSelectListClick(int line) {
    if (closed_ || line < 1 || line > kLines)
        return;
    const std::string entry = lines_[static_cast<std::size_t>(line - 1)];
    const app::BoardSettings& s = window_.settings();
    if (s.Insert == 1) {
        insertAtCaret(entry);
        return;
    }
    setWholeText(entry);
    if (s.Direct == 1)
        onOkClick();
}

void ZoomEditor::onNowClick() {
    if (!closed_)
        insertAtCaret(platform::formatStamp(window_.clock().now()));
}

void ZoomEditor::onClearClick() {
    if (!closed_)
        setWholeText(std::string());
}

void ZoomEditor::onInsertClick(bool checked) {
    if (closed_)
        return;
    app::BoardSettings& s = window_.settings();
    s.Insert = checked ? 1 : 0;
    insertChecked_ = checked;
    app::writeProfileInt("Option", "Insert", s.Insert, window_.settingsPath());
    applyDirectRule();
}

void ZoomEditor::onDirectClick(bool checked) {
    if (closed_)
        return;
    app::BoardSettings& s = window_.settings();
    s.Direct = checked ? 1 : 0;
    directChecked_ = checked;
    app::writeProfileInt("Option", "Direct", s.Direct, window_.settingsPath());
}

void ZoomEditor::onLevelClick(int k) {
    if (closed_ || (k != 1 && k != 2) || k == selectedLevel_)
        return;
    // The edit box keeps its text; nothing is written until exit.
    window_.settings().SelectorLevel = static_cast<std::int16_t>(k);
    lines_.fill(std::string());
    fillChoiceList();
}

ZoomFrame ZoomEditor::onResize(double outerWidth, double outerHeight) {
    // The height first, then the width.
    frame_.height = std::max(outerHeight, kMinOuterHeight);
    frame_.width = std::max(outerWidth, kMinOuterWidth);
    return frame_;
}

void ZoomEditor::onMove(double outerTop, double outerLeft) {
    frame_.top = outerTop;
    frame_.left = outerLeft;
}

void ZoomEditor::onStateChange(WindowState state) {
    state_ = state;
}

void ZoomEditor::onOkClick() {
    if (closed_)
        return;
    // A text equal to the field's own is no change for the main window: its
    // change tracking ignores it, so an OK without edits neither renews the
    // row's update time nor saves the page.
    if (rowValid())
        window_.setFieldText(*field_, row_, text_);
    app::BoardSettings& s = window_.settings();
    if (state_ == WindowState::Normal) {
        s.WzoomTop = static_cast<float>(frame_.top);
        s.WzoomLeft = static_cast<float>(frame_.left);
        s.WzoomHeight = static_cast<float>(frame_.height);
        s.WzoomWidth = static_cast<float>(frame_.width);
    }
    s.WzoomState = static_cast<float>(static_cast<int>(state_));
    closed_ = true;
    accepted_ = true;
}

void ZoomEditor::onCancelClick() {
    if (closed_)
        return;
    closed_ = true;
    accepted_ = false;
}

} // namespace korvant::dialogs
