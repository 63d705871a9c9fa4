// LD_PRELOAD shim: makes the write side of one named file fail or crawl, so
// the tests can show what korvant-board does on a full disk, an I/O error,
// or a crash in the middle of a save. It touches no other file.
//
//   KORVANT_FAULT_FILE   the file (compared by device and inode at each call)
//   KORVANT_FAULT_OP     fallocate | ftruncate | write | fsync | close, or
//                        open (the open of the file fails) | lock (an
//                        F_OFD_SETLK on it fails), as another desk's open
//                        or lock on an SMB share makes them fail
//   KORVANT_FAULT_ERRNO  ENOSPC | EIO | a number (default EIO)
//   KORVANT_FAULT_AFTER  for write: bytes that go through before it fails
//   KORVANT_SLOW_US      sleep this long before each call on the file
//   KORVANT_SLOW_OP      only before this operation (default: every one)
//   KORVANT_WRITE_CHUNK  at most this many bytes per write call
//   KORVANT_KILL_DIR     with KORVANT_KILL_AT = n: the process kills itself
//   KORVANT_KILL_AT      (SIGKILL) just before its n-th write-side call
//                        (write, pwrite, fsync, ftruncate, fallocate, close,
//                        rename, unlink) on a file in that directory

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

long envNumber(const char* name, long fallback) {
    const char* value = env(name);
    return value != nullptr ? std::strtol(value, nullptr, 10) : fallback;
}

int faultErrno() {
    const char* value = env("KORVANT_FAULT_ERRNO");
    if (value == nullptr) {
        return EIO;
    }
    if (std::strcmp(value, "ENOSPC") == 0) {
        return ENOSPC;
    }
    if (std::strcmp(value, "EIO") == 0) {
        return EIO;
    }
    if (std::strcmp(value, "EDQUOT") == 0) {
        return EDQUOT;
    }
    return static_cast<int>(std::strtol(value, nullptr, 10));
}

// Whether `held` (the file a call is on) is the target file.
bool isTarget(bool statted, const struct stat& held) {
    const char* file = env("KORVANT_FAULT_FILE");
    struct stat named {};
    return file != nullptr && statted && ::stat(file, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

bool onTargetPath(const char* path) {
    struct stat held {};
    return path != nullptr && env("KORVANT_FAULT_FILE") != nullptr && isTarget(::stat(path, &held) == 0, held);
}

bool onTarget(int fd) {
    struct stat held {};
    return fd >= 0 && env("KORVANT_FAULT_FILE") != nullptr && isTarget(::fstat(fd, &held) == 0, held);
}

// Before a call on the target: the pause, then whether this call fails.
bool faulted(const char* operation) {
    const long pause = envNumber("KORVANT_SLOW_US", 0);
    const char* slowOp = env("KORVANT_SLOW_OP");
    if (pause > 0 && (slowOp == nullptr || std::strcmp(slowOp, operation) == 0)) {
        ::usleep(static_cast<useconds_t>(pause));
    }
    const char* op = env("KORVANT_FAULT_OP");
    return op != nullptr && std::strcmp(op, operation) == 0;
}

long written = 0; // bytes put through to the target so far

long steps = 0; // write-side calls in the kill directory so far

bool inKillDir(const char* path) {
    const char* dir = env("KORVANT_KILL_DIR");
    if (dir == nullptr || path == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(dir);
    return std::strncmp(path, dir, length) == 0 && (path[length] == '/' || dir[length - 1] == '/');
}

// Counts a write-side step on `path` and dies at the chosen one, as kill -9
// would at that instant.
void step(const char* path) {
    if (!inKillDir(path)) {
        return;
    }
    if (++steps == envNumber("KORVANT_KILL_AT", 0)) {
        ::kill(::getpid(), SIGKILL);
    }
}

void stepFd(int fd) {
    if (env("KORVANT_KILL_DIR") == nullptr || fd < 0) {
        return;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0) {
        return;
    }
    path[length] = '\0';
    step(path);
}

// How many of `count` bytes a write may put; -1 when it fails now.
long allowance(std::size_t count, bool fails) {
    long allowed = static_cast<long>(count);
    const long chunk = envNumber("KORVANT_WRITE_CHUNK", 0);
    if (chunk > 0 && allowed > chunk) {
        allowed = chunk;
    }
    if (fails) {
        const long left = envNumber("KORVANT_FAULT_AFTER", 0) - written;
        if (left <= 0) {
            return -1;
        }
        if (allowed > left) {
            allowed = left;
        }
    }
    return allowed;
}

template <typename Call> ssize_t writeThrough(int fd, std::size_t count, Call call) {
    stepFd(fd);
    if (!onTarget(fd)) {
        return call(count);
    }
    const long allowed = allowance(count, faulted("write"));
    if (allowed < 0) {
        errno = faultErrno();
        return -1;
    }
    const ssize_t put = call(static_cast<std::size_t>(allowed));
    if (put > 0) {
        written += put;
    }
    return put;
}

// A call on the target that fails whole, with -1 and errno, when it is the
// faulted operation.
template <typename Call> int wholeCall(int fd, const char* operation, Call call) {
    stepFd(fd);
    if (onTarget(fd) && faulted(operation)) {
        errno = faultErrno();
        return -1;
    }
    return call();
}

// open and fcntl take optional arguments: they are passed on as given.
template <typename Next> int openThrough(const char* path, mode_t mode, Next next) {
    if (onTargetPath(path) && faulted("open")) {
        errno = faultErrno();
        return -1;
    }
    return next(mode);
}

template <typename Next> int fcntlThrough(int fd, int command, va_list args, Next next) {
    if (command == F_OFD_SETLK || command == F_SETLK || command == F_OFD_SETLKW || command == F_SETLKW ||
        command == F_OFD_GETLK || command == F_GETLK) {
        void* lock = va_arg(args, void*);
        if ((command == F_OFD_SETLK || command == F_SETLK) && onTarget(fd) && faulted("lock")) {
            errno = faultErrno();
            return -1;
        }
        return next(lock);
    }
    // Every other command used here takes an int or nothing.
    const long value = va_arg(args, long);
    return next(reinterpret_cast<void*>(value));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    return writeThrough(fd, count, [&](size_t n) { return next(fd, buffer, n); });
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return writeThrough(fd, count, [&](size_t n) { return next(fd, buffer, n, offset); });
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    static auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return writeThrough(fd, count, [&](size_t n) { return next(fd, buffer, n, offset); });
}

int fsync(int fd) {
    static auto next = real<int (*)(int)>("fsync");
    return wholeCall(fd, "fsync", [&] { return next(fd); });
}

int fdatasync(int fd) {
    static auto next = real<int (*)(int)>("fdatasync");
    return wholeCall(fd, "fsync", [&] { return next(fd); });
}

int close(int fd) {
    static auto next = real<int (*)(int)>("close");
    stepFd(fd);
    if (onTarget(fd) && faulted("close")) {
        next(fd); // the descriptor is gone whatever close reports
        errno = faultErrno();
        return -1;
    }
    return next(fd);
}

int ftruncate(int fd, off_t length) {
    static auto next = real<int (*)(int, off_t)>("ftruncate");
    return wholeCall(fd, "ftruncate", [&] { return next(fd, length); });
}

int ftruncate64(int fd, off64_t length) {
    static auto next = real<int (*)(int, off64_t)>("ftruncate64");
    return wholeCall(fd, "ftruncate", [&] { return next(fd, length); });
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    static auto next = real<int (*)(int, int, off_t, off_t)>("fallocate");
    return wholeCall(fd, "fallocate", [&] { return next(fd, mode, offset, length); });
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
    static auto next = real<int (*)(int, int, off64_t, off64_t)>("fallocate64");
    return wholeCall(fd, "fallocate", [&] { return next(fd, mode, offset, length); });
}

int posix_fallocate(int fd, off_t offset, off_t length) {
    static auto next = real<int (*)(int, off_t, off_t)>("posix_fallocate");
    if (onTarget(fd) && faulted("fallocate")) {
        return faultErrno();
    }
    return next(fd, offset, length);
}

int posix_fallocate64(int fd, off64_t offset, off64_t length) {
    static auto next = real<int (*)(int, off64_t, off64_t)>("posix_fallocate64");
    if (onTarget(fd) && faulted("fallocate")) {
        return faultErrno();
    }
    return next(fd, offset, length);
}

int open(const char* path, int flags, ...) {
    static auto next = real<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    return openThrough(path, mode, [&](mode_t m) { return next(path, flags, m); });
}

// The 64-bit names go through the ones above (the same call on 64-bit systems).
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    return open(path, flags, mode);
}

int fcntl(int fd, int command, ...) {
    static auto next = real<int (*)(int, int, ...)>("fcntl");
    va_list args;
    va_start(args, command);
    const int result = fcntlThrough(fd, command, args, [&](void* arg) { return next(fd, command, arg); });
    va_end(args);
    return result;
}

int fcntl64(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* arg = va_arg(args, void*); // every command used here takes one word or none
    va_end(args);
    return fcntl(fd, command, arg);
}

int rename(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("rename");
    step(to);
    return next(from, to);
}

int unlink(const char* path) {
    static auto next = real<int (*)(const char*)>("unlink");
    step(path);
    return next(path);
}

} // extern "C"
