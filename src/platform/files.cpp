#include "platform/files.h"

#include "platform/fault.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvant::platform {
namespace {

// An injected fault for `operation`, or 0; the caller fails with it as if the
// system call had.
int fault(std::string_view operation) {
    return detail::injectedFault(operation);
}

FileStamp stampOf(const struct statx& sx) {
    FileStamp stamp;
    stamp.present = true;
    stamp.seconds = sx.stx_mtime.tv_sec;
    stamp.nanoseconds = sx.stx_mtime.tv_nsec;
    stamp.size = sx.stx_size;
    return stamp;
}

IoError stampOfDescriptor(int fd, FileStamp& out) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_MTIME | STATX_SIZE, &sx) != 0) {
        out = FileStamp::none();
        return IoError::fromErrno(errno, "stat");
    }
    out = stampOf(sx);
    return {};
}

// The whole-file OFD lock, never waiting. `type` is F_WRLCK or F_RDLCK.
IoError lockWhole(int fd, short type) {
    if (int injected = fault("lock")) {
        return IoError::fromErrno(injected, "lock");
    }
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0; // to the end, however the file grows
    fl.l_pid = 0; // required for OFD locks
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) {
            return IoError::fromErrno(errno, "lock");
        }
    }
    return {};
}

// Board files are regular files; a directory, pipe or device under a board
// file's name is refused rather than read or written.
IoError requireRegular(int fd, struct stat& st) {
    if (::fstat(fd, &st) != 0) {
        return IoError::fromErrno(errno, "stat");
    }
    if (S_ISDIR(st.st_mode)) {
        return IoError::fromErrno(EISDIR, "open");
    }
    if (!S_ISREG(st.st_mode)) {
        return IoError::fromErrno(EINVAL, "type");
    }
    return {};
}

// Opens a board or settings file as a regular file and nothing else: never
// through a symbolic link, and without blocking, so a pipe or a device under
// the name neither hangs the open nor gets read. Once the descriptor is known
// to be a regular file, O_NONBLOCK is cleared again (it means nothing for one,
// but a file server may honour it for leases).
IoError openRegular(const std::filesystem::path& file, int flags, mode_t createMode, int& fd,
                    struct stat& st) {
    if (int injected = fault("open")) {
        fd = -1;
        return IoError::fromErrno(injected, "open");
    }
    fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, createMode);
    if (fd < 0) {
        return IoError::fromErrno(errno, "open");
    }
    IoError error = requireRegular(fd, st);
    if (error.ok()) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            error = IoError::fromErrno(errno, "open");
        }
    }
    if (!error.ok()) {
        ::close(std::exchange(fd, -1));
    }
    return error;
}

// A file about to be written in place must have only this one name: writing
// through a second hard link would change a file elsewhere, perhaps outside
// the data directory.
IoError requireSingleLink(const struct stat& st) {
    return st.st_nlink > 1 ? IoError::fromErrno(EMLINK, "links") : IoError{};
}

// What a file the board creates takes from its model: the read and write
// bits (whatever the creating member's umask) and the group, so that one
// member's settings cannot lock the others out of a shared page. The group
// is set where the member may (a member of that group); otherwise it stays
// as the directory gives it.
void takeModeOf(int fd, mode_t mode, gid_t group) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return;
    }
    if (st.st_gid != group && ::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
        // not a member of that group: the directory's stays
    }
    if (::fchmod(fd, mode & 0666) != 0) {
        // only the owner may, and this copy just made the file: nothing to do
    }
}

// The descriptor must still be the file the path names: someone may have
// renamed another file over it (a restore, an editor saving by rename), and a
// lock on the orphan would protect nothing. A replaced file counts as busy,
// as another holder does; a vanished one as missing.
IoError checkIdentity(int fd, const std::filesystem::path& file, int mismatchCode) {
    struct stat held {};
    if (IoError error = requireRegular(fd, held); !error.ok()) {
        return error;
    }
    struct stat named {};
    if (::stat(file.c_str(), &named) != 0) {
        return IoError::fromErrno(errno, "stat");
    }
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        return IoError::fromErrno(mismatchCode, "identity");
    }
    return {};
}

// Reads the whole file from offset 0 into `out`, `size` being its size as
// last seen: one byte more is asked for, so that a read coming back short at
// the known end is the end. Cleared on error.
IoError readToEnd(int fd, std::size_t size, std::string& out) {
    if (size > kMaxBoardFileBytes) {
        out.clear();
        return IoError::fromErrno(EFBIG, "read");
    }
    std::size_t want = size + 1;
    std::size_t have = 0;
    out.resize(want);
    for (;;) {
        ssize_t got = ::pread(fd, out.data() + have, want - have, static_cast<off_t>(have));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            int code = errno;
            out.clear();
            return IoError::fromErrno(code, "read");
        }
        have += static_cast<std::size_t>(got);
        if (got == 0 || (have >= size && have < want)) {
            break;
        }
        if (have < want) {
            continue; // a short read before the known end: go on
        }
        if (have > kMaxBoardFileBytes) {
            out.clear(); // growing while read, or a file that never ends
            return IoError::fromErrno(EFBIG, "read");
        }
        want = std::min(want + 64 * 1024, kMaxBoardFileBytes + 1); // larger than its size said: read on
        out.resize(want);
    }
    out.resize(have);
    return {};
}

// The mode and group a file created in `file`'s directory takes: the
// directory's read and write bits and its group, so that with a shared
// folder set up for the office every member can edit what any member made.
void takeDirectoryMode(int fd, const std::filesystem::path& file) {
    std::filesystem::path dir = file.parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        takeModeOf(fd, st.st_mode, st.st_gid);
    }
}

// Opens `file` (a regular file with no other name) with `flags` and takes the
// exclusive lock without waiting; the descriptor must still be the path's
// file. With O_CREAT a missing file is created, and only then takes the
// directory's mode and group (`created` tells). On failure nothing is left open.
IoError openExclusive(const std::filesystem::path& file, int flags, int& fd, bool* created = nullptr) {
    struct stat st {};
    IoError error;
    bool made = false;
    if ((flags & O_CREAT) != 0) {
        flags &= ~O_CREAT;
        for (int attempt = 0; attempt < 3; ++attempt) {
            error = openRegular(file, flags, 0, fd, st);
            if (error.kind != IoErrorKind::missing) {
                break;
            }
            error = openRegular(file, flags | O_CREAT | O_EXCL, 0600, fd, st);
            if (error.code != EEXIST) { // else another copy made it just now: open that one
                made = error.ok();
                break;
            }
        }
    } else {
        error = openRegular(file, flags, 0, fd, st);
    }
    if (!error.ok()) {
        return error;
    }
    if (made) {
        takeDirectoryMode(fd, file);
    }
    error = requireSingleLink(st);
    if (error.ok()) {
        error = lockWhole(fd, F_WRLCK);
    }
    if (error.ok()) {
        error = checkIdentity(fd, file, EBUSY);
    }
    if (!error.ok()) {
        ::close(std::exchange(fd, -1));
        return error;
    }
    if (created != nullptr) {
        *created = made;
    }
    return error;
}

// Reserves room for `size` bytes without changing the file's size, so that a
// full disk is reported before the old content is cut. KEEP_SIZE rather than
// posix_fallocate: glibc's fallback for file systems without fallocate writes
// bytes into the file, and a plain allocation may extend the visible size on
// a partial failure. The truncation that follows frees the room again for the
// write; file systems that cannot reserve simply skip this step.
IoError reserve(int fd, std::size_t size) {
    if (size == 0) {
        return {};
    }
    int code = fault("fallocate");
    if (code == 0) {
        while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
            if (errno != EINTR) {
                code = errno;
                break;
            }
        }
    }
    if (code == EOPNOTSUPP || code == EINVAL || code == ENOSYS) {
        // No way to reserve: at least see that the free room, with what the
        // file holds now, takes the new content before anything is cut.
        struct stat st {};
        struct statvfs fs {};
        if (::fstat(fd, &st) == 0 && ::fstatvfs(fd, &fs) == 0 && fs.f_frsize > 0) {
            const unsigned long long room = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize +
                                            static_cast<unsigned long long>(st.st_blocks) * 512ULL;
            if (room < size) {
                return IoError::fromErrno(ENOSPC, "fallocate");
            }
        }
        return {};
    }
    if (code == 0) {
        return {};
    }
    return IoError::fromErrno(code, "fallocate");
}

// Empties the file and writes `bytes` from offset 0 through `fd`.
IoError rewrite(int fd, std::string_view bytes, bool sync) {
    if (IoError error = reserve(fd, bytes.size()); !error.ok()) {
        return error;
    }
    int code = fault("ftruncate");
    if (code == 0 && ::ftruncate(fd, 0) != 0) {
        code = errno;
    }
    if (code != 0) {
        return IoError::fromErrno(code, "ftruncate");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (int injected = fault("write")) {
            return IoError::fromErrno(injected, "write");
        }
        ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return IoError::fromErrno(errno, "write");
        }
        if (put == 0) {
            return IoError::fromErrno(EIO, "write");
        }
        done += static_cast<std::size_t>(put);
    }
    if (sync) {
        code = fault("fsync");
        if (code == 0 && ::fsync(fd) != 0) {
            code = errno;
        }
        if (code != 0) {
            return IoError::fromErrno(code, "fsync");
        }
    }
    return {};
}

// Closes `fd` whatever happens (the descriptor is gone after close even when
// it reports an error) and reports the error, injected or real.
IoError closeReporting(int fd) {
    int code = fault("close");
    if (::close(fd) != 0 && code == 0 && errno != EINTR) {
        code = errno;
    }
    return code != 0 ? IoError::fromErrno(code, "close") : IoError{};
}

} // namespace

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return found->pw_dir;
    }
    return {};
}

std::string IoError::describe() const {
    if (ok()) {
        return {};
    }
    // Refusals of the board's own, said in words rather than as a bare errno.
    if (code == EFBIG && operation == "read") {
        return "read: larger than any board file (over 1 MiB); not read";
    }
    if (operation == "type") {
        return "open: not a regular file (a pipe, a device or a socket); not opened";
    }
    if (code == ELOOP && (operation == "open" || operation == "stat")) {
        return operation + ": a symbolic link; board files are never opened through one";
    }
    if (code == EUCLEAN) {
        return "the page file is empty or cut short (a save was interrupted); it is not edited over: "
               "put its backup back (korvant-board restore), or remove it to start the page afresh";
    }
    if (operation == "links") {
        return "open: the file has more than one name (a hard link); never written through it";
    }
    char buffer[256];
    // GNU strerror_r: returns the text, which may or may not be in buffer.
    const char* text = code != 0 ? ::strerror_r(code, buffer, sizeof buffer) : "failed";
    return operation + ": " + text;
}

IoError IoError::fromErrno(int code, std::string operation) {
    IoError error;
    error.code = code;
    error.operation = std::move(operation);
    if (code == 0) {
        error.kind = IoErrorKind::none;
    } else if (code == ENOENT) {
        error.kind = IoErrorKind::missing;
    } else if (code == EUCLEAN) {
        error.kind = IoErrorKind::damaged;
    } else if (code == EAGAIN || code == EBUSY || code == ETXTBSY) {
        error.kind = IoErrorKind::busy;
    } else if (code == EACCES && error.operation == "lock") {
        // SMB reports a conflicting byte-range lock so; from open() the same
        // code means a permission problem.
        error.kind = IoErrorKind::busy;
    } else {
        error.kind = IoErrorKind::other;
    }
    return error;
}

IoError readStamp(const std::filesystem::path& file, FileStamp& stamp) {
    struct statx sx {};
    if (::statx(AT_FDCWD, file.c_str(), AT_STATX_FORCE_SYNC | AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_MTIME | STATX_SIZE, &sx) != 0) {
        stamp = FileStamp::none();
        return IoError::fromErrno(errno, "stat");
    }
    if (S_ISLNK(sx.stx_mode)) {
        // Not a page this board opens: no stamp to go by.
        stamp = FileStamp::none();
        return IoError::fromErrno(ELOOP, "stat");
    }
    stamp = stampOf(sx);
    return {};
}

IoError readShared(const std::filesystem::path& file, SharedRead& out) {
    // Cleared, not freed: a caller that reads again and again reuses the buffer.
    out.bytes.clear();
    out.stamp = FileStamp::none();
    // Opened for writing where the member may write, though nothing is
    // written: on an SMB share the server's sharing check then refuses this
    // read while a copy that locks by share mode alone has the page open for
    // its save, and refuses that copy while this read runs. Opening for
    // writing changes no date. Read-only where writing is not allowed.
    int fd = -1;
    struct stat st {};
    IoError error = openRegular(file, O_RDWR, 0, fd, st);
    if (error.code == EACCES || error.code == EPERM || error.code == EROFS) {
        error = openRegular(file, O_RDONLY, 0, fd, st);
    }
    if (!error.ok()) {
        return error;
    }
    error = lockWhole(fd, F_RDLCK);
    // One statx under the read lock gives the size and the stamp, which so
    // belongs to exactly the bytes read: no writer can get the lock before
    // this descriptor is closed.
    struct statx sx {};
    if (error.ok() && ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_MTIME | STATX_SIZE, &sx) != 0) {
        error = IoError::fromErrno(errno, "stat");
    }
    if (error.ok()) {
        out.stamp = stampOf(sx);
        error = readToEnd(fd, static_cast<std::size_t>(sx.stx_size), out.bytes);
    }
    ::close(fd); // nothing was written: nothing to lose on a failed close
    if (!error.ok()) {
        out.bytes.clear();
        out.stamp = FileStamp::none();
    }
    return error;
}

IoError readUnlocked(const std::filesystem::path& file, std::string& out) {
    out.clear();
    int fd = -1;
    struct stat st {};
    if (IoError error = openRegular(file, O_RDONLY, 0, fd, st); !error.ok()) {
        return error;
    }
    IoError error = readToEnd(fd, static_cast<std::size_t>(st.st_size), out);
    ::close(fd);
    return error;
}

EditLock::EditLock(EditLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), created_(other.created_),
      floorSeconds_(other.floorSeconds_), floorNanoseconds_(other.floorNanoseconds_) {}

EditLock& EditLock::operator=(EditLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        created_ = other.created_;
        floorSeconds_ = other.floorSeconds_;
        floorNanoseconds_ = other.floorNanoseconds_;
    }
    return *this;
}

EditLock::~EditLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

IoError EditLock::acquire(const std::filesystem::path& file, bool create, EditLock& out) {
    out = EditLock{};
    int flags = O_RDWR;
    if (create) {
        flags |= O_CREAT;
    }
    // Never O_TRUNC: the open happens before the lock, and truncating there
    // would empty a page that another copy holds.
    int fd = -1;
    bool created = false;
    IoError error = openExclusive(file, flags, fd, &created);
    if (!error.ok()) {
        return error;
    }
    FileStamp held;
    if (error = stampOfDescriptor(fd, held); !error.ok()) {
        ::close(fd);
        return error;
    }
    out.fd_ = fd;
    out.path_ = file;
    out.created_ = created;
    out.floorSeconds_ = held.seconds;
    out.floorNanoseconds_ = held.nanoseconds;
    return {};
}

// Leaves the file a modification time strictly newer than any it had while
// this lock held it, and makes that the new floor.
IoError EditLock::keepNewer() {
    const auto isNewer = [this](const FileStamp& stamp) {
        return stamp.seconds > floorSeconds_ ||
               (stamp.seconds == floorSeconds_ && stamp.nanoseconds > floorNanoseconds_);
    };
    FileStamp now;
    if (IoError error = stampOfDescriptor(fd_, now); !error.ok()) {
        return error;
    }
    if (!isNewer(now)) {
        std::int64_t seconds = floorSeconds_;
        long nanoseconds = static_cast<long>(floorNanoseconds_) + 1;
        if (nanoseconds >= 1000000000L) {
            ++seconds;
            nanoseconds = 0;
        }
        // Setting an explicit time is for the file's owner only; any other
        // member with write access can still set "now", so wait for the
        // kernel's clock to move on (a tick is a few milliseconds). A file
        // system that keeps whole seconds may still give an equal time: then
        // the stamp stays as it is, as on such a file system it always was.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
        if (::futimens(fd_, times) != 0) {
            if (errno != EPERM && errno != EACCES) {
                return IoError::fromErrno(errno, "touch");
            }
            for (int attempt = 0; attempt < 20 && !isNewer(now); ++attempt) {
                const struct timespec pause = {0, 1000000};
                ::nanosleep(&pause, nullptr);
                if (::futimens(fd_, nullptr) != 0) {
                    return IoError::fromErrno(errno, "touch");
                }
                if (IoError error = stampOfDescriptor(fd_, now); !error.ok()) {
                    return error;
                }
            }
        }
        if (IoError error = stampOfDescriptor(fd_, now); !error.ok()) {
            return error;
        }
    }
    floorSeconds_ = now.seconds;
    floorNanoseconds_ = now.nanoseconds;
    return {};
}

IoError EditLock::stamp(FileStamp& out) const {
    if (fd_ < 0) {
        out = FileStamp::none();
        return IoError::fromErrno(EBADF, "stat");
    }
    return stampOfDescriptor(fd_, out);
}

IoError EditLock::touch() {
    if (fd_ < 0) {
        return IoError::fromErrno(EBADF, "touch");
    }
    if (::futimens(fd_, nullptr) != 0) {
        return IoError::fromErrno(errno, "touch");
    }
    return keepNewer();
}

IoError EditLock::readAll(std::string& out) {
    if (fd_ < 0) {
        out.clear();
        return IoError::fromErrno(EBADF, "read");
    }
    struct stat st {};
    const bool sized = ::fstat(fd_, &st) == 0 && st.st_size > 0;
    return readToEnd(fd_, sized ? static_cast<std::size_t>(st.st_size) : 0, out);
}

IoError EditLock::replaceContents(std::string_view bytes, bool sync) {
    if (fd_ < 0) {
        return IoError::fromErrno(EBADF, "write");
    }
    // Checked again before anything is cut: writing into a file that was
    // replaced meanwhile would lose the save without anyone noticing.
    if (IoError error = checkIdentity(fd_, path_, ESTALE); !error.ok()) {
        error.operation = "identity"; // nothing was written, whatever the check tripped on
        return error;
    }
    if (IoError error = rewrite(fd_, bytes, sync); !error.ok()) {
        return error;
    }
    return keepNewer();
}

IoError EditLock::release() {
    if (fd_ < 0) {
        return {};
    }
    return closeReporting(std::exchange(fd_, -1));
}

IoError writeFileLocked(const std::filesystem::path& to, std::string_view bytes) {
    int fd = -1;
    if (IoError error = openExclusive(to, O_WRONLY | O_CREAT, fd); !error.ok()) {
        return error;
    }
    if (IoError error = rewrite(fd, bytes, true); !error.ok()) {
        ::close(fd);
        return error;
    }
    return closeReporting(fd);
}

namespace {

// Flushes the directory entry of a file just created or renamed; a directory
// that cannot be synced (some network file systems) is no failure.
void syncDirectoryOf(const std::filesystem::path& file) {
    std::filesystem::path dir = file.parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The directory refuses to remove or replace another member's file (the
// sticky bit): the file can then only be rewritten in place.
bool notOursToReplace(int code) {
    return code == EPERM || code == EACCES;
}

// Rewrites an existing regular file with one name in place, without a lock;
// for a file only ever written under another lock (the side file under the
// page's).
IoError rewriteInPlace(const std::filesystem::path& file, std::string_view bytes) {
    int fd = -1;
    struct stat st {};
    if (IoError error = openRegular(file, O_WRONLY, 0, fd, st); !error.ok()) {
        return error;
    }
    IoError error = requireSingleLink(st);
    if (error.ok()) {
        error = rewrite(fd, bytes, true);
    }
    if (!error.ok()) {
        ::close(fd);
        return error;
    }
    return closeReporting(fd);
}

std::string scratchNameFor(const std::filesystem::path& file, unsigned n) {
    return "." + file.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(n);
}

// Temporary files of `file` that a copy killed mid-write left behind: any
// older than ten minutes is no write still running, on this desk or another.
void removeStaleScratch(const std::filesystem::path& file) {
    std::filesystem::path dir = file.parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    const std::string prefix = "." + file.filename().string() + ".tmp-";
    const std::time_t old = std::time(nullptr) - 600;
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) {
        return;
    }
    while (const struct dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name.rfind(prefix, 0) == 0 && ::fstatat(::dirfd(stream), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_mtime < old) {
            ::unlinkat(::dirfd(stream), name.c_str(), 0);
        }
    }
    ::closedir(stream);
}

} // namespace

IoError writeFresh(const std::filesystem::path& file, std::string_view bytes, const std::filesystem::path& like) {
    struct stat model {};
    const bool modelled = !like.empty() && ::lstat(like.c_str(), &model) == 0 && S_ISREG(model.st_mode);
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        if (!notOursToReplace(errno)) {
            return IoError::fromErrno(errno, "unlink");
        }
        return rewriteInPlace(file, bytes);
    }
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return IoError::fromErrno(errno, "open");
    }
    if (modelled) {
        takeModeOf(fd, model.st_mode, model.st_gid);
    }
    if (IoError error = rewrite(fd, bytes, true); !error.ok()) {
        ::close(fd);
        ::unlink(file.c_str());
        return error;
    }
    if (IoError error = closeReporting(fd); !error.ok()) {
        ::unlink(file.c_str());
        return error;
    }
    syncDirectoryOf(file);
    return {};
}

IoError discardFile(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) == 0 || errno == ENOENT) {
        return {};
    }
    if (!notOursToReplace(errno)) {
        return IoError::fromErrno(errno, "unlink");
    }
    return rewriteInPlace(file, {}); // emptied: a side file with nothing in it holds no version
}

IoError replaceFileWhole(const std::filesystem::path& to, std::string_view bytes,
                         const std::filesystem::path& like) {
    // The old file's own lock is taken first, as older copies take it to
    // write it in place: while one of them writes, this copy is refused.
    int held = -1;
    IoError error = openExclusive(to, O_RDWR, held);
    // A backup this member may not write (another member's, made under a
    // strict umask) is still replaced by the rename, which needs only the
    // folder; the new one then takes the page's mode and group.
    if (!error.ok() && error.kind != IoErrorKind::missing && error.code != EACCES && error.code != EPERM) {
        return error;
    }
    struct stat model {};
    const bool modelled = (!like.empty() && ::lstat(like.c_str(), &model) == 0 && S_ISREG(model.st_mode)) ||
                          (held >= 0 && ::fstat(held, &model) == 0);

    std::filesystem::path dir = to.parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir / scratchNameFor(to, counter.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    const auto finish = [&](IoError result) {
        if (held >= 0) {
            ::close(held);
        }
        return result;
    };
    if (fd < 0) {
        return finish(IoError::fromErrno(errno, "open"));
    }
    if (modelled) {
        takeModeOf(fd, model.st_mode, model.st_gid);
    } else {
        takeDirectoryMode(fd, to);
    }
    error = rewrite(fd, bytes, true);
    if (error.ok()) {
        error = closeReporting(std::exchange(fd, -1));
    } else {
        ::close(std::exchange(fd, -1));
    }
    int code = 0;
    if (error.ok()) {
        code = fault("rename");
        if (code == 0 && ::rename(temp.c_str(), to.c_str()) != 0) {
            code = errno;
        }
        if (code != 0) {
            error = IoError::fromErrno(code, "rename");
        }
    }
    if (!error.ok()) {
        ::unlink(temp.c_str());
        // Another member's file in a folder with the sticky bit cannot be
        // replaced, only rewritten: then in place under the lock already
        // held, room reserved first where the file system can.
        if (code != 0 && notOursToReplace(code) && held >= 0) {
            struct stat st {};
            error = requireRegular(held, st);
            if (error.ok()) {
                error = requireSingleLink(st);
            }
            if (error.ok()) {
                error = rewrite(held, bytes, true);
            }
        }
        return finish(error);
    }
    syncDirectoryOf(to);
    removeStaleScratch(to);
    return finish({});
}

IoError copyFileLocked(const std::filesystem::path& from, const std::filesystem::path& to) {
    SharedRead source;
    if (IoError error = readShared(from, source); !error.ok()) {
        return error;
    }
    return replaceFileWhole(to, source.bytes, from);
}

bool canListDirectory(const std::filesystem::path& dir) {
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) {
        return false;
    }
    errno = 0;
    bool ok = ::readdir(stream) != nullptr || errno == 0;
    ::closedir(stream);
    return ok;
}

std::filesystem::path settingsDirectory() {
    // Relative values are ignored, as the XDG base directory rules ask.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        return std::filesystem::path(config) / "korvant";
    }
    return homeDirectory() / ".config" / "korvant";
}

std::filesystem::path cacheDirectory() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
        return std::filesystem::path(cache) / "korvant";
    }
    return homeDirectory() / ".cache" / "korvant";
}

std::filesystem::path programDirectory() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            std::error_code ignored;
            return std::filesystem::current_path(ignored);
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)))
                .parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace korvant::platform
