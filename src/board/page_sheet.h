#pragma once
// Sheets for paper and for other programs: the pages of some groups, or a
// roll call (everyone shown in, with a column to tick), as CSV or as an
// HTML document. The window's print and korvant-board's exports share them,
// so a sheet reads the same wherever it was made. Texts are UTF-8.

#include "board/group_list.h"
#include "board/page.h"

#include <string>
#include <vector>

namespace korvant::board {

struct SheetRow {
    int row = 0; // 1 to 10
    std::string name;
    std::string presence; // "in", "out" or empty (nothing on the row)
    std::string presenceField; // the file's own value: "1", "2", ...
    std::string whereabouts, returnText, message;
    std::string updated;    // as the maker shows update times; empty for none
    std::string updatedIso; // ISO 8601, for other programs
};

struct SheetGroup {
    int group = 0;
    std::string title;
    std::string pageFile;
    std::string pageMessage;
    std::vector<SheetRow> rows;
    // Set when the rows come from this machine's snapshot rather than the
    // share: when it was read and how old it is, in words.
    bool fromSnapshot = false;
    std::string snapshotRead; // as the maker formats times
    std::string snapshotReadIso;
    std::string snapshotAge;
    // Why the group shows no rows, when it could not be read.
    std::string problem;
};

enum class SheetKind { pages, rollCall };

struct Sheet {
    SheetKind kind = SheetKind::pages;
    std::string made;    // when the sheet was made, as the maker formats times
    std::vector<SheetGroup> groups;
    std::vector<std::string> notes; // said above the groups (e.g. the share could not be read)
};

// How the board shows a row: a red cell is out, anything else with a name
// (or marked in) is in; a row with neither has nothing to show.
std::string presenceWord(const MemberRow& row);
// Counted in a roll call: a name, and not marked out.
bool shownIn(const MemberRow& row);

// The rows of a page that a sheet lists: every row with something on it
// for pages, everyone shown in for a roll call. `shown` and `iso` turn
// update times into text.
template <typename Shown, typename Iso>
std::vector<SheetRow> sheetRows(const BoardPage& page, SheetKind kind, Shown shown, Iso iso) {
    std::vector<SheetRow> rows;
    for (int i = 1; i <= kRows; ++i) {
        const MemberRow& r = page.row(i);
        if (kind == SheetKind::rollCall ? !shownIn(r) : presenceWord(r).empty() && r.WhereaboutsText.empty())
            continue;
        rows.push_back({i, r.Name.text(), presenceWord(r), r.Presence.text(), r.WhereaboutsText.text(),
                        r.ReturnText.text(), r.MessageText.text(), shown(r.UpdateTime), iso(r.UpdateTime)});
    }
    return rows;
}

// A group's number, title and page file name, the rows still to fill.
SheetGroup sheetGroupOf(const GroupTable& table, int group);

int countRows(const Sheet& sheet);

// One header line, then one line per row, CR LF; every text quoted. The last
// column is when the snapshot a row comes from was read (ISO 8601), empty for
// a row read from the share.
std::string sheetCsv(const Sheet& sheet);
// A whole HTML document (UTF-8), plain enough for Qt's rich text to print.
std::string sheetHtml(const Sheet& sheet);

} // namespace korvant::board
