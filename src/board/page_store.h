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

struct PageLoad {
    PageFileRead read;         // valid when error.ok()
    platform::FileStamp stamp; // of exactly the bytes read
    platform::IoError error;   // busy while another copy holds the lock, missing, ...
    std::shared_ptr<const std::string> bytes; // the file as read, when error.ok()
};
PageLoad loadPageFile(const std::filesystem::path& file);

enum class LockOutcome {
    locked,  // the lock is held and the file's date was touched
    busy,    // another copy holds the page (or a reader is reading it)
    changed, // the stamp under the lock differs from the expected one: another copy saved
    failed,  // any other reason (missing file, permission, read-only, I/O): see error
};
struct LockResult {
    LockOutcome outcome = LockOutcome::failed;
    platform::IoError error;
};

// Takes the page's edit lock without changing its content. With `expected`
// given, the stamp is compared again under the lock (before the touch) and a
// difference releases the lock: `changed`. On success the file's
// modification time is touched, so other copies see the page as taken.
LockResult lockPage(const std::filesystem::path& file, bool create, const platform::FileStamp* expected,
                    platform::EditLock& lock);

// Writes the page through the held lock (emptied and written only now),
// flushes, releases, then reads the new stamp from the path (none when that
// fails: the save itself succeeded). On a failed write or flush the lock is
// still released; the file may be incomplete and the backup holds the
// version from before the edit.
platform::IoError savePageLocked(platform::EditLock& lock, std::string_view bytes,
                                 platform::FileStamp& newStamp);

// The backup before an edit begun by typing: the page file copied over
// `backupName`, under the backup's own lock. A page that is not a complete
// page file (fewer than 161 records, or cut inside one) does not replace a
// backup that is.
platform::IoError makeBackup(const std::filesystem::path& pageFile, const std::filesystem::path& backupFile);
// The same from bytes already read (through the page's own lock).
platform::IoError makeBackupOf(const std::filesystem::path& pageFile, std::string_view bytes,
                               const std::filesystem::path& backupFile);

} // namespace korvant::board
