// LoadPage through the window: what the screen and the page hold after
// complete, short, cut and failed reads.

#include "app/app_fixture.h"
#include "board/page_store.h"

namespace korvant::testing {
namespace {

// Rows run from 1 to kRows. Message index 0 is checked apart from the loop because it holds the
// page's own message, which belongs to no row.
void expectEmptyScreen(app::BoardWindow& w) {
    for (int i = 1; i <= board::kRows; ++i) {
        EXPECT_EQ(w.memberCaption(i), "") << i;
        EXPECT_EQ(w.memberBackground(i), app::kWhite) << i;
        EXPECT_EQ(w.whereaboutsText(i), "") << i;
        EXPECT_EQ(w.returnText(i), "") << i;
        EXPECT_EQ(w.messageText(i), "") << i;
    }
    EXPECT_EQ(w.messageText(0), "");
}

// A page file that does not exist counts as an empty page, not as an error. With no stamp kept, a
// file that turns up later differs from what the window holds and gets read.
TEST_F(BoardTest, AMissingPageFileShowsAnEmptyPageWithoutStamp) {
    copy->onLoad();
    expectEmptyScreen(copy.w());
    EXPECT_FALSE(copy->pageState().PageStamp.present);
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_TRUE(copy.prompter.messages.empty());
}

// Zero bytes make a successful read, unlike a missing file, so the date is kept for later
// refreshes to compare with.
TEST_F(BoardTest, AnEmptyPageFileShowsAnEmptyPageWithItsStamp) {
    writeFile(page(1), "");
    copy->onLoad();
    expectEmptyScreen(copy.w());
    platform::FileStamp stamp;
    ASSERT_TRUE(platform::readStamp(page(1), stamp).ok());
    EXPECT_EQ(copy->pageState().PageStamp, stamp);
    // Putting "" into a box that is already empty is no change, so the load gives these rows no
    // time.
    for (int i = 1; i <= board::kRows; ++i)
        EXPECT_EQ(copy->page().row(i).UpdateTime, 0) << i; // no box changed
}

TEST_F(BoardTest, AFullPageIsShownAndLeavesThePageUnmodified) {
    const board::BoardPage p = samplePage();
    writePage(1, p);
    copy->onLoad();
    for (int i = 1; i <= board::kRows; ++i) {
        EXPECT_EQ(copy->memberCaption(i), p.row(i).Name.text());
        EXPECT_EQ(copy->memberBackground(i), i % 2 == 0 ? app::kRed : app::kWhite);
        EXPECT_EQ(copy->whereaboutsText(i), p.row(i).WhereaboutsText.text());
        EXPECT_EQ(copy->returnText(i), p.row(i).ReturnText.text());
        EXPECT_EQ(copy->messageText(i), p.row(i).MessageText.text());
        // Filling the boxes stamps a row with the time of the load, as the page of 30 records
        // below shows. In a complete page the stored times have to replace those stamps.
        EXPECT_EQ(copy->page().row(i).UpdateTime, p.row(i).UpdateTime);
    }
    EXPECT_EQ(copy->messageText(0), "ページの伝言");
    EXPECT_EQ(copy->page().WhereaboutsChoices, p.WhereaboutsChoices);
    EXPECT_EQ(copy->page().ReturnChoices, p.ReturnChoices);
    EXPECT_EQ(copy->page().MessageChoices, p.MessageChoices);
    // Texts set by the load must not count as typing, or the next tick would lock the page and
    // write it back.
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_TRUE(copy->pageState().PageStamp.present);
}

TEST_F(BoardTest, APageOf160RecordsShowsAllButThePageMessage) {
    // A file that ends between two records is short but readable: what is missing stays empty and
    // the stamp is kept. A record cut in the middle, further down, fails the read instead.
    writeFile(page(1), firstRecords(pageBytes(samplePage()), 160));
    copy->onLoad();
    EXPECT_EQ(copy->memberCaption(10), "名前10");
    EXPECT_EQ(copy->page().MessageChoices[1][9].text(), "伝1-10");
    EXPECT_EQ(copy->messageText(0), "");
    EXPECT_TRUE(copy->pageState().PageStamp.present);
    EXPECT_FALSE(copy->pageState().PageModified);
}

TEST_F(BoardTest, APageEndingAfterRecord30KeepsTheUpdateTimesOfTheLoad) {
    board::BoardPage p = samplePage();
    // Row 3 has nothing in its whereabouts and return boxes, row 5 only a return time.
    p.row(3).WhereaboutsText = "";
    p.row(3).ReturnText = "";
    p.row(5).WhereaboutsText = "";
    writeFile(page(1), firstRecords(pageBytes(p), 30));
    clock.set(2026, 3, 5, 9, 30, 0);
    copy->onLoad();
    const double loadTime = clock.now();
    EXPECT_EQ(copy->memberCaption(2), "名前2");
    EXPECT_EQ(copy->memberBackground(2), app::kRed);
    EXPECT_EQ(copy->messageText(7), "伝言7");
    EXPECT_EQ(copy->page().MessageChoices[0][4].text(), "伝0-5");
    EXPECT_EQ(copy->page().WhereaboutsChoices[1][0].text(), ""); // records 41 on are missing
    // Row 3 gets "" over "" in both boxes and stays at 0 although its message is filled: a message
    // does not set the time. Row 5 still changes through its return text. The file ends before the
    // stored times, so 9:30:00 remains.
    for (int i = 1; i <= board::kRows; ++i)
        EXPECT_EQ(copy->page().row(i).UpdateTime, i == 3 ? 0 : loadTime) << i;
    EXPECT_FALSE(copy->pageState().PageModified);
}

// The reload clears the boxes before it fills them. Row 3 goes from its old texts to "" and counts
// as changed, where the first load above left it at 0.
TEST_F(BoardTest, AReloadEndingAfterRecord30StampsRowsEmptiedByTheClearing) {
    board::BoardPage before = samplePage("old");
    writePage(1, before);
    copy->onLoad();
    board::BoardPage after = samplePage();
    after.row(3).WhereaboutsText = "";
    after.row(3).ReturnText = "";
    writeFile(page(1), firstRecords(pageBytes(after), 30));
    clock.set(2026, 3, 5, 9, 0, 5);
    copy.tick(); // 9:00:06, more than Interval after the load: the refresh reloads
    // A tick moves the clock on by one second and the clock then stands still, so this is the very
    // time the refresh stamped: 9:00:06.
    const double reload = clock.now();
    for (int i = 1; i <= board::kRows; ++i)
        EXPECT_EQ(copy->page().row(i).UpdateTime, reload) << i; // row 3 was emptied: a change too
    EXPECT_EQ(copy->whereaboutsText(3), "");
}

TEST_F(BoardTest, AnUnknownPresenceShowsWhiteAndIsSavedAsIn) {
    board::BoardPage p = samplePage();
    p.row(2).Presence = "3";
    p.row(4).Presence = "";
    writePage(1, p);
    copy->onLoad();
    EXPECT_EQ(copy->memberBackground(2), app::kWhite);
    EXPECT_EQ(copy->memberBackground(4), app::kWhite);
    EXPECT_EQ(copy->page().row(2).Presence.text(), "3");
    // BeginPageEdit writes the page even when no change is pending, so the file now shows what a
    // save makes of the odd values.
    ASSERT_TRUE(copy->BeginPageEdit());
    const board::PageFileRead saved = board::parsePageFile(readFile(page(1)));
    // Memory still held "3", but the save writes "1" for both rows shown white and "2" for the red
    // row 6. The odd values do not survive a save.
    EXPECT_EQ(saved.page.row(2).Presence.text(), "1");
    EXPECT_EQ(saved.page.row(4).Presence.text(), "1");
    EXPECT_EQ(saved.page.row(6).Presence.text(), "2");
}

TEST_F(BoardTest, AFailedRefreshKeepsTheScreen) {
    writePage(1, samplePage());
    copy->onLoad();
    {
        // The later clock gives the lock's touch a different date. With an equal date the refresh
        // would not try to read at all.
        clock.advanceSeconds(2);
        OtherCopyLock other(page(1)); // new date, and the file cannot be read
        copy.tick(5);
        EXPECT_EQ(copy->memberCaption(1), "名前1");
        EXPECT_EQ(copy->whereaboutsText(1), "行先1");
        EXPECT_FALSE(copy->pageState().PageStamp.present);
        EXPECT_FALSE(copy->pageState().PageModified);
        EXPECT_TRUE(copy.prompter.messages.empty());
    }
    // Released: with no stamp the next refresh reads the page again.
    writePage(1, samplePage("new"));
    copy.tick(6);
    EXPECT_EQ(copy->memberCaption(1), "名前1new");
}

// A page another copy is editing shows as it last saved it, not as an
// empty board that looks wiped; nothing seen that way can be saved over.
TEST_F(BoardTest, APageHeldElsewhereAtStartUpOrOnASwitchShowsAsLastSaved) {
    writePage(1, samplePage());
    writePage(2, samplePage("two"));
    {
        OtherCopyLock other(page(1));
        copy->onLoad();
        EXPECT_EQ(copy->memberCaption(1), "名前1");
        // The texts are on the screen but no stamp goes with them, as after other refused reads,
        // so a later refresh reads the file again.
        EXPECT_FALSE(copy->pageState().PageStamp.present);
        EXPECT_EQ(copy->statusText(), app::kBeingEditedStatus);
        EXPECT_FALSE(copy->BeginPageEdit()); // the list menus are refused
        EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{app::kBusyMessage}));
    }
    // Taken before the switch, so the last check proves that neither showing the page nor the
    // refused edit wrote to it.
    const std::string two = readFile(page(2));
    OtherCopyLock other(page(2));
    copy->onNextGroup();
    EXPECT_EQ(copy->memberCaption(1), "名前1two");
    EXPECT_EQ(copy->pageState().PageFileName, "GROUP02.DAT");
    copy.prompter.messages.clear();
    EXPECT_FALSE(copy->BeginPageEdit());
    EXPECT_EQ(readFile(page(2)), two);
}

// A failed refresh keeps the earlier screen. At start-up there is none to keep, so the page comes
// up empty.
TEST_F(BoardTest, AFailedLoadAtStartUpShowsAnEmptyPage) {
    fs::create_directory(page(1)); // not a file: cannot be read
    copy->onLoad();
    expectEmptyScreen(copy.w());
    EXPECT_FALSE(copy->pageState().PageStamp.present);
}

TEST_F(BoardTest, ARecordCutShortIsAFailedRead) {
    // The file ends inside record 12: the quote of its text is never closed.
    const std::string cut = firstRecords(pageBytes(samplePage()), 11) + "\"unfinished";
    writePage(1, samplePage("old"));
    copy->onLoad();
    clock.advanceSeconds(2);
    writeFile(page(1), cut);
    copy.tick(5);
    // The refresh keeps what it had read by then.
    EXPECT_EQ(copy->memberCaption(1), "名前1");
    // Record 11 carries row 1's message and was read whole; record 12 would have been row 2's. Row
    // 2's old message is gone because the clearing comes before the reading.
    EXPECT_EQ(copy->messageText(1), "伝言1");
    EXPECT_EQ(copy->messageText(2), "");
    EXPECT_EQ(copy->messageText(0), "");
    EXPECT_FALSE(copy->pageState().PageStamp.present);
    EXPECT_FALSE(copy->pageState().PageModified);
    // The same file on a switch shows nothing.
    writeFile(page(2), cut);
    // A refresh leaves the partly read page on the screen, while a switch to a group with the same
    // bytes empties it.
    copy->onNextGroup();
    expectEmptyScreen(copy.w());
}

TEST_F(BoardTest, TextsSetByTheLoadAreMirroredToTheView) {
    writePage(1, samplePage());
    copy->onLoad();
    EXPECT_TRUE(copy.observer.saw(app::ViewPart::Whereabouts, 10));
    EXPECT_TRUE(copy.observer.saw(app::ViewPart::Return, 1));
    EXPECT_TRUE(copy.observer.saw(app::ViewPart::Message, 0));
    EXPECT_TRUE(copy.observer.saw(app::ViewPart::Member, 2));
    EXPECT_TRUE(copy.observer.saw(app::ViewPart::GroupList));
    EXPECT_TRUE(copy.observer.saw(app::ViewPart::GroupSelection));
    EXPECT_TRUE(copy.observer.saw(app::ViewPart::WindowGeometry));
}

TEST_F(BoardTest, TheGroupListComesFromGroupsDat) {
    writeCp932(data.path() / "GROUPS.DAT", "\"SALES.DAT\",\"営業\"\r\n\"GROUP02.DAT\",\"総務, 経理\"\r\n");
    board::BoardPage p = samplePage("sales");
    writeFile(data.path() / "SALES.DAT", pageBytes(p));
    // Five groups against two lines in GROUPS.DAT: the other three get empty titles. The setting
    // has to be in place before onLoad, which builds the list.
    copy.ini("Option", "Groups", "5");
    copy->onLoad();
    EXPECT_EQ(copy->groupEntries(), (std::vector<std::string>{"営業", "総務, 経理", "", "", ""}));
    EXPECT_EQ(copy->pageState().PageFileName, "SALES.DAT");
    EXPECT_EQ(copy->memberCaption(1), "名前1sales");
    // Group 4 has no line in GROUPS.DAT, so its page file is named after its number: 4 gives
    // GROUP04.DAT.
    EXPECT_EQ(copy->groups().group(4).PageFile.text(), "GROUP04.DAT");
}

} // namespace
} // namespace korvant::testing

namespace korvant::testing {
namespace {

TEST_F(BoardTest, EachPageReadIsKeptAsASnapshotOnlyWhenItChanged) {
    TempDir cache{"cache"};
    // Set before onLoad, so that the first read of the page is already kept.
    copy->keepSnapshotsIn(cache.path());
    writePage(1, samplePage());
    copy->onLoad();
    const std::string dataDir = copy->dataDir();
    auto kept = copy->snapshots().find(dataDir, "GROUP01.DAT");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->bytes, readFile(page(1)));
    EXPECT_EQ(kept->readAt, clock.now());
    EXPECT_EQ(copy->snapshots().writes(), 1);

    // Ten ticks give the refresh its turns, and LoadPage then reads whatever the date. The bytes
    // equal the kept ones, so the count of writes stays at 1.
    copy.tick(10);
    copy->LoadPage(); // the same bytes again
    EXPECT_EQ(copy->snapshots().writes(), 1);

    board::BoardPage changed = samplePage();
    changed.row(1).Presence = "2";
    writePage(1, changed);
    copy->LoadPage();
    EXPECT_EQ(copy->snapshots().writes(), 2);
    EXPECT_EQ(copy->snapshots().find(dataDir, "GROUP01.DAT")->bytes, readFile(page(1)));

    // The board never shows a snapshot as the page.
    fs::remove(page(1));
    // An explicit load of a missing page empties the screen, unlike a refresh that finds the file
    // gone. The snapshot stays in the cache but does not fill the boxes.
    copy->LoadPage();
    expectEmptyScreen(copy.w());
    EXPECT_TRUE(copy->snapshots().find(dataDir, "GROUP01.DAT"));
}

} // namespace
} // namespace korvant::testing
