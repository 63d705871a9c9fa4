// The wall display's behaviour: the plan that tiles the groups, reading a
// page only when its stamp changed, never writing, riding out a share that
// is gone, and cycling the screens.

#include "app/app_fixture.h"
#include "app/wall_view.h"

#include <set>
#include <sys/stat.h>

namespace korvant::testing {
namespace {

TEST(WallPlan, TheGroupsFitTheScreenAtAnySize) {
    const struct {
        int width, height;
    } screens[] = {{1366, 768}, {1920, 1080}, {2560, 1440}, {3840, 2160}, {1080, 1920}, {1024, 768}};
    for (const auto& s : screens) {
        for (int groups : {1, 2, 3, 5, 8, 12, 20}) {
            // The plan is checked through relations instead of fixed numbers, so the layout may be
            // tuned as long as the groups still fit.
            const app::WallPlan plan = app::planWall(groups, s.width, s.height);
            SCOPED_TRACE(std::to_string(groups) + " groups on " + std::to_string(s.width) + "x" +
                         std::to_string(s.height));
            EXPECT_GE(plan.columns * plan.rows, plan.perScreen);
            // Panel sizes are given in text lines, so one line height in pixels decides both width
            // and height. The height adds the header, one spare line and a quarter line for each
            // row of panels.
            EXPECT_LE(plan.columns * app::kWallPanelWidthInLines * plan.line, s.width);
            EXPECT_LE((app::kWallHeaderLines + 1 + plan.rows * (app::kWallPanelLines + 0.25)) * plan.line, s.height);
            // Every group is on some screen, and a screen that cycles is still readable.
            EXPECT_GE(plan.perScreen * plan.screens, groups);
            // Together with the check above, this makes the number of screens the smallest that
            // works: 20 groups at 8 per screen need 3, since 24 is enough and 16 is not.
            EXPECT_LT(plan.perScreen * (plan.screens - 1), groups);
            if (plan.screens > 1) {
                // The lower limit on line height is required only once the groups are spread over
                // several screens.
                EXPECT_GE(plan.line, s.height / app::kWallMinLineDivisor);
            }
        }
    }
}

TEST(WallPlan, AScreenTwiceAsLargeShowsTheSameLayoutTwiceAsLarge) {
    for (int groups : {2, 6, 20}) {
        const app::WallPlan small = app::planWall(groups, 1920, 1080);
        const app::WallPlan large = app::planWall(groups, 3840, 2160);
        EXPECT_EQ(small.columns, large.columns) << groups;
        EXPECT_EQ(small.perScreen, large.perScreen) << groups;
        // The line height may be off by one, which leaves room for rounding at either size.
        EXPECT_NEAR(large.line, 2 * small.line, 1) << groups;
    }
    // Twenty groups do not fit a 1366x768 screen readably: they are cycled.
    EXPECT_GT(app::planWall(20, 1366, 768).screens, 1);
    EXPECT_EQ(app::planWall(2, 1366, 768).screens, 1);
}

TEST(WallSettings, TheListedGroupsInTheirOrder) {
    TempDir dir{"wall-ini"};
    const fs::path ini = dir.path() / "KORVANT.INI";
    const struct {
        const char* groups;
        const char* cycle;
        std::vector<int> expected;
        int expectedCycle;
    } cases[] = {
        {"1,3,5", "30", {1, 3, 5}, 30},
        {"5 2 ,5", "4", {5, 2}, 15},     // a repeat is left out; a cycle under 5 s is not taken
        {"0,3,99,x2", "601", {3, 2}, 15}, // outside 1 to Groups: left out
        {"", "", {1, 2, 3, 4, 5, 6, 7, 8}, 15},
    };
    for (const auto& c : cases) {
        platform::WritePrivateProfileString("Wall", "Groups", c.groups, ini);
        platform::WritePrivateProfileString("Wall", "Cycle", c.cycle, ini);
        const app::WallSettings s = app::readWallSettings(ini, 8);
        EXPECT_EQ(s.groups, c.expected) << c.groups;
        EXPECT_EQ(s.cycleSeconds, c.expectedCycle) << c.cycle;
    }
    // The refusal is checked before Start is written, because that key asks for the wall even
    // without an argument.
    EXPECT_FALSE(app::wallWanted({"--other"}, ini));
    EXPECT_TRUE(app::wallWanted({"--wall"}, ini));
    platform::WritePrivateProfileString("Wall", "Start", "1", ini);
    EXPECT_TRUE(app::wallWanted({}, ini));
}

// A wall over a data directory of three groups' pages.
class WallTest : public ::testing::Test {
protected:
    // The wall object already exists when this runs, but it takes its settings in onLoad. A test
    // can therefore still change the ini, as the cycling test does, as long as it does so before
    // loading.
    void SetUp() override {
        fs::create_directories(settings.path());
        ini("Option", "DataDir", data.str());
        ini("Option", "Groups", "3");
        ini("Refresh", "Interval", "5");
        for (int g = 1; g <= 3; ++g)
            writeFile(groupPageFile(data.path(), g), pageBytes(samplePage("g" + std::to_string(g))));
    }
    void ini(const char* section, const char* key, const std::string& value) {
        platform::WritePrivateProfileString(section, key, value, settings.path() / "KORVANT.INI");
    }
    // Time passes in steps of one second with a tick after each, as under a real timer. One large
    // jump would give the wall a single tick and skip the looks in between.
    void tick(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.advanceSeconds(1);
            wall.onTick();
        }
    }
    // Group numbers start at 1 and the list at 0. This holds while the groups are listed from 1
    // without gaps, and at() throws if the group is not there.
    const app::WallGroup& group(int n) const { return wall.groups().at(static_cast<std::size_t>(n - 1)); }
    // Rewrites group n's page with row 1 out and a new whereabouts (a new size, so a new stamp).
    void markOut(int n, const std::string& where) {
        board::BoardPage page = samplePage("g" + std::to_string(n));
        page.row(1).Presence = "2";
        page.row(1).WhereaboutsText = where;
        writeFile(groupPageFile(data.path(), n), pageBytes(page));
    }

    // The start at 09:00:00 is what the outage texts below are worked out from.
    platform::ManualClock clock{platform::toSerial(2026, 3, 5, 9, 0, 0)};
    TempDir data{"wall-data"};
    TempDir settings{"wall-settings"};
    TempDir program{"wall-program"};
    // The wall is declared last because it is built from the clock and the directories, which must
    // exist before it and outlive it.
    app::WallView wall{clock, {settings.path(), program.path()}};
};

TEST_F(WallTest, ReadsAPageOnlyWhenItsStampChanged) {
    wall.onLoad();
    ASSERT_EQ(wall.groups().size(), 3u);
    EXPECT_EQ(wall.reads(), 3);
    EXPECT_EQ(group(2).rows.size(), 10u);
    EXPECT_EQ(group(2).rows[0].name, "名前1g2");
    EXPECT_FALSE(group(2).rows[0].out);
    EXPECT_TRUE(group(2).rows[1].out);
    EXPECT_EQ(wall.staleText(), "");

    tick(4);
    // The one look so far is the one made by onLoad. The next comes on the fifth second, and it
    // compares stamps without reading a page.
    EXPECT_EQ(wall.looks(), 1); // the interval is not over yet
    tick(1);
    EXPECT_EQ(wall.looks(), 2);
    EXPECT_EQ(wall.reads(), 3); // nothing changed: nothing read

    markOut(2, "大阪支店へ外出");
    const unsigned before = wall.revision();
    tick(5);
    // Only group 2 is read again, so the count goes from 3 to 4 and not to 6.
    EXPECT_EQ(wall.reads(), 4);
    EXPECT_GT(wall.revision(), before);
    EXPECT_TRUE(group(2).rows[0].out);
    EXPECT_EQ(group(2).rows[0].whereabouts, "大阪支店へ外出");

    // A file notice looks at once, between the interval's looks.
    markOut(3, "会議");
    wall.onNotice();
    // No tick has run since the page was changed, so this read comes from the notice alone.
    EXPECT_EQ(wall.reads(), 5);
    EXPECT_TRUE(group(3).rows[0].out);
}

TEST_F(WallTest, NeverWritesNorHoldsAPage) {
    std::map<fs::path, platform::FileStamp> before;
    // The map holds the names as well as the stamps, so a file added to the directory or removed
    // from it would fail the comparison just like a changed page.
    auto stamps = [&] {
        std::map<fs::path, platform::FileStamp> all;
        for (const auto& e : fs::directory_iterator(data.path())) {
            platform::FileStamp s;
            EXPECT_TRUE(platform::readStamp(e.path(), s).ok());
            all[e.path()] = s;
        }
        return all;
    };
    before = stamps();
    wall.onLoad();
    // Thirty seconds at an interval of 5 give the wall six chances to touch a file.
    tick(30);
    EXPECT_EQ(stamps(), before);

    // While another copy holds a page, the wall keeps what it shows; it
    // never makes the other copy wait.
    markOut(1, "出張");
    {
        OtherCopyLock other(groupPageFile(data.path(), 1));
        tick(5);
        EXPECT_FALSE(group(1).rows[0].out);
        // A page held by another copy is not an outage, so no warning is shown.
        EXPECT_EQ(wall.staleText(), "");
        board::BoardPage page = samplePage("g1");
        // The holder puts the original page back before letting go, so 出張 must never reach the
        // wall. The lock ends with this scope, and the next look can read again.
        EXPECT_TRUE(other.lock.replaceContents(pageBytes(page)).ok());
    }
    tick(5);
    EXPECT_FALSE(group(1).rows[0].out);
    EXPECT_EQ(group(1).rows[0].whereabouts, "行先1g1");
}

TEST_F(WallTest, KeepsShowingThroughAShareOutageAndSaysHowOld) {
    wall.onLoad();
    const fs::path away = data.path().string() + ".away";
    fs::rename(data.path(), away);
    tick(60);
    EXPECT_EQ(group(1).rows.size(), 10u) << "what was shown stays";
    // The last good look was at 09:00:00 and the clock now stands at 09:01:00, which gives 1
    // minute. Ten more minutes below make it 11, and the wording changes to the plural.
    EXPECT_EQ(wall.staleText(),
              "The file server cannot be reached (since 09:00). Shown as of 09:00, 1 minute ago.");
    tick(600);
    EXPECT_NE(wall.staleText().find("11 minutes ago"), std::string::npos) << wall.staleText();

    fs::rename(away, data.path());
    // One interval is enough to notice that the share is back and to clear the warning.
    tick(5);
    EXPECT_EQ(wall.staleText(), "");
}

TEST_F(WallTest, AStartWhileTheShareIsOffShowsThisMachinesSnapshot) {
    TempDir cache{"wall-cache"};
    board::SnapshotStore store(cache.path());
    markOut(2, "避難訓練");
    // The snapshot is taken from the page as just marked, with 08:15 as its time. That time, and
    // not the start of the wall, gives the 45 minutes expected below.
    ASSERT_TRUE(store.keep(data.str(), "GROUP02.DAT", readFile(groupPageFile(data.path(), 2)), {},
                           platform::toSerial(2026, 3, 5, 8, 15, 0)));
    fs::remove_all(data.path());

    // The snapshot directory must be known before onLoad, which falls back on it when the pages
    // cannot be reached.
    wall.readSnapshotsFrom(cache.path());
    wall.onLoad();
    EXPECT_TRUE(group(2).rows[0].out);
    EXPECT_EQ(group(2).rows[0].whereabouts, "避難訓練");
    // No snapshot was kept for group 1, so it stays empty instead of borrowing another group's
    // rows.
    EXPECT_TRUE(group(1).rows.empty());
    EXPECT_EQ(wall.staleText(),
              "The file server cannot be reached (since 09:00). Shown as of 08:15, 45 minutes ago.");
}

TEST_F(WallTest, GroupsThatDoNotFitAreCycled) {
    ini("Option", "Groups", "20");
    ini("Wall", "Cycle", "10");
    wall.onLoad();
    ASSERT_EQ(wall.groups().size(), 20u);
    wall.setPerScreen(8);
    ASSERT_EQ(wall.screens(), 3);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        seen.push_back(wall.screen());
        // Screens count from 0 and groups from 1, so with 8 per screen they begin with groups 1, 9
        // and 17, and then 1 again.
        EXPECT_EQ(wall.groupsOnScreen().front()->group, wall.screen() * 8 + 1);
        tick(10);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
    // The loop's last ten seconds have already moved the wall on to screen 1, which is full. Ten
    // more lead to screen 2 with groups 17 to 20.
    EXPECT_EQ(wall.groupsOnScreen().size(), 8u);
    tick(10);
    EXPECT_EQ(wall.groupsOnScreen().size(), 4u); // the last screen holds the rest
}

} // namespace
} // namespace korvant::testing
