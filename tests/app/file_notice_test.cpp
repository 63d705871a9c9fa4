// A file system notice brings the refresh forward: it looks at the page file
// at once, under the refresh's own conditions, and reads the page only when
// its date changed.

#include "app/app_fixture.h"
#include "board/page_store.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace korvant::testing {
namespace {

using app::RefreshOutcome;

class NoticeTest : public BoardTest {
protected:
    void SetUp() override {
        writePage(1, samplePage());
        copy->onLoad();
        clock.advanceSeconds(1); // well before the interval's refresh
    }
    // Another copy of the program saves row 1's whereabouts.
    void otherCopySaves(const std::string& whereabouts) {
        other->onLoad();
        other.type(1, whereabouts);
        other.tick();  // takes the lock
        other.tick(2); // saves after the pause
        ASSERT_FALSE(other->pageState().PageModified);
        ASSERT_TRUE(other.prompter.messages.empty());
    }
    Copy other{clock, data.path()};
};

TEST_F(NoticeTest, AnotherCopysSaveIsShownAtOnce) {
    otherCopySaves("会議室");
    const double now = clock.now();
    EXPECT_EQ(copy->onPageFileNotice(), RefreshOutcome::reloaded);
    EXPECT_EQ(copy->whereaboutsText(1), "会議室");
    EXPECT_EQ(copy->pageState().PageStamp, other->pageState().PageStamp);
    EXPECT_FALSE(copy->pageState().PageModified);
    EXPECT_FALSE(copy->pageState().RefreshInProgress);
    EXPECT_EQ(copy->pageState().LastLoadTime, now); // the look counts as the interval's refresh

    // A second notice for the same save reads nothing more.
    EXPECT_EQ(copy->onPageFileNotice(), RefreshOutcome::unchanged);
}

// The date is all a notice looks at: bytes that changed under an unchanged
// date (same size, time set back) are not read.
// Once the page's date is older than any stamp resolution, an equal date
// proves the page unchanged: nothing is read. (A younger one is compared.)
TEST_F(NoticeTest, AnUnchangedDateReadsNothing) {
    const struct timespec old[2] = {{1700000000, 0}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, page(1).c_str(), old, 0), 0);
    copy->LoadPage();
    struct stat before {};
    ASSERT_EQ(::stat(page(1).c_str(), &before), 0);
    board::BoardPage changed = samplePage();
    changed.row(1).Name = "名前9";
    const std::string bytes = pageBytes(changed);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(before.st_size));
    writeFile(page(1), bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, page(1).c_str(), times, 0), 0);

    EXPECT_EQ(copy->onPageFileNotice(), RefreshOutcome::unchanged);
    EXPECT_EQ(copy->memberCaption(1), "名前1");
    EXPECT_EQ(copy->whereaboutsText(1), "行先1");
}

// Whenever the tick's refresh would not run, a notice does nothing either:
// no date read (the stamp stays though the file is gone) and no reload.
TEST_F(NoticeTest, NoticesWhenTheRefreshMayNotRunDoNothing) {
    struct Case {
        const char* name;
        std::function<void(Copy&, std::function<void()>)> inside; // runs the notice in that state
        RefreshOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"typed here, not yet locked",
         [](Copy& c, std::function<void()> notice) {
             c.type(4, "入力中");
             notice();
         },
         RefreshOutcome::notNow},
        {"minimised, RefreshWhenIcon 0",
         [](Copy& c, std::function<void()> notice) {
             c->setMinimized(true);
             notice();
         },
         RefreshOutcome::notNow},
        {"a dialog open",
         [](Copy& c, std::function<void()> notice) {
             c.host.action = [notice](app::BoardWindow&) { notice(); };
             c->onMenuOption();
         },
         RefreshOutcome::notNow},
        {"a message box open",
         [](Copy& c, std::function<void()> notice) {
             c.prompter.onMessage = [notice](const std::string&) { notice(); };
             c->onMenuJumpMark(); // no whereabouts row focused: a message
         },
         RefreshOutcome::notNow},
    };
    for (const Case& c : cases) {
        writePage(1, samplePage());
        Copy w(clock, data.path());
        w->onLoad();
        const platform::FileStamp loaded = w->pageState().PageStamp;
        const double lastLoad = w->pageState().LastLoadTime;
        clock.advanceSeconds(1);
        writePage(1, samplePage("other"));
        std::optional<RefreshOutcome> outcome;
        c.inside(w, [&] { outcome = w->onPageFileNotice(); });
        ASSERT_TRUE(outcome.has_value()) << c.name;
        EXPECT_EQ(*outcome, c.outcome) << c.name;
        EXPECT_EQ(w->memberCaption(1), "名前1") << c.name;
        EXPECT_EQ(w->pageState().PageStamp, loaded) << c.name;
        EXPECT_EQ(w->pageState().LastLoadTime, lastLoad) << c.name << ": the interval goes on as it was";
    }
}

TEST_F(NoticeTest, MinimisedWithRefreshWhenIconReloads) {
    Copy w(clock, data.path());
    w.ini("Refresh", "RefreshWhenIcon", "1");
    w->onLoad();
    w->setMinimized(true);
    writePage(1, samplePage("other"));
    EXPECT_EQ(w->onPageFileNotice(), RefreshOutcome::reloaded);
    EXPECT_EQ(w->memberCaption(1), "名前1other");
}

// This copy's own lock and save raise notices too; neither may reload.
TEST_F(NoticeTest, OwnLockAndSaveDoNotReload) {
    copy.type(2, "ここで入力");
    copy.tick(); // the lock, which touches the file's date
    ASSERT_TRUE(copy->pageState().PageLocked);
    EXPECT_EQ(copy->onPageFileNotice(), RefreshOutcome::notNow);
    copy.tick(2); // the save
    ASSERT_FALSE(copy->pageState().PageModified);
    copy.observer.changes.clear();
    EXPECT_EQ(copy->onPageFileNotice(), RefreshOutcome::unchanged);
    EXPECT_TRUE(copy.observer.changes.empty()) << "nothing on the screen was set again";
    EXPECT_EQ(copy->whereaboutsText(2), "ここで入力");
}

// Another copy holding the lock touched the page: the read is refused, the
// screen stays and no date is kept, so the look after its save reloads.
TEST_F(NoticeTest, APageStillLockedElsewhereKeepsTheScreenUntilItsSave) {
    other->onLoad();
    other.type(3, "外出");
    other.tick(); // locked and touched
    ASSERT_TRUE(other->pageState().PageLocked);
    EXPECT_EQ(copy->onPageFileNotice(), RefreshOutcome::readFailed);
    EXPECT_EQ(copy->whereaboutsText(3), "行先3");
    EXPECT_FALSE(copy->pageState().PageStamp.present);
    EXPECT_FALSE(copy->pageState().RefreshInProgress);
    EXPECT_TRUE(copy.prompter.messages.empty());

    other.tick(2); // saved, lock released
    ASSERT_FALSE(other->pageState().PageLocked);
    EXPECT_EQ(copy->onPageFileNotice(), RefreshOutcome::reloaded);
    EXPECT_EQ(copy->whereaboutsText(3), "外出");
}

TEST_F(NoticeTest, AGonePageFileResetsSilentlyAndKeepsTheScreen) {
    fs::remove(page(1));
    EXPECT_EQ(copy->onPageFileNotice(), RefreshOutcome::dateFailed);
    EXPECT_FALSE(copy->pageState().PageStamp.present);
    EXPECT_EQ(copy->memberCaption(1), "名前1");
    EXPECT_TRUE(copy.prompter.messages.empty());
    writePage(1, samplePage("back"));
    EXPECT_EQ(copy->onPageFileNotice(), RefreshOutcome::reloaded);
    EXPECT_EQ(copy->memberCaption(1), "名前1back");
}

} // namespace
} // namespace korvant::testing
