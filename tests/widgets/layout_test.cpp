// The four window layouts: names, geometry in pixels, fonts, colours, tab
// order, default and cancel buttons, and the zoom editor's resize rule.

#include "layouts/layout_support.h"
#include "layouts/list_edit_layout.h"
#include "layouts/main_layout.h"
#include "layouts/option_layout.h"
#include "layouts/zoom_layout.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using korvant::layouts::ListEditLayout;
using korvant::layouts::MainLayout;
using korvant::layouts::OptionLayout;
using korvant::layouts::TwipsRect;
using korvant::layouts::ZoomGeometry;
using korvant::layouts::ZoomLayout;
namespace colour = korvant::layouts::colour;

// Finds a control of whatever kind by its object name, at any depth. It returns null if there is
// none, so callers assert before they use the result.
QWidget* child(QWidget* window, const char* name) {
    return window->findChild<QWidget*>(QString::fromUtf8(name));
}

// Reads the colour from the palette under the widget's own background role. It doesn't show that
// the colour is painted, which is why autoFillBackground() is checked separately.
QColor backgroundOf(QWidget* widget) {
    return widget->palette().color(widget->backgroundRole());
}

// Shows `window` and waits until it is the active window, as keys need.
bool showActive(QWidget* window) {
    // Returns false if the window doesn't become active in time, so callers have to check the
    // result.
    window->show();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

// Tab from `first` as a user would, collecting the names of the widgets that
// get the focus, until the focus is back at `first`.
std::vector<std::string> tabCycle(QWidget* window, QWidget* first) {
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(showActive(window));
    first->setFocus(Qt::TabFocusReason);
    std::vector<std::string> names{first->objectName().toStdString()};
    // The bound ends a chain that does not lead back to `first`. The longest one expected here,
    // the main window's, has 66 stops.
    for (int step = 0; step < 200; ++step) {
        // Sent to whatever has the focus now, so a widget that swallows Tab shows up as a wrong
        // cycle.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        // `first` is already in the list and is not added again when the cycle closes.
        if (now == nullptr || now == first) {
            break;
        }
        names.push_back(now->objectName().toStdString());
    }
    return names;
}

// ---- main window -----------------------------------------------------------------

TEST(MainLayout, GeometryInPixels) {
    struct Case {
        double dpi;
        const char* name;
        QRect pixels;
    };
    // Left, top, width and height inside the client area. At 96 dpi a pixel is 15 twips. BListM(0)
    // ends at 577 there, which is 865.5 at 144 dpi and rounds to 866, so its width is 866 - 840 =
    // 26; rounding the width by itself could miss that edge.
    const Case cases[] = {
        {96, "Member(1)", {8, 56, 105, 27}},
        {96, "Member(4)", {8, 152, 105, 25}},
        {96, "Whereabouts(10)", {120, 344, 201, 27}},
        {96, "Return(3)", {344, 120, 81, 27}},
        {96, "BListM(0)", {560, 0, 17, 27}},
        {96, "Message(0)", {400, 0, 161, 27}},
        {96, "Group", {0, 0, 313, 26}},
        {96, "Clock3", {448, 56, 25, 26}},
        {96, "Label1", {120, 376, 169, 49}},
        {96, "Clock", {240, 376, 177, 25}},
        {96, "Label6", {457, 33, 105, 25}},
        {96, "BListM(10)", {552, 344, 17, 27}},
        // 144 dpi: 10 twips a pixel; the edges are rounded, so the button
        // still ends where the client area does.
        {144, "BListM(0)", {840, 0, 26, 41}},
        {144, "Member(4)", {12, 228, 158, 38}},
    };
    // The resolution is fixed when a layout is built, so each case gets a window of its own.
    for (const Case& c : cases) {
        QMainWindow window;
        MainLayout layout(&window, c.dpi);
        QWidget* widget = child(&window, c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->geometry(), c.pixels) << c.name << " at " << c.dpi << " dpi";
        // Positions count from the client widget, not from the window with its menu bar, so the
        // parent is part of the expectation.
        EXPECT_EQ(widget->parentWidget(), layout.client) << c.name;
    }
}

// Every row and the bottom line are visible at the designed client size. The
// bottom line's labels reach a pixel below it, and Label1 far below: their
// captions, in the upper part, must be inside.
TEST(MainLayout, BoardFillsTheDesignedClientArea) {
    for (double dpi : {96.0, 120.0, 144.0}) {
        QMainWindow window;
        MainLayout layout(&window, dpi);
        const QRect client(QPoint(0, 0), layout.clientSize());
        // QRect::right() is the last pixel inside, one less than left plus width. At 96 dpi that
        // makes 560 + 17 = 577, the client width.
        EXPECT_EQ(layout.bListM[0]->geometry().right() + 1, client.width()) << dpi;
        // Direct children only: viewports and scroll bars inside the text boxes have coordinates
        // relative to their own parents.
        for (QWidget* widget : layout.client->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            QRect shown = widget->geometry();
            // For labels from label9's top downwards just one text line has to fit. Label1, for
            // example, runs from 376 to 425 at 96 dpi, but its caption sits at the top.
            if (qobject_cast<QLabel*>(widget) != nullptr && shown.top() >= layout.label9->geometry().top()) {
                shown.setHeight(QFontMetrics(widget->font()).height());
            }
            EXPECT_TRUE(client.contains(shown)) << widget->objectName().toStdString() << " at " << dpi;
        }
    }
}

TEST(MainLayout, ResizingMovesNothing) {
    QMainWindow window;
    MainLayout layout(&window, 96);
    window.show();
    std::vector<QRect> before;
    // Taken once, so that index i means the same control before and after each resize.
    const auto controls = layout.client->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* widget : controls) {
        before.push_back(widget->geometry());
    }
    // A size smaller than the board, one much larger and one near the designed size. The resize
    // events are processed before the geometry is read, or a late move would go unseen.
    for (QSize size : {QSize(200, 150), QSize(1200, 900), QSize(580, 430)}) {
        window.resize(size);
        QApplication::processEvents();
        for (qsizetype i = 0; i < controls.size(); ++i) {
            EXPECT_EQ(controls[i]->geometry(), before[static_cast<std::size_t>(i)])
                << controls[i]->objectName().toStdString() << " at " << size.width() << "x" << size.height();
        }
    }
    // A layout manager holding the controls would push this hint up to the width of the board.
    EXPECT_LT(window.minimumSizeHint().width(), 200) << "a smaller window must clip the board, not refuse";
}

TEST(MainLayout, FontsResolveToInstalledFamilies) {
    QMainWindow window;
    MainLayout layout(&window, 96);
    // With no such font the family name is empty and the comparisons below would mean nothing, so
    // the test stops here and names the package to install.
    ASSERT_FALSE(korvant::layouts::minchoFamily().isEmpty())
        << "no Mincho font installed (fonts-ipafont-mincho)";
    ASSERT_FALSE(korvant::layouts::serifFamily().isEmpty()) << "no serif font installed (fonts-liberation)";
    struct Case {
        const char* name;
        bool mincho;
        double points;
    };
    const Case cases[] = {
        {"Group", true, 13.5},     {"Message(0)", true, 13.5},
        {"Member(7)", true, 13.5}, {"Whereabouts(2)", true, 13.5},
        {"Return(9)", true, 13.5}, {"Message(5)", true, 13.5},
        {"Jump", false, 12},       {"Label5", false, 12},
        {"Clock", false, 12},      {"Label10", false, 12},
        {"Clock3", false, 13.5},
    };
    for (const Case& c : cases) {
        QWidget* widget = child(&window, c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        const QString wanted = c.mincho ? korvant::layouts::minchoFamily() : korvant::layouts::serifFamily();
        // QFontInfo tells which font was really matched, while font() only repeats the request; a
        // silent substitution shows up here.
        const QFontInfo info(widget->font());
        EXPECT_EQ(info.family().toStdString(), wanted.toStdString()) << c.name;
        // 12 and 13.5 are exact in binary, so they can be compared without a tolerance.
        EXPECT_DOUBLE_EQ(widget->font().pointSizeF(), c.points) << c.name;
        if (c.mincho) {
            const QFontMetrics metrics(widget->font());
            // Kanji, the long vowel mark and a half-width kana: having the right family name
            // doesn't prove that the font has the Japanese glyphs.
            for (char32_t ch : {U'山', U'田', U'会', U'議', U'ー', U'ｱ'}) {
                EXPECT_TRUE(metrics.inFontUcs4(ch)) << c.name << " lacks U+" << std::hex << int(ch);
            }
        }
    }
}

TEST(MainLayout, KindsColoursAndMenu) {
    QMainWindow window;
    MainLayout layout(&window, 96);
    EXPECT_EQ(window.objectName(), "KORVANT");
    EXPECT_EQ(window.windowTitle(), "Korvant");
    EXPECT_FALSE(window.windowIcon().isNull());
    // The window can be minimised but not maximised.
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);

    EXPECT_EQ(backgroundOf(layout.client), colour::paleYellow);
    EXPECT_TRUE(layout.client->autoFillBackground());
    for (QLabel* label :
         {layout.label5, layout.label8, layout.label7, layout.label6, layout.clock, layout.member[1]}) {
        EXPECT_TRUE(label->autoFillBackground()) << label->objectName().toStdString();
        EXPECT_EQ(backgroundOf(label), colour::white) << label->objectName().toStdString();
    }
    // Row 1's name has its own white background; row 2's is unfilled, so the client's pale yellow
    // shows through.
    EXPECT_FALSE(layout.member[2]->autoFillBackground());
    // The alignment also holds vertical flags, so the horizontal bit is tested instead of
    // comparing the whole value.
    EXPECT_TRUE(layout.clock->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(layout.label10->alignment() & Qt::AlignRight);

    EXPECT_FALSE(layout.group->isEditable());
    // Rows count from 1; index 0 belongs to the extra Message and BListM pair at the top.
    for (int i = 1; i <= MainLayout::kRows; ++i) {
        EXPECT_EQ(layout.member[i]->frameShape(), QFrame::Box);
        EXPECT_EQ(layout.member[i]->focusPolicy(), Qt::NoFocus);
    }
    for (QPlainTextEdit* box :
         {layout.message[0], layout.whereabouts[1], layout.returnText[10], layout.message[6]}) {
        // By default a QPlainTextEdit takes Tab as text. The tab order test depends on Tab leaving
        // the box.
        EXPECT_TRUE(box->tabChangesFocus()) << box->objectName().toStdString();
        EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    // Clock3 lies under Message(1): painted before it.
    const auto siblings = layout.client->children();
    // Siblings are painted in the order of children(), so the lower index lies underneath.
    EXPECT_LT(siblings.indexOf(layout.clock3), siblings.indexOf(layout.message[1]));
    EXPECT_EQ(layout.clock3->text(), "99");

    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), "&Settings");
    std::vector<std::string> items;
    // Name and caption are joined in menu order, so one comparison covers the order, the names and
    // the access keys.
    for (QAction* action : layout.settings->actions()) {
        items.push_back(action->objectName().toStdString() + " " + action->text().toStdString());
    }
    EXPECT_EQ(items,
              (std::vector<std::string>{"M_ListGroup &Group", "M_ListName &Name",
                                        "M_ListWhereabouts &Whereabouts", "M_ListReturn &Return",
                                        "M_ListMessage &Message", "M_JumpMark &Jump", "M_Option &Option"}));
    EXPECT_EQ(layout.mJumpMark->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
}

TEST(MainLayout, TabOrder) {
    QMainWindow window;
    MainLayout layout(&window, 96);
    std::vector<std::string> expected;
    // The first 40 stops go row by row, four controls in each row.
    for (int i = 1; i <= 10; ++i) {
        for (const char* name : {"Whereabouts", "BListW", "Return", "BListR"}) {
            expected.push_back(std::string(name) + "(" + std::to_string(i) + ")");
        }
    }
    // From here the order no longer follows the position on screen: Message(10) comes before
    // Message(2), and the pair with index 0 comes last. Code that rebuilds the order by position
    // would fail.
    for (const char* name : {"Message(1)", "Group", "Command1", "Command3", "Jump", "BListM(1)",
                             "BListM(10)", "Message(10)"}) {
        expected.push_back(name);
    }
    for (int i = 2; i <= 9; ++i) {
        expected.push_back("BListM(" + std::to_string(i) + ")");
        expected.push_back("Message(" + std::to_string(i) + ")");
    }
    expected.push_back("Message(0)");
    expected.push_back("BListM(0)");
    EXPECT_EQ(tabCycle(&window, layout.whereabouts[1]), expected);
}

// What assistive technology is told of a widget and everything under it.
void collectAccessible(QAccessibleInterface* node, std::vector<std::string>& out) {
    // A node can report a child it has no interface for; the walk passes over it.
    if (node == nullptr) {
        return;
    }
    out.push_back(node->text(QAccessible::Name).toStdString());
    for (int i = 0; i < node->childCount(); ++i) {
        collectAccessible(node->child(i), out);
    }
}

TEST(MainLayout, TheHiddenEscapeButtonIsNoControl) {
    QMainWindow window;
    MainLayout layout(&window, 96);
    ASSERT_TRUE(showActive(&window));
    std::vector<std::string> names;
    collectAccessible(QAccessible::queryAccessibleInterface(layout.client), names);
    // Checked first, so that the absence of "99" below cannot simply come from an empty list.
    EXPECT_NE(std::find(names.begin(), names.end(), "Whereabouts 1"), names.end()) << "the tree is walked";
    // Clock3 is recognised by its caption "99", which would be read out if the button were
    // exposed.
    EXPECT_EQ(std::find(names.begin(), names.end(), "99"), names.end()) << "Clock3 is listed";
    EXPECT_EQ(layout.clock3->focusPolicy(), Qt::NoFocus);
}

TEST(MainLayout, EscapeAnywhereClicksClock3) {
    QMainWindow window;
    MainLayout layout(&window, 96);
    ASSERT_TRUE(showActive(&window));
    QSignalSpy clicks(layout.clock3, &QPushButton::clicked);
    int expected = 0;
    // The pointers are of different classes, so the list's element type has to be spelled out.
    for (QWidget* focus :
         std::initializer_list<QWidget*>{layout.whereabouts[5], layout.message[1], layout.message[0],
                                         layout.group, layout.bListW[2], layout.returnText[10]}) {
        focus->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(focus, Qt::Key_Escape);
        // The count is cumulative: each Escape must add exactly one click, so both a lost key and
        // a double one are caught at the control concerned.
        EXPECT_EQ(clicks.count(), ++expected) << focus->objectName().toStdString();
    }
}

TEST(MainLayout, CtrlJChoosesTheJumpItem) {
    QMainWindow window;
    MainLayout layout(&window, 96);
    ASSERT_TRUE(showActive(&window));
    QSignalSpy triggered(layout.mJumpMark, &QAction::triggered);
    layout.whereabouts[3]->setFocus();
    QTest::keyClick(layout.whereabouts[3], Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(triggered.count(), 1);
    // The shortcut has to take the key before the focused box does; the box stays empty.
    EXPECT_TRUE(layout.whereabouts[3]->toPlainText().isEmpty());
}

TEST(ApplicationIcon, LoadsWithoutAnyPlugin) {
    const QIcon icon = korvant::layouts::applicationIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(QSize(32, 32)).toImage();
    // The fixed coordinates below are valid for exactly 32 x 32 pixels, so another size ends the
    // test here.
    ASSERT_EQ(image.size(), QSize(32, 32));
    // The name cells of rows 1 and 2 are sampled four pixels apart at x = 6, so a picture shifted
    // by a row shows the colours swapped.
    EXPECT_EQ(QColor(image.pixel(6, 16)), QColor(255, 0, 0)) << "row 2's name cell is red";
    EXPECT_EQ(QColor(image.pixel(6, 12)), QColor(255, 255, 255)) << "row 1's name cell is white";
    EXPECT_EQ(QColor(image.pixel(1, 1)), QColor(0, 0, 0)) << "the frame is black";
    EXPECT_EQ(QColor(image.pixel(4, 4)), QColor(0, 0, 255)) << "blue lettering top left";
}

// The program carries PNG renderings of resources/korvant.svg; the build draws
// the installed icons from the SVG. They must show the same picture.
TEST(ApplicationIcon, CarriedRenderingsMatchTheSvg) {
    (void)korvant::layouts::applicationIcon(); // registers the resources
    // Counts the sizes that were really compared. A missing size is passed over, and the test is
    // reported as skipped only when none was there.
    int compared = 0;
    for (int size : {32, 48, 64, 128, 256}) {
        // arg() replaces both places marked %1, so 48 gives "48x48".
        const QString built = QStringLiteral(KORVANT_BINARY_DIR "/icons/%1x%1/korvant.png").arg(size);
        if (!QFile::exists(built)) {
            continue;
        }
        // Both pictures are brought to one pixel format, so that the comparison is about pixels
        // and not about how each file stores them.
        const QImage fromSvg = QImage(built).convertToFormat(QImage::Format_ARGB32);
        const QImage carried = QImage(QStringLiteral(":/korvant/icons/korvant-%1.png").arg(size))
                                   .convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(carried, fromSvg) << size << " px: run resources/render-icons.sh after editing the SVG";
        ++compared;
    }
    if (compared == 0) {
        GTEST_SKIP() << "the build has not drawn the icons (target korvant_icons)";
    }
}

// ---- dialogs ---------------------------------------------------------------------

TEST(DialogLayouts, GeometryAndColours) {
    struct Case {
        const char* name;
        QRect pixels;
    };
    QDialog list;
    ListEditLayout listLayout(&list, 96);
    QDialog option;
    OptionLayout optionLayout(&option, 96);

    EXPECT_EQ(list.objectName(), "ListEdit");
    EXPECT_EQ(list.windowTitle(), "List");
    EXPECT_EQ(list.size(), QSize(385, 348));
    // Equal minimum and maximum sizes are what fixes the dialog's size.
    EXPECT_EQ(list.minimumSize(), list.maximumSize()) << "not resizable";
    // Level(2) is placed relative to LevelFrame: {8, 48} inside a frame at {288, 104} is {296,
    // 152} in the dialog. The other positions are the dialog's own.
    for (const Case& c : {Case{"Data(1)", {16, 16, 257, 27}}, Case{"Data(10)", {16, 304, 257, 27}},
                          Case{"OK", {288, 16, 81, 33}}, Case{"Cancel", {288, 56, 81, 33}},
                          Case{"LevelFrame", {288, 104, 81, 81}}, Case{"Level(2)", {8, 48, 65, 18}}}) {
        QWidget* widget = child(&list, c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->geometry(), c.pixels) << c.name;
    }
    EXPECT_EQ(listLayout.level[1]->parentWidget(), listLayout.levelFrame);
    // isHidden() and not isVisible(): the dialog itself is not shown here, so isVisible() would be
    // false for a frame that was not hidden as well.
    EXPECT_TRUE(listLayout.levelFrame->isHidden());
    EXPECT_TRUE(listLayout.level[1]->isChecked());

    EXPECT_EQ(option.objectName(), "OptionForm");
    EXPECT_EQ(option.windowTitle(), "Option");
    EXPECT_EQ(option.size(), QSize(380, 251));
    for (const Case& c : {Case{"TX_Interval", {160, 184, 33, 27}}, Case{"Label1", {56, 120, 217, 25}},
                          Case{"CK_AutoClear", {16, 216, 137, 25}}}) {
        QWidget* widget = child(&option, c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->geometry(), c.pixels) << c.name;
    }
    // These are the values the layout itself puts in, before a dialog is bound to settings.
    EXPECT_EQ(optionLayout.txPastHours->text(), "99");
    EXPECT_EQ(optionLayout.txInterval->text(), "5");

    for (QWidget* widget : std::initializer_list<QWidget*>{
             &list, &option, listLayout.levelFrame, listLayout.level[1], optionLayout.ckLinkScreenSaver,
             optionLayout.lbLeft, optionLayout.label2}) {
        EXPECT_EQ(backgroundOf(widget), colour::lightGrey) << widget->objectName().toStdString();
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{listLayout.data[4], listLayout.ok,
                                                           optionLayout.txLeft, optionLayout.ckAutoClear}) {
        EXPECT_EQ(QFontInfo(widget->font()).family(), korvant::layouts::minchoFamily())
            << widget->objectName().toStdString();
    }
}

TEST(DialogLayouts, TabOrder) {
    QDialog option;
    OptionLayout optionLayout(&option, 96);
    EXPECT_EQ(
        tabCycle(&option, optionLayout.ok),
        (std::vector<std::string>{"OK", "Cancel", "CK_LinkScreenSaver", "TX_Left", "TX_Right", "TX_PastHours",
                                  "CK_RefreshWhenIcon", "TX_Interval", "CK_AutoClear"}));
    // Hidden before the next dialog is shown, so that the two don't compete for the active window
    // and the focus.
    option.hide();

    QDialog list;
    ListEditLayout listLayout(&list, 96);
    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i) {
        expected.push_back("Data(" + std::to_string(i) + ")");
    }
    expected.push_back("OK");
    expected.push_back("Cancel");
    // Hidden for the member names: the column holds only OK and Cancel.
    EXPECT_EQ(tabCycle(&list, listLayout.data[1]), expected);
    list.hide();
    listLayout.levelFrame->show();
    // Level(2) is not a Tab stop of its own while Level(1) is the checked one, so the visible
    // frame adds a single name.
    expected.push_back("Level(1)"); // Qt visits the checked button of a group
    EXPECT_EQ(tabCycle(&list, listLayout.data[1]), expected);
}

// Enter presses the default button where there is one; Esc presses Cancel
// (so its handler runs) instead of closing the dialog behind its back.
TEST(DialogLayouts, DefaultAndCancelButtons) {
    QDialog list;
    ListEditLayout listLayout(&list, 96);
    QDialog option;
    OptionLayout optionLayout(&option, 96);
    QDialog zoom;
    ZoomLayout zoomLayout(&zoom, 96);
    struct Case {
        QDialog* dialog;
        QWidget* focus;
        QPushButton* ok;
        QPushButton* cancel;
        // False for the zoom editor, where the focused text box keeps Enter for itself.
        bool enterPressesOk;
    };
    for (const Case& c : {Case{&list, listLayout.data[3], listLayout.ok, listLayout.cancel, true},
                          Case{&option, optionLayout.txInterval, optionLayout.ok, optionLayout.cancel, true},
                          Case{&zoom, zoomLayout.whereabouts, zoomLayout.ok, zoomLayout.cancel, false}}) {
        const std::string name = c.dialog->objectName().toStdString();
        // Keys and focus need the active window, so the remaining checks of this test are
        // pointless if this fails.
        ASSERT_TRUE(showActive(c.dialog)) << name;
        QSignalSpy okClicks(c.ok, &QPushButton::clicked);
        QSignalSpy cancelClicks(c.cancel, &QPushButton::clicked);
        QSignalSpy rejected(c.dialog, &QDialog::rejected);
        c.focus->setFocus();
        QTest::keyClick(c.focus, Qt::Key_Return);
        EXPECT_EQ(okClicks.count(), c.enterPressesOk ? 1 : 0) << name;
        QTest::keyClick(c.focus, Qt::Key_Escape);
        EXPECT_EQ(cancelClicks.count(), 1) << name;
        // No handler is connected to Cancel here, so the dialog must still be open after Esc. A
        // rejected() signal would mean that QDialog had handled the key itself and passed the
        // button by.
        EXPECT_EQ(rejected.count(), 0) << name << ": closing is the Cancel handler's business";
        EXPECT_TRUE(c.dialog->isVisible()) << name;
        // Makes room for the next dialog to become active.
        c.dialog->hide();
    }
    // The box began empty and got one Enter, so it holds exactly one line break.
    EXPECT_EQ(zoomLayout.whereabouts->toPlainText(), "\n") << "Enter in the zoom editor is a line break";
}

// ---- zoom editor -----------------------------------------------------------------------

ZoomGeometry designedZoom() {
    // The designed table in twips, written out here so that the rule is checked against numbers
    // and not against itself. Width and height are the outer size of the window; the rectangles
    // are left, top, width and height inside it. At 96 dpi the OK button {3600, 120, 1335, 495}
    // becomes {240, 8, 89, 33} pixels.
    ZoomGeometry g;
    g.width = 5235;
    g.height = 6165;
    g.whereabouts = {240, 120, 3135, 2295};
    g.ok = {3600, 120, 1335, 495};
    g.cancel = {3600, 720, 1335, 495};
    g.bClear = {3600, 1320, 1335, 495};
    g.bNow = {3600, 1920, 1335, 495};
    g.selectList = {240, 2640, 3135, 2730};
    g.levelFrame = {3600, 2520, 1335, 1215};
    g.ckInsert = {3600, 3955, 1215, 375};
    g.ckDirect = {3600, 4445, 1215, 375};
    g.updateTimeLabel = {120, 5400, 1575, 375};
    g.clock = {1680, 5400, 2055, 375};
    return g;
}

TEST(ZoomLayout, ResizeRule) {
    const ZoomGeometry designed = designedZoom();

    // Extra width moves the right-hand column and widens the two boxes on the left. The time
    // labels at the bottom stay where they are.
    ZoomGeometry wider = designed;
    wider.width += 1000;
    for (TwipsRect* r : {&wider.ok, &wider.cancel, &wider.bClear, &wider.bNow, &wider.levelFrame,
                         &wider.ckInsert, &wider.ckDirect}) {
        r->left += 1000;
    }
    wider.whereabouts.width += 1000;
    wider.selectList.width += 1000;

    // Extra height goes to the text box alone. The list keeps its height and moves down with the
    // level frame, the check boxes and the time labels, while the four buttons stay.
    ZoomGeometry taller = designed;
    taller.height += 1000;
    taller.whereabouts.height += 1000;
    for (TwipsRect* r : {&taller.selectList, &taller.levelFrame, &taller.ckInsert, &taller.ckDirect,
                         &taller.updateTimeLabel, &taller.clock}) {
        r->top += 1000;
    }

    // `expected` is a reference, so the geometries above have to outlive the cases.
    struct Case {
        const char* what;
        double width, height;
        const ZoomGeometry& expected;
    };
    // Width and height are held to their minimum separately: 100 x 7165 gives the designed width,
    // yet still the taller arrangement.
    for (const Case& c :
         {Case{"designed", 5235, 6165, designed}, Case{"smaller snaps back", 3000, 2000, designed},
          Case{"width below the minimum", 5000, 6165, designed},
          Case{"height below the minimum", 5235, 6000, designed}, Case{"1000 wider", 6235, 6165, wider},
          Case{"1000 taller", 5235, 7165, taller}, Case{"narrow and 1000 taller", 100, 7165, taller}}) {
        EXPECT_EQ(korvant::layouts::zoomGeometry(c.width, c.height), c.expected) << c.what;
    }
}

TEST(ZoomLayout, ControlsFollowTheDialogSize) {
    QDialog dialog;
    ZoomLayout layout(&dialog, 96);
    EXPECT_EQ(dialog.objectName(), "WZoom");
    EXPECT_EQ(dialog.windowTitle(), "WZoom");
    // The minimum is a client size: 5115 x 5760 twips at 15 to the pixel, smaller than the outer
    // 5235 x 6165 of the designed table.
    EXPECT_EQ(dialog.minimumSize(), QSize(341, 384));
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(layout.ckDirect->isEnabled());
    // The layout leaves both levels unchecked; choosing one is up to the code that uses it.
    EXPECT_FALSE(layout.level[1]->isChecked() || layout.level[2]->isChecked());
    EXPECT_EQ(layout.whereabouts->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(layout.ok->geometry(), QRect(240, 8, 89, 33));
    EXPECT_EQ(layout.ckInsert->geometry(), QRect(240, 264, 81, 25)); // 3955 twips rounds to 263.7

    // 1500 twips = 100 pixels more each way.
    layout.applyClientSize(layout.minimumClientSize() + QSize(100, 100));
    EXPECT_EQ(layout.ok->geometry(), QRect(340, 8, 89, 33));
    // Both sides grow by 1500 twips: (3135 + 1500) / 15 = 309 wide and (2295 + 1500) / 15 = 253
    // high.
    EXPECT_EQ(layout.whereabouts->geometry(), QRect(16, 8, 309, 253));
    // The top moves to (2640 + 1500) / 15 = 276, and the height stays 2730 / 15 = 182.
    EXPECT_EQ(layout.selectList->geometry(), QRect(16, 276, 309, 182));
    EXPECT_EQ(layout.clock->geometry(), QRect(112, 460, 137, 25));
    EXPECT_EQ(QFontInfo(layout.clock->font()).family(), korvant::layouts::serifFamily());
    EXPECT_EQ(backgroundOf(layout.clock), colour::white);

    // Smaller than the minimum: the layout of the designed table.
    const ZoomGeometry snapped = layout.applyClientSize(QSize(100, 100));
    EXPECT_EQ(snapped, designedZoom());
    EXPECT_EQ(layout.selectList->geometry(), QRect(16, 176, 209, 182));
}

// The ten ready-made entries all show without scrolling, at the minimum size
// and bigger, whatever the resolution (the font scaled with it, as the
// window system's would be).
TEST(ZoomLayout, TheListShowsAllTenEntries) {
    for (double dpi : {96.0, 120.0, 144.0, 192.0}) {
        QDialog dialog;
        ZoomLayout layout(&dialog, dpi);
        QFont font = layout.selectList->font();
        // Point sizes follow the real screen's resolution, not the one given to the layout, so the
        // font is scaled by hand: for 144 dpi on a 96 dpi screen by 1.5.
        font.setPointSizeF(font.pointSizeF() * dpi / korvant::layouts::logicalDpi());
        layout.selectList->setFont(font);
        for (int n = 1; n <= ZoomLayout::kListEntries; ++n) {
            // The entries are long on purpose: wrapped lines or a horizontal scroll bar would cost
            // height and push the last ones out of view.
            layout.selectList->addItem(QStringLiteral("会議室 %1 番 横浜 ○○商事様 打合せ後直帰").arg(n));
        }
        for (const QSize extra : {QSize(0, 0), QSize(150, 150)}) {
            layout.applyClientSize(layout.minimumClientSize() + extra);
            dialog.resize(layout.minimumClientSize() + extra);
            dialog.show();
            QApplication::processEvents();
            // Item rectangles are in viewport coordinates, so the viewport and not the list's
            // outer frame sets the limit.
            const QRect view = layout.selectList->viewport()->rect();
            for (int n = 0; n < ZoomLayout::kListEntries; ++n) {
                const QRect row = layout.selectList->visualItemRect(layout.selectList->item(n));
                // A row has to be inside at both ends: a negative top would mean the list had
                // scrolled, a bottom beyond the view that an entry is cut off.
                EXPECT_TRUE(row.top() >= 0 && row.bottom() <= view.bottom()) << "entry " << n + 1 << " at " << dpi << " dpi, "
                                                << extra.height() << " px taller: row y " << row.top() << ".."
                                                << row.bottom() << ", view 0.." << view.bottom();
            }
        }
    }
}

} // namespace
