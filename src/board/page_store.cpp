#include "board/page_store.h"

#include <cerrno>
#include <system_error>

namespace korvant::board {

namespace {

LockOutcome outcomeOf(const platform::IoError& err) {
    return err.busy() ? LockOutcome::busy : LockOutcome::failed;
}

platform::IoError damagedError() {
    return platform::IoError::fromErrno(EUCLEAN, "page");
}

bool hasAnyName(std::string_view bytes) {
    const PageFileRead read = parsePageFile(bytes);
    for (int i = 1; i <= kRows; ++i)
        if (!read.page.row(i).Name.empty())
            return true;
    return false;
}

bool sideFileThere(const std::filesystem::path& pageFile) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(sideFilePath(pageFile), ec));
}

} // namespace

std::filesystem::path sideFilePath(const std::filesystem::path& pageFile) {
    return pageFile.parent_path() / ("." + pageFile.filename().string() + ".new");
}

bool isWholePage(std::string_view bytes) {
    const PageFileRead read = parsePageFile(bytes);
    return !read.cutShort && read.records == kPageRecords;
}

platform::IoError settleDamage(platform::EditLock& lock, std::string_view now, bool& recovered) {
    recovered = false;
    const std::filesystem::path side = sideFilePath(lock.path());
    if (isWholePage(now) || (lock.created() && now.empty())) {
        platform::discardFile(side); // left by a save killed after its page was written
        return {};
    }
    std::string saved;
    if (!platform::readUnlocked(side, saved).ok() || !isWholePage(saved))
        return damagedError();
    if (platform::IoError error = lock.replaceContents(saved, true); !error.ok())
        return error;
    platform::discardFile(side);
    recovered = true;
    return {};
}

platform::IoError readPageShared(const std::filesystem::path& file, platform::SharedRead& out, bool* recovered) {
    if (recovered != nullptr)
        *recovered = false;
    if (platform::IoError error = platform::readShared(file, out); !error.ok() || !sideFileThere(file))
        return error;
    // A side file: a save was cut short, or was killed just before removing
    // it. Put its new version back now if no other copy holds the page (that
    // copy then does it), and read again; over a whole page it just goes.
    platform::EditLock lock;
    if (!platform::EditLock::acquire(file, false, lock).ok())
        return {};
    std::string now;
    bool done = false;
    const bool settled = lock.readAll(now).ok() && settleDamage(lock, now, done).ok();
    lock.release();
    if (!settled || !done)
        return {};
    if (recovered != nullptr)
        *recovered = true;
    return platform::readShared(file, out);
}

bool savePageCut(const platform::IoError& error) {
    if (error.ok() || error.operation.rfind("side file", 0) == 0)
        return false;
    return error.operation != "fallocate" && error.operation != "ftruncate" && error.operation != "identity";
}

PageLoad loadPageFile(const std::filesystem::path& file) {
    platform::SharedRead read;
    bool recovered = false;
    if (platform::IoError error = readPageShared(file, read, &recovered); !error.ok()) {
        PageLoad failed;
        failed.error = std::move(error);
        return failed;
    }
    const bool damaged = !isWholePage(read.bytes);
    // The page's texts share the file's bytes (no copy; decoded when first
    // shown), and the page is built in place.
    auto bytes = std::make_shared<const std::string>(std::move(read.bytes));
    PageLoad load{parsePageFile(bytes), read.stamp, {}, bytes};
    load.damaged = damaged;
    load.recovered = recovered;
    return load;
}

LockResult lockPage(const std::filesystem::path& file, bool create, const platform::FileStamp* expected,
                    platform::EditLock& lock, DamagedPage damaged) {
    LockResult result;
    result.error = platform::EditLock::acquire(file, create, lock);
    if (!result.error.ok()) {
        result.outcome = outcomeOf(result.error);
        return result;
    }
    if (damaged == DamagedPage::refuse) {
        bool recovered = false;
        std::string now;
        result.error = lock.readAll(now);
        if (result.error.ok())
            result.error = settleDamage(lock, now, recovered);
        if (!result.error.ok() || recovered) {
            lock.release();
            result.outcome = recovered ? LockOutcome::changed : LockOutcome::failed;
            return result;
        }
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
                                 platform::FileStamp& newStamp, bool* pageTouched) {
    newStamp = platform::FileStamp::none();
    if (pageTouched != nullptr)
        *pageTouched = false;
    if (!lock.held())
        return platform::IoError::fromErrno(EBADF, "write");
    const std::filesystem::path path = lock.path();
    const std::filesystem::path side = sideFilePath(path);
    // The new version is safe on disk before the page is cut.
    platform::IoError err = platform::writeFresh(side, bytes, path);
    if (err.ok()) {
        err = lock.replaceContents(bytes, true);
        if (pageTouched != nullptr)
            *pageTouched = savePageCut(err);
        if (err.ok())
            platform::discardFile(side); // a failure here leaves a stale copy of what the page holds
    } else {
        err.operation = "side file " + err.operation;
    }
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
        if (pageTouched != nullptr)
            *pageTouched = true; // written, but the file server may not have it all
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
    // is never copied: the backup is then the only good copy, and the lock
    // that follows refuses the edit. A page that lost every name keeps a
    // backup that has them.
    if (!isWholePage(bytes))
        return {};
    if (!hasAnyName(bytes)) {
        std::string old;
        if (platform::readUnlocked(backupFile, old).ok() && isWholePage(old) && hasAnyName(old))
            return {};
    }
    return platform::replaceFileWhole(backupFile, bytes, pageFile);
}

} // namespace korvant::board
