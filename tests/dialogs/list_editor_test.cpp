// The list editor over a real board window: filling, OK, the level switch,
// Cancel and the conflicts with a second copy.

#include "dialog_fixture.h"
#include "platform/cp932.h"
#include "platform/files.h"

#include <sys/stat.h>

namespace korvant::dialogs::test {
namespace {

using Kind = ListEditor::Kind;

// Drives the list editor through the board window's menu handlers and checks what reaches memory,
// the page file and GROUPS.DAT. A test first stores a script in copy.host.list and then opens a
// menu; the handler has the host load a ListEditor and run the script on it before control comes
// back. Expectations inside the script therefore see the open dialog, and those after the menu
// call see what it left behind. The conflict tests add a second copy, or a lock held by the test
// itself, over the same data directory, to check what a save does when the page is no longer free
// or no longer the one that was loaded.
void openList(app::BoardWindow& w, const std::string& kind) {
    if (kind == "Group")
        w.onMenuListGroup();
    else if (kind == "Name")
        w.onMenuListName();
    else if (kind == "Whereabouts")
        w.onMenuListWhereabouts();
    else if (kind == "Return")
        w.onMenuListReturn();
    else if (kind == "Message")
        w.onMenuListMessage();
}

// Entry `i` of the list a kind edits, at a level, for a row.
std::string entryOf(const board::BoardPage& page, const std::string& kind, int level, int row, int i) {
    // Callers count entries from 1 as the dialog does, the lists from 0: entry 10 is list[9].
    const auto at = [i](const board::ChoiceList& list) {
        return list[static_cast<std::size_t>(i - 1)].text();
    };
    // Names are no choice list: entry i is the name of row i, so level and row play no part.
    if (kind == "Name")
        return page.row(i).Name.text();
    // Slot 0 is the group's list and slot n the list of row n. Level 2 on row 3 reads slot 3,
    // while level 2 on row 0 reads slot 0, the same list as level 1.
    if (kind == "Whereabouts")
        return at(page.WhereaboutsChoices[static_cast<std::size_t>(level == 1 ? 0 : row)]);
    // Two lists shared by the whole page: level 1 is index 0 (A), level 2 is index 1 (B).
    if (kind == "Return")
        return at(page.ReturnChoices[static_cast<std::size_t>(level - 1)]);
    // Whatever is left is read as a message list, so "Group" must not be passed here; its titles
    // are not part of a page.
    return at(page.MessageChoices[static_cast<std::size_t>(level - 1)]);
}

// One opening and what it must show. The captions are null where there is no level frame, and are
// compared only when `frame` is set.
struct FillCase {
    const char* kind;
    int level;
    int row;
    bool frame;
    const char* caption1;
    const char* caption2;
    const char* first;
    const char* last;
};

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ListEditorTest : public DialogTest {};

// The sample texts name their own place, so the first and last box prove which list was loaded:
// "W4-10" is entry 10 of row 4's list, and "班11" shows that level 2 of the groups starts at the
// eleventh title.
TEST_F(ListEditorTest, FillsEachKindAtEitherLevel) {
    const FillCase cases[] = {
        {"Group", 1, 1, true, "01_10", "11_20", "班1", "班10"},
        {"Group", 2, 1, true, "01_10", "11_20", "班11", "班20"},
        {"Name", 1, 1, false, nullptr, nullptr, "名前1", "名前10"},
        {"Name", 2, 1, false, nullptr, nullptr, "名前1", "名前10"},
        {"Whereabouts", 1, 4, true, "Group", "User", "W0-1", "W0-10"},
        {"Whereabouts", 2, 4, true, "Group", "User", "W4-1", "W4-10"},
        // Row 0 is the page's message line: "User" edits the group's list.
        {"Whereabouts", 2, 0, true, "Group", "User", "W0-1", "W0-10"},
        {"Return", 1, 1, true, "A", "B", "R0-1", "R0-10"},
        {"Return", 2, 1, true, "A", "B", "R1-1", "R1-10"},
        {"Message", 1, 1, true, "A", "B", "M0-1", "M0-10"},
        {"Message", 2, 1, true, "A", "B", "M1-1", "M1-10"},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " level " + std::to_string(c.level) + " row " +
                     std::to_string(c.row));
        // Level and row have to be set before the menu call, because the host runs the dialog's
        // load before the script gets it.
        copy->settings().SelectorLevel = static_cast<std::int16_t>(c.level);
        copy->setCurrentRow(c.row);
        // Expectations in a script that is not called cannot fail, so the flag proves that the
        // menu really opened the dialog.
        bool seen = false;
        copy.host.list = [&](ListEditor& d) {
            seen = true;
            EXPECT_EQ(d.caption(), c.kind);
            EXPECT_EQ(d.levelFrameVisible(), c.frame);
            if (c.frame) {
                EXPECT_EQ(d.levelCaption(1), c.caption1);
                EXPECT_EQ(d.levelCaption(2), c.caption2);
                EXPECT_EQ(d.selectedLevel(), c.level);
            }
            EXPECT_EQ(d.data(1), c.first);
            EXPECT_EQ(d.data(10), c.last);
            EXPECT_EQ(d.CloseAfterSave(), 1);
            // Leaves without saving, so the next case still finds the sample texts.
            d.onCancelClick();
        };
        openList(copy.w(), c.kind);
        EXPECT_TRUE(seen);
    }
    EXPECT_TRUE(copy.prompter.messages.empty());
}

// A level of 5, which is neither of the two buttons, is treated as level 2: the second button is
// on and list B is shown. The odd value itself stays in the settings, since neither the click on
// the active button nor Cancel replaces it.
TEST_F(ListEditorTest, HandEditedLevelShowsLevelTwo) {
    copy->settings().SelectorLevel = 5;
    copy.host.list = [&](ListEditor& d) {
        EXPECT_EQ(d.selectedLevel(), 2);
        EXPECT_EQ(d.data(1), "R1-1");
        // The button already on is no switch: nothing is saved.
        d.onLevelClick(2);
        EXPECT_FALSE(d.closed());
        d.onCancelClick();
    };
    copy->onMenuListReturn();
    EXPECT_EQ(copy->settings().SelectorLevel, 5);
}

// Takes the page lists through a full round: type, OK, read the file, open again. Double quotes
// come back as apostrophes, so Return "quoted" 2 is stored as Return 'quoted' 2.
TEST_F(ListEditorTest, OkSavesThePageListShownWithQuotesAsApostrophes) {
    struct Case {
        const char* kind;
        int level;
        int row;
    };
    const Case cases[] = {{"Name", 1, 1},        {"Whereabouts", 1, 3}, {"Whereabouts", 2, 3},
                          {"Whereabouts", 2, 0}, {"Return", 1, 1},      {"Return", 2, 1},
                          {"Message", 1, 1},     {"Message", 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " level " + std::to_string(c.level) + " row " +
                     std::to_string(c.row));
        copy->settings().SelectorLevel = static_cast<std::int16_t>(c.level);
        copy->setCurrentRow(c.row);
        // The level is part of the text because two cases write the same slot: Whereabouts at
        // level 1, and at level 2 on row 0. With equal texts the later case could pass on what the
        // earlier one left.
        const std::string typed = std::string(c.kind) + " \"quoted\" " + std::to_string(c.level);
        copy.host.list = [&](ListEditor& d) {
            d.onDataChange(1, typed);
            d.onDataChange(10, ""); // an empty box saves an empty entry
            d.onOkClick();
            EXPECT_TRUE(d.closed());
            EXPECT_TRUE(d.accepted());
        };
        openList(copy.w(), c.kind);

        const std::string written = std::string(c.kind) + " 'quoted' " + std::to_string(c.level);
        const board::BoardPage disk = pageOnDisk();
        EXPECT_EQ(entryOf(disk, c.kind, c.level, c.row, 1), written);
        EXPECT_EQ(entryOf(disk, c.kind, c.level, c.row, 10), "");
        // Entry 2 was not typed into, so it must still be the sample text; a save that shifted or
        // blanked the neighbours would show here.
        EXPECT_EQ(entryOf(disk, c.kind, c.level, c.row, 2), entryOf(samplePage(), c.kind, c.level, c.row, 2));
        // The edit lock must not outlive the OK, or the page would stay blocked for other copies.
        EXPECT_FALSE(copy->pageState().PageLocked);

        // The next opening shows the text as it was saved.
        copy.host.list = [&](ListEditor& d) {
            EXPECT_EQ(d.data(1), written);
            d.onCancelClick();
        };
        openList(copy.w(), c.kind);
    }
    EXPECT_TRUE(copy.prompter.messages.empty());
    // The names are shown in the main window after the reload.
    EXPECT_EQ(copy->memberCaption(1), "Name 'quoted' 1");
}

// Starts at level 2 with five groups shown, while the group file still holds all twenty.
class ListEditorFiveGroupsTest : public DialogTest {
protected:
    // The INI keys are written before the base SetUp, because that one ends with the window's
    // onLoad; written after it they would come too late for that load.
    void SetUp() override {
        copy.ini("Save", "SelectorLevel", "2");
        copy.ini("Option", "Groups", "5");
        DialogTest::SetUp();
    }
};

// Editing titles must neither drop the groups that are not shown nor disturb the page on display.
// At level 2 box 1 is group 11, which lies beyond the five shown.
TEST_F(ListEditorFiveGroupsTest, GroupOkWritesAllTwentyTitlesAndKeepsThePage) {
    const double loaded = copy->pageState().LastLoadTime;
    const int shown = copy->selectedGroupIndex();
    // Moves the clock on so that a reload would leave a different LastLoadTime; at an unchanged
    // time it could go unnoticed.
    clock.advanceSeconds(10);

    copy.host.list = [&](ListEditor& d) {
        // Only five groups are shown, but the others were kept as the file has them.
        EXPECT_EQ(d.data(1), "班11");
        d.onDataChange(1, "第\"11\"班");
        d.onOkClick();
        EXPECT_TRUE(d.closed());
    };
    copy->onMenuListGroup();

    // All twenty records: the groups not shown come back as they were.
    board::GroupTable expected = sampleGroups();
    expected.group(11).Title = "第'11'班";
    // Compares the whole file, so a lost or altered record of any other group fails too.
    EXPECT_EQ(readFile(data.path() / "GROUPS.DAT"), board::formatGroupList(expected));
    EXPECT_EQ(copy->groups().group(11).Title.text(), "第'11'班");
    // The table has twenty groups, but the main window's list keeps to the five of the settings.
    EXPECT_EQ(copy->groupEntries().size(), 5U);
    EXPECT_EQ(copy->selectedGroupIndex(), shown);
    EXPECT_EQ(copy->pageState().LastLoadTime, loaded); // not switched, not reloaded
    EXPECT_TRUE(copy.prompter.messages.empty());
}

// When the group file cannot be written, the dialog closes with one message, the file stays as it
// was, and the new title lives on in memory only until a later OK gets through.
TEST_F(ListEditorTest, GroupOkFailureKeepsFileAndTitlesInMemory) {
    const fs::path groups = data.path() / "GROUPS.DAT";
    const std::string before = readFile(groups);
    ::chmod(groups.c_str(), 0444); // read-only, even for root
    const std::vector<std::string> entries = copy->groupEntries();

    copy.host.list = [&](ListEditor& d) {
        d.onDataChange(2, "新しい班");
        d.onOkClick();
        EXPECT_TRUE(d.closed());
    };
    copy->onMenuListGroup();

    // An ASSERT, because the next line indexes the first message and must not run on an empty
    // list.
    ASSERT_EQ(copy.prompter.messages.size(), 1U);
    EXPECT_EQ(copy.prompter.messages[0], "I can't open " + dataDir() + "GROUPS.DAT");
    EXPECT_EQ(readFile(groups), before);
    // From here memory and file differ: the table has the new title, the file the old one.
    EXPECT_EQ(copy->groups().group(2).Title.text(), "新しい班");
    EXPECT_EQ(copy->groupEntries(), entries); // the Group list is not filled again

    // Shown again next time, and written by the next OK that succeeds.
    ::chmod(groups.c_str(), 0644);
    copy.host.list = [&](ListEditor& d) {
        EXPECT_EQ(d.data(2), "新しい班");
        // Nothing is typed this time; the OK writes the title still held in memory from the failed
        // attempt.
        d.onOkClick();
    };
    copy->onMenuListGroup();
    // The file is searched for the title's code page 932 bytes, so the text is encoded first.
    EXPECT_NE(readFile(groups).find(platform::Cp932::instance().encode("新しい班").bytes), std::string::npos);
}

// A level switch is a save followed by a load in the same dialog. The title typed before the
// switch is on disk for good, and Cancel drops only what was typed after it.
TEST_F(ListEditorTest, GroupLevelSwitchWritesBeforeItShowsAndCancelKeepsIt) {
    copy.host.list = [&](ListEditor& d) {
        d.onDataChange(3, "三班");
        d.onLevelClick(2);
        EXPECT_FALSE(d.closed());
        EXPECT_EQ(d.selectedLevel(), 2);
        // Back at its starting value after the switch, so that a following OK closes the dialog
        // again.
        EXPECT_EQ(d.CloseAfterSave(), 1);
        EXPECT_EQ(d.data(1), "班11");
        d.onDataChange(1, "typed then cancelled");
        d.onCancelClick();
    };
    copy->onMenuListGroup();

    EXPECT_EQ(copy->settings().SelectorLevel, 2);
    board::GroupTable expected = sampleGroups();
    // Only the edit made before the switch is expected; group 11 keeps its sample title.
    expected.group(3).Title = "三班";
    EXPECT_EQ(readFile(data.path() / "GROUPS.DAT"), board::formatGroupList(expected));
    EXPECT_EQ(copy->groups().group(11).Title.text(), "班11");
}

// The same rule for a page list: entry 5 of list A, index [0][4], is saved by the switch and
// survives the Cancel that follows.
TEST_F(ListEditorTest, ReturnLevelSwitchSavesListAThenShowsListB) {
    copy.host.list = [&](ListEditor& d) {
        d.onDataChange(5, "すぐ戻ります");
        d.onLevelClick(2);
        EXPECT_FALSE(d.closed());
        EXPECT_EQ(d.data(5), "R1-5");
        // Read while the dialog is still open, which shows that the switch did the writing and not
        // the closing.
        EXPECT_EQ(pageOnDisk().ReturnChoices[0][4].text(), "すぐ戻ります");
        d.onCancelClick();
    };
    copy->onMenuListReturn();
    EXPECT_EQ(copy->settings().SelectorLevel, 2);
    EXPECT_EQ(pageOnDisk().ReturnChoices[0][4].text(), "すぐ戻ります");
    EXPECT_TRUE(copy.prompter.messages.empty());
}

// Typed text stays in the dialog until a save, so Cancel leaves the name alone in memory and on
// disk. The late OK shows that a closed dialog does not save after all.
TEST_F(ListEditorTest, CancelTakesNothing) {
    const std::string before = readFile(pagePath(1));
    copy.host.list = [&](ListEditor& d) {
        d.onDataChange(1, "破棄");
        d.onCancelClick();
        EXPECT_TRUE(d.closed());
        EXPECT_FALSE(d.accepted());
        d.onOkClick(); // nothing after closing
    };
    copy->onMenuListName();
    EXPECT_EQ(copy->page().row(1).Name.text(), "名前1");
    EXPECT_EQ(pageOnDisk().row(1).Name.text(), "名前1");
}

TEST_F(ListEditorTest, GroupOkWhileThePageIsLockedSavesItFirst) {
    // "Group" opens without saving first, so the lock taken by typing may
    // still be held: OK must not leave it held with the change forgotten.
    copy->onWhereaboutsChange(2, "会議室");
    copy.tick();
    // One tick is too short for the timer to save the page. If the lock were already gone, the
    // rest would prove nothing, so the test stops here.
    ASSERT_TRUE(copy->pageState().PageLocked);
    // Nothing is typed in the dialog: the OK alone has to write the pending page change and
    // release the lock.
    copy.host.list = [&](ListEditor& d) { d.onOkClick(); };
    copy->onMenuListGroup();
    EXPECT_FALSE(copy->pageState().PageLocked);
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_EQ(pageOnDisk().row(2).WhereaboutsText.text(), "会議室");
}

// ---- two copies over one data directory ---------------------------------

class ListEditorConflictTest : public DialogTest {
protected:
    // The base SetUp writes the files and loads the first copy; the second one loads after it, so
    // both start from the same page.
    void SetUp() override {
        DialogTest::SetUp();
        other.w().onLoad();
    }
    // The other copy types into row 7 and its timer saves the page.
    void otherSaves() {
        other.tick(6); // its refresh loads what this copy's BeginPageEdit saved
        other->onWhereaboutsChange(7, "他の人の変更");
        // Four seconds are enough for its timer to save. The clock is shared, but tick() runs
        // onTick of the other window only, so this copy does not refresh and still holds the older
        // page.
        other.tick(4);
        ASSERT_FALSE(other->pageState().PageLocked);
        ASSERT_EQ(pageOnDisk().row(7).WhereaboutsText.text(), "他の人の変更");
    }
    // Has its own settings directory but shares clock and data. Both belong to the base class, so
    // they exist before this copy and outlive it.
    Copy other{clock, data.path()};
};

// The names were loaded before the other copy saved, so an OK would put an outdated page over the
// newer one. It is refused with a message and the dialog closes.
TEST_F(ListEditorConflictTest, PageSavedMeanwhileVoidsTheOkAndCloses) {
    copy.host.list = [&](ListEditor& d) {
        otherSaves();
        d.onDataChange(1, "私の名前");
        d.onOkClick();
        EXPECT_TRUE(d.closed());
    };
    copy->onMenuListName();

    ASSERT_EQ(copy.prompter.messages, std::vector<std::string>{app::kListChangedMessage});
    EXPECT_EQ(pageOnDisk().row(1).Name.text(), "名前1");
    EXPECT_FALSE(copy->pageState().PageModified);
    // The page as it now is is loaded at once: the refused names are gone
    // from memory and never written with a later change.
    EXPECT_EQ(copy->page().row(1).Name.text(), "名前1");
    // This copy has not ticked since the other one saved, so the new text in row 7 can only come
    // from the reload that follows the refusal.
    EXPECT_EQ(copy->whereaboutsText(7), "他の人の変更");
    copy->onWhereaboutsChange(2, "後の入力");
    // Three seconds let this copy's own timer save. The file then has the later input but not the
    // refused name.
    copy.tick(3);
    EXPECT_EQ(pageOnDisk().row(1).Name.text(), "名前1");
    EXPECT_EQ(pageOnDisk().row(2).WhereaboutsText.text(), "後の入力");
}

// During a level switch the same conflict costs only the text typed so far: list A is not saved,
// list B is shown from the reloaded page, and the dialog stays open for another try.
TEST_F(ListEditorConflictTest, PageSavedMeanwhileDuringALevelSwitchStaysOpen) {
    copy.host.list = [&](ListEditor& d) {
        otherSaves();
        d.onDataChange(1, "A案");
        d.onLevelClick(2);
        EXPECT_FALSE(d.closed());
        EXPECT_EQ(d.selectedLevel(), 2);
        EXPECT_EQ(d.data(1), "M1-1");
        // Judged against the page as it now is, the next try goes through.
        d.onDataChange(1, "B案");
        d.onOkClick();
        EXPECT_TRUE(d.closed());
    };
    copy->onMenuListMessage();
    EXPECT_EQ(copy.prompter.messages, std::vector<std::string>{app::kListChangedMessage});
    EXPECT_EQ(copy->settings().SelectorLevel, 2);
    EXPECT_EQ(pageOnDisk().MessageChoices[0][0].text(), "M0-1");
    EXPECT_EQ(pageOnDisk().MessageChoices[1][0].text(), "B案");
    // The second save started from the reloaded page, so it keeps the other copy's row.
    EXPECT_EQ(pageOnDisk().row(7).WhereaboutsText.text(), "他の人の変更");
}

// A lock held elsewhere is a different case from a changed page: the save fails as busy, and the
// dialog closes even when it came from a level switch.
TEST_F(ListEditorConflictTest, LockHeldElsewhereClosesEvenDuringALevelSwitch) {
    for (const bool viaSwitch : {false, true}) {
        SCOPED_TRACE(viaSwitch ? "level switch" : "OK");
        copy.prompter.messages.clear();
        copy->settings().SelectorLevel = 1;
        std::string before;
        // Declared outside the script, so the lock is still held after the dialog has closed and
        // while the messages are checked.
        platform::EditLock held;
        copy.host.list = [&](ListEditor& d) {
            before = readFile(pagePath(1));
            // Held without writing: the stamp still equals this copy's.
            ASSERT_TRUE(platform::EditLock::acquire(pagePath(1), false, held).ok());
            d.onDataChange(2, "保存できない");
            if (viaSwitch)
                d.onLevelClick(2);
            else
                d.onOkClick();
            EXPECT_TRUE(d.closed());
        };
        copy->onMenuListWhereabouts();
        EXPECT_EQ(copy.prompter.messages, std::vector<std::string>{app::kListBusyMessage});
        // The level is taken over even though the save before it failed: 2 after the switch, 1
        // after OK.
        EXPECT_EQ(copy->settings().SelectorLevel, viaSwitch ? 2 : 1);
        // Assigning an empty lock gives up the held one before the file is read back.
        held = platform::EditLock();
        EXPECT_EQ(readFile(pagePath(1)), before);
    }
}

} // namespace
} // namespace korvant::dialogs::test
