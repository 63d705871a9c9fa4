// The dialog bindings over the real behaviour: events reach the handlers,
// the state comes back into the widgets, and the zoom editor's resize rule
// follows the window.

#include "app/board_window_widget.h"
#include "app/dialog_host_widget.h"
#include "dialog_fixture.h"
#include "dialogs/edit_text_widget.h"
#include "layouts/layout_support.h"
#include "layouts/zoom_layout.h"

#include <QCheckBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTimer>

namespace korvant::dialogs::widget_test {
namespace {

// Byte offsets in the board's text and caret positions in the widget count differently, so both
// directions are checked at the same marks. The widget holds UTF-16 with a single '\n' for CR LF:
// here 12 bytes become 7 units.
TEST(DialogEditText, CaretPositionsMatchTheWidgetsText) {
    // 行 (3 bytes), CR LF (one '\n'), a character outside the BMP (4 bytes,
    // two UTF-16 units), a lone LF.
    const std::string text = "行\r\n😀x\ny";
    ASSERT_EQ(app::toWidgetText(text).size(), 7);
    // Pairs of byte offset and UTF-16 position. Byte 5 is unit 2, because 行 takes 3 bytes and CR
    // LF 2, yet they are one unit each; byte 9 is unit 4, because the 4-byte character is a
    // surrogate pair. Offsets inside CR LF or inside the pair are left out, as they have no
    // counterpart that maps back.
    const std::pair<std::size_t, int> marks[] = {{0, 0}, {3, 1}, {5, 2}, {9, 4}, {10, 5}, {11, 6}, {12, 7}};
    for (const auto& [byte, unit] : marks) {
        EXPECT_EQ(widgetPosition(text, byte), unit) << byte;
        EXPECT_EQ(textPosition(text, unit), byte) << unit;
    }
    // A position past the end is clamped to the text's length, so a stale caret cannot index
    // beyond the string.
    EXPECT_EQ(textPosition(text, 99), text.size());
}

TEST_F(DialogWidgetTest, ListEditorLinesLevelButtonsAndEscape) {
    // The checks sit in a callback; without this flag the test would pass if the dialog were not
    // opened.
    bool ran = false;
    host.list = [&](ListEditorWidget& d) {
        ran = true;
        EXPECT_EQ(d.windowTitle(), "Return");
        EXPECT_TRUE(child<QWidget>(&d, "LevelFrame")->isVisible());
        auto* data1 = child<QLineEdit>(&d, "Data(1)");
        auto* level1 = child<QRadioButton>(&d, "Level(1)");
        auto* level2 = child<QRadioButton>(&d, "Level(2)");
        EXPECT_EQ(level1->text(), "A");
        EXPECT_TRUE(level1->isChecked());
        EXPECT_EQ(data1->text(), "R0-1");

        // Selecting first makes the typed word replace "R0-1" instead of being added to it.
        data1->selectAll();
        QTest::keyClicks(data1, "soon");
        // The typed text has reached the behaviour before a button is pressed.
        EXPECT_EQ(d.editor().data(1), "soon");

        // On the button's mark: the caption "B" leaves the middle empty.
        QTest::mouseClick(level2, Qt::LeftButton, {}, QPoint(6, level2->height() / 2));
        EXPECT_TRUE(level2->isChecked());
        EXPECT_EQ(data1->text(), "R1-1");
        // Changing the level saves the level that is left: "soon" is in the page file, as entry 1
        // of level 1 (both indices count from 0), while the dialog is still open.
        EXPECT_EQ(pageOnDisk().ReturnChoices[0][0].text(), "soon");
        EXPECT_TRUE(d.isVisible());

        QTest::keyClick(data1, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
        // Escape has to close the behaviour as well as the widget; a dialog that was merely hidden
        // would fail here.
        EXPECT_TRUE(d.editor().closed());
    };
    window.onMenuListReturn();
    EXPECT_TRUE(ran);
    // The chosen level outlives the dialog, even one left with Escape.
    EXPECT_EQ(window.settings().SelectorLevel, 2);
}

TEST_F(DialogWidgetTest, ListEditorForNamesHidesTheLevelsAndOkSaves) {
    host.list = [&](ListEditorWidget& d) {
        EXPECT_EQ(d.windowTitle(), "Name");
        EXPECT_FALSE(child<QWidget>(&d, "LevelFrame")->isVisible());
        auto* data3 = child<QLineEdit>(&d, "Data(3)");
        data3->selectAll();
        QTest::keyClicks(data3, "Sato");
        QTest::keyClick(data3, Qt::Key_Return); // the default button
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Accepted);
    };
    window.onMenuListName();
    // OK has to reach both the page file and the open board; checking one would miss a save
    // without a refresh, or the reverse.
    EXPECT_EQ(pageOnDisk().row(3).Name.text(), "Sato");
    EXPECT_EQ(window.memberCaption(3), "Sato");
}

TEST_F(DialogWidgetTest, ZoomEditorInsertsAtTheCaretAndTakesTheFrameOnOk) {
    bool ran = false;
    host.zoom = [&](ZoomEditorWidget& d) {
        ran = true;
        EXPECT_EQ(d.windowTitle(), "Whereabouts");
        auto* box = child<QPlainTextEdit>(&d, "Whereabouts");
        auto* list = child<QListWidget>(&d, "SelectList");
        auto* insert = child<QCheckBox>(&d, "CK_Insert");
        auto* direct = child<QCheckBox>(&d, "CK_Direct");
        EXPECT_EQ(box->toPlainText(), "行先3");
        EXPECT_TRUE(child<QLabel>(&d, "Clock")->isVisible());
        // The fixture's clock stands at 5 March 09:07, so this label shows a stored time and not
        // the current one.
        EXPECT_EQ(child<QLabel>(&d, "Clock")->text(), "03/04 (Wed) 08:03");
        // An ASSERT, because item() returns null beyond the end and the next line dereferences it.
        ASSERT_EQ(list->count(), 10);
        EXPECT_EQ(list->item(1)->text(), "W0-2");
        EXPECT_TRUE(direct->isEnabled());

        // The insert option is written to the ini file at the click, without waiting for OK, and
        // direct mode is unavailable while it is on.
        QTest::mouseClick(insert, Qt::LeftButton);
        EXPECT_EQ(iniValue("Option", "Insert"), "1");
        EXPECT_FALSE(direct->isEnabled());

        QTextCursor cursor = box->textCursor();
        cursor.setPosition(1); // after 行
        box->setTextCursor(cursor);
        // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not
        // to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        EXPECT_EQ(box->toPlainText(), "行W0-2先3");
        // The caret moves behind the inserted entry: position 1 plus the 4 units of "W0-2". The
        // "!" typed next depends on it.
        EXPECT_EQ(box->textCursor().position(), 5);
        EXPECT_TRUE(box->hasFocus());

        QTest::keyClicks(box, "!");
        // Inserts the fixture clock's time at the caret, between the "!" and the old rest of the
        // text.
        QTest::mouseClick(child<QPushButton>(&d, "B_NOW"), Qt::LeftButton);
        EXPECT_EQ(box->toPlainText(), "行W0-2!03/05 09:07先3");

        // Level 2 is the row's own list; the text stays.
        auto* level2 = child<QRadioButton>(&d, "Level(2)");
        QTest::mouseClick(level2, Qt::LeftButton, {}, QPoint(6, level2->height() / 2));
        EXPECT_EQ(list->item(0)->text(), "W3-1");
        EXPECT_EQ(box->toPlainText(), "行W0-2!03/05 09:07先3");

        d.resize(d.size() + QSize(100, 60)); // 1500 x 900 twips more
        QTest::mouseClick(child<QPushButton>(&d, "OK"), Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    };
    window.onBListW(3);
    EXPECT_TRUE(ran);
    EXPECT_EQ(window.whereaboutsText(3), "行W0-2!03/05 09:07先3");
    // OK stores the frame in twips. The dialog opened at 5235 x 6165, and at 96 dpi a pixel is 15
    // twips, so 100 x 60 pixels add 1500 x 900.
    EXPECT_EQ(window.settings().WzoomWidth, 5235 + 1500);
    EXPECT_EQ(window.settings().WzoomHeight, 6165 + 900);
    EXPECT_EQ(window.settings().WzoomState, 0);
}

// What an input method commits or a line is given that code page 932 cannot
// hold is taken out before OK takes the text.
TEST_F(DialogWidgetTest, DialogsRefuseCharactersWithoutACode) {
    host.zoom = [&](ZoomEditorWidget& d) {
        auto* box = child<QPlainTextEdit>(&d, "Whereabouts");
        box->moveCursor(QTextCursor::End);
        // A commit from an input method arrives without key presses, so a filter on keys alone
        // would let it through. The first of its three characters has no code in code page 932;
        // the other two must survive.
        QInputMethodEvent event;
        event.setCommitString(QStringLiteral("𠮷野家"));
        QApplication::sendEvent(box, &event);
        // Lets queued events run before the text is read, so a removal that is posted and not
        // immediate counts too.
        QApplication::processEvents();
        EXPECT_EQ(box->toPlainText(), "行先3野家");
        QTest::mouseClick(child<QPushButton>(&d, "OK"), Qt::LeftButton);
    };
    window.onBListW(3);
    EXPECT_EQ(window.whereaboutsText(3), "行先3野家");

    host.list = [&](ListEditorWidget& d) {
        auto* data2 = child<QLineEdit>(&d, "Data(2)");
        data2->setFocus();
        data2->selectAll();
        // Built by hand so that it carries é as text with no matching key code. The final "x"
        // shows that é was dropped and that the line still takes the next key.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("é"));
        QApplication::sendEvent(data2, &press);
        QTest::keyClicks(data2, "x");
        QApplication::processEvents();
        EXPECT_EQ(data2->text(), "x");
        QTest::keyClick(data2, Qt::Key_Return);
    };
    window.onMenuListName();
    EXPECT_EQ(pageOnDisk().row(2).Name.text(), "x");
}

TEST_F(DialogWidgetTest, ZoomEditorFollowsTheResizeRule) {
    // Set before the dialog opens, because the stored size is applied on its first show.
    window.settings().WzoomWidth = 5235 + 1500;
    window.settings().WzoomHeight = 6165 + 1500;
    host.zoom = [&](ZoomEditorWidget& d) {
        const double dpi = 96;
        // Takes the outer size in twips and compares the controls with what zoomGeometry() gives
        // for it. The outer size exceeds the client size by 120 twips in width and 405 in height,
        // hence 5235 x 6165 here but 5115 x 5760 in the resizes.
        const auto expectAt = [&](double w, double h) {
            const layouts::ZoomGeometry g = layouts::zoomGeometry(w, h);
            EXPECT_EQ(child<QWidget>(&d, "OK")->geometry(), layouts::toPixels(g.ok, dpi));
            EXPECT_EQ(child<QWidget>(&d, "Whereabouts")->geometry(), layouts::toPixels(g.whereabouts, dpi));
            EXPECT_EQ(child<QWidget>(&d, "SelectList")->geometry(), layouts::toPixels(g.selectList, dpi));
            EXPECT_EQ(child<QWidget>(&d, "Clock")->geometry(), layouts::toPixels(g.clock, dpi));
        };
        // The restored size on first show.
        EXPECT_EQ(d.size(), layouts::toPixels(5115 + 1500, 5760 + 1500, dpi));
        expectAt(5235 + 1500, 6165 + 1500);

        d.resize(layouts::toPixels(5115 + 3000, 5760 + 450, dpi));
        expectAt(5235 + 3000, 6165 + 450);

        // Smaller than the minimum: back at the designed layout.
        d.resize(50, 50);
        // The minimum is the designed client size, 5115 x 5760 twips, which is 341 x 384 pixels at
        // 96 dpi.
        EXPECT_EQ(d.size(), d.layout().minimumClientSize());
        expectAt(5235, 6165);

        QTest::mouseClick(child<QPushButton>(&d, "Cancel"), Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    };
    window.onBListR(2);
    EXPECT_EQ(window.settings().WzoomWidth, 5235 + 1500); // Cancel takes nothing
}

TEST_F(DialogWidgetTest, OptionDialogChecksLinkRuleAndEnter) {
    host.options = [&](OptionDialogWidget& d) {
        auto* link = child<QCheckBox>(&d, "CK_LinkScreenSaver");
        auto* left = child<QLineEdit>(&d, "TX_Left");
        auto* interval = child<QLineEdit>(&d, "TX_Interval");
        EXPECT_EQ(interval->text(), "5");
        EXPECT_EQ(child<QLineEdit>(&d, "TX_PastHours")->text(), "0");
        // The screen saver texts can be edited only while the link box is checked.
        EXPECT_FALSE(left->isEnabled());
        EXPECT_FALSE(child<QLabel>(&d, "LB_Right")->isEnabled());

        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_TRUE(left->isEnabled());
        EXPECT_TRUE(child<QLabel>(&d, "LB_Right")->isEnabled());

        interval->selectAll();
        QTest::keyClicks(interval, "abc");
        QTest::mouseClick(child<QPushButton>(&d, "OK"), Qt::LeftButton);
        // Comparing the whole list also proves that nothing was prompted earlier. A refused
        // interval keeps the dialog open for another try.
        EXPECT_EQ(prompter.messages, std::vector<std::string>{kIntervalMessage});
        EXPECT_TRUE(d.isVisible());

        interval->selectAll();
        QTest::keyClicks(interval, "12");
        QTest::mouseClick(child<QCheckBox>(&d, "CK_AutoClear"), Qt::LeftButton);
        QTest::keyClick(interval, Qt::Key_Return); // the default button
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Accepted);
    };
    window.onMenuOption();
    // Read after the dialog has closed: the refused "abc" left no trace, and the two boxes clicked
    // on the way were stored by the same OK.
    EXPECT_EQ(iniValue("Refresh", "Interval"), "12");
    EXPECT_EQ(iniValue("Option", "AutoClear"), "1");
    EXPECT_EQ(iniValue("Option", "LinkScreenSaver"), "1");
}

TEST_F(DialogWidgetTest, TheProgramsHostRunsTheRealDialogsModally) {
    // This host opens the dialogs in their own event loop, unlike the fixture's, so the board
    // needs a second window built on it. The same directories serve both.
    app::DialogHostWidget realHost;
    app::BoardWindow board{clock, prompter, realHost, app::StartupPaths{settings.path(), program.path()}};
    board.onLoad();

    struct Case {
        const char* objectName;
        const char* title;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"WZoom", "Message", [&] { board.onBListM(0); }},
        {"ListEdit", "Group", [&] { board.onMenuListGroup(); }},
        {"OptionForm", "Option", [&] { board.onMenuOption(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectName);
        QString seenName, seenTitle;
        // Queued before the dialog opens and fired by the dialog's own event loop. The captured
        // strings outlive it, because c.open() blocks until the dialog has closed.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            seenName = modal->objectName();
            seenTitle = modal->windowTitle();
            // Without this click the modal loop would not end and c.open() would not return.
            QTest::mouseClick(child<QPushButton>(modal, "Cancel"), Qt::LeftButton);
        });
        c.open(); // returns when the dialog has closed
        EXPECT_EQ(seenName, c.objectName);
        EXPECT_EQ(seenTitle, c.title);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

} // namespace
} // namespace korvant::dialogs::widget_test
