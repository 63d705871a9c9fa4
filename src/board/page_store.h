#pragma once
// The page file between copies: reading as a reader, taking the edit lock,
// saving under it, the backup. Shared by the board window and korvant-board,
// so both speak exactly the same protocol.

#include "board/page_file.h"
#include "platform/files.h"

#include <filesystem>
#include <memory>
#include <string>

namespace korvant::board {

// A save never leaves a page that another copy takes for good while it is
// cut: the new version is written first to the page's side file (flushed),
// then into the page in place under the lock, and the side file removed.
// A page found empty or cut short is put right from a whole side file by the
// next copy that reads or locks it; without one it is "damaged": shown as it
// is, never edited over, never copied over a backup, until it is restored.
std::filesystem::path sideFilePath(const std::filesystem::path& pageFile);

// All 161 records, none cut short.
bool isWholePage(std::string_view bytes);

struct PageLoad {
    PageFileRead read;         // valid when error.ok()
    platform::FileStamp stamp; // of exactly the bytes read
    platform::IoError error;   // busy while another copy holds the lock, missing, ...
    std::shared_ptr<const std::string> bytes; // the file as read, when error.ok()
    bool damaged = false;   // read, but not a whole page, and nothing to put it right from
    bool recovered = false; // it was cut, and this load put the saved version back first
};
PageLoad loadPageFile(const std::filesystem::path& file);

enum class LockOutcome {
    locked,  // the lock is held and the file's date was touched
    busy,    // another copy holds the page (or a reader is reading it)
    changed, // the stamp under the lock differs from the expected one: another copy saved
    failed,  // any other reason (missing file, permission, read-only, I/O, a damaged
             // page: error.kind == damaged): see error
};

// Whether a page found empty or cut short under the lock is refused
// (damaged) or written over anyway (a restore, a forced write).
enum class DamagedPage { refuse, overwrite };
struct LockResult {
    LockOutcome outcome = LockOutcome::failed;
    platform::IoError error;
};

// Takes the page's edit lock without changing its content. With `expected`
// given, the stamp is compared again under the lock (before the touch) and a
// difference releases the lock: `changed`. On success the file's
// modification time is touched, so other copies see the page as taken.
// Under the lock an existing page is looked at first: one cut by an
// interrupted save is put right from its side file (then `changed`: the
// caller reads it again), or, with nothing to put it right from and
// `damaged` = refuse, the lock is released: `failed` with error.kind damaged.
LockResult lockPage(const std::filesystem::path& file, bool create, const platform::FileStamp* expected,
                    platform::EditLock& lock, DamagedPage damaged = DamagedPage::refuse);

// Writes the page through the held lock: the side file first, then the page
// in place (emptied and written only now), flushed, the side file removed;
// releases, then reads the new stamp from the path (none when that fails:
// the save itself succeeded). On a failure the lock is still released;
// `pageTouched` (optional) tells whether the page file was cut: if so, the
// side file holds the new version and the next copy puts it back.
platform::IoError savePageLocked(platform::EditLock& lock, std::string_view bytes,
                                 platform::FileStamp& newStamp, bool* pageTouched = nullptr);
// Whether a failed save's error means the page file itself was cut (the side
// file then holds the new version); false when it failed before that.
bool savePageCut(const platform::IoError& error);

// A reader's read of the page (readShared), after putting a page cut by an
// interrupted save right from its side file where no other copy holds it;
// `recovered` (optional) tells whether that happened.
platform::IoError readPageShared(const std::filesystem::path& file, platform::SharedRead& out,
                                 bool* recovered = nullptr);

// Under the held lock, with the page's bytes `now` as read through it: a
// whole page needs nothing (a stale side file goes); a page cut by an
// interrupted save is rewritten from a whole side file (`recovered`); without
// one it is damaged (error kind damaged). A page the lock just created is no
// damage.
platform::IoError settleDamage(platform::EditLock& lock, std::string_view now, bool& recovered);

// The backup before an edit begun by typing: the page file copied over
// `backupName`, by a temporary file renamed over it, under the backup's own
// lock, with the page file's mode and group. A page that is not whole is
// never copied (the backup is then the good copy); nor is a page without
// any member name copied over a backup that has names.
platform::IoError makeBackup(const std::filesystem::path& pageFile, const std::filesystem::path& backupFile);
// The same from bytes already read (through the page's own lock).
platform::IoError makeBackupOf(const std::filesystem::path& pageFile, std::string_view bytes,
                               const std::filesystem::path& backupFile);

} // namespace korvant::board
