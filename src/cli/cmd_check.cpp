// check: what an admin runs first on a new or troubled data directory.

#include "board/records.h"
#include "cli/commands.h"
#include "cli/mount_info.h"
#include "cli/page_fields.h"
#include "cli/text_width.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <set>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvant::cli {
namespace {

// Collects the outcome of the checks: each finding is printed as soon as it is made, and warnings
// and problems are counted as well. runCheck builds one Report and passes it by reference to the
// check functions, then takes the summary line and the exit code from its counts.
class Report {
public:
    void ok(const std::string& text) { std::cout << "ok       " << text << '\n'; }
    void info(const std::string& text) { std::cout << "         " << text << '\n'; }
    void warning(const std::string& text) {
        ++warnings_;
        std::cout << "warning  " << text << '\n';
    }
    void problem(const std::string& text) {
        ++problems_;
        std::cout << "PROBLEM  " << text << '\n';
    }
    int problems() const { return problems_; }
    int warnings() const { return warnings_; }

private:
    int problems_ = 0;
    int warnings_ = 0;
};

std::string errnoText(int code) {
    // strerror may hand back a buffer that a later call overwrites; building a std::string here
    // gives the caller its own copy.
    return std::strerror(code);
}

// Creates, writes, flushes and removes a scratch file. Returns its path, kept
// for the lock test, or empty when the directory is not writable.
std::filesystem::path writeScratch(const std::string& dataDir, Report& report) {
    // No separator is added, so dataDir has to end in a slash. The process id keeps two runs on
    // one machine from picking the same name.
    std::filesystem::path scratch = dataDir + ".korvant-check-" + std::to_string(::getpid());
    // O_EXCL makes a name that is already there an error instead of reusing it, and O_NOFOLLOW
    // refuses a symbolic link in its place. The mode leaves the file open to its owner alone.
    int fd = ::open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        report.problem("the data directory is not writable: creating " + scratch.string() + ": " +
                       errnoText(errno));
        // The empty path tells runCheck to skip the lock test and the removal; the remaining
        // checks still run.
        return {};
    }
    const char text[] = "korvant check\r\n";
    // The terminating null is left out: sizeof text is 16, so 15 bytes are written, and a shorter
    // count is treated as a failure.
    bool good = ::write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
    int code = good ? 0 : errno;
    // A write can succeed in the cache and fail on its way to the disk or file server; flushing
    // brings such an error out here.
    if (good && ::fsync(fd) != 0) {
        good = false;
        code = errno;
    }
    // The descriptor is closed whatever happened before, but a close error is recorded only if
    // nothing failed earlier, so the message keeps the first cause.
    if (::close(fd) != 0 && good) {
        good = false;
        code = errno;
    }
    if (!good) {
        report.problem("the data directory does not take writes: " + scratch.string() + ": " +
                       errnoText(code));
        ::unlink(scratch.c_str());
        return {};
    }
    report.ok("the data directory is writable");
    return scratch;
}

// Whether the edit lock excludes another opener here: a second descriptor
// of this process, and a separate process, must both be refused.
void checkLock(const std::filesystem::path& scratch, Report& report) {
    // This lock stays held until the explicit release near the end; the attempts by the second
    // descriptor and by the child mean something only while it is.
    platform::EditLock held;
    platform::IoError error = platform::EditLock::acquire(scratch, false, held);
    if (!error.ok()) {
        report.problem("the edit lock cannot be taken on this file system: " + error.describe());
        return;
    }
    platform::EditLock second;
    error = platform::EditLock::acquire(scratch, false, second);
    if (error.ok()) {
        report.problem("a second descriptor got the edit lock while it was held: locks do not work here");
        return;
    }
    // The child starts with a copy of the stream's buffer; emptying it first keeps report lines
    // from existing in both processes.
    std::cout.flush();
    const pid_t child = ::fork();
    if (child < 0) {
        report.warning("could not start a process to test the lock: " + errnoText(errno));
        return;
    }
    // The child must not use report, because its counts would change only in the child's own
    // memory. It passes its findings back as bits of the exit status: 1 for a lock it was given, 2
    // for a read it was allowed, 4 for an attempt that failed for a reason other than a busy lock.
    // If the lock is refused as busy but the read succeeds, the status is 2.
    if (child == 0) {
        int result = 0;
        platform::EditLock other;
        platform::IoError lockError = platform::EditLock::acquire(scratch, false, other);
        if (lockError.ok()) {
            result |= 1;
        } else if (!lockError.busy()) {
            result |= 4;
        }
        // The read is tried separately from the lock, since a file system could refuse a second
        // lock and still let readers through.
        platform::SharedRead read;
        platform::IoError readError = platform::readShared(scratch, read);
        if (readError.ok()) {
            result |= 2;
        } else if (!readError.busy()) {
            result |= 4;
        }
        ::_exit(result);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so that case is simply tried
    // again.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status; 8 stands for that and cannot clash with the
    // child's own bits, which add up to 7 at most.
    const int result = WIFEXITED(status) ? WEXITSTATUS(status) : 8;
    if (result == 0) {
        report.ok("the edit lock excludes other openers (another process was refused the lock and the read)");
    } else {
        // The bits are tested one by one, not as alternatives, because several can be set: a
        // status of 6 gives both the read problem and the other-reason problem.
        if (result & 1) {
            report.problem(
                "another process got the edit lock while it was held: copies could overwrite each other");
        }
        if (result & 2) {
            report.problem("another process could read the page while the edit lock was held");
        }
        if (result & 4) {
            report.problem("another process's attempt failed for a reason other than the lock");
        }
        if (result & 8) {
            report.problem("the lock test process ended abnormally");
        }
    }
    error = held.release();
    if (!error.ok()) {
        report.problem("releasing the edit lock: " + error.describe());
    }
    // Taking the lock afresh shows whether the release had effect on the file system, which the
    // return value of release alone would not prove. It is tried even when release reported an
    // error.
    platform::EditLock after;
    error = platform::EditLock::acquire(scratch, false, after);
    if (!error.ok()) {
        report.problem("the edit lock stays taken after it was released: " + error.describe());
    }
}

void checkMount(const std::string& dataDir, Report& report) {
    struct statfs fs {};
    // The file system name is extra information, so a failing statfs just leaves the line out.
    if (::statfs(dataDir.c_str(), &fs) == 0) {
        report.info("file system: " + fileSystemName(static_cast<long>(fs.f_type)));
    }
    struct stat st {};
    std::string mountinfo;
    if (::stat(dataDir.c_str(), &st) != 0 ||
        !platform::readWholeFile("/proc/self/mountinfo", mountinfo).ok()) {
        report.warning("the mount options of the data directory could not be read");
        return;
    }
    std::error_code ignored;
    // With an error code, canonical returns an empty path on failure instead of throwing, so real
    // may be empty below.
    const std::string real = std::filesystem::canonical(dataDir, ignored).string();
    // One device can be mounted in several places, so its major and minor numbers may not single
    // out a mount; the path with links resolved is passed along with them.
    auto mount = findMount(parseMountInfo(mountinfo), major(st.st_dev), minor(st.st_dev), real);
    if (!mount) {
        report.warning("the mount that holds the data directory was not found in /proc/self/mountinfo");
        return;
    }
    report.info("mounted: " + mount->source + " on " + mount->mountPoint + " type " + mount->fsType + " (" +
                mount->mountOptions + (mount->superOptions.empty() ? "" : "; " + mount->superOptions) + ")");
    for (const std::string& text : localLockWarnings(*mount)) {
        report.warning(text);
    }
    // This is counted as a problem and so makes the whole check fail, whereas the lock messages
    // above are only warnings.
    if (cifsWithoutServerLocks(*mount)) {
        report.problem("CIFS mount with \"nobrl\": edit locks are not sent to the file server, so neither "
                       "copies on other desks nor the older Windows copies see them; mount without nobrl");
    }
}

// A copy running on the Samba server itself, in the exported directory,
// works beside the server: the Windows copies' share modes never see it.
void checkServerSide(const std::string& dataDir, Report& report) {
    std::string conf;
    if (!platform::readWholeFile("/etc/samba/smb.conf", conf).ok()) {
        return; // no Samba server here
    }
    std::error_code ignored;
    // Links are resolved first, so that a data directory reached through a symbolic link is
    // compared by its real location.
    const std::string real = std::filesystem::canonical(dataDir, ignored).string();
    if (auto share = shareHolding(parseSambaShares(conf), real)) {
        report.problem("the data directory is inside Samba share [" + share->name + "] (" + share->path +
                       ") exported by this machine: a copy running here is not seen by copies on Windows "
                       "desks; run the board on the desks, through the share");
    }
}

// What this member can actually do to an existing board file: open it for
// writing (not judged from mode bits: ACLs, root squash, read-only shares),
// and, for a page, take and drop the edit lock.
void checkAccess(const std::filesystem::path& file, const std::string& name, bool page, Report& report) {
    // Neither O_CREAT nor O_TRUNC is given, so the trial leaves the contents alone and makes no
    // new file. O_NONBLOCK keeps a device or pipe from holding up the check, and O_NOFOLLOW makes
    // a link fail.
    const int fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // The calls below can overwrite errno, so the reason the open failed is saved at once.
        const int code = errno;
        struct stat st {};
        ::lstat(file.c_str(), &st);
        // A read-only file system is excluded because a rename fails there too, whatever the
        // folder's permissions say.
        if (!page && code != EROFS) {
            // A backup is replaced by a rename, which needs only the folder,
            // unless the sticky bit keeps another member's file in place.
            struct stat dir {};
            // For example, with folder mode 1770 and a backup owned by user 1001, a member running
            // as 1002 fails the last condition: the sticky bit is set and the owner differs. The
            // backup is then reported if opening it was denied.
            const bool replaceable = ::stat(file.parent_path().c_str(), &dir) == 0 &&
                                     ::access(file.parent_path().c_str(), W_OK) == 0 &&
                                     ((dir.st_mode & S_ISVTX) == 0 || st.st_uid == ::geteuid());
            if (replaceable) {
                return;
            }
        }
        if (code == EACCES || code == EPERM || code == EROFS) {
            errno = code;
            char mode[8];
            // The mask drops the file type and keeps the permission, set-id and sticky bits:
            // 0100640 becomes 0640. At most four octal digits result, which fit the buffer with
            // their null.
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            report.problem(name + ": this member cannot write it (" + errnoText(errno) + "; owner " +
                           std::to_string(st.st_uid) + ", group " + std::to_string(st.st_gid) + ", mode " +
                           mode + "): " + (page ? "every edit here is refused" : "edits begun by typing are refused"));
        }
        return; // links and odd files are told elsewhere
    }
    ::close(fd);
    // For a backup the trial open is the whole test; the edit lock is tried on pages alone.
    if (!page) {
        return;
    }
    platform::EditLock lock;
    const platform::IoError error = platform::EditLock::acquire(file, false, lock);
    // A busy lock is no fault: another copy is using the page at this moment, which is normal on a
    // live board.
    if (!error.ok() && !error.busy()) {
        report.problem(name + ": the edit lock cannot be taken: " + error.describe());
    }
}

// Links, pipes, devices and second names among the board's files, and what
// interrupted saves left; and whether members can replace each other's files.
void checkOddFiles(const Board& board, Report& report) {
    std::set<std::string> boardFiles = {"GROUPS.DAT"};
    // The loop runs to the highest possible group, not the configured number as checkPages does,
    // so files of groups beyond the current setting are still recognised as board files.
    for (int group = 1; group <= board::kMaxGroups; ++group) {
        std::string why;
        if (auto file = pagePath(board, group, why)) {
            boardFiles.insert(file->filename().string());
            if (auto backup = backupPath(board, group, why)) {
                boardFiles.insert(backup->filename().string());
            }
        }
    }
    std::error_code ec;
    // If the directory cannot be opened, the error code overload yields an end iterator and the
    // loop body does not run.
    for (const auto& entry : std::filesystem::directory_iterator(board.dataDir, ec)) {
        const std::string fileName = entry.path().filename().string();
        const std::string shown = oneLine(fileName);
        struct stat st {};
        // lstat describes a link itself and not its target, which the link test below depends on.
        // An entry that vanished since it was listed is passed over.
        if (::lstat(entry.path().c_str(), &st) != 0) {
            continue;
        }
        if (boardFiles.count(fileName) != 0) {
            if (S_ISLNK(st.st_mode)) {
                report.problem(shown + ": a symbolic link; board files are never opened through one");
            } else if (!S_ISREG(st.st_mode)) {
                report.problem(shown + ": not a regular file (a pipe, device, socket or folder); never opened");
            } else if (st.st_nlink > 1) {
                report.problem(shown + ": has " + std::to_string(st.st_nlink) +
                               " names (hard links); the board never writes it, and it may be a file from "
                               "elsewhere");
            }
        } else if (fileName.size() > 5 && fileName.front() == '.' && fileName.rfind(".new") == fileName.size() - 4) {
            // The length test must come first in the condition. For a three-character name, size
            // minus 4 wraps round to npos, which is also what rfind returns when nothing is found,
            // so the name would match. A name such as .a.new passes: rfind gives 2, and 6 minus 4
            // is 2.
            report.warning(shown + ": the new version of a save that was interrupted; the next copy that "
                                   "reads the page puts it back (or removes it)");
        } else if (fileName.front() == '.' && fileName.find(".tmp-") != std::string::npos) {
            report.warning(shown + ": left by a backup or group list save that was interrupted; may be removed");
        }
    }
    struct stat dir {};
    // Mode 2770 draws the warning, being group-writable without the sticky bit; 1770 and 0755 do
    // not.
    if (::stat(board.dataDir.c_str(), &dir) == 0 && (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        (dir.st_mode & S_ISVTX) == 0) {
        report.warning("the data directory is writable by other members and has no sticky bit: any member "
                       "can remove or replace another's files there, or plant a link (chmod +t)");
    }
}

void checkGroupList(const Board& board, Report& report) {
    const std::filesystem::path file = board.dataDir + "GROUPS.DAT";
    std::string bytes;
    platform::IoError error = platform::readWholeFile(file, bytes);
    // A missing list is a normal state, so it is told as information and does not affect the exit
    // code.
    if (error.kind == platform::IoErrorKind::missing) {
        report.info("GROUPS.DAT: not there; every group has its default page file (GROUP01.DAT ...)");
    } else if (!error.ok()) {
        report.problem(fileError(file, error) + "; the board uses the default page files");
    } else {
        board::RecordReader reader(bytes);
        std::vector<board::RawField> fields;
        // Counts complete records. When the file breaks off after three of them, the message below
        // therefore names record 4.
        int records = 0;
        int undecodable = 0;
        bool cut = false;
        while (!reader.atEnd()) {
            if (reader.next(2, fields) == board::RecordReader::Status::cutShort) {
                cut = true;
                break;
            }
            ++records;
            for (const board::RawField& field : fields) {
                if (!board::PageText::fromBytes(field.bytes).decodedCleanly()) {
                    ++undecodable;
                }
            }
        }
        if (cut) {
            report.problem("GROUPS.DAT: record " + std::to_string(records + 1) +
                           " is cut short; the board ignores the file and uses the default page files");
        } else {
            report.ok("GROUPS.DAT: " + std::to_string(records) + " records");
        }
        // Tested apart from the cut, so a file that is cut short can also draw this warning for
        // the complete records before the break.
        if (undecodable > 0) {
            report.warning("GROUPS.DAT: " + std::to_string(undecodable) +
                           " field(s) hold bytes that are not code page 932 text");
        }
    }
    for (int group = 1; group <= board.settings.groups; ++group) {
        std::string why;
        // Reported only when the group table names a page file for the group and pagePath refuses
        // it; why then holds the reason. This runs whatever state GROUPS.DAT was found in.
        if (!pagePath(board, group, why) && !board.table.group(group).PageFile.empty()) {
            report.problem(oneLine(why) + "; that page can never be opened");
        }
    }
}

void checkPages(const Board& board, Report& report) {
    // Groups may share a page file. If groups 2 and 5 resolve to the same path, it is checked once
    // and reported under group 2.
    std::set<std::filesystem::path> seen;
    for (int group = 1; group <= board.settings.groups; ++group) {
        std::string why;
        auto file = pagePath(board, group, why);
        if (!file || !seen.insert(*file).second) {
            continue;
        }
        const std::string name = "group " + std::to_string(group) + " " + oneLine(file->filename().string());
        struct stat st {};
        if (::lstat(file->c_str(), &st) != 0) {
            report.info(name + ": no page file yet");
            continue;
        }
        // This has to come before loadPageFile, so that a link is reported as such and its target
        // is not judged as a page.
        if (S_ISLNK(st.st_mode)) {
            report.problem(name +
                           ": a symbolic link; the board never writes through it, so the page cannot be "
                           "changed");
            continue;
        }
        board::PageLoad load = board::loadPageFile(*file);
        // Busy is singled out before the general error test, because it is a passing state and
        // deserves a warning, not a problem.
        if (load.error.busy()) {
            report.warning(name + ": in use by another copy just now; not read (" + load.error.describe() +
                           ")");
            continue;
        }
        if (!load.error.ok()) {
            report.problem(fileError(*file, load.error));
            continue;
        }
        int undecodable = 0;
        forEachText(load.read.page, [&](const std::string&, const board::PageText& text) {
            undecodable += text.decodedCleanly() ? 0 : 1;
        });
        // A file that breaks off inside a record is told apart from one that ends cleanly with the
        // wrong number of records, which the next branch handles. An empty file, with 0 records,
        // belongs to the latter.
        if (load.read.cutShort) {
            report.problem(name + ": cut short in record " + std::to_string(load.read.records + 1) +
                           "; no copy edits it until it is restored (see restore)");
        } else if (load.read.records != board::kPageRecords) {
            // Empty or short: what an interrupted save leaves. No copy edits it.
            report.problem(name + ": " + std::to_string(load.read.records) + " of " +
                           std::to_string(board::kPageRecords) +
                           " records; no copy edits it until it is restored (see restore)");
        } else {
            report.ok(name + ": " + std::to_string(load.read.records) + " records");
        }
        if (undecodable > 0) {
            report.warning(
                name + ": " + std::to_string(undecodable) +
                " field(s) hold bytes that are not code page 932 text (kept as they are; see dump)");
        }
        // Reached for damaged pages too, so a page that needs restoring also shows whether this
        // member may write it.
        checkAccess(*file, name, true, report);
        if (auto backup = backupPath(board, group, why)) {
            // Zeroed so that a missing backup, for which lstat fails, matches neither the link
            // test nor the regular file test and passes without a message.
            struct stat bst {};
            if (::lstat(backup->c_str(), &bst) == 0 && S_ISLNK(bst.st_mode)) {
                report.problem(name + ": its backup " + backup->filename().string() +
                               " is a symbolic link; edits that need a backup will fail");
            } else if (S_ISREG(bst.st_mode)) {
                checkAccess(*backup, name + " backup " + oneLine(backup->filename().string()), false, report);
            }
        }
    }
}

} // namespace

int runCheck(const GlobalOptions& global) {
    Board board = openBoard(global.dataDir);
    Report report;
    // A reference into board, which therefore has to outlive it.
    const auto& ini = board.settings.iniFile;
    std::error_code ignored;
    report.info("settings: " + ini.string() +
                (std::filesystem::exists(ini, ignored) ? "" : " (not there: defaults)"));
    report.info("data directory: " + board.dataDir +
                (global.dataDir                             ? " (from --data-dir)"
                 : board.settings.configuredDataDir.empty() ? " (no DataDir: the fall-back directory)"
                                                            : " (from DataDir)"));
    report.info("groups: " + std::to_string(board.settings.groups));
    if (!board.settings.iniUnread.empty())
        report.problem("settings file " + ini.string() + " not read (" + board.settings.iniUnread +
                       "): DataDir, Groups and the rest are the defaults");

    struct stat st {};
    // When the directory is unreachable or cannot be listed, the checks in the other branch are
    // skipped, as they all work on that directory; the summary still follows.
    if (::stat(board.dataDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        !platform::canListDirectory(board.dataDir)) {
        report.problem("the data directory " + board.dataDir + " cannot be reached");
    } else {
        report.ok("the data directory can be listed");
        std::filesystem::path scratch = writeScratch(board.dataDir, report);
        // The scratch file serves as the lock test's target and is removed straight after it,
        // before checkOddFiles lists the directory.
        if (!scratch.empty()) {
            checkLock(scratch, report);
            ::unlink(scratch.c_str());
        }
        checkMount(board.dataDir, report);
        checkServerSide(board.dataDir, report);
        checkGroupList(board, report);
        checkPages(board, report);
        checkOddFiles(board, report);
    }
    std::cout << report.problems() << " problems, " << report.warnings() << " warnings\n";
    // Warnings leave the exit code alone: 0 problems with 3 warnings is still success, while a
    // single problem means failure.
    return report.problems() > 0 ? kExitFailure : kExitOk;
}

} // namespace korvant::cli
