// korvant-board's commands, run as a separate process over a real data
// directory: what set changes and when it renews the update time, what it
// refuses, and what the reading commands show.

#include "board/group_list.h"
#include "board/page_file.h"
#include "board/page_store.h"
#include "cli/text_width.h"
#include "platform/clock.h"
#include "reliability/harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace korvant::reliability {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class Cli : public BoardDirTest {
protected:
    // The sample page, with bytes that are no code page 932 text in row 5's
    // whereabouts (they must survive every save untouched).
    std::string writeSample() {
        board::BoardPage page = samplePage(8);
        page.row(2).WhereaboutsText = "会議室";
        page.row(2).ReturnText = "15:00";
        page.row(2).MessageText = "打合せ中";
        std::string bytes = board::formatPageFile(page);
        board::PageFileRead read = board::parsePageFile(bytes);
        // 85 40 has no character and FF cannot begin one, so this field can only survive a save if
        // its raw bytes are kept.
        read.page.row(5).WhereaboutsText = board::PageText::fromBytes("\x85\x40\xFF");
        bytes = board::formatPageFile(read.page);
        writeFile(page_, bytes);
        return bytes;
    }

    board::BoardPage readPage() { return board::parsePageFile(readFile(page_)).page; }
};

// Every case runs on a new sample and builds the expected page from the bytes that were there
// before, so a stray change to another field fails the byte comparison.
TEST_F(Cli, SetChangesOnlyTheNamedFieldsAndRenewsTheUpdateTimeAsTheWindowDoes) {
    struct Case {
        std::vector<std::string> options;
        // False when the options ask for what the row already holds; the file must then not be
        // touched.
        bool written;
        // A message alone is saved without renewing the time, while whereabouts, return time and
        // presence renew it.
        bool renews;
        // Applies the case's change to the expected row. It also shows conversions done on the
        // way: a double quote becomes a single one, and a bare LF becomes CR LF.
        void (*expect)(board::MemberRow&);
    };
    const std::vector<Case> cases = {
        {{"--where", "外出"}, true, true, [](board::MemberRow& r) { r.WhereaboutsText = "外出"; }},
        {{"--where", "会議室"}, false, false, [](board::MemberRow&) {}},
        {{"--return", "16:00"}, true, true, [](board::MemberRow& r) { r.ReturnText = "16:00"; }},
        {{"--message", "電話下さい"}, true, false, [](board::MemberRow& r) { r.MessageText = "電話下さい"; }},
        {{"--out"}, true, true, [](board::MemberRow& r) { r.Presence = "2"; }},
        {{"--in"}, false, false, [](board::MemberRow&) {}},
        {{"--where", "a\"b"}, true, true, [](board::MemberRow& r) { r.WhereaboutsText = "a'b"; }},
        {{"--where", "一行目\n二行目"},
         true,
         true,
         [](board::MemberRow& r) { r.WhereaboutsText = "一行目\r\n二行目"; }},
        {{"--out", "--message", "出張"},
         true,
         true,
         [](board::MemberRow& r) {
             r.Presence = "2";
             r.MessageText = "出張";
         }},
    };
    for (const Case& c : cases) {
        const std::string before = writeSample();
        // Guards the sample itself: if row 5 decoded, the later byte comparison would no longer
        // prove that unreadable text is kept.
        ASSERT_FALSE(board::parsePageFile(before).page.row(5).WhereaboutsText.decodedCleanly());
        platform::FileStamp stampBefore;
        ASSERT_TRUE(platform::readStamp(page_, stampBefore).ok());
        std::vector<std::string> args{"set", "1", "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const double from = platform::SystemClock().now();
        Result run = board(args);
        const double to = platform::SystemClock().now();
        SCOPED_TRACE(c.options.front() + " " + (c.options.size() > 1 ? c.options[1] : ""));
        ASSERT_EQ(run.exitCode, 0) << run.err;

        board::BoardPage after = readPage();
        board::BoardPage expected = board::parsePageFile(before).page;
        c.expect(expected.row(2));
        if (c.renews) {
            EXPECT_GE(after.row(2).UpdateTime, from - 1.5 * platform::kSecond);
            EXPECT_LE(after.row(2).UpdateTime, to + 1.5 * platform::kSecond);
            // The exact time cannot be predicted, so it is taken over once it has passed the range
            // check. In cases that must not renew it this step is skipped, and a changed time then
            // shows as a byte difference.
            expected.row(2).UpdateTime = after.row(2).UpdateTime;
        }
        // Every other byte, the undecodable ones included, is as it was.
        EXPECT_EQ(readFile(page_), board::formatPageFile(expected));
        platform::FileStamp stampAfter;
        ASSERT_TRUE(platform::readStamp(page_, stampAfter).ok());
        // A save of identical bytes would pass the comparison above; the file stamp tells it from
        // no save at all.
        EXPECT_EQ(stampAfter != stampBefore, c.written);
    }
    // The backup holds the page from before the last save.
    EXPECT_EQ(board::parsePageFile(readFile(dir_ / "GROUP01.BAK")).records, board::kPageRecords);
}

TEST_F(Cli, SetFindsTheRowByNameAndChangesThePageMessage) {
    writeSample();
    Result run = board({"set", "1", "高橋", "--out", "--page-message", "明日は休業"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    board::BoardPage page = readPage();
    EXPECT_EQ(page.row(4).Presence.text(), "2");
    EXPECT_EQ(page.PageMessage.text(), "明日は休業");

    EXPECT_EQ(board({"set", "1", "誰か", "--out"}).exitCode, 1);
}

TEST_F(Cli, SetRefusesWhatItCannotWriteFaithfully) {
    // No page file: the board creates pages only from its list menu.
    Result missing = board({"set", "1", "1", "--where", "x"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr(page_.string()));
    EXPECT_FALSE(std::filesystem::exists(page_));
    Result created = board({"set", "1", "1", "--where", "x", "--create"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(readPage().row(1).WhereaboutsText.text(), "x");

    const std::string before = writeSample();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Exit 1 stands for a well-formed request that cannot be carried out, such as group 21 or row
    // 11. Exit 64 stands for a command line that makes no sense: no field to set, no row, or both
    // --in and --out.
    const std::vector<Case> cases = {
        {{"set", "1", "2", "--where", "絵文字😀"}, 1}, // no code in code page 932: would become '?'
        {{"set", "21", "2", "--where", "x"}, 1},
        {{"set", "1", "11", "--where", "x"}, 1},
        {{"set", "1", "2"}, 64},
        {{"set", "1", "--out"}, 64},
        {{"set", "1", "2", "--in", "--out"}, 64},
    };
    for (const Case& c : cases) {
        Result run = board(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << ": " << run.err;
        EXPECT_EQ(readFile(page_), before);
    }

    // A page that ends inside a record may be a crash's leftover: not written
    // (nor copied over the backup) unless forced.
    const std::string cut = before.substr(0, before.size() / 2);
    writeFile(page_, cut);
    // The page on disk is damaged and the backup is whole, so copying one over the other would
    // lose the last good state.
    writeFile(dir_ / "GROUP01.BAK", before);
    Result damaged = board({"set", "1", "2", "--where", "x"});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_THAT(damaged.err, HasSubstr("restore"));
    EXPECT_EQ(readFile(page_), cut);
    EXPECT_EQ(readFile(dir_ / "GROUP01.BAK"), before);
    ASSERT_EQ(board({"set", "1", "2", "--where", "x", "--force"}).exitCode, 0);
    // Even a forced save must not copy the cut page into the backup; it still holds the whole one.
    EXPECT_EQ(readFile(dir_ / "GROUP01.BAK"), before);
}

TEST_F(Cli, ACopyHoldingThePageRefusesSetAndReadersWithExit75) {
    const std::string before = writeSample();
    // The lock is held by the test process while the commands run in another, just as two copies
    // of the program would meet.
    platform::EditLock lock;
    ASSERT_EQ(board::lockPage(page_, false, nullptr, lock).outcome, board::LockOutcome::locked);

    const auto start = std::chrono::steady_clock::now();
    Result refused = board({"set", "1", "2", "--where", "x"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)); // never waits
    // 75 is the conventional code for a temporary failure: trying again later may work, unlike
    // exit 1.
    EXPECT_EQ(refused.exitCode, 75);
    EXPECT_THAT(refused.err, HasSubstr("nothing was written"));
    EXPECT_EQ(board({"dump", "1"}).exitCode, 75);
    EXPECT_EQ(board({"show", "1"}).exitCode, 75);

    // With --retry it waits politely until the other copy is done.
    std::thread release([&] {
        // Keeps the lock long enough for the command's first attempt to meet it, and lets go while
        // retries are still due.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        lock.release();
    });
    Result retried = board({"set", "1", "2", "--where", "外出", "--retry", "10", "-v"});
    // Joined before the next ASSERT, which returns from the test on failure; destroying a thread
    // that is still joinable ends the whole process.
    release.join();
    ASSERT_EQ(retried.exitCode, 0) << retried.err;
    // Shows that an attempt really met the lock; success alone would also result if the command
    // had started after the release.
    EXPECT_THAT(retried.err, HasSubstr("refused"));
    EXPECT_EQ(readPage().row(2).WhereaboutsText.text(), "外出");
}

TEST_F(Cli, DumpGivesEveryFieldWithLocalTimesAndTheBytesThatDidNotDecode) {
    writeSample();
    // A fixed zone keeps the expected local times, with their +09:00, independent of the machine's
    // own setting.
    Result run = board({"dump", "1", "--json"}, {{"TZ", "Asia/Tokyo"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["records"], 161);
    EXPECT_EQ(json["cutShort"], false);
    EXPECT_EQ(json["pageMessage"], "本日は棚卸しです");
    EXPECT_EQ(json["rows"][1]["name"], "佐藤");
    EXPECT_EQ(json["rows"][1]["in"], true);
    EXPECT_EQ(json["rows"][1]["whereabouts"], "会議室");
    EXPECT_EQ(json["rows"][0]["updateTime"]["local"], "2026-03-05T09:00:00+09:00");
    EXPECT_DOUBLE_EQ(json["rows"][0]["updateTime"]["serial"].get<double>(),
                     platform::toSerial(2026, 3, 5, 9));
    // Row 10 lies past the sample's eight members, so it has no time to show and gives null
    // instead of an invented one.
    EXPECT_TRUE(json["rows"][9]["updateTime"]["local"].is_null());
    EXPECT_EQ(json["whereaboutsChoices"].size(), 11u);
    EXPECT_EQ(json["whereaboutsChoices"][0][1], "外出");
    EXPECT_EQ(json["returnChoices"]["A"][0], "15:00");
    EXPECT_EQ(json["messageChoices"]["B"][0], "電話下さい");
    // The bytes are reported apart as lower-case hex, because JSON text cannot carry them. JSON
    // rows count from 0, so /rows/4 is row(5) of the sample.
    ASSERT_EQ(json["undecodable"].size(), 1u);
    EXPECT_EQ(json["undecodable"][0]["field"], "/rows/4/whereabouts");
    EXPECT_EQ(json["undecodable"][0]["hex"], "8540ff");
    // The pointer leads to the field.
    EXPECT_TRUE(json.contains(nlohmann::json::json_pointer("/rows/4/whereabouts")));
}

TEST_F(Cli, ShowAlignsWideTextOnOneLineAndKeepsTheTerminalSafe) {
    board::BoardPage page = samplePage(3);
    page.row(1).WhereaboutsText = "第一会議室\r\n午後は外出";
    // The name carries terminal control sequences: one sets the window title, the other clears the
    // screen. The output may show their printable remains but no escape character.
    page.row(2).Name = "Bob\x1b]0;owned\x07\x1b[2J";
    page.row(3).Presence = "2";
    writeFile(page_, board::formatPageFile(page));

    Result plain = board({"show", "1"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_THAT(plain.out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(plain.out, HasSubstr("第一会議室 ⏎ 午後は外出"));
    // The In/Out column starts at the same display column on the header and
    // on the three members' rows, whatever their names hold.
    std::istringstream lines(plain.out);
    std::string line;
    std::vector<int> columns;
    while (std::getline(lines, line)) {
        std::size_t at = std::string::npos;
        if (line.rfind("No ", 0) == 0) {
            at = line.find("In/Out");
        } else if (line.find(" out") != std::string::npos) {
            // The + 1 steps over the blank, so the position is that of the word itself, as with
            // In/Out in the header.
            at = line.find(" out") + 1;
        } else if (line.find(" in") != std::string::npos) {
            at = line.find(" in") + 1;
        }
        if (at != std::string::npos) {
            // Byte offsets would differ between rows, as a kanji takes three bytes but two
            // columns; the width of the text in front is what the eye sees.
            columns.push_back(cli::displayWidth(line.substr(0, at)));
        }
    }
    // One header and three members. The check must be fatal, because columns.front() below is
    // undefined on an empty vector.
    ASSERT_EQ(columns.size(), 4u) << plain.out;
    for (int c : columns) {
        EXPECT_EQ(c, columns.front()) << plain.out;
    }

    Result colored = board({"show", "1", "--color", "always"});
    EXPECT_THAT(colored.out, HasSubstr("\x1b[31m"));
    EXPECT_THAT(colored.out, Not(HasSubstr("\x1b]0")));
}

TEST_F(Cli, RollCallCountsEveryoneShownInOncePerPage) {
    // Of four members one is out and one has an empty presence, which counts as in: rows 1, 3 and
    // 4 make 3. Were the page shared with group 2 counted twice, the total would be 6.
    board::BoardPage page = samplePage(4);
    page.row(2).Presence = "2";
    page.row(3).Presence = ""; // never saved: the board shows it white, in
    writeFile(page_, board::formatPageFile(page));
    board::GroupTable table;
    for (int n = 1; n <= board::kMaxGroups; ++n) {
        table.group(n) = board::defaultGroupEntry(n);
    }
    table.group(1).Title = "営業部";
    table.group(2).PageFile = "GROUP01.DAT"; // shares group 1's page
    writeFile(dir_ / "GROUPS.DAT", board::formatGroupList(table));

    Result text = board({"roll-call"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("3 in"));
    EXPECT_THAT(text.out, Not(HasSubstr("佐藤")));
    Result csv = board({"roll-call", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 4);
    EXPECT_THAT(csv.out, HasSubstr("1,\"営業部\",1,\"山田\",\"1\""));
}

TEST_F(Cli, RestorePutsTheBackupBackOnlyWhenTold) {
    const std::string saved = samplePageBytes(5);
    const std::string current = samplePageBytes(2);
    writeFile(page_, current);
    Result none = board({"restore", "1", "--yes"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(none.err, HasSubstr("no backup"));

    writeFile(dir_ / "GROUP01.BAK", saved);
    Result asked = board({"restore", "1"});
    EXPECT_EQ(asked.exitCode, 1);
    // Without --yes the command only says what is needed; exit 1 lets a script see that nothing
    // was restored.
    EXPECT_THAT(asked.out, HasSubstr("--yes"));
    EXPECT_EQ(readFile(page_), current);

    Result done = board({"restore", "1", "--yes"});
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(readFile(page_), saved);

    // A damaged backup is not put back unless forced.
    writeFile(dir_ / "GROUP01.BAK", saved.substr(0, 100));
    // The page holds the saved bytes from the restore above, so an unchanged file here shows that
    // the 100 bytes were not put back.
    EXPECT_EQ(board({"restore", "1", "--yes"}).exitCode, 1);
    EXPECT_EQ(readFile(page_), saved);
}

TEST_F(Cli, SettingsComeFromKorvantIniAsTheBoardReadsThem) {
    TempDir config;
    std::filesystem::create_directories(config / "korvant");
    auto ini = [&](const std::string& text) { writeFile(config / "korvant" / "KORVANT.INI", text); };
    // Points the command at a settings directory of the test's own, so the user's real settings
    // stay out.
    const Env env{{"XDG_CONFIG_HOME", config.path().string()}};
    // A Windows-style form of the data path: /tmp/x/ becomes \tmp\x. The command has to turn the
    // separators round and add the missing last one.
    std::string windowsStyle = data_;
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    windowsStyle.pop_back(); // no final separator

    board::GroupTable table;
    for (int n = 1; n <= board::kMaxGroups; ++n) {
        table.group(n) = board::defaultGroupEntry(n);
    }
    table.group(2).Title = "営業部";
    writeFile(dir_ / "GROUPS.DAT", board::formatGroupList(table));
    writeFile(dir_ / "GROUP02.DAT", samplePageBytes(3));

    struct Case {
        std::string groups;
        int rows;
    };
    // Groups is read as a 16-bit integer: 65539 - 65536 = 3. The values 0, 21 and -1 fall outside
    // 1 to 20 and give the full 20.
    for (const Case& c : std::vector<Case>{{"65539", 3}, {"0", 20}, {"21", 20}, {"-1", 20}, {"5", 5}}) {
        ini("[Option]\r\nDataDir=" + windowsStyle + "\r\nGroups=" + c.groups + "\r\n");
        Result run = runBoard({"groups"}, env);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.rows + 1) << "Groups=" << c.groups;
    }
    ini("[Option]\r\nDataDir=" + windowsStyle + "\r\n");
    Result byTitle = runBoard({"show", "営業部"}, env);
    ASSERT_EQ(byTitle.exitCode, 0) << byTitle.err;
    EXPECT_THAT(byTitle.out, HasSubstr("鈴木"));
    // No group named: the group the board showed last.
    ini("[Save]\r\nGroupIndex=2\r\n[Option]\r\nDataDir=" + windowsStyle + "\r\n");
    EXPECT_THAT(runBoard({"show"}, env).out, HasSubstr("Group 2"));

    // A settings file that is not read (larger than any real one) is said so,
    // by every command and by check, rather than silently giving defaults.
    ini("[Option]\r\nDataDir=" + windowsStyle + "\r\n;" + std::string(platform::kMaxBoardFileBytes, 'x') + "\r\n");
    Result unread = runBoard({"groups"}, env);
    EXPECT_THAT(unread.err, HasSubstr("KORVANT.INI not read (read: "));
    Result checked = runBoard({"check"}, env);
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_THAT(checked.out, HasSubstr("PROBLEM  settings file "));

    // A data directory that cannot be reached: the program's directory, as the board does, said aloud.
    ini("[Option]\r\nDataDir=/nonexistent/korvant\r\n");
    Result fallBack = runBoard({"groups"}, env);
    EXPECT_THAT(fallBack.err, HasSubstr("cannot be reached"));
    EXPECT_THAT(fallBack.err,
                HasSubstr(std::filesystem::path(KORVANT_BOARD_EXE).parent_path().string() + "/"));
}

TEST_F(Cli, CheckReportsTheLockTheFileSystemAndEveryFile) {
    writeSample();
    Result clean = board({"check"});
    // Undecodable bytes in the sample are reported but do not count as a problem, so the exit code
    // stays 0.
    EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
    EXPECT_THAT(clean.out, HasSubstr("the data directory is writable"));
    EXPECT_THAT(clean.out, HasSubstr("the edit lock excludes other openers"));
    EXPECT_THAT(clean.out, HasSubstr("file system: "));
    EXPECT_THAT(clean.out, HasSubstr("GROUP01.DAT: 161 records"));
    EXPECT_THAT(clean.out, HasSubstr("field(s) hold bytes that are not code page 932 text"));
    // No scratch file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("check")));
    }

    const std::string page = samplePageBytes(2);
    writeFile(dir_ / "GROUP02.DAT", page.substr(0, 3)); // inside the first name
    Result damaged = board({"check"});
    // One damaged page is enough to turn the exit code from 0 to 1, though group 1's page is still
    // good.
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_THAT(damaged.out, HasSubstr("GROUP02.DAT: cut short"));
}

} // namespace
} // namespace korvant::reliability
