#pragma once
// The options dialog OptionForm: the screen saver link and its texts, the
// grey threshold, the refresh interval, refresh while minimised and
// automatic clearing. Qt-free: the binding (option_dialog_widget) forwards
// the events and mirrors the state below into the widgets.

#include "app/board_window.h"

#include <string>

namespace korvant::dialogs {

inline constexpr const char* kPastHoursMessage = "0 から 999 までの数値を入力して下さい";
inline constexpr const char* kIntervalMessage = "3 から 30 までの数値を入力して下さい";

class OptionDialog {
public:
    explicit OptionDialog(app::BoardWindow& window);

    // ---- events -----------------------------------------------------------
    void onLoad();
    void onOkClick();     // OK, Enter
    void onCancelClick(); // Cancel, Esc, the system menu's close
    void onLinkScreenSaverClick(bool checked);
    void onRefreshWhenIconClick(bool checked);
    void onAutoClearClick(bool checked);
    void onLeftChange(const std::string& text);
    void onRightChange(const std::string& text);
    void onPastHoursChange(const std::string& text);
    void onIntervalChange(const std::string& text);

    // ---- state ---------------------------------------------------------------
    bool linkScreenSaverChecked() const { return link_; }
    bool refreshWhenIconChecked() const { return refreshWhenIcon_; }
    bool autoClearChecked() const { return autoClear_; }
    const std::string& leftText() const { return left_; }
    const std::string& rightText() const { return right_; }
    const std::string& pastHoursText() const { return pastHours_; }
    const std::string& intervalText() const { return interval_; }
    // LB_Left, LB_Right, TX_Left and TX_Right together.
    bool linkTextsEnabled() const { return linkTextsEnabled_; }
    bool closed() const { return closed_; }
    bool accepted() const { return accepted_; }

private:
    void applyLinkRule() { linkTextsEnabled_ = link_; }

    app::BoardWindow& window_;
    bool link_ = false;
    bool refreshWhenIcon_ = false;
    bool autoClear_ = false;
    std::string left_, right_;
    std::string pastHours_ = "99";
    std::string interval_ = "5";
    bool linkTextsEnabled_ = true;
    bool closed_ = false;
    bool accepted_ = false;
};

} // namespace korvant::dialogs
