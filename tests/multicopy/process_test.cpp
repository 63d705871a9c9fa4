// A copy in another process holds the page's lock (korvant_lock_holder).

#include "app/app_fixture.h"
#include "board/page_store.h"
#include "multicopy/holder.h"

namespace korvant::testing {
namespace {

using ProcessTest = LoadedBoardTest;

TEST_F(ProcessTest, TheCopyIsRefusedWhileTheOtherProcessHoldsTheLockAndSeesItsSave) {
    Holder other(page(1));
    ASSERT_EQ(other.line(), "locked");
    copy.type(2, "ここでの入力");
    copy.tick();
    EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{app::kBusyMessage}));
    EXPECT_FALSE(copy->pageState().PageModified);
    // The refused text goes at once (it must never be saved later with
    // another change); the page shows as last saved while the other holds it.
    EXPECT_EQ(copy->whereaboutsText(2), "行先2");
    copy.tick(6); // refreshes fail: the screen stays
    EXPECT_EQ(copy->memberCaption(1), "名前1");

    const fs::path next = data.path() / "next.page";
    writeFile(next, pageBytes(samplePage("他プロセス")));
    other.send("save " + next.string());
    EXPECT_EQ(other.line(), "saved");
    EXPECT_EQ(other.wait(), 0);
    copy.tick(6);
    EXPECT_EQ(copy->memberCaption(1), "名前1他プロセス");
    EXPECT_EQ(copy->whereaboutsText(2), "行先2他プロセス");
    EXPECT_EQ(copy.prompter.messages.size(), 1u);
}

TEST_F(ProcessTest, BeginPageEditIsRefusedWhileTheOtherProcessHoldsTheLock) {
    Holder other(page(1));
    ASSERT_EQ(other.line(), "locked");
    copy->onMenuListName();
    EXPECT_TRUE(copy.host.opened.empty());
    EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{app::kBusyMessage}));
    EXPECT_EQ(readFile(page(1)), original);
}

TEST_F(ProcessTest, AKilledHolderLeavesThePageIntactAndTheLockFree) {
    {
        Holder other(page(1));
        ASSERT_EQ(other.line(), "locked");
        const int status = other.killHard();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    EXPECT_EQ(readFile(page(1)), original);
    // The date was touched when the lock was taken: the copy reloads the same page ...
    copy.tick(6);
    EXPECT_EQ(copy->memberCaption(1), "名前1");
    EXPECT_TRUE(copy->pageState().PageStamp.present);
    // ... and can edit it at once.
    copy.type(2, "after the kill");
    copy.tick(3);
    EXPECT_TRUE(copy.prompter.messages.empty());
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(2).WhereaboutsText.text(), "after the kill");
    EXPECT_EQ(board::parsePageFile(readFile(page(1))).page.row(3).WhereaboutsText.text(), "行先3");
}

TEST_F(ProcessTest, AnotherProcessIsRefusedWhileThisCopyHoldsTheLock) {
    // Our own copy holds the lock while its user types; the other process
    // then cannot take it, and after this copy saves it can.
    copy.type(4, "locked here");
    copy.tick();
    ASSERT_TRUE(copy->pageState().PageLocked);
    {
        Holder other(page(1));
        EXPECT_EQ(other.line().rfind("refused", 0), 0u);
        other.wait();
    }
    EXPECT_EQ(readFile(page(1)), original);
    copy.tick(2);
    ASSERT_FALSE(copy->pageState().PageLocked);
    Holder other(page(1));
    EXPECT_EQ(other.line(), "locked");
    other.send("release");
    EXPECT_EQ(other.line(), "released");
}

// Runs `act` once, the first time this process reaches `operation` of the
// file layer's write paths. `act` must not use the file layer itself (the
// seam is not re-entrant): it starts another process instead.
class OnFirst {
public:
    OnFirst(std::string operation, std::function<void()> act) {
        platform::setFaultInjector([this, operation, act = std::move(act)](std::string_view op) {
            if (!fired_ && op == operation) {
                fired_ = true;
                act();
            }
            return 0;
        });
    }
    ~OnFirst() { platform::setFaultInjector({}); }
    bool fired() const { return fired_; }

private:
    bool fired_ = false;
};

TEST_F(ProcessTest, ASaveBetweenTheDateCheckAndTheLockIsNeverOverwritten) {
    const fs::path next = data.path() / "next.page";
    writeFile(next, pageBytes(samplePage("他プロセス")));
    copy.type(6, "ここでの入力");
    {
        // The date has been compared when the other process takes the lock,
        // saves and ends: the contents under this copy's lock tell.
        OnFirst race("lock", [&] { saveFromAnotherProcess(page(1), next); });
        copy.tick();
        EXPECT_TRUE(race.fired());
    }
    EXPECT_FALSE(copy->pageState().PageLocked);
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{app::kBusyMessage}));
    EXPECT_EQ(readFile(page(1)), readFile(next));
    EXPECT_FALSE(fs::exists(data.path() / "GROUP01.BAK")); // nothing of a refused edit is written
    EXPECT_EQ(copy->whereaboutsText(6), "行先6他プロセス");
    EXPECT_EQ(readFile(page(1)), readFile(next));
}

TEST_F(ProcessTest, AListSaveRacedUnderTheLockIsRefused) {
    const fs::path next = data.path() / "next.page";
    writeFile(next, pageBytes(samplePage("他プロセス")));
    ASSERT_TRUE(copy->BeginPageEdit()); // the list editor opens
    copy->page().row(1).Name = "新しい名前";
    {
        // The list editor's OK has compared the date; the other process
        // saves before this copy's lock is set.
        OnFirst race("lock", [&] { saveFromAnotherProcess(page(1), next); });
        EXPECT_EQ(copy->saveEditedLists(), app::ListSaveOutcome::changedMessageShown);
        EXPECT_TRUE(race.fired());
    }
    EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{app::kListChangedMessage}));
    EXPECT_EQ(readFile(page(1)), readFile(next));
    copy.tick(6);
    EXPECT_EQ(copy->memberCaption(1), "名前1他プロセス");
}

// Another process saves a page of the same size and its date comes out the
// same (a file system that keeps seconds, or both saves in one clock tick):
// only the contents tell. The refresh shows it and typing is refused.
TEST_F(ProcessTest, ASaveThatLeavesTheSameDateIsShownAndNeverOverwritten) {
    board::BoardPage theirs = samplePage();
    theirs.row(3).WhereaboutsText = "行先X"; // "行先3" in as many bytes
    const fs::path next = data.path() / "next.page";
    writeFile(next, pageBytes(theirs));
    ASSERT_EQ(readFile(next).size(), readFile(page(1)).size());
    const platform::FileStamp mine = copy->pageState().PageStamp;
    const auto putDateBack = [&] {
        const struct timespec times[2] = {{mine.seconds, static_cast<long>(mine.nanoseconds)},
                                          {mine.seconds, static_cast<long>(mine.nanoseconds)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, page(1).c_str(), times, 0), 0);
    };
    saveFromAnotherProcess(page(1), next);
    putDateBack();
    copy.tick(6); // the refresh: same date, other contents
    EXPECT_EQ(copy->whereaboutsText(3), "行先X");

    theirs.row(4).WhereaboutsText = "行先Y";
    writeFile(next, pageBytes(theirs));
    const platform::FileStamp shown = copy->pageState().PageStamp;
    saveFromAnotherProcess(page(1), next);
    const struct timespec times[2] = {{shown.seconds, static_cast<long>(shown.nanoseconds)},
                                      {shown.seconds, static_cast<long>(shown.nanoseconds)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, page(1).c_str(), times, 0), 0);
    copy.type(6, "ここでの入力");
    copy.tick();
    EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{app::kBusyMessage}));
    EXPECT_EQ(readFile(page(1)), readFile(next));
    EXPECT_EQ(copy->whereaboutsText(4), "行先Y");
}

// The page of a group did not exist when this copy showed it; another
// process creates it before this copy's first save: that save is refused,
// never written over the new page.
TEST_F(ProcessTest, APageAnotherProcessCreatedFirstIsNeverOverwritten) {
    copy->onNextGroup(); // GROUP02.DAT does not exist
    ASSERT_FALSE(fs::exists(page(2)));
    copy.type(1, "ここで作る");
    const fs::path next = data.path() / "next.page";
    writeFile(next, pageBytes(samplePage("先に作成")));
    saveFromAnotherProcess(page(2), next, true);
    copy.tick(3);
    EXPECT_EQ(copy.prompter.messages, (std::vector<std::string>{app::kBusyMessage}));
    EXPECT_EQ(readFile(page(2)), readFile(next));
    EXPECT_EQ(copy->memberCaption(1), "名前1先に作成");
}

} // namespace
} // namespace korvant::testing
