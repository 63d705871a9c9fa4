#include "platform/files.h"

#include "platform/fault.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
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
    if (!S_ISREG(st.st_mode)) {
        return IoError::fromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "open");
    }
    return {};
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
        want += 64 * 1024; // larger than its size said: read on to the end
        out.resize(want);
    }
    out.resize(have);
    return {};
}

// Opens `file` with `flags` and takes the exclusive lock without waiting;
// the descriptor must still be the path's file. On failure nothing is left
// open.
IoError openExclusive(const std::filesystem::path& file, int flags, int& fd) {
    fd = ::open(file.c_str(), flags, 0666);
    if (fd < 0) {
        return IoError::fromErrno(errno, "open");
    }
    IoError error = lockWhole(fd, F_WRLCK);
    if (error.ok()) {
        error = checkIdentity(fd, file, EBUSY);
    }
    if (!error.ok()) {
        ::close(std::exchange(fd, -1));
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
    if (code == 0 || code == EOPNOTSUPP || code == EINVAL || code == ENOSYS) {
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
    if (::statx(AT_FDCWD, file.c_str(), AT_STATX_FORCE_SYNC, STATX_MTIME | STATX_SIZE, &sx) != 0) {
        stamp = FileStamp::none();
        return IoError::fromErrno(errno, "stat");
    }
    stamp = stampOf(sx);
    return {};
}

IoError readShared(const std::filesystem::path& file, SharedRead& out) {
    // Cleared, not freed: a caller that reads again and again reuses the buffer.
    out.bytes.clear();
    out.stamp = FileStamp::none();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return IoError::fromErrno(errno, "open");
    }
    IoError error = lockWhole(fd, F_RDLCK);
    // One statx under the read lock gives the kind of file, its size and the
    // stamp, which so belongs to exactly the bytes read: no writer can get
    // the lock before this descriptor is closed.
    struct statx sx {};
    if (error.ok() && ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC,
                              STATX_TYPE | STATX_MTIME | STATX_SIZE, &sx) != 0) {
        error = IoError::fromErrno(errno, "stat");
    }
    if (error.ok() && !S_ISREG(sx.stx_mode)) {
        // A directory, pipe or device under a board file's name is not read.
        error = IoError::fromErrno(S_ISDIR(sx.stx_mode) ? EISDIR : EINVAL, "open");
    }
    if (error.ok()) {
        out.stamp = stampOf(sx);
        error = readToEnd(fd, static_cast<std::size_t>(sx.stx_size), out.bytes);
    }
    ::close(fd); // read-only: nothing to lose on a failed close
    if (!error.ok()) {
        out.bytes.clear();
        out.stamp = FileStamp::none();
    }
    return error;
}

EditLock::EditLock(EditLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), floorSeconds_(other.floorSeconds_),
      floorNanoseconds_(other.floorNanoseconds_) {}

EditLock& EditLock::operator=(EditLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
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
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (create) {
        flags |= O_CREAT;
    }
    // Never O_TRUNC: the open happens before the lock, and truncating there
    // would empty a page that another copy holds. O_NONBLOCK keeps the open
    // itself from waiting (a pipe under the name, a file server's lease); it
    // changes nothing for reading and writing a regular file.
    int fd = -1;
    IoError error = openExclusive(file, flags, fd);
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
    if (IoError error = openExclusive(to, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, fd);
        !error.ok()) {
        return error;
    }
    if (IoError error = rewrite(fd, bytes, true); !error.ok()) {
        ::close(fd);
        return error;
    }
    return closeReporting(fd);
}

IoError copyFileLocked(const std::filesystem::path& from, const std::filesystem::path& to) {
    SharedRead source;
    if (IoError error = readShared(from, source); !error.ok()) {
        return error;
    }
    return writeFileLocked(to, source.bytes);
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
