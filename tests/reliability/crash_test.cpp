// kill -9 of a copy that holds the edit lock or is writing the page. The
// fault shim slows the page's write calls down (and cuts writes into small
// pieces), so that random kill points land inside the save.

#include "board/page_file.h"
#include "board/page_store.h"
#include "platform/files.h"
#include "reliability/harness.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <thread>

namespace korvant::reliability {
namespace {

class Crash : public BoardDirTest {
protected:
    void SetUp() override { writeFile(page_, samplePageBytes(8)); }

    // A message change leaves the update time alone, so the new page is
    // known to the byte.
    std::vector<std::string> setArgs(int row, const std::string& message) const {
        return {"--data-dir", data_, "set", "1", std::to_string(row), "--message", message};
    }

    // The lock must be free at once: the kernel ends it with the process.
    void expectLockFree() {
        platform::EditLock lock;
        platform::IoError error = platform::EditLock::acquire(page_, false, lock);
        EXPECT_TRUE(error.ok()) << error.describe();
    }
};

TEST_F(Crash, KilledWhileHoldingTheLockLeavesThePageAsItWasAndTheLockFree) {
    const std::string before = readFile(page_);
    platform::FileStamp stamp;
    ASSERT_TRUE(platform::readStamp(page_, stamp).ok());
    // Held at the first write-side call after the lock was taken.
    const pid_t pid =
        startBoard(setArgs(3, "killed"),
                   faultShimEnv(page_, {{"KORVANT_SLOW_US", "5000000"}, {"KORVANT_SLOW_OP", "fallocate"}}));
    // Taking the lock touches the page: wait for that, then make sure it is held.
    platform::FileStamp now = stamp;
    for (int i = 0; i < 500 && now == stamp; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(platform::readStamp(page_, now).ok());
    }
    ASSERT_NE(now, stamp) << "the copy never took the lock";
    {
        platform::EditLock lock;
        EXPECT_TRUE(platform::EditLock::acquire(page_, false, lock).busy());
    }
    ::kill(pid, SIGKILL);
    const int status = waitBoard(pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(readFile(page_), before);
    expectLockFree();
    board::PageLoad load = board::loadPageFile(page_);
    EXPECT_TRUE(load.error.ok());
    EXPECT_EQ(load.read.records, board::kPageRecords);
}

TEST_F(Crash, KilledAtRandomPointsOfASaveLeavesTheOldPageTheNewOneOrARestorableOne) {
    const Env slow = faultShimEnv(page_, {{"KORVANT_SLOW_US", "15000"}, {"KORVANT_WRITE_CHUNK", "128"}});
    // How long an undisturbed slowed save takes: the kill points spread over it.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(runBoard(setArgs(1, "warm-up"), slow).exitCode, 0);
    const auto span =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);

    const char* runs = std::getenv("KORVANT_CRASH_RUNS");
    const int iterations = runs != nullptr && std::atoi(runs) > 0 ? std::atoi(runs) : 16;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long long> when(0, span.count());
    int old = 0, newPage = 0, restored = 0, finished = 0;
    for (int i = 0; i < iterations; ++i) {
        const std::string before = readFile(page_);
        const int row = i % 8 + 1;
        const std::string value = "crash-" + std::to_string(i);
        const pid_t pid = startBoard(setArgs(row, value), slow);
        std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
        ::kill(pid, SIGKILL);
        const int status = waitBoard(pid);
        finished += WIFEXITED(status) ? 1 : 0;
        SCOPED_TRACE("run " + std::to_string(i));
        expectLockFree();

        const std::string after = readFile(page_);
        if (after == before) {
            ++old;
            continue;
        }
        board::BoardPage expected = board::parsePageFile(before).page;
        expected.row(row).MessageText = value;
        const std::string fresh = board::formatPageFile(expected);
        if (after == fresh) {
            ++newPage;
            continue;
        }
        // Killed inside the write: what is there is the start of the new page,
        // never old bytes behind new ones, and the backup brings back the old.
        ASSERT_LT(after.size(), fresh.size()) << "a page that is neither old nor new";
        ASSERT_EQ(after, fresh.substr(0, after.size())) << "a page that mixes old and new";
        Result restore = runBoard({"--data-dir", data_, "restore", "1", "--yes"});
        ASSERT_EQ(restore.exitCode, 0) << restore.err;
        ASSERT_EQ(readFile(page_), before);
        ++restored;
    }
    std::cout << "crash runs: " << iterations << " kills over a " << span.count() / 1000
              << " ms save: " << old << " left the old page, " << newPage << " the new one, " << restored
              << " were restored from the backup (" << finished << " saves had finished)\n";
}

} // namespace
} // namespace korvant::reliability
