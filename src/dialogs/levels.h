#pragma once
// The level shared by the list editor and the zoom editor.

namespace korvant::dialogs {

// The Level button a SelectorLevel value selects: 1 for 1, 2 for any other
// value (a hand-edited 0 or 5 shows level 2).
inline int levelOf(int selectorLevel) {
    return selectorLevel == 1 ? 1 : 2;
}

} // namespace korvant::dialogs
