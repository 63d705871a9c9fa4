// The terminal helpers of korvant-board: display width, one-line texts, and
// reading the mount table for the lock warnings.

#include "cli/mount_info.h"
#include "cli/text_width.h"

#include <gtest/gtest.h>

namespace korvant::cli {
namespace {

// Width counts terminal columns, not bytes or code points: "山田" is six bytes and two code points
// but fills four columns.
TEST(TextWidth, WideCharactersTakeTwoColumnsAndMarksNone) {
    struct Case {
        const char* text;
        int width;
    };
    // The \xE2\x8F\x8E row is ⏎, the mark oneLine puts in place of a line break, so its width of
    // one matters to padded one-line texts. \xFF can't occur in valid UTF-8 and still has to count
    // as one column.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"山田", 4},
        {"ｶﾀｶﾅ", 4}, // halfwidth katakana: narrow
        {"ＡＢ", 4},
        {"か\xE3\x82\x99", 2}, // combining voiced mark
        {"\xE2\x8F\x8E", 1},
        {"한글", 4},
        {"\xFF", 1},
        {"😀", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayWidth(c.text), c.width) << c.text;
    }
}

TEST(TextWidth, OneLineMarksBreaksAndDefusesControls) {
    // A "\r\n" pair is one break and gives one mark, while a lone "\r" or "\n" gives one each.
    EXPECT_EQ(oneLine("a\r\nb\rc\nd"), "a ⏎ b ⏎ c ⏎ d");
    EXPECT_EQ(oneLine("a\tb"), "a b");
    // Only the ESC byte is replaced, by U+FFFD. The rest of the sequence stays as visible text,
    // since without ESC a terminal doesn't read it as a colour command.
    EXPECT_EQ(oneLine("\x1b[31mred"), "\xEF\xBF\xBD[31mred");
    // The literals are split because a hex escape takes every hex digit that follows: joined,
    // "\x9B2" would be read as one escape.
    EXPECT_EQ(oneLine("\xC2\x9B"
                      "2J"),
              "\xEF\xBF\xBD"
              "2J");                                        // C1 CSI
    EXPECT_EQ(oneLine("x\xE2\x80\xAEy"), "x\xEF\xBF\xBDy"); // right-to-left override
    // Padding goes by columns: the character takes two of the four, so two spaces follow.
    EXPECT_EQ(padTo("山", 4), "山  ");
}

// The optional fields before " - " may be absent, as in the cifs line, so the file system type has
// no fixed column. The doubled backslash puts a literal \040 in the text, the kernel's escape for
// a space.
constexpr const char* kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 22 0:45 / /srv/board rw,relatime shared:20 - nfs4 files:/board "
    "rw,vers=4.2,local_lock=posix,addr=10.0.0.2\n"
    "41 22 0:46 / /mnt/win\\040share rw,relatime - cifs //nas/share rw,vers=3.0,nobrl,cache=strict\n"
    "42 22 0:47 / /mnt/old rw - nfs files:/old rw,vers=3,nolock\n"
    "43 22 0:48 / /mnt/good rw - nfs4 files:/good rw,vers=4.2,local_lock=none\n"
    "45 22 0:49 / /mnt/office rw,relatime - cifs //fs/office rw,vers=3.1.1,cache=strict,uid=1000\n"
    "44 40 0:45 /sub /srv/board/sub rw - nfs4 files:/board/sub rw,vers=4.2,local_lock=posix\n"
    "broken line\n";

TEST(MountInfo, FindsTheMountOfThePathAndWarnsWhereLocksStayLocal) {
    const auto entries = parseMountInfo(kMountInfo);
    // Eight lines give seven entries, as the last has no mount fields. This has to be an ASSERT
    // because entries[2] is read next.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[2].mountPoint, "/mnt/win share");

    struct Case {
        unsigned major, minor;
        const char* path;
        const char* mountPoint;
        std::size_t warnings;
        bool noServerLocks; // CIFS "nobrl": a problem, not a warning
    };
    // Device 0:45 is mounted twice, so "/srv/board/sub/x" lies under both mount points and the
    // longer one must win. local_lock=posix and nolock each give one warning, local_lock=none
    // gives none.
    const Case cases[] = {
        {8, 1, "/home/board", "/", 0, false},
        {0, 45, "/srv/board/data", "/srv/board", 1, false},
        {0, 45, "/srv/board/sub/x", "/srv/board/sub", 1, false},
        {0, 46, "/mnt/win share/board", "/mnt/win share", 0, true},
        {0, 47, "/mnt/old", "/mnt/old", 1, false},
        {0, 48, "/mnt/good/x", "/mnt/good", 0, false},
        {0, 49, "/mnt/office/board", "/mnt/office", 0, false},
    };
    for (const Case& c : cases) {
        auto mount = findMount(entries, c.major, c.minor, c.path);
        // Stops the test here, because the checks below dereference the mount.
        ASSERT_TRUE(mount.has_value()) << c.path;
        EXPECT_EQ(mount->mountPoint, c.mountPoint);
        EXPECT_EQ(localLockWarnings(*mount).size(), c.warnings) << c.path;
        EXPECT_EQ(cifsWithoutServerLocks(*mount), c.noServerLocks) << c.path;
    }
    // "/srv/boardroom" is not under "/srv/board".
    EXPECT_FALSE(findMount(entries, 0, 45, "/srv/boardroom").has_value());
}

// The directory a copy runs in, against the shares this machine's Samba
// exports: a copy inside one is beside the server, unseen by Windows copies.
TEST(MountInfo, FindsTheSambaShareThatHoldsTheDataDirectory) {
    // The key is written both "Path" and "path", with and without spaces around "=". The path
    // under [global] and the commented-out ones must not become shares.
    constexpr const char* kSmbConf = "[global]\n"
                                     "   workgroup = OFFICE\n"
                                     "   path = /should/not/count\n"
                                     "; [old]\n"
                                     "#  path = /srv/old\n"
                                     "[Board]\n"
                                     "   comment = in/out board\n"
                                     "   Path = /srv/board/\n"
                                     "   strict locking = yes\n"
                                     "[homes]\n"
                                     "   browseable = no\n"
                                     "[profiles]\n"
                                     "path=/srv/profiles/%U\n"
                                     "[printers]\n"
                                     "   path = /var/spool/samba\n";
    const std::vector<SambaShare> shares = parseSambaShares(kSmbConf);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].name, "Board");
    // The trailing slash of "/srv/board/" is dropped.
    EXPECT_EQ(shares[0].path, "/srv/board");
    struct Case {
        const char* path;
        const char* share; // nullptr: none
    };
    // "/srv/boardroom" begins with the text of the share's path but isn't inside it, so a match
    // must end at a whole path component.
    for (const Case& c : {Case{"/srv/board", "Board"}, Case{"/srv/board/data", "Board"}, Case{"/srv/boardroom", nullptr},
                          Case{"/should/not/count", nullptr}, Case{"/var/spool/samba", nullptr},
                          Case{"/srv/profiles/x", nullptr}}) {
        const auto found = shareHolding(shares, c.path);
        EXPECT_EQ(found.has_value(), c.share != nullptr) << c.path;
        // A failed EXPECT above doesn't stop the loop, so both sides are checked before either is
        // used.
        if (found && c.share != nullptr) {
            EXPECT_EQ(found->name, c.share);
        }
    }
}

} // namespace
} // namespace korvant::cli
