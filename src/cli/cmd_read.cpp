// The reading commands: show, dump, groups, roll-call. They read pages as a
// reader does (a shared lock, refused while another copy holds the edit
// lock) and never write.

#include "cli/commands.h"
#include "cli/page_fields.h"
#include "cli/text_width.h"
#include "platform/clock.h"

#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvant::cli {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kRed = "\x1b[31m";
constexpr const char* kReset = "\x1b[0m";

// Only the remaining mode looks at the surroundings: colour then needs a terminal on stdout and
// NO_COLOR unset. A NO_COLOR that is set but empty counts as unset, hence the test of its first
// character.
bool useColor(ColorMode mode) {
    if (mode == ColorMode::always) {
        return true;
    }
    if (mode == ColorMode::never) {
        return false;
    }
    const char* noColor = std::getenv("NO_COLOR");
    return ::isatty(STDOUT_FILENO) == 1 && (noColor == nullptr || noColor[0] == '\0');
}

using board::presenceWord;

// Exit code of a failed read, with the message.
int reportLoadError(const std::filesystem::path& file, const platform::IoError& error) {
    // Busy has its own exit code because worse() ranks it below a failure. Callers deal with a
    // missing file before they come here, since for them it is no failure.
    if (error.busy()) {
        complain(busyReason(file, error));
        return kExitBusy;
    }
    complain(fileError(file, error));
    return kExitFailure;
}


// A group 3 titled "Sales" with page file "P3.DAT" gives "Group 3  Sales  (P3.DAT)"; without a
// title the middle part and its spaces drop out.
std::string groupHeading(const Board& board, int group) {
    const board::GroupEntry& entry = board.table.group(group);
    std::string heading = "Group " + std::to_string(group);
    if (!entry.Title.empty()) {
        heading += "  " + oneLine(entry.Title.text());
    }
    heading += "  (" + oneLine(entry.PageFile.text()) + ")";
    return heading;
}

// Prints the heading before anything can fail, so a group whose page cannot be read is still named
// on stdout. Returns an exit code instead of stopping the command, which lets the loop in runShow
// go on to the next group.
int showGroup(const Board& board, int group, bool color, double retry) {
    std::cout << groupHeading(board, group) << '\n';
    std::string error;
    auto file = pagePath(board, group, error);
    if (!file) {
        complain(error);
        return kExitFailure;
    }
    board::PageLoad load = loadWithRetry(*file, retry);
    int code = kExitOk;
    // Must come before the general error test: a page nobody has written yet is an ordinary state
    // and ends with success.
    if (load.error.kind == platform::IoErrorKind::missing) {
        std::cout << "(no page file yet)\n";
        return kExitOk;
    }
    if (!load.error.ok()) {
        return reportLoadError(*file, load.error);
    }
    // Damage does not end the work: the rows read up to the break are still printed, and only the
    // exit code tells of the failure. With 12 records read, the message names record 13.
    if (load.read.cutShort) {
        complain(file->string() + ": the page file is damaged: it ends inside record " +
                 std::to_string(load.read.records + 1) + " (see restore)");
        code = kExitFailure;
    }
    const board::BoardPage& page = load.read.page;
    if (!page.PageMessage.empty()) {
        std::cout << "Message: " << oneLine(page.PageMessage.text()) << '\n';
    }
    std::vector<std::vector<std::string>> rows;
    // Runs parallel to rows, index for index, so the heading needs its own false. A push to one
    // without the other would colour the wrong line or make printTable read past the end.
    std::vector<bool> red;
    rows.push_back({"No", "Name", "In/Out", "Whereabouts", "Return", "Message", "Updated"});
    red.push_back(false);
    for (int i = 1; i <= board::kRows; ++i) {
        const board::MemberRow& row = page.row(i);
        rows.push_back({std::to_string(i), oneLine(row.Name.text()), presenceWord(row),
                        oneLine(row.WhereaboutsText.text()), oneLine(row.ReturnText.text()),
                        oneLine(row.MessageText.text()), formatLocal(row.UpdateTime)});
        // Presence is compared as text; "2" is the value that runDump reports as "in": false.
        red.push_back(row.Presence.text() == "2");
    }
    printTable(rows, red, color);
    return code;
}

// The group named on the command line, else the one the board shows last;
// nullopt after saying why a named one does not exist.
std::optional<int> chosenGroup(const Board& board, const std::optional<std::string>& argument) {
    if (!argument) {
        return board.settings.groupIndex;
    }
    std::string error;
    auto found = resolveGroup(board, *argument, error);
    if (!found) {
        complain(error);
    }
    return found;
}

// An absent file becomes JSON null, so a reader cannot take it for a file with a zero time and
// size.
Json stampJson(const platform::FileStamp& stamp) {
    if (!stamp.present) {
        return nullptr;
    }
    Json j;
    j["seconds"] = stamp.seconds;
    j["nanoseconds"] = stamp.nanoseconds;
    j["size"] = stamp.size;
    return j;
}

// The raw number is written next to its readable form, so nothing is lost when formatIso has no
// text for it and "local" becomes null.
Json updateTimeJson(double serial) {
    Json j;
    j["serial"] = serial;
    const std::string iso = formatIso(serial);
    j["local"] = iso.empty() ? Json(nullptr) : Json(iso);
    return j;
}

} // namespace

// Compares by rank, not by the numbers of the codes: success, then busy, then everything else.
// Busy followed by failure gives failure, and so does failure followed by busy. On equal ranks the
// first code stays, so a loop keeps the earliest of its worst results.
int worse(int a, int b) {
    auto rank = [](int code) { return code == kExitOk ? 0 : code == kExitBusy ? 1 : 2; };
    return rank(b) > rank(a) ? b : a;
}

// Works in two passes, because a column's width is known only after its longest cell has been
// seen. Widths are measured on the plain text, before any colour codes are added. red must have an
// entry for each row when color is on.
void printTable(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& red, bool color) {
    std::vector<int> widths;
    for (const auto& row : rows) {
        // Rows may differ in length. The list of widths only grows here, so a short row after a
        // long one does not drop the columns already measured.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], displayWidth(row[c]));
        }
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const bool last = c + 1 == rows[r].size();
            std::string cell = last ? rows[r][c] : padTo(rows[r][c], widths[c]);
            // The name and the in/out mark are the board's coloured cell.
            if (color && red[r] && (c == 1 || c == 2)) {
                // Colour goes on after padding; the escape codes take no room on screen and would
                // upset the alignment if they were measured. The reset closes each cell, so the
                // gap between columns stays plain.
                cell = kRed + cell + kReset;
            }
            line += cell;
            if (!last) {
                line += "  ";
            }
        }
        // An empty last cell would otherwise leave the padding and the gap of the columns before
        // it at the end of the line.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        std::cout << line << '\n';
    }
}

std::string hexBytes(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The loop variable has to be unsigned: with a signed char, a byte from 0x80 up would give a
    // negative index. Byte 0xE9 gives 14 and 9, written "e9".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

board::PageLoad loadWithRetry(const std::filesystem::path& file, double retrySeconds) {
    // Made once, outside the loop, so that one allowance covers all attempts together.
    Retry retry(retrySeconds);
    for (;;) {
        board::PageLoad load = board::loadPageFile(file);
        // Only a busy page is tried again; success, a missing file or another error returns at
        // once. When the retries are used up the busy result itself is returned, so callers still
        // have to check load.error.
        if (!load.error.busy() || !retry.again()) {
            return load;
        }
    }
}

namespace {

// A group's page for a sheet; problems are said on stderr as the table does.
board::SheetGroup sheetGroup(const Board& board, int group, double retry, int& code) {
    // Every path returns a group, so a page that fails still has its place in the sheet with the
    // reason in problem. The caller's code is only ever made worse, which lets runShow pass the
    // same variable for all groups.
    board::SheetGroup g = board::sheetGroupOf(board.table, group);
    std::string error;
    auto file = pagePath(board, group, error);
    if (!file) {
        complain(error);
        g.problem = error;
        code = worse(code, kExitFailure);
        return g;
    }
    board::PageLoad load = loadWithRetry(*file, retry);
    // No page file yet: the group goes into the sheet without a problem, and the exit code is left
    // alone.
    if (load.error.kind == platform::IoErrorKind::missing) {
        return g;
    }
    if (!load.error.ok()) {
        // The detailed reason goes to stderr through reportLoadError, while the sheet gets a short
        // sentence without the path.
        code = worse(code, reportLoadError(*file, load.error));
        g.problem = load.error.busy() ? "Another copy holds the page: not read." : "The page file cannot be read.";
        return g;
    }
    if (load.read.cutShort) {
        complain(file->string() + ": the page file is damaged: it ends inside record " +
                 std::to_string(load.read.records + 1) + " (see restore)");
        g.problem = "The page file is damaged: what it holds up to the damage.";
        code = worse(code, kExitFailure);
    }
    g.pageMessage = load.read.page.PageMessage.text();
    g.rows = board::sheetRows(load.read.page, board::SheetKind::pages, formatLocal, formatIso);
    return g;
}

} // namespace

int runShow(const GlobalOptions& global, const ShowOptions& options) {
    Board board = openBoard(global.dataDir);
    // Text is printed group by group as the pages are read. The other formats need the whole board
    // first, so the groups are gathered in one Sheet and written at the end.
    if (options.format != Format::text) {
        std::vector<int> groups;
        if (options.all) {
            for (int group = 1; group <= board.settings.groups; ++group) {
                groups.push_back(group);
            }
        } else if (const std::optional<int> group = chosenGroup(board, options.group)) {
            groups.push_back(*group);
        } else {
            return kExitFailure;
        }
        board::Sheet sheet;
        sheet.made = formatLocal(platform::SystemClock().now());
        int code = kExitOk;
        for (int group : groups) {
            sheet.groups.push_back(sheetGroup(board, group, options.retry, code));
        }
        // The sheet is written even when some groups failed, and the result is the worse of
        // reading and writing.
        return worse(code, writeSheet(sheet, options.format, options.output));
    }
    const bool color = useColor(options.color);
    if (options.all) {
        int code = kExitOk;
        for (int group = 1; group <= board.settings.groups; ++group) {
            if (group > 1) {
                std::cout << '\n';
            }
            code = worse(code, showGroup(board, group, color, options.retry));
        }
        return code;
    }
    const std::optional<int> group = chosenGroup(board, options.group);
    if (!group) {
        return kExitFailure;
    }
    return showGroup(board, *group, color, options.retry);
}

int runDump(const GlobalOptions& global, const DumpOptions& options) {
    Board board = openBoard(global.dataDir);
    const std::optional<int> chosen = chosenGroup(board, options.group);
    if (!chosen) {
        return kExitFailure;
    }
    const int group = *chosen;
    std::string error;
    auto file = pagePath(board, group, error);
    if (!file) {
        complain(error);
        return kExitFailure;
    }
    board::PageLoad load = loadWithRetry(*file, options.retry);
    // A missing page is still dumped, with "exists" false. Other errors return before any output,
    // so stdout never holds half a JSON document.
    const bool exists = load.error.kind != platform::IoErrorKind::missing;
    if (exists && !load.error.ok()) {
        return reportLoadError(*file, load.error);
    }

    Json undecodable = Json::array();
    // Besides returning the text, this notes each value that did not decode cleanly, with its
    // original bytes in hex and a pointer to its place in the output. Every text field should go
    // through it, or its lost bytes go unreported.
    auto text = [&](const std::string& pointer, const board::PageText& value) {
        if (!value.decodedCleanly()) {
            undecodable.push_back(Json{{"field", pointer}, {"hex", hexBytes(value.originalBytes())}});
        }
        return Json(value.text());
    };

    const board::GroupEntry& entry = board.table.group(group);
    const board::BoardPage& page = load.read.page;
    Json out;
    out["group"] = group;
    out["title"] = text("/title", entry.Title);
    out["pageFile"] = text("/pageFile", entry.PageFile);
    out["path"] = file->string();
    out["exists"] = exists;
    out["records"] = load.read.records;
    out["cutShort"] = load.read.cutShort;
    out["stamp"] = stampJson(load.stamp);
    out["pageMessage"] = text("/pageMessage", page.PageMessage);
    Json rows = Json::array();
    for (int i = 1; i <= board::kRows; ++i) {
        const board::MemberRow& row = page.row(i);
        // Pointers count array elements from 0 while rows count from 1: the name in row 1 is at
        // "/rows/0/name".
        const std::string at = "/rows/" + std::to_string(i - 1);
        Json r;
        r["row"] = i;
        r["name"] = text(at + "/name", row.Name);
        r["presence"] = text(at + "/presence", row.Presence);
        // Three outcomes: "1" is true, "2" is false, and anything else is null instead of a guess.
        // The stored text stays readable in "presence".
        r["in"] = row.Presence.text() == "1"   ? Json(true)
                  : row.Presence.text() == "2" ? Json(false)
                                               : Json(nullptr);
        r["whereabouts"] = text(at + "/whereabouts", row.WhereaboutsText);
        r["return"] = text(at + "/return", row.ReturnText);
        r["message"] = text(at + "/message", row.MessageText);
        r["updateTime"] = updateTimeJson(row.UpdateTime);
        rows.push_back(std::move(r));
    }
    out["rows"] = std::move(rows);
    auto list = [&](const std::string& at, const board::ChoiceList& entries) {
        Json l = Json::array();
        for (std::size_t j = 0; j < entries.size(); ++j) {
            l.push_back(text(at + "/" + std::to_string(j), entries[j]));
        }
        return l;
    };
    Json whereabouts = Json::array();
    for (std::size_t k = 0; k < page.WhereaboutsChoices.size(); ++k) {
        whereabouts.push_back(list("/whereaboutsChoices/" + std::to_string(k), page.WhereaboutsChoices[k]));
    }
    out["whereaboutsChoices"] = std::move(whereabouts);
    // The two lists at index 0 and 1 appear under the keys A and B, and the pointers use the same
    // letters, so "/returnChoices/A/0" can be followed in the output.
    out["returnChoices"] = Json{{"A", list("/returnChoices/A", page.ReturnChoices[0])},
                                {"B", list("/returnChoices/B", page.ReturnChoices[1])}};
    out["messageChoices"] = Json{{"A", list("/messageChoices/A", page.MessageChoices[0])},
                                 {"B", list("/messageChoices/B", page.MessageChoices[1])}};
    // Has to come after the last call of text(), which fills this array; moved any earlier, it
    // would miss later entries.
    out["undecodable"] = std::move(undecodable);
    // The replace handler puts a substitute character where a string is not valid UTF-8; the
    // library's default would throw and lose the whole dump.
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    if (load.read.cutShort) {
        complain(file->string() + ": the page file is damaged: it ends inside record " +
                 std::to_string(load.read.records + 1));
        return kExitFailure;
    }
    return kExitOk;
}

int runGroups(const GlobalOptions& global) {
    Board board = openBoard(global.dataDir);
    std::error_code ignored;
    // A board without GROUPS.DAT is no cause for a warning, so a failed read counts only if the
    // file is there. The error_code form keeps exists() from throwing; if it fails it returns
    // false and nothing is said.
    if (board.groupRead.failed && std::filesystem::exists(board.dataDir + "GROUPS.DAT", ignored)) {
        warn(board.dataDir +
             "GROUPS.DAT cannot be read or is cut short: every group has its default page file");
    }
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"No", "Title", "Page file", "State"});
    for (int group = 1; group <= board.settings.groups; ++group) {
        const board::GroupEntry& entry = board.table.group(group);
        std::string error;
        // Stays empty for a plain page file; only the exceptions get a word. The pages themselves
        // are not opened, so another copy's edit lock does not matter here.
        std::string state;
        if (auto file = pagePath(board, group, error)) {
            struct stat st {};
            // lstat looks at the link itself; stat would follow it, and the symbolic link case
            // below could never be reached.
            if (::lstat(file->c_str(), &st) != 0) {
                state = "no page file yet";
            } else if (S_ISLNK(st.st_mode)) {
                state = "symbolic link: never written";
            } else if (!S_ISREG(st.st_mode)) {
                state = "not a plain file";
            }
        } else {
            state = entry.PageFile.empty() ? "no page file name"
                                           : "refused: not a plain name in the data directory";
        }
        rows.push_back(
            {std::to_string(group), oneLine(entry.Title.text()), oneLine(entry.PageFile.text()), state});
    }
    printTable(rows, std::vector<bool>(rows.size(), false), false);
    return kExitOk;
}

} // namespace korvant::cli
