// A page an interrupted save left empty or cut: the board window and
// korvant-board put it right from its side file when one holds the new
// version, and otherwise refuse to edit it, say how to restore it, and never
// let it near the backup.

#include "app/board_window.h"
#include "board/page_file.h"
#include "board/page_store.h"
#include "platform/clock.h"
#include "reliability/harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvant::reliability {
namespace {

using ::testing::HasSubstr;

class Damage : public BoardDirTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "config");
        writeFile(dir_ / "config" / "KORVANT.INI", "[Option]\r\nDataDir=" + data_ + "\r\n");
        writeFile(backup_, good_);
    }

    // A window of its own over the data directory, loaded, that types into
    // row 2 and lets the ticks run.
    struct Window {
        explicit Window(const Damage& test)
            : window(clock, prompter, dialogs, {test.dir_ / "config", test.dir_.path()}) {
            window.onLoad();
        }
        ~Window() { window.onUnload(); }
        void typeAndWait() {
            window.onWhereaboutsChange(2, "会議");
            for (int i = 0; i < 6; ++i) {
                clock.advanceSeconds(1);
                window.onTick();
            }
        }
        platform::ManualClock clock;
        RecordingPrompter prompter;
        NoDialogs dialogs;
        app::BoardWindow window;
    };

    const std::string good_ = samplePageBytes(6);
};

TEST_F(Damage, AnEmptyOrCutPageIsNeverEditedOverAndSaysHowToRestore) {
    for (const std::string& left : {std::string(), good_.substr(0, good_.size() / 3),
                                    good_.substr(0, good_.find("\r\n", good_.size() / 2) + 2)}) {
        SCOPED_TRACE(std::to_string(left.size()) + " bytes left");
        writeFile(page_, left);
        {
            Window copy(*this);
            copy.typeAndWait();
            ASSERT_EQ(copy.prompter.shown.size(), 1u);
            EXPECT_THAT(copy.prompter.shown[0], HasSubstr("korvant-board restore"));
            EXPECT_FALSE(copy.window.pageState().PageModified);
        }
        EXPECT_EQ(readFile(page_), left);
        EXPECT_EQ(readFile(backup_), good_);

        Result set = board({"set", "1", "2", "--where", "x"});
        EXPECT_EQ(set.exitCode, 1);
        EXPECT_THAT(set.err, HasSubstr("restore"));
        Result check = board({"check"});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_THAT(check.out, HasSubstr("PROBLEM  group 1 GROUP01.DAT"));
        EXPECT_EQ(readFile(page_), left);
        EXPECT_EQ(readFile(backup_), good_);
    }
    // Restored, it is edited as ever.
    ASSERT_EQ(board({"restore", "1", "--yes"}).exitCode, 0);
    Window copy(*this);
    copy.typeAndWait();
    EXPECT_TRUE(copy.prompter.shown.empty());
    EXPECT_EQ(board::parsePageFile(readFile(page_)).page.row(2).WhereaboutsText.text(), "会議");
}

TEST_F(Damage, ACutPageComesBackFromItsSideFileAtTheNextLoad) {
    board::BoardPage newer = samplePage(6);
    newer.row(4).MessageText = board::PageText("新しい版");
    const std::string fresh = board::formatPageFile(newer);
    for (const std::string& left : {std::string(), fresh.substr(0, 700)}) {
        SCOPED_TRACE(std::to_string(left.size()) + " bytes left");
        writeFile(page_, left);
        writeFile(board::sideFilePath(page_), fresh);
        Window copy(*this);
        EXPECT_EQ(copy.window.messageText(4), "新しい版");
        EXPECT_EQ(readFile(page_), fresh);
        EXPECT_FALSE(std::filesystem::exists(board::sideFilePath(page_)));
        copy.typeAndWait();
        EXPECT_TRUE(copy.prompter.shown.empty());
        EXPECT_EQ(board::parsePageFile(readFile(page_)).page.row(4).MessageText.text(), "新しい版");
        EXPECT_EQ(readFile(backup_), fresh); // the backup of this edit: the page put right
    }
    // A side file that is itself cut (killed while it was written) is no version:
    // the whole page stays, and the side file goes.
    writeFile(page_, good_);
    writeFile(board::sideFilePath(page_), fresh.substr(0, 100));
    Result show = board({"show", "1"});
    EXPECT_EQ(show.exitCode, 0);
    EXPECT_EQ(readFile(page_), good_);
    EXPECT_FALSE(std::filesystem::exists(board::sideFilePath(page_)));
}

} // namespace
} // namespace korvant::reliability
