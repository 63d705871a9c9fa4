#pragma once
// The entry zoom editor WZoom: one field of one row in a large box, with the
// ready-made entries, Now, Clear, insert and direct mode and the level
// switch. Qt-free: the binding (zoom_editor_widget) forwards the events and
// mirrors the state below into the widgets.
//
// The edit box's text is UTF-8 with CR LF line breaks, like the main
// window's fields; the caret and the selection are byte positions in it, at
// character boundaries (the binding converts to and from the widget's).

#include "app/board_window.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace korvant::dialogs {

// The zoom editor's outer frame in twips, as BoardSettings keeps it.
struct ZoomFrame {
    double top = 0, left = 0, height = 0, width = 0;
    friend bool operator==(const ZoomFrame&, const ZoomFrame&) = default;
};

enum class WindowState { Normal = 0, Minimised = 1, Maximised = 2 };

class ZoomEditor {
public:
    static constexpr int kLines = 10;
    static constexpr double kMinOuterWidth = 5235;  // twips
    static constexpr double kMinOuterHeight = 6165; // twips

    explicit ZoomEditor(app::BoardWindow& window);

    // ---- events -----------------------------------------------------------
    void onLoad();
    void onOkClick();
    void onCancelClick();             // Cancel, Esc, the system menu's close
    void onClearClick();              // B_Clear
    void onNowClick();                // B_NOW
    void onInsertClick(bool checked); // CK_Insert, by the user
    void onDirectClick(bool checked); // CK_Direct, by the user
    void onLevelClick(int k);         // Level(1) or Level(2), by the user
    void onSelectListClick(int line); // SelectList, line 1 to 10
    // Typing in the edit box: the whole new text, then the caret/selection.
    void onTextChange(const std::string& text);
    void onSelectionChange(std::size_t anchor, std::size_t position);
    // The window's outer size changed (twips). Returns the size the window
    // must have: at least the minimum.
    ZoomFrame onResize(double outerWidth, double outerHeight);
    void onMove(double outerTop, double outerLeft);
    void onStateChange(WindowState state);

    // ---- state ---------------------------------------------------------------
    const std::string& caption() const { return caption_; }
    const std::string& text() const { return text_; }
    std::size_t selectionStart() const { return selStart_; }
    std::size_t selectionEnd() const { return selEnd_; } // the caret when nothing is selected
    bool updateTimeVisible() const { return updateTimeVisible_; }
    const std::string& clockCaption() const { return clockCaption_; }
    const std::array<std::string, kLines>& selectList() const { return lines_; } // line n at [n - 1]
    const std::string& levelCaption(int k) const;                                // 1 or 2
    int selectedLevel() const { return selectedLevel_; }
    bool insertChecked() const { return insertChecked_; }
    bool directChecked() const { return directChecked_; }
    bool directEnabled() const { return directEnabled_; }
    // The frame the window stands in (normal state) and its state.
    const ZoomFrame& frame() const { return frame_; }
    WindowState windowState() const { return state_; }
    bool closed() const { return closed_; }
    bool accepted() const { return accepted_; }
    // True once after an event that gives the focus back to the edit box.
    bool takeFocusRequest();

private:
    void fillChoiceList();
    const board::ChoiceList* choices(int level) const;
    void insertAtCaret(const std::string& entry);
    void setWholeText(std::string text);
    void applyDirectRule();
    bool rowValid() const;

    app::BoardWindow& window_;
    std::optional<app::Field> field_;
    int row_ = 0;
    std::string caption_ = "WZoom";
    std::string text_;
    std::size_t selStart_ = 0, selEnd_ = 0;
    bool updateTimeVisible_ = false;
    std::string clockCaption_ = "99/99 (XXX) 99:99";
    std::array<std::string, kLines> lines_;
    std::array<std::string, 3> levelCaption_{"", "Group", "User"};
    int selectedLevel_ = 1;
    bool insertChecked_ = false;
    bool directChecked_ = false;
    bool directEnabled_ = false;
    ZoomFrame frame_{240, 3600, kMinOuterHeight, kMinOuterWidth};
    WindowState state_ = WindowState::Normal;
    bool closed_ = false;
    bool accepted_ = false;
    bool focusRequest_ = false;
};

} // namespace korvant::dialogs
