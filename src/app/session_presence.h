#pragma once
// The member's own row (the jump mark) following the desktop session: out
// when the screen locks or the session ends, in when the screen unlocks or
// the board starts. Only the presence changes, through the board's normal
// edit path; a row the member set out by hand stays out for
// FollowSessionHours, and a row already out is never touched on locking.

#include "app/board_window.h"

namespace korvant::app {

class SessionPresence {
public:
    explicit SessionPresence(BoardWindow& board) : board_(board) {}

    bool enabled() const;
    // Each returns false when the board cannot take the change now (a dialog
    // or a message box is open): the caller tries again shortly.
    bool boardStarted();
    bool screenLocked();
    bool screenUnlocked();
    // Out and saved before returning, so the board may exit right after.
    bool sessionEnding();

    // The update time this automation gave the row when it marked it out
    // (0: it did not, or the row has changed since). Kept in KORVANT.INI, so a
    // board started in the next session knows whose out it was.
    double autoOutTime() const { return autoOut_; }

private:
    bool canActNow() const;
    bool whenReady(void (SessionPresence::*step)());
    void markOutForLater(); // saved by the coming ticks
    void markOutAndSave();
    bool showOwnGroup();
    void markOut(bool saveAtOnce);
    void markIn();
    void rememberAutoOut(double updateTime);

    BoardWindow& board_;
    double autoOut_ = 0;
    bool autoOutRead_ = false;
};

} // namespace korvant::app
