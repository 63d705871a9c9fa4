/*
 * Checks which directories the program uses for settings and data, and when a setting is written
 * to the member's own file rather than left to a shared one. The environment belongs to the whole
 * process, so tests change it only through ScopedEnv, which undoes the change at the end of the
 * scope. Tests that need real files work in the fixture's scratch directory.
 */
#include "platform/desktop_dirs.h"
#include "platform/profile_values.h"
#include "scratch_dir_test.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace korvant::platform {
namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    // Keeps only the pointer to the name, so the name must outlive the object, as a literal does.
    // The old value is copied first because setenv may invalidate what getenv returned. A null
    // value unsets the variable, which differs from setting it to "".
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, perhaps after something else had changed
    // it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    // No value means the variable was not set, so it is removed again rather than left empty.
    std::optional<std::string> old_;
};

TEST(DesktopDirs, SystemSettingsFollowXdgConfigDirs) {
    struct Case {
        const char* what;
        const char* value;
        std::vector<fs::path> expected;
    };
    // Unset and empty both mean the default directory, but a value with only relative entries
    // gives no file at all rather than the default.
    const Case cases[] = {
        {"unset", nullptr, {"/etc/xdg/korvant/KORVANT.INI"}},
        {"empty", "", {"/etc/xdg/korvant/KORVANT.INI"}},
        {"in order", "/site:/etc/xdg", {"/site/korvant/KORVANT.INI", "/etc/xdg/korvant/KORVANT.INI"}},
        {"relative and empty entries skipped", "rel::/a/", {"/a/korvant/KORVANT.INI"}},
        {"only relative entries", "x:y", {}},
    };
    for (const Case& c : cases) {
        ScopedEnv env("XDG_CONFIG_DIRS", c.value);
        std::vector<fs::path> got;
        for (const fs::path& p : systemSettingsFiles("KORVANT.INI"))
            got.push_back(p.lexically_normal());
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

class FallbackDirTest : public test::ScratchDirTest {};

TEST_F(FallbackDirTest, BuildTreeKeepsItsDirectoryAndAnInstalledProgramUsesTheMembers) {
    const fs::path program = dir_ / "bin";
    fs::create_directories(program);
    const fs::path dataHome = dir_ / "data";
    ScopedEnv env("XDG_DATA_HOME", dataHome.c_str());

    // Installed: the member's data directory, made on first use.
    EXPECT_FALSE(isBuildTree(program));
    // Has to run before CMakeCache.txt is written, since that file turns the same directory into a
    // build tree.
    EXPECT_EQ(fallbackDataDirectory(program), dataHome / "korvant");
    EXPECT_TRUE(fs::is_directory(dataHome / "korvant"));

    // A build tree: the program's directory, as before.
    writePlain(program / "CMakeCache.txt", "");
    EXPECT_TRUE(isBuildTree(program));
    EXPECT_EQ(fallbackDataDirectory(program), program);
}

// HOME is set too because the fallback is built from it.
TEST_F(FallbackDirTest, DataHomeIgnoresARelativeValue) {
    const fs::path home = dir_ / "home";
    ScopedEnv homeEnv("HOME", home.c_str());
    ScopedEnv env("XDG_DATA_HOME", "relative/dir");
    EXPECT_EQ(dataHomeDirectory(), home / ".local/share/korvant");
}

// Exit's writes leave a key to the administrator's file while it gives the
// same value and the member's file lacks it.
TEST_F(FallbackDirTest, WriteOverLeavesWhatTheSharedFileGives) {
    const fs::path own = dir_ / "own.ini";
    const fs::path shared = dir_ / "shared.ini";
    const fs::path lower = dir_ / "lower.ini";
    writePlain(shared, "[Option]\r\nGroups=5\r\n");
    writePlain(lower, "[Option]\r\nGroups=9\r\nAutoClear=1\r\n");
    const SettingsFiles files{own, {shared, lower}};
    struct Case {
        const char* what;
        std::string ownBefore;
        const char* key;
        long value;
        std::string expected; // the member's value afterwards, "-" for none
    };
    // Groups 9 matches the lower file, yet it must be written: the shared file would otherwise
    // answer 5. An own value of 8 must likewise become 5, or it would go on hiding the shared 5.
    const Case cases[] = {
        {"same as the shared file", "", "Groups", 5, "-"},
        {"the lower file is hidden by the first", "", "Groups", 9, "9"},
        {"same as the lower file", "", "AutoClear", 1, "-"},
        {"different", "", "Groups", 6, "6"},
        {"the member's own key is kept up to date", "[Option]\r\nGroups=8\r\n", "Groups", 5, "5"},
        {"no shared file has it", "", "Insert", 0, "0"},
    };
    for (const Case& c : cases) {
        // Each case starts without what the one before wrote.
        fs::remove(own);
        if (!c.ownBefore.empty())
            writePlain(own, c.ownBefore);
        writeProfileIntOver("Option", c.key, c.value, files);
        // Reads the member's file alone to see whether the key was written there.
        const std::string written = readProfileText("Option", c.key, SettingsFiles{own});
        EXPECT_EQ(written.empty() ? "-" : written, c.expected) << c.what;
        // Through all files the value must read back either way; the default -1 is in no case, so
        // a lost key shows.
        EXPECT_EQ(readProfileInt16("Option", c.key, -1, files), c.value) << c.what;
    }
}

} // namespace
} // namespace korvant::platform
