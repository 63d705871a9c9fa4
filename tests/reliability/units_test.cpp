// The terminal helpers of korvant-board: display width, one-line texts, and
// reading the mount table for the lock warnings.

#include "cli/mount_info.h"
#include "cli/text_width.h"

#include <gtest/gtest.h>

namespace korvant::cli {
namespace {

TEST(TextWidth, WideCharactersTakeTwoColumnsAndMarksNone) {
    struct Case {
        const char* text;
        int width;
    };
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
    EXPECT_EQ(oneLine("a\r\nb\rc\nd"), "a ⏎ b ⏎ c ⏎ d");
    EXPECT_EQ(oneLine("a\tb"), "a b");
    EXPECT_EQ(oneLine("\x1b[31mred"), "\xEF\xBF\xBD[31mred");
    EXPECT_EQ(oneLine("\xC2\x9B"
                      "2J"),
              "\xEF\xBF\xBD"
              "2J");                                        // C1 CSI
    EXPECT_EQ(oneLine("x\xE2\x80\xAEy"), "x\xEF\xBF\xBDy"); // right-to-left override
    EXPECT_EQ(padTo("山", 4), "山  ");
}

constexpr const char* kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "40 22 0:45 / /srv/board rw,relatime shared:20 - nfs4 files:/board "
    "rw,vers=4.2,local_lock=posix,addr=10.0.0.2\n"
    "41 22 0:46 / /mnt/win\\040share rw,relatime - cifs //nas/share rw,vers=3.0,nobrl,cache=strict\n"
    "42 22 0:47 / /mnt/old rw - nfs files:/old rw,vers=3,nolock\n"
    "43 22 0:48 / /mnt/good rw - nfs4 files:/good rw,vers=4.2,local_lock=none\n"
    "44 40 0:45 /sub /srv/board/sub rw - nfs4 files:/board/sub rw,vers=4.2,local_lock=posix\n"
    "broken line\n";

TEST(MountInfo, FindsTheMountOfThePathAndWarnsWhereLocksStayLocal) {
    const auto entries = parseMountInfo(kMountInfo);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[2].mountPoint, "/mnt/win share");

    struct Case {
        unsigned major, minor;
        const char* path;
        const char* mountPoint;
        std::size_t warnings;
    };
    const Case cases[] = {
        {8, 1, "/home/board", "/", 0},
        {0, 45, "/srv/board/data", "/srv/board", 1},
        {0, 45, "/srv/board/sub/x", "/srv/board/sub", 1},
        {0, 46, "/mnt/win share/board", "/mnt/win share", 1},
        {0, 47, "/mnt/old", "/mnt/old", 1},
        {0, 48, "/mnt/good/x", "/mnt/good", 0},
    };
    for (const Case& c : cases) {
        auto mount = findMount(entries, c.major, c.minor, c.path);
        ASSERT_TRUE(mount.has_value()) << c.path;
        EXPECT_EQ(mount->mountPoint, c.mountPoint);
        EXPECT_EQ(localLockWarnings(*mount).size(), c.warnings) << c.path;
    }
    // "/srv/boardroom" is not under "/srv/board".
    EXPECT_FALSE(findMount(entries, 0, 45, "/srv/boardroom").has_value());
}

} // namespace
} // namespace korvant::cli
