// The one-second tick: clock and caption, change tracking, the grey rule,
// save after the pause, refresh, the F2 display and the marquee text.

#include "app/alloc_counter.h"
#include "app/app_fixture.h"
#include "board/page_store.h"

namespace korvant::testing {
namespace {

using platform::toSerial;

// The clock text pads month and day to two digits and the caption leaves them bare, so 5 March is
// 03/05 in one and 3/5 in the other, while 31 December looks the same in both. Hours and minutes
// are padded in both. The seconds are set to 30 and must appear in neither.
TEST_F(BoardTest, ClockAndCaptionForms) {
    struct Case {
        int y, mo, d, h, mi;
        const char* clockText;
        const char* caption;
    };
    for (const Case& c : {Case{2024, 3, 5, 9, 7, "03/05 (Tue) 09:07", "Korvant  3/5 (Tue) 09:07"},
                          Case{2026, 12, 31, 23, 59, "12/31 (Thu) 23:59", "Korvant  12/31 (Thu) 23:59"},
                          Case{2026, 3, 1, 0, 0, "03/01 (Sun) 00:00", "Korvant  3/1 (Sun) 00:00"}}) {
        clock.set(c.y, c.mo, c.d, c.h, c.mi, 30);
        copy->onTick();
        EXPECT_EQ(copy->clockText(), c.clockText);
        EXPECT_EQ(copy->caption(), c.caption);
        EXPECT_FALSE(copy->clockRed());
    }
}

TEST_F(BoardTest, ChangeTrackingRunsOnlyForRealChanges) {
    writePage(1, samplePage());
    copy->onLoad();
    // This is the time row 2 brings from the file. Cases that must not stamp the row expect it
    // unchanged.
    const double loadedTime = copy->page().row(2).UpdateTime;
    // The clock moves to another moment than the loaded update time, so a fresh stamp and an
    // untouched one cannot be confused below.
    clock.set(2026, 3, 5, 9, 0, 3);
    const double now = clock.now();

    struct Case {
        const char* name;
        std::function<void(app::BoardWindow&)> act;
        bool modified;
        double updateTimeOfRow2;
    };
    // Whereabouts and return time stamp the row; messages mark the page modified but leave the
    // row's time alone. Index 0 addresses the page message instead of a row. Setting a text the
    // field already holds counts as no change, whether it comes from the field itself or through
    // setFieldText, and row 11 is ignored.
    const std::vector<Case> cases = {
        {"same whereabouts", [](app::BoardWindow& w) { w.onWhereaboutsChange(2, "行先2"); }, false,
         loadedTime},
        {"whereabouts", [](app::BoardWindow& w) { w.onWhereaboutsChange(2, "会議室"); }, true, now},
        {"return", [](app::BoardWindow& w) { w.onReturnChange(2, "15:00"); }, true, now},
        {"message", [](app::BoardWindow& w) { w.onMessageChange(2, "電話下さい"); }, true, loadedTime},
        {"page message", [](app::BoardWindow& w) { w.onMessageChange(0, "本日休業"); }, true, loadedTime},
        {"zoom editor text", [](app::BoardWindow& w) { w.setFieldText(app::Field::Return, 2, "明日"); }, true,
         now},
        {"zoom editor same text",
         [](app::BoardWindow& w) { w.setFieldText(app::Field::Message, 2, "伝言2"); }, false, loadedTime},
        {"row out of range", [](app::BoardWindow& w) { w.onWhereaboutsChange(11, "x"); }, false, loadedTime},
    };
    for (const Case& c : cases) {
        copy->LoadPage(); // back to the file's page
        ASSERT_FALSE(copy->pageState().PageModified);
        c.act(copy.w());
        EXPECT_EQ(copy->pageState().PageModified, c.modified) << c.name;
        EXPECT_EQ(copy->page().row(2).UpdateTime, c.updateTimeOfRow2) << c.name;
        // The cases share one copy and one clock time, so a LastChangeTime left by an earlier case
        // would prove nothing about a case that changed nothing.
        if (c.modified) {
            EXPECT_EQ(copy->pageState().LastChangeTime, now) << c.name;
        }
    }
}

TEST_F(BoardTest, TypingTakesTheLockAtOnceAndSavesAfterThePause) {
    writePage(1, samplePage());
    copy->onLoad();
    const std::string before = readFile(page(1));
    // The stamp is remembered from the load, because taking the lock changes the file's date
    // without changing its bytes.
    platform::FileStamp loaded = copy->pageState().PageStamp;

    copy.tick();
    copy.type(3, "出張");
    copy.tick(); // branch c: the lock
    EXPECT_TRUE(copy->pageState().PageLocked);
    // Locked, the page is untouched on disk but carries a new date.
    EXPECT_EQ(readFile(page(1)), before);
    platform::FileStamp touched;
    ASSERT_TRUE(platform::readStamp(page(1), touched).ok());
    EXPECT_NE(touched, loaded);
    // The backup holds the page as it was.
    EXPECT_EQ(readFile(data.path() / "GROUP01.BAK"), before);

    // Typing on without a pause longer than the delay keeps it locked: each
    // tick comes one second after the last change.
    for (int i = 0; i < 4; ++i) {
        // Each round types a different text, so each one is a real change and restarts the pause.
        // With one tick per round the pause only reaches one second.
        copy.type(3, "出張" + std::to_string(i));
        copy.tick();
        EXPECT_TRUE(copy->pageState().PageLocked) << i;
        EXPECT_EQ(readFile(page(1)), before) << i;
    }
    copy.tick(); // two seconds: the pause is longer than the delay
    EXPECT_FALSE(copy->pageState().PageLocked);
    EXPECT_FALSE(copy->pageState().PageModified);
    // The file is parsed again from disk, so the check covers what another copy would read and not
    // just the page in memory. The last text typed, 出張3, is the one that counts.
    const board::PageFileRead saved = board::parsePageFile(readFile(page(1)));
    EXPECT_EQ(saved.records, 161);
    EXPECT_EQ(saved.page.row(3).WhereaboutsText.text(), "出張3");
    platform::FileStamp after;
    ASSERT_TRUE(platform::readStamp(page(1), after).ok());
    // The save renews the stamp kept in memory, so it equals the one on disk again and no longer
    // the one from the load.
    EXPECT_EQ(copy->pageState().PageStamp, after);
    EXPECT_TRUE(copy.prompter.messages.empty());
}

TEST_F(BoardTest, SavingTakesWhatTheUserSees) {
    board::BoardPage p = samplePage();
    writePage(1, p);
    // The limit is one hour, so at 9:30 a row updated at 8:01 has been stale since 9:01. Grey is a
    // matter of display, and the checks below show that it does not leak into the saved presence.
    copy.ini("Option", "PastHours", "1");
    clock.set(2026, 3, 4, 9, 30, 0); // rows updated 8:01 to 8:10 are stale after 9:10
    copy->onLoad();
    copy.tick();
    EXPECT_EQ(copy->memberBackground(1), app::kGrey);
    EXPECT_EQ(copy->memberBackground(2), app::kGrey);
    copy->onMemberClick(1); // grey turns red, whatever it was
    EXPECT_EQ(copy->memberBackground(1), app::kRed);
    // Double quotes are saved as single quotes, while the line break in the page message must
    // survive the trip through the file unchanged.
    copy.type(5, "\"引用\"");
    copy->onMessageChange(0, "今日は\r\n二行");
    // Three ticks cover both steps, taking the lock and then saving once the pause is longer than
    // the delay.
    copy.tick(3);
    ASSERT_FALSE(copy->pageState().PageModified);
    const board::PageFileRead saved = board::parsePageFile(readFile(page(1)));
    EXPECT_EQ(saved.page.row(1).Presence.text(), "2");
    EXPECT_EQ(saved.page.row(2).Presence.text(), "2"); // grey keeps what was loaded
    // Row 3, updated at 8:03, is stale as well, yet its loaded 1 is saved and not replaced by
    // anything derived from the grey.
    EXPECT_EQ(saved.page.row(3).Presence.text(), "1");
    EXPECT_EQ(saved.page.row(5).WhereaboutsText.text(), "'引用'");
    EXPECT_EQ(saved.page.PageMessage.text(), "今日は\r\n二行");
    // The page in memory holds what was written; the screen keeps what was typed.
    EXPECT_EQ(copy->page().row(5).WhereaboutsText.text(), "'引用'");
    EXPECT_EQ(copy->whereaboutsText(5), "\"引用\"");
    // The update time must come back from the file as exactly the value in memory, without loss
    // from being written as text or rounded.
    EXPECT_EQ(saved.page.row(1).UpdateTime, copy->page().row(1).UpdateTime);
}

// A row turns grey only when its age is greater than PastHours. With a limit of 1, an update at
// 9:00:00 is still red at 10:00:00 and grey at 10:00:01. A limit of 0 switches the rule off, so
// even ten hours later the row stays red.
TEST_F(BoardTest, GreyRule) {
    struct Case {
        int pastHours;
        int minutesAfterNine; // the tick's time, seconds 0 or 1 given below
        int second;
        bool grey;
    };
    // Row 1 updated at 9:00:00; row 2 never.
    for (const Case& c : {Case{0, 600, 0, false}, Case{1, 59, 59, false}, Case{1, 60, 0, false},
                          Case{1, 60, 1, true}, Case{2, 90, 0, false}, Case{2, 121, 0, true}}) {
        board::BoardPage p;
        p.row(1).Name = "a";
        p.row(1).Presence = "2";
        p.row(1).UpdateTime = toSerial(2026, 3, 5, 9, 0, 0);
        // Row 2 has a name but neither presence nor update time, so it stays white however late
        // the tick comes.
        p.row(2).Name = "b";
        writePage(1, p);
        // A new copy per case keeps the colours of one case out of the next, and its PastHours is
        // in place before onLoad.
        Copy c1(clock, data.path());
        c1.ini("Option", "PastHours", std::to_string(c.pastHours));
        clock.set(2026, 3, 5, 9, 0, 0);
        c1->onLoad();
        // The minutes are split into hours and minutes here: 121 becomes 11:01.
        clock.set(2026, 3, 5, 9 + (c.minutesAfterNine / 60), c.minutesAfterNine % 60, c.second);
        c1->onTick();
        EXPECT_EQ(c1->memberBackground(1), c.grey ? app::kGrey : app::kRed)
            << c.pastHours << "h at +" << c.minutesAfterNine << "m" << c.second << "s";
        EXPECT_EQ(c1->memberBackground(2), app::kWhite);
    }
}

TEST_F(BoardTest, AReloadTurnsGreyBackAndTheNextTickGreysAgain) {
    board::BoardPage p = samplePage();
    writePage(1, p);
    copy.ini("Option", "PastHours", "1");
    clock.set(2026, 3, 4, 12, 0, 0);
    copy->onLoad();
    copy.tick();
    EXPECT_EQ(copy->memberBackground(2), app::kGrey);
    // Only the name changes. The update times stay old, so the rows are as stale after the reload
    // as before it.
    p.row(1).Name = "新しい名前";
    writePage(1, p);
    copy.tick(4);
    EXPECT_EQ(copy->memberCaption(1), "名前1");
    copy.tick(); // the refresh reloads ...
    // The reload paints the colour of the loaded presence. Greying is left to a later tick, hence
    // one second of red in between.
    EXPECT_EQ(copy->memberBackground(2), app::kRed);
    copy.tick(); // ... and one tick later the stale rows are grey again
    EXPECT_EQ(copy->memberBackground(2), app::kGrey);
    EXPECT_EQ(copy->memberCaption(1), "新しい名前");
}

TEST_F(BoardTest, RefreshShowsAnotherCopysSaveWithinTheInterval) {
    writePage(1, samplePage());
    copy->onLoad();
    // The other copy's save falls one second after the load, so the ticks that follow run from +2.
    // At +5 the old name must still show, because the refresh waits until more than the interval
    // has passed.
    clock.advanceSeconds(1);
    writePage(1, samplePage("other"));
    for (int s = 2; s <= 5; ++s) {
        copy.tick();
        EXPECT_EQ(copy->memberCaption(1), "名前1") << "at +" << s;
    }
    copy.tick(); // +6: later than Interval after the load
    EXPECT_EQ(copy->memberCaption(1), "名前1other");
    EXPECT_FALSE(copy->pageState().PageModified);
}

TEST_F(BoardTest, MinimisedRefreshFollowsRefreshWhenIcon) {
    for (int whenIcon : {0, 1}) {
        // The plain page is written again for each pass, since the pass before left the other
        // copy's version on disk.
        writePage(1, samplePage());
        Copy c(clock, data.path());
        c.ini("Refresh", "RefreshWhenIcon", std::to_string(whenIcon));
        c->onLoad();
        c->setMinimized(true);
        clock.advanceSeconds(1);
        writePage(1, samplePage("other"));
        // Twelve ticks are enough for two refreshes, so an old name afterwards means that the
        // refresh was held back and not merely late.
        c.tick(12);
        EXPECT_EQ(c->memberCaption(1), whenIcon == 1 ? "名前1other" : "名前1") << whenIcon;
        // Restored: looked at again at the next refresh interval, not at once.
        c->setMinimized(false);
        if (whenIcon == 0) {
            // By now 14 seconds have passed since the load, yet the first tick after restoring
            // does not reload. The refresh comes only within the five ticks after that.
            c.tick();
            EXPECT_EQ(c->memberCaption(1), "名前1");
            c.tick(5);
            EXPECT_EQ(c->memberCaption(1), "名前1other");
        }
    }
}

TEST_F(BoardTest, AnIdleTickNeitherReadsTheFileNorAllocates) {
    writePage(1, samplePage());
    copy->onLoad();
    copy.tick(); // the caption texts reach their length once
    const platform::FileStamp stamp = copy->pageState().PageStamp;
    fs::rename(data.path(), data.path().string() + ".gone"); // any file access would now fail
    long allocations = 0;
    {
        // The count covers just this scope. The expectations stand outside it, so what they
        // allocate themselves is not counted.
        CountAllocations counting(allocations);
        for (int i = 0; i < 4; ++i) {
            clock.advanceSeconds(1); // +2 to +5: idle, before the refresh is due
            copy->onTick();
        }
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(copy->pageState().PageStamp, stamp); // no failed stat has reset it
    copy.tick();                                   // +6: the one stat of the interval fails
    // The share is out of reach: said on screen, the page and its stamp kept.
    EXPECT_EQ(copy->pageState().PageStamp, stamp);
    // The status names the data directory that cannot be reached, and the caption repeats the
    // status, so it can be read from the title too. No message box may appear.
    EXPECT_NE(copy->statusText().find(copy->dataDir()), std::string::npos) << copy->statusText();
    EXPECT_NE(copy->caption().find(copy->statusText()), std::string::npos);
    EXPECT_EQ(copy->memberCaption(1), "名前1");
    EXPECT_TRUE(copy.prompter.messages.empty());
    // The directory gets its own name back, so that the fixture finds it where it expects it.
    fs::rename(data.path().string() + ".gone", data.path());
}

TEST_F(BoardTest, F2ShowsTheUpdateTimeOfAWhereaboutsRow) {
    writePage(1, samplePage()); // row 4 updated 3/4 08:04 (a Wednesday)
    copy->onLoad();
    copy.tick();

    copy->onWhereaboutsKeyDown(4, 65); // another key: nothing
    EXPECT_FALSE(copy->pageState().UpdateTimeShown);
    copy->onWhereaboutsKeyDown(4, app::kKeyF2);
    EXPECT_TRUE(copy->pageState().UpdateTimeShown);
    EXPECT_EQ(copy->clockText(), "{ 03/04 (Wed) 08:04 }");
    EXPECT_EQ(copy->caption(), "Korvant  { 3/4 (Wed) 08:04 }");
    EXPECT_TRUE(copy->clockRed());
    // The clock moves on while the key is held, so a tick that overwrote the display would show
    // 09:05 here.
    clock.set(2026, 3, 5, 9, 5, 0);
    copy->onTick(); // the timer leaves the display alone
    EXPECT_EQ(copy->clockText(), "{ 03/04 (Wed) 08:04 }");
    // Releasing the key restores the current time at once. No tick runs between here and the
    // checks.
    copy->onWhereaboutsKeyUp(4, app::kKeyF2);
    EXPECT_FALSE(copy->pageState().UpdateTimeShown);
    EXPECT_FALSE(copy->clockRed());
    EXPECT_EQ(copy->clockText(), "03/05 (Thu) 09:05");
    EXPECT_EQ(copy->caption(), "Korvant  3/5 (Thu) 09:05");

    // A row without an update time shows nothing.
    board::BoardPage empty;
    writePage(1, empty);
    copy->LoadPage();
    copy->onWhereaboutsKeyDown(4, app::kKeyF2);
    EXPECT_FALSE(copy->pageState().UpdateTimeShown);
    EXPECT_FALSE(copy->clockRed());
    // A key release with nothing on display must leave the ordinary clock text in place.
    copy->onWhereaboutsKeyUp(4, app::kKeyF2);
    EXPECT_EQ(copy->clockText(), "03/05 (Thu) 09:05");
}

TEST_F(BoardTest, APageMessageChangeIsSaved) {
    writePage(1, samplePage());
    copy->onLoad();
    // A page message stamps no row, so this shows that the save follows from the modified page and
    // does not need a row's update time.
    copy->onMessageChange(0, "全員 15時 会議");
    copy.tick(3);
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.PageMessage.text(), "全員 15時 会議");
}

// ---- the marquee text -------------------------------------------------------

class MarqueeTest : public BoardTest {
protected:
    // The jump target is row 4 of group 2, and GroupIndex makes the copy start on that same group,
    // so typing in row 4 hits the target directly. The settings and pages are written before
    // onLoad, which starts the copy with them.
    void SetUp() override {
        writePage(2, samplePage("g2"));
        writePage(3, samplePage("g3"));
        copy.ini("Option", "LinkScreenSaver", "1");
        copy.ini("Option", "ScreenSaverLeft", "<");
        copy.ini("Option", "ScreenSaverRight", ">");
        copy.ini("Jump", "Group", "2");
        copy.ini("Jump", "Whereabouts", "4");
        copy.ini("Save", "GroupIndex", "2");
        copy->onLoad();
    }
    std::string marquee() {
        return platform::GetPrivateProfileString("Screen Saver.Marquee", "Text", "<none>", 256,
                                                 copy.controlIni());
    }
};

TEST_F(MarqueeTest, TheJumpRowsWhereaboutsReachesControlIniWithTheSave) {
    EXPECT_FALSE(copy->pageState().MarqueePending); // reset at start-up
    // Only the first line of the whereabouts goes into the marquee, so the text after the line
    // break is dropped. The marquee text is built at the change but stays pending until the page
    // is saved.
    copy.type(4, "本社\r\n午後は支店");
    EXPECT_TRUE(copy->pageState().MarqueePending);
    EXPECT_EQ(copy->pageState().MarqueeText, "<本社>");
    copy.tick(); // locked, not yet saved
    EXPECT_EQ(marquee(), "<none>");
    copy.tick(2);
    EXPECT_EQ(marquee(), "<本社>");
    EXPECT_FALSE(copy->pageState().MarqueePending);
}

TEST_F(MarqueeTest, OtherRowsAndGroupsLeaveItAlone) {
    copy.type(5, "外出");
    EXPECT_FALSE(copy->pageState().MarqueePending);
    // This lets row 5's save finish, which shows that a save of the right group alone does not
    // write the marquee.
    copy.tick(3);
    copy->onNextGroup(); // group 3 shown
    // Now the row number matches the jump row but the group does not. Both must match.
    copy.type(4, "外出");
    EXPECT_FALSE(copy->pageState().MarqueePending);
    copy.tick(3);
    EXPECT_EQ(marquee(), "<none>");
}

TEST_F(MarqueeTest, AnEmptyWhereaboutsJoinsLeftAndRight) {
    // An empty text is still a change of the jump row, so the bare markers replace whatever stood
    // there instead of the update being skipped.
    copy.type(4, "");
    EXPECT_EQ(copy->pageState().MarqueeText, "<>");
    copy.tick(3);
    EXPECT_EQ(marquee(), "<>");
}

TEST_F(MarqueeTest, AReloadRebuildsItForTheNextSave) {
    board::BoardPage p = samplePage("g2");
    p.row(4).WhereaboutsText = "別のコピーで入力";
    clock.advanceSeconds(1);
    writePage(2, p);
    // With the second added above, five ticks reach +6, when the refresh reloads the page.
    copy.tick(5);
    EXPECT_EQ(copy->whereaboutsText(4), "別のコピーで入力");
    EXPECT_TRUE(copy->pageState().MarqueePending);
    EXPECT_EQ(marquee(), "<none>");
    // A reload only leaves the text pending. Some change must make the page be saved, and a click
    // on row 9 does so without touching the jump row.
    copy->onMemberClick(9);
    copy.tick(3);
    EXPECT_EQ(marquee(), "<別のコピーで入力>");
}

} // namespace
} // namespace korvant::testing
