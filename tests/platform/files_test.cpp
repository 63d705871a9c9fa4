/*
 * Exercises file locking, saving, stamping, copying and directory lookup against a real scratch
 * directory on Linux. A typical test prepares files with plain helpers, runs one platform call,
 * then checks three things: the returned IoError, the bytes on disk and the FileStamp. Conflicts
 * come from a second descriptor in this process or from a forked child that holds the lock.
 * Failures that a real disk rarely gives come from a process-wide fault injector. It is called
 * with the name of each step, and a nonzero return stands for that errno. An injector often
 * captures locals by reference, so it has to be cleared before they go out of scope and before
 * later calls that should succeed.
 */
#include "platform/files.h"
#include "scratch_dir_test.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace korvant::platform;

namespace {

// Gives each test a scratch directory and the path of one page in it. No page file exists at the
// start, so a test either writes it or relies on its absence.
class FilesTest : public korvant::platform::test::ScratchDirTest {
protected:
    // The base class runs first because the page path is built from its directory.
    void SetUp() override {
        ScratchDirTest::SetUp();
        page_ = dir_ / "GROUP01.DAT";
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void.
    // After a failure the caller still receives a stamp, but the test is already marked as failed.
    static FileStamp stampOf(const fs::path& file) {
        FileStamp stamp;
        EXPECT_TRUE(readStamp(file, stamp).ok()) << file;
        return stamp;
    }

    // Puts the file's mtime far in the past, so that anything that touched
    // it shows even within one clock tick.
    static void ageFile(const fs::path& file) {
        // The array holds the access time, then the modification time. The nonzero nanoseconds
        // make the aged stamp distinct in both parts of the time.
        struct timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
        // An ASSERT here leaves only this helper. The calling test carries on, though it is
        // recorded as failed.
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    fs::path page_;
};

// Another copy in the middle of a read: a descriptor of its own holding the
// shared lock, as readShared does while it reads.
struct ReaderInProgress {
    // Stays -1 if the open fails, which tells the destructor there is nothing to close.
    int fd = -1;
    explicit ReaderInProgress(const fs::path& file) {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        // Zeroing matters: a start and length of 0 cover the whole file however long it grows, and
        // Linux rejects an open-file-description lock whose l_pid is not 0.
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        // F_OFD_SETLK ties the lock to the open file description instead of the process, so it
        // conflicts with other descriptors of this same process. It also returns at once instead
        // of waiting for a holder.
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
            ADD_FAILURE() << "could not take a read lock on " << file;
        }
    }
    // Closing the only descriptor of the open file description also drops its lock, so the lock
    // lasts exactly as long as this object's scope.
    ~ReaderInProgress() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// A child process that takes the edit lock and keeps it until it is killed.
class LockHolder {
public:
    // Returns only after the child has reported whether it got the lock, so a test needs no sleep
    // before it relies on the conflict. If the pipe or the fork fails, holding() stays false and
    // the caller's assertion stops the test.
    explicit LockHolder(const fs::path& file) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        // The child never leaves the branch below, so it never runs the rest of the test or the
        // fixture's clean-up on the shared scratch directory.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            // Lives on the child's stack across the endless loop, so its destructor never runs.
            // The lock ends only when the kernel closes the killed process's descriptors.
            EditLock lock;
            char answer = EditLock::acquire(file, false, lock).ok() ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            // pause returns after a handled signal, so the loop puts the child back to sleep and
            // keeps the lock.
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char answer = 0;
        // Blocks until the child answers. The parent has already closed its own write end, so a
        // child that dies early gives end of file, and holding_ becomes false instead of the read
        // waiting forever.
        holding_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { kill(); }

    bool holding() const { return holding_; }

    // Can be called repeatedly: the destructor calls it again after a test has done so. SIGKILL
    // gives the child no chance to unlock, which imitates a crashed program.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            // Waiting reaps the child, so no zombie is left and the process number is not
            // signalled again once it may have been reused.
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// Locks owned by the process would let the second acquire succeed, since both requests come from
// the same process. The refusals prove that the descriptor is the owner, which lets one process
// stand in for two copies of the program.
TEST_F(FilesTest, TwoDescriptorsInOneProcessConflictLikeTwoCopies) {
    writePlain(page_, "page");

    {
        // While an exclusive lock is held, both a second editor and a reader are turned away at
        // once, and neither gets a partial result.
        EditLock first;
        ASSERT_TRUE(EditLock::acquire(page_, false, first).ok());
        EditLock second;
        IoError refused = EditLock::acquire(page_, false, second);
        EXPECT_TRUE(refused.busy()) << refused.describe();
        EXPECT_EQ(refused.operation, "lock");
        EXPECT_FALSE(second.held());

        SharedRead read;
        IoError readRefused = readShared(page_, read);
        EXPECT_TRUE(readRefused.busy()) << readRefused.describe();
        EXPECT_TRUE(read.bytes.empty());
        EXPECT_FALSE(read.stamp.present);
    }

    {
        // The reverse case: a shared lock keeps an editor out but lets another reader in.
        ReaderInProgress reader(page_);
        EditLock lock;
        EXPECT_TRUE(EditLock::acquire(page_, false, lock).busy());

        SharedRead read; // readers never exclude each other
        ASSERT_TRUE(readShared(page_, read).ok());
        EXPECT_EQ(read.bytes, "page");
    }

    // Both ended with their descriptors.
    EditLock lock;
    EXPECT_TRUE(EditLock::acquire(page_, false, lock).ok());
}

// Repeats the conflict across a real process boundary and shows that a crash leaves no stale lock
// that somebody would have to clear by hand.
TEST_F(FilesTest, LockHeldByAnotherProcessRefusesUntilThatProcessIsKilled) {
    writePlain(page_, "page");
    LockHolder child(page_);
    ASSERT_TRUE(child.holding());

    EditLock lock;
    EXPECT_TRUE(EditLock::acquire(page_, false, lock).busy());
    SharedRead read;
    EXPECT_TRUE(readShared(page_, read).busy());

    child.kill();
    // The lock may take a moment to disappear after the kill, so acquisition is retried every
    // millisecond for up to two seconds. The do-while form guarantees at least one attempt.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    IoError result;
    do {
        result = EditLock::acquire(page_, false, lock);
        if (result.ok()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(result.ok()) << result.describe();
    EXPECT_EQ(readPlain(page_), "page");
}

// A refused call must not truncate, rewrite or re-date the file before it notices the lock. Ageing
// the page first makes even a touch visible in its stamp.
TEST_F(FilesTest, RefusedAttemptsLeaveTheFileUntouched) {
    // CR LF pairs and bytes above 0x7F are included so that a text conversion would show in the
    // comparison, not only a truncation.
    const std::string bytes = "\"Name\",\"1\"\r\n\x82\xa0\x81\x5c\r\n";
    writePlain(page_, bytes);
    const fs::path other = dir_ / "OTHER.DAT";
    writePlain(other, "other");
    ageFile(page_);
    const FileStamp before = stampOf(page_);

    EditLock holder;
    ASSERT_TRUE(EditLock::acquire(page_, false, holder).ok());

    EditLock lock;
    EXPECT_TRUE(EditLock::acquire(page_, false, lock).busy());
    // Asking to create must not bypass the conflict when the file already exists.
    EXPECT_TRUE(EditLock::acquire(page_, true, lock).busy());
    SharedRead read;
    EXPECT_TRUE(readShared(page_, read).busy());
    // The page as a backup source, and as a destination of a copy.
    EXPECT_TRUE(copyFileLocked(page_, other).busy());
    EXPECT_TRUE(copyFileLocked(other, page_).busy());

    // Checked while the holder still has its lock, so its release cannot mask or cause a
    // difference.
    EXPECT_EQ(stampOf(page_), before);
    EXPECT_EQ(readPlain(page_), bytes);
    EXPECT_EQ(readPlain(other), "other");
    // Taking the lock itself changes nothing either.
    ASSERT_TRUE(holder.release().ok());
    EXPECT_EQ(stampOf(page_), before);
}

// Each row builds one kind of obstacle at the path and names the kind and errno that acquire must
// report. A separate target file, which the link rows point to, must keep both its bytes and its
// stamp.
TEST_F(FilesTest, RefusalsSayWhy) {
    const fs::path target = dir_ / "TARGET.DAT";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
        bool create;
        IoErrorKind kind;
        int code;
        bool needsPermissions = false; // root reads and writes whatever the mode bits say
    };
    // Links are refused with ELOOP whether or not creation is asked for, so a link never leads to
    // its target. The second row asks to create but still gets ENOENT, because creation covers the
    // file and not its parent directory.
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}, false, IoErrorKind::missing, ENOENT},
        {"missing directory", [](const fs::path&) {}, true, IoErrorKind::missing, ENOENT},
        {"symbolic link", [&](const fs::path& p) { fs::create_symlink(target, p); }, false,
         IoErrorKind::other, ELOOP},
        {"symbolic link, create", [&](const fs::path& p) { fs::create_symlink(target, p); }, true,
         IoErrorKind::other, ELOOP},
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, false, IoErrorKind::other, EISDIR},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false,
         IoErrorKind::other, EINVAL},
        {"no permission",
         [](const fs::path& p) {
             // The file needs to be written before its mode is cleared, because an ordinary user
             // could not open it afterwards.
             writePlain(p, "x");
             fs::permissions(p, fs::perms::none);
         },
         false, IoErrorKind::other, EACCES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Skipped before anything is arranged, so this round leaves nothing to clean up.
        if (c.needsPermissions && ::geteuid() == 0) {
            continue;
        }
        // Target is rewritten and aged in each round, so a change made in one case cannot hide in
        // the next one's starting stamp.
        writePlain(target, "target");
        ageFile(target);
        const FileStamp targetStamp = stampOf(target);
        // Only the missing-directory row gets a path whose parent does not exist; the other rows
        // share one name, which the end of the loop frees again.
        const fs::path file =
            std::string(c.name) == "missing directory" ? dir_ / "nowhere" / "GROUP01.DAT" : dir_ / "CASE.DAT";
        c.arrange(file);

        EditLock lock;
        IoError error = EditLock::acquire(file, c.create, lock);
        EXPECT_EQ(error.kind, c.kind) << error.describe();
        EXPECT_EQ(error.code, c.code) << error.describe();
        EXPECT_FALSE(lock.held());
        EXPECT_FALSE(error.describe().empty());
        EXPECT_EQ(readPlain(target), "target");
        EXPECT_EQ(stampOf(target), targetStamp);

        // The error_code overload does not throw when removal fails. For a link it removes the
        // link itself and leaves the target in place.
        std::error_code ignored;
        fs::remove_all(file, ignored);
    }
}

// A plain blocking open of a pipe waits until the other end is opened, so a careless open would
// stop the program. The pipe is tried as the file read, as the copy's destination and as its
// source.
TEST_F(FilesTest, ReadersAndCopiesNeverHangOnAPipe) {
    const fs::path pipe = dir_ / "GROUP05.DAT";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    writePlain(page_, "page");
    SharedRead read;
    EXPECT_EQ(readShared(pipe, read).kind, IoErrorKind::other);
    EXPECT_EQ(copyFileLocked(page_, pipe).kind, IoErrorKind::other);
    EXPECT_EQ(copyFileLocked(pipe, page_).kind, IoErrorKind::other);
    EXPECT_EQ(readPlain(page_), "page");
}

// Without the create flag a missing page is reported and stays missing. With it, the page appears
// empty and locked.
TEST_F(FilesTest, CreatesAMissingFileOnlyWhenAsked) {
    EditLock lock;
    EXPECT_EQ(EditLock::acquire(page_, false, lock).kind, IoErrorKind::missing);
    EXPECT_FALSE(fs::exists(page_));

    ASSERT_TRUE(EditLock::acquire(page_, true, lock).ok());
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(lock.path(), page_);
    EXPECT_EQ(fs::file_size(page_), 0u);
}

// A lock belongs to the inode that was opened, not to the name. If the name has moved to another
// file by the time the lock is granted, the lock protects an orphan, so acquire has to compare the
// two and report busy.
TEST_F(FilesTest, LockOnAFileReplacedBeforeTheLockIsRefused) {
    writePlain(page_, "old");
    const fs::path replacement = dir_ / "replacement";
    writePlain(replacement, "restored");
    // Someone renames another file over the page between our open and our lock.
    setFaultInjector([&](std::string_view operation) {
        // The rename happens inside the hook, exactly between the open and the lock, which makes a
        // race repeatable. Returning 0 afterwards lets the lock call itself go ahead.
        if (operation == "lock") {
            fs::rename(replacement, page_);
        }
        return 0;
    });

    EditLock lock;
    IoError error = EditLock::acquire(page_, false, lock);
    EXPECT_TRUE(error.busy()) << error.describe();
    EXPECT_EQ(error.operation, "identity");
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(readPlain(page_), "restored");

    // Cleared before the retry, since the hook would otherwise rename a replacement that is
    // already gone, and that throws.
    setFaultInjector({});
    EXPECT_TRUE(EditLock::acquire(page_, false, lock).ok());
}

// Here the swap comes after a successful lock, so the check has to be made again at save time.
// Writing without it would put the new bytes into the unlinked file and lose them unnoticed.
TEST_F(FilesTest, SaveIntoAFileReplacedWhileLockedFails) {
    writePlain(page_, "old");
    EditLock lock;
    ASSERT_TRUE(EditLock::acquire(page_, false, lock).ok());
    const fs::path replacement = dir_ / "replacement";
    writePlain(replacement, "restored");
    fs::rename(replacement, page_);

    IoError error = lock.replaceContents("new");
    EXPECT_FALSE(error.ok());
    EXPECT_EQ(error.operation, "identity");
    EXPECT_EQ(readPlain(page_), "restored");
    // The lock's descriptor still refers to the old inode, which proves that the refused save
    // wrote neither to the replacement nor to the orphan.
    std::string orphan;
    ASSERT_TRUE(lock.readAll(orphan).ok());
    EXPECT_EQ(orphan, "old");
}

// Runs several saves through one held lock. After each, the content read back and the stamp taken
// through the lock must agree with what the path shows.
TEST_F(FilesTest, SaveRewritesThroughTheLockAndStampsAgree) {
    // As large as a board file may be read back: many writes, one read.
    std::string big(kMaxBoardFileBytes, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // Because 251 is prime, the values repeat only every 251 bytes: 0, 131, 11 and so on. That
        // period does not line up with power-of-two blocks, so a block written twice or at the
        // wrong offset shows as a mismatch.
        big[i] = static_cast<char>(i * 131 % 251);
    }
    // The sizes run 24, 5, 4, the maximum and 0, so saves both shrink and grow the file and
    // finally empty it. The explicit length of 4 is needed because the third content starts with a
    // zero byte.
    const std::vector<std::string> contents = {"a long first content\r\n\r\n", "short",
                                               std::string("\0\r\n\x81", 4), big, ""};

    EditLock lock;
    ASSERT_TRUE(EditLock::acquire(page_, true, lock).ok());
    for (const std::string& bytes : contents) {
        SCOPED_TRACE(bytes.size());
        ASSERT_TRUE(lock.replaceContents(bytes).ok());
        std::string back;
        ASSERT_TRUE(lock.readAll(back).ok());
        // Compared inside EXPECT_TRUE so that a mismatch does not print the whole largest content
        // into the log.
        EXPECT_TRUE(back == bytes);
        FileStamp fromLock;
        ASSERT_TRUE(lock.stamp(fromLock).ok());
        EXPECT_EQ(fromLock.size, bytes.size());
        EXPECT_EQ(fromLock, stampOf(page_));
    }
    ASSERT_TRUE(lock.replaceContents("final", false).ok());
    ASSERT_TRUE(lock.release().ok());
    EXPECT_FALSE(lock.held());
    // A second release has nothing left to do and must still report success.
    EXPECT_TRUE(lock.release().ok());

    SharedRead read;
    ASSERT_TRUE(readShared(page_, read).ok());
    EXPECT_EQ(read.bytes, "final");
    EXPECT_EQ(read.stamp, stampOf(page_));
}

// Locks are attached to the inode, so a save that renamed a new file over the page would leave
// this lock on the old one while others lock the new one. An equal inode number shows the page was
// rewritten in place.
TEST_F(FilesTest, SaveKeepsTheInode) {
    writePlain(page_, "before");
    struct stat before {};
    ASSERT_EQ(::stat(page_.c_str(), &before), 0);
    EditLock lock;
    ASSERT_TRUE(EditLock::acquire(page_, false, lock).ok());
    ASSERT_TRUE(lock.replaceContents("after").ok());
    ASSERT_TRUE(lock.release().ok());
    struct stat after {};
    ASSERT_EQ(::stat(page_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(FilesTest, TwoSavesWithinOneSecondGiveDifferentStamps) {
    // Acquires and releases for every save, as separate editing sessions would. The stamp is taken
    // by path after the release, so it also shows that closing the file leaves a distinct stamp.
    auto save = [&](const std::string& bytes) {
        EditLock lock;
        EXPECT_TRUE(EditLock::acquire(page_, true, lock).ok());
        EXPECT_TRUE(lock.replaceContents(bytes).ok());
        EXPECT_TRUE(lock.release().ok());
        return stampOf(page_);
    };
    // Same size, so only the time can tell the saves apart. The pause is
    // well under a second but longer than a coarse kernel tick.
    const FileStamp first = save("row 1 in");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const FileStamp second = save("row 1 out");
    // With no fraction in either stamp, the file system probably cannot tell times within one
    // second apart, so the test is skipped instead of failing.
    if (first.nanoseconds == 0 && second.nanoseconds == 0) {
        GTEST_SKIP() << "this file system keeps whole seconds only";
    }
    EXPECT_NE(first, second);

    // This text and the one before it are both 9 bytes long and no pause separates their saves, so
    // the size cannot explain a difference and the time has to move on.
    const FileStamp third = save("row 1 ou!");
    EXPECT_EQ(third.size, second.size);
    EXPECT_NE(third, second);
}

// The stamp must move while the bytes stay. Ageing the page first means the new time cannot happen
// to equal the old one.
TEST_F(FilesTest, TouchMovesTheStampWithoutChangingTheBytes) {
    writePlain(page_, "page");
    ageFile(page_);
    const FileStamp before = stampOf(page_);
    EditLock lock;
    ASSERT_TRUE(EditLock::acquire(page_, false, lock).ok());
    ASSERT_TRUE(lock.touch().ok());
    EXPECT_NE(stampOf(page_), before);
    EXPECT_EQ(readPlain(page_), "page");
}

// Absence needs a value of its own. If it were merely a zero time and size, a real file with those
// values would look as if it did not exist.
TEST_F(FilesTest, NoStampDiffersFromEveryRealStamp) {
    FileStamp stamp;
    stamp.present = true; // anything, so "none" must really be written back
    IoError error = readStamp(page_, stamp);
    EXPECT_EQ(error.kind, IoErrorKind::missing);
    EXPECT_EQ(stamp, FileStamp::none());

    // An empty file dated at the epoch has all-zero fields but is still a stamp.
    writePlain(page_, "");
    struct timespec epoch[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, page_.c_str(), epoch, 0), 0);
    const FileStamp zero = stampOf(page_);
    EXPECT_EQ(zero.seconds, 0);
    EXPECT_EQ(zero.size, 0u);
    // Time and size are zero here, so it is the present flag that keeps this stamp apart from
    // none().
    EXPECT_NE(zero, FileStamp::none());
}

// Injects one failure at a time into a save and checks both the report and what is left on disk.
// The results reveal the order of steps: reserve space, truncate, write, then sync.
TEST_F(FilesTest, FaultsDuringASaveAreReported) {
    const std::string oldBytes = "old page content";
    // At 28 bytes against the old 16 the save has to grow the file, so reserving space beforehand
    // is relevant.
    const std::string newBytes = "the new page content, longer";
    struct Case {
        const char* operation;
        int code;
        bool saved;                       // the save reports success
        std::optional<std::string> after; // the file afterwards (nullopt: the new bytes)
    };
    // Failures up to the truncation keep the old bytes. A failed write leaves an empty file,
    // because the truncation has already happened. A failed fsync leaves the new bytes in place
    // but is still an error, since they may not have reached the disk.
    const std::vector<Case> cases = {
        {"fallocate", ENOSPC, false, oldBytes},        // a full disk is found before anything is cut
        {"fallocate", EOPNOTSUPP, true, std::nullopt}, // cannot reserve: go on without
        {"ftruncate", EIO, false, oldBytes},           {"write", EIO, false, std::string()},
        {"write", ENOSPC, false, std::string()},       {"fsync", EIO, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.code));
        writePlain(page_, oldBytes);
        EditLock lock;
        ASSERT_TRUE(EditLock::acquire(page_, false, lock).ok());
        // Set only after the lock is taken, so the fault hits the save and not the acquire. The
        // comparison is by text, because a string_view is compared with a C string.
        setFaultInjector([&](std::string_view operation) { return operation == c.operation ? c.code : 0; });
        IoError error = lock.replaceContents(newBytes);
        setFaultInjector({});
        if (c.saved) {
            EXPECT_TRUE(error.ok()) << error.describe();
        } else {
            EXPECT_EQ(error.code, c.code);
            EXPECT_EQ(error.operation, c.operation);
            EXPECT_EQ(error.kind, IoErrorKind::other);
        }
        // An empty optional selects the new bytes, while an optional holding an empty string
        // really means an empty file.
        EXPECT_EQ(readPlain(page_), c.after.value_or(newBytes));
        // A failed save does not give up the lock, so the caller can try again without another
        // copy getting in between.
        EXPECT_TRUE(lock.held());
        EXPECT_TRUE(lock.release().ok());
    }
}

// The error from close is passed on because it can be the first sign of a write that failed late.
// The lock still counts as released, and a new acquire proves that the descriptor is really gone.
TEST_F(FilesTest, FailedCloseIsReportedAndStillReleases) {
    writePlain(page_, "page");
    EditLock lock;
    ASSERT_TRUE(EditLock::acquire(page_, false, lock).ok());
    ASSERT_TRUE(lock.replaceContents("saved").ok());
    setFaultInjector([](std::string_view operation) { return operation == "close" ? EIO : 0; });
    IoError error = lock.release();
    setFaultInjector({});
    EXPECT_EQ(error.code, EIO);
    EXPECT_EQ(error.operation, "close");
    EXPECT_FALSE(lock.held());

    EditLock again;
    EXPECT_TRUE(EditLock::acquire(page_, false, again).ok());
}

// The armed fsync fault serves as a detector: if the save called fsync despite the false argument,
// it would come back with EIO.
TEST_F(FilesTest, SyncOffSkipsTheFsync) {
    writePlain(page_, "page");
    EditLock lock;
    ASSERT_TRUE(EditLock::acquire(page_, false, lock).ok());
    setFaultInjector([](std::string_view operation) { return operation == "fsync" ? EIO : 0; });
    EXPECT_TRUE(lock.replaceContents("unsynced", false).ok());
    EXPECT_EQ(readPlain(page_), "unsynced");
}

// Ownership of the lock moves with the object, and exactly one object holds it at a time. The
// probes use separate descriptors, so they see the real state of the locks and not just what
// held() reports.
TEST_F(FilesTest, EditLockMovesAndReleasesWithItsOwner) {
    writePlain(page_, "page");
    const fs::path second = dir_ / "GROUP02.DAT";
    writePlain(second, "second");
    {
        EditLock a;
        ASSERT_TRUE(EditLock::acquire(page_, false, a).ok());
        EditLock b(std::move(a));
        EXPECT_FALSE(a.held());
        EXPECT_TRUE(b.held());
        EXPECT_EQ(b.path(), page_);

        EditLock c;
        ASSERT_TRUE(EditLock::acquire(second, false, c).ok());
        c = std::move(b); // drops c's lock on the second page
        EXPECT_TRUE(c.held());
        EditLock probe;
        // The first probe shows that move assignment released the lock c had before. The second
        // shows that the page stayed locked through both moves.
        EXPECT_TRUE(EditLock::acquire(second, false, probe).ok());
        EXPECT_TRUE(EditLock::acquire(page_, false, probe).busy());
    }
    // At the end of the block c is destroyed without an explicit release, and that alone must free
    // the page.
    EditLock probe;
    EXPECT_TRUE(EditLock::acquire(page_, false, probe).ok());
}

// Covers a destination that does not exist yet and one longer than the source. In the second case,
// leftover bytes after the 6 new ones would show that the old backup was not fully replaced.
TEST_F(FilesTest, BackupCopyReplacesTheDestinationWhole) {
    const fs::path backup = dir_ / "GROUP01.BAK";
    writePlain(page_, "page\r\n");
    ASSERT_TRUE(copyFileLocked(page_, backup).ok()); // created
    EXPECT_EQ(readPlain(backup), "page\r\n");

    writePlain(backup, "an older and much longer backup\r\n");
    ASSERT_TRUE(copyFileLocked(page_, backup).ok());
    EXPECT_EQ(readPlain(backup), "page\r\n");
}

// Each block sets up one reason for the copy to fail and then checks what became of the
// destination.
TEST_F(FilesTest, BackupCopyRefusals) {
    const fs::path backup = dir_ / "GROUP01.BAK";
    const fs::path elsewhere = dir_ / "elsewhere";
    writePlain(page_, "page");

    auto expectBackup = [&](const std::string& bytes) { EXPECT_EQ(readPlain(backup), bytes); };

    {
        SCOPED_TRACE("source missing");
        writePlain(backup, "backup");
        IoError error = copyFileLocked(dir_ / "GROUP09.DAT", backup);
        EXPECT_EQ(error.kind, IoErrorKind::missing);
        expectBackup("backup");
    }
    {
        // The page is locked for editing and could be half written, so the copy is refused before
        // the previous backup is touched.
        SCOPED_TRACE("source locked");
        EditLock holder;
        ASSERT_TRUE(EditLock::acquire(page_, false, holder).ok());
        EXPECT_TRUE(copyFileLocked(page_, backup).busy());
        expectBackup("backup");
    }
    {
        // The conflict is now on the destination. The copy has to respect a lock on the backup as
        // well as one on the page.
        SCOPED_TRACE("backup being written by another copy");
        EditLock other;
        ASSERT_TRUE(EditLock::acquire(backup, false, other).ok());
        EXPECT_TRUE(copyFileLocked(page_, backup).busy());
        expectBackup("backup");
    }
    {
        SCOPED_TRACE("backup is a symbolic link");
        // The regular file left by the earlier blocks has to go first, because a symbolic link
        // cannot be created over an existing name.
        fs::remove(backup);
        writePlain(elsewhere, "elsewhere");
        fs::create_symlink(elsewhere, backup);
        IoError error = copyFileLocked(page_, backup);
        EXPECT_EQ(error.code, ELOOP);
        EXPECT_EQ(readPlain(elsewhere), "elsewhere");
        fs::remove(backup);
    }
    {
        SCOPED_TRACE("write fails");
        writePlain(backup, "backup");
        setFaultInjector([](std::string_view operation) { return operation == "fsync" ? EIO : 0; });
        IoError error = copyFileLocked(page_, backup);
        setFaultInjector({});
        EXPECT_EQ(error.operation, "fsync");
        EditLock probe; // nothing left locked behind
        EXPECT_TRUE(EditLock::acquire(backup, false, probe).ok());
    }
}

// Names planted in the shared folder by another member: links to private
// files or devices, pipes, directories, second names of files elsewhere.
// Nothing is read through them, nothing waits on them, nothing is written
// through them; a hard link is read (the file is in the folder) but never
// written.
TEST_F(FilesTest, PlantedNamesAreNeverOpenedThroughNorWaitedOn) {
    // Every link in the table leads to this file or to a device, so its unchanged content is the
    // evidence that nothing was written through a planted name.
    const fs::path secret = dir_ / "secret.txt";
    writePlain(secret, "private lines\n");
    writePlain(page_, "page");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        // True only for the hard link, which is an ordinary file in the folder as far as a reader
        // can tell. Writing to it is refused all the same, because that would change the file
        // under its other name too.
        bool readable; // a reader may read it
    };
    const std::vector<Case> cases = {
        {"link to a private file", [&](const fs::path& at) { fs::create_symlink(secret, at); }, false},
        {"link through /proc", [&](const fs::path& at) { fs::create_symlink("/proc/self/cwd/secret.txt", at); }, false},
        {"link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }, false},
        {"pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }, false},
        {"directory", [](const fs::path& at) { fs::create_directory(at); }, false},
        {"hard link", [&](const fs::path& at) { fs::create_hard_link(secret, at); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path planted = dir_ / "GROUP02.DAT";
        c.plant(planted);
        // Measures all the calls of one case together. It catches waits that end late, while a
        // call that blocks forever would hang the test itself.
        const auto started = std::chrono::steady_clock::now();

        SharedRead read;
        IoError error = readShared(planted, read);
        EXPECT_EQ(error.ok(), c.readable) << error.describe();
        std::string plain;
        EXPECT_EQ(readUnlocked(planted, plain).ok(), c.readable);
        if (!c.readable) {
            EXPECT_TRUE(read.bytes.empty());
            EXPECT_TRUE(plain.empty());
            // The refusal has to come from the open step, before any content is read.
            EXPECT_NE(error.describe().find("open: "), std::string::npos);
        }
        // Both modes are tried, because the create flag must not make a planted name acceptable.
        for (bool create : {false, true}) {
            EditLock lock;
            EXPECT_FALSE(EditLock::acquire(planted, create, lock).ok());
            EXPECT_FALSE(lock.held());
        }
        EXPECT_FALSE(writeFileLocked(planted, "written").ok());
        EXPECT_FALSE(copyFileLocked(page_, planted).ok());
        // Written as a condition so that the hard link may go either way here, while the other
        // cases must fail. The page content checked below then requires that its copy really
        // worked.
        EXPECT_FALSE(copyFileLocked(planted, page_).ok() && !c.readable);

        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "something waited";
        EXPECT_EQ(readPlain(secret), "private lines\n");
        EXPECT_EQ(readPlain(page_), c.readable ? "private lines\n" : "page");
        // A copy from the hard link has overwritten the page, so its content is restored for the
        // next case.
        writePlain(page_, "page");
        std::error_code ignored;
        // Removes just the planted name. For the hard link, this also brings the secret's link
        // count back to one.
        fs::remove_all(planted, ignored);
    }
    // The words say what was refused.
    fs::create_hard_link(secret, page_.parent_path() / "GROUP03.DAT");
    EditLock lock;
    EXPECT_NE(EditLock::acquire(dir_ / "GROUP03.DAT", false, lock).describe().find("hard link"),
              std::string::npos);
    fs::create_symlink(secret, dir_ / "GROUP04.DAT");
    SharedRead read;
    EXPECT_NE(readShared(dir_ / "GROUP04.DAT", read).describe().find("symbolic link"), std::string::npos);
}

// The limit is inclusive: exactly the maximum is read, one byte more gives EFBIG. The same objects
// are reused after a good read, so their emptiness proves that a refused read clears old content
// instead of leaving it behind.
TEST_F(FilesTest, ReadsStopAtTheSizeLimit) {
    writePlain(page_, std::string(kMaxBoardFileBytes, 'x'));
    SharedRead read;
    std::string plain;
    EXPECT_TRUE(readShared(page_, read).ok());
    EXPECT_TRUE(readUnlocked(page_, plain).ok());

    writePlain(page_, std::string(kMaxBoardFileBytes + 1, 'x'));
    IoError error = readShared(page_, read);
    EXPECT_EQ(error.code, EFBIG);
    EXPECT_NE(error.describe().find("1 MiB"), std::string::npos) << error.describe();
    EXPECT_TRUE(read.bytes.empty());
    EXPECT_EQ(readUnlocked(page_, plain).code, EFBIG);
    EXPECT_TRUE(plain.empty());
    // An oversized page can still be locked; it is reading through the lock that is refused.
    EditLock lock;
    ASSERT_TRUE(EditLock::acquire(page_, false, lock).ok());
    EXPECT_EQ(lock.readAll(plain).code, EFBIG);
}

// The access mode of this process's descriptor on `file`, read while it is
// open (from the lock seam, which runs between the open and the lock).
int openAccessMode(const fs::path& file) {
    // Each entry is a link from a descriptor number to the path it has open, so this finds the
    // reader's descriptor without access to its internals.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // If the link cannot be read, the result is an empty path, which does not match, and the
        // entry is skipped. This covers descriptors that vanish during the scan.
        if (fs::read_symlink(entry.path(), ec) != file)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        std::string value;
        // Reads label and value in pairs until the flags entry. That number is octal, and masking
        // it with O_ACCMODE keeps just the access mode: a value ending in 2 gives O_RDWR, one
        // ending in 0 gives O_RDONLY.
        while (info >> key >> value)
            if (key == "flags:")
                return static_cast<int>(std::stol(value, nullptr, 8)) & O_ACCMODE;
    }
    // Differs from the caller's starting value of -2, so a failure tells whether the descriptor
    // was not found or the lock step never ran.
    return -1;
}

// A reader opens the page for writing (so an SMB server's share modes see it
// as the older copies expect), read-only where it may not write, and leaves
// the file's dates and bytes as they were either way.
TEST_F(FilesTest, AReaderOpensForWritingWhereItMayAndChangesNoDate) {
    // Ageing the page makes a changed modification time obvious. The reference stat has to come
    // afterwards, because setting times also updates the change time.
    writePlain(page_, "page");
    ageFile(page_);
    struct stat before {};
    ASSERT_EQ(::stat(page_.c_str(), &before), 0);
    struct Case {
        const char* what;
        int refuseWriteWith; // the first open's errno, 0 for none
        int mode;
    };
    // The first case keeps the writable descriptor. The other two refuse the first open with an
    // errno that means writing is not allowed, and the reader has to end up with a read-only one.
    for (const Case& c : {Case{"may write", 0, O_RDWR}, Case{"no permission", EACCES, O_RDONLY},
                          Case{"read-only file system", EROFS, O_RDONLY}}) {
        SCOPED_TRACE(c.what);
        int opens = 0;
        int seen = -2;
        // Plays two parts: it refuses only the first open, so the fallback open gets through, and
        // it looks up the access mode at the lock step, while the descriptor is still open.
        setFaultInjector([&](std::string_view operation) {
            if (operation == "open")
                return opens++ == 0 ? c.refuseWriteWith : 0;
            if (operation == "lock")
                seen = openAccessMode(page_);
            return 0;
        });
        SharedRead read;
        ASSERT_TRUE(readShared(page_, read).ok());
        setFaultInjector({});
        EXPECT_EQ(read.bytes, "page");
        EXPECT_EQ(seen, c.mode);
        struct stat after {};
        ASSERT_EQ(::stat(page_.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        // The change time is compared too, because it would move even if the reader altered the
        // modification time and then put it back.
        EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        EXPECT_EQ(read.stamp, stampOf(page_));
    }
    // A sharing violation is no reason to fall back: it is another copy.
    setFaultInjector([](std::string_view operation) { return operation == "open" ? EBUSY : 0; });
    SharedRead read;
    EXPECT_TRUE(readShared(page_, read).busy());
}

// Fails the copy at each step in turn, from reserving space to the final rename. The old backup
// survives them all because the new one is built under a temporary name and takes its place only
// at the end.
TEST_F(FilesTest, ABackupThatCannotBeWrittenLeavesThePreviousOneWhole) {
    const fs::path backup = dir_ / "GROUP01.BAK";
    writePlain(page_, "the page as it is now\r\n");
    for (const auto& [operation, code] : std::vector<std::pair<std::string, int>>{
             {"fallocate", ENOSPC}, {"write", ENOSPC}, {"fsync", EIO}, {"close", EIO}, {"rename", EIO}}) {
        SCOPED_TRACE(operation);
        writePlain(backup, "the previous backup\r\n");
        setFaultInjector([&](std::string_view op) { return op == operation ? code : 0; });
        IoError error = copyFileLocked(page_, backup);
        setFaultInjector({});
        EXPECT_EQ(error.code, code);
        EXPECT_EQ(readPlain(backup), "the previous backup\r\n");
        // The names are sorted because a directory is listed in no particular order. Exactly two
        // entries may remain, so a temporary file under any name would be noticed.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"GROUP01.BAK", "GROUP01.DAT"})) << "a temporary file left";
    }
    // What a copy killed in the middle left goes with the next backup once it
    // is old; a fresh one may be another desk's write still running.
    const fs::path stale = dir_ / ".GROUP01.BAK.tmp-99-0";
    const fs::path fresh = dir_ / ".GROUP01.BAK.tmp-98-0";
    writePlain(stale, "cut");
    writePlain(fresh, "running");
    // Only one of the two leftovers is aged, so age is what decides which of them the next copy
    // removes.
    ageFile(stale);
    ASSERT_TRUE(copyFileLocked(page_, backup).ok());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
}

// One member's umask must not lock the others out: a backup and a side file
// take the page's mode and group, a new page the directory's.
TEST_F(FilesTest, FilesTheBoardCreatesTakeTheSharedModeAndGroup) {
    // The strictest usual mask would leave new files at 0600, so any group access seen below must
    // have been set on purpose. The mask belongs to the whole process, hence the restore at the
    // end.
    const mode_t oldMask = ::umask(077);
    // The setgid bit makes files created in the directory inherit its group.
    ASSERT_EQ(::chmod(dir_.c_str(), 02775), 0);
    const bool root = ::geteuid() == 0;
    const gid_t office = 4321;
    if (root) { // a member may give its files only its own groups
        // An owner of -1 tells chown to leave the owner as it is and change only the group.
        ASSERT_EQ(::chown(dir_.c_str(), static_cast<uid_t>(-1), office), 0);
    }

    EditLock lock;
    ASSERT_TRUE(EditLock::acquire(page_, true, lock).ok());
    EXPECT_TRUE(lock.created());
    ASSERT_TRUE(lock.replaceContents("page").ok());
    lock.release();
    struct stat st {};
    ASSERT_EQ(::stat(page_.c_str(), &st), 0);
    // 0664 is the directory's 0775 without its execute bits, which the umask alone would have cut
    // to 0600.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    if (root) { // a member may give its files only its own groups
        EXPECT_EQ(st.st_gid, office);
    }
    // Asking to create a file that already exists opens it, and created() must say so, so a caller
    // can tell a new page from an old one.
    ASSERT_TRUE(EditLock::acquire(page_, true, lock).ok());
    EXPECT_FALSE(lock.created());
    lock.release();

    // Page now gets a mode and group unlike the directory's 0664 and 4321, so the checks below can
    // tell which of the two a new file copied.
    ASSERT_EQ(::chmod(page_.c_str(), 0660), 0);
    if (root) { // a member may give its files only its own groups
        ASSERT_EQ(::chown(page_.c_str(), static_cast<uid_t>(-1), office + 1), 0);
    }
    // Both ways of making a file next to the page go through the same checks, first with no
    // destination and then with one that already exists.
    for (const auto& [what, write] : std::vector<std::pair<std::string, std::function<IoError(const fs::path&)>>>{
             {"backup", [&](const fs::path& to) { return copyFileLocked(page_, to); }},
             {"side file", [&](const fs::path& to) { return writeFresh(to, "new", page_); }}}) {
        SCOPED_TRACE(what);
        const fs::path to = dir_ / ("made-" + what);
        ASSERT_TRUE(write(to).ok());
        ASSERT_EQ(::stat(to.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        if (root) { // a member may give its files only its own groups
            // Inheriting from the setgid directory would give 4321. The expected 4322 shows that
            // the page's group was applied explicitly.
            EXPECT_EQ(st.st_gid, office + 1);
        }
        // Over an existing file too.
        ASSERT_EQ(::chmod(to.c_str(), 0600), 0);
        ASSERT_TRUE(write(to).ok());
        ASSERT_EQ(::stat(to.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
    }
    ::umask(oldMask);
}

// In a folder with the sticky bit another member's GROUPS.DAT cannot be
// renamed over; it is rewritten in place instead, never lost.
TEST_F(FilesTest, AWholeFileThatCannotBeReplacedIsRewrittenInPlace) {
    // The old text is longer than the new, so an in-place rewrite that forgot to cut the file
    // would leave a visible tail.
    const fs::path list = dir_ / "GROUPS.DAT";
    writePlain(list, "the old list, longer than the new one\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(list.c_str(), &before), 0);
    // Refusing only the rename lets the temporary file be written first, so the test also covers
    // its removal after the fallback.
    setFaultInjector([](std::string_view operation) { return operation == "rename" ? EPERM : 0; });
    ASSERT_TRUE(writeFileAtomic(list, "new list\r\n").ok());
    setFaultInjector({});
    EXPECT_EQ(readPlain(list), "new list\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(list.c_str(), &after), 0);
    // An unchanged inode shows that the content went into the existing file and not into a
    // replacement.
    EXPECT_EQ(after.st_ino, before.st_ino);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"GROUPS.DAT"});
}

// The same errno can mean different things depending on the step: EACCES from a lock means that
// someone else holds it, but from an open it means missing rights. The kind is therefore derived
// from both values.
TEST(IoErrorTest, KindFollowsTheCauseOfTheRefusal) {
    struct Case {
        int code;
        const char* operation;
        IoErrorKind kind;
    };
    const std::vector<Case> cases = {
        {0, "open", IoErrorKind::none},         {EAGAIN, "lock", IoErrorKind::busy},
        {EACCES, "lock", IoErrorKind::busy},    {EACCES, "open", IoErrorKind::other},
        {EBUSY, "open", IoErrorKind::busy},     {ETXTBSY, "open", IoErrorKind::busy},
        {ENOENT, "open", IoErrorKind::missing}, {ELOOP, "open", IoErrorKind::other},
        {EROFS, "open", IoErrorKind::other},    {ENOSPC, "write", IoErrorKind::other},
        {EIO, "fsync", IoErrorKind::other},     {ENOLCK, "lock", IoErrorKind::other},
        {EBUSY, "lock", IoErrorKind::busy},     {EUCLEAN, "page", IoErrorKind::damaged},
        {EFBIG, "read", IoErrorKind::other},    {EMLINK, "links", IoErrorKind::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.operation);
        IoError error = IoError::fromErrno(c.code, c.operation);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.ok(), c.kind == IoErrorKind::none);
        if (error.ok()) {
            EXPECT_EQ(error.describe(), "");
        } else {
            // Damaged pages and hard links have wording of their own. The other messages start
            // with the operation and a colon; rfind from position 0 checks just that prefix.
            if (c.kind != IoErrorKind::damaged && c.code != EMLINK) {
                EXPECT_EQ(error.describe().rfind(std::string(c.operation) + ": ", 0), 0u) << error.describe();
            }
            // Demands real text beyond the operation, colon and space. For "open" that means more
            // than 6 characters.
            EXPECT_GT(error.describe().size(), std::string(c.operation).size() + 2);
        }
    }
}

// Tells an empty directory, which can be listed, from a regular file or a missing path, which
// cannot.
TEST_F(FilesTest, CanListDirectory) {
    EXPECT_TRUE(canListDirectory(dir_)); // empty counts
    writePlain(page_, "page");
    EXPECT_TRUE(canListDirectory(dir_));
    EXPECT_FALSE(canListDirectory(page_));
    EXPECT_FALSE(canListDirectory(dir_ / "missing"));
}

// Changes one environment variable for a scope and puts the earlier state back at the end, so
// tests do not affect each other. It keeps the name as a bare pointer, so the string has to
// outlive the object; the tests pass literals.
class Environment {
public:
    explicit Environment(const char* name) : name_(name) {
        // The value is copied at once, because the pointer from getenv may stop being valid when
        // the variable is set again.
        if (const char* value = std::getenv(name)) {
            saved_ = value;
        }
    }
    ~Environment() {
        // An empty optional means the variable did not exist before, so it is removed rather than
        // restored as an empty string.
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A null pointer removes the variable and "" sets it to empty; the settings test needs both
    // states.
    void set(const char* value) {
        if (value) {
            ::setenv(name_, value, 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Changes variables of the whole process, so both guards are created before the first change and
// restore the caller's values on any way out.
TEST(DirectoriesTest, SettingsDirectoryFollowsXdgConfigHome) {
    Environment config("XDG_CONFIG_HOME");
    Environment home("HOME");
    home.set("/home/staff");
    struct Case {
        const char* config;
        const char* expected;
    };
    // Unset, empty and relative values are all treated alike and fall back to .config under HOME.
    const std::vector<Case> cases = {
        {"/srv/conf", "/srv/conf/korvant"},
        {nullptr, "/home/staff/.config/korvant"},
        {"", "/home/staff/.config/korvant"},
        {"relative/conf", "/home/staff/.config/korvant"}, // relative values do not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "(unset)");
        config.set(c.config);
        EXPECT_EQ(settingsDirectory(), fs::path(c.expected));
    }

    // Without HOME the account's home directory is used.
    config.set(nullptr);
    home.set(nullptr);
    // The account's home directory differs between machines, so only an absolute path and the last
    // component can be checked.
    const fs::path fallback = settingsDirectory();
    EXPECT_TRUE(fallback.is_absolute()) << fallback;
    EXPECT_EQ(fallback.filename(), "korvant");
}

TEST(DirectoriesTest, ProgramDirectoryHoldsTheRunningProgram) {
    const fs::path dir = programDirectory();
    EXPECT_TRUE(dir.is_absolute());
    // Both sides are made canonical, so a symbolic link along the way cannot make equal files look
    // different.
    EXPECT_EQ(fs::canonical(dir / fs::read_symlink("/proc/self/exe").filename()),
              fs::canonical("/proc/self/exe"));
}

} // namespace

// Where the kernel keeps file times only to its timer tick, two saves of the
// same size within one tick would leave equal stamps, and a copy that loaded
// between them would overwrite the second. A clock that lags the file's time
// (here: a file dated in the future) shows the same thing on any kernel.
TEST_F(FilesTest, EveryChangeUnderTheLockLeavesAStrictlyNewerStamp) {
    writePlain(page_, "same size");
    // One hour ahead of the clock, so writing the current time would move the stamp backwards. To
    // be newer, a change has to count on from the file's own time.
    const std::int64_t future = static_cast<std::int64_t>(::time(nullptr)) + 3600;
    struct timespec times[2] = {{future, 500}, {future, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, page_.c_str(), times, 0), 0);
    const FileStamp loaded = stampOf(page_);

    EditLock lock;
    ASSERT_TRUE(EditLock::acquire(page_, false, lock).ok());
    ASSERT_TRUE(lock.touch().ok());
    FileStamp touched;
    ASSERT_TRUE(lock.stamp(touched).ok());
    // The same bytes are written again, so size and content give no hint and only the time can
    // show that a save took place.
    ASSERT_TRUE(lock.replaceContents("same size", true).ok());
    FileStamp saved;
    ASSERT_TRUE(lock.stamp(saved).ok());
    ASSERT_TRUE(lock.release().ok());

    // Seconds decide first and nanoseconds only break a tie: 6 s and 100 ns is newer than 5 s and
    // 900 ns. Testing for inequality alone would also accept a stamp that went backwards.
    const auto newer = [](const FileStamp& a, const FileStamp& b) {
        return a.seconds > b.seconds || (a.seconds == b.seconds && a.nanoseconds > b.nanoseconds);
    };
    EXPECT_TRUE(newer(touched, loaded));
    EXPECT_TRUE(newer(saved, touched));
    EXPECT_NE(stampOf(page_), loaded);
    EXPECT_EQ(readPlain(page_), "same size");
}

// A page removed or replaced while held: nothing is written, and the failure
// is not mistaken for the date query that follows a good save.
TEST_F(FilesTest, APageReplacedWhileHeldIsNotWritten) {
    writePlain(page_, "old");
    EditLock lock;
    ASSERT_TRUE(EditLock::acquire(page_, false, lock).ok());
    // Removes the name while the descriptor keeps the inode alive, so a write would still succeed
    // but reach a file that nobody can open by name.
    ASSERT_EQ(::unlink(page_.c_str()), 0);
    const IoError error = lock.replaceContents("new", true);
    EXPECT_FALSE(error.ok());
    EXPECT_EQ(error.operation, "identity");
    // The refused save must not bring the page back by creating it again under its old name.
    EXPECT_FALSE(fs::exists(page_));
}
