#pragma once
// What the board window's behaviour needs from the outside: message boxes,
// the modal dialogs, and someone to mirror state changes into widgets.

#include <string>

namespace korvant::app {

class BoardWindow;

// Modal message boxes with the program's title (the real one adds it).
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void message(const std::string& text) = 0; // OK
    virtual bool confirm(const std::string& text) = 0; // OK (true) or Cancel (false)
};

// Opens the modal dialogs of the main window and returns when they close.
// The board window has set ZoomField / ListKind / CurrentRow before.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    virtual void openZoomEditor(BoardWindow& window) = 0;
    virtual void openListEditor(BoardWindow& window) = 0;
    virtual void openOptions(BoardWindow& window) = 0;
};

// Which part of the window's state changed. `index` is the row or element
// for the array parts (Member 1..10, Whereabouts/Return 1..10, Message 0..10,
// Focus: the Whereabouts row to focus), 0 otherwise.
enum class ViewPart {
    Caption,        // window caption
    Clock,          // clock text or its colour
    GroupList,      // the Group list's entries
    GroupSelection, // the Group list's selected index
    Member,         // caption or background of Member(index)
    Whereabouts,    // text of Whereabouts(index), set by the program
    Return,         // text of Return(index), set by the program
    ReturnColour,   // Return(index)'s text colour: red while its time is overdue
    Message,        // text of Message(index), set by the program
    WindowState,    // minimised requested (Esc)
    WindowGeometry, // outer position and size to apply (start-up)
    Focus,          // move the focus to Whereabouts(index)
    Status,         // the status line (BoardWindow::statusText)
};

// The binding implements it and copies the named part from BoardWindow's
// state into the widget, without calling back into a change handler (texts
// typed by the user are not echoed back: only program-set texts notify).
class BoardViewObserver {
public:
    virtual ~BoardViewObserver() = default;
    virtual void viewChanged(ViewPart part, int index) = 0;
};

// Told of the page file's traffic and of the name cells' changes, for what
// follows the board beside its window (the tray icon, the back notices).
class PageListener {
public:
    virtual ~PageListener() = default;
    virtual void pageRead() = 0;             // a load read the whole page from the file
    virtual void pageWritten() = 0;          // this copy saved the page
    virtual void memberChanged(int row) = 0; // caption or background of Member(row)
};

} // namespace korvant::app
