/*
 * Checks the life of a page file that several copies of the program share: load it, lock it, save
 * through the lock and keep a backup. The stamp ties the steps together. A load returns it, a
 * later lock compares it with the file to notice a save made in between, and a save hands back a
 * new one for the next round. The tests use real files in temporary directories and also cover
 * links, missing files and the rule for replacing a backup. Two short tests at the end cover the
 * marquee text and its ini file.
 */
#include "board/group_list.h"
#include "board/marquee.h"
#include "board/page_store.h"
#include "board_test_util.h"
#include "platform/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace korvant::board {
namespace {

using platform::EditLock;
using platform::FileStamp;
using test::TempDir;

// Sets a file's modification time well in the past, so that the next change
// shows in the stamp however coarse the file system's clock is.
void ageFile(const std::filesystem::path& p) {
    // The two entries are the access time and the modification time. A failed ASSERT leaves only
    // this helper, not the test that called it.
    const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

FileStamp stampOf(const std::filesystem::path& p) {
    FileStamp s;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(platform::readStamp(p, s).ok());
    return s;
}

std::string samplePage() {
    BoardPage p;
    // The only name on the page. The backup test clears it to get a page that is complete but
    // nameless.
    p.row(1).Name = PageText("山田");
    p.row(1).Presence = PageText("1");
    p.PageMessage = PageText("お知らせ");
    return formatPageFile(p);
}

class PageStore : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, which must therefore be declared first. The file itself does not exist until
    // a test writes it.
    std::filesystem::path page = dir / "GROUP01.DAT";
};

TEST_F(PageStore, LoadReadsThePageAndItsStamp) {
    test::writeFile(page, samplePage());
    const PageLoad load = loadPageFile(page);
    ASSERT_TRUE(load.error.ok()) << load.error.describe();
    EXPECT_EQ(load.read.records, 161);
    EXPECT_EQ(load.read.page.row(1).Name.text(), "山田");
    EXPECT_EQ(load.stamp, stampOf(page));
    EXPECT_TRUE(load.stamp.present);
}

TEST_F(PageStore, LoadOfAMissingOrEmptyFile) {
    const PageLoad missing = loadPageFile(page);
    EXPECT_EQ(missing.error.kind, platform::IoErrorKind::missing);
    EXPECT_FALSE(missing.stamp.present);

    test::writeFile(page, "");
    const PageLoad empty = loadPageFile(page);
    // An empty file is a page with no records, neither an error nor a cut page; only the missing
    // file is an error.
    ASSERT_TRUE(empty.error.ok());
    EXPECT_EQ(empty.read.records, 0);
    EXPECT_FALSE(empty.read.cutShort);
    EXPECT_TRUE(empty.stamp.present);
}

TEST_F(PageStore, LockedPageRefusesReadersAndOtherLockers) {
    test::writeFile(page, samplePage());
    EditLock mine;
    // A null stamp skips the comparison with an earlier load, so the outcome depends on the file
    // and on whether another holder has it.
    ASSERT_EQ(lockPage(page, false, nullptr, mine).outcome, LockOutcome::locked);

    EXPECT_TRUE(loadPageFile(page).error.busy());
    EditLock theirs;
    const LockResult r = lockPage(page, false, nullptr, theirs);
    EXPECT_EQ(r.outcome, LockOutcome::busy);
    EXPECT_FALSE(theirs.held());
    // Taking the lock does not change the content.
    ASSERT_TRUE(mine.release().ok());
    EXPECT_EQ(test::readFile(page), samplePage());
}

TEST_F(PageStore, LockTouchesTheFile) {
    test::writeFile(page, samplePage());
    ageFile(page);
    const FileStamp before = stampOf(page);
    EditLock lock;
    // The stamp passed in still matches, so the lock is granted although taking it changes the
    // stamp. Were the file touched before the comparison, a lock would take its own touch for
    // another copy's save.
    ASSERT_EQ(lockPage(page, false, &before, lock).outcome, LockOutcome::locked);
    EXPECT_NE(stampOf(page), before);
}

TEST_F(PageStore, LockSeesAnotherCopysSave) {
    test::writeFile(page, samplePage());
    ageFile(page);
    const PageLoad load = loadPageFile(page);
    ASSERT_TRUE(load.error.ok());

    // The extra blank changes the size too, so the stamp differs whatever the clock shows.
    test::writeFile(page, samplePage() + " "); // another copy saved meanwhile
    EditLock lock;
    const LockResult r = lockPage(page, false, &load.stamp, lock);
    EXPECT_EQ(r.outcome, LockOutcome::changed);
    EXPECT_FALSE(lock.held());
    // The lock was let go: the page can be taken again at once.
    EditLock again;
    EXPECT_EQ(lockPage(page, false, nullptr, again).outcome, LockOutcome::locked);
}

TEST_F(PageStore, MissingPageIsCreatedOnlyWhenAsked) {
    EditLock lock;
    const LockResult r = lockPage(page, false, nullptr, lock);
    EXPECT_EQ(r.outcome, LockOutcome::failed);
    EXPECT_EQ(r.error.kind, platform::IoErrorKind::missing);
    EXPECT_FALSE(std::filesystem::exists(page));

    ASSERT_EQ(lockPage(page, true, nullptr, lock).outcome, LockOutcome::locked);
    EXPECT_TRUE(std::filesystem::exists(page));
    // The new file has no bytes at all, which loadPageFile reads as a page without records.
    EXPECT_EQ(std::filesystem::file_size(page), 0u);
}

TEST_F(PageStore, SymlinkedPageIsNeverWrittenThrough) {
    TempDir outside;
    const auto victim = outside / "victim";
    test::writeFile(victim, "keep");
    std::filesystem::create_symlink(victim, page);
    EditLock lock;
    // Tried with and without create, because neither way of opening may follow the link.
    EXPECT_EQ(lockPage(page, false, nullptr, lock).outcome, LockOutcome::failed);
    EXPECT_EQ(lockPage(page, true, nullptr, lock).outcome, LockOutcome::failed);
    EXPECT_FALSE(lock.held());

    // A dangling link is not followed to create a file either.
    const auto dangling = dir / "GROUP02.DAT";
    std::filesystem::create_symlink(outside / "new", dangling);
    EXPECT_EQ(lockPage(dangling, true, nullptr, lock).outcome, LockOutcome::failed);
    EXPECT_FALSE(std::filesystem::exists(outside / "new"));

    // Nor is a backup that is a link.
    const auto page3 = dir / "GROUP03.DAT";
    test::writeFile(page3, samplePage());
    std::filesystem::create_symlink(victim, dir / "GROUP03.BAK");
    EXPECT_FALSE(makeBackup(page3, dir / "GROUP03.BAK").ok());
    EXPECT_EQ(test::readFile(victim), "keep");
}

TEST_F(PageStore, SaveWritesReleasesAndRenewsTheStamp) {
    test::writeFile(page, samplePage());
    ageFile(page);
    const FileStamp old = stampOf(page);

    EditLock lock;
    ASSERT_EQ(lockPage(page, false, &old, lock).outcome, LockOutcome::locked);
    BoardPage p = parsePageFile(samplePage()).page;
    p.row(2).Name = PageText("佐藤");
    const std::string bytes = formatPageFile(p);
    FileStamp newStamp;
    // Saving also gives up the lock, so the page must be locked again before the next save.
    ASSERT_TRUE(savePageLocked(lock, bytes, newStamp).ok());
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(test::readFile(page), bytes);
    EXPECT_NE(newStamp, old);
    // The stamp returned must be the one the file shows after the release. If it differed, the
    // next lockPage given this stamp would answer changed for this copy's own save.
    EXPECT_EQ(newStamp, stampOf(page));

    const PageLoad load = loadPageFile(page);
    ASSERT_TRUE(load.error.ok());
    EXPECT_EQ(load.stamp, newStamp);
    EXPECT_EQ(load.read.page.row(2).Name.text(), "佐藤");

    // Without the lock nothing is written.
    EXPECT_FALSE(savePageLocked(lock, "x", newStamp).ok());
    // A refused save also clears the stamp, so the value from the earlier save is gone.
    EXPECT_FALSE(newStamp.present);
    EXPECT_EQ(test::readFile(page), bytes);
}

TEST_F(PageStore, BackupCopiesThePage) {
    test::writeFile(page, samplePage());
    const auto backup = dir / backupName("GROUP01.DAT");
    test::writeFile(backup, "older");
    // The text "older" is no complete page with names, so it does not hold back the copy.
    ASSERT_TRUE(makeBackup(page, backup).ok());
    EXPECT_EQ(test::readFile(backup), samplePage());

    // Refused while another copy holds the page, and the backup is kept.
    test::writeFile(backup, "older");
    EditLock lock;
    ASSERT_EQ(lockPage(page, false, nullptr, lock).outcome, LockOutcome::locked);
    EXPECT_FALSE(makeBackup(page, backup).ok());
    EXPECT_EQ(test::readFile(backup), "older");
}

// After a save cut short by a crash, the backup is the only good copy: the
// next edit must not replace it with the broken page, nor with a page that
// lost every name. A complete page with names always replaces it.
TEST_F(PageStore, ABrokenPageNeverReplacesACompleteBackup) {
    const auto backup = dir / backupName("GROUP01.DAT");
    const std::string good = samplePage();
    const std::string broken = good.substr(0, good.size() / 2);
    BoardPage cleared = parsePageFile(good).page;
    for (int i = 1; i <= kRows; ++i)
        cleared.row(i).Name = PageText();
    const std::string nameless = formatPageFile(cleared);
    struct Case {
        const char* what;
        std::string page, backupBefore, backupAfter;
    };
    // The state of both files decides. A cut or empty page replaces nothing, not even a backup as
    // poor as "older". A complete page without names gives way only to a backup that has some;
    // over "older" or an empty file it is copied.
    const Case cases[] = {
        {"cut page, good backup", broken, good, good},
        {"empty page, good backup", "", good, good},
        {"cut page, cut backup", broken, "older", "older"},
        {"good page, good backup", good, "\"x\"\r\n" + good.substr(0, 1), good},
        {"nameless page, backup with names", nameless, good, good},
        {"nameless page, cut backup", nameless, "older", nameless},
        {"nameless page, no backup", nameless, "", nameless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(page, c.page);
        test::writeFile(backup, c.backupBefore);
        // Keeping the old backup counts as success too, so a caller cannot tell from the result
        // whether the page was copied.
        EXPECT_TRUE(makeBackup(page, backup).ok());
        EXPECT_EQ(test::readFile(backup), c.backupAfter);
        EXPECT_EQ(test::readFile(page), c.page);
    }
}

TEST_F(PageStore, PageNamedLikeItsBackupIsNotCopiedOntoItself) {
    const auto odd = dir / "GROUP01.BAK";
    test::writeFile(odd, samplePage());
    // backupName leaves this name as it is, so source and target are one file. A copy that emptied
    // its target first would lose the page.
    EXPECT_FALSE(makeBackup(odd, dir / backupName("GROUP01.BAK")).ok());
    EXPECT_EQ(test::readFile(odd), samplePage());
}

TEST(Marquee, TextIsTheFirstLineBetweenLeftAndRight) {
    // Only the message is cut at its line end, so the "3F" on the second line is dropped. The side
    // texts are put around what is left, even when that is nothing.
    EXPECT_EQ(marqueeText("<<", "会議室\r\n3F", ">>"), "<<会議室>>");
    EXPECT_EQ(marqueeText("<<", "", ">>"), "<<>>");
    EXPECT_EQ(marqueeText("", "外出", ""), "外出");
}

TEST(Marquee, WritesControlIni) {
    TempDir dir;
    writeMarquee(dir.dir(), "只今、会議中");
    // Read back with an empty default, so a key that was not written would show as an empty text
    // and fail here.
    EXPECT_EQ(platform::GetPrivateProfileString("Screen Saver.Marquee", "Text", "", 256, dir / "Control.INI"),
              "只今、会議中");
    // A directory that cannot be written is silent.
    writeMarquee((dir / "missing").string() + "/", "x");
    // The write must give up without creating the directory on the way.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

} // namespace
} // namespace korvant::board
