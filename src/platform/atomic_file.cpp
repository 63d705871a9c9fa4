// Whole-file replacement for the small files the program rewrites (GROUPS.DAT,
// the settings files), and their plain reader.

#include "platform/fault.h"
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace korvant::platform {
namespace {

// Runs `call` unless a test asked for `operation` to fail; returns the errno.
template <typename Call> int faultOr(std::string_view operation, Call call) {
    if (const int injected = detail::injectedFault(operation))
        return injected;
    return call() < 0 ? errno : 0;
}

std::string tempNameFor(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
    return "." + file.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

int writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (const int injected = detail::injectedFault("write"))
            return injected;
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Rewrites an existing regular file with one name through a descriptor of
// its own: emptied, written, flushed.
IoError rewriteInPlace(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return IoError::fromErrno(errno, "open");
    struct stat st {};
    int code = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : st.st_nlink > 1 ? EMLINK : 0;
    if (code == 0)
        code = faultOr("ftruncate", [&] { return ::ftruncate(fd, 0); });
    if (code == 0)
        code = writeAll(fd, bytes);
    if (code == 0)
        code = faultOr("fsync", [&] { return ::fsync(fd); });
    if (::close(fd) != 0 && code == 0)
        code = errno;
    return code != 0 ? IoError::fromErrno(code, "write") : IoError{};
}

} // namespace

IoError writeFileAtomic(const std::filesystem::path& file, std::string_view bytes) {
    // The old file decides the permissions; it must be a plain file we may
    // write. A symbolic link is refused, never followed or replaced.
    struct stat old {};
    bool existed = false;
    if (::lstat(file.c_str(), &old) == 0) {
        existed = true;
        if (S_ISLNK(old.st_mode))
            return IoError::fromErrno(ELOOP, "open");
        if (!S_ISREG(old.st_mode))
            return IoError::fromErrno(S_ISDIR(old.st_mode) ? EISDIR : EINVAL, "open");
        // A file without any write bit is read-only, even for root (as the
        // read-only attribute on a share is).
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return IoError::fromErrno(EACCES, "open");
        if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
            return IoError::fromErrno(errno, "open");
    } else if (errno != ENOENT) {
        return IoError::fromErrno(errno, "stat");
    }

    std::filesystem::path dir = file.parent_path();
    if (dir.empty())
        dir = ".";

    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir / tempNameFor(file);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return IoError::fromErrno(errno, "open");
    }
    if (fd < 0)
        return IoError::fromErrno(EEXIST, "open");

    auto fail = [&](int code, const char* operation) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.c_str());
        return IoError::fromErrno(code, operation);
    };

    if (const int code = writeAll(fd, bytes))
        return fail(code, "write");
    if (existed) {
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            return fail(errno, "chmod");
    }
    if (const int code = faultOr("fsync", [&] { return ::fsync(fd); }))
        return fail(code, "fsync");
    {
        const int code = faultOr("close", [&] { return ::close(fd); });
        fd = -1;
        if (code)
            return fail(code, "close");
    }
    if (const int code = faultOr("rename", [&] { return ::rename(temp.c_str(), file.c_str()); })) {
        // A folder with the sticky bit keeps another member's file from being
        // replaced; it can still be rewritten in place, as it was checked
        // writable above.
        if (existed && (code == EPERM || code == EACCES)) {
            ::unlink(temp.c_str());
            return rewriteInPlace(file, bytes);
        }
        return fail(code, "rename");
    }

    // Make the rename itself durable. The new content is in place already,
    // so a directory that cannot be synced (some network file systems) is
    // not reported as a failure.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

IoError readWholeFile(const std::filesystem::path& file, std::string& out) {
    return readUnlocked(file, out);
}

} // namespace korvant::platform
