#pragma once
// The list editor ListEdit: one of the short lists (group titles, member
// names, the page's ready-made entries) as ten lines of text, with OK,
// Cancel and the level switch. Qt-free: the binding (list_editor_widget)
// forwards the events and mirrors the state below into the widgets.

#include "app/board_window.h"
#include "dialogs/levels.h"

#include <array>
#include <string>

namespace korvant::dialogs {

class ListEditor {
public:
    static constexpr int kLines = 10;

    enum class Kind { Group, Name, Whereabouts, Return, Message, Unknown };

    explicit ListEditor(app::BoardWindow& window);

    // ---- events -----------------------------------------------------------
    void onLoad();            // fills the dialog from memory
    void onOkClick();         // OK, Enter
    void onCancelClick();     // Cancel, Esc, the system menu's close
    void onLevelClick(int k); // Level(1) or Level(2) clicked by the user
    // A line's text as the user left it (typing, pasting).
    void onDataChange(int line, const std::string& text);

    // ---- state ---------------------------------------------------------------
    Kind kind() const { return kind_; }
    const std::string& caption() const { return caption_; }
    const std::string& data(int line) const; // 1 to 10
    bool levelFrameVisible() const { return levelFrameVisible_; }
    const std::string& levelCaption(int k) const;        // 1 or 2
    int selectedLevel() const { return selectedLevel_; } // the Level button shown selected
    int CloseAfterSave() const { return closeAfterSave_; }
    bool closed() const { return closed_; }
    bool accepted() const { return accepted_; } // closed by OK (even after a message)

private:
    void fill();
    void runOkSteps();
    void okGroup();
    void okPageList();
    board::ChoiceList* shownChoices();
    int groupOffset() const { return selectedLevel_ == 1 ? 0 : kLines; }
    void close(bool accepted);

    app::BoardWindow& window_;
    Kind kind_ = Kind::Unknown;
    std::string caption_ = "List";
    std::array<std::string, kLines + 1> data_; // [0] unused
    bool levelFrameVisible_ = false;
    std::array<std::string, 3> levelCaption_{"", "A", "B"};
    int selectedLevel_ = 1;
    int closeAfterSave_ = 1;
    bool closed_ = false;
    bool accepted_ = false;
};

} // namespace korvant::dialogs
