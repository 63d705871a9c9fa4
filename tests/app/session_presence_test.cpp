// The member's own row following the desktop session: what is changed, what
// is left alone, and that the change is saved like any other.

#include "app/app_fixture.h"
#include "app/session_presence.h"
#include "board/page_file.h"

namespace korvant::testing {
namespace {

using platform::toSerial;

constexpr int kOwnRow = 3; // in on the sample page

class SessionPresenceTest : public BoardTest {
protected:
    void SetUp() override {
        writePage(1, samplePage());
        writePage(2, samplePage("2"));
        copy.ini("Option", "FollowSession", "1");
        copy.ini("Jump", "Group", "1");
        copy.ini("Jump", "Whereabouts", std::to_string(kOwnRow));
    }
    void start() {
        copy->onLoad();
        presence = std::make_unique<app::SessionPresence>(copy.w());
    }
    // The row as the page file holds it.
    board::MemberRow saved(int row = kOwnRow) {
        return board::parsePageFile(readFile(page(1))).page.row(row);
    }
    std::unique_ptr<app::SessionPresence> presence;
};

TEST_F(SessionPresenceTest, LockingMarksOutAndUnlockingMarksInKeepingTheTexts) {
    start();
    ASSERT_TRUE(presence->screenLocked());
    EXPECT_TRUE(copy->rowIsOut(kOwnRow));
    copy.tick(3); // the normal path: lock taken, saved after the pause
    EXPECT_EQ(saved().Presence.text(), "2");
    EXPECT_EQ(saved().WhereaboutsText.text(), "行先3");
    EXPECT_EQ(saved().ReturnText.text(), "戻り3");
    EXPECT_TRUE(fs::exists(data.path() / "GROUP01.BAK")); // with the backup of a typed change

    copy.ini("Option", "AutoClear", "1"); // a click back in would empty the texts; this does not
    copy->settings().AutoClear = 1;
    clock.advanceSeconds(600);
    ASSERT_TRUE(presence->screenUnlocked());
    copy.tick(3);
    EXPECT_EQ(saved().Presence.text(), "1");
    EXPECT_EQ(saved().WhereaboutsText.text(), "行先3");
    EXPECT_TRUE(copy.prompter.messages.empty());
}

TEST_F(SessionPresenceTest, ARowSetOutByHandIsLeftForTheSetHours) {
    struct Case {
        const char* name;
        int hoursSetting;
        int hoursAgo;
        bool inAfterUnlock;
    };
    for (const Case& c : {Case{"an hour ago", 8, 1, false}, Case{"yesterday", 8, 20, true},
                          Case{"just under the setting", 4, 3, false}, Case{"just over", 4, 5, true},
                          Case{"setting 0", 0, 0, true}}) {
        board::BoardPage p = samplePage();
        p.row(kOwnRow).Presence = "2";
        p.row(kOwnRow).UpdateTime = clock.now() - c.hoursAgo * platform::kHour;
        writePage(1, p);
        copy.ini("Option", "FollowSessionHours", std::to_string(c.hoursSetting));
        start();
        ASSERT_TRUE(presence->screenUnlocked());
        EXPECT_EQ(!copy->rowIsOut(kOwnRow), c.inAfterUnlock) << c.name;
        EXPECT_EQ(copy->pageState().PageModified, c.inAfterUnlock) << c.name;
        copy.tick(3);
    }
}

TEST_F(SessionPresenceTest, LockingLeavesARowThatIsAlreadyOut) {
    board::BoardPage p = samplePage();
    p.row(kOwnRow).Presence = "2";
    writePage(1, p);
    start();
    const double updated = copy->page().row(kOwnRow).UpdateTime;
    ASSERT_TRUE(presence->screenLocked());
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_EQ(copy->page().row(kOwnRow).UpdateTime, updated);
    EXPECT_EQ(presence->autoOutTime(), 0);
}

TEST_F(SessionPresenceTest, TheNextBoardKnowsTheOutWasTheSessions) {
    copy.ini("Option", "FollowSessionHours", "8");
    start();
    ASSERT_TRUE(presence->sessionEnding()); // saved at once, no tick
    EXPECT_EQ(saved().Presence.text(), "2");
    copy->onUnload();

    // An hour later a new board starts in a new session: the out was not the
    // member's, so it does not count as set by hand.
    clock.advanceSeconds(3600);
    Copy next(clock, data.path());
    fs::copy_file(copy.iniPath(), next.iniPath(), fs::copy_options::overwrite_existing);
    next.ini("Option", "DataDir", data.path().string());
    next->onLoad();
    app::SessionPresence again(next.w());
    ASSERT_TRUE(again.boardStarted());
    next.tick(3);
    EXPECT_EQ(saved().Presence.text(), "1");
    EXPECT_EQ(again.autoOutTime(), 0);
}

TEST_F(SessionPresenceTest, TheOwnGroupIsShownFirst) {
    copy.ini("Save", "GroupIndex", "2");
    start();
    ASSERT_EQ(copy->selectedGroupIndex(), 1);
    ASSERT_TRUE(presence->screenLocked());
    EXPECT_EQ(copy->selectedGroupIndex(), 0);
    copy.tick(3);
    EXPECT_EQ(saved().Presence.text(), "2");
}

TEST_F(SessionPresenceTest, NothingHappensWhenOffOrWithoutAJumpMark) {
    for (const auto& [key, value] : {std::pair{"FollowSession", "0"}, std::pair{"Whereabouts", "0"}}) {
        copy.ini(std::string(key) == "FollowSession" ? "Option" : "Jump", key, value);
        start();
        EXPECT_TRUE(presence->screenLocked());
        EXPECT_TRUE(presence->sessionEnding());
        EXPECT_FALSE(copy->pageState().PageModified) << key;
        EXPECT_FALSE(copy->rowIsOut(kOwnRow)) << key;
        copy.ini("Option", "FollowSession", "1");
        copy.ini("Jump", "Whereabouts", std::to_string(kOwnRow));
    }
}

TEST_F(SessionPresenceTest, ABusyPageFollowsTheBusyRules) {
    start();
    OtherCopyLock other(page(1));
    ASSERT_TRUE(presence->sessionEnding());
    EXPECT_EQ(copy.prompter.messages, std::vector<std::string>{app::kBusyMessage});
    EXPECT_EQ(saved().Presence.text(), "1");
    EXPECT_FALSE(copy->pageState().PageModified);
}

TEST_F(SessionPresenceTest, AnOpenDialogPutsTheChangeOff) {
    start();
    bool taken = true;
    copy.host.action = [&](app::BoardWindow&) { taken = presence->screenLocked(); };
    copy->onMenuOption();
    EXPECT_FALSE(taken);
    EXPECT_FALSE(copy->rowIsOut(kOwnRow));
    EXPECT_TRUE(presence->screenLocked()); // closed: now it can
    EXPECT_TRUE(copy->rowIsOut(kOwnRow));
}

} // namespace
} // namespace korvant::testing
