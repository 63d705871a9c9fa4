#include "platform/server_read.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/falloc.h>
#include <memory>
#include <unistd.h>

namespace korvant::platform {
namespace {

// Direct reads want the buffer, offset and length aligned to the device's
// block; 4 KiB covers every file system the board meets.
constexpr std::size_t kAlign = 4096;
constexpr std::size_t kChunk = 64 * 1024;
// A page is a few kilobytes; anything near this is not a page.
constexpr std::size_t kLimit = 16 * 1024 * 1024;

struct FreeAligned {
    void operator()(void* p) const { std::free(p); }
};

// Reads to the end with O_DIRECT set on `fd`. Returns false (with errno)
// when the file system refuses direct reads, so the caller reads plainly.
bool readDirect(int fd, std::string& out, int& code) {
    void* raw = nullptr;
    if (::posix_memalign(&raw, kAlign, kChunk) != 0) {
        code = ENOMEM;
        return false;
    }
    std::unique_ptr<void, FreeAligned> buffer(raw);
    out.clear();
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.get(), kChunk, static_cast<off_t>(out.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            out.clear();
            return false;
        }
        out.append(static_cast<const char*>(buffer.get()), static_cast<std::size_t>(got));
        // A read that ends off a block boundary ends at the end of the file;
        // the next direct read could not start there anyway.
        if (got == 0 || static_cast<std::size_t>(got) % kAlign != 0)
            break;
        if (out.size() > kLimit) {
            code = EFBIG;
            out.clear();
            return false;
        }
    }
    code = 0;
    return true;
}

} // namespace

IoError readFromServer(EditLock& lock, std::string& out) {
    out.clear();
    const int fd = lock.fd();
    if (fd < 0)
        return IoError::fromErrno(EBADF, "read");

    // Caching clients forward an allocation to the server and take the
    // file's attributes from its answer, dropping the cached contents. A file
    // system without it has no such cache to drop; one that refuses it (a
    // full disk) has still asked the server, and the save that follows
    // reports its own failure to reserve space.
    while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1) != 0 && errno == EINTR) {
    }

    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0) {
        int code = 0;
        const bool direct = readDirect(fd, out, code);
        // Later writes through the lock are ordinary ones.
        ::fcntl(fd, F_SETFL, flags);
        if (direct)
            return {};
        if (code != EINVAL)
            return IoError::fromErrno(code, "read");
    }
    // No direct reads here: drop the cached pages and read plainly.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return lock.readAll(out);
}

} // namespace korvant::platform
