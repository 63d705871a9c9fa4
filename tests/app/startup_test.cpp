// Start-up and exit: the settings read, checked, resolved and written back.

#include "app/app_fixture.h"

#include <sys/stat.h>

namespace korvant::testing {
namespace {

using app::BoardSettings;

// Settings directory and program directory are told apart here: the INI is looked for in the
// first, while the board's pages fall back to the second when no DataDir is given.
TEST_F(BoardTest, NoSettingsFileGivesTheDefaults) {
    // No KORVANT.INI at all, and no DataDir: the program's directory holds the board.
    Copy bare(clock, data.path());
    // fs::remove returns false for a file that is not there, so this holds whether or not Copy has
    // written an INI.
    fs::remove(bare.iniPath());
    bare->onLoad();
    const BoardSettings& s = bare->settings();
    // Group numbers count from 1 in the settings and in page file names, but from 0 in the
    // selector. GroupIndex 1 therefore goes with selectedGroupIndex() 0 and GROUP01.DAT below.
    EXPECT_EQ(s.GroupIndex, 1);
    EXPECT_EQ(s.SelectorLevel, 1);
    EXPECT_EQ(bare->windowGeometry(), (app::WindowGeometry{0, 0, 6735, 8730}));
    EXPECT_EQ(s.WzoomTop, 240);
    EXPECT_EQ(s.WzoomLeft, 3600);
    EXPECT_EQ(s.WzoomHeight, 6165);
    EXPECT_EQ(s.WzoomWidth, 5235);
    EXPECT_EQ(s.WzoomState, 0);
    EXPECT_EQ(s.Interval, 5);
    EXPECT_EQ(s.RefreshWhenIcon, 0);
    EXPECT_EQ(s.AutoClear, 0);
    EXPECT_EQ(s.Groups, 20);
    EXPECT_EQ(s.JumpGroup, 1);
    EXPECT_EQ(s.JumpRow, 0);
    EXPECT_EQ(s.LinkScreenSaver, 0);
    EXPECT_EQ(s.ScreenSaverLeft, "");
    EXPECT_EQ(s.ScreenSaverRight, "");
    EXPECT_EQ(s.Insert, 0);
    EXPECT_EQ(s.Direct, 0);
    EXPECT_EQ(s.PastHours, 0);
    EXPECT_EQ(s.DataDir, bare.programDir().string() + "/");
    EXPECT_EQ(bare->windowsDir(), bare.settingsDir().string() + "/");
    EXPECT_EQ(bare->settingsPath(), bare.settingsDir().string() + "/KORVANT.INI");
    // Group 1 shown, twenty empty entries, the run-time state reset.
    EXPECT_EQ(bare->selectedGroupIndex(), 0);
    EXPECT_EQ(bare->RememberedGroupIndex(), 0);
    EXPECT_EQ(bare->groupEntries().size(), 20u);
    EXPECT_EQ(bare->pageState().PageFileName, "GROUP01.DAT");
    EXPECT_EQ(bare->CurrentRow(), 1);
    EXPECT_EQ(bare->WhereaboutsFocusRow(), 0);
    EXPECT_FALSE(bare->pageState().PageModified);
    EXPECT_FALSE(bare->pageState().PageLocked);
    EXPECT_FALSE(bare->pageState().MarqueePending);
    // Exact equality works because the test clock moves only when a test moves it.
    EXPECT_EQ(bare->pageState().LastLoadTime, clock.now());
    // The clock and the caption are set before anything else.
    EXPECT_EQ(bare->clockText(), "03/05 (Thu) 09:00");
    // The caption drops the leading zeros of month and day that the clock text keeps: 3/5 against
    // 03/05. The hour is padded in both.
    EXPECT_EQ(bare->caption(), "Korvant  3/5 (Thu) 09:00");
}

// One row of the range table: the text put into the INI, and the number the named field must hold
// after loading.
struct CheckedKey {
    const char* section;
    const char* key;
    const char* value;
    int expected;
    // A pointer to member lets a single test body read whichever setting the row names. Only
    // 16-bit fields fit, so text settings need tests of their own.
    std::int16_t BoardSettings::*field;
};

class RangeChecks : public BoardTest, public ::testing::WithParamInterface<CheckedKey> {};

// GoogleTest builds a new fixture for each row, so a key written for one case cannot affect the
// next. The key has to be in the file before onLoad(), which is where the settings are read.
TEST_P(RangeChecks, AreAppliedAtStartUp) {
    const CheckedKey& c = GetParam();
    copy.ini(c.section, c.key, c.value);
    copy->onLoad();
    EXPECT_EQ(copy->settings().*(c.field), c.expected) << c.key << "=" << c.value;
}

// An interval outside 3 to 30 becomes the default 5, not the nearest limit: both 2 and 31 give 5.
// Groups likewise goes to 20 from 0 as well as from 21. The cut to 16 bits comes before the range
// check: 65539 - 65536 = 3 is accepted, where checking first would have given 5. PastHours has no
// such range, so 99999 - 131072 = -31073 stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Settings, RangeChecks,
    ::testing::Values(CheckedKey{"Refresh", "Interval", "2", 5, &BoardSettings::Interval},
                      CheckedKey{"Refresh", "Interval", "3", 3, &BoardSettings::Interval},
                      CheckedKey{"Refresh", "Interval", "30", 30, &BoardSettings::Interval},
                      CheckedKey{"Refresh", "Interval", "31", 5, &BoardSettings::Interval},
                      CheckedKey{"Refresh", "RefreshWhenIcon", "1", 1, &BoardSettings::RefreshWhenIcon},
                      CheckedKey{"Refresh", "RefreshWhenIcon", "2", 0, &BoardSettings::RefreshWhenIcon},
                      CheckedKey{"Refresh", "RefreshWhenIcon", "-1", 0, &BoardSettings::RefreshWhenIcon},
                      CheckedKey{"Option", "AutoClear", "1", 1, &BoardSettings::AutoClear},
                      CheckedKey{"Option", "AutoClear", "7", 0, &BoardSettings::AutoClear},
                      CheckedKey{"Option", "Groups", "0", 20, &BoardSettings::Groups},
                      CheckedKey{"Option", "Groups", "1", 1, &BoardSettings::Groups},
                      CheckedKey{"Option", "Groups", "21", 20, &BoardSettings::Groups},
                      // 16-bit signed: the low half of what the profile layer returns.
                      CheckedKey{"Option", "PastHours", "-4", -4, &BoardSettings::PastHours},
                      CheckedKey{"Option", "PastHours", "99999", -31073, &BoardSettings::PastHours},
                      CheckedKey{"Refresh", "Interval", "65539", 3, &BoardSettings::Interval},
                      // Taken as read, however odd.
                      CheckedKey{"Save", "SelectorLevel", "7", 7, &BoardSettings::SelectorLevel},
                      CheckedKey{"Jump", "Whereabouts", "12", 12, &BoardSettings::JumpRow}));

// The corrected value replaces the bad one in the file, because exit writes the setting held in
// memory and not the text that was read.
TEST_F(BoardTest, GroupsOutOfRangeIsWrittenBackAsTwenty) {
    copy.ini("Option", "Groups", "21");
    copy->onLoad();
    EXPECT_EQ(copy->groupEntries().size(), 20u);
    copy->onUnload();
    EXPECT_EQ(copy.iniValue("Option", "Groups"), "20");
}

TEST_F(BoardTest, TextSettingsAreCutTo127CharactersAndTrimmed) {
    // The quotes keep the two leading blanks from being dropped while the value is read. The cut
    // comes first and the trim second: 127 characters are 2 blanks and 125 x. Trimming first would
    // leave 127 x.
    copy.ini("Option", "ScreenSaverLeft", "\"  " + std::string(200, 'x') + "\"");
    copy.ini("Option", "ScreenSaverRight", "   right ");
    copy->onLoad();
    EXPECT_EQ(copy->settings().ScreenSaverLeft, std::string(125, 'x')); // 127 read, two blanks trimmed
    EXPECT_EQ(copy->settings().ScreenSaverRight, "right");
}

// One way of writing DataDir, and which directory must come out of it.
struct DataDirCase {
    const char* name;
    // A function and not a string, because the temporary directory exists only once the fixture
    // does, long after the table of cases is set up.
    std::function<std::string(const fs::path& data)> value; // the INI value
    bool expectProgramDir;
};

class DataDirResolution : public BoardTest, public ::testing::WithParamInterface<DataDirCase> {};

TEST_P(DataDirResolution, EndsWithASlashOrFallsBack) {
    const DataDirCase& c = GetParam();
    copy.ini("Option", "DataDir", c.value(data.path()));
    copy->onLoad();
    // Either way the result ends in exactly one slash. Page file names can then be appended
    // directly, and a value that already has its slash must not get a second.
    if (c.expectProgramDir)
        EXPECT_EQ(copy->dataDir(), copy.programDir().string() + "/");
    else
        EXPECT_EQ(copy->dataDir(), data.path().string() + "/");
}

// The last argument turns each case's name into the test's suffix. GoogleTest accepts only
// letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(
    Settings, DataDirResolution,
    ::testing::Values(DataDirCase{"NoFinalSlash", [](const fs::path& d) { return d.string(); }, false},
                      DataDirCase{"FinalSlash", [](const fs::path& d) { return d.string() + "/"; }, false},
                      // A value written the Windows way works too: every '\' becomes '/'.
                      DataDirCase{"Backslashes",
                                  [](const fs::path& d) {
                                      std::string s = d.string();
                                      // Turns a path such as /tmp/d into \tmp\d, and the return
                                      // adds the final backslash. Loading has to give back
                                      // /tmp/d/.
                                      for (char& ch : s)
                                          if (ch == '/')
                                              ch = '\\';
                                      return s + "\\";
                                  },
                                  false},
                      DataDirCase{"Empty", [](const fs::path&) { return std::string(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A configured share that cannot be reached at start-up (not mounted yet)
// stays the data directory, and the screen says so, rather than a board
// in another directory that nobody else sees.
TEST_F(BoardTest, AnUnreachableDataDirIsKeptAndSaidOnScreen) {
    // Only the path is made here; the directory itself is left out until later in the test, which
    // is what makes it unreachable at start-up.
    const fs::path share = data.path() / "share";
    copy.ini("Option", "DataDir", share.string());
    copy->onLoad();
    EXPECT_EQ(copy->dataDir(), share.string() + "/");
    // The status text must name the directory, so that the member can tell which share is missing.
    // The caption carries the same text, and no message box is raised for it.
    EXPECT_NE(copy->statusText().find(share.string()), std::string::npos) << copy->statusText();
    EXPECT_NE(copy->caption().find(copy->statusText()), std::string::npos);
    EXPECT_TRUE(copy.prompter.messages.empty());

    // The share appears while the board is running. No load is called by hand, so the page can
    // only come in through the refresh in tick(), which must also clear the status text.
    fs::create_directory(share);
    writeFile(share / "GROUP01.DAT", pageBytes(samplePage()));
    copy.tick(7); // the next refresh

    EXPECT_EQ(copy->memberCaption(1), "名前1");
    EXPECT_EQ(copy->statusText(), "");
}

TEST_F(BoardTest, StartUpShowsTheLastGroupAndSelectsItWithoutASecondLoad) {
    // GroupIndex 3 means selector index 2 and GROUP03.DAT. The "G3" given to samplePage() ends up
    // in the page's texts, so 行先4G3 proves that the row came from this page.
    copy.ini("Save", "GroupIndex", "3");
    writePage(3, samplePage("G3"));
    copy->onLoad();
    EXPECT_EQ(copy->pageState().PageFileName, "GROUP03.DAT");
    EXPECT_EQ(copy->selectedGroupIndex(), 2);
    EXPECT_EQ(copy->RememberedGroupIndex(), 2);
    EXPECT_EQ(copy->whereaboutsText(4), "行先4G3");
    EXPECT_EQ(copy->memberBackground(4), app::kRed);
    EXPECT_EQ(copy->memberBackground(3), app::kWhite);
    // Loading must keep the row's stored time. Renewing it would make an old entry look new and
    // mark an untouched page as modified.
    EXPECT_EQ(copy->page().row(4).UpdateTime, platform::toSerial(2026, 3, 4, 8, 4, 0));
    EXPECT_FALSE(copy->pageState().PageModified);
    // A binding echoing the selection back changes nothing.
    fs::remove(page(3));
    // The page file has just been deleted, so a second load could not bring back the same texts.
    // That they are still there shows that selecting the group already shown does not read the
    // file.
    copy->onGroupClick(2);
    EXPECT_EQ(copy->whereaboutsText(4), "行先4G3");
}

// With five groups the valid numbers are 1 to 5, so 0 and 6 are the nearest wrong values on either
// side. The replacement, 1, is also what exit saves.
TEST_F(BoardTest, GroupIndexOutsideTheGroupsShowsGroupOne) {
    for (const char* value : {"0", "6", "-3"}) {
        // A separate Copy for each value keeps the group saved or selected in one round out of the
        // next.
        Copy c(clock, data.path());
        c.ini("Option", "Groups", "5");
        c.ini("Save", "GroupIndex", value);
        c->onLoad();
        EXPECT_EQ(c->selectedGroupIndex(), 0) << value;
        EXPECT_EQ(c->pageState().PageFileName, "GROUP01.DAT") << value;
        c->onUnload();
        EXPECT_EQ(c.iniValue("Save", "GroupIndex"), "1") << value;
    }
}

TEST_F(BoardTest, ExitWritesEveryExitKeyFromMemory) {
    copy.ini("Option", "Groups", "7");
    copy.ini("Option", "ScreenSaverLeft", "L");
    copy->onLoad();
    // These changes are made after loading, so they exist in memory only. ScreenSaverLeft and
    // DataDir are changed too, to show further down that exit leaves those keys alone.
    copy->settings().Interval = 9;
    copy->settings().PastHours = 2;
    copy->settings().SelectorLevel = 2;
    copy->settings().WzoomTop = 480;
    copy->settings().ScreenSaverLeft = "changed in memory";
    copy->settings().DataDir = "/elsewhere/";
    // The order is top, left, height, width, as the keys checked below show. The fraction in
    // 7000.4 is there because the INI holds whole numbers: 7000 is written.
    copy->setWindowGeometry({150, 300, 7000.4f, 9000});
    // Moves from group 1 to group 2, which is why GroupIndex is expected as 2 although the file
    // never named a group.
    copy->onNextGroup();
    // Values edited into the file while the program runs are lost for the exit keys.
    copy.ini("Refresh", "Interval", "20");
    copy->onUnload();
    EXPECT_EQ(copy.iniValue("Save", "GroupIndex"), "2");
    EXPECT_EQ(copy.iniValue("Save", "SelectorLevel"), "2");
    EXPECT_EQ(copy.iniValue("Save", "WindowTop"), "150");
    EXPECT_EQ(copy.iniValue("Save", "WindowLeft"), "300");
    EXPECT_EQ(copy.iniValue("Save", "WindowHeight"), "7000");
    EXPECT_EQ(copy.iniValue("Save", "WindowWidth"), "9000");
    EXPECT_EQ(copy.iniValue("Save", "WzoomTop"), "480");
    EXPECT_EQ(copy.iniValue("Save", "WzoomState"), "0");
    EXPECT_EQ(copy.iniValue("Refresh", "Interval"), "9");
    EXPECT_EQ(copy.iniValue("Option", "PastHours"), "2");
    EXPECT_EQ(copy.iniValue("Option", "Groups"), "7");
    EXPECT_EQ(copy.iniValue("Option", "LinkScreenSaver"), "0");
    EXPECT_EQ(copy.iniValue("Option", "Insert"), "0");
    EXPECT_EQ(copy.iniValue("Option", "Direct"), "0");
    EXPECT_EQ(copy.iniValue("Option", "AutoClear"), "0");
    EXPECT_EQ(copy.iniValue("Refresh", "RefreshWhenIcon"), "0");
    // Never written at exit.
    EXPECT_EQ(copy.iniValue("Option", "ScreenSaverLeft"), "L");
    EXPECT_EQ(copy.iniValue("Option", "ScreenSaverRight"), "<none>");
    EXPECT_EQ(copy.iniValue("Option", "DataDir"), data.path().string());
    // No jump mark: the Jump keys stay as they were (absent).
    EXPECT_EQ(copy.iniValue("Jump", "Group"), "<none>");
    EXPECT_EQ(copy.iniValue("Jump", "Whereabouts"), "<none>");
}

TEST_F(BoardTest, MinimisedExitWritesNoWindowOrZoomKey) {
    // A value already in the file shows that the key is left alone, not merely missing: writing
    // the geometry set below would turn 77 into 1.
    copy.ini("Save", "WindowTop", "77");
    copy.ini("Jump", "Group", "3");
    copy.ini("Jump", "Whereabouts", "4");
    copy->onLoad();
    copy->setWindowGeometry({1, 2, 3, 4});
    // Clicking this clock minimises the window, and that state alone decides that exit skips the
    // window and zoom keys.
    copy->onClock3Click();
    EXPECT_TRUE(copy->minimized());
    EXPECT_TRUE(copy.observer.saw(app::ViewPart::WindowState));
    copy->onUnload();
    EXPECT_EQ(copy.iniValue("Save", "WindowTop"), "77");
    for (const char* key : {"WindowLeft", "WindowHeight", "WindowWidth", "WzoomTop", "WzoomLeft",
                            "WzoomHeight", "WzoomWidth", "WzoomState"})
        EXPECT_EQ(copy.iniValue("Save", key), "<none>") << key;
    // Everything else is written as usual, the jump mark included.
    EXPECT_EQ(copy.iniValue("Save", "GroupIndex"), "1");
    // The Jump keys are written here because a row is marked. With Whereabouts at 0 there is no
    // mark and exit does not touch them.
    EXPECT_EQ(copy.iniValue("Jump", "Group"), "3");
    EXPECT_EQ(copy.iniValue("Jump", "Whereabouts"), "4");
    EXPECT_EQ(copy.iniValue("Option", "Groups"), "20");
}

// The member's KORVANT.INI is there but refused: start-up says so once,
// naming the file and why, and exit leaves the file as it was, even once
// it can be read again (its settings were never the ones in memory).
struct UnreadIniCase {
    const char* name;
    // Puts the unreadable thing at the INI's path. The test has removed the real file by then,
    // since mkfifo and create_symlink fail on a path that exists.
    std::function<void(const fs::path&)> make;
    const char* reason; // in the message
};

// GoogleTest finds this by argument type and prints the case's name in its output. Without it the
// struct would be shown as raw bytes.
void PrintTo(const UnreadIniCase& c, std::ostream* out) { *out << c.name; }

class UnreadSettingsFile : public BoardTest, public ::testing::WithParamInterface<UnreadIniCase> {};

TEST_P(UnreadSettingsFile, IsSaidAtStartUpAndNotWrittenAtExit) {
    const fs::path ini = copy.iniPath();
    fs::remove(ini);
    GetParam().make(ini);
    // symlink_status describes the link itself and does not follow it, so a link replaced by a
    // plain file at exit would show as a changed type.
    const auto before = fs::symlink_status(ini);
    // is_regular_file does follow links, so in the symbolic link case these are the bytes of the
    // link's target.
    const std::string beforeBytes = fs::is_regular_file(ini) ? readFile(ini) : std::string(); // never open a pipe

    copy->onLoad();
    // ASSERT and not EXPECT, because the next line takes the first message and would read past the
    // end of an empty list.
    ASSERT_EQ(copy.prompter.messages.size(), 1u);
    const std::string& told = copy.prompter.messages[0];
    EXPECT_NE(told.find("設定ファイル " + ini.string() + " を読めません（"), std::string::npos) << told;
    EXPECT_NE(told.find(GetParam().reason), std::string::npos) << told;
    EXPECT_NE(told.find("既定の設定で始めます"), std::string::npos) << told;
    // Two of the cases hold Groups=3, so 20 shows that nothing from a refused file is used, not
    // even the part that could be parsed.
    EXPECT_EQ(copy->settings().Groups, 20);
    EXPECT_EQ(copy->dataDir(), copy.programDir().string() + "/"); // its DataDir is not known

    copy.tick(7); // a refresh: nothing more is said
    EXPECT_EQ(copy.prompter.messages.size(), 1u);

    // Gives exit something new to save, so an unchanged file means that the save was held back and
    // not that there was nothing to write.
    copy->setWindowGeometry({100, 200, 3000, 4000});
    copy->onUnload();
    const auto after = fs::symlink_status(ini);
    EXPECT_EQ(after.type(), before.type());
    if (fs::is_regular_file(ini)) {
        EXPECT_EQ(readFile(ini), beforeBytes);
    }
    EXPECT_EQ(copy.prompter.messages.size(), 1u);
}

TEST_F(BoardTest, ASettingsFileRefusedAtStartUpIsNotWrittenAtExitOnceReadable) {
    const fs::path ini = copy.iniPath();
    fs::remove(ini);
    // A named pipe stands in for a file that start-up refuses. The refusal has to be remembered
    // until exit, because by then the path holds an ordinary, readable file.
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    copy->onLoad();
    EXPECT_EQ(copy.prompter.messages.size(), 1u);
    // The member puts a real file back while the board runs.
    fs::remove(ini);
    // Memory holds the defaults, with Groups at 20. Saving them at exit would overwrite the
    // Groups=4 put back here, which the byte comparison would catch.
    const std::string repaired = "[Option]\r\nDataDir=" + data.path().string() + "\r\nGroups=4\r\n";
    writeFile(ini, repaired);
    copy->onUnload();
    EXPECT_EQ(readFile(ini), repaired);
}

// An ASSERT inside one of these lambdas leaves only the lambda: the test is marked as failed but
// its body still runs on.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UnreadSettingsFile,
    ::testing::Values(
        UnreadIniCase{"Fifo", [](const fs::path& ini) { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); },
                      "通常のファイルではありません"},
        UnreadIniCase{"OverOneMebibyte",
                      [](const fs::path& ini) {
                          writeFile(ini, "[Option]\r\nGroups=3\r\n");
                          // One byte over the limit, the smallest size that must be refused. The
                          // content before it is a valid INI, so size is the only reason left.
                          fs::resize_file(ini, platform::kMaxBoardFileBytes + 1); // sparse
                      },
                      "設定ファイルとしては大きすぎます"},
        UnreadIniCase{"SymbolicLink",
                      [](const fs::path& ini) {
                          // The target is a readable INI in the same directory, so the refusal can
                          // only come from the link.
                          const fs::path target = ini.parent_path() / "real.ini";
                          writeFile(target, "[Option]\r\nGroups=3\r\n");
                          fs::create_symlink(target, ini);
                      },
                      "シンボリックリンクは開きません"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardTest, ExitCreatesAMissingSettingsDirectory) {
    Copy c(clock, data.path());
    c->onLoad();
    // Takes the INI away along with its directory, after the settings are in memory. Exit has to
    // make both again.
    fs::remove_all(c.settingsDir());
    c->onUnload();
    EXPECT_EQ(c.iniValue("Option", "Groups"), "20");
}

// The administrator's KORVANT.INI files under the member's: the member's
// keys win, then the first shared file's, then the second's; exit writes
// only the member's file, and leaves out what the shared files still give.
TEST_F(BoardTest, SystemWideSettingsSitUnderTheMembersFile) {
    TempDir settings{"settings"};
    TempDir first{"xdg1"};
    TempDir second{"xdg2"};
    TempDir program{"program"};
    const fs::path own = settings.path() / "KORVANT.INI";
    const fs::path firstIni = first.path() / "KORVANT.INI";
    const fs::path secondIni = second.path() / "KORVANT.INI";
    writeFile(firstIni, "[Option]\r\nDataDir=" + data.path().string() + "\r\nGroups=5\r\n");
    // Every key that both shared files hold has a different value in each, so a wrong order would
    // show: DataDir would be /nowhere and Groups 7. AutoClear appears only here and must still
    // come through.
    writeFile(secondIni, "[Option]\r\nDataDir=/nowhere\r\nGroups=7\r\nAutoClear=1\r\n"
                         "[Refresh]\r\nInterval=20\r\n");
    writeFile(own, "[Refresh]\r\nInterval=12\r\n");
    const std::string firstBytes = readFile(firstIni);
    const std::string secondBytes = readFile(secondIni);

    RecordingPrompter prompter;
    RecordingHost host;
    // Built directly and not through Copy, so that the test can pass its own ordered list of
    // shared files. The objects it is given are declared earlier and so outlive it.
    app::BoardWindow w(clock, prompter, host,
                       app::StartupPaths{settings.path(), program.path(), {firstIni, secondIni}});
    w.onLoad();
    EXPECT_EQ(w.dataDir(), data.str());
    EXPECT_EQ(w.settings().Groups, 5);
    EXPECT_EQ(w.settings().AutoClear, 1);
    EXPECT_EQ(w.settings().Interval, 12);

    // The shared file gives 1, so the member's 0 differs and must be saved in the member's own
    // file. Left out, it would come back as 1 at the next start.
    w.settings().AutoClear = 0; // the member changed it
    w.onUnload();
    EXPECT_EQ(readFile(firstIni), firstBytes);
    EXPECT_EQ(readFile(secondIni), secondBytes);
    const auto ownValue = [&](const char* section, const char* key) {
        return platform::GetPrivateProfileString(section, key, "<none>", 64, own);
    };
    EXPECT_EQ(ownValue("Refresh", "Interval"), "12");
    EXPECT_EQ(ownValue("Option", "AutoClear"), "0");
    // Groups still equals the shared 5, so it is not copied. A copy would win over the shared file
    // from then on and hide later changes made there.
    EXPECT_EQ(ownValue("Option", "Groups"), "<none>");    // still the administrator's
    EXPECT_EQ(ownValue("Option", "DataDir"), "<none>");   // never written at exit
    EXPECT_EQ(ownValue("Save", "GroupIndex"), "1");       // no shared file has it
}

} // namespace
} // namespace korvant::testing
