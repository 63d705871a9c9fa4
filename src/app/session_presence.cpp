/*
 * Turns desktop session events into edits of the member's own row. An event goes through
 * whenReady, which ignores it when following is off and returns false while the board is busy,
 * then runs markIn or markOut. Both bring up the member's group before touching the row. The time
 * of an automatic out is kept in autoOut_ and the settings file, and markIn compares it with the
 * row's own time to tell it from an out set by hand.
 */
#include "app/session_presence.h"

#include "board/page_file.h"
#include "platform/profile.h"

#include <cmath>

namespace korvant::app {

namespace {

constexpr const char* kSection = "Presence";
constexpr const char* kAutoOutKey = "AutoOut";

// Times count in days, so 0.5 apart gives 43200 seconds.
long long secondsBetween(double from, double to) {
    return std::llround((to - from) * 86400.0);
}

} // namespace

bool SessionPresence::enabled() const {
    const BoardSettings& s = board_.settings();
    return s.FollowSession == 1 && s.JumpRow >= 1 && s.JumpRow <= board::kRows && s.JumpGroup >= 1 &&
           s.JumpGroup <= s.Groups;
}

bool SessionPresence::canActNow() const {
    return board_.readyForOutsideChange();
}

// The member's row is on the member's page: shown first, as "J" shows it.
bool SessionPresence::showOwnGroup() {
    if (!board_.groupShownIsJumpGroup())
        board_.onJump();
    return board_.groupShownIsJumpGroup();
}

void SessionPresence::rememberAutoOut(double updateTime) {
    autoOut_ = updateTime;
    autoOutRead_ = true;
    platform::WritePrivateProfileString(kSection, kAutoOutKey, board::formatUpdateTime(updateTime),
                                        board_.settingsPath());
}

void SessionPresence::markOut(bool saveAtOnce) {
    if (!showOwnGroup())
        return;
    const int row = board_.settings().JumpRow;
    if (!board_.rowIsOut(row)) {
        board_.setPresence(row, true);
        // Read after setPresence, so it is the time that edit left on the row. A row already out
        // is not recorded, so an out set by hand is not taken for ours.
        rememberAutoOut(board_.page().row(row).UpdateTime);
    }
    // Runs even when the row was already out, so a mark from an earlier lock that is still unsaved
    // gets written.
    if (saveAtOnce)
        board_.saveChangeNow();
}

void SessionPresence::markIn() {
    if (!showOwnGroup())
        return;
    const int row = board_.settings().JumpRow;
    if (!autoOutRead_) {
        autoOut_ = board::parseUpdateTime(
            platform::GetPrivateProfileString(kSection, kAutoOutKey, "0", 64, board_.settingsPath()));
        autoOutRead_ = true;
    }
    if (!board_.rowIsOut(row))
        return;
    const double updated = board_.page().row(row).UpdateTime;
    // A second of slack, as autoOut_ may have been through its text form.
    const bool ours = autoOut_ != 0 && std::llabs(secondsBetween(autoOut_, updated)) <= 1;
    const long long keep = static_cast<long long>(board_.settings().FollowSessionHours) * 3600;
    // With 12 hours keep is 43200: a hand-set out from 3 hours ago (10800) stays, one from 13
    // hours ago (46800) is cleared.
    if (!ours && updated != 0 && secondsBetween(updated, board_.clock().now()) < keep)
        return; // set out by hand (here or on another machine) not long ago
    board_.setPresence(row, false);
    if (autoOut_ != 0)
        rememberAutoOut(0);
}

// Each event acts only when following, and only when the board can take a
// change now; otherwise the caller tries again.
bool SessionPresence::whenReady(void (SessionPresence::*step)()) {
    // Nothing to do counts as done, so the caller does not retry.
    if (!enabled())
        return true;
    if (!canActNow())
        return false;
    (this->*step)();
    return true;
}

void SessionPresence::markOutForLater() {
    markOut(false);
}

void SessionPresence::markOutAndSave() {
    markOut(true);
}

bool SessionPresence::boardStarted() {
    return screenUnlocked();
}

bool SessionPresence::screenLocked() {
    return whenReady(&SessionPresence::markOutForLater);
}

bool SessionPresence::screenUnlocked() {
    return whenReady(&SessionPresence::markIn);
}

bool SessionPresence::sessionEnding() {
    return whenReady(&SessionPresence::markOutAndSave);
}

} // namespace korvant::app
