// The roll call, and the sheets (CSV, HTML, PDF) that show and roll-call
// write. A roll call that cannot read the share says so; with this
// machine's snapshots of the pages it still counts, and tells how old they are.

#include "board/page_sheet.h"
#include "board/page_snapshot.h"
#include "cli/commands.h"
#include "cli/text_width.h"
#include "platform/clock.h"

#ifdef KORVANT_PDF
#include "print/html_pdf.h"
#endif

#include <fstream>
#include <iostream>
#include <set>
#include <unistd.h>

namespace korvant::cli {
namespace {

// Rows and the snapshot's particulars of a group read from a snapshot.
void fromSnapshot(board::SheetGroup& g, const board::PageSnapshot& snapshot, double now) {
    // Snapshot bytes go through the page parser and the same sheetRows call as a page read live,
    // so both kinds of group can stand in one sheet.
    const board::PageFileRead read = board::parsePageFile(snapshot.bytes);
    g.rows = board::sheetRows(read.page, board::SheetKind::rollCall, formatLocal, formatIso);
    g.fromSnapshot = true;
    g.snapshotRead = formatLocal(snapshot.readAt);
    g.snapshotReadIso = formatIso(snapshot.readAt);
    // The age is measured from the caller's now, not from a fresh clock reading, so all ages in
    // one roll call refer to the same moment.
    g.snapshotAge = board::describeAge(now - snapshot.readAt);
}

} // namespace

// Shared by show and roll-call, which handle the text format themselves before calling. The whole
// output is built in memory before the target is opened, so a PDF that cannot be made leaves an
// existing output file untouched.
int writeSheet(const board::Sheet& sheet, Format format, const std::optional<std::string>& output) {
    std::string bytes;
    if (format == Format::csv) {
        bytes = board::sheetCsv(sheet);
    } else if (format == Format::html) {
        bytes = board::sheetHtml(sheet);
    } else {
#ifdef KORVANT_PDF
        // Only a terminal is refused; a pipe or a redirected stdout gets the PDF bytes.
        if (!output && ::isatty(STDOUT_FILENO) == 1) {
            complain("a PDF is not for the terminal: give --output FILE or redirect the output");
            return kExitUsage;
        }
        std::string error;
        const char* title = sheet.kind == board::SheetKind::rollCall ? "Roll call" : "Board";
        // The PDF is made from the HTML sheet, so a change to sheetHtml shows in both formats.
        if (!print::htmlToPdf(board::sheetHtml(sheet), title, bytes, error)) {
            complain("cannot make the PDF: " + error);
            return kExitFailure;
        }
#else
        complain("this korvant-board was built without PDF output (built without Qt)");
        return kExitUsage;
#endif
    }
    if (output) {
        std::ofstream file(*output, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closed before the test, because buffered bytes may reach the disk only now; a full disk
        // can show up at this point and not at write().
        file.close();
        if (!file) {
            complain(*output + ": cannot be written");
            return kExitFailure;
        }
        return kExitOk;
    }
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    return kExitOk;
}

int runRollCall(const GlobalOptions& global, const RollCallOptions& options) {
    // Read once and used for the sheet's date, the time of new snapshots and the age of old ones,
    // so that these agree with each other.
    const double now = platform::SystemClock().now();
    Board board;
    board.settings = readSettings(platform::settingsDirectory() / "KORVANT.INI");
    const DataDirChoice choice = chooseDataDir(board.settings, global.dataDir, platform::programDirectory());
    // A configured directory that cannot be reached is the share being down:
    // counting the program's own directory instead would say "nobody is in".
    board.dataDir = choice.fellBack ? choice.wanted : choice.dataDir;
    // Either the option or an unreadable directory leads to the offline path, where pages come
    // only from snapshots. The two are kept apart because the messages below give different
    // reasons.
    const bool shareDown = !platform::canListDirectory(board.dataDir);
    const bool offline = options.offline || shareDown;
    const board::SnapshotStore store(board::SnapshotStore::defaultRoot());
    board::SnapshotStore keeper(board::SnapshotStore::defaultRoot());

    board::Sheet sheet;
    sheet.kind = board::SheetKind::rollCall;
    sheet.made = formatLocal(now);
    int code = kExitOk;

    if (offline) {
        const auto groups = store.find(board.dataDir, "GROUPS.DAT");
        if (groups) {
            board::applyGroupList(groups->bytes, board.settings.groups, board.table);
        } else {
            // With no saved group list, each entry gets its default. The table must be filled
            // before the loop over the groups, which takes titles and page file names from it.
            for (int n = 1; n <= board::kMaxGroups; ++n) {
                board.table.group(n) = board::defaultGroupEntry(n);
            }
        }
        const std::string why = options.offline ? "asked to work offline"
                                                : "the data directory " + board.dataDir + " cannot be read";
        sheet.notes.push_back("Not read from the share (" + why + "): this roll call comes from the snapshots "
                              "this machine kept of the pages it read. Members may have come or gone since.");
    } else {
        board.groupRead = board::loadGroupList(board.dataDir, board.settings.groups, board.table);
        // After a failed read nothing is kept, so a group list saved earlier is not replaced by a
        // poor one. What is saved is the table formatted anew, not the bytes of the file.
        if (!board.groupRead.failed) {
            keeper.keep(board.dataDir, "GROUPS.DAT", board::formatGroupList(board.table), {}, now);
        }
    }

    std::set<std::string> seen; // two groups that name one file share one page
    bool anySnapshot = false;
    std::string oldest; // when the oldest snapshot used was read
    double oldestAge = 0;
    // Fills the group first, then copies its snapshotRead if this snapshot is the oldest so far.
    // Ages of 2, 5 and 3 leave the second one as oldest. The first snapshot is always taken, even
    // if its time lies after now and its age is below zero.
    auto useSnapshot = [&](board::SheetGroup& g, const board::PageSnapshot& snapshot) {
        fromSnapshot(g, snapshot, now);
        if (!anySnapshot || now - snapshot.readAt > oldestAge) {
            oldestAge = now - snapshot.readAt;
            oldest = g.snapshotRead;
        }
        anySnapshot = true;
    };
    for (int group = 1; group <= board.settings.groups; ++group) {
        board::SheetGroup g = board::sheetGroupOf(board.table, group);
        std::string error;
        auto file = pagePath(board, group, error);
        if (!file) {
            // A group without a page file name is simply not in use and is passed over in silence;
            // a name that pagePath refuses gets a warning. Neither changes the exit code.
            if (!g.pageFile.empty()) {
                warn(error);
            }
            continue;
        }
        // If groups 2 and 5 both name the same page file, it is counted once, under group 2;
        // otherwise its members would be counted twice.
        if (!seen.insert(g.pageFile).second) {
            continue;
        }
        if (offline) {
            // An untitled group without a snapshot is left out without a word, while a titled one
            // is listed as not counted and makes the command fail.
            if (auto snapshot = store.find(board.dataDir, g.pageFile)) {
                useSnapshot(g, *snapshot);
                sheet.groups.push_back(std::move(g));
            } else if (!g.title.empty()) {
                // A group with a title is one people use: not counting it is not "nobody".
                g.problem = "Not counted: this machine has no snapshot of the page.";
                sheet.groups.push_back(std::move(g));
                code = worse(code, kExitFailure);
            }
            continue;
        }
        board::PageLoad load = loadWithRetry(*file, options.retry);
        // A page that does not exist has nobody to count. The snapshots are not asked, so members
        // of a page since removed do not come back.
        if (load.error.kind == platform::IoErrorKind::missing) {
            continue;
        }
        // A damaged page is treated like an unreadable one: a snapshot is preferred to the part
        // before the damage.
        if (!load.error.ok() || load.read.cutShort) {
            const std::string reason = !load.error.ok()
                                           ? (load.error.busy() ? busyReason(*file, load.error)
                                                                : fileError(*file, load.error))
                                           : file->string() + ": the page file is damaged";
            // Falling back to a snapshot is only a warning and leaves the exit code alone. Without
            // one, the code becomes busy or failure.
            if (auto snapshot = store.find(board.dataDir, g.pageFile)) {
                warn(reason + "; group " + std::to_string(group) + " is counted from this machine's snapshot");
                useSnapshot(g, *snapshot);
            } else {
                complain(reason + "; the count may miss members of group " + std::to_string(group));
                g.problem = "Could not be read, and this machine has no snapshot of it: not counted.";
                if (load.read.cutShort) {
                    g.rows = board::sheetRows(load.read.page, board::SheetKind::rollCall, formatLocal, formatIso);
                }
                code = worse(code, load.error.busy() ? kExitBusy : kExitFailure);
            }
            sheet.groups.push_back(std::move(g));
            continue;
        }
        // Reached only by pages read whole and without error, so a damaged page never replaces a
        // good snapshot.
        keeper.keep(board.dataDir, g.pageFile, *load.bytes, load.stamp, now);
        g.rows = board::sheetRows(load.read.page, board::SheetKind::rollCall, formatLocal, formatIso);
        sheet.groups.push_back(std::move(g));
    }

    const int count = board::countRows(sheet);
    // Offline without a single snapshot, the command stops before any output: a table ending in "0
    // in" would look like an empty board.
    if (offline && !anySnapshot) {
        complain(options.offline ? "this machine has no snapshot of the board's pages"
                                 : "the data directory " + board.dataDir +
                                       " cannot be read, and this machine has no snapshot of its pages: "
                                       "no roll call can be made");
        return kExitFailure;
    }
    // Can also happen when the share was read, if single pages had to come from snapshots; the
    // words about the share are then left out.
    if (anySnapshot) {
        warn(std::string(offline ? "the share was not read: " : "") + "counted from snapshots, the oldest read " +
             oldest + " (" + board::describeAge(oldestAge) + " old)");
    }

    if (options.format != Format::text) {
        code = worse(code, writeSheet(sheet, options.format, options.output));
    } else {
        for (const std::string& note : sheet.notes) {
            std::cout << note << '\n';
        }
        std::vector<std::vector<std::string>> rows;
        rows.push_back({"Group", "Name", "Whereabouts", "Return", "Updated"});
        for (const board::SheetGroup& g : sheet.groups) {
            const std::string where = g.title.empty() ? std::to_string(g.group) : oneLine(g.title);
            for (const board::SheetRow& r : g.rows) {
                rows.push_back({where, oneLine(r.name), oneLine(r.whereabouts), oneLine(r.returnText), r.updated});
            }
        }
        printTable(rows, std::vector<bool>(rows.size(), false), false);
        std::cout << count << " in\n";
        // The table has no column for where its rows came from, so groups counted from a snapshot
        // or with a problem get a line after it. Groups read live without trouble get none.
        for (const board::SheetGroup& g : sheet.groups) {
            const std::string name = "Group " + std::to_string(g.group) + (g.title.empty() ? "" : " " + oneLine(g.title));
            if (g.fromSnapshot) {
                std::cout << name << ": from a snapshot read " << g.snapshotRead << " (" << g.snapshotAge
                          << " old)\n";
            } else if (!g.problem.empty()) {
                std::cout << name << ": " << g.problem << '\n';
            }
        }
    }
    if (code != kExitOk) {
        complain("the roll call is incomplete: some pages could not be read");
    }
    return code;
}

} // namespace korvant::cli
