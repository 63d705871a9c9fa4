// A data directory set up to make the board write elsewhere: page files and
// backups that are symbolic links to files outside it, and a GROUPS.DAT that
// names paths outside it. Nothing outside may be written or created.

#include "board/group_list.h"
#include "board/page_file.h"
#include "reliability/harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

} // namespace
} // namespace korvant::reliability
