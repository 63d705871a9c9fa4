// A data directory set up to make the board write elsewhere: page files and
// backups that are symbolic links to files outside it, and a GROUPS.DAT that
// names paths outside it. Nothing outside may be written or created.

#include "board/group_list.h"
#include "board/page_file.h"
#include "reliability/harness.h"

#include <chrono>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace korvant::reliability {
namespace {

using ::testing::HasSubstr;

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root_ / "data");
        std::filesystem::create_directories(root_ / "outside");
        data_ = (root_ / "data").string() + "/";
        victim_ = root_ / "outside" / "victim.DAT";
        writeFile(victim_, victimBytes_);
    }

    Result board(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data-dir", data_});
        return runBoard(args);
    }

    void expectVictimUntouched() {
        EXPECT_EQ(readFile(victim_), victimBytes_);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_ / "outside")) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"victim.DAT"});
    }

    TempDir root_;
    std::string data_;
    std::filesystem::path victim_;
    const std::string victimBytes_ = samplePageBytes(3);
};

TEST_F(Hostile, APageFileThatIsASymbolicLinkIsNeverWrittenThrough) {
    std::filesystem::create_symlink(victim_, root_ / "data" / "GROUP01.DAT");
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"set", "1", "1", "--out"},
                                               {"set", "1", "1", "--out", "--create", "--force"},
                                               {"restore", "1", "--yes"}}) {
        writeFile(root_ / "data" / "GROUP01.BAK", samplePageBytes(9));
        Result run = board(args);
        EXPECT_EQ(run.exitCode, 1) << args.front() << ": " << run.err;
        EXPECT_THAT(run.err, HasSubstr("symbolic link"));
        expectVictimUntouched();
    }
    // A link to a file that does not exist yet is not created through either.
    std::filesystem::create_symlink(root_ / "outside" / "new.DAT", root_ / "data" / "GROUP02.DAT");
    EXPECT_EQ(board({"set", "2", "1", "--out", "--create"}).exitCode, 1);
    expectVictimUntouched();

    Result check = board({"check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_THAT(check.out, HasSubstr("GROUP01.DAT: a symbolic link"));
}

TEST_F(Hostile, ABackupThatIsASymbolicLinkIsNeverWrittenThroughNorRestoredFrom) {
    const std::string page = samplePageBytes(5);
    writeFile(root_ / "data" / "GROUP01.DAT", page);
    std::filesystem::create_symlink(victim_, root_ / "data" / "GROUP01.BAK");

    Result set = board({"set", "1", "1", "--out"});
    EXPECT_EQ(set.exitCode, 1) << set.err;
    EXPECT_THAT(set.err, HasSubstr("symbolic link"));
    Result restore = board({"restore", "1", "--yes"});
    EXPECT_EQ(restore.exitCode, 1) << restore.err;
    EXPECT_EQ(readFile(root_ / "data" / "GROUP01.DAT"), page);
    expectVictimUntouched();
}

TEST_F(Hostile, GroupsDatNamingPathsOutsideTheDataDirectoryNeverReachesThem) {
    board::GroupTable table;
    for (int n = 1; n <= board::kMaxGroups; ++n) {
        table.group(n) = board::defaultGroupEntry(n);
    }
    const std::vector<std::string> names = {"../outside/victim.DAT",
                                            victim_.string(),
                                            "C:\\x.DAT",
                                            "..\\outside\\victim.DAT",
                                            "..",
                                            "sub/x.DAT",
                                            ""};
    for (std::size_t i = 0; i < names.size(); ++i) {
        table.group(static_cast<int>(i) + 1).PageFile = names[i];
    }
    writeFile(root_ / "data" / "GROUPS.DAT", board::formatGroupList(table));

    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string group = std::to_string(i + 1);
        SCOPED_TRACE(names[i]);
        for (const auto& args :
             std::vector<std::vector<std::string>>{{"set", group, "1", "--out", "--create"},
                                                   {"set", group, "--page-message", "x", "--force"},
                                                   {"restore", group, "--yes", "--force"},
                                                   {"show", group},
                                                   {"dump", group}}) {
            Result run = board(args);
            EXPECT_EQ(run.exitCode, 1) << args.front() << ": " << run.out << run.err;
        }
    }
    // The readers of every group go on past them.
    EXPECT_EQ(board({"roll-call"}).exitCode, 0);
    Result check = board({"check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_THAT(check.out, HasSubstr("can never be opened"));
    expectVictimUntouched();
    // Only GROUPS.DAT is in the data directory: nothing was created under another name.
    std::vector<std::string> created;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "data")) {
        created.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(created, std::vector<std::string>{"GROUPS.DAT"});
}

// Names in GROUPS.DAT that meet each other's files: no group of them gets a
// page, so no edit overwrites another group's page or the group list, and
// check names each.
TEST_F(Hostile, GroupsDatNamesThatMeetOtherFilesAreRefused) {
    const std::filesystem::path data = root_ / "data";
    board::GroupTable table;
    for (int n = 1; n <= board::kMaxGroups; ++n) {
        table.group(n) = board::defaultGroupEntry(n);
    }
    const std::vector<std::string> names = {"A.DAT", "A.BAK", "GROUPS.DAT", "AB"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        table.group(static_cast<int>(i) + 1).PageFile = names[i];
    }
    const std::string groups = board::formatGroupList(table);
    writeFile(data / "GROUPS.DAT", groups);
    const std::string page = samplePageBytes(3);
    writeFile(data / "A.DAT", page);
    writeFile(data / "A.BAK", page);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        Result set = board({"set", std::to_string(i + 1), "1", "--out", "--create"});
        EXPECT_EQ(set.exitCode, 1);
        EXPECT_THAT(set.err, HasSubstr("\"" + names[i] + "\" in GROUPS.DAT"));
    }
    EXPECT_EQ(readFile(data / "A.DAT"), page);
    EXPECT_EQ(readFile(data / "A.BAK"), page);
    EXPECT_EQ(readFile(data / "GROUPS.DAT"), groups);
    Result check = board({"check"});
    EXPECT_EQ(check.exitCode, 1);
    for (const char* said : {"\"A.DAT\" in GROUPS.DAT has group 2's page file A.BAK as its backup",
                             "\"A.BAK\" in GROUPS.DAT ends in BAK",
                             "\"GROUPS.DAT\" in GROUPS.DAT is the group list", "\"AB\" in GROUPS.DAT is too short"}) {
        EXPECT_THAT(check.out, HasSubstr(said));
    }
}

// check looks at what the member can do and at what lies in the folder:
// a page the member cannot write, second names, pipes, what interrupted
// saves left, a folder without the sticky bit.
TEST_F(Hostile, CheckTellsWhatTheMemberCanDoAndWhatLiesInTheFolder) {
    const std::filesystem::path data = root_ / "data";
    ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
    writeFile(data / "GROUP01.DAT", samplePageBytes(3));
    ASSERT_EQ(::chmod((data / "GROUP01.DAT").c_str(), 0444), 0);
    writeFile(data / "GROUP02.DAT", samplePageBytes(3));
    std::filesystem::create_hard_link(victim_, data / "GROUP02.BAK");
    ASSERT_EQ(::mkfifo((data / "GROUP03.DAT").c_str(), 0666), 0);
    writeFile(data / ".GROUP04.DAT.new", samplePageBytes(2));
    writeFile(data / ".GROUP01.BAK.tmp-1-0", "x");
    // As another member: root may write anything, so check runs as nobody then.
    std::vector<std::string> args{"--data-dir", data_, "check"};
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", KORVANT_BOARD_EXE});
    }
    Result check = ::geteuid() == 0 ? runProgram("/usr/bin/setpriv", args) : runBoard(args);
    EXPECT_EQ(check.exitCode, 1) << check.err;
    for (const char* said : {"GROUP01.DAT: this member cannot write it", "mode 0444",
                             "GROUP02.BAK: has 2 names (hard links)", "GROUP03.DAT: not a regular file",
                             ".GROUP04.DAT.new: the new version of a save that was interrupted",
                             ".GROUP01.BAK.tmp-1-0: left by", "has no sticky bit"}) {
        EXPECT_THAT(check.out, HasSubstr(said));
    }
    expectVictimUntouched();
}

// Pipes, devices and huge files where board and settings files belong: every
// command ends at once with a word on what it refused, and the readers of
// the other groups go on.
TEST_F(Hostile, PipesDevicesAndHugeFilesNeitherHangNorFillMemory) {
    const std::filesystem::path data = root_ / "data";
    writeFile(data / "GROUP01.DAT", samplePageBytes(4));
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::vector<std::string> args;
        int exitCode;
        const char* says; // in the output or the errors
    };
    const std::vector<Case> cases = {
        {"GROUPS.DAT a pipe", [&] { ASSERT_EQ(::mkfifo((data / "GROUPS.DAT").c_str(), 0666), 0); },
         {"check"}, 1, "not a regular file"},
        {"GROUPS.DAT a pipe, show", [&] { ASSERT_EQ(::mkfifo((data / "GROUPS.DAT").c_str(), 0666), 0); },
         {"show", "1"}, 0, ""},
        {"GROUPS.DAT to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", data / "GROUPS.DAT"); },
         {"check"}, 1, "symbolic link"},
        {"a page that is a pipe", [&] { ASSERT_EQ(::mkfifo((data / "GROUP02.DAT").c_str(), 0666), 0); },
         {"set", "2", "--page-message", "x"}, 1, "not a regular file"},
        {"a page of 2 MB", [&] { writeFile(data / "GROUP02.DAT", std::string(2 << 20, 'x')); },
         {"show", "2"}, 1, "1 MiB"},
        {"a page of 2 MB, check", [&] { writeFile(data / "GROUP02.DAT", std::string(2 << 20, 'x')); },
         {"check"}, 1, "1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        const auto started = std::chrono::steady_clock::now();
        Result run = runBoard([&] {
            std::vector<std::string> args{"--data-dir", data_};
            args.insert(args.end(), c.args.begin(), c.args.end());
            return args;
        }(), {}, std::chrono::seconds(10));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(run.signal, 0) << "hung and killed";
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_THAT(run.out + run.err, HasSubstr(c.says));
        for (const char* name : {"GROUPS.DAT", "GROUP02.DAT"}) {
            std::error_code ignored;
            std::filesystem::remove(data / name, ignored);
        }
    }
    // A settings file that is a pipe, or huge: defaults, at once.
    const std::filesystem::path config = root_ / "config" / "korvant";
    std::filesystem::create_directories(config);
    for (const auto& plant : std::vector<std::function<void()>>{
             [&] { ASSERT_EQ(::mkfifo((config / "KORVANT.INI").c_str(), 0666), 0); },
             [&] { writeFile(config / "KORVANT.INI", "[Option]\r\nGroups=3\r\n" + std::string(3 << 20, ';')); }}) {
        plant();
        Result run = runBoard({"--data-dir", data_, "show", "1"}, {{"XDG_CONFIG_HOME", (root_ / "config").string()}},
                              std::chrono::seconds(10));
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::filesystem::remove(config / "KORVANT.INI");
    }
}

// A member plants a link to another member's private file under a page's
// name and waits for a key to be typed: nothing of the file is shown, and
// nothing reaches the backup where the planter could read it.
TEST_F(Hostile, ALinkPlantedAsAPageShowsNothingAndCopiesNothing) {
    const std::filesystem::path data = root_ / "data";
    std::filesystem::create_symlink(victim_, data / "GROUP02.DAT");
    Result show = board({"show", "2"});
    EXPECT_EQ(show.exitCode, 1);
    EXPECT_THAT(show.err, HasSubstr("symbolic link"));
    EXPECT_EQ(show.out.find("Member"), std::string::npos);
    Result set = board({"set", "2", "1", "--where", "x"});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(data / "GROUP02.BAK"));
    expectVictimUntouched();
}

// On an SMB share another desk's open shows as EBUSY (a sharing violation)
// and its lock as EACCES: both are another copy at work, said so, and a
// retry gets through once it is gone.
TEST_F(Hostile, SharingViolationsAndLockConflictsAreBusy) {
    const std::filesystem::path page = root_ / "data" / "GROUP01.DAT";
    const std::string before = samplePageBytes(4);
    for (const auto& [op, code] : std::vector<std::pair<std::string, std::string>>{{"open", "16"}, {"lock", "13"}}) {
        for (const auto& args : std::vector<std::vector<std::string>>{{"set", "1", "1", "--out"}, {"show", "1"}}) {
            SCOPED_TRACE(op + " " + args.front());
            writeFile(page, before);
            Result run = runBoard([&] {
                std::vector<std::string> all{"--data-dir", data_};
                all.insert(all.end(), args.begin(), args.end());
                return all;
            }(), faultShimEnv(page, {{"KORVANT_FAULT_OP", op}, {"KORVANT_FAULT_ERRNO", code}}));
            EXPECT_EQ(run.exitCode, 75) << run.err;
            EXPECT_THAT(run.err, HasSubstr("another copy"));
            EXPECT_EQ(readFile(page), before);
        }
    }
}

} // namespace
} // namespace korvant::reliability
