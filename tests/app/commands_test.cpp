// Board commands: groups, "<" ">", "J", the jump mark, presence, focus,
// the row buttons, the menus and Esc.

#include "app/app_fixture.h"

namespace korvant::testing {
namespace {

// Runs the commands on a board of four groups. Tests that need other settings for each case build
// their own Copy over the same data directory, so page files carry over between cases while
// settings do not.
class CommandTest : public BoardTest {
protected:
    // Tags each page's texts with its group, as in "名前1g3", so a test can tell from the screen
    // which page is loaded. Nothing is loaded here, which leaves a test free to add settings
    // before start().
    void SetUp() override {
        writeCp932(data.path() / "GROUPS.DAT", "\"GROUP01.DAT\",\"営業部\"\r\n\"GROUP02.DAT\",\"総務部\"\r\n"
                                               "\"GROUP03.DAT\",\"開発部\"\r\n\"GROUP04.DAT\",\"\"\r\n");
        for (int g = 1; g <= 4; ++g)
            writePage(g, samplePage("g" + std::to_string(g)));
        copy.ini("Option", "Groups", "4");
    }
    void start() { copy->onLoad(); }
    // Takes the two digits out of "GROUP03.DAT" and gives 3. This counts from one, while
    // selectedGroupIndex() counts from zero.
    int shownGroup() { return std::stoi(copy->pageState().PageFileName.substr(5, 2)); }
};

TEST_F(CommandTest, PreviousAndNextWrapOverTheGroups) {
    struct Case {
        int from; // group index shown
        bool next;
        int to;
    };
    // The indexes run from 0 to 3: "<" from 0 wraps to 3 and ">" from 3 wraps to 0. The other two
    // cases are plain steps that end on the first and last group.
    for (const Case& c : {Case{0, false, 3}, Case{1, false, 0}, Case{3, true, 0}, Case{2, true, 3}}) {
        Copy w(clock, data.path());
        w.ini("Option", "Groups", "4");
        // The saved index counts from one, so index 0 is stored as "1".
        w.ini("Save", "GroupIndex", std::to_string(c.from + 1));
        w->onLoad();
        if (c.next)
            w->onNextGroup();
        else
            w->onPreviousGroup();
        EXPECT_EQ(w->selectedGroupIndex(), c.to) << c.from << (c.next ? " >" : " <");
        EXPECT_EQ(w->RememberedGroupIndex(), c.to);
        EXPECT_EQ(w->memberCaption(1), "名前1g" + std::to_string(c.to + 1));
        EXPECT_TRUE(w.observer.saw(app::ViewPart::GroupSelection));
    }
}

TEST_F(CommandTest, ChoosingTheGroupShownDoesNotReload) {
    start();
    // The unsaved text is the probe: loading page 1 again would put "行先2g1" back and clear the
    // modified flag.
    copy.type(2, "unsaved here");
    copy->onGroupGotFocus();
    copy->onGroupClick(0);
    copy->selectGroupIndex(0);
    EXPECT_EQ(copy->whereaboutsText(2), "unsaved here");
    EXPECT_TRUE(copy->pageState().PageModified);
}

TEST_F(CommandTest, AProgramSetSelectionEchoedByTheToolkitSwitchesOnce) {
    start();
    // The binding reports the selection it was told to show: no second switch.
    copy->selectGroupIndex(2);
    EXPECT_EQ(shownGroup(), 3);
    // With its file gone, page 3 cannot be read a second time, so the name checked below can only
    // stem from the first switch.
    fs::remove(page(3));
    copy->onGroupClick(2);
    EXPECT_EQ(copy->memberCaption(1), "名前1g3");
}

TEST_F(CommandTest, ASwitchWhileLockedSavesFirst) {
    start();
    copy.type(2, "saved on switch");
    // The change takes the lock on the tick, not while typing, so without this line the test would
    // not cover the locked case.
    copy.tick(); // locked
    ASSERT_TRUE(copy->pageState().PageLocked);
    copy->onGroupClick(1);
    EXPECT_EQ(shownGroup(), 2);
    EXPECT_FALSE(copy->pageState().PageLocked);
    EXPECT_FALSE(copy->pageState().PageModified);
    // Reads group 1's file back from disk, since the window already shows group 2 by now.
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(2).WhereaboutsText.text(), "saved on switch");
    EXPECT_EQ(copy->whereaboutsText(2), "行先2g2");
}

// A change typed less than a second before a switch or "J" has not taken
// the lock yet: it is saved all the same, not left behind.
TEST_F(CommandTest, ASwitchOrJumpSavesAChangeNotYetLocked) {
    struct Case {
        const char* name;
        void (*act)(Copy&);
    };
    for (const Case& c : {Case{"switch", [](Copy& w) { w->onGroupClick(1); }},
                          Case{"jump", [](Copy& w) { w->onJump(); }}}) {
        start();
        // Set on the live settings, so no reload is needed. The mark points to group 3, which
        // makes the jump leave page 1 just as the switch does.
        copy->settings().JumpGroup = 3;
        copy->settings().JumpRow = 4;
        copy.type(2, std::string("typed before the ") + c.name);
        // No tick comes between typing and this call, so the page is still unlocked when it is
        // left.
        c.act(copy);
        // The switch ends on group 2 and the jump on group 3; what matters to both is that page 1
        // was left.
        EXPECT_NE(shownGroup(), 1) << c.name;
        EXPECT_FALSE(copy->pageState().PageModified) << c.name;
        EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(2).WhereaboutsText.text(),
                  std::string("typed before the ") + c.name);
        EXPECT_TRUE(copy.prompter.messages.empty()) << c.name;
        // Both cases use the same window, so the next one has to begin on group 1 again.
        copy->selectGroupIndex(0);
    }
}

TEST_F(CommandTest, JumpGoesToTheMark) {
    struct Case {
        const char* name;
        int jumpGroup, jumpRow, shownBefore;
        int shownAfter; // group index
        int focus;      // 0: no focus request
    };
    // The mark's group counts from one and the expected index from zero, so a mark on group 3 ends
    // at index 2. Row 0 means no mark even though group 2 exists. Group 9 exceeds the four groups,
    // and row 11 lies past the last row.
    for (const Case& c :
         {Case{"no mark", 2, 0, 0, 0, 0}, Case{"same group", 1, 4, 0, 0, 4},
          Case{"other group", 3, 7, 0, 2, 7},
          // Marks outside the board are kept but never followed.
          Case{"group out of range", 9, 2, 0, 0, 0}, Case{"row out of range", 2, 11, 0, 0, 0}}) {
        Copy w(clock, data.path());
        w.ini("Option", "Groups", "4");
        w.ini("Jump", "Group", std::to_string(c.jumpGroup));
        w.ini("Jump", "Whereabouts", std::to_string(c.jumpRow));
        w->onLoad();
        // Drops the notices from loading, so a Focus notice found later must come from the jump.
        w.observer.changes.clear();
        w->onJump();
        EXPECT_EQ(w->selectedGroupIndex(), c.shownAfter) << c.name;
        EXPECT_EQ(w->RememberedGroupIndex(), c.shownAfter) << c.name;
        EXPECT_EQ(w->pageState().PageFileName, "GROUP0" + std::to_string(c.shownAfter + 1) + ".DAT")
            << c.name;
        if (c.focus != 0) {
            EXPECT_TRUE(w.observer.saw(app::ViewPart::Focus, c.focus)) << c.name;
            EXPECT_EQ(w->WhereaboutsFocusRow(), c.focus) << c.name;
            EXPECT_EQ(w->CurrentRow(), c.focus) << c.name;
        } else {
            // Row 1 is the current row right after loading, so these values show that the jump
            // moved nothing.
            EXPECT_EQ(w->CurrentRow(), 1) << c.name;
            EXPECT_EQ(w->WhereaboutsFocusRow(), 0) << c.name;
        }
        // The toolkit echoing the selection does not switch again.
        w->onGroupClick(w->selectedGroupIndex());
        EXPECT_FALSE(w->pageState().PageModified) << c.name;
    }
}

TEST_F(CommandTest, JumpMarkNeedsTheFocusInAWhereaboutsBox) {
    start();
    struct Case {
        const char* name;
        std::function<void(app::BoardWindow&)> focus;
    };
    // The cases run in turn on one window, so "nothing" comes first to meet the state that loading
    // leaves behind.
    for (const Case& c : {Case{"nothing", [](app::BoardWindow&) {}},
                          Case{"return", [](app::BoardWindow& w) { w.onReturnGotFocus(3); }},
                          Case{"message", [](app::BoardWindow& w) { w.onMessageGotFocus(0); }},
                          Case{"whereabouts left", [](app::BoardWindow& w) {
                                   // Row 3 did have the focus, but losing it resets the
                                   // whereabouts focus row to 0, so the earlier visit must not
                                   // count.
                                   w.onWhereaboutsGotFocus(3);
                                   w.onWhereaboutsLostFocus(3);
                                   w.onMessageGotFocus(3);
                               }}}) {
        copy.prompter.messages.clear();
        c.focus(copy.w());
        copy->onMenuJumpMark();
        EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{app::kClickWhereaboutsMessage}))
            << c.name;
        EXPECT_TRUE(copy.prompter.confirmations.empty()) << c.name;
    }
    EXPECT_EQ(copy.iniValue("Jump", "Whereabouts"), "<none>");
}

TEST_F(CommandTest, RegisteringTheJumpMark) {
    struct Case {
        const char* name;
        bool ok;
        int link;
    };
    // The cancel case keeps the link on, so that a missing Control.INI there is due to the answer
    // and not to the setting.
    for (const Case& c :
         {Case{"cancel", false, 1}, Case{"ok, link off", true, 0}, Case{"ok, link on", true, 1}}) {
        Copy w(clock, data.path());
        w.ini("Option", "Groups", "4");
        w.ini("Save", "GroupIndex", "2");
        w.ini("Option", "LinkScreenSaver", std::to_string(c.link));
        w.ini("Option", "ScreenSaverLeft", "[");
        w.ini("Option", "ScreenSaverRight", "]");
        w->onLoad();
        // Taken after loading, so that whatever loading may write is already included and the
        // cancel case can compare the whole file byte for byte.
        const std::string iniBefore = readFile(w.iniPath());
        // Two lines on purpose: only the first, "外出中", may reach the marquee, between the two
        // configured marks.
        w.type(5, "外出中\r\n夕方戻り");
        w->onWhereaboutsGotFocus(5);
        // An empty script answers OK, so the cancel case needs its false queued before the menu is
        // called.
        w.prompter.answers.push_back(c.ok);
        w->onMenuJumpMark();
        ASSERT_EQ(w.prompter.confirmations.size(), 1u) << c.name;
        // The title comes from the second record of GROUPS.DAT and the name from row 5 of page 2.
        EXPECT_EQ(w.prompter.confirmations[0], "ジャンプ先として登録します。\r\r総務部\r名前5g2") << c.name;
        const std::string marquee =
            platform::GetPrivateProfileString("Screen Saver.Marquee", "Text", "<none>", 256, w.controlIni());
        if (!c.ok) {
            EXPECT_EQ(readFile(w.iniPath()), iniBefore) << c.name;
            EXPECT_FALSE(fs::exists(w.controlIni())) << c.name;
            EXPECT_EQ(w->settings().JumpRow, 0) << c.name;
            continue;
        }
        EXPECT_EQ(w->settings().JumpGroup, 2) << c.name;
        EXPECT_EQ(w->settings().JumpRow, 5) << c.name;
        EXPECT_EQ(w.iniValue("Jump", "Group"), "2") << c.name;
        EXPECT_EQ(w.iniValue("Jump", "Whereabouts"), "5") << c.name;
        if (c.link == 1) {
            EXPECT_EQ(marquee, "[外出中]") << c.name;
            EXPECT_EQ(w->pageState().MarqueeText, "[外出中]");
        } else {
            EXPECT_FALSE(fs::exists(w.controlIni())) << c.name;
        }
        EXPECT_FALSE(w->pageState().MarqueePending) << c.name; // unchanged
    }
}

TEST_F(CommandTest, PresenceToggle) {
    struct Case {
        const char* name;
        int row; // samplePage: even rows out (red), odd rows in (white)
        int autoClear;
        app::Rgb after;
        bool cleared;
    };
    // Clearing needs both the setting and a change to white. The last case keeps the setting on
    // and turns a row red, and its texts must stay.
    for (const Case& c : {Case{"red to white", 2, 0, app::kWhite, false},
                          Case{"red to white, autoclear", 2, 1, app::kWhite, true},
                          Case{"white to red, autoclear", 3, 1, app::kRed, false}}) {
        Copy w(clock, data.path());
        w.ini("Option", "AutoClear", std::to_string(c.autoClear));
        w->onLoad();
        // Moves the clock without a tick, so the change gets a time later than loading while the
        // page is not yet saved.
        clock.advanceSeconds(1);
        w->onMemberClick(c.row);
        EXPECT_EQ(w->memberBackground(c.row), c.after) << c.name;
        EXPECT_EQ(w->whereaboutsText(c.row).empty(), c.cleared) << c.name;
        EXPECT_EQ(w->returnText(c.row).empty(), c.cleared) << c.name;
        // The message survives in all three cases; clearing covers the whereabouts and return
        // texts alone.
        EXPECT_FALSE(w->messageText(c.row).empty()) << c.name;
        EXPECT_TRUE(w->pageState().PageModified) << c.name;
        EXPECT_EQ(w->pageState().LastChangeTime, clock.now()) << c.name;
        EXPECT_EQ(w->page().row(c.row).UpdateTime, clock.now()) << c.name;
        EXPECT_EQ(w->CurrentRow(), c.row) << c.name;
        // The ticks give the window time to lock and save, so the checks below can read the result
        // from the file.
        w.tick(3);
        const board::PageFileRead saved = board::parsePageFile(readFile(page(1)));
        EXPECT_EQ(saved.page.row(c.row).Presence.text(), c.after == app::kRed ? "2" : "1") << c.name;
        EXPECT_EQ(saved.page.row(c.row).WhereaboutsText.empty(), c.cleared) << c.name;
        // The next case loads the same file, so the sample page is put back to restore its
        // presence and texts.
        writePage(1, samplePage("g1"));
    }
}

TEST_F(CommandTest, AutoClearOnTheJumpRowPreparesTheMarquee) {
    copy.ini("Option", "LinkScreenSaver", "1");
    copy.ini("Jump", "Group", "1");
    copy.ini("Jump", "Whereabouts", "2");
    copy.ini("Option", "AutoClear", "1");
    copy.ini("Option", "ScreenSaverLeft", "L");
    start();
    // Row 2 starts out as red and is also the jump mark. The click empties its whereabouts, which
    // leaves just the left mark "L" as the marquee text.
    copy->onMemberClick(2);
    EXPECT_TRUE(copy->pageState().MarqueePending);
    EXPECT_EQ(copy->pageState().MarqueeText, "L");
}

TEST_F(CommandTest, FocusTracking) {
    start();
    EXPECT_EQ(copy->CurrentRow(), 1);
    copy->onWhereaboutsGotFocus(6);
    EXPECT_EQ(copy->WhereaboutsFocusRow(), 6);
    EXPECT_EQ(copy->CurrentRow(), 6);
    // Losing the focus resets the whereabouts focus row but keeps the current row, so the two
    // values part here.
    copy->onWhereaboutsLostFocus(6);
    EXPECT_EQ(copy->WhereaboutsFocusRow(), 0);
    EXPECT_EQ(copy->CurrentRow(), 6);
    copy->onReturnGotFocus(8);
    EXPECT_EQ(copy->CurrentRow(), 8);
    // Row 0 is valid for messages, and the current row has to follow it down to 0 instead of
    // staying at 8.
    copy->onMessageGotFocus(0);
    EXPECT_EQ(copy->CurrentRow(), 0);
    copy->onMessageGotFocus(10);
    EXPECT_EQ(copy->CurrentRow(), 10);
}

TEST_F(CommandTest, RowButtonsOpenTheZoomEditor) {
    start();
    copy->onBListW(3);
    copy->onBListR(10);
    copy->onBListM(0);
    copy->onBListM(7);
    // Stops the test if an opening is missing, because the entries are indexed below.
    ASSERT_EQ(copy.host.opened.size(), 4u);
    const auto& o = copy.host.opened;
    EXPECT_EQ(o[0].dialog, "zoom");
    EXPECT_EQ(o[0].zoomField, "Whereabouts");
    EXPECT_EQ(o[0].currentRow, 3);
    EXPECT_EQ(o[1].zoomField, "Return");
    EXPECT_EQ(o[1].currentRow, 10);
    EXPECT_EQ(o[2].zoomField, "Message");
    EXPECT_EQ(o[2].currentRow, 0);
    EXPECT_EQ(o[3].currentRow, 7);
    // The host recorded this flag while each dialog was open; the check after the loop sees it
    // lowered again.
    for (const auto& each : o)
        EXPECT_TRUE(each.dialogOpenFlag);
    EXPECT_FALSE(copy->dialogOpen());
}

TEST_F(CommandTest, ListMenusSaveFirstAndOpenTheEditor) {
    start();
    struct Case {
        void (app::BoardWindow::*menu)();
        const char* kind;
    };
    for (const Case& c : {Case{&app::BoardWindow::onMenuListName, "Name"},
                          Case{&app::BoardWindow::onMenuListWhereabouts, "Whereabouts"},
                          Case{&app::BoardWindow::onMenuListReturn, "Return"},
                          Case{&app::BoardWindow::onMenuListMessage, "Message"}}) {
        copy.host.opened.clear();
        // Each case types a different text, so an earlier case's save cannot pass for this one's.
        // No tick follows, which leaves the saving to the menu command itself.
        copy.type(1, std::string("before ") + c.kind);
        (copy.w().*c.menu)();
        ASSERT_EQ(copy.host.opened.size(), 1u) << c.kind;
        EXPECT_EQ(copy.host.opened[0].listKind, c.kind);
        EXPECT_FALSE(copy->pageState().PageModified);
        EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(1).WhereaboutsText.text(),
                  std::string("before ") + c.kind);
    }
    // "&Group" saves a change too before the dialog waits for the user.
    copy.host.opened.clear();
    copy.type(1, "saved before the dialog");
    copy->onMenuListGroup();
    // at() throws if no dialog was opened. The record is not cleared before the options menu, so
    // that dialog is entry 1.
    EXPECT_EQ(copy.host.opened.at(0).listKind, "Group");
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(1).WhereaboutsText.text(),
              "saved before the dialog");
    copy->onMenuOption();
    EXPECT_EQ(copy.host.opened.at(1).dialog, "options");
}

TEST_F(CommandTest, EscMinimises) {
    start();
    // Minimising must also reach the observer as a WindowState change, not just set the flag.
    copy->onClock3Click();
    EXPECT_TRUE(copy->minimized());
    EXPECT_TRUE(copy.observer.saw(app::ViewPart::WindowState));
    copy->setMinimized(false);
    EXPECT_FALSE(copy->minimized());
}

TEST_F(CommandTest, TheGroupListIsReloadedWithoutSwitching) {
    // Stored counting from one, so group 3 is loaded and the remembered index is 2.
    copy.ini("Save", "GroupIndex", "3");
    start();
    copy.type(2, "kept");
    // The group title editor's steps: remember, reload the list, select again.
    const int remembered = copy->selectedGroupIndex();
    // The new list has three records while the setting still says four groups, so the fourth entry
    // comes out empty.
    writeCp932(data.path() / "GROUPS.DAT",
               "\"GROUP01.DAT\",\"A\"\r\n\"GROUP02.DAT\",\"B\"\r\n\"GROUP03.DAT\",\"C\"\r\n");
    copy->LoadGroupList();
    // Reloading the list drops the selection to -1, which is why the index has to be remembered
    // beforehand.
    EXPECT_EQ(copy->selectedGroupIndex(), -1);
    EXPECT_EQ(copy->groupEntries(), (std::vector<std::string>{"A", "B", "C", ""}));
    copy->selectGroupIndex(remembered);
    EXPECT_EQ(copy->selectedGroupIndex(), 2);
    // The text was never saved, so it would be lost if selecting the same group again read page 3
    // from its file.
    EXPECT_EQ(copy->whereaboutsText(2), "kept");
}

} // namespace
} // namespace korvant::testing
