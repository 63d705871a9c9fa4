/*
 * Checks reading and writing of INI settings, and atomic replacement of whole files, against real
 * files in a scratch directory. The larger tests run tables: put lays down a starting file, one
 * call is made, and the outcome is compared with what the row spells out. Reads return UTF-8 while
 * a file may hold code page 932, so many rows give one word in both forms. Write tests also check
 * inode, permission bits or directory listing, since a refused or needless write must leave no
 * trace. Rows of a table share one path, so put must run before each call.
 */
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "scratch_dir_test.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace korvant::platform {
namespace {

class ProfileTest : public test::ScratchDirTest {
protected:
    void SetUp() override {
        // The base class creates the scratch directory and sets dir_, so it must run first; with
        // dir_ still empty, ini_ would be a relative path in the working directory.
        ScratchDirTest::SetUp();
        ini_ = dir_ / "KORVANT.INI";
    }

    void put(const std::optional<std::string>& bytes) {
        // Removing first gives each row a new file with default permissions, not the old one
        // truncated. A symbolic link is removed itself, not its target, and an absent file is no
        // error.
        fs::remove(ini_);
        if (bytes)
            writePlain(ini_, *bytes);
    }
    std::optional<std::string> get() const {
        if (!fs::exists(fs::symlink_status(ini_)))
            return std::nullopt;
        return readPlain(ini_);
    }
    // Names every file in the directory, so a leftover temporary file shows.
    std::string listing() const {
        std::string names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names += entry.path().filename().string() + " ";
        return names;
    }
    // Sets both times to a fixed moment long past, so a later write shows in the modification time
    // even when it comes within the same second as put.
    void ageFile() const {
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, ini_.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    struct stat statOf() const {
        struct stat st {};
        EXPECT_EQ(::lstat(ini_.c_str(), &st), 0);
        return st;
    }

    fs::path ini_;
};

// Makes bytes readable in failure messages, and keeps an absent file apart from an empty one. Only
// control characters and bytes from 7F up are escaped: the pair 83 5D comes out as \x83], since 5D
// is a plain bracket.
std::string printable(const std::optional<std::string>& bytes) {
    if (!bytes)
        return "<none>";
    std::string out;
    for (unsigned char c : *bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

// ---- reading -------------------------------------------------------------

struct ReadCase {
    const char* what;
    std::optional<std::string> file;
    std::string section;
    std::string key;
    std::string expected;
    // No row stores this text as a value, so getting it back proves that the default was used.
    std::string defaultValue = "DEF";
    // Counts a terminator, as a C buffer would: at most bufferSize - 1 bytes are kept, measured in
    // code page 932 and not in the UTF-8 returned.
    std::size_t bufferSize = 128;
};

// Cuts are worked out in code page 932 bytes: アイウ takes six, so size 5 leaves room for four and
// gives アイ, while size 4 leaves three, which holds ア but not half of イ. Sizes 0 and 1 both give an
// empty string.
TEST_F(ProfileTest, GetStringFollowsTheWindowsRules) {
    // Names are compared as characters, not bytes: 8A 41 and 8A 61 differ only in a trail byte
    // that looks like A and a, and folding it would merge two different characters. The
    // invalid-byte row splits its literal because b is a hex digit and would be read as part of
    // \x40.
    const ReadCase cases[] = {
        // line ends and blanks
        {"CR LF", "[s]\r\nk=v\r\n", "s", "k", "v"},
        {"LF", "[s]\nk=v\n", "s", "k", "v"},
        {"CR alone", "[s]\rk=v\r", "s", "k", "v"},
        {"last line without a line end", "[s]\r\nk=v", "s", "k", "v"},
        {"blanks around everything", " \t[ s ]\v\r\n \f k \t= \x1A v  w \t\r\n", "s", "k", "v  w"},
        {"inner blanks of a name count", "[s]\r\nmy key=v\r\n", "s", "my  key", "DEF"},
        // names
        {"names fold ASCII case", "[SeCtIoN]\r\nKeY=v\r\n", "section", "kEy", "v"},
        {"header runs to the last ']'", "[a]b]\r\nk=v\r\n", "a]b", "k", "v"},
        {"text after the header is ignored", "[s] junk\r\nk=v\r\n", "s", "k", "v"},
        {"'[' without ']' is no header", "[s]\r\n[t\r\nk=v\r\n", "s", "k", "v"},
        {"entries before the first header belong to no section", "k=v\r\n[s]\r\n", "s", "k", "DEF"},
        {"only the first section of a name is searched", "[s]\r\na=1\r\n[S]\r\nb=2\r\n", "s", "b", "DEF"},
        {"first key of a name wins", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},
        {"a line without '=' is no key", "[s]\r\nk\r\nk=v\r\n", "s", "k", "v"},
        {"a lone name gives the default", "[s]\r\nk\r\n", "s", "k", "DEF"},
        // comments
        {"';' at line start is a comment", "[s]\r\n;k=v\r\n  ;k=w\r\nk=x\r\n", "s", "k", "x"},
        {"'#' is ordinary", "[s]\r\n#k=v\r\n", "s", "#k", "v"},
        {"no inline comments", "[s]\r\nk=abc ; note\r\n", "s", "k", "abc ; note"},
        // values
        {"split at the first '='", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
        {"one pair of double quotes removed, blanks inside kept", "[s]\r\nk= \" a b \" \r\n", "s", "k",
         " a b "},
        {"single quotes too", "[s]\r\nk='x'\r\n", "s", "k", "x"},
        {"mismatched quotes stay", "[s]\r\nk=\"x'\r\n", "s", "k", "\"x'"},
        {"a lone quote stays", "[s]\r\nk=\"\r\n", "s", "k", "\""},
        {"only one pair", "[s]\r\nk=\"\"x\"\"\r\n", "s", "k", "\"x\""},
        {"a quote at one end stays", "[s]\r\nk=x\"\r\n", "s", "k", "x\""},
        {"empty value", "[s]\r\nk=\r\n", "s", "k", ""},
        {"blank value", "[s]\r\nk=   \r\n", "s", "k", ""},
        {"empty quoted value", "[s]\r\nk=\"\"\r\n", "s", "k", ""},
        // defaults
        {"missing file", std::nullopt, "s", "k", "DEF"},
        {"missing section", "[t]\r\nk=v\r\n", "s", "k", "DEF"},
        {"missing key", "[s]\r\nj=v\r\n", "s", "k", "DEF"},
        {"default loses trailing blanks only", "", "s", "k", "  d", "  d \t "},
        // buffer size
        {"cut to bufferSize - 1", "[s]\r\nk=abcdef\r\n", "s", "k", "abc", "", 4},
        {"exact fit", "[s]\r\nk=abcdef\r\n", "s", "k", "abcdef", "", 7},
        {"buffer of one", "[s]\r\nk=abcdef\r\n", "s", "k", "", "", 1},
        {"buffer of zero", "[s]\r\nk=abcdef\r\n", "s", "k", "", "", 0},
        {"quotes removed before the cut", "[s]\r\nk=\"abcd\"\r\n", "s", "k", "abcd", "", 5},
        {"never half a double-byte character", "[s]\r\nk=\x83\x41\x83\x43\r\n", "s", "k", "ア", "", 4},
        {"double-byte characters that fit", "[s]\r\nk=\x83\x41\x83\x43\r\n", "s", "k", "アイ", "", 5},
        {"half-width katakana count one byte", "[s]\r\nk=\xB1\xB2\xB3\r\n", "s", "k", "ｱｲ", "", 3},
        {"the default is cut the same way", std::nullopt, "s", "k", "あ", "あいう", 4},
        // code page 932
        {"ゾ (83 5D) after the header's ']'", "[s]\x83\x5D\r\nk=v\r\n", "s", "k", "v"},
        {"ー (81 5B) and ゾ (83 5D) in a section name", "[\x83\x5D\x81\x5B\x83\x93]\r\nk=v\r\n", "ゾーン",
         "k", "v"},
        {"']' trail byte at the end of a section name", "[\x83\x5D]\r\nk=v\r\n", "ゾ", "k", "v"},
        {"trail bytes in a key name", "[s]\r\n\x83\x5C\x81\x5B\x83\x5D=v\r\n", "s", "ソーゾ", "v"},
        {"trail bytes are not case-folded", "[s]\r\n\x8A\x41=v\r\n", "s", "\xE8\x9B\x8E", "DEF"},
        {"value with '\\' trail bytes", "[s]\r\nk=\x95\x5C\x8E\xA6\r\n", "s", "k", "表示"},
        {"invalid bytes decode as U+FFFD",
         "[s]\r\nk=a\x85\x40"
         "b\x81\r\n",
         "s", "k", "a\uFFFDb\uFFFD"},
        {"a UTF-8 byte order mark hides the first header", "\xEF\xBB\xBF[s]\r\nk=v\r\n", "s", "k", "DEF"},
        // UTF-8 values, as an editor on this system writes them
        {"a UTF-8 value", "[Option]\nDataDir=/srv/在席/板\n", "Option", "DataDir", "/srv/在席/板"},
        {"a UTF-8 value in quotes", "[s]\r\nk=\" 共有 \"\r\n", "s", "k", " 共有 "},
        {"a UTF-8 value outside code page 932", "[s]\nk=/mnt/café\n", "s", "k", "/mnt/café"},
        {"UTF-8 is cut by its code page 932 length", "[s]\nk=アイウ\n", "s", "k", "アイ", "", 5},
        {"a cut never splits a UTF-8 character", "[s]\nk=アイウ\n", "s", "k", "ア", "", 4},
    };
    for (const ReadCase& c : cases) {
        put(c.file);
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.defaultValue, c.bufferSize, ini_), c.expected)
            << c.what;
    }
}

TEST_F(ProfileTest, AValueThatIsNotWholeUtf8IsCodePage932) {
    // A code page 932 katakana followed by あ in UTF-8: not valid UTF-8, so
    // every byte is read as code page 932, as a Windows copy would read it.
    const std::string bytes = "\x83\x41\xE3\x81\x82";
    // 83 cannot begin a UTF-8 character, so the value fails as UTF-8 at its first byte even though
    // the last three bytes alone would be valid.
    put("[s]\r\nk=" + bytes + "\r\n");
    const std::string read = GetPrivateProfileString("s", "k", "", 128, ini_);
    EXPECT_EQ(read, Cp932::instance().decode(bytes).text);
    // Both sides above may pass through the same decoder, so a shared mistake would go unseen;
    // this fixes what the pair 83 41 must become.
    EXPECT_NE(read.find("ア"), std::string::npos);
}

// With the default at 7, a 7 means that no usable value was found, and a 0 means that one was
// found and counts as 0. Thus an empty value gives the default, but abc gives 0.
TEST_F(ProfileTest, GetIntFollowsTheWindowsRules) {
    struct Case {
        const char* what;
        std::optional<std::string> value; // the line after [s]; none = no file
        int defaultValue;
        // Unsigned, so results are taken modulo 2^32: -4 becomes 4294967296 - 4 = 4294967292, and
        // 4294967297 becomes 1. The default goes through the same conversion, so -1 gives
        // 4294967295.
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"plain", "k=42", 7, 42},
        {"digits up to the first non-digit", "k=12abc", 7, 12},
        {"decimal point", "k=12.5", 7, 12},
        {"no digits gives 0", "k=B42", 7, 0},
        {"letters give 0", "k=abc", 7, 0},
        {"blank after the sign", "k=- 5", 7, 0},
        {"no hex prefix", "k=0x10", 7, 0},
        {"plus sign", "k=+5", 7, 5},
        {"quoted", "k=\"42\"", 7, 42},
        {"blanks inside quotes", "k=\" 42\"", 7, 42},
        {"negative wraps", "k=-4", 7, 4294967292u},
        {"2^32 wraps to 0", "k=4294967296", 7, 0},
        {"2^32 + 1 wraps to 1", "k=4294967297", 7, 1},
        {"above 16 bits", "k=99999", 7, 99999},
        {"empty value", "k=", 7, 7},
        {"blank value", "k=  ", 7, 7},
        {"empty quotes", "k=\"\"", 7, 7},
        {"line without '='", "k", 7, 7},
        {"missing key", "j=1", 7, 7},
        {"missing file", std::nullopt, 7, 7},
        {"negative default", "j=1", -1, 4294967295u},
    };
    for (const Case& c : cases) {
        put(c.value ? std::optional<std::string>("[s]\r\n" + *c.value + "\r\n") : std::nullopt);
        EXPECT_EQ(GetPrivateProfileInt("s", "k", c.defaultValue, ini_), c.expected) << c.what;
    }
    // The low 16 bits as a signed value give the settings' 16-bit integers.
    put("[s]\r\nk=-4\r\n");
    // 4294967292 is FFFFFFFC in hex; its low 16 bits are FFFC, which as a signed 16-bit value is
    // -4 again.
    EXPECT_EQ(static_cast<std::int16_t>(GetPrivateProfileInt("s", "k", 0, ini_)), -4);
}

// ---- writing -------------------------------------------------------------

struct WriteCase {
    const char* what;
    std::optional<std::string> before;
    std::string section;
    std::string key;
    std::string value;
    // Holds the whole file expected, not only the changed line. It is left empty in the test of
    // unchanged values, which compares with before instead.
    std::string after;
};

// After each write the whole file is compared, so a changed byte elsewhere fails the row. New
// lines end in CR LF even in a file that uses LF, and a replaced line keeps everything up to the
// value: "  K = old  " becomes "  K = new", losing only the trailing blanks.
TEST_F(ProfileTest, WriteChangesOnlyWhatItMust) {
    const WriteCase cases[] = {
        {"new file: CR LF, no BOM", std::nullopt, "Save", "GroupIndex", "3", "[Save]\r\nGroupIndex=3\r\n"},
        {"new file in code page 932", std::nullopt, "設定", "名前", "ゾーン表",
         "[\x90\xDD\x92\xE8]\r\n\x96\xBC\x91\x4F=\x83\x5D\x81\x5B\x83\x93\x95\x5C\r\n"},
        {"empty file", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"new section appended without a blank line", "[a]\r\nx=1\r\n", "s", "k", "v",
         "[a]\r\nx=1\r\n[s]\r\nk=v\r\n"},
        {"CR LF first when the file lacks a final line end", "[a]\r\nx=1", "s", "k", "v",
         "[a]\r\nx=1\r\n[s]\r\nk=v\r\n"},
        {"a final LF counts as a line end", "[a]\nx=1\n", "s", "k", "v", "[a]\nx=1\n[s]\r\nk=v\r\n"},
        {"changed value replaced on its own line, other bytes kept",
         "; c\r\n[s]\n  K = old  \r\n\r\n[t]\rk=z", "s", "k", "new", "; c\r\n[s]\n  K = new\r\n\r\n[t]\rk=z"},
        {"changed value after an empty one", "[s]\r\nk=\r\n", "s", "k", "1", "[s]\r\nk=1\r\n"},
        {"existing spelling of names kept", "[Save]\r\nGroupIndex=1\r\n", "SAVE", "groupindex", "2",
         "[Save]\r\nGroupIndex=2\r\n"},
        {"new key after the section's last entry", "[s]\r\na=1\r\n; note\r\n\r\n[t]\r\nb=1\r\n", "s", "b",
         "2", "[s]\r\na=1\r\nb=2\r\n; note\r\n\r\n[t]\r\nb=1\r\n"},
        {"new key in a section without entries", "[s]\r\n\r\n[t]\r\n", "s", "b", "2",
         "[s]\r\nb=2\r\n\r\n[t]\r\n"},
        {"new key after a last line without line end", "[s]\r\na=1", "s", "b", "2", "[s]\r\na=1\r\nb=2\r\n"},
        {"new key skips a line without '='", "[s]\r\na=1\r\nb\r\n", "s", "b", "2",
         "[s]\r\na=1\r\nb=2\r\nb\r\n"},
        {"first section of a name", "[s]\r\na=1\r\n[s]\r\nb=2\r\n", "s", "b", "3",
         "[s]\r\na=1\r\nb=3\r\n[s]\r\nb=2\r\n"},
        {"first key of a name", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "3", "[s]\r\nk=3\r\nk=2\r\n"},
        {"value cut at its first CR", "[s]\r\nk=1\r\n", "s", "k", "a\rb=c", "[s]\r\nk=a\r\n"},
        {"value cut at its first LF", std::nullopt, "s", "k", "a\n[x]", "[s]\r\nk=a\r\n"},
        {"empty value written as key=", "[s]\r\nk=1\r\n", "s", "k", "", "[s]\r\nk=\r\n"},
        {"quotes and blanks written as given", "[s]\r\n", "s", "k", "\"  v\"", "[s]\r\nk=\"  v\"\r\n"},
        {"characters outside the code page become '?'", std::nullopt, "s", "k", "caf\u00E9\U0001F600",
         "[s]\r\nk=caf??\r\n"},
        {"untouched lines keep invalid bytes and duplicate codes",
         "\xEF\xBB\xBF;\r\n[s]\r\nn=\xED\x40\x87\x90\x85\x40\x81\r\n\x81\r\n[t]\r\nk=1\r\n", "t", "k", "2",
         "\xEF\xBB\xBF;\r\n[s]\r\nn=\xED\x40\x87\x90\x85\x40\x81\r\n\x81\r\n[t]\r\nk=2\r\n"},
        {"name of a changed line kept byte for byte", "[s]\r\n\x83\x5D\x81\x5B=1\r\n", "s", "ゾー", "2",
         "[s]\r\n\x83\x5D\x81\x5B=2\r\n"},
        {"']' trail byte in a section name", "[\x83\x5D]\r\nk=1\r\n", "ゾ", "k", "2",
         "[\x83\x5D]\r\nk=2\r\n"},
        {"'[' trail byte in a section name", "[\x81\x5B]\r\nk=1\r\n", "ー", "k", "2",
         "[\x81\x5B]\r\nk=2\r\n"},
        {"trail bytes are not case-folded", "[s]\r\n\x8A\x41=1\r\n", "s", "\xE8\x9B\x8E", "2",
         "[s]\r\n\x8A\x41=1\r\n\x8A\x61=2\r\n"},
    };
    for (const WriteCase& c : cases) {
        put(c.before);
        EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, ini_)) << c.what;
        EXPECT_EQ(printable(get()), printable(c.after)) << c.what;
    }
}

TEST_F(ProfileTest, WriteReadsBackWhatItWrote) {
    put(std::nullopt);
    ASSERT_TRUE(WritePrivateProfileString("Option", "ScreenSaverLeft", "  在席：ー ", ini_));
    ASSERT_TRUE(WritePrivateProfileString("Option", "DataDir", "\\\\server\\share\\", ini_));
    ASSERT_TRUE(WritePrivateProfileString("Refresh", "Interval", "-4", ini_));
    EXPECT_EQ(GetPrivateProfileString("option", "screensaverleft", "", 128, ini_), "在席：ー");
    EXPECT_EQ(GetPrivateProfileString("Option", "DataDir", "", 128, ini_), "\\\\server\\share\\");
    EXPECT_EQ(GetPrivateProfileInt("Refresh", "Interval", 5, ini_), 4294967292u);
}

// Equal here means that the write would make no difference to a reader: "v " matches a stored v
// because outer blanks are dropped, and é matches a stored '?' because it would be written as one.
TEST_F(ProfileTest, WritingTheValueAKeyHasLeavesTheFileAlone) {
    const WriteCase cases[] = {
        {"same text", "[s]\r\nk=v\r\n", "s", "k", "v", ""},
        {"same text, other blanks and case", "[S]\r\n K = v \r\n", "s", "k", "v ", ""},
        {"NEC-selected code stays as it is", "[s]\r\nk=\xED\x40\r\n", "s", "k", "纊", ""},
        {"invalid bytes stay as they are", "[s]\r\nk=\x85\x40\r\n", "s", "k", "\uFFFD", ""},
        {"empty value", "[s]\r\nk=\r\n", "s", "k", "", ""},
        {"the '?' a character outside the code page became", "[s]\r\nk=caf?\r\n", "s", "k", "caf\u00E9", ""},
    };
    for (const WriteCase& c : cases) {
        put(c.before);
        ageFile();
        const struct stat before = statOf();
        EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, ini_)) << c.what;
        const struct stat after = statOf();
        // A replacement by rename would bring a new inode even with equal bytes, and a write in
        // place would change the modification time, so the two checks together catch both.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.what;
        EXPECT_EQ(printable(get()), printable(c.before)) << c.what;
    }
}

TEST_F(ProfileTest, WriteKeepsPermissionsAndLeavesNoTemporaryFile) {
    put("[s]\r\nk=1\r\n");
    ASSERT_EQ(::chmod(ini_.c_str(), 0640), 0);
    EXPECT_TRUE(WritePrivateProfileString("s", "k", "2", ini_));
    EXPECT_EQ(statOf().st_mode & 07777, 0640u);
    EXPECT_EQ(listing(), "KORVANT.INI ");
}

TEST_F(ProfileTest, ReadOnlyFileIsRefusedAndKept) {
    // A file without write bits is read-only even for root.
    put("[s]\r\nk=1\r\n");
    ASSERT_EQ(::chmod(ini_.c_str(), 0444), 0);
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", ini_));
    EXPECT_FALSE(WritePrivateProfileString("t", "k", "2", ini_));
    EXPECT_EQ(printable(get()), printable("[s]\r\nk=1\r\n"));
    EXPECT_EQ(statOf().st_mode & 07777, 0444u);
    EXPECT_EQ(listing(), "KORVANT.INI ");
}

TEST_F(ProfileTest, ReadOnlyDirectoryIsRefused) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into a read-only directory";
    put("[s]\r\nk=1\r\n");
    // The file itself stays writable; it is the directory that does not allow a new name, which
    // both replacing and creating a file need.
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", ini_));
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", dir_ / "NEW.INI"));
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    EXPECT_EQ(printable(get()), printable("[s]\r\nk=1\r\n"));
    EXPECT_EQ(listing(), "KORVANT.INI ");
}

TEST_F(ProfileTest, FilesThatCannotBeWrittenAreRefused) {
    // Never written through a symbolic link.
    const fs::path target = dir_ / "target.ini";
    { std::ofstream(target, std::ios::binary) << "[s]\r\nk=1\r\n"; }
    fs::create_symlink(target, ini_);
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", ini_));
    // Replacing by rename would turn the link into a regular file, and writing in place would
    // change its target, so both are checked.
    EXPECT_TRUE(fs::is_symlink(ini_));
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[s]\r\nk=1\r\n");

    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", dir_ / "missing" / "KORVANT.INI"));
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", dir_)); // a directory

    // Names that would break the file's structure.
    fs::remove(ini_);
    // Each name would read back as something else or not at all: "s\r\nx" breaks the header over
    // two lines, "k=x" splits into key k and value x=v, ";k" is a comment and "[k]" a header. é
    // has no code in code page 932, so the section would be stored under another name. The first
    // pair fixes the element type for the others.
    for (const auto& [section, key] : {std::pair{"s\r\nx", "k"},
                                       {"s", "k=x"},
                                       {"s", "a\nb"},
                                       {"", "k"},
                                       {"s", ""},
                                       {"s", ";k"},
                                       {"s", "[k]"},
                                       {"caf\u00E9", "k"}})
        EXPECT_FALSE(WritePrivateProfileString(section, key, "v", ini_)) << section << "/" << key;
    EXPECT_FALSE(get());
}

TEST_F(ProfileTest, FailedWriteLeavesTheOldFile) {
    for (const char* op : {"write", "fsync", "close", "rename"}) {
        put("[s]\r\nk=1\r\n");
        // Returning 0 lets an operation go ahead; another number is taken as the errno it fails
        // with.
        setFaultInjector([op](std::string_view operation) { return operation == op ? EIO : 0; });
        EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", ini_)) << op;
        setFaultInjector({});
        EXPECT_EQ(printable(get()), printable("[s]\r\nk=1\r\n")) << op;
        EXPECT_EQ(listing(), "KORVANT.INI ") << op;
    }
}

TEST_F(ProfileTest, UnreadableFileGivesDefaults) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    put("[s]\r\nk=1\r\n");
    // Write permission without read permission keeps this apart from the read-only test: the write
    // bit is set, so the refusal has to come from the failed read.
    ASSERT_EQ(::chmod(ini_.c_str(), 0200), 0);
    EXPECT_EQ(GetPrivateProfileString("s", "k", "d", 128, ini_), "d");
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 7, ini_), 7u);
    // Writing would lose the lines it cannot read.
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "2", ini_));
}

// ---- whole-file replacement ----------------------------------------------

TEST_F(ProfileTest, AtomicReplaceCreatesReplacesAndReads) {
    const fs::path file = dir_ / "GROUPS.DAT";
    ASSERT_TRUE(writeFileAtomic(file, "first").ok());
    // umask can only be read by setting it, so the second call puts the old mask back at once.
    // With a mask of 022, a new file is expected as 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    const std::string big(300000, 'x');
    ASSERT_TRUE(writeFileAtomic(file, big).ok());
    std::string read;
    ASSERT_TRUE(readWholeFile(file, read).ok());
    EXPECT_EQ(read, big);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);

    // The string still holds the 300000 bytes here, so a failed read must empty it and not leave
    // the earlier contents for the caller.
    const IoError missing = readWholeFile(dir_ / "nothing", read);
    EXPECT_EQ(missing.kind, IoErrorKind::missing);
    EXPECT_TRUE(read.empty());

    // This injector stays set at the end of the test; the fixture's TearDown clears it. The error
    // must carry both the errno value and the step that failed.
    setFaultInjector([](std::string_view op) { return op == "rename" ? ENOSPC : 0; });
    const IoError failed = writeFileAtomic(file, "third");
    EXPECT_EQ(failed.code, ENOSPC);
    EXPECT_EQ(failed.operation, "rename");
}

} // namespace
} // namespace korvant::platform
