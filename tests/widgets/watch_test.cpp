// Two copies of the program over one data directory, each with its real
// binding and file system watcher: a save by one shows on the other at once,
// without a tick, and notices that change nothing read nothing.

#include "app/app_fixture.h"
#include "app/board_window.h"
#include "app/board_window_widget.h"
#include "board/page.h"
#include "board/page_file.h"
#include "open_counter.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/profile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvant::app::BoardWindow;
using korvant::app::BoardWindowWidget;
using korvant::testing::OpenCounter;
using korvant::testing::TempDir;

class SilentPrompter final : public korvant::app::Prompter {
public:
    void message(const std::string& text) override { messages.push_back(text); }
    bool confirm(const std::string&) override { return false; }
    std::vector<std::string> messages;
};

class NoDialogs final : public korvant::app::DialogHost {
public:
    void openZoomEditor(BoardWindow&) override {}
    void openListEditor(BoardWindow&) override {}
    void openOptions(BoardWindow&) override {}
};

// Runs the event loop until `done` holds or `limitMs` has passed; returns
// the milliseconds it took (or -1). A short heartbeat keeps the loop from
// sleeping past the moment the condition turns true.
double runUntil(const std::function<bool()>& done, int limitMs) {
    QTimer heartbeat;
    heartbeat.start(1);
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs) {
            return -1;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
}

void runFor(int ms) {
    runUntil([] { return false; }, ms);
}

// One copy: its own settings directory, the shared data directory, its
// timer stopped so that nothing but the watcher can bring a change.
struct Copy {
    Copy(const fs::path& settings, const fs::path& data, korvant::platform::ManualClock& clock)
        : clock(clock) {
        fs::create_directories(settings);
        korvant::platform::WritePrivateProfileString("Option", "DataDir", data.string(),
                                                     settings / "KORVANT.INI");
        // The file system's clock runs far ahead, so every stamp counts as
        // aged: these tests are about when the window looks, and an equal
        // stamp then means no read. (Young stamps are compared by contents.)
        korvant::board::SessionOptions options;
        options.fileClockSeconds = [] { return std::int64_t{1} << 40; };
        board = std::make_unique<BoardWindow>(clock, prompter, dialogs,
                                              korvant::app::StartupPaths{settings, data}, options);
        window = std::make_unique<BoardWindowWidget>(*board);
        window->start();
        window->timer()->stop();
    }
    ~Copy() { window->close(); }

    std::string shownWhereabouts(int row) {
        return window->layout().whereabouts[row]->toPlainText().toStdString();
    }

    // Types into the behaviour and takes the lock, as the tick would.
    void typeAndLock(int row, const std::string& text) {
        board->onWhereaboutsChange(row, text);
        clock.advanceSeconds(1);
        board->onTick();
        ASSERT_TRUE(board->pageState().PageLocked) << prompter.messages.size();
    }
    void save() {
        clock.advanceSeconds(2);
        board->onTick();
        ASSERT_FALSE(board->pageState().PageModified);
    }

    korvant::platform::ManualClock& clock;
    SilentPrompter prompter;
    NoDialogs dialogs;
    std::unique_ptr<BoardWindow> board;
    std::unique_ptr<BoardWindowWidget> window;
};

class Watch : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = root_.path() / "data";
        fs::create_directories(data_);
        for (int group = 1; group <= 2; ++group) {
            writePage(data_ / pageName(group), "班" + std::to_string(group));
        }
        first_ = std::make_unique<Copy>(root_.path() / "one", data_, clock_);
        second_ = std::make_unique<Copy>(root_.path() / "two", data_, clock_);
    }
    void TearDown() override {
        second_.reset();
        first_.reset();
    }

    static std::string pageName(int group) { return "GROUP0" + std::to_string(group) + ".DAT"; }
    static void writePage(const fs::path& file, const std::string& tag) {
        korvant::board::BoardPage page;
        for (int row = 1; row <= 10; ++row) {
            page.row(row).Name = tag + "の" + std::to_string(row);
            page.row(row).Presence = "1";
        }
        std::ofstream(file, std::ios::binary) << korvant::board::formatPageFile(page);
    }

    TempDir root_{"watch"};
    fs::path data_;
    korvant::platform::ManualClock clock_{korvant::platform::toSerial(2026, 3, 5, 9, 7, 0)};
    std::unique_ptr<Copy> first_, second_;
};

// The delay from the end of one copy's save to the other copy's screen. The
// lock is taken well before the save, as when someone types, so that the
// look its touch brings is over (refused, since the page is locked) and the
// save's own writes must bring the next one.
TEST_F(Watch, ASaveShowsOnTheOtherCopyAtOnce) {
    std::vector<double> delays;
    for (int i = 0; i < 11; ++i) {
        const std::string text = "会議室" + std::to_string(i);
        first_->typeAndLock(1, text);
        runFor(350);
        EXPECT_NE(second_->shownWhereabouts(1), text);
        first_->save();
        const double ms = runUntil([&] { return second_->shownWhereabouts(1) == text; }, 1000);
        ASSERT_GE(ms, 0) << "save " << i << " not shown within 1 s";
        delays.push_back(ms);
        EXPECT_EQ(second_->board->pageState().PageStamp, first_->board->pageState().PageStamp);
    }
    std::sort(delays.begin(), delays.end());
    const double median = delays[delays.size() / 2];
    std::printf("save to screen: median %.1f ms, min %.1f ms, max %.1f ms\n", median, delays.front(),
                delays.back());
    RecordProperty("median_ms", std::to_string(median));
    EXPECT_LT(median, 300);
    EXPECT_TRUE(first_->prompter.messages.empty());
    EXPECT_TRUE(second_->prompter.messages.empty());
}

// A writer that still holds the lock when the look comes (a slow flush):
// the refused read is tried once more a little later.
TEST_F(Watch, AWriterStillHoldingTheLockIsWaitedForOnce) {
    korvant::platform::EditLock lock;
    ASSERT_TRUE(korvant::platform::EditLock::acquire(data_ / pageName(1), false, lock).ok());
    korvant::board::BoardPage page;
    page.row(1).Name = "遅い保存";
    ASSERT_TRUE(lock.replaceContents(korvant::board::formatPageFile(page), false).ok());
    runFor(120); // the look is refused meanwhile
    EXPECT_NE(second_->window->layout().member[1]->text(), "遅い保存");
    ASSERT_TRUE(lock.release().ok());
    EXPECT_GE(runUntil([&] { return second_->window->layout().member[1]->text() == "遅い保存"; }, 1000), 0);
}

// This copy's own lock and save and changes elsewhere in the directory each
// bring a look (seen in the behaviour's LastLoadTime), and none of them
// reads the page.
TEST_F(Watch, NoticesThatChangeNothingReadNothing) {
    second_.reset(); // its reloads would open the page too
    OpenCounter opens(data_ / pageName(1));

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases{
        {"own save",
         [&] {
             first_->typeAndLock(3, "出張");
             first_->save();
         }},
        // As another copy's lock on that page does it.
        {"another group's page touched",
         [&] { ASSERT_EQ(utimensat(AT_FDCWD, (data_ / pageName(2)).c_str(), nullptr, 0), 0); }},
        {"a new file in the directory", [&] { std::ofstream(data_ / "NOTE.TXT") << "x"; }},
    };
    for (const Case& c : cases) {
        runFor(350);
        c.change();
        BoardWindow& own = *first_->board;
        clock_.advanceSeconds(1);
        const int before = opens.count();
        const double ms = runUntil([&] { return own.pageState().LastLoadTime == clock_.now(); }, 1000);
        EXPECT_GE(ms, 0) << c.name << ": no look";
        runFor(100);
        EXPECT_EQ(opens.count(), before) << c.name;
        EXPECT_FALSE(own.pageState().PageModified) << c.name;
    }
    EXPECT_EQ(first_->board->whereaboutsText(3), "出張");
    EXPECT_TRUE(first_->prompter.messages.empty());
}

// The watch follows the page shown at once, and survives the page file being
// replaced whole (say, restored from a copy by an admin) while the old file
// is still open somewhere.
TEST_F(Watch, TheWatchFollowsGroupSwitchesAndReplacedFiles) {
    // Group 2 is locked when the second copy switches to it: its read is
    // refused, and only the save's writes into that file can tell it more.
    first_->board->onNextGroup();
    ASSERT_EQ(first_->board->pageState().PageFileName, pageName(2));
    first_->typeAndLock(4, "二班の行先");
    runFor(350);
    QTest::mouseClick(second_->window->layout().command3, Qt::LeftButton); // ">"
    ASSERT_EQ(second_->board->pageState().PageFileName, pageName(2));
    ASSERT_FALSE(second_->board->pageState().PageStamp.present);
    runFor(350);
    first_->save();
    EXPECT_GE(runUntil([&] { return second_->shownWhereabouts(4) == "二班の行先"; }, 1000), 0);

    std::ifstream stillOpen(data_ / pageName(2)); // the old file lives on
    const fs::path spare = data_ / "spare";
    writePage(spare, "戻した版");
    fs::rename(spare, data_ / pageName(2));
    EXPECT_GE(runUntil([&] { return second_->window->layout().member[1]->text() == "戻した版の1"; }, 1000),
              0);
    ASSERT_GE(runUntil([&] { return first_->board->memberCaption(1) == "戻した版の1"; }, 1000), 0);

    first_->typeAndLock(5, "戻した後");
    runFor(350);
    first_->save();
    EXPECT_GE(runUntil([&] { return second_->shownWhereabouts(5) == "戻した後"; }, 1000), 0);
}

} // namespace
