#include "layouts/main_layout.h"

#include "layouts/layout_support.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>
#include <vector>

namespace korvant::layouts {

namespace {

QString indexed(const char* name, int index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

// The board's text boxes are one line high, and a box must always show its
// text's first line, the one every other copy shows: the view is narrowed to
// exactly one line and never scrolls down to later ones, wherever the caret
// goes (Enter, Ctrl+End, a text replaced under the caret). Lines do not wrap:
// a long first line scrolls sideways with the caret instead, so typing stays
// in sight.
class BoardTextBox final : public QPlainTextEdit {
public:
    explicit BoardTextBox(QWidget* parent) : QPlainTextEdit(parent) {
        // The caret's scrolling moves the view without the scroll bar's
        // signal; every move of the view is told as an update, though.
        connect(this, &QPlainTextEdit::updateRequest, this, [this] { backToFirstLine(); });
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { backToFirstLine(); });
    }

    void fitOneLine() {
        const int lineHeight = QFontMetrics(font()).lineSpacing();
        const int inner = height() - 2 * frameWidth();
        const int spare = std::max(0, inner - lineHeight);
        setViewportMargins(2, spare / 2, 2, spare - spare / 2);
    }

private:
    void backToFirstLine() {
        if (verticalScrollBar()->value() != 0 || firstVisibleBlock().blockNumber() != 0) {
            verticalScrollBar()->setValue(0);
        }
    }
};

// Multi-line, no scroll bars, Tab leaves the box.
QPlainTextEdit* makeTextBox(QWidget* parent, const QString& name, const TwipsRect& rect, double dpi) {
    auto* box = new BoardTextBox(parent);
    box->setObjectName(name);
    box->setFont(minchoFont());
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setTabChangesFocus(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->document()->setDocumentMargin(0);
    setTextColour(box, colour::black);
    // The strips around the narrowed view are the box's own background.
    setBackground(box, box->palette().color(QPalette::Base));
    place(box, rect, dpi);
    box->fitOneLine();
    return box;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption, const TwipsRect& rect,
                        double dpi) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    place(button, rect, dpi);
    return button;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& caption, const TwipsRect& rect,
                  double dpi, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setFont(serifFont(12));
    label->setAlignment(alignment);
    setTextColour(label, colour::black);
    place(label, rect, dpi);
    return label;
}

} // namespace

MainLayout::MainLayout(QMainWindow* window, double dpi) : dpi_(dpi > 0 ? dpi : logicalDpi()) {
    window->setObjectName(QStringLiteral("KORVANT"));
    window->setWindowTitle(QStringLiteral("Korvant"));
    window->setWindowIcon(applicationIcon());
    // Resizable, with system menu and minimise box; no maximise box.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint);

    // No layout manager: the controls keep their place and size whatever the
    // window's size, and a smaller window clips the board.
    client = new QWidget(window);
    client->setObjectName(QStringLiteral("client"));
    setBackground(client, colour::paleYellow);
    window->setCentralWidget(client);

    buildTopStrip();
    buildHeader();
    buildRows();
    buildBottomLine();
    buildMenu(window);
    setTabOrder();

    window->resize(clientSize().width(), clientSize().height() + window->menuBar()->sizeHint().height());
}

QSize MainLayout::clientSize() const {
    return toPixels(kClientWidthTwips, kClientHeightTwips, dpi_);
}

void MainLayout::buildTopStrip() {
    group = new QComboBox(client);
    group->setObjectName(QStringLiteral("Group"));
    group->setEditable(false);
    group->setFont(minchoFont());
    group->setMaxVisibleItems(20);
    place(group, {0, 0, 4695, 390}, dpi_);

    command1 = makeButton(client, QStringLiteral("Command1"), uiText("<"), {4680, 0, 495, 405}, dpi_);
    command3 = makeButton(client, QStringLiteral("Command3"), uiText(">"), {5160, 0, 495, 405}, dpi_);
    jump = makeButton(client, QStringLiteral("Jump"), uiText("J"), {5640, 0, 375, 405}, dpi_);
    jump->setFont(serifFont(12));

    message[0] = makeTextBox(client, indexed("Message", 0), {6000, 0, 2415, 405}, dpi_);
    bListM[0] = makeButton(client, indexed("BListM", 0), QString(), {8400, 0, 255, 405}, dpi_);

    // A line drawn on the window itself, so the controls cover it.
    line2 = new QFrame(client);
    line2->setObjectName(QStringLiteral("Line2"));
    line2->setFrameShape(QFrame::NoFrame);
    setBackground(line2, colour::black);
    line2->setGeometry(twipsToPixels(5640, dpi_), 0,
                       twipsToPixels(8640, dpi_) - twipsToPixels(5640, dpi_) + 1, 1);
    line2->lower();

    command1->setAccessibleName(uiText("Previous group"));
    command3->setAccessibleName(uiText("Next group"));
    jump->setAccessibleName(uiText("Go to the jump mark"));
    message[0]->setAccessibleName(uiText("Page message"));
    bListM[0]->setAccessibleName(uiText("Edit the page message"));
}

void MainLayout::buildHeader() {
    const auto header = [this](const char* name, double left, double width, const char* caption) {
        QLabel* label = makeLabel(client, QString::fromLatin1(name), uiText(caption),
                                  {left, 495, width, 375}, dpi_);
        setBackground(label, colour::white);
        return label;
    };
    label5 = header("Label5", 240, 975, "Name");
    label8 = header("Label8", 1920, 2895, "Whereabouts");
    label7 = header("Label7", 5295, 1095, "Return");
    label6 = header("Label6", 6855, 1575, "Message");
}

void MainLayout::buildRows() {
    for (int i = 1; i <= kRows; ++i) {
        const double top = 840 + 480 * (i - 1);

        auto* name = new QLabel(client);
        name->setObjectName(indexed("Member", i));
        name->setFont(minchoFont());
        name->setFrameShape(QFrame::Box);
        name->setFrameShadow(QFrame::Plain);
        name->setLineWidth(1);
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        name->setIndent(2);
        name->setCursor(Qt::PointingHandCursor);
        setTextColour(name, colour::black);
        if (i == 1) {
            setBackground(name, colour::white);
        }
        place(name, {120, top, 1575, i <= 3 ? 405.0 : 375.0}, dpi_);
        member[i] = name;

        whereabouts[i] = makeTextBox(client, indexed("Whereabouts", i), {1800, top, 3015, 405}, dpi_);
        bListW[i] = makeButton(client, indexed("BListW", i), QString(), {4800, top, 255, 405}, dpi_);
        returnText[i] = makeTextBox(client, indexed("Return", i), {5160, top, 1215, 405}, dpi_);
        bListR[i] = makeButton(client, indexed("BListR", i), QString(), {6360, top, 255, 405}, dpi_);
        message[i] = makeTextBox(client, indexed("Message", i), {6720, top, 1575, 405}, dpi_);
        bListM[i] = makeButton(client, indexed("BListM", i), QString(), {8280, top, 255, 405}, dpi_);

        whereabouts[i]->setAccessibleName(uiText("Whereabouts %1").arg(i));
        returnText[i]->setAccessibleName(uiText("Return %1").arg(i));
        message[i]->setAccessibleName(uiText("Message %1").arg(i));
        bListW[i]->setAccessibleName(uiText("Edit whereabouts %1").arg(i));
        bListR[i]->setAccessibleName(uiText("Edit return %1").arg(i));
        bListM[i]->setAccessibleName(uiText("Edit message %1").arg(i));
    }

    // Out of sight under Message(1); Esc reaches it through `escape`. No one
    // can see or reach it, so it is no control of the window either: a window
    // of its own that is never shown is out of the Tab order and of what
    // assistive technology lists, and is still owned by the board and
    // clicked by Esc.
    clock3 = makeButton(client, QStringLiteral("Clock3"), QStringLiteral("99"), {6720, 840, 375, 390}, dpi_);
    clock3->setFont(serifFont(13.5));
    clock3->stackUnder(message[1]);
    clock3->setFocusPolicy(Qt::NoFocus);
    clock3->setWindowFlag(Qt::Window);
}

void MainLayout::buildBottomLine() {
    label9 = makeLabel(client, QStringLiteral("Label9"), uiText("Esc : Icon"), {120, 5640, 1215, 375},
                       dpi_);
    label1 = makeLabel(client, QStringLiteral("Label1"), uiText("F2 : Update Time"),
                       {1800, 5640, 2535, 735}, dpi_);
    clock = makeLabel(client, QStringLiteral("Clock"), QStringLiteral("99/99 (XXX) 99:99"),
                      {3600, 5640, 2655, 375}, dpi_, Qt::AlignHCenter | Qt::AlignTop);
    setBackground(clock, colour::white);
    label10 = makeLabel(client, QStringLiteral("Label10"), uiText("Korvant Version 3.3"),
                        {6120, 5640, 2415, 375}, dpi_, Qt::AlignRight | Qt::AlignTop);
    // Label1 reaches below the client area; the clock and the version are
    // drawn over its empty right part.
    label1->lower();
    line2->lower();
}

void MainLayout::buildMenu(QMainWindow* window) {
    settings = window->menuBar()->addMenu(uiText("&Settings"));
    settings->setObjectName(QStringLiteral("Settings"));
    const auto item = [this](const char* name, const char* caption) {
        QAction* action = settings->addAction(uiText(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    mListGroup = item("M_ListGroup", "&Group");
    mListName = item("M_ListName", "&Name");
    mListWhereabouts = item("M_ListWhereabouts", "&Whereabouts");
    mListReturn = item("M_ListReturn", "&Return");
    mListMessage = item("M_ListMessage", "&Message");
    mJumpMark = item("M_JumpMark", "&Jump");
    mJumpMark->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    mJumpMark->setShortcutContext(Qt::WindowShortcut);
    mOption = item("M_Option", "&Option");

    // A hidden button cannot be a cancel button in Qt, and a main window has
    // none: Esc is a window-wide shortcut that presses Clock3.
    escape = new QAction(window);
    escape->setObjectName(QStringLiteral("Escape"));
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    escape->setShortcutContext(Qt::WindowShortcut);
    window->addAction(escape);
    QObject::connect(escape, &QAction::triggered, clock3, &QPushButton::click);
}

void MainLayout::setTabOrder() {
    std::vector<QWidget*> order;
    for (int i = 1; i <= kRows; ++i) {
        order.insert(order.end(), {whereabouts[i], bListW[i], returnText[i], bListR[i]});
    }
    order.insert(order.end(),
                 {message[1], group, command1, command3, jump, bListM[1], bListM[10], message[10]});
    for (int i = 2; i <= 9; ++i) {
        order.insert(order.end(), {bListM[i], message[i]});
    }
    order.insert(order.end(), {message[0], bListM[0]});
    for (std::size_t k = 1; k < order.size(); ++k) {
        QWidget::setTabOrder(order[k - 1], order[k]);
    }
}

} // namespace korvant::layouts
