#include "board/page_store.h"

#include <cerrno>
#include <system_error>

namespace korvant::board {

namespace {

LockOutcome outcomeOf(const platform::IoError& err) {
    return err.busy() ? LockOutcome::busy : LockOutcome::failed;
}

} // namespace

PageLoad loadPageFile(const std::filesystem::path& file) {
    platform::SharedRead read;
    if (platform::IoError error = platform::readShared(file, read); !error.ok()) {
        PageLoad failed;
        failed.error = std::move(error);
        return failed;
    }
    // The page's texts share the file's bytes (no copy; decoded when first
    // shown), and the page is built in place.
    auto bytes = std::make_shared<const std::string>(std::move(read.bytes));
    return PageLoad{parsePageFile(bytes), read.stamp, {}, bytes};
}

LockResult lockPage(const std::filesystem::path& file, bool create, const platform::FileStamp* expected,
                    platform::EditLock& lock) {
    LockResult result;
    result.error = platform::EditLock::acquire(file, create, lock);
    if (!result.error.ok()) {
        result.outcome = outcomeOf(result.error);
        return result;
    }
    if (expected != nullptr) {
        platform::FileStamp now;
        result.error = lock.stamp(now);
        if (!result.error.ok()) {
            lock.release();
            result.outcome = LockOutcome::failed;
            return result;
        }
        if (now != *expected) {
            lock.release();
            result.outcome = LockOutcome::changed;
            return result;
        }
    }
    // The new date tells the other copies the page is taken before any byte changes.
    result.error = lock.touch();
    if (!result.error.ok()) {
        lock.release();
        result.outcome = LockOutcome::failed;
        return result;
    }
    result.outcome = LockOutcome::locked;
    return result;
}

platform::IoError savePageLocked(platform::EditLock& lock, std::string_view bytes,
                                 platform::FileStamp& newStamp) {
    newStamp = platform::FileStamp::none();
    if (!lock.held())
        return platform::IoError::fromErrno(EBADF, "write");
    platform::IoError err = lock.replaceContents(bytes, true);
    // The stamp of exactly these bytes, taken while nobody else can write:
    // read from the path after the release, it could be another copy's save.
    if (err.ok() && !lock.stamp(newStamp).ok())
        newStamp = platform::FileStamp::none();
    const platform::IoError closed = lock.release();
    if (!err.ok()) {
        newStamp = platform::FileStamp::none(); // the next refresh reads the file again
        return err;
    }
    if (!closed.ok()) {
        newStamp = platform::FileStamp::none();
        return closed;
    }
    return {};
}

platform::IoError makeBackup(const std::filesystem::path& pageFile, const std::filesystem::path& backupFile) {
    platform::SharedRead page;
    if (platform::IoError error = platform::readShared(pageFile, page); !error.ok())
        return error;
    return makeBackupOf(pageFile, page.bytes, backupFile);
}

platform::IoError makeBackupOf(const std::filesystem::path& pageFile, std::string_view bytes,
                               const std::filesystem::path& backupFile) {
    // A page file whose name ends in "BAK" is its own backup: copying it onto
    // itself would empty it.
    std::error_code ec;
    if (pageFile.lexically_normal() == backupFile.lexically_normal() ||
        std::filesystem::equivalent(pageFile, backupFile, ec))
        return platform::IoError::fromErrno(EINVAL, "backup");
    // A page cut short (a save that a crash or a lost connection interrupted)
    // never replaces a complete backup: that backup is then the only good
    // copy of the page, and the admin restores from it.
    const auto complete = [](std::string_view page) {
        const PageFileRead read = parsePageFile(page);
        return !read.cutShort && read.records == kPageRecords;
    };
    if (!complete(bytes)) {
        platform::SharedRead backup;
        if (platform::readShared(backupFile, backup).ok() && complete(backup.bytes))
            return {};
    }
    return platform::writeFileLocked(backupFile, bytes);
}

} // namespace korvant::board
