// kill -9 of a copy that holds the edit lock or is writing the page. The
// fault shim slows the page's write calls down (and cuts writes into small
// pieces), so that random kill points land inside the save.

#include "board/page_file.h"
#include "board/page_store.h"
#include "platform/files.h"
#include "reliability/harness.h"

#include <cstdlib>
#include <filesystem>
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

// What a kill may leave, once the next copy has read the page: the old page
// or the new one, byte for byte, and a backup as complete as before.
class CrashOutcome {
public:
    CrashOutcome(const std::filesystem::path& page, const std::filesystem::path& backup, int row,
                 const std::string& message)
        : page_(page), backup_(backup), before_(readFile(page)), backupBefore_(readFile(backup)) {
        board::BoardPage expected = board::parsePageFile(before_).page;
        expected.row(row).MessageText = message;
        fresh_ = board::formatPageFile(expected);
    }

    // 0 for the old page, 1 for the new one.
    int check() const {
        board::PageLoad load = board::loadPageFile(page_);
        EXPECT_TRUE(load.error.ok()) << load.error.describe();
        EXPECT_FALSE(load.damaged);
        const std::string after = readFile(page_);
        EXPECT_TRUE(after == before_ || after == fresh_) << "a page that is neither old nor new, "
                                                         << after.size() << " bytes";
        EXPECT_FALSE(std::filesystem::exists(board::sideFilePath(page_)));
        const std::string backup = readFile(backup_);
        EXPECT_TRUE(backup == backupBefore_ || backup == before_) << "a backup of " << backup.size() << " bytes";
        EXPECT_TRUE(board::isWholePage(backup));
        return after == fresh_ ? 1 : 0;
    }

private:
    std::filesystem::path page_, backup_;
    std::string before_, backupBefore_, fresh_;
};

TEST_F(Crash, KilledAtEveryStepOfASaveLeavesTheOldPageOrTheNewOne) {
    writeFile(backup_, samplePageBytes(7));
    // Writes cut into pieces, so that steps fall inside the page's write too.
    int step = 1;
    int old = 0, fresh = 0;
    for (;; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        const std::string value = "step-" + std::to_string(step);
        const int row = step % 8 + 1;
        CrashOutcome outcome(page_, backup_, row, value);
        Result run = runBoard(setArgs(row, value), faultShimEnv(page_, {{"KORVANT_WRITE_CHUNK", "512"},
                                                                       {"KORVANT_KILL_DIR", dir_.path().string()},
                                                                       {"KORVANT_KILL_AT", std::to_string(step)}}));
        expectLockFree();
        const int result = outcome.check();
        if (run.signal == 0) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(result, 1);
            break; // the save ran to its end: every step before it was tried
        }
        ASSERT_EQ(run.signal, SIGKILL);
        (result == 1 ? fresh : old) += 1;
        ASSERT_LT(step, 200) << "the save never ends";
    }
    std::cout << "kill at each of " << step - 1 << " steps of a save: " << old << " left the old page, "
              << fresh << " the new one\n";
    EXPECT_GT(step, 10);
}

TEST_F(Crash, KilledAtRandomPointsOfASaveLeavesTheOldPageOrTheNewOne) {
    writeFile(backup_, samplePageBytes(7));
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
    int old = 0, newPage = 0, finished = 0;
    for (int i = 0; i < iterations; ++i) {
        const int row = i % 8 + 1;
        const std::string value = "crash-" + std::to_string(i);
        CrashOutcome outcome(page_, backup_, row, value);
        const pid_t pid = startBoard(setArgs(row, value), slow);
        std::this_thread::sleep_for(std::chrono::microseconds(when(random)));
        ::kill(pid, SIGKILL);
        const int status = waitBoard(pid);
        finished += WIFEXITED(status) ? 1 : 0;
        SCOPED_TRACE("run " + std::to_string(i));
        expectLockFree();
        (outcome.check() == 1 ? newPage : old) += 1;
    }
    std::cout << "crash runs: " << iterations << " kills over a " << span.count() / 1000
              << " ms save: " << old << " left the old page, " << newPage << " the new one (" << finished
              << " saves had finished)\n";
}

} // namespace
} // namespace korvant::reliability
