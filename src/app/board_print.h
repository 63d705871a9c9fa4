#pragma once
// The paper copy of the group the window shows: its page as a sheet, made
// from what the window holds now.

#include "app/board_window.h"
#include "board/page_sheet.h"

namespace korvant::app {

board::Sheet shownGroupSheet(const BoardWindow& board);

} // namespace korvant::app
