// Two or three copies of the board in one process over one data directory,
// each with its own settings directory, driven tick by tick on one clock.

#include "app/app_fixture.h"
#include "board/page_store.h"

namespace korvant::testing {
namespace {

// Checks that copies sharing one page file neither overwrite each other's saves nor miss them. A
// typed text goes from one copy through its ticks, which take the lock and later save, to the
// file, and from there to the other copies at their refresh. The tests look at three places: the
// file through onDisk, a copy's screen texts, and the messages its prompter collected. Settings
// and further page files are written before start, which loads the copies; after that nothing
// moves until tick is called.
class Copies : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(page(1), pageBytes(samplePage()));
        // All three are built for every test, but one that is left out of start and tick is
        // neither loaded nor driven.
        for (int i = 0; i < 3; ++i)
            copies.push_back(std::make_unique<Copy>(clock, data.path()));
    }
    // Numbered from 1: copy(1) is copies[0], and copy(0) or copy(4) throws from at().
    Copy& copy(int n) { return *copies.at(static_cast<std::size_t>(n - 1)); }
    fs::path page(int group) const { return groupPageFile(data.path(), group); }
    void start(std::initializer_list<int> which) {
        for (int n : which)
            copy(n)->onLoad();
    }
    // One second passes and every started copy's timer ticks.
    void tick(std::initializer_list<int> which, int seconds = 1) {
        // The clock moves first, then the copies tick in the order listed, all at the same
        // instant: tick({1, 2}, 3) makes six onTick calls, copy 1 ahead of copy 2 each second. A
        // copy left out stays as it was, which is how tests keep one from refreshing.
        for (int s = 0; s < seconds; ++s) {
            clock.advanceSeconds(1);
            for (int n : which)
                copy(n)->onTick();
        }
    }
    // Parsed afresh from the file at each call, so it shows what was saved and not what a copy
    // holds in memory.
    board::BoardPage onDisk(int group = 1) const { return board::parsePageFile(readFile(page(group))).page; }

    // Declared before copies, so the clock and the data directory outlive the copies built on
    // them.
    platform::ManualClock clock{platform::toSerial(2026, 3, 5, 9, 0, 0)};
    TempDir data{"shared"};
    std::vector<std::unique_ptr<Copy>> copies;
};

TEST_F(Copies, TheSecondTypistIsRefusedAndThenSeesTheFirstOnesPage) {
    start({1, 2});
    copy(1).type(2, "一号の入力");
    tick({1, 2}); // copy 1 takes the lock, which touches the file
    ASSERT_TRUE(copy(1)->pageState().PageLocked);
    copy(2).type(5, "二号の入力");
    tick({1, 2}); // copy 2: the date differs from its stamp: busy
    EXPECT_EQ(copy(2).prompter.messages, (std::vector<std::string>{app::kBusyMessage}));
    EXPECT_FALSE(copy(2)->pageState().PageModified);
    EXPECT_EQ(copy(2)->whereaboutsText(5), "行先5"); // the refused text is not kept to be saved later
    tick({1, 2}); // copy 1 saves after the pause
    EXPECT_FALSE(copy(1)->pageState().PageLocked);
    EXPECT_EQ(onDisk().row(2).WhereaboutsText.text(), "一号の入力");
    EXPECT_EQ(onDisk().row(5).WhereaboutsText.text(), "行先5");
    tick({1, 2}, 6); // copy 2's refresh
    EXPECT_EQ(copy(2)->whereaboutsText(2), "一号の入力");
    EXPECT_EQ(copy(2)->whereaboutsText(5), "行先5");
    // Typed again, it goes through.
    copy(2).type(5, "二号の入力");
    // Three ticks are enough to take the lock, wait out the pause and save.
    tick({1, 2}, 3);
    EXPECT_EQ(onDisk().row(2).WhereaboutsText.text(), "一号の入力");
    EXPECT_EQ(onDisk().row(5).WhereaboutsText.text(), "二号の入力");
    // Still the one message from the first attempt, so the second typing was not refused.
    EXPECT_EQ(copy(2).prompter.messages.size(), 1u);
    tick({1, 2}, 6);
    EXPECT_EQ(copy(1)->whereaboutsText(5), "二号の入力");
}

TEST_F(Copies, TypingAfterAnotherCopysUnseenSaveIsRefused) {
    start({1, 2});
    copy(1).type(3, "先に保存");
    // Only copy 1 ticks, so it saves and lets go of the lock while copy 2 still shows the older
    // page.
    tick({1}, 3);
    ASSERT_EQ(onDisk().row(3).WhereaboutsText.text(), "先に保存");
    copy(2).type(3, "後から入力"); // copy 2 has not refreshed yet
    tick({2});
    EXPECT_EQ(copy(2).prompter.messages, (std::vector<std::string>{app::kBusyMessage}));
    EXPECT_EQ(onDisk().row(3).WhereaboutsText.text(), "先に保存");
    tick({2}, 6);
    EXPECT_EQ(copy(2)->whereaboutsText(3), "先に保存");
}

TEST_F(Copies, RefreshesFailWhileTheLockIsHeldAndTheScreensStay) {
    start({1, 2, 3});
    const std::string before = readFile(page(1));
    // Copy 1 keeps typing for twelve seconds, holding the lock throughout.
    for (int s = 0; s < 12; ++s) {
        // Typing before each tick keeps the pause from ever running out. Twelve seconds is also
        // longer than the six ticks a refresh needs, so the other copies' refreshes do come due
        // under the lock.
        copy(1).type(1, "入力中" + std::to_string(s));
        tick({1, 2, 3});
        EXPECT_EQ(readFile(page(1)), before) << s; // intact while locked
        EXPECT_EQ(copy(2)->whereaboutsText(1), "行先1") << s;
        EXPECT_EQ(copy(3)->memberCaption(10), "名前10") << s;
    }
    EXPECT_TRUE(copy(1)->pageState().PageLocked);
    // A refresh that fails stays silent; the busy message is for edits.
    EXPECT_TRUE(copy(2).prompter.messages.empty());
    tick({1, 2, 3}); // the pause: copy 1 saves
    ASSERT_FALSE(copy(1)->pageState().PageLocked);
    tick({1, 2, 3}, 6); // within Interval plus a tick
    // The last text typed, as s ran from 0 to 11.
    EXPECT_EQ(copy(2)->whereaboutsText(1), "入力中11");
    EXPECT_EQ(copy(3)->whereaboutsText(1), "入力中11");
    EXPECT_EQ(copy(2)->memberCaption(10), "名前10");
}

TEST_F(Copies, TheBackupHoldsThePageFromBeforeTheEditBegunByTyping) {
    for (int n : {1, 2})
        copy(n).ini("Save", "GroupIndex", "3");
    writeFile(page(3), pageBytes(samplePage("v1")));
    const std::string v1 = readFile(page(3));
    start({1, 2});
    copy(1).type(4, "v2");
    tick({1, 2}, 3);
    EXPECT_EQ(readFile(data.path() / "GROUP03.BAK"), v1);
    const std::string v2 = readFile(page(3));
    // Copy 2 must refresh to v2 first, or its typing would be refused as in the tests above.
    tick({1, 2}, 6);
    copy(2).type(4, "v3");
    tick({1, 2}, 3);
    EXPECT_EQ(readFile(data.path() / "GROUP03.BAK"), v2);
    EXPECT_EQ(onDisk(3).row(4).WhereaboutsText.text(), "v3");
    // The list menus save without a backup.
    copy(2)->onMenuListName();
    // A backup made here would have replaced v2 with the page holding v3.
    EXPECT_EQ(readFile(data.path() / "GROUP03.BAK"), v2);
}

TEST_F(Copies, BeginPageEditWhileAnotherCopyHoldsThePage) {
    start({1, 2});
    copy(1).type(1, "一号");
    tick({1, 2});
    copy(2).type(2, "二号, 未保存");
    // Called with no tick after the typing, so copy 2 meets the lock through the menu and not
    // through its timer. The editor stays closed and the unsaved text is dropped.
    copy(2)->onMenuListReturn();
    EXPECT_TRUE(copy(2).host.opened.empty());
    EXPECT_EQ(copy(2).prompter.messages, (std::vector<std::string>{app::kBusyMessage}));
    EXPECT_FALSE(copy(2)->pageState().PageModified);
    tick({1, 2}, 2);
    EXPECT_EQ(onDisk().row(1).WhereaboutsText.text(), "一号");
    EXPECT_EQ(onDisk().row(2).WhereaboutsText.text(), "行先2");
}

TEST_F(Copies, BeginPageEditAfterAnUnseenSaveRefuses) {
    start({1, 2});
    copy(1).type(1, "一号の保存");
    tick({1}, 3);
    const std::string saved = readFile(page(1));
    // Nothing was typed in copy 2 and copy 1 has finished its save; the older page alone is reason
    // to refuse.
    copy(2)->onMenuListName();
    EXPECT_TRUE(copy(2).host.opened.empty());
    EXPECT_EQ(copy(2).prompter.messages, (std::vector<std::string>{app::kBusyMessage}));
    EXPECT_EQ(readFile(page(1)), saved); // copy 2's older page did not overwrite it
    tick({2}, 6);
    EXPECT_EQ(copy(2)->whereaboutsText(1), "一号の保存");
    copy(2)->onMenuListName();
    EXPECT_EQ(copy(2).host.opened.size(), 1u);
}

TEST_F(Copies, TheListEditorsSaveAfterAnotherCopySavedIsRefused) {
    start({1, 2});
    ASSERT_TRUE(copy(1)->BeginPageEdit());
    // Copy 1 is not ticked while its editor is open; copy 2 gets time to refresh before it types.
    tick({2}, 6);
    copy(1)->page().row(4).Name = "改名";
    copy(2).type(4, "二号");
    tick({2}, 3);
    const std::string saved = readFile(page(1));
    // The rename is given up as a whole: the file keeps copy 2's bytes, and copy 1 takes them over
    // at its next refresh.
    EXPECT_EQ(copy(1)->saveEditedLists(), app::ListSaveOutcome::changedMessageShown);
    EXPECT_EQ(readFile(page(1)), saved);
    tick({1}, 6);
    EXPECT_EQ(copy(1)->whereaboutsText(4), "二号");
}

TEST_F(Copies, TwoCopiesOnDifferentGroupsDoNotMeet) {
    writeFile(page(2), pageBytes(samplePage("two")));
    copy(2).ini("Save", "GroupIndex", "2");
    start({1, 2});
    copy(1).type(1, "group 1");
    // Same row and same seconds as copy 1, so only the separate page files keep the two edits
    // apart.
    copy(2).type(1, "group 2");
    tick({1, 2}, 3);
    EXPECT_TRUE(copy(1).prompter.messages.empty());
    EXPECT_TRUE(copy(2).prompter.messages.empty());
    EXPECT_EQ(onDisk(1).row(1).WhereaboutsText.text(), "group 1");
    EXPECT_EQ(onDisk(2).row(1).WhereaboutsText.text(), "group 2");
}

} // namespace
} // namespace korvant::testing
