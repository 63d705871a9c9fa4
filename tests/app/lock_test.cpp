// The edit lock from one window's side: the refusals of typing (path A),
// BeginPageEdit (path B), the list editor's save (path C), failed saves,
// and the lock never outliving a change.

#include "app/app_fixture.h"
#include "board/page_store.h"

#include <cerrno>

namespace korvant::testing {
namespace {

// Makes one named file operation fail with the given errno code for as long as the object lives.
// Each call of that operation fails, not just the first, so retries inside the scope fail too; 0
// lets the other operations through.
struct InjectFault {
    InjectFault(std::string op, int code) {
        platform::setFaultInjector([op, code](std::string_view o) { return o == op ? code : 0; });
    }
    // Without this reset the fault would outlive its scope, and the retries that are expected to
    // succeed after it would fail as well.
    ~InjectFault() { platform::setFaultInjector({}); }
};

using LockTest = LoadedBoardTest;

TEST_F(LockTest, TypingAfterAnUnseenSaveIsRefusedWithTheBusyMessage) {
    // One second later the rewritten file has another date than the stamp kept at the load. That
    // difference alone refuses the lock, as no other copy holds the page here.
    clock.advanceSeconds(1);
    writePage(1, samplePage("other")); // another copy saved; no refresh yet
    copy.type(2, "ここで入力");
    copy.tick();
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_FALSE(copy->pageState().PageLocked);
    EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{app::kBusyMessage}));
    // The page as it now is replaces the refused text at once, so that it is
    // never written later with another change.
    EXPECT_EQ(copy->whereaboutsText(2), "行先2other");
    // The refusal comes before the backup step: a lock that was not granted leaves no GROUP01.BAK
    // behind.
    EXPECT_FALSE(fs::exists(data.path() / "GROUP01.BAK"));
}

TEST_F(LockTest, TypingWhileAnotherCopyHoldsTheLockWithoutNewDateIsRefusedWithTheBusyMessage) {
    // The stamp still matches, so the comparison of dates lets the change pass and the refusal has
    // to come from the lock itself.
    OtherCopyLock other(page(1), false); // the date is unchanged: only the lock tells
    copy.type(2, "x");
    copy.tick();
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{app::kBusyMessage}));
    EXPECT_EQ(copy->whereaboutsText(2), "行先2");
    EXPECT_EQ(copy->statusText(), app::kBeingEditedStatus);
}

// Another copy writing the backup is about to take the page: the change
// waits for the next tick rather than vanishing.
TEST_F(LockTest, AChangeWaitsWhileAnotherCopyWritesTheBackup) {
    // Known contents, different from the page's, show whether a backup was written too early.
    writeFile(data.path() / "GROUP01.BAK", "old backup");
    {
        platform::EditLock backupHeld;
        // Holds the backup file rather than the page, so the page itself is free and its date
        // unchanged while the copy tries to start its edit.
        ASSERT_TRUE(platform::EditLock::acquire(data.path() / "GROUP01.BAK", false, backupHeld).ok());
        copy.type(2, "x");
        copy.tick(3);
        // The change stays pending without the page lock. Had the copy kept the page locked while
        // waiting for the backup, two copies could block each other.
        EXPECT_TRUE(copy->pageState().PageModified);
        EXPECT_FALSE(copy->pageState().PageLocked);
        EXPECT_TRUE(copy.prompter.messages.empty());
        EXPECT_EQ(readFile(data.path() / "GROUP01.BAK"), "old backup");
        EXPECT_EQ(readFile(page(1)), original);
    }
    // Three ticks are enough for a whole save: the first takes the lock and writes the backup, the
    // next two let the pause pass and save.
    copy.tick(3);
    EXPECT_FALSE(copy->pageState().PageModified);
    // The backup holds the page from before the change, so it has to be written before the page
    // is.
    EXPECT_EQ(readFile(data.path() / "GROUP01.BAK"), original);
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(2).WhereaboutsText.text(), "x");
    EXPECT_TRUE(copy.prompter.messages.empty());
}

TEST_F(LockTest, ABackupThatCannotBeWrittenIsToldTruthfully) {
    // A directory in the backup's place cannot be opened as a file. Unlike a backup held by
    // another copy, this is no short wait, so the change is given up and the user told.
    fs::create_directory(data.path() / "GROUP01.BAK");
    copy.type(2, "x");
    copy.tick();
    EXPECT_FALSE(copy->pageState().PageModified);
    ASSERT_EQ(copy.prompter.messages.size(), 1u);
    EXPECT_NE(copy.prompter.messages[0].find("GROUP01.BAK"), std::string::npos);
    EXPECT_NE(copy.prompter.messages[0].find("変更は無効"), std::string::npos);
    // The message says that the change is void and names the backup, but must not speak of another
    // person: nobody else is editing.
    EXPECT_EQ(copy.prompter.messages[0].find("他の方"), std::string::npos);
    EXPECT_EQ(readFile(page(1)), original);
}

TEST_F(LockTest, ALockThatFailsForAnotherReasonIsToldTruthfully) {
    // A page file that is a symbolic link is read, but never written through.
    fs::rename(page(1), data.path() / "real.dat");
    fs::create_symlink(data.path() / "real.dat", page(1));
    // Loading through the link succeeds and brings the stamp up to date. Otherwise the typing
    // could be refused for a changed date before the link matters.
    copy->LoadPage();
    copy.type(2, "x");
    copy.tick();
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_FALSE(copy->pageState().PageLocked);
    ASSERT_EQ(copy.prompter.messages.size(), 1u);
    const std::string& text = copy.prompter.messages[0];
    // The message has to give the full path and the reason, so the user can tell a link from a
    // page that is in use.
    EXPECT_NE(text.find("ページファイル " + data.str() + "GROUP01.DAT を開けません"), std::string::npos)
        << text;
    EXPECT_NE(text.find("シンボリックリンク"), std::string::npos) << text;
    // The link's target is untouched, so the refusal came before anything was written through it.
    EXPECT_EQ(readFile(data.path() / "real.dat"), original);
}

TEST_F(LockTest, TypingOnAGroupWithoutPageFileCreatesItAtTheFirstSave) {
    copy->onNextGroup(); // GROUP02.DAT does not exist
    copy.type(1, "入力");
    // A missing page file is no obstacle as long as its directory is the real one: lock, pause and
    // save run as usual and create the file.
    copy.tick(3);
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_TRUE(copy.prompter.messages.empty());
    EXPECT_EQ(board::parsePageFile(readFile(page(2))).page.row(1).WhereaboutsText.text(), "入力");
    EXPECT_FALSE(fs::exists(data.path() / "GROUP02.BAK")); // there was nothing to keep

    copy->onMenuListName(); // path B saves the page as shown
    // An opened editor proves that BeginPageEdit succeeded on the page just created; a refusal
    // would leave this list empty.
    ASSERT_EQ(copy.host.opened.size(), 1u);
    EXPECT_EQ(copy.host.opened[0].listKind, "Name");
    // Saves by both paths must leave a current stamp behind. A stale one would make this next
    // change look like a clash with another copy.
    copy.type(1, "次の入力");
    copy.tick(3);
    EXPECT_EQ(board::parsePageFile(readFile(page(2))).page.row(1).WhereaboutsText.text(), "次の入力");
}

// A share that goes away leaves its mount point at the same path: an empty
// directory. Pages are never created there, where no other copy looks; the
// change waits for the share and is saved when it is back.
TEST_F(LockTest, AnEmptyDirectoryWhereTheShareWasGetsNoPage) {
    const fs::path away = data.path().string() + ".away";
    // Renaming moves the whole directory with its pages, and a new empty one takes its path. A
    // check that the path exists would therefore not notice the loss.
    fs::rename(data.path(), away);
    fs::create_directory(data.path());
    copy.tick(3); // the refresh finds the page gone
    copy.type(1, "共有が戻ったら");
    copy.tick(3);
    EXPECT_FALSE(fs::exists(page(1)));
    copy->onNextGroup();
    copy.type(1, "ここにも作らない");
    copy.tick(3);
    EXPECT_FALSE(fs::exists(page(2)));
    // Covers more than the two pages: no backup and no temporary file may be left here either.
    EXPECT_TRUE(fs::is_empty(data.path()));

    fs::remove(data.path());
    fs::rename(away, data.path());
    copy.tick(6);
    const bool saved = fs::exists(page(2)) &&
                       board::parsePageFile(readFile(page(2))).page.row(1).WhereaboutsText.text() == "ここにも作らない";
    // Two endings are accepted: the text is in the page, or the user was told something. What
    // fails is a change that vanishes without a word.
    EXPECT_TRUE(saved || !copy.prompter.messages.empty());
}

// A page another copy created after this one found none is never written
// over, whether typing, a list menu or a switch away saves first.
TEST_F(LockTest, APageCreatedElsewhereMeanwhileIsNeverOverwritten) {
    struct Case {
        const char* name;
        void (*act)(Copy&);
    };
    for (const Case& c : {Case{"typing", [](Copy& w) { w.tick(3); }},
                          Case{"list menu", [](Copy& w) { w->onMenuListName(); }},
                          Case{"switch", [](Copy& w) { w->onPreviousGroup(); }}}) {
        // The case before left the other copy's page here. The window has to find no file when it
        // switches, or the test would be about a changed page instead of a new one.
        fs::remove(page(2));
        copy->selectGroupIndex(1);
        ASSERT_EQ(copy->pageState().PageFileName, "GROUP02.DAT") << c.name;
        copy.prompter.messages.clear();
        // No tick runs between the typing and the other copy's file, so the change is pending but
        // not locked when each of the three actions tries to save it.
        copy.type(1, "ここで作る");
        writePage(2, samplePage("先に作成"));
        const std::string theirs = readFile(page(2));
        c.act(copy);
        EXPECT_EQ(readFile(page(2)), theirs) << c.name;
        EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{app::kBusyMessage})) << c.name;
        EXPECT_FALSE(copy->pageState().PageModified) << c.name;
        // Back to the first group, so that the next round's switch to index 1 loads the second
        // group afresh. Indexes count from 0: index 1 is GROUP02.DAT.
        copy->selectGroupIndex(0);
    }
}

TEST_F(LockTest, BeginPageEditSavesAPendingChangeAtOnce) {
    copy.type(2, "会議");
    copy.tick(); // locked
    ASSERT_TRUE(copy->pageState().PageLocked);
    // The save does not wait for the pause, and the lock is given back afterwards. The list editor
    // therefore works without a lock, and its own save has to take one and check the page again.
    EXPECT_TRUE(copy->BeginPageEdit());
    EXPECT_FALSE(copy->pageState().PageLocked);
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(2).WhereaboutsText.text(), "会議");
}

TEST_F(LockTest, BeginPageEditRefusals) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool holds;
        const char* expectedStart;
    };
    const std::vector<Case> cases = {
        {"another copy holds the page", [] {}, true, app::kBusyMessage},
        {"another copy saved since the load",
         [this] {
             clock.advanceSeconds(1);
             writePage(1, samplePage("other"));
         },
         false, app::kBusyMessage},
    };
    for (const Case& c : cases) {
        // Brings page and stamp up to date, so that a case is refused for its own reason and not
        // for what the case before left in the file.
        copy->LoadPage();
        c.arrange();
        copy.prompter.messages.clear();
        // Typed after the other copy acted, so there is a pending change that the refusal has to
        // drop along with the edit.
        copy.type(3, "未保存");
        // Read after arrange, because one case rewrites the page there; the final check is about
        // this copy's writes.
        const std::string before = readFile(page(1));
        {
            // The lock is optional because only the first case holds the page. It is released at
            // the end of the block, once the menu has been refused.
            std::optional<OtherCopyLock> other;
            if (c.holds)
                other.emplace(page(1), true);
            copy->onMenuListWhereabouts();
        }
        EXPECT_TRUE(copy.host.opened.empty()) << c.name << ": the list editor must not open";
        EXPECT_FALSE(copy->pageState().PageModified) << c.name;
        EXPECT_FALSE(copy->pageState().PageLocked) << c.name;
        EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{c.expectedStart})) << c.name;
        EXPECT_EQ(readFile(page(1)), before) << c.name;
    }
}

TEST_F(LockTest, BeginPageEditOnAnUnreachableDataDirectoryTellsWhy) {
    copy->onNextGroup();
    // A missing page file alone is accepted, as the first save creates it. Here its directory is
    // gone too, and that has to be reported.
    fs::remove_all(data.path());
    EXPECT_FALSE(copy->BeginPageEdit());
    ASSERT_EQ(copy.prompter.messages.size(), 1u);
    EXPECT_NE(copy.prompter.messages[0].find("GROUP02.DAT を開けません"), std::string::npos);
    EXPECT_NE(copy.prompter.messages[0].find("見つかりません"), std::string::npos);
    fs::create_directory(data.path());
}

TEST_F(LockTest, AFailedSaveIsToldAndRetried) {
    copy.type(4, "大事な入力");
    copy.tick(); // lock and backup
    ASSERT_TRUE(copy->pageState().PageLocked);
    {
        InjectFault full("write", ENOSPC);
        // The lock is already held, so these two ticks lead to the save, and the save meets the
        // full disk.
        copy.tick(2); // the save fails
        EXPECT_TRUE(copy->pageState().PageModified);
        // A failed save gives the lock back but keeps the change, so other copies are not shut out
        // while this one goes on trying.
        EXPECT_FALSE(copy->pageState().PageLocked);
        ASSERT_EQ(copy.prompter.messages.size(), 1u);
        const std::string& text = copy.prompter.messages[0];
        EXPECT_NE(text.find("保存できませんでした"), std::string::npos) << text;
        EXPECT_NE(text.find("ディスクの空きがありません"), std::string::npos) << text;
        EXPECT_NE(text.find("バックアップ " + data.str() + "GROUP01.BAK"), std::string::npos) << text;
        EXPECT_EQ(copy->whereaboutsText(4), "大事な入力");
        // Retries while the disk stays full are not told again.
        copy.tick(20);
        EXPECT_EQ(copy.prompter.messages.size(), 1u);
        EXPECT_TRUE(copy->pageState().PageModified);
    }
    // A retry takes the lock again, but it must not replace the backup with what a failed write
    // may have left in the page.
    EXPECT_EQ(readFile(data.path() / "GROUP01.BAK"), original); // the last good page survives the retries
    copy.tick(10);
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_FALSE(copy->pageState().PageLocked);
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(4).WhereaboutsText.text(), "大事な入力");
    EXPECT_EQ(readFile(data.path() / "GROUP01.BAK"), original);
    // The late success is silent: the only message is still the one about the first failure.
    EXPECT_EQ(copy.prompter.messages.size(), 1u);
}

TEST_F(LockTest, AFailedSaveOnAGroupSwitchKeepsThePage) {
    copy.type(4, "大事な入力");
    copy.tick();
    {
        // Here the writing works and flushing to the disk fails. That counts as a failed save too,
        // so the switch may not go on.
        InjectFault io("fsync", EIO);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            copy->onNextGroup();
            // The switch saves first and moves afterwards. After the failure the selection, the
            // remembered index and the page file all have to name the old group; otherwise the
            // text could end up in another group's page.
            EXPECT_EQ(copy->selectedGroupIndex(), 0) << attempt;
            EXPECT_EQ(copy->RememberedGroupIndex(), 0) << attempt;
            EXPECT_EQ(copy->pageState().PageFileName, "GROUP01.DAT") << attempt;
            EXPECT_EQ(copy->whereaboutsText(4), "大事な入力") << attempt;
            EXPECT_TRUE(copy->pageState().PageModified) << attempt;
            // Each switch the user asks for is answered.
            EXPECT_EQ(copy.prompter.messages.size(), static_cast<std::size_t>(attempt));
        }
        EXPECT_TRUE(copy.observer.saw(app::ViewPart::GroupSelection));
    }
    copy->onNextGroup(); // the disk is writable again: saved, then switched
    EXPECT_EQ(copy->pageState().PageFileName, "GROUP02.DAT");
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(4).WhereaboutsText.text(), "大事な入力");
}

TEST_F(LockTest, ExitSavesAChangeLockedOrNot) {
    copy.type(4, "locked");
    copy.tick();
    // Typed while the lock is held, so it needs no lock of its own: the one save at exit writes
    // rows 4 and 5 together.
    copy.type(5, "typed after the lock");
    copy->onUnload();
    const board::PageFileRead saved = board::parsePageFile(readFile(page(1)));
    EXPECT_EQ(saved.page.row(4).WhereaboutsText.text(), "locked");
    EXPECT_EQ(saved.page.row(5).WhereaboutsText.text(), "typed after the lock");

    // Created after the first copy's save, so it loads the current page and its stamp matches.
    Copy second(clock, data.path());
    second->onLoad();
    second.type(6, "typed just before closing");
    // No tick has run since the typing, so closing has to take the lock and save in one go.
    second->onUnload();
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(6).WhereaboutsText.text(),
              "typed just before closing");
    EXPECT_TRUE(second.prompter.messages.empty());
}

// ---- path C -----------------------------------------------------------------

TEST_F(LockTest, TheListEditorsSaveWritesAndReadsBack) {
    ASSERT_TRUE(copy->BeginPageEdit());
    // The editor changes the page in memory directly, without passing through the boxes on the
    // screen.
    copy->page().row(3).Name = "新\"人\"";
    copy->page().WhereaboutsChoices[0][0] = "会議室A";
    EXPECT_EQ(copy->saveEditedLists(), app::ListSaveOutcome::saved);
    // Texts in the page file stand between double quotes, so a quote inside one becomes a single
    // quote: 新"人" turns into 新'人'. The caption shows the new form because the page is read back
    // after the save.
    EXPECT_EQ(copy->memberCaption(3), "新'人'");
    const board::PageFileRead saved = board::parsePageFile(readFile(page(1)));
    EXPECT_EQ(saved.page.row(3).Name.text(), "新'人'");
    EXPECT_EQ(saved.page.WhereaboutsChoices[0][0].text(), "会議室A");
    EXPECT_FALSE(copy->pageState().PageLocked);
    EXPECT_FALSE(copy->pageState().PageModified);
    platform::FileStamp stamp;
    ASSERT_TRUE(platform::readStamp(page(1), stamp).ok());
    // The stamp is taken again after the save. With the old one, this copy would take its own save
    // for somebody else's.
    EXPECT_EQ(copy->pageState().PageStamp, stamp);
    EXPECT_TRUE(copy.prompter.messages.empty());
    EXPECT_FALSE(fs::exists(data.path() / "GROUP01.BAK")); // no backup on this path
}

TEST_F(LockTest, TheListEditorsSaveRefusals) {
    struct Case {
        const char* name;
        bool otherSaves;
        bool otherHolds;
        app::ListSaveOutcome outcome;
        const char* message;
    };
    for (const Case& c : {Case{"saved meanwhile", true, false, app::ListSaveOutcome::changedMessageShown,
                               app::kListChangedMessage},
                          Case{"held without a new date", false, true,
                               app::ListSaveOutcome::failedMessageShown, app::kListBusyMessage}}) {
        // The first case leaves the other copy's page in the file; loading it gives the second
        // case a matching stamp to start from.
        copy->LoadPage();
        ASSERT_TRUE(copy->BeginPageEdit());
        copy.prompter.messages.clear();
        copy->page().row(1).Name = "編集";
        if (c.otherSaves) {
            clock.advanceSeconds(1);
            writePage(1, samplePage("other"));
        }
        const std::string before = readFile(page(1));
        // Lives to the end of the round. The date is left alone, so the check for a newer save
        // passes and the save fails at the lock, which has an outcome and a message of its own.
        std::optional<OtherCopyLock> other;
        if (c.otherHolds)
            other.emplace(page(1), false);
        EXPECT_EQ(copy->saveEditedLists(), c.outcome) << c.name;
        EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{c.message})) << c.name;
        EXPECT_EQ(readFile(page(1)), before) << c.name;
        EXPECT_FALSE(copy->pageState().PageLocked) << c.name;
        EXPECT_FALSE(copy->pageState().PageModified) << c.name;
        // Refused edits leave memory at once: never written with a later change.
        EXPECT_EQ(copy->page().row(1).Name.text(), board::parsePageFile(before).page.row(1).Name.text())
            << c.name;
    }
}

TEST_F(LockTest, TheListEditorsSaveOfAMissingPageTellsWhy) {
    ASSERT_TRUE(copy->BeginPageEdit());
    // The page vanishes after the edit began. Typing may create a page that was not there at the
    // load, but the editor's save reports the missing file and creates nothing.
    fs::remove(page(1));
    EXPECT_EQ(copy->saveEditedLists(), app::ListSaveOutcome::failedMessageShown);
    ASSERT_EQ(copy.prompter.messages.size(), 1u);
    EXPECT_NE(copy.prompter.messages[0].find("GROUP01.DAT を開けません"), std::string::npos);
    EXPECT_FALSE(fs::exists(page(1)));
}

// ---- dialogs and message boxes --------------------------------------------------

TEST_F(LockTest, WhileADialogIsOpenOnlyALockedPageIsSaved) {
    copy.type(2, "typed before");
    copy.tick(); // locked
    // The host runs this action while the dialog is open, so the ticks inside are those of a timer
    // that goes on under the dialog.
    copy.host.action = [&](app::BoardWindow& w) {
        EXPECT_TRUE(w.dialogOpen());
        copy.tick(2); // the locked page is saved
        EXPECT_FALSE(w.pageState().PageLocked);
        EXPECT_FALSE(w.pageState().PageModified);
        // The zoom editor puts a text: no lock while the dialog is open.
        w.setFieldText(app::Field::Whereabouts, 2, "from the zoom editor");
        clock.advanceSeconds(1);
        writePage(3, samplePage()); // (unrelated file activity)
        // Ten ticks are far more than the three a lock and a save need, so it is the open dialog
        // that holds the change back and not the pause.
        copy.tick(10);
        EXPECT_FALSE(w.pageState().PageLocked);
        EXPECT_TRUE(w.pageState().PageModified);
    };
    copy->onBListW(2);
    EXPECT_FALSE(copy->dialogOpen());
    ASSERT_EQ(copy.host.opened.size(), 1u);
    EXPECT_EQ(copy.host.opened[0].zoomField, "Whereabouts");
    EXPECT_EQ(copy.host.opened[0].currentRow, 2);
    // The pending text was not lost with the dialog: one tick takes the lock, and two more save
    // it.
    copy.tick(); // closed: the lock is taken now
    EXPECT_TRUE(copy->pageState().PageLocked);
    copy.tick(2);
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(2).WhereaboutsText.text(),
              "from the zoom editor");
}

TEST_F(LockTest, NoRefreshWhileADialogIsOpen) {
    copy.host.action = [&](app::BoardWindow& w) {
        clock.advanceSeconds(1);
        writePage(1, samplePage("other"));
        // Ten ticks are longer than the refresh interval, and the page has a new date. The old
        // name can stay only because the dialog holds the refresh back.
        copy.tick(10);
        EXPECT_EQ(w.memberCaption(1), "名前1");
    };
    copy->onMenuOption();
    EXPECT_EQ(copy.host.opened.at(0).dialog, "options");
    copy.tick(6);
    EXPECT_EQ(copy->memberCaption(1), "名前1other");
}

TEST_F(LockTest, TheGroupTitleEditorNeverLeavesTheLockHeldUnmodified) {
    copy.type(2, "typed");
    copy.tick(); // locked; "&Group" opens without saving first
    // Drops the change while the lock is held. A lock left without a pending change would have no
    // save to come that could release it.
    copy.host.action = [&](app::BoardWindow& w) { w.dropPageChange(); };
    copy->onMenuListGroup();
    EXPECT_EQ(copy.host.opened.at(0).listKind, "Group");
    EXPECT_FALSE(copy->pageState().PageLocked);
    EXPECT_FALSE(copy->pageState().PageModified);
    // The text typed before the dialog is in the file all the same, so dropping the change must
    // not lose what was already locked.
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(2).WhereaboutsText.text(), "typed");
}

TEST_F(LockTest, NoTickRunsWhileAMessageBoxIsOpen) {
    clock.advanceSeconds(1);
    // A save this window has not seen makes the coming tick refuse the typing, and that refusal
    // opens the message box the test needs.
    writePage(1, samplePage("other"));
    copy.type(2, "x");
    int nested = 0;
    copy.prompter.onMessage = [&](const std::string&) {
        // Counts the boxes. Had a tick run inside this one, it would meet the same refused change
        // and could open another, giving more than 1.
        ++nested;
        copy.tick(10); // the timer keeps firing under a modal box
        // The old name shows that the ten ticks did not refresh either, although the file has a
        // new date.
        EXPECT_EQ(copy->memberCaption(1), "名前1");
    };
    copy.tick(); // busy message
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(copy.prompter.messages.size(), 1u);
}

} // namespace
} // namespace korvant::testing
