// The main window's binding over the real behaviour: real widgets, real page
// files in a temporary data directory, a settable clock.

#include "app/app_fixture.h"
#include "app/board_window.h"
#include "app/board_window_widget.h"
#include "board/page.h"
#include "board/page_file.h"
#include "layouts/layout_support.h"
#include "open_counter.h"
#include "platform/clock.h"
#include "platform/profile.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvant::app::BoardWindow;
using korvant::app::BoardWindowWidget;
using korvant::app::Field;
using korvant::layouts::MainLayout;
using korvant::testing::OpenCounter;
using korvant::testing::TempDir;

// Stands in for the message boxes. Every confirmation is answered no, so a test can check which
// question was asked, while the action behind it is declined.
class ScriptedPrompter final : public korvant::app::Prompter {
public:
    void message(const std::string& text) override { messages.push_back(text); }
    bool confirm(const std::string& text) override {
        confirmations.push_back(text);
        return false;
    }
    std::vector<std::string> messages;
    std::vector<std::string> confirmations;
};

// Opens no dialog. Each request becomes one line of text, so a test can compare the kind of dialog
// and the row in a single string.
class RecordingHost final : public korvant::app::DialogHost {
public:
    void openZoomEditor(BoardWindow& w) override { record("zoom " + w.ZoomField(), w); }
    void openListEditor(BoardWindow& w) override { record("list " + w.ListKind(), w); }
    void openOptions(BoardWindow& w) override { record("options", w); }
    std::vector<std::string> opened;

private:
    // The row is read at the moment of the call, so an entry such as "zoom Return row 7" also
    // proves that the current row was set before the dialog was asked for.
    void record(const std::string& what, BoardWindow& w) {
        opened.push_back(what + " row " + std::to_string(w.CurrentRow()));
    }
};

// Pads the group to two digits: 4 gives GROUP04.DAT, 12 gives GROUP12.DAT.
std::string pageName(int group) {
    return (group < 10 ? "GROUP0" : "GROUP") + std::to_string(group) + ".DAT";
}

// Group and row are both part of the name, so a name on screen tells which page it was loaded
// from: group 2, row 10 gives 班2の10.
std::string nameIn(int group, int row) {
    return "班" + std::to_string(group) + "の" + std::to_string(row);
}

// Tests call ini() and writePage() before start() to set what the window finds when it opens. A
// writePage() after start() plays another copy saving the same page.
class BoardBinding : public ::testing::Test {
protected:
    void SetUp() override {
        settingsDir_ = root_.path() / "settings";
        dataDir_ = root_.path() / "data";
        fs::create_directories(settingsDir_);
        fs::create_directories(dataDir_);
        // Four groups get a page file, though the group list has 20 entries, so tests that switch
        // stay within groups 1 to 4.
        for (int group = 1; group <= 4; ++group) {
            writePage(group);
        }
    }

    // The widget is built on a reference to the board, so it has to go first. Both go while the
    // directory, clock, prompter and host still exist.
    void TearDown() override {
        window_.reset();
        board_.reset();
    }

    // Builds the whole page afresh and overwrites the file. Changes made by an earlier call are
    // lost unless the new call makes them again.
    void writePage(int group, const std::function<void(korvant::board::BoardPage&)>& change = {}) {
        korvant::board::BoardPage page;
        for (int row = 1; row <= 10; ++row) {
            auto& r = page.row(row);
            r.Name = nameIn(group, row);
            // Row 3 is the one member who starts out ("2", shown red); the others start in ("1",
            // shown white). Several tests count on this.
            r.Presence = row == 3 ? "2" : "1";
            // Row 2 alone has a whereabouts text and an update time. Its CR LF exercises the line
            // break conversion, and its time is what the F2 test reads.
            r.WhereaboutsText = row == 2 ? "会議室\r\n15時まで" : "";
            r.UpdateTime = row == 2 ? korvant::platform::toSerial(2026, 3, 4, 17, 5, 0) : 0;
        }
        page.PageMessage = "班" + std::to_string(group) + "の伝言";
        // The change runs after the defaults, so it can override any of them. An empty
        // std::function must not be called, as that throws, hence the check.
        if (change) {
            change(page);
        }
        // Binary mode keeps the CR LF bytes as formatted. The stream is a temporary, so the file
        // is closed by the end of this statement and can be read at once.
        std::ofstream(dataDir_ / pageName(group), std::ios::binary) << korvant::board::formatPageFile(page);
    }

    void ini(const char* section, const char* key, const std::string& value) {
        korvant::platform::WritePrivateProfileString(section, key, value, iniPath());
    }
    fs::path iniPath() const { return settingsDir_ / "KORVANT.INI"; }
    std::string iniValue(const char* section, const char* key) const {
        return korvant::platform::GetPrivateProfileString(section, key, "<none>", 128, iniPath());
    }

    // Returns void because ASSERT_TRUE needs that. It may be called again within a test once the
    // window and then the board have been reset.
    void start() {
        board_ = std::make_unique<BoardWindow>(clock_, prompter_, host_,
                                               korvant::app::StartupPaths{settingsDir_, dataDir_});
        window_ = std::make_unique<BoardWindowWidget>(*board_);
        window_->start();
        // Without an active window QApplication::focusWidget() is null and focus events do not
        // arrive as they do for a user, so the tests wait for activation.
        QApplication::setActiveWindow(window_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    MainLayout& ui() { return window_->layout(); }
    BoardWindow& board() { return *board_; }
    std::string shownName(int row) { return ui().member[row]->text().toStdString(); }

    // Members are destroyed in reverse order. The directory, clock, prompter and host are declared
    // ahead of the board, and the board ahead of the window, so what is used outlives its user.
    TempDir root_{"widgets"};
    fs::path settingsDir_, dataDir_;
    // Thursday 5 March 2026, 09:07. The time moves when a test advances it, so clock texts and
    // update times can be compared exactly.
    korvant::platform::ManualClock clock_{korvant::platform::toSerial(2026, 3, 5, 9, 7, 0)};
    ScriptedPrompter prompter_;
    RecordingHost host_;
    std::unique_ptr<BoardWindow> board_;
    std::unique_ptr<BoardWindowWidget> window_;
};

TEST_F(BoardBinding, StartShowsThePageFromTheFile) {
    // The setting counts groups from 1 and the combo box counts from 0, so "2" has to select index
    // 1.
    ini("Save", "GroupIndex", "2");
    start();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->timer()->isActive());
    EXPECT_EQ(window_->timer()->interval(), 1000);
    EXPECT_EQ(ui().group->count(), 20);
    EXPECT_EQ(ui().group->currentIndex(), 1);
    EXPECT_EQ(shownName(1), nameIn(2, 1));
    EXPECT_EQ(shownName(10), nameIn(2, 10));
    // The file holds CR LF between the two lines, while the widget reports a single line feed.
    EXPECT_EQ(ui().whereabouts[2]->toPlainText().toStdString(), "会議室\n15時まで");
    EXPECT_EQ(ui().message[0]->toPlainText().toStdString(), "班2の伝言");
    // The clock label pads month and day to two digits (03/05); the window title does not (3/5).
    EXPECT_EQ(ui().clock->text(), "03/05 (Thu) 09:07");
    EXPECT_EQ(window_->windowTitle(), "Korvant  3/5 (Thu) 09:07");
    EXPECT_FALSE(board().pageState().PageModified) << "mirroring the load must not count as typing";

    // Presence in colour and in words.
    const QLabel* out = ui().member[3];
    // Row 3 comes out of the file with presence "2", row 4 with "1", so the two cells cover both
    // states without a click.
    EXPECT_EQ(out->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(out->accessibleName().toStdString(), nameIn(2, 3));
    EXPECT_EQ(out->accessibleDescription(), "out");
    EXPECT_EQ(ui().member[4]->palette().color(QPalette::Window), QColor(255, 255, 255));
    EXPECT_EQ(ui().member[4]->accessibleDescription(), "in");
}

// Typed texts reach the behaviour with CR LF; texts the program sets show
// with the widget's own line breaks and are not typed back.
TEST_F(BoardBinding, TextsBothWays) {
    start();
    ui().whereabouts[5]->setFocus();
    QTest::keyClicks(ui().whereabouts[5], "ab");
    QTest::keyClick(ui().whereabouts[5], Qt::Key_Return);
    // Shift+Return puts a line separator into the document, not a new paragraph. It still has to
    // reach the board as CR LF, just as the plain Return before it does.
    QTest::keyClick(ui().whereabouts[5], Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(ui().whereabouts[5], "c");
    EXPECT_EQ(board().whereaboutsText(5), "ab\r\n\r\nc");
    EXPECT_TRUE(board().pageState().PageModified);
    // Typing stamps the row with the current time. The manual clock stands still here, so exact
    // equality holds.
    EXPECT_EQ(board().page().row(5).UpdateTime, clock_.now());

    QTest::keyClicks(ui().returnText[6], "17:00");
    EXPECT_EQ(board().returnText(6), "17:00");
    // The caret still stands at the start of the loaded text, so the x lands in front of it.
    QTest::keyClicks(ui().message[0], "x");
    EXPECT_EQ(board().messageText(0), "x班1の伝言");

    board().setFieldText(Field::Message, 7, "一行目\r\n二行目");
    EXPECT_EQ(ui().message[7]->toPlainText().toStdString(), "一行目\n二行目");
    // If the widget's text were echoed back as typing, the board's copy could change. It has to
    // keep the text exactly as set.
    EXPECT_EQ(board().messageText(7), "一行目\r\n二行目");
    board().setFieldText(Field::Whereabouts, 5, "");
    EXPECT_TRUE(ui().whereabouts[5]->toPlainText().isEmpty());
}

TEST_F(BoardBinding, ButtonsAndMenusReachTheirHandlers) {
    start();
    struct Case {
        std::function<void()> press;
        std::string opened;
    };
    // The button cases take the row from the button pressed. The menu cases report the current
    // row, which is 0 because the loop puts the focus back on the page message line after each
    // case.
    const std::vector<Case> cases{
        {[&] { QTest::mouseClick(ui().bListW[3], Qt::LeftButton); }, "zoom Whereabouts row 3"},
        {[&] { QTest::mouseClick(ui().bListR[7], Qt::LeftButton); }, "zoom Return row 7"},
        {[&] { QTest::mouseClick(ui().bListM[10], Qt::LeftButton); }, "zoom Message row 10"},
        {[&] { QTest::mouseClick(ui().bListM[0], Qt::LeftButton); }, "zoom Message row 0"},
        {[&] { ui().mListGroup->trigger(); }, "list Group row 0"},
        {[&] { ui().mListName->trigger(); }, "list Name row 0"},
        {[&] { ui().mListWhereabouts->trigger(); }, "list Whereabouts row 0"},
        {[&] { ui().mListReturn->trigger(); }, "list Return row 0"},
        {[&] { ui().mListMessage->trigger(); }, "list Message row 0"},
        {[&] { ui().mOption->trigger(); }, "options row 0"},
    };
    for (const Case& c : cases) {
        host_.opened.clear();
        c.press();
        // Exactly one entry means the press reached its handler once; a doubled connection would
        // give two. ASSERT also guards the index on the next line.
        ASSERT_EQ(host_.opened.size(), 1u) << c.opened;
        EXPECT_EQ(host_.opened[0], c.opened);
        // The next case starts from the page message line: its got-focus sets row 0.
        ui().message[0]->setFocus(Qt::OtherFocusReason);
    }
    EXPECT_TRUE(prompter_.messages.empty());
}

TEST_F(BoardBinding, FocusSetsTheCurrentRow) {
    start();
    struct Case {
        QWidget* focus;
        int currentRow;
        int whereaboutsFocusRow;
    };
    // The order matters: whereabouts 4 is followed by Return 8, so the whereabouts row has to fall
    // back from 4 to 0 while the current row moves on to 8.
    for (const Case& c :
         {Case{ui().whereabouts[4], 4, 4}, Case{ui().returnText[8], 8, 0}, Case{ui().message[6], 6, 0},
          Case{ui().message[0], 0, 0}, Case{ui().whereabouts[10], 10, 10}}) {
        QTest::mouseClick(c.focus, Qt::LeftButton);
        EXPECT_EQ(QApplication::focusWidget(), c.focus);
        EXPECT_EQ(board().CurrentRow(), c.currentRow) << c.focus->objectName().toStdString();
        EXPECT_EQ(board().WhereaboutsFocusRow(), c.whereaboutsFocusRow)
            << c.focus->objectName().toStdString();
    }
}

// Opening the menu takes Qt's focus for a moment; the whereabouts box keeps
// it for the board, so registering the jump mark asks to confirm.
TEST_F(BoardBinding, JumpMarkThroughTheMenuKeepsTheFocusedRow) {
    start();
    ui().whereabouts[4]->setFocus(Qt::MouseFocusReason);
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
    // Processing events then lets the focus change take effect before the action is triggered.
    ui().settings->popup(window_->mapToGlobal(QPoint(0, 0)));
    QApplication::processEvents();
    ui().mJumpMark->trigger();
    ui().settings->hide();
    ASSERT_EQ(prompter_.confirmations.size(), 1u);
    // The question has to name the member of row 4, which shows that the row was kept while the
    // menu was open. The prompter declines, so nothing further is asked.
    EXPECT_NE(prompter_.confirmations[0].find(nameIn(1, 4)), std::string::npos);
    EXPECT_TRUE(prompter_.messages.empty());

    // Ctrl+J from a Return box: no whereabouts box has the focus.
    ui().returnText[2]->setFocus(Qt::MouseFocusReason);
    // The same command by shortcut, now from a Return box. It has to give the hint to click a
    // whereabouts box instead of asking for confirmation.
    QTest::keyClick(ui().returnText[2], Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(prompter_.messages, std::vector<std::string>{korvant::app::kClickWhereaboutsMessage});
}

TEST_F(BoardBinding, MemberClickTogglesOncePerClick) {
    start();
    QLabel* cell = ui().member[5];
    QTest::mouseClick(cell, Qt::LeftButton);
    EXPECT_EQ(board().memberBackground(5), korvant::app::kRed);
    EXPECT_EQ(cell->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(cell->accessibleDescription(), "out");
    EXPECT_TRUE(board().pageState().PageModified);
    EXPECT_EQ(board().CurrentRow(), 5);

    // The second click brings the member back in, so the double click below starts from white.
    QTest::mouseClick(cell, Qt::LeftButton);
    EXPECT_EQ(board().memberBackground(5), korvant::app::kWhite);
    EXPECT_EQ(cell->accessibleDescription(), "in");

    // A double click as the window system delivers it: the second press
    // comes with a double-click event, and is no second click.
    QTest::mousePress(cell, Qt::LeftButton);
    QTest::mouseRelease(cell, Qt::LeftButton);
    QTest::mousePress(cell, Qt::LeftButton);
    QTest::mouseDClick(cell, Qt::LeftButton);
    QTest::mouseRelease(cell, Qt::LeftButton);
    // White before and red after: the whole sequence counted as one click. Two toggles would have
    // ended on white again.
    EXPECT_EQ(board().memberBackground(5), korvant::app::kRed);

    // A press that leaves the cell before the release is no click.
    QTest::mousePress(ui().member[6], Qt::LeftButton);
    // The release lies at (-5, -5), outside the cell, so row 6 has to stay in.
    QTest::mouseRelease(ui().member[6], Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_EQ(board().memberBackground(6), korvant::app::kWhite);
}

// F3 in a row's box is the keyboard's click on that row's name cell, and the
// boxes tell assistive technology whose row it is and how the member stands.
TEST_F(BoardBinding, F3InARowsBoxTogglesItsMember) {
    start();
    const std::string name = nameIn(1, 5);
    struct Case {
        QPlainTextEdit* box;
        korvant::app::Rgb after;
        const char* presence;
    };
    // The three boxes belong to the same row and toggle the same member in turn. Row 5 starts in,
    // so the expected states run out, in, out, and the member ends up out.
    for (const Case& c : {Case{ui().whereabouts[5], korvant::app::kRed, "out"},
                          Case{ui().returnText[5], korvant::app::kWhite, "in"},
                          Case{ui().message[5], korvant::app::kRed, "out"}}) {
        c.box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(c.box, Qt::Key_F3);
        const std::string what = c.box->objectName().toStdString();
        EXPECT_EQ(board().memberBackground(5), c.after) << what;
        EXPECT_TRUE(c.box->toPlainText().isEmpty()) << what << ": the key types nothing";
        EXPECT_EQ(ui().member[5]->accessibleDescription().toStdString(), c.presence) << what;
        // The description is rebuilt at each toggle, for instance "班1の5, out. F3 marks in or
        // out.", whichever box of the row took the key.
        EXPECT_EQ(ui().whereabouts[5]->accessibleDescription().toStdString(),
                  name + ", " + c.presence + ". F3 marks in or out.")
            << what;
    }
    EXPECT_EQ(board().CurrentRow(), 5);
    EXPECT_TRUE(board().pageState().PageModified);

    // The page message line belongs to no member.
    ui().message[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ui().message[0], Qt::Key_F3);
    for (int row = 1; row <= MainLayout::kRows; ++row) {
        // Row 3 is red from the file and row 5 from the three toggles above. Any other red row
        // would mean that F3 on the message line had marked somebody.
        EXPECT_EQ(board().memberBackground(row), row == 3 || row == 5 ? korvant::app::kRed : korvant::app::kWhite)
            << row;
    }
}

// A character the page file cannot hold never reaches the page: the box
// shows what will be saved.
TEST_F(BoardBinding, CharactersWithoutACodeNeverReachThePage) {
    start();
    QPlainTextEdit* box = ui().whereabouts[5];
    box->setFocus(Qt::TabFocusReason);
    for (const char32_t cp : QStringLiteral("Café①").toUcs4()) {
        // Each character travels as the text of its own key press. The key code is left unknown
        // because the text is what counts here.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&cp, 1));
        QApplication::sendEvent(box, &press);
    }
    QApplication::processEvents();
    // The é is dropped while ① stays, so the test is whether the page file has a code for the
    // character, not whether it is ASCII. Box and board have to agree.
    EXPECT_EQ(box->toPlainText(), "Caf①");
    EXPECT_EQ(board().whereaboutsText(5), "Caf①");
}

// An input method's composition counts as an edit of the box: another copy's
// save of the same box is not loaded under it, and the commit is then refused
// as any edit of a page changed meanwhile. Never a splice of the two.
TEST_F(BoardBinding, ACompositionIsNeverSplicedIntoAnotherCopysText) {
    start();
    QPlainTextEdit* box = ui().returnText[1];
    QTest::mouseClick(box, Qt::LeftButton);
    // Plays the input method: a preedit string shows text still being composed, a commit string
    // ends the composition and enters the text.
    const auto compose = [box](const QString& preedit, const QString& commit) {
        QInputMethodEvent event(preedit, {});
        if (!commit.isEmpty()) {
            event.setCommitString(commit);
        }
        QApplication::sendEvent(box, &event);
        QApplication::processEvents();
    };
    compose(QStringLiteral("ゆうがた"), QString());
    // Another copy saves the very field being composed in. Only this field differs from the page
    // loaded at the start.
    writePage(1, [](korvant::board::BoardPage& page) { page.row(1).ReturnText = "15:00"; });
    EXPECT_EQ(board().onPageFileNotice(), korvant::app::RefreshOutcome::notNow);
    // Eight seconds of ticks give the timer path its chance too; the load has to stay held back as
    // long as the composition is open.
    for (int i = 0; i < 8; ++i) {
        clock_.advanceSeconds(1);
        board().onTick();
    }
    // Preedit text is not part of the document, so toPlainText() is empty unless something was
    // loaded or committed.
    EXPECT_TRUE(box->toPlainText().isEmpty()) << "nothing loaded under the composition";
    EXPECT_TRUE(prompter_.messages.empty());

    compose(QString(), QStringLiteral("夕方"));
    EXPECT_EQ(box->toPlainText(), "夕方");
    // Ticks until the first message appears, at most eight times, so the test does not depend on
    // the exact second at which the save is tried.
    for (int i = 0; i < 8 && prompter_.messages.empty(); ++i) {
        clock_.advanceSeconds(1);
        board().onTick();
    }
    EXPECT_EQ(prompter_.messages, std::vector<std::string>{korvant::app::kBusyMessage});
    // More ticks after the refusal give the board time to load the other copy's page into the box.
    for (int i = 0; i < 8; ++i) {
        clock_.advanceSeconds(1);
        board().onTick();
    }
    QApplication::processEvents();
    // Read back from disk: the refused 夕方 must not have overwritten the 15:00 in the file.
    const auto stored = korvant::board::parsePageFile(korvant::testing::readFile(dataDir_ / pageName(1)));
    EXPECT_EQ(stored.page.row(1).ReturnText.text(), "15:00");
    EXPECT_EQ(box->toPlainText(), "15:00") << "the colleague's text, once the refusal is told";
}

TEST_F(BoardBinding, F2ShowsTheUpdateTime) {
    start();
    QPlainTextEdit* box = ui().whereabouts[2];
    box->setFocus();
    // Press and release are sent separately because the update time shows while the key is held
    // and the clock returns on release.
    QTest::keyPress(box, Qt::Key_F2);
    EXPECT_EQ(ui().clock->text(), "{ 03/04 (Wed) 17:05 }");
    EXPECT_EQ(window_->windowTitle(), "Korvant  { 3/4 (Wed) 17:05 }");
    EXPECT_EQ(ui().clock->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QTest::keyRelease(box, Qt::Key_F2);
    EXPECT_EQ(ui().clock->text(), "03/05 (Thu) 09:07");
    EXPECT_EQ(ui().clock->palette().color(QPalette::WindowText), QColor(0, 0, 0));

    // F2 in a Return box does nothing.
    ui().returnText[2]->setFocus();
    // Row 2 does have an update time, so an unchanged clock here is due to the kind of box, not to
    // a missing time.
    QTest::keyPress(ui().returnText[2], Qt::Key_F2);
    EXPECT_EQ(ui().clock->text(), "03/05 (Thu) 09:07");
}

TEST_F(BoardBinding, EscapeMinimisesFromAnywhere) {
    start();
    // One box of each of two kinds and the group list, which as a combo box handles keys of its
    // own.
    for (QWidget* focus : std::initializer_list<QWidget*>{ui().whereabouts[5], ui().message[1], ui().group}) {
        window_->showNormal();
        QApplication::setActiveWindow(window_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        // The board keeps its own minimised flag beside the window's state. Both are put back, or
        // the checks below could pass on the previous round's result.
        board().setMinimized(false);
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(board().minimized()) << focus->objectName().toStdString();
        EXPECT_TRUE(window_->isMinimized()) << focus->objectName().toStdString();
    }
}

// Esc while the Group list is dropped down closes the list and nothing else;
// the next Esc minimises as ever. The key comes the window system's way.
TEST_F(BoardBinding, EscapeOnTheOpenGroupListClosesOnlyTheList) {
    start();
    ui().group->setFocus(Qt::MouseFocusReason);
    ui().group->showPopup();
    QWidget* popup = ui().group->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    // Sent to the native window, not to a widget, so that Qt itself picks the receiver, which has
    // to be the open list.
    QTest::keyClick(window_->windowHandle(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(board().minimized());
    EXPECT_FALSE(window_->isMinimized());
    EXPECT_EQ(ui().group->currentIndex(), 0) << "the choice stays";

    // The same key once more, now with the list closed: this time it has to reach the board.
    QTest::keyClick(window_->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(board().minimized());
}

// Every way of choosing a group loads its page once; refilling the list
// (as the group-title editor does) loads nothing.
TEST_F(BoardBinding, GroupChoicesSwitchOnce) {
    ini("Jump", "Group", "3");
    ini("Jump", "Whereabouts", "4");
    start();
    struct Case {
        const char* what;
        std::function<void()> choose;
        int group; // shown afterwards; 0 = no page load expected
    };
    // The cases build on each other. The shown group goes from 1 to 2 by ">", 3 by the jump, 4 by
    // the arrow key and 3 by "<"; the last two cases ask for group 3 again and must load nothing.
    const std::vector<Case> cases{
        {"\">\"", [&] { QTest::mouseClick(ui().command3, Qt::LeftButton); }, 2},
        {"\"J\"", [&] { QTest::mouseClick(ui().jump, Qt::LeftButton); }, 3},
        {"arrow key in the list",
         [&] {
             ui().group->setFocus(Qt::TabFocusReason);
             QTest::keyClick(ui().group, Qt::Key_Down);
         },
         4},
        {"\"<\"", [&] { QTest::mouseClick(ui().command1, Qt::LeftButton); }, 3},
        {"list reloaded, the same entry selected again",
         [&] {
             board().LoadGroupList();
             // Index 2 counts from 0 and means group 3, which is already shown.
             board().selectGroupIndex(2);
         },
         0},
        {"\"J\" on the shown group", [&] { QTest::mouseClick(ui().jump, Qt::LeftButton); }, 0},
    };
    int shown = 1;
    for (const Case& c : cases) {
        // The counters live for one round, so each case is charged with its own opens alone. Each
        // of the four pages has one, so loading a wrong page shows up too.
        std::vector<std::unique_ptr<OpenCounter>> opens;
        for (int group = 1; group <= 4; ++group) {
            opens.push_back(std::make_unique<OpenCounter>(dataDir_ / pageName(group)));
        }
        c.choose();
        QApplication::processEvents();
        if (c.group != 0) {
            // Cases marked 0 leave this alone, so the checks below still expect the group from the
            // case before.
            shown = c.group;
        }
        for (int group = 1; group <= 4; ++group) {
            EXPECT_EQ(opens[static_cast<std::size_t>(group - 1)]->count(), group == c.group ? 1 : 0)
                << c.what << ": opens of " << pageName(group);
        }
        EXPECT_EQ(ui().group->currentIndex(), shown - 1) << c.what;
        EXPECT_EQ(board().selectedGroupIndex(), shown - 1) << c.what;
        EXPECT_EQ(shownName(1), nameIn(shown, 1)) << c.what;
    }
    // The last case jumped to the group already shown. Nothing was loaded, yet the focus still
    // goes to row 4, as set under Jump.
    EXPECT_EQ(QApplication::focusWidget(), ui().whereabouts[4]) << "\"J\" moves the focus to the marked row";
}

// Whether a box shows the start of its text: the first line lies in the view,
// and, unless the caret sits on that line, its first character too.
::testing::AssertionResult showsFirstLine(const QPlainTextEdit* box) {
    QTextCursor start(box->document());
    // cursorRect() answers in viewport coordinates, so a first line scrolled out at the top has a
    // negative y.
    const QRect first = box->cursorRect(start);
    const QRect view = box->viewport()->rect();
    // Only the vertical position is tested. QRect::bottom() is the last pixel inside the
    // rectangle, so equal bottoms still count as visible.
    if (first.top() < 0 || first.bottom() > view.bottom()) {
        return ::testing::AssertionFailure() << box->objectName().toStdString() << ": the first line is at y "
                                             << first.top() << ".." << first.bottom() << ", the view 0.."
                                             << view.bottom();
    }
    return ::testing::AssertionSuccess();
}

// The order is fixed, the page message first and then three boxes a row, so results of two calls
// can be matched by index.
std::vector<QPlainTextEdit*> allBoxes(MainLayout& l) {
    std::vector<QPlainTextEdit*> boxes{l.message[0]};
    for (int row = 1; row <= MainLayout::kRows; ++row) {
        boxes.insert(boxes.end(), {l.whereabouts[row], l.returnText[row], l.message[row]});
    }
    return boxes;
}

// A caret left at the end of a long text, then another copy's save: the box
// is neither emptied nor refilled, and every box still shows its first line.
TEST_F(BoardBinding, ReloadTouchesOnlyTheChangedBoxes) {
    // Shared by both saves below. writePage() starts from the defaults each time, so leaving this
    // out of the second save would change rows 4 and 6 as well.
    const auto longText = [](korvant::board::BoardPage& page) {
        page.row(4).WhereaboutsText = "ABCDEFGHIJKLMNOPQRSTUVWX";
        page.row(6).ReturnText = "15:00\r\n16:00";
    };
    writePage(1, longText);
    start();
    QPlainTextEdit* box = ui().whereabouts[4];
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QTest::mouseClick(ui().returnText[6], Qt::LeftButton);
    QTest::keyClick(ui().returnText[6], Qt::Key_End, Qt::ControlModifier);
    // Focus moves to a box that is not under test, leaving the carets of the other two at the end
    // of their texts.
    QTest::mouseClick(ui().whereabouts[1], Qt::LeftButton);
    // Clicks and caret moves must not count as typing.
    ASSERT_FALSE(board().pageState().PageModified);

    std::vector<int> revisions;
    for (QPlainTextEdit* b : allBoxes(ui())) {
        // The revision grows with edits to the document, so it would betray a box that was emptied
        // and refilled with the same text.
        revisions.push_back(b->document()->revision());
    }
    writePage(1, [&](korvant::board::BoardPage& page) {
        longText(page);
        page.row(7).MessageText = "内線 300";
    });
    ASSERT_EQ(board().onPageFileNotice(), korvant::app::RefreshOutcome::reloaded);
    QApplication::processEvents();

    EXPECT_EQ(ui().message[7]->toPlainText(), "内線 300");
    const std::vector<QPlainTextEdit*> boxes = allBoxes(ui());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const bool changed = boxes[i] == ui().message[7];
        EXPECT_EQ(boxes[i]->document()->revision() != revisions[i], changed) << boxes[i]->objectName().toStdString();
        EXPECT_TRUE(showsFirstLine(boxes[i]));
    }
    EXPECT_EQ(box->toPlainText(), "ABCDEFGHIJKLMNOPQRSTUVWX");
    // The text has 24 letters, so 24 is its end. Setting the text again would have put the caret
    // back at 0.
    EXPECT_EQ(box->textCursor().position(), 24) << "the caret stays where the member left it";
}

// Loads that do replace a box's text, and typing that moves the caret off the
// first line: the box shows the first line all the same.
TEST_F(BoardBinding, BoxesShowTheirFirstLineAfterLoadsAndTyping) {
    writePage(2, [](korvant::board::BoardPage& page) { page.row(4).WhereaboutsText = "ABCDEFGHIJKLMNOPQRSTUVWX"; });
    ini("Save", "GroupIndex", "2");
    start();
    QPlainTextEdit* box = ui().whereabouts[4];
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    // Group 2 to group 1 and back: the box's text is replaced twice, after its caret was left at
    // the end of the long text.
    QTest::mouseClick(ui().command1, Qt::LeftButton);
    QTest::mouseClick(ui().command3, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(box->toPlainText(), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_TRUE(showsFirstLine(box)) << "after a switch away and back";

    QPlainTextEdit* back = ui().returnText[6];
    QTest::mouseClick(back, Qt::LeftButton);
    QTest::keyClicks(back, "15:00");
    // The caret is now on a second line. An ordinary text box may scroll to follow it and push the
    // time out of view.
    QTest::keyClick(back, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(showsFirstLine(back)) << "Enter after a time";
    QTest::keyClicks(back, "x");
    EXPECT_TRUE(showsFirstLine(back)) << "typing on the second line";
    EXPECT_EQ(board().returnText(6), "15:00\r\nx");
}

// The window opens where the settings say and tells its outer frame at exit;
// a minimised exit writes no window keys.
TEST_F(BoardBinding, WindowPlaceRoundTrip) {
    // The settings hold twips, 15 to the pixel at 96 dpi: 1500 and 900 give the point (100, 60),
    // 9000 and 6990 give 600 by 466 pixels.
    ini("Save", "WindowLeft", "1500");
    ini("Save", "WindowTop", "900");
    ini("Save", "WindowWidth", "9000");
    ini("Save", "WindowHeight", "6990");
    start();
    EXPECT_EQ(window_->frameGeometry().topLeft(), QPoint(100, 60));
    EXPECT_EQ(window_->frameGeometry().size(), QSize(600, 466));
    window_->move(150, 90);
    window_->close();
    // The move to (150, 90) comes back as 150 * 15 = 2250 and 90 * 15 = 1350. The size was not
    // touched and has to return unchanged, without drifting by the width of the frame.
    EXPECT_EQ(iniValue("Save", "WindowLeft"), "2250");
    EXPECT_EQ(iniValue("Save", "WindowTop"), "1350");
    EXPECT_EQ(iniValue("Save", "WindowWidth"), "9000");
    EXPECT_EQ(iniValue("Save", "WindowHeight"), "6990");

    window_.reset();
    board_.reset();
    std::error_code ec;
    // With the settings file gone, any window key found later must come from the second exit. The
    // error code keeps a missing file from throwing.
    fs::remove(iniPath(), ec);
    start();
    QTest::keyClick(ui().whereabouts[1], Qt::Key_Escape);
    ASSERT_TRUE(window_->isMinimized());
    window_->close();
    EXPECT_EQ(iniValue("Save", "WindowLeft"), "<none>");
    // The group is still saved, so the missing window keys are not simply the result of an exit
    // that wrote nothing.
    EXPECT_EQ(iniValue("Save", "GroupIndex"), "1");
}

} // namespace

TEST_F(BoardBinding, CtrlPPrintsTheGroupShownAsItStandsNow) {
    ini("Save", "GroupIndex", "2");
    start();
    std::vector<std::string> printed;
    // The recorder takes the printer's place, so the test gets the HTML and no paper is used.
    window_->setPrinter([&](const std::string& html) { printed.push_back(html); });
    // Typed but not saved yet: the paper shows the screen.
    QPlainTextEdit* box = ui().whereabouts[4];
    box->setFocus();
    QTest::keyClicks(box, "Osaka");
    QTest::keyClick(box, Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(printed.size(), 1u);
    const std::string& html = printed.front();
    EXPECT_NE(html.find("Group 2"), std::string::npos);
    for (int row = 1; row <= 10; ++row) {
        EXPECT_NE(html.find(nameIn(2, row)), std::string::npos) << row;
    }
    // The name of row 1 in group 1 is also the start of row 10's name, so this one search rules
    // out both.
    EXPECT_EQ(html.find(nameIn(1, 1)), std::string::npos) << "only the group shown";
    EXPECT_NE(html.find("Osaka"), std::string::npos);
    EXPECT_NE(html.find("class=\"out\""), std::string::npos) << "row 3 is out";
    EXPECT_EQ(ui().whereabouts[4]->toPlainText(), QStringLiteral("Osaka")) << "Ctrl+P typed nothing";
}

// Window places from the settings: kept inside a screen, unwrapped from the
// 16-bit twips the settings hold, never smaller than the smallest size.
TEST(WindowPlace, FitsIntoTheScreens) {
    // Two screens side by side, the second covering x 2000 to 3999.
    const QList<QRect> wide = {QRect(0, 0, 2000, 1170), QRect(2000, 0, 2000, 1170)}; // 4000 px desktop
    // The area starts at y 30, so its lower edge is 30 + 994 = 1024.
    const QList<QRect> one = {QRect(0, 30, 1280, 994)};
    const QSize smallest(160, 120);
    struct Case {
        const char* what;
        QList<QRect> screens;
        QRect wanted, expected;
    };
    // Unwrapping adds 65536 twips, about 4369 px: -1871 + 4369 = 2498, which lies on the second
    // wide screen. On the single screen 2498 is outside as well, so the window goes to the left
    // edge. Otherwise the window is pushed back just far enough: 1280 - 582 = 698 from the right,
    // 1024 - 449 = 575 from below. The sliver grows to the smallest size, and the oversized window
    // shrinks to the screen.
    const std::vector<Case> cases = {
        {"on screen: as asked", one, QRect(100, 100, 582, 449), QRect(100, 100, 582, 449)},
        // 37470 twips written, read back as 16 bits: -28066 twips, -1871 px at 96 dpi.
        {"wrapped left on a wide desktop", wide, QRect(-1871, 100, 582, 449), QRect(2498, 100, 582, 449)},
        {"wrapped left, no screen there: nearest", one, QRect(-1871, 100, 582, 449), QRect(0, 100, 582, 449)},
        {"right of every screen", one, QRect(5000, 100, 582, 449), QRect(698, 100, 582, 449)},
        {"partly below the screen", one, QRect(100, 900, 582, 449), QRect(100, 575, 582, 449)},
        {"a sliver", one, QRect(-5, -19, 1, 19), QRect(0, 30, 160, 120)},
        {"larger than the screen", one, QRect(0, 0, 3000, 3000), QRect(0, 30, 1280, 994)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The resolution is passed in because the wrap is a fixed number of twips, and its width
        // in pixels depends on the dpi.
        const QRect got = korvant::app::fitIntoScreens(c.wanted, c.screens, smallest, 96.0);
        EXPECT_EQ(got, c.expected) << got.x() << "," << got.y() << " " << got.width() << "x" << got.height();
    }
}
