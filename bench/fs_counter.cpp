/*
 * Puts counting wrappers with the C library's own names in front of its file calls. A wrapper
 * finds the next definition of its name through the dynamic linker, bumps the counter of its kind
 * and forwards the arguments, so callers see the real result. fsCounts copies the shared counters
 * into a plain FsCounts, and the cost of a stretch of work is the later snapshot minus the earlier
 * one.
 */
#include "fs_counter.h"

#include <atomic>
#include <cstdarg>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using korvant::bench::FsCall;

// Static storage starts at zero before any code runs, so wrappers called during start-up already
// count correctly.
std::array<std::atomic<std::uint64_t>, korvant::bench::kFsCallKinds> g_counts{};

void count(FsCall c) {
    // Relaxed order is enough because the counters only tally and publish no other data.
    g_counts[static_cast<std::size_t>(c)].fetch_add(1, std::memory_order_relaxed);
}

// RTLD_NEXT looks past the object holding this code, so it finds the library's function; calling
// the name directly would re-enter the wrapper forever. The caller must give Fn the exact
// signature, as the cast checks nothing. Each wrapper keeps the result in a function-local static,
// so the lookup happens once, on its first call.
template <typename Fn> Fn real(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// Indexed by FsCall, so the order must follow the enum, and a new kind needs a name here and a
// larger kFsCallKinds.
constexpr const char* kNames[korvant::bench::kFsCallKinds] = {"statx", "stat",      "fstat",     "open",
                                                              "read",  "write",     "close",     "fcntl",
                                                              "fsync", "ftruncate", "fallocate", "other"};

} // namespace

namespace korvant::bench {

std::uint64_t FsCounts::total() const {
    std::uint64_t t = 0;
    for (auto v : n)
        t += v;
    return t;
}

// The counts are unsigned, so the right-hand side must be the older snapshot; swapped operands
// would wrap to huge numbers.
FsCounts FsCounts::operator-(const FsCounts& earlier) const {
    FsCounts d;
    for (std::size_t i = 0; i < kFsCallKinds; ++i)
        d.n[i] = n[i] - earlier.n[i];
    return d;
}

FsCounts& FsCounts::operator+=(const FsCounts& more) {
    for (std::size_t i = 0; i < kFsCallKinds; ++i)
        n[i] += more.n[i];
    return *this;
}

// Lists the non-zero kinds in enum order, for example "statx 3, open 1", or "none" when nothing
// was counted.
std::string FsCounts::describe() const {
    std::string s;
    for (std::size_t i = 0; i < kFsCallKinds; ++i) {
        if (n[i] == 0)
            continue;
        if (!s.empty())
            s += ", ";
        s += kNames[i];
        s += ' ';
        s += std::to_string(n[i]);
    }
    return s.empty() ? "none" : s;
}

// Loads the counters one at a time, so calls made by other threads meanwhile may show in some
// kinds and not in others.
FsCounts fsCounts() {
    FsCounts c;
    for (std::size_t i = 0; i < kFsCallKinds; ++i)
        c.n[i] = g_counts[i].load(std::memory_order_relaxed);
    return c;
}

} // namespace korvant::bench

extern "C" {

// C linkage keeps these names unmangled, which is what lets them stand in for the library's. The
// count comes before the forwarded call, so failed calls are included.
int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* buf) {
    static auto fn = real<int (*)(int, const char*, int, unsigned, struct statx*)>("statx");
    count(FsCall::statx);
    return fn(dirfd, path, flags, mask, buf);
}

int stat(const char* path, struct stat* buf) {
    static auto fn = real<int (*)(const char*, struct stat*)>("stat");
    count(FsCall::stat);
    return fn(path, buf);
}

// Shares the stat counter, so the two cannot be told apart in the figures.
int lstat(const char* path, struct stat* buf) {
    static auto fn = real<int (*)(const char*, struct stat*)>("lstat");
    count(FsCall::stat);
    return fn(path, buf);
}

int fstat(int fd, struct stat* buf) {
    static auto fn = real<int (*)(int, struct stat*)>("fstat");
    count(FsCall::fstat);
    return fn(fd, buf);
}

int open(const char* path, int flags, ...) {
    static auto fn = real<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    // The caller passes a mode only when the call may create a file; otherwise there is none to
    // read and the 0 passed on is ignored.
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    count(FsCall::open);
    return fn(path, flags, mode);
}

// Counted as open, so that kind covers both ways of opening by path.
int openat(int dirfd, const char* path, int flags, ...) {
    static auto fn = real<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    count(FsCall::open);
    return fn(dirfd, path, flags, mode);
}

ssize_t read(int fd, void* buf, size_t n) {
    static auto fn = real<ssize_t (*)(int, void*, size_t)>("read");
    count(FsCall::read);
    return fn(fd, buf, n);
}

// Positioned reads count as read, just as pwrite counts as write.
ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
    static auto fn = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    count(FsCall::read);
    return fn(fd, buf, n, offset);
}

ssize_t write(int fd, const void* buf, size_t n) {
    static auto fn = real<ssize_t (*)(int, const void*, size_t)>("write");
    count(FsCall::write);
    return fn(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
    static auto fn = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    count(FsCall::write);
    return fn(fd, buf, n, offset);
}

int close(int fd) {
    static auto fn = real<int (*)(int)>("close");
    count(FsCall::close);
    return fn(fd);
}

int fcntl(int fd, int cmd, ...) {
    static auto fn = real<int (*)(int, int, ...)>("fcntl");
    va_list ap;
    va_start(ap, cmd);
    // Depending on cmd the third argument is a number or a pointer, so it is carried on as a
    // pointer-wide value without interpreting it.
    void* arg = va_arg(ap, void*);
    va_end(ap);
    count(FsCall::fcntl);
    return fn(fd, cmd, arg);
}

int fsync(int fd) {
    static auto fn = real<int (*)(int)>("fsync");
    count(FsCall::fsync);
    return fn(fd);
}

int ftruncate(int fd, off_t length) {
    static auto fn = real<int (*)(int, off_t)>("ftruncate");
    count(FsCall::ftruncate);
    return fn(fd, length);
}

int fallocate(int fd, int mode, off_t offset, off_t len) {
    static auto fn = real<int (*)(int, int, off_t, off_t)>("fallocate");
    count(FsCall::fallocate);
    return fn(fd, mode, offset, len);
}

// This wrapper, rename and opendir share the kind "other", so they affect total() but cannot be
// separated.
int futimens(int fd, const struct timespec times[2]) {
    static auto fn = real<int (*)(int, const struct timespec*)>("futimens");
    count(FsCall::other);
    return fn(fd, times);
}

int rename(const char* from, const char* to) {
    static auto fn = real<int (*)(const char*, const char*)>("rename");
    count(FsCall::other);
    return fn(from, to);
}

DIR* opendir(const char* path) {
    static auto fn = real<DIR* (*)(const char*)>("opendir");
    count(FsCall::other);
    return fn(path);
}

} // extern "C"
