// The writing commands: set and restore. Both speak the board's protocol:
// read as a reader, take the edit lock (comparing the stamp for set), write
// through the locked descriptor, flush, release.

#include "board/page_file.h"
#include "board/page_session.h"
#include "cli/commands.h"
#include "platform/clock.h"
#include "platform/cp932.h"

#include <iostream>
#include <sys/stat.h>

namespace korvant::cli {
namespace {

// The result of one try at saving. After busy or changed, runSet may try again and the reason
// waits in lastRefusal_; after failed, the complaint is already printed and trying again is
// pointless.
enum class Outcome { saved, unchanged, busy, changed, failed };

// A text from the command line as the board keeps it: line breaks CR LF,
// double quotes as apostrophes. Refused when code page 932 cannot hold it,
// since writing '?' would lose what the user typed.
bool boardText(std::string_view option, const std::string& argument, std::string& out) {
    std::string text;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        const char c = argument[i];
        // A CR LF pair, a lone CR and a lone LF each count as one break, so "a\nb\r\nc" becomes a,
        // CR LF, b, CR LF, c. The extra step over the LF keeps a pair from turning into two
        // breaks.
        if (c == '\r' || c == '\n') {
            text += "\r\n";
            if (c == '\r' && i + 1 < argument.size() && argument[i + 1] == '\n') {
                ++i;
            }
        } else {
            text += c;
        }
    }
    // Quotes are replaced before the encoding test so that the text tested is the very text handed
    // back. The complaint still quotes the argument as typed.
    text = board::ReplaceQuotes(text);
    if (!platform::Cp932::instance().encode(text).complete) {
        complain(std::string(option) + ": \"" + argument +
                 "\" holds characters that the board's character set (code page 932) cannot store; nothing "
                 "was written");
        return false;
    }
    // The caller's string is touched only on success.
    out = std::move(text);
    return true;
}

// lstat looks at the link itself, where stat would follow it to its target. A path that does not
// exist, or that lstat cannot examine, counts as no link, so a backup not made yet passes.
bool isSymlink(const std::filesystem::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The row named by ROW: its number, or exactly one member's name.
std::optional<int> resolveRow(const board::BoardPage& page, const std::string& argument) {
    // One or two digits are taken as a row number and never as a name: "0" is refused even if a
    // member is called that. Longer digit strings such as "007" go to the name search below. The
    // length limit also keeps std::stoi from overflowing.
    if (!argument.empty() && argument.size() <= 2 &&
        argument.find_first_not_of("0123456789") == std::string::npos) {
        const int number = std::stoi(argument);
        if (number >= 1 && number <= board::kRows) {
            return number;
        }
        complain("row " + argument + " does not exist (rows 1 to 10)");
        return std::nullopt;
    }
    std::optional<int> found;
    for (int i = 1; i <= board::kRows; ++i) {
        // Names must match exactly, case included. The scan goes on after a match, because a
        // second row with the same name makes the request ambiguous and neither may be picked.
        if (page.row(i).Name.text() == argument) {
            if (found) {
                complain("more than one row is named \"" + argument + "\"; give the row number");
                return std::nullopt;
            }
            found = i;
        }
    }
    if (!found) {
        complain("no row is named \"" + argument + "\"");
    }
    return found;
}

struct PageFiles {
    std::filesystem::path page, backup;
};

// The page file and backup of the group named on the command line, or
// nullopt after saying why there are none.
std::optional<PageFiles> pageFiles(const GlobalOptions& global, const std::string& groupArgument) {
    // The settings and the group list are read here, once per command; retries reuse the paths
    // found and do not look the group up again.
    Board board = openBoard(global.dataDir);
    std::string error;
    auto group = resolveGroup(board, groupArgument, error);
    if (!group) {
        complain(error);
        return std::nullopt;
    }
    auto file = pagePath(board, *group, error);
    // The backup name is worked out only when the page path was accepted, so error still holds the
    // first reason when the complaint is printed.
    auto backup = file ? backupPath(board, *group, error) : std::nullopt;
    if (!file || !backup) {
        complain(error + "; nothing was written");
        return std::nullopt;
    }
    return PageFiles{*file, *backup};
}

// The converted texts of a set command. An absent value leaves its field alone, while a present
// but empty one clears it, so the two must not be merged.
struct Texts {
    std::optional<std::string> whereabouts, returnText, message, pageMessage;
};

// Carries out one set request, over as many attempts as it takes. Each attempt opens a new session
// and applies the request to the page as it then stands, so a change saved by another copy between
// attempts is kept and not overwritten with older data.
class SetCommand {
public:
    SetCommand(const SetOptions& options, std::filesystem::path file, std::filesystem::path backup,
               Texts texts)
        : options_(options), file_(std::move(file)), backup_(std::move(backup)), texts_(std::move(texts)) {}

    // Loads the page, edits a copy in memory, and only then takes the lock and saves. Everything
    // that can be refused from the contents alone, such as an unknown row or an incomplete page,
    // is settled before the lock is asked for.
    Outcome attempt() {
        // The same session as the board window's: load, then take the lock
        // only over exactly the bytes loaded (a missing page is created, and
        // only if nobody created it meanwhile).
        // Told to, it writes over a page left empty or cut by a crash.
        board::SessionOptions sessionOptions;
        sessionOptions.overwriteDamaged = options_.force;
        board::PageSession session(sessionOptions);
        session.open(file_, backup_);
        board::SessionLoad load = session.load();
        const bool missing = load.outcome == board::LoadOutcome::missing;
        if (load.outcome == board::LoadOutcome::busy) {
            // The reason is stored and not printed, since a later attempt may succeed; runSet
            // prints it when the time for retries is used up.
            lastRefusal_ = busyReason(file_, load.error);
            return Outcome::busy;
        }
        if (load.outcome == board::LoadOutcome::failed) {
            complain(fileError(file_, load.error) + "; nothing was written");
            return Outcome::failed;
        }
        if (missing && !options_.create) {
            complain(
                file_.string() +
                ": the page file does not exist; the board creates it from its list menu (or give --create)");
            return Outcome::failed;
        }
        // A missing page has no records to count, so it is kept apart from an incomplete one:
        // --create deals with the first, --force with the second.
        const bool incomplete = !missing && (load.read.cutShort || load.read.records != board::kPageRecords);
        if (incomplete && !options_.force) {
            complain(
                file_.string() + ": the page file holds " + std::to_string(load.read.records) + " of " +
                std::to_string(board::kPageRecords) + " records" +
                (load.read.cutShort ? ", the last cut short" : "") +
                "; it may be damaged (see restore). Give --force to write it anyway; nothing was written");
            return Outcome::failed;
        }
        // Only a page whose last record is cut short needs this second read. One with too few but
        // whole records goes on with what load() gave the session. The edit below still starts
        // from the parsed page; raw supplies just the bytes and their stamp.
        if (load.read.cutShort) {
            // Forced over a damaged page: the bytes as they are are the version replaced.
            platform::SharedRead raw;
            if (platform::IoError error = platform::readShared(file_, raw); !error.ok())
                return refusedOrFailed(error, file_);
            session.adoptUnparsed(std::move(raw.bytes), raw.stamp);
        }

        board::BoardPage page = load.read.page;
        if (!apply(page)) {
            return Outcome::failed;
        }
        // Leaving here means that a request already fulfilled takes no lock, makes no backup and
        // leaves the file as it is.
        if (!changed_) {
            return Outcome::unchanged;
        }
        const std::string bytes = board::formatPageFile(page);

        // The backup holds the page as it was before this change, for restore.
        // A damaged page is not copied over a good backup.
        const bool withBackup = !missing && !incomplete;
        // This test must come before beginEdit, which is where the backup gets written.
        if (withBackup && isSymlink(backup_)) {
            complain(backup_.string() +
                     ": the backup is a symbolic link; board files are never written through "
                     "one; nothing was written");
            return Outcome::failed;
        }
        const board::EditResult edit = session.beginEdit(withBackup);
        switch (edit.outcome) {
        // The only case that goes on to the save; the others return, so save() is not reached
        // without the lock.
        case board::EditOutcome::locked:
            break;
        case board::EditOutcome::busy:
            lastRefusal_ = busyReason(edit.backupBusy ? backup_ : file_, edit.error);
            return Outcome::busy;
        // The page is no longer the one loaded. Saving now would undo the other copy's work, so
        // the attempt ends and the next one loads the newer page.
        case board::EditOutcome::changed:
            lastRefusal_ = file_.string() + (missing ? ": another copy created this page meanwhile"
                                                     : ": another copy saved this page meanwhile");
            return Outcome::changed;
        // Neither of these is retried. The flag backupFailed only decides whether the message
        // speaks of the copy or of the page.
        case board::EditOutcome::absent:
        case board::EditOutcome::failed:
            if (edit.backupFailed) {
                complain("copying " + file_.string() + " to its backup " + backup_.filename().string() + ": " +
                         edit.error.describe() + "; nothing was written");
            } else {
                complain(fileError(file_, edit.error) + "; nothing was written");
            }
            return Outcome::failed;
        }
        platform::IoError error = session.save(bytes);
        if (!error.ok()) {
            std::string message = fileError(file_, error) + "; the change was not saved";
            // A failed save has two very different results: the old page is still whole, or the
            // writing stopped partway. Only the second needs the side file named, and the backup
            // is mentioned only if this attempt made one.
            if (!board::savePageCut(error)) {
                message += ", the page file is as it was";
            } else {
                message += ", and the page file may be incomplete: the next copy that opens it puts the new "
                           "version back from " +
                           board::sideFilePath(file_).filename().string();
                if (withBackup)
                    message += " (" + backup_.filename().string() + " holds the page as it was before)";
            }
            complain(message);
            return Outcome::failed;
        }
        return Outcome::saved;
    }

    // Meaningful only after attempt() returned busy or changed; other outcomes do not update it,
    // so it may hold the reason of an earlier attempt.
    const std::string& lastRefusal() const { return lastRefusal_; }

private:
    // Sorts a read error into one worth another attempt, whose reason is stored, and a final one,
    // which is reported at once.
    Outcome refusedOrFailed(const platform::IoError& error, const std::filesystem::path& file) {
        if (error.busy()) {
            lastRefusal_ = busyReason(file, error);
            return Outcome::busy;
        }
        complain(fileError(file, error) + "; nothing was written");
        return Outcome::failed;
    }

    // The named fields; the row's update time is renewed when the window
    // would renew it: a whereabouts or return text that really changes, or a
    // presence that really changes (the window's click always changes it;
    // --in on a member already in is no change here).
    bool apply(board::BoardPage& page) {
        // The object lives through several attempts, so the flag must start afresh. Say attempt 1
        // changes a text but is refused, and the other copy saves that same text: attempt 2 finds
        // nothing to change and must answer unchanged.
        changed_ = false;
        bool renew = false;
        // Sets a field only if the option was given and the text differs. Each difference marks
        // the page as changed, but only fields passed with renews set also move the row's update
        // time.
        auto put = [&](board::PageText& field, const std::optional<std::string>& value, bool renews) {
            if (value && field.text() != *value) {
                field.setText(*value);
                changed_ = true;
                renew = renew || renews;
            }
        };
        if (options_.row) {
            auto row = resolveRow(page, *options_.row);
            if (!row) {
                return false;
            }
            board::MemberRow& member = page.row(*row);
            // Presence is stored as text, "1" for in and "2" for out. If both options are set, in
            // wins here.
            if (options_.in || options_.out) {
                put(member.Presence, std::string(options_.in ? "1" : "2"), true);
            }
            put(member.WhereaboutsText, texts_.whereabouts, true);
            put(member.ReturnText, texts_.returnText, true);
            put(member.MessageText, texts_.message, false);
            // A new message alone gets the page saved but keeps the old update time; together with
            // a new whereabouts text, the time moves.
            if (renew) {
                member.UpdateTime = platform::SystemClock().now();
            }
        }
        // The page message belongs to no row, so it is handled outside the row block and works
        // without a ROW.
        put(page.PageMessage, texts_.pageMessage, false);
        return true;
    }

    // A reference, so the options must outlive the command; in runSet they are the caller's and
    // do.
    const SetOptions& options_;
    std::filesystem::path file_, backup_;
    Texts texts_;
    bool changed_ = false;
    std::string lastRefusal_;
};

} // namespace

// Checks usage and converts the texts before looking for any file, then repeats attempt() until it
// settles or the retry time is over.
int runSet(const GlobalOptions& global, const SetOptions& options) {
    const bool rowChange =
        options.in || options.out || options.whereabouts || options.returnText || options.message;
    // A page message alone needs no row. If a row is given with it all the same, the row is still
    // looked up, and an unknown one fails the command.
    if (rowChange && !options.row) {
        complain("set: --in, --out, --where, --return and --message need a ROW");
        return kExitUsage;
    }
    if (!rowChange && !options.pageMessage) {
        complain("set: nothing to change: give --in, --out, --where, --return, --message or --page-message");
        return kExitUsage;
    }
    Texts texts;
    // The && keeps emplace() from running for an option that was not given, so its text stays
    // absent; otherwise the field would be cleared. The || stops at the first text refused, so one
    // complaint is printed.
    if ((options.whereabouts && !boardText("--where", *options.whereabouts, texts.whereabouts.emplace())) ||
        (options.returnText && !boardText("--return", *options.returnText, texts.returnText.emplace())) ||
        (options.message && !boardText("--message", *options.message, texts.message.emplace())) ||
        (options.pageMessage &&
         !boardText("--page-message", *options.pageMessage, texts.pageMessage.emplace()))) {
        return kExitFailure;
    }

    auto files = pageFiles(global, options.group);
    if (!files) {
        return kExitFailure;
    }
    const std::filesystem::path& file = files->page;
    const std::filesystem::path& backup = files->backup;

    SetCommand command(options, file, backup, std::move(texts));
    // The retry time starts here and covers all attempts together. With a value of 0 the first
    // attempt still runs and a refusal ends the command.
    Retry retry(options.retry);
    for (;;) {
        const Outcome outcome = command.attempt();
        switch (outcome) {
        case Outcome::saved:
            if (options.verbose) {
                std::cerr << "korvant-board: saved " << file.string() << " (attempts: " << retry.attempts()
                          << ")\n";
            }
            return kExitOk;
        case Outcome::unchanged:
            if (options.verbose) {
                std::cerr << "korvant-board: " << file.string()
                          << " already holds this; nothing written (attempts: " << retry.attempts() << ")\n";
            }
            return kExitOk;
        case Outcome::failed:
            return kExitFailure;
        case Outcome::busy:
        case Outcome::changed:
            if (options.verbose) {
                std::cerr << "korvant-board: refused: " << command.lastRefusal() << '\n';
            }
            if (retry.again()) {
                // Inside the switch, continue belongs to the for loop and starts the next attempt.
                continue;
            }
            complain(command.lastRefusal() +
                     "; nothing was written (attempts: " + std::to_string(retry.attempts()) + ")");
            return kExitBusy;
        }
    }
}

// Puts the backup's bytes back over the page. Reading the backup and locking the page share one
// retry deadline, and a refusal at either step starts again from reading the backup, so the bytes
// written come from the same pass as the lock.
int runRestore(const GlobalOptions& global, const RestoreOptions& options) {
    auto files = pageFiles(global, options.group);
    if (!files) {
        return kExitFailure;
    }
    const std::filesystem::path& file = files->page;
    const std::filesystem::path& backup = files->backup;
    // Reading through a link would copy a file from anywhere into the board.
    for (const auto& path : {file, backup}) {
        if (isSymlink(path)) {
            complain(path.string() +
                     ": a symbolic link; board files are never read or written through one for a "
                     "restore; nothing was written");
            return kExitFailure;
        }
    }

    Retry retry(options.retry);
    for (;;) {
        platform::SharedRead saved;
        platform::IoError readError = platform::readShared(backup, saved);
        // again() sleeps, so it is asked only when the read was busy. Reaching the next test with
        // a busy error therefore means the time is up.
        if (readError.busy() && retry.again()) {
            continue;
        }
        if (readError.busy()) {
            complain(busyReason(backup, readError) + "; nothing was written");
            return kExitBusy;
        }
        if (readError.kind == platform::IoErrorKind::missing) {
            complain(backup.string() + ": there is no backup of this page; nothing was written");
            return kExitFailure;
        }
        if (!readError.ok()) {
            complain(fileError(backup, readError) + "; nothing was written");
            return kExitFailure;
        }
        // Parsing serves only to judge and count the records. The raw bytes are what is written,
        // so the page becomes an exact copy of the backup, even an incomplete one forced back.
        const board::PageFileRead parsed = board::parsePageFile(saved.bytes);
        const bool whole = !parsed.cutShort && parsed.records == board::kPageRecords;
        if (!whole && !options.force) {
            complain(backup.string() + ": the backup holds " + std::to_string(parsed.records) + " of " +
                     std::to_string(board::kPageRecords) + " records" +
                     (parsed.cutShort ? ", the last cut short" : "") +
                     "; give --force to put it back anyway; nothing was written");
            return kExitFailure;
        }
        // Without --yes this is a trial run. It comes after the checks, so the sizes shown are
        // real, and it exits with the failure code so that a script does not take it for a
        // restore.
        if (!options.yes) {
            std::cout << "Would put " << backup.string() << " (" << saved.bytes.size() << " bytes, "
                      << parsed.records << " records) back over " << file.string() << ".\n"
                      << "The page as it is now would be lost. Give --yes to do it.\n";
            return kExitFailure;
        }

        platform::EditLock lock;
        // No stamp is passed: unlike set, a restore replaces the page whatever version it holds,
        // and a damaged page is no obstacle.
        board::LockResult locked = board::lockPage(file, true, nullptr, lock, board::DamagedPage::overwrite);
        if (locked.outcome == board::LockOutcome::busy) {
            if (retry.again()) {
                continue;
            }
            complain(busyReason(file, locked.error) + "; nothing was written");
            return kExitBusy;
        }
        if (locked.outcome != board::LockOutcome::locked) {
            complain(fileError(file, locked.error) + "; nothing was written");
            return kExitFailure;
        }
        platform::FileStamp stamp;
        platform::IoError saveError = board::savePageLocked(lock, saved.bytes, stamp);
        if (!saveError.ok()) {
            complain(fileError(file, saveError) + "; the restore failed, " + backup.filename().string() +
                     " is unchanged: try again");
            return kExitFailure;
        }
        std::cout << "Restored " << file.string() << " from " << backup.filename().string() << ".\n";
        return kExitOk;
    }
}

} // namespace korvant::cli
