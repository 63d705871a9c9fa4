/*
 * Checks a store that keeps the bytes of a page on disk, together with the page file's stamp and
 * the time of reading, in a separate directory for each data directory. A snapshot goes in through
 * keep() and comes back through find(), in places from a second store on the same directory, so
 * that the answer has to come from the disk. Damaged files, links and odd names must read as no
 * snapshot at all. The last test covers the wording of a snapshot's age.
 */
#include "board/page_snapshot.h"
#include "board_test_util.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace korvant::board {
namespace {

using test::TempDir;

const std::string kData = "/srv/board/data/";

// Only the seconds vary here, so two stamps are equal exactly when their seconds are.
platform::FileStamp stamp(std::int64_t seconds) {
    platform::FileStamp s;
    s.present = true;
    s.seconds = seconds;
    s.nanoseconds = 123456789;
    s.size = 870;
    return s;
}

TEST(PageSnapshot, KeepsTheBytesAndWhenTheyWereRead) {
    TempDir dir;
    SnapshotStore store(dir / "snapshots");
    // The length of 9 is given because the text holds a zero byte, where a plain C string would
    // end. It counts the eight bytes written out and the literal's closing zero, so a zero at the
    // very end must survive as well.
    const std::string bytes = std::string("\"a\",\"1\"\r\n") + std::string("\x8e\x52\x93\x63\r\n\0x", 9);
    const double readAt = platform::toSerial(2026, 3, 5, 9, 30, 15);
    ASSERT_TRUE(store.keep(kData, "GROUP01.DAT", bytes, stamp(1'700'000'000), readAt));

    const auto found = SnapshotStore(dir / "snapshots").find(kData, "GROUP01.DAT");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bytes, bytes);
    // The tolerance is in days: 1e-9 is under a tenth of a millisecond.
    EXPECT_NEAR(found->readAt, readAt, 1e-9);
    EXPECT_EQ(found->stamp, stamp(1'700'000'000));
    // Another data directory's page of the same name is another snapshot.
    EXPECT_FALSE(store.find("/srv/other/", "GROUP01.DAT"));
    EXPECT_FALSE(store.find(kData, "GROUP02.DAT"));
    // For this member only: other members' whereabouts are in there.
    struct stat st {};
    ASSERT_EQ(::stat(store.directoryFor(kData).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(PageSnapshot, AnUnchangedPageIsNeverWrittenAgain) {
    TempDir dir;
    const double t0 = platform::toSerial(2026, 3, 5, 9, 0, 0);
    {
        SnapshotStore store(dir / "s");
        EXPECT_TRUE(store.keep(kData, "GROUP01.DAT", "one", stamp(1), t0));
        // Same bytes under a newer stamp: keep() reports success, yet the count of writes stays at
        // 1.
        EXPECT_TRUE(store.keep(kData, "GROUP01.DAT", "one", stamp(2), t0 + 0.01));
        EXPECT_EQ(store.writes(), 1);
        EXPECT_TRUE(store.keep(kData, "GROUP01.DAT", "two", stamp(3), t0 + 0.02));
        EXPECT_EQ(store.writes(), 2);
    }
    // A later run knows what the last one kept.
    SnapshotStore again(dir / "s");
    EXPECT_TRUE(again.keep(kData, "GROUP01.DAT", "two", stamp(4), t0 + 0.03));
    EXPECT_EQ(again.writes(), 0);
    // The time stays that of the keep() which wrote the bytes, t0 + 0.02, although the same bytes
    // were offered again at t0 + 0.03.
    EXPECT_NEAR(again.find(kData, "GROUP01.DAT")->readAt, t0 + 0.02, 1e-9);
    // Nothing but the snapshot is left in the directory (no temporary file).
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(again.directoryFor(kData)))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(PageSnapshot, ADamagedOrForeignFileIsNoSnapshot) {
    TempDir dir;
    SnapshotStore store(dir / "s");
    ASSERT_TRUE(store.keep(kData, "GROUP01.DAT", "page bytes", stamp(1), 46000.5));
    const auto file = store.directoryFor(kData) / "GROUP01.DAT";
    const std::string good = test::readFile(file);
    ASSERT_TRUE(store.find(kData, "GROUP01.DAT"));

    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() - 3)},
        {"grown", good + "more"},
        {"empty", ""},
        {"another program's file", "page bytes"},
        {"from another data directory",
         [&] {
             std::string s = good;
             // Both paths are 11 characters long, so the file keeps its size and only the
             // directory named in it differs.
             s.replace(s.find("/srv/board/"), 11, "/srv/other/");
             return s;
         }()},
        {"a date that is no number", [&] {
             std::string s = good;
             s.replace(s.find("read ") + 5, 1, "x");
             return s;
         }()},
    };
    for (const Case& c : cases) {
        test::writeFile(file, c.content);
        EXPECT_FALSE(store.find(kData, "GROUP01.DAT")) << c.what;
    }
    // Not through a link.
    std::filesystem::remove(file);
    // The target holds a good snapshot, so only the link itself can be the reason for the refusal.
    test::writeFile(dir / "elsewhere", good);
    std::filesystem::create_symlink(dir / "elsewhere", file);
    EXPECT_FALSE(store.find(kData, "GROUP01.DAT"));
}

TEST(PageSnapshot, NamesThatAreNoPlainFileNameAreRefused) {
    TempDir dir;
    SnapshotStore store(dir / "s");
    for (const char* name : {"", ".", "..", "../GROUP01.DAT", "a/b"}) {
        EXPECT_FALSE(store.keep(kData, name, "x", stamp(1), 1)) << name;
        EXPECT_FALSE(store.find(kData, name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "GROUP01.DAT"));
    // A store made without a directory refuses both calls.
    SnapshotStore off;
    EXPECT_FALSE(off.keep(kData, "GROUP01.DAT", "x", stamp(1), 1));
    EXPECT_FALSE(off.find(kData, "GROUP01.DAT"));
}

TEST(PageSnapshot, AgesInPlainWords) {
    const double minute = 1.0 / (24 * 60);
    // Ages are in days. Parts that are zero are left out, so 60 minutes read "1 hour", while 125
    // minutes are 2 * 60 + 5 and read "2 hours 5 minutes". A negative age counts as under a
    // minute.
    const struct {
        double days;
        const char* text;
    } cases[] = {
        {0, "under a minute"},           {-1, "under a minute"},
        {0.4 * minute, "under a minute"}, {1 * minute, "1 minute"},
        {59 * minute, "59 minutes"},     {60 * minute, "1 hour"},
        {125 * minute, "2 hours 5 minutes"}, {1.0, "1 day"},
        {2 + 4.0 / 24, "2 days 4 hours"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeAge(c.days), c.text) << c.days;
}

} // namespace
} // namespace korvant::board
