/*
 * Keeps an editable copy of the board's options and, on OK, moves it into the shared settings, the
 * marquee and the settings file. The change events touch only the copy, and numbers stay as typed
 * text until OK checks them. OK runs in a fixed order and can stop at a refused number, which
 * leaves the dialog open for another try.
 */
#include "dialogs/option_dialog.h"

#include "board/marquee.h"
#include "dialogs/number_text.h"
#include "platform/profile.h"

namespace korvant::dialogs {

OptionDialog::OptionDialog(app::BoardWindow& window) : window_(window) {}

void OptionDialog::onLoad() {
    const app::BoardSettings& s = window_.settings();
    closed_ = false;
    accepted_ = false;
    // Only 1 counts as on: a stored 2 shows unchecked, and OK then saves it as 0.
    link_ = s.LinkScreenSaver == 1;
    pastHours_ = std::to_string(s.PastHours);
    refreshWhenIcon_ = s.RefreshWhenIcon == 1;
    interval_ = std::to_string(s.Interval);
    autoClear_ = s.AutoClear == 1;
    left_ = s.ScreenSaverLeft;
    right_ = s.ScreenSaverRight;
    applyLinkRule();
}

// Unchecking only disables the two link texts; they keep their contents, and OK stores them either
// way.
void OptionDialog::onLinkScreenSaverClick(bool checked) {
    link_ = checked;
    applyLinkRule();
}

void OptionDialog::onRefreshWhenIconClick(bool checked) {
    refreshWhenIcon_ = checked;
}

void OptionDialog::onAutoClearClick(bool checked) {
    autoClear_ = checked;
}

void OptionDialog::onLeftChange(const std::string& text) {
    left_ = text;
}

void OptionDialog::onRightChange(const std::string& text) {
    right_ = text;
}

void OptionDialog::onPastHoursChange(const std::string& text) {
    pastHours_ = text;
}

void OptionDialog::onIntervalChange(const std::string& text) {
    interval_ = text;
}

void OptionDialog::onOkClick() {
    if (closed_)
        return;
    app::BoardSettings& s = window_.settings();

    // Each step takes effect in memory at once; a refused number ends OK
    // with the steps before it kept and nothing written to KORVANT.INI.
    s.ScreenSaverLeft = left_;
    s.ScreenSaverRight = right_;

    // Tests link_ because s.LinkScreenSaver still holds the old value here. The side texts come
    // from s, so they must be stored before this step.
    if (link_ && window_.groupShownIsJumpGroup()) {
        std::string text = board::marqueeText(
            s.ScreenSaverLeft, window_.fieldText(app::Field::Whereabouts, s.JumpRow), s.ScreenSaverRight);
        board::writeMarquee(window_.windowsDir(), text);
        window_.setMarqueeText(std::move(text));
    }

    s.LinkScreenSaver = link_ ? 1 : 0;

    // The message names 0 to 999, so a number outside it is refused as well.
    const auto hours = toInt16(pastHours_);
    // Empty text, "12a", "-1" and "1000" are refused; " 7 " gives 7.
    if (!hours || *hours < 0 || *hours > 999) {
        window_.prompter().message(kPastHoursMessage);
        return;
    }
    s.PastHours = *hours;

    s.RefreshWhenIcon = refreshWhenIcon_ ? 1 : 0;

    const auto interval = toInt16(interval_);
    // Only a text that is no 16-bit integer is refused. A number outside 3 to 30 becomes 5: "2"
    // and "31" both store 5, "30" stays 30.
    if (!interval) {
        window_.prompter().message(kIntervalMessage);
        return;
    }
    s.Interval = *interval < 3 || *interval > 30 ? std::int16_t{5} : *interval;

    s.AutoClear = autoClear_ ? 1 : 0;

    // Failures are not reported.
    const std::filesystem::path ini = window_.settingsPath();
    app::writeProfileInt("Option", "LinkScreenSaver", s.LinkScreenSaver, ini);
    (void)platform::WritePrivateProfileString("Option", "ScreenSaverLeft", s.ScreenSaverLeft, ini);
    (void)platform::WritePrivateProfileString("Option", "ScreenSaverRight", s.ScreenSaverRight, ini);
    app::writeProfileInt("Option", "PastHours", s.PastHours, ini);
    app::writeProfileInt("Refresh", "Interval", s.Interval, ini);
    app::writeProfileInt("Refresh", "RefreshWhenIcon", s.RefreshWhenIcon, ini);
    app::writeProfileInt("Option", "AutoClear", s.AutoClear, ini);

    closed_ = true;
    accepted_ = true;
}

void OptionDialog::onCancelClick() {
    if (closed_)
        return;
    closed_ = true;
    accepted_ = false;
}

} // namespace korvant::dialogs
