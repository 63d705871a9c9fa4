/*
 * Builds a sheet holding one group from the window's present state, stamped with the window's
 * clock. Group details come from the group list, while the cell texts come from the window and the
 * presence code and update time from the page it holds.
 */
#include "app/board_print.h"

#include <cstdio>

namespace korvant::app {
namespace {

std::string shownTime(platform::SerialDate date) {
    if (date == 0)
        return {};
    const platform::DateTime t = platform::fromSerial(date);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

} // namespace

board::Sheet shownGroupSheet(const BoardWindow& board) {
    board::Sheet sheet;
    sheet.made = shownTime(board.clock().now());
    // The list index counts from 0 and groups from 1: index 0 gives group 1, and -1 gives 0, which
    // falls back to the GroupIndex setting.
    const int shown = board.selectedGroupIndex() + 1;
    board::SheetGroup g = board::sheetGroupOf(board.groups(), shown >= 1 ? shown : board.settings().GroupIndex);
    g.pageFile = board.pageState().PageFileName;
    // What the screen shows, typing not yet saved included.
    g.pageMessage = board.messageText(0);
    for (int i = 1; i <= board::kRows; ++i) {
        // Out follows the colour on screen, not the presence code.
        const bool out = board.memberBackground(i) == kRed;
        const std::string& name = board.memberCaption(i);
        if (name.empty() && !out && board.whereaboutsText(i).empty())
            continue;
        const platform::SerialDate updated = board.page().row(i).UpdateTime;
        g.rows.push_back({i, name, out ? "out" : "in", board.page().row(i).Presence.text(), board.whereaboutsText(i),
                          board.returnText(i), board.messageText(i), shownTime(updated), shownTime(updated)});
    }
    sheet.groups.push_back(std::move(g));
    return sheet;
}

} // namespace korvant::app
