/*
 * Exercises the reading and writing of GROUPS.DAT and the rules that turn an entry's file name
 * into a page path or refuse it. Lists are built as code page 932 bytes and given either straight
 * to applyGroupList or through a file in a scratch directory. Tests that must show which entries a
 * read replaced start from a table of recognisable old entries. The saving tests go from the table
 * through saveGroupList to the bytes on disk and back through loadGroupList. The name checks work
 * on a full table, since whether one group's name is usable depends on the other groups' names
 * too.
 */
#include "board/group_list.h"
#include "board/records.h"
#include "board_test_util.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvant::board {
namespace {

using test::sj;
using test::TempDir;

// "page file|title" for each entry, so a table row reads at a glance.
std::vector<std::string> entries(const GroupTable& t, int count = kMaxGroups) {
    std::vector<std::string> out;
    // Groups count from 1, so group n lands at index n - 1 and back() is the last group asked for.
    for (int n = 1; n <= count; ++n)
        out.push_back(t.group(n).PageFile.text() + "|" + t.group(n).Title.text());
    return out;
}

// Puts OLDn and "old" in each entry, values that no default and no test record has. An entry that
// still reads "OLD6|old" after a read was therefore left alone, not set to a default.
GroupTable sentinelTable() {
    GroupTable t;
    for (int n = 1; n <= kMaxGroups; ++n)
        t.group(n) = GroupEntry{PageText("OLD" + std::to_string(n)), PageText("old")};
    return t;
}

// One record as the file holds it: two quoted fields, a comma between them, CR LF at the end.
// Nothing is escaped, so a quote in either argument would end its field early.
std::string record(std::string_view file, std::string_view title) {
    return "\"" + sj(file) + "\",\"" + sj(title) + "\"\r\n";
}

// Whole records for groups 1 to n: records(2) holds P1.DAT with 班1, then P2.DAT with 班2. An n of 0
// gives an empty string.
std::string records(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += record("P" + std::to_string(i) + ".DAT", "班" + std::to_string(i));
    return s;
}

// The number is padded to two digits and the title starts empty.
TEST(GroupList, DefaultEntry) {
    EXPECT_EQ(defaultGroupEntry(1).PageFile.text(), "GROUP01.DAT");
    EXPECT_EQ(defaultGroupEntry(7).PageFile.text(), "GROUP07.DAT");
    EXPECT_EQ(defaultGroupEntry(20).PageFile.text(), "GROUP20.DAT");
    EXPECT_TRUE(defaultGroupEntry(20).Title.empty());
}

// Groups with a record take it, and the rest up to the setting get defaults. If reading fails
// within the groups wanted, these all go back to defaults, even those whose records were read
// whole. Entries beyond the setting change only where the file has records for them.
TEST(GroupList, ReadsAsMuchAsTheSettingAsks) {
    struct Case {
        const char* what;
        std::string bytes;
        int groups;
        std::vector<std::string> expected; // entries 1 to 6
        // Counts whole records up to the setting only: 20 records read for 5 groups give 5,
        // although entry 20 is filled as well.
        int recordsRead;
        bool failed;
        std::string last = "OLD20|old"; // entry 20
    };
    // A record with one field is accepted when another record follows, its title read as empty,
    // but is a failure when the data ends there. A blank line and a Ctrl-Z at the end count as the
    // end of the list, not as a broken record.
    const std::vector<Case> cases = {
        {"empty file",
         "",
         5,
         {"GROUP01.DAT|", "GROUP02.DAT|", "GROUP03.DAT|", "GROUP04.DAT|", "GROUP05.DAT|", "OLD6|old"},
         0,
         false},
        {"3 records, 5 groups",
         records(3),
         5,
         {"P1.DAT|班1", "P2.DAT|班2", "P3.DAT|班3", "GROUP04.DAT|", "GROUP05.DAT|", "OLD6|old"},
         3,
         false},
        {"20 records, 5 groups: the rest are kept, not shown",
         records(20),
         5,
         {"P1.DAT|班1", "P2.DAT|班2", "P3.DAT|班3", "P4.DAT|班4", "P5.DAT|班5", "P6.DAT|班6"},
         5,
         false,
         "P20.DAT|班20"},
        {"a blank line and a Ctrl-Z at the end",
         records(3) + "\r\n\x1A",
         5,
         {"P1.DAT|班1", "P2.DAT|班2", "P3.DAT|班3", "GROUP04.DAT|", "GROUP05.DAT|", "OLD6|old"},
         3,
         false},
        {"last record lacks its second field",
         records(2) + "\"P3.DAT\"\r\n",
         5,
         {"GROUP01.DAT|", "GROUP02.DAT|", "GROUP03.DAT|", "GROUP04.DAT|", "GROUP05.DAT|", "OLD6|old"},
         2,
         true},
        {"cut inside a quote",
         records(2) + "\"P3.DAT\",\"ti",
         5,
         {"GROUP01.DAT|", "GROUP02.DAT|", "GROUP03.DAT|", "GROUP04.DAT|", "GROUP05.DAT|", "OLD6|old"},
         2,
         true},
        {"a cut after the records wanted does not matter",
         records(3) + "\"P4",
         3,
         {"P1.DAT|班1", "P2.DAT|班2", "P3.DAT|班3", "OLD4|old", "OLD5|old", "OLD6|old"},
         3,
         false},
        {"a short record before the last one",
         "\"A.DAT\"\r\n" + records(1),
         2,
         {"A.DAT|", "P1.DAT|班1", "OLD3|old", "OLD4|old", "OLD5|old", "OLD6|old"},
         2,
         false},
        {"comma in a title, no final line end",
         "\"A.DAT\",\"" + sj("営業,総務") + "\"",
         6,
         {"A.DAT|営業,総務", "GROUP02.DAT|", "GROUP03.DAT|", "GROUP04.DAT|", "GROUP05.DAT|", "GROUP06.DAT|"},
         1,
         false},
        {"binary junk",
         std::string("\x00\xFF\"\x81", 4),
         2,
         {"GROUP01.DAT|", "GROUP02.DAT|", "OLD3|old", "OLD4|old", "OLD5|old", "OLD6|old"},
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh table for each case, so that an entry set by one case can't pass for an old one
        // in the next.
        GroupTable t = sentinelTable();
        const GroupListRead r = applyGroupList(c.bytes, c.groups, t);
        EXPECT_EQ(entries(t, 6), c.expected);
        EXPECT_EQ(r.recordsRead, c.recordsRead);
        EXPECT_EQ(r.failed, c.failed);
        // Entry 20 lies outside the six compared above, so it shows on its own whether a read
        // reached the end of the table.
        EXPECT_EQ(entries(t).back(), c.last);
    }
}

// The scratch directory is empty, so there is no list to open. The read reports failure but still
// leaves a table to work with: the old titles are gone from all 20 groups and group 7 has its
// default page name.
TEST(GroupList, MissingFileGivesDefaults) {
    TempDir dir;
    GroupTable t = sentinelTable();
    const GroupListRead r = loadGroupList(dir.dir(), 20, t);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(t.group(7).PageFile.text(), "GROUP07.DAT");
    for (int n = 1; n <= 20; ++n)
        EXPECT_TRUE(t.group(n).Title.empty());
}

// A save writes a record for each of the 20 groups, set or not. A quote inside a text would close
// its field, so it is written as an apostrophe; the comma in 営業,第一 stays, as the enclosing quotes
// protect it.
TEST(GroupList, WritesTwentyRecordsAndReadsThemBack) {
    TempDir dir;
    GroupTable t;
    for (int n = 1; n <= 5; ++n)
        t.group(n) = defaultGroupEntry(n);
    t.group(1).Title = PageText("総務\"課\"");
    t.group(2).Title = PageText("営業,第一");
    t.group(2).PageFile = PageText("EIGYO\".DAT");
    // ソ is 0x83 0x5C in code page 932, which puts a backslash byte right before the closing quote.
    // It must not be taken for an escape.
    t.group(12).Title = PageText("表示ソ");

    ASSERT_TRUE(saveGroupList(dir.dir(), t).ok());
    const std::string bytes = test::readFile(dir / "GROUPS.DAT");
    EXPECT_EQ(bytes, formatGroupList(t));
    // Two quotes round each of two fields, over 20 records, make 80. Any more would mean that a
    // quote from a text had reached the file.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '"'), 4 * 20);

    // Counts the records with the plain record reader, so the number does not depend on how the
    // group table is filled.
    RecordReader in(bytes);
    std::vector<RawField> f;
    int n = 0;
    while (!in.atEnd()) {
        ASSERT_EQ(in.next(2, f), RecordReader::Status::ok);
        ++n;
    }
    EXPECT_EQ(n, 20);

    GroupTable back;
    EXPECT_FALSE(loadGroupList(dir.dir(), 20, back).failed);
    EXPECT_EQ(back.group(1).Title.text(), "総務'課'");
    EXPECT_EQ(back.group(2).Title.text(), "営業,第一");
    EXPECT_EQ(back.group(2).PageFile.text(), "EIGYO'.DAT");
    // A title saved beyond the groups shown: its page can never be opened.
    EXPECT_EQ(back.group(12).Title.text(), "表示ソ");
    EXPECT_TRUE(back.group(12).PageFile.empty());
    EXPECT_FALSE(boardFilePath(dir.dir(), back.group(12).PageFile.text()));
    // The file has a record for group 20 and its name is empty. A record that is present is taken
    // as it stands, so no default name replaces it.
    EXPECT_EQ(back.group(20).PageFile.text(), "");

    // Entries read keep their bytes, so a save writes them back unchanged.
    EXPECT_EQ(formatGroupList(back), bytes);
}

// The link stands where the list belongs and points into a second directory. Opening it for
// writing in the usual way would follow the link and empty the target, so the save has to fail and
// leave "keep" in place.
TEST(GroupList, SaveNeverWritesThroughASymlink) {
    TempDir dir, outside;
    test::writeFile(outside / "victim", "keep");
    std::filesystem::create_symlink(outside / "victim", dir / "GROUPS.DAT");
    GroupTable t;
    EXPECT_FALSE(saveGroupList(dir.dir(), t).ok());
    EXPECT_EQ(test::readFile(outside / "victim"), "keep");
}

// Separators of either kind, a colon, an embedded NUL, an empty name, "." and ".." give no path.
// Other leading dots pass, and the path is simply the directory string with the name appended.
TEST(GroupList, BoardFilePathTakesPlainNamesOnly) {
    const std::string dataDir = "/srv/board/";
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "../x", "/etc/passwd", "C:\\x", "a/b", "a\\b", "x:y",
                                  "GROUP01.DAT/", std::string("a\0b", 3)})
        EXPECT_FALSE(boardFilePath(dataDir, bad)) << '"' << bad << '"';
    for (const std::string& good :
         std::vector<std::string>{"GROUP01.DAT", "..x", ".hidden", "営業.DAT", "a b"}) {
        const auto p = boardFilePath(dataDir, good);
        ASSERT_TRUE(p) << good;
        EXPECT_EQ(p->string(), dataDir + good);
    }
}

// The last three characters are replaced by BAK, with no search for a dot: GROUP01.DAT keeps
// "GROUP01." and ABC keeps nothing. Characters count, not bytes, so 営業.データ loses just データ. Names
// of three characters or fewer all give plain BAK.
TEST(GroupList, BackupName) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"GROUP01.DAT", "GROUP01.BAK"},
        {"A.TXT", "A.BAK"},
        {"ABC", "BAK"},
        {"ab", "BAK"},
        {"", "BAK"},
        {"営業.データ", "営業.BAK"},
        {"X.", "BAK"},
        {"GROUP03.DAT", "GROUP03.BAK"},
    };
    for (const auto& [in, out] : table)
        EXPECT_EQ(backupName(in), out) << in;
}

} // namespace
} // namespace korvant::board

namespace korvant::board {
namespace {

// A copy set to fewer groups reads, keeps and writes back the entries of the
// groups it does not show, so its group editor never wipes what copies with
// more groups use; an entry the file does not hold still gets a page name.
TEST(GroupList, GroupsBeyondTheSettingSurviveASave) {
    TempDir dir;
    test::writeFile(dir / "GROUPS.DAT", records(20));
    GroupTable t;
    // The setting is 5 but the file holds 20 records. Entries 6 to 20 have to reach the table as
    // well, or the save below would write them out blank.
    ASSERT_FALSE(loadGroupList(dir.dir(), 5, t).failed);
    t.group(2).Title.setText("新しい題");
    ASSERT_TRUE(saveGroupList(dir.dir(), t).ok());

    GroupTable back;
    ASSERT_FALSE(loadGroupList(dir.dir(), 20, back).failed);
    EXPECT_EQ(back.group(2).Title.text(), "新しい題");
    for (int n = 6; n <= 20; ++n) {
        EXPECT_EQ(back.group(n).PageFile.text(), "P" + std::to_string(n) + ".DAT") << n;
        EXPECT_EQ(back.group(n).Title.text(), "班" + std::to_string(n)) << n;
    }

    // With three records and a setting of 5, group 4 lies within the setting and group 12 beyond
    // it, yet both get default names. This table starts empty, unlike the one with old entries,
    // where those beyond the setting stay.
    test::writeFile(dir / "GROUPS.DAT", records(3));
    GroupTable few;
    loadGroupList(dir.dir(), 5, few);
    few.group(12).Title.setText("十二");
    EXPECT_EQ(few.group(4).PageFile.text(), "GROUP04.DAT");
    EXPECT_EQ(few.group(12).PageFile.text(), "GROUP12.DAT");
    EXPECT_TRUE(few.group(6).Title.empty());
}

// Names in GROUPS.DAT that would make one group's edit overwrite another
// group's page, the group list, or a page with its own backup.
TEST(GroupList, NamesThatMeetOtherFilesGiveNoPage) {
    struct Case {
        const char* what;
        std::vector<std::string> names; // groups 1, 2, ...
        std::vector<bool> usable;       // for the same groups
    };
    // A clash costs both sides their page: A.DAT is backed up to A.BAK, so neither group may use
    // its name. Two groups with the identical name merely share one page. The check is stricter
    // than boardFilePath, which takes a leading dot and a three-character name such as "a b".
    const std::vector<Case> cases = {
        {"defaults", {"GROUP01.DAT", "GROUP02.DAT"}, {true, true}},
        {"a page and another's backup", {"A.DAT", "A.BAK"}, {false, false}},
        {"the same, case differing", {"a.dat", "A.bak"}, {false, false}},
        {"twins by case only", {"Board.DAT", "BOARD.DAT"}, {false, false}},
        {"one page for two groups", {"SAME.DAT", "SAME.DAT"}, {true, true}},
        {"the group list", {"groups.dat", "GROUP02.DAT"}, {false, true}},
        {"too short", {"AB", "ABC", "ABCD"}, {false, false, true}},
        {"its own backup", {"OLD.BAK", "GROUP02.DAT"}, {false, true}},
        {"hidden", {".GROUP01.DAT.new", "GROUP02.DAT"}, {false, true}},
        {"three characters, not bytes", {"表1.DAT", "表"}, {true, false}},
        // A Windows share drops trailing blanks and dots from a name.
        {"twins by a trailing blank", {"GROUP01.DAT", "GROUP01.DAT "}, {false, false}},
        {"twins by a trailing dot", {"GROUP01.DAT.", "GROUP01.DAT"}, {false, false}},
        {"the group list with a trailing blank", {"GROUPS.DAT ", "GROUP02.DAT"}, {false, true}},
        {"another's backup with a trailing dot", {"GROUP01.DAT", "GROUP01.BAK."}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupTable table;
        for (int n = 1; n <= kMaxGroups; ++n)
            table.group(n) = defaultGroupEntry(n + 40); // GROUP41.DAT ...: out of the way
        for (std::size_t i = 0; i < c.names.size(); ++i)
            table.group(static_cast<int>(i) + 1).PageFile = PageText(c.names[i]);
        // Runs only after all names of the case are set, because the verdict depends on the
        // neighbours: A.DAT is refused here because group 2 holds A.BAK.
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            const int group = static_cast<int>(i) + 1;
            const std::string problem = pageNameProblem(table, group);
            EXPECT_EQ(problem.empty(), c.usable[i]) << c.names[i] << ": " << problem;
            EXPECT_EQ(groupPagePath("/data/", table, group).has_value(), c.usable[i]) << c.names[i];
        }
    }
    // A hidden group counts too: its page is edited by copies that show more groups.
    GroupTable table;
    for (int n = 1; n <= kMaxGroups; ++n)
        table.group(n) = defaultGroupEntry(n);
    // This is the backup name of group 1's GROUP01.DAT, so an entry at the far end of the table
    // takes away group 1's page.
    table.group(20).PageFile = PageText("GROUP01.BAK");
    EXPECT_NE(pageNameProblem(table, 1), "");
}

} // namespace
} // namespace korvant::board
