// Writes, flushes and closes that fail (a full disk, an I/O error): set and
// restore report a failure and never a success, and the page is the old one
// or the new one, put back from its side file by the next reader. The board window's save, through the
// platform's fault seam, likewise.

#include "app/board_window.h"
#include "board/page_file.h"
#include "board/page_store.h"
#include "platform/files.h"
#include "reliability/harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvant::reliability {
namespace {

using ::testing::HasSubstr;

using Faults = BoardDirTest;

TEST_F(Faults, AFailedWriteFlushOrCloseIsReportedAndThePageComesBack) {
    struct Case {
        const char* op;
        const char* error;
        const char* after; // bytes a write puts before it fails
        const char* reason;
        bool untouched; // fails before the first byte of the page changes
    };
    const Case cases[] = {
        {"fallocate", "ENOSPC", "0", "No space left on device", true},
        {"ftruncate", "EIO", "0", "Input/output error", true},
        {"write", "ENOSPC", "0", "No space left on device", false},
        {"write", "ENOSPC", "300", "No space left on device", false},
        {"write", "EIO", "0", "Input/output error", false},
        {"fsync", "EIO", "0", "Input/output error", false},
        {"close", "EIO", "0", "Input/output error", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.error + " after " + c.after);
        const std::string before = samplePageBytes(6);
        writeFile(page_, before);
        std::filesystem::remove(backup_);

        Result run = board({"set", "1", "2", "--out", "--where", "出張"},
                           faultShimEnv(page_, {{"KORVANT_FAULT_OP", c.op},
                                                {"KORVANT_FAULT_ERRNO", c.error},
                                                {"KORVANT_FAULT_AFTER", c.after}}));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_THAT(run.err, HasSubstr(page_.string()));
        EXPECT_THAT(run.err, HasSubstr(c.reason));
        EXPECT_THAT(run.err, HasSubstr("not saved"));
        if (c.untouched) {
            EXPECT_EQ(readFile(page_), before);
            EXPECT_THAT(run.err, HasSubstr("as it was"));
        } else {
            // The new version was safe before the page was cut: the next
            // reader finds the page whole, the change in it.
            EXPECT_THAT(run.err, HasSubstr("puts the new version back"));
            board::PageLoad load = board::loadPageFile(page_);
            ASSERT_TRUE(load.error.ok()) << load.error.describe();
            EXPECT_FALSE(load.damaged);
            EXPECT_EQ(load.read.records, board::kPageRecords);
            EXPECT_EQ(load.read.page.row(2).WhereaboutsText.text(), "出張");
            EXPECT_FALSE(std::filesystem::exists(board::sideFilePath(page_)));
        }
        EXPECT_EQ(readFile(backup_), before);

        Result restore = board({"restore", "1", "--yes"});
        ASSERT_EQ(restore.exitCode, 0) << restore.err;
        EXPECT_EQ(readFile(page_), before);
        // Nothing is left held: the next save goes through.
        ASSERT_EQ(board({"set", "1", "2", "--out"}).exitCode, 0);
    }
}

TEST_F(Faults, ARestoreThatCannotWriteSaysSoAndKeepsTheBackup) {
    const std::string saved = samplePageBytes(6);
    writeFile(page_, samplePageBytes(2));
    writeFile(backup_, saved);
    Result run =
        board({"restore", "1", "--yes"},
              faultShimEnv(page_, {{"KORVANT_FAULT_OP", "write"}, {"KORVANT_FAULT_ERRNO", "ENOSPC"}}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("No space left on device"));
    EXPECT_EQ(readFile(backup_), saved);
    ASSERT_EQ(board({"restore", "1", "--yes"}).exitCode, 0);
    EXPECT_EQ(readFile(page_), saved);
}

TEST_F(Faults, TheWindowsFailedSaveIsReportedAndTheBackupHoldsTheOldPage) {
    const std::string before = samplePageBytes(6);
    writeFile(page_, before);
    std::filesystem::create_directories(dir_ / "config");
    writeFile(dir_ / "config" / "KORVANT.INI", "[Option]\r\nDataDir=" + data_ + "\r\n");
    platform::ManualClock clock;
    RecordingPrompter prompter;
    NoDialogs dialogs;
    app::BoardWindow window(clock, prompter, dialogs, {dir_ / "config", dir_.path()});
    window.onLoad();

    window.onWhereaboutsChange(2, "出張");
    clock.advanceSeconds(1);
    window.onTick(); // takes the lock, after the backup
    ASSERT_TRUE(window.pageState().PageLocked);
    platform::setFaultInjector([](std::string_view op) { return op == "write" ? ENOSPC : 0; });
    clock.advanceSeconds(3);
    window.onTick(); // the save fails
    platform::setFaultInjector(nullptr);

    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_THAT(prompter.shown[0], HasSubstr("GROUP01.DAT"));
    EXPECT_TRUE(window.pageState().PageModified); // the change is still on the screen
    EXPECT_EQ(readFile(backup_), before);
    const board::PageFileRead left = board::parsePageFile(readFile(page_));
    EXPECT_TRUE(readFile(page_) == before || left.records < board::kPageRecords || left.cutShort);

    // Once the disk takes writes again the window saves the change by itself.
    for (int i = 0; i < 20 && window.pageState().PageModified; ++i) {
        clock.advanceSeconds(1);
        window.onTick();
    }
    EXPECT_FALSE(window.pageState().PageModified);
    board::BoardPage page = board::parsePageFile(readFile(page_)).page;
    EXPECT_EQ(page.row(2).WhereaboutsText.text(), "出張");
    EXPECT_EQ(page.row(1).Name.text(), samplePage(6).row(1).Name.text());
    window.onUnload();
}

} // namespace
} // namespace korvant::reliability
