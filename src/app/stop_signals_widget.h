#pragma once
// A log-out or shutdown (SIGTERM, SIGHUP) and Ctrl+C (SIGINT) close the
// board's window the normal way, so the text being typed and the settings
// are saved as on a close.

#include <functional>

class QWidget;

namespace korvant::app {

// Catches the signals from the very start: one that comes while the board is
// still starting is kept until its window can close the normal way, rather
// than ending the program on the spot. Safe to call more than once.
void catchStopSignals();

// Installs the handlers for the program's lifetime. The handler only writes
// a byte to a pipe; the event loop runs `first` (the session is ending),
// closes any open message box or dialog (as Cancel) and then the window.
void closeOnStopSignals(QWidget& window, std::function<void()> first = [] {});

} // namespace korvant::app
