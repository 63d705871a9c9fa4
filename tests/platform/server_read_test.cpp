#include "platform/server_read.h"
#include "scratch_dir_test.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korvant::platform;

namespace {

// The bytes of a file of `size`, not a repeat of one block, so that a read
// of the wrong block or a dropped tail shows.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('A' + (i * 7 + i / 4096) % 26);
    return bytes;
}

class ServerReadTest : public test::ScratchDirTest {};

// Sizes around the direct reads' block and chunk, where a loop that stops
// early or reads past the end would show.
TEST_F(ServerReadTest, ReadsExactlyTheFileAndLeavesTheLockAsItWas) {
    // Direct reads are not supported everywhere (tmpfs on older kernels):
    // the plain read takes over there, and must give the same.
    std::vector<fs::path> dirs{dir_};
    char shm[] = "/dev/shm/korvant-server-read-XXXXXX";
    const bool haveShm = ::mkdtemp(shm) != nullptr;
    if (haveShm)
        dirs.emplace_back(shm);
    for (const fs::path& dir : dirs) {
        for (std::size_t size : {0u, 1u, 801u, 4095u, 4096u, 4097u, 65536u, 65537u, 200000u}) {
            SCOPED_TRACE(dir.string() + " size " + std::to_string(size));
            const fs::path file = dir / "GROUP01.DAT";
            const std::string bytes = pattern(size);
            writePlain(file, bytes);
            EditLock lock;
            ASSERT_TRUE(EditLock::acquire(file, false, lock).ok());
            std::string got = "left over";
            ASSERT_TRUE(readFromServer(lock, got).ok());
            EXPECT_EQ(got.size(), size);
            EXPECT_TRUE(got == bytes);
            // Nothing changed the size, and later writes are ordinary ones
            // (a direct write of an odd length would fail).
            struct stat st {};
            ASSERT_EQ(::fstat(lock.fd(), &st), 0);
            EXPECT_EQ(static_cast<std::size_t>(st.st_size), size);
            EXPECT_EQ(::fcntl(lock.fd(), F_GETFL) & O_DIRECT, 0);
            ASSERT_TRUE(lock.replaceContents("odd length\r\n").ok());
            ASSERT_TRUE(lock.release().ok());
            EXPECT_EQ(readPlain(file), "odd length\r\n");
        }
    }
    if (haveShm)
        fs::remove_all(shm);
}

TEST_F(ServerReadTest, WithoutTheLockNothingIsRead) {
    EditLock none;
    std::string got = "left over";
    const IoError error = readFromServer(none, got);
    EXPECT_EQ(error.code, EBADF);
    EXPECT_TRUE(got.empty());
}

} // namespace
