// Board windows on two mounts of one share (two client machines): what one
// desk saves, the other must show in time, and a page replaced on one desk
// is never written over from the other. Run by run.sh with the rig up; the
// two data directories (the same directory seen through each mount) come in
// KORVANT_SHARE_DIR1 and KORVANT_SHARE_DIR2.

#include "app/app_fixture.h"
#include "board/timed_page_io.h"
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace korvant::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr int kInterval = 3; // seconds between the boards' polls

std::optional<fs::path> shareDir(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return fs::path(value);
}

// A board window whose clock is the real one, ticked once a real second as
// the program's timer does.
class Desk {
public:
    explicit Desk(const fs::path& dataDir, board::PageIo* io = nullptr) : copy_(clock_, dataDir, io) {
        copy_.ini("Refresh", "Interval", std::to_string(kInterval));
        clock_.set(platform::SystemClock().now());
        copy_->onLoad();
        lastTick_ = SteadyClock::now();
    }
    // Ticks when a second has passed since the last tick; returns how long
    // the tick kept the window busy (0 when there was none).
    double poll() {
        if (SteadyClock::now() - lastTick_ < std::chrono::seconds(1))
            return 0;
        lastTick_ = SteadyClock::now();
        clock_.set(platform::SystemClock().now());
        copy_->onTick();
        return std::chrono::duration<double>(SteadyClock::now() - lastTick_).count();
    }
    Copy& copy() { return copy_; }

private:
    platform::ManualClock clock_;
    Copy copy_;
    SteadyClock::time_point lastTick_;
};

class ShareTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto one = shareDir("KORVANT_SHARE_DIR1");
        auto two = shareDir("KORVANT_SHARE_DIR2");
        const char* board = std::getenv("KORVANT_BOARD");
        if (!one || !two || board == nullptr)
            GTEST_SKIP() << "run by tests/share/run.sh with the two-client rig up";
        dirs_ = {*one, *two};
        board_ = board;
        writeFile(groupPageFile(dirs_[0], 1), pageBytes(samplePage()));
    }

    // korvant-board set on desk `desk` (0 or 1): row's whereabouts.
    void set(int desk, int row, const std::string& text) {
        const std::string command = board_ + " --data-dir '" + dirs_[desk].string() + "/' set 1 " +
                                    std::to_string(row) + " --where '" + text + "' --retry 10";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::array<fs::path, 2> dirs_;
    std::string board_;
};

TEST_F(ShareTest, EachBoardShowsTheOtherDesksSaveWithinIntervalAndASecond) {
    std::array<std::unique_ptr<Desk>, 2> desks{std::make_unique<Desk>(dirs_[0]),
                                               std::make_unique<Desk>(dirs_[1])};
    const double limit = kInterval + 1 + 0.5; // half a second for the processes and the share
    std::vector<double> seen;
    for (int k = 0; k < 6; ++k) {
        const int writer = k % 2;
        Desk& viewer = *desks[1 - writer];
        const std::string text = "save " + std::to_string(k) + " on desk " + std::to_string(writer + 1);
        // Saves land at every point of the viewer's poll cycle; the boards
        // keep ticking meanwhile, as they do on a desk.
        const auto pause = SteadyClock::now() + std::chrono::milliseconds(700 * k + 300);
        while (SteadyClock::now() < pause) {
            for (auto& desk : desks)
                desk->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        set(writer, 3, text);
        const auto saved = SteadyClock::now();
        double latency = -1;
        while (std::chrono::duration<double>(SteadyClock::now() - saved).count() < limit + 2) {
            for (auto& desk : desks)
                desk->poll();
            if (viewer.copy()->whereaboutsText(3) == text) {
                latency = std::chrono::duration<double>(SteadyClock::now() - saved).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GE(latency, 0) << text << ": desk " << 2 - writer << " never showed it";
        EXPECT_LE(latency, limit) << text;
        seen.push_back(latency);
        std::printf("share: %s shown on desk %d after %.2f s\n", text.c_str(), 2 - writer, latency);
    }
}

TEST_F(ShareTest, APageRenamedOverOnOneDeskIsNeverWrittenOverFromTheOther) {
    Desk desk2(dirs_[1]);
    ASSERT_EQ(desk2.copy()->memberCaption(1), "名前1");
    // The other desk puts a whole new page in place by rename, as an admin's
    // copy or a restore from elsewhere would.
    const fs::path fresh = dirs_[0] / "GROUP01.new";
    writeFile(fresh, pageBytes(samplePage("renamed")));
    fs::rename(fresh, groupPageFile(dirs_[0], 1));

    desk2.copy().type(2, "typed on desk 2");
    const auto start = SteadyClock::now();
    while (SteadyClock::now() - start < std::chrono::seconds(kInterval + 4)) {
        desk2.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const board::PageFileRead now = board::parsePageFile(readFile(groupPageFile(dirs_[0], 1)));
    ASSERT_EQ(now.records, board::kPageRecords);
    for (int row = 1; row <= board::kRows; ++row) {
        EXPECT_EQ(now.page.row(row).Name.text(), "名前" + std::to_string(row) + "renamed") << row;
        if (row != 2) {
            EXPECT_EQ(now.page.row(row).WhereaboutsText.text(), "行先" + std::to_string(row) + "renamed") << row;
        }
    }
    EXPECT_EQ(desk2.copy()->memberCaption(1), "名前1renamed");
}

// The server stops answering (SIGSTOP of the brick: every call into the
// share blocks, as on a hard NFS mount whose server is away). The window's
// ticks and typing go on, the status line says so and that the change is
// not saved yet, and once the server goes on the change is saved.
TEST_F(ShareTest, TheWindowGoesOnWhileTheServerIsStoppedAndSavesWhenItAnswers) {
    const char* rig = std::getenv("KORVANT_SHARE_RIG");
    const char* scratch = std::getenv("KORVANT_SHARE_SCRATCH");
    if (rig == nullptr || scratch == nullptr)
        GTEST_SKIP() << "needs the rig script and its scratch directory";
    const std::string rigCommand = std::string("'") + rig + "' %s '" + scratch + "'";
    auto server = [&](const char* action) {
        char command[4096];
        std::snprintf(command, sizeof command, rigCommand.c_str(), action);
        ASSERT_EQ(std::system(command), 0) << command;
    };

    board::TimedPageIo io(std::chrono::milliseconds(80));
    Desk desk(dirs_[1], &io);
    ASSERT_EQ(desk.copy()->memberCaption(1), "名前1");
    server("stop");
    // Long enough for the kernel's own short-lived caches of the share's
    // names and attributes to lapse: from here on every look asks the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    double longest = 0;
    bool typed = false;
    std::string status;
    const auto stopped = SteadyClock::now();
    while (SteadyClock::now() - stopped < std::chrono::seconds(kInterval + 4)) {
        longest = std::max(longest, desk.poll());
        if (!typed && SteadyClock::now() - stopped > std::chrono::milliseconds(1500)) {
            const auto start = SteadyClock::now();
            desk.copy().type(2, "typed while the server was stopped");
            longest = std::max(longest, std::chrono::duration<double>(SteadyClock::now() - start).count());
            typed = true;
        }
        status = desk.copy()->statusText();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("share: with the server stopped, the longest tick or keystroke took %.3f s\n", longest);
    EXPECT_LT(longest, 0.5);
    EXPECT_NE(status.find("応答しません"), std::string::npos) << status;
    EXPECT_NE(status.find("変更はまだ保存されていません"), std::string::npos) << status;
    EXPECT_TRUE(desk.copy()->pageState().PageModified);
    EXPECT_EQ(desk.copy()->whereaboutsText(2), "typed while the server was stopped");

    server("cont");
    const auto continued = SteadyClock::now();
    double savedAfter = -1;
    while (SteadyClock::now() - continued < std::chrono::seconds(kInterval + 6)) {
        desk.poll();
        if (!desk.copy()->pageState().PageModified &&
            board::parsePageFile(readFile(groupPageFile(dirs_[0], 1))).page.row(2).WhereaboutsText.text() ==
                "typed while the server was stopped") {
            savedAfter = std::chrono::duration<double>(SteadyClock::now() - continued).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(savedAfter, 0) << "the change was not saved after the server went on: "
                             << desk.copy()->statusText();
    std::printf("share: saved %.2f s after the server went on\n", savedAfter);
    EXPECT_EQ(board::parsePageFile(readFile(groupPageFile(dirs_[0], 1))).page.row(1).Name.text(), "名前1");
}

} // namespace
} // namespace korvant::testing
