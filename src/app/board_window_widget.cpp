#include "app/board_window_widget.h"

#include "app/board_print.h"
#include "app/language_widget.h"
#include "app/print_dialog_widget.h"
#include "app/text_guard_widget.h"
#include "layouts/layout_support.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

namespace korvant::app {

namespace {

constexpr int kTickMilliseconds = 1000;
// One save is an emptying, writes and a flush under the lock: the look waits
// for the burst to settle. Should the writer still hold the lock then, the
// read is refused and tried once more a little later.
constexpr int kNoticeSettleMilliseconds = 50;
constexpr int kNoticeRetryMilliseconds = 200;
constexpr int kLargestWindowPixels = 16000;
constexpr Qt::Key kPresenceKey = Qt::Key_F3;

// The window system's virtual key codes, which the behaviour speaks.
int virtualKey(const QKeyEvent* event) {
    const int key = event->key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return 112 + (key - Qt::Key_F1);
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return key; // the same codes as ASCII
    }
    switch (key) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        return 0;
    }
}

// Opening a menu or a popup, or another window taking over, moves Qt's focus
// for a moment; for the board the box keeps it (the jump-mark menu relies on
// the focused row).
bool focusReallyLeaves(Qt::FocusReason reason) {
    return reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason &&
           reason != Qt::ActiveWindowFocusReason;
}
bool focusReallyArrives(Qt::FocusReason reason) {
    return reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason;
}

QString boxText(const QPlainTextEdit* box) {
    return box->document()->toRawText();
}

QColor toColour(Rgb rgb) {
    return QColor(rgb.r, rgb.g, rgb.b);
}

int clampWindowPixels(int pixels) {
    return std::clamp(pixels, 1, kLargestWindowPixels);
}

} // namespace

QRect fitIntoScreens(QRect wanted, const QList<QRect>& available, QSize minimum, double dpi) {
    const QSize size = wanted.size().expandedTo(minimum).expandedTo(QSize(1, 1));
    if (available.isEmpty()) {
        return {wanted.topLeft(), size};
    }
    // The caption's corner must be on a screen for the window to be moved at all.
    const auto screenShowing = [&](QPoint topLeft) -> const QRect* {
        const QRect corner(topLeft, QSize(std::min(size.width(), 100), std::min(size.height(), 30)));
        for (const QRect& screen : available) {
            if (screen.contains(corner)) {
                return &screen;
            }
        }
        return nullptr;
    };
    const int wrap = layouts::twipsToPixels(65536, dpi);
    QPoint place = wanted.topLeft();
    const QRect* screen = nullptr;
    for (const QPoint shift : {QPoint(0, 0), QPoint(wrap, 0), QPoint(0, wrap), QPoint(wrap, wrap)}) {
        if ((shift.x() != 0 && place.x() >= 0) || (shift.y() != 0 && place.y() >= 0)) {
            continue;
        }
        if ((screen = screenShowing(place + shift)) != nullptr) {
            place += shift;
            break;
        }
    }
    if (screen == nullptr) {
        // Off every screen: onto the nearest one.
        const auto distance = [&](const QRect& r) {
            const QPoint c = r.center() - wanted.center();
            return static_cast<long long>(c.x()) * c.x() + static_cast<long long>(c.y()) * c.y();
        };
        screen = &*std::min_element(available.begin(), available.end(),
                                    [&](const QRect& a, const QRect& b) { return distance(a) < distance(b); });
    }
    const QSize fitted = size.boundedTo(screen->size()).expandedTo(minimum);
    const int left = std::max(screen->left(), std::min(place.x(), screen->right() + 1 - fitted.width()));
    const int top = std::max(screen->top(), std::min(place.y(), screen->bottom() + 1 - fitted.height()));
    return {QPoint(left, top), fitted};
}

QString toWidgetText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

std::string fromWidgetText(const QString& text) {
    QString stored = text;
    // The document keeps paragraph and line separators (Enter, Shift+Enter).
    stored.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    stored.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    stored.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return stored.toStdString();
}

BoardWindowWidget::BoardWindowWidget(BoardWindow& board, QWidget* parent)
    : QMainWindow(parent), board_(board), layout_(std::make_unique<layouts::MainLayout>(this)) {
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(kTickMilliseconds);
    connect(timer_, &QTimer::timeout, this, [this] {
        board_.onTick();
        followPageFile();
    });
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { pageFileNoticed(); });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { pageFileNoticed(); });
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setSingleShot(true);
    connect(noticeTimer_, &QTimer::timeout, this, [this] { lookAtPageFile(); });
    wire();
    // Ctrl+P prints the group shown; the menu stays as it is.
    printer_ = [this](const std::string& html) {
        printHtmlSheet(this, html, QStringLiteral("Korvant group %1").arg(board_.selectedGroupIndex() + 1));
    };
    connect(new QShortcut(QKeySequence::Print, this), &QShortcut::activated, this,
            [this] { printer_(board::sheetHtml(shownGroupSheet(board_))); });
    board_.setObserver(this);
}

BoardWindowWidget::~BoardWindowWidget() {
    board_.setObserver(nullptr);
}

void BoardWindowWidget::start() {
    board_.onLoad();
    // Mirror what start-up set even where it did not report a change.
    for (int row = 1; row <= layouts::MainLayout::kRows; ++row) {
        showMember(row);
        showText(layout_->whereabouts[row], board_.whereaboutsText(row));
        showText(layout_->returnText[row], board_.returnText(row));
        showReturnColour(row);
    }
    for (int row = 0; row <= layouts::MainLayout::kRows; ++row) {
        showText(layout_->message[row], board_.messageText(row));
    }
    showGroupList();
    showClock();
    setWindowTitle(shownText(board_.caption()));
    layout_->whereabouts[1]->setFocus(Qt::OtherFocusReason);
    show();
    timer_->start();
    watchPageFile(true);
    lastLookSeen_ = board_.pageState().LastLoadTime;
}

// ---- the data directory's notices ----------------------------------------------

// The directory tells of files created, replaced, removed or touched; the
// page file's own watch tells of writes into it (a page file is rewritten in
// place). `renew` sets the file's watch again even when Qt still lists it:
// after a notice the file may have been replaced, which leaves the watch on
// the old file.
void BoardWindowWidget::watchPageFile(bool renew) {
    const std::optional<std::filesystem::path>& page = board_.pageFilePath();
    const std::filesystem::path dir =
        page ? page->parent_path() : std::filesystem::path(board_.dataDir()).parent_path();
    const QString dirPath = QString::fromStdString(dir.string());
    if (!dirPath.isEmpty() && !watcher_->directories().contains(dirPath) && QFileInfo(dirPath).isDir()) {
        watcher_->addPath(dirPath);
    }
    const QString pagePath = page ? QString::fromStdString(page->string()) : QString();
    const QStringList files = watcher_->files();
    const bool watched = !pagePath.isEmpty() && files.contains(pagePath);
    if (watched && !renew && files.size() == 1) {
        return;
    }
    if (!files.isEmpty()) {
        watcher_->removePaths(files);
    }
    watchedPage_ = page ? *page : std::filesystem::path();
    if (!pagePath.isEmpty() && QFileInfo(pagePath).isFile()) {
        watcher_->addPath(pagePath);
    }
}

// After each tick and each command that may switch the group: another page
// file moves the file's watch, and every refresh of the interval renews the
// watches (a data directory that was unreachable for a while comes back).
// Costs nothing on the other ticks.
void BoardWindowWidget::followPageFile() {
    if (unloaded_) {
        return;
    }
    const std::optional<std::filesystem::path>& page = board_.pageFilePath();
    const bool samePage = page ? watchedPage_.native() == page->native() : watchedPage_.empty();
    const double lastLook = board_.pageState().LastLoadTime;
    if (samePage && lastLook == lastLookSeen_) {
        return;
    }
    lastLookSeen_ = lastLook;
    watchPageFile(!samePage);
}

void BoardWindowWidget::pageFileNoticed() {
    if (unloaded_) {
        return;
    }
    // The first notice of a burst sets the time of the look; later ones that
    // arrive after it bring another.
    if (!noticeTimer_->isActive() || noticeRetry_) {
        noticeRetry_ = false;
        noticeTimer_->start(kNoticeSettleMilliseconds);
    }
}

void BoardWindowWidget::lookAtPageFile() {
    if (unloaded_) {
        return;
    }
    // Watches first, then the look: a change made between the two is in the
    // date the look reads, one made after it raises a notice of its own.
    watchPageFile(true);
    const bool retried = noticeRetry_;
    noticeRetry_ = false;
    if (board_.onPageFileNotice() == RefreshOutcome::readFailed && !retried) {
        noticeRetry_ = true;
        noticeTimer_->start(kNoticeRetryMilliseconds);
    }
}

// ---- events to the behaviour -------------------------------------------------

void BoardWindowWidget::wire() {
    layouts::MainLayout& l = *layout_;
    for (int row = 1; row <= layouts::MainLayout::kRows; ++row) {
        wireTextBox(l.whereabouts[row], BoxKind::Whereabouts, row);
        wireTextBox(l.returnText[row], BoxKind::Return, row);
        connect(l.bListW[row], &QPushButton::clicked, this, [this, row] { board_.onBListW(row); });
        connect(l.bListR[row], &QPushButton::clicked, this, [this, row] { board_.onBListR(row); });
        l.member[row]->installEventFilter(this);
    }
    for (int row = 0; row <= layouts::MainLayout::kRows; ++row) {
        wireTextBox(l.message[row], BoxKind::Message, row);
        connect(l.bListM[row], &QPushButton::clicked, this, [this, row] { board_.onBListM(row); });
    }

    // `activated` comes only from the user (mouse, arrow keys, wheel); the
    // selections the program makes are set with signals blocked, so a
    // programmatic choice is handled once, by the behaviour itself.
    // The handlers that may show another page move the file's watch at once.
    connect(l.group, &QComboBox::activated, this, [this](int index) {
        board_.onGroupClick(index);
        followPageFile();
    });
    l.group->installEventFilter(this);
    l.group->view()->installEventFilter(this);

    connect(l.command1, &QPushButton::clicked, this, [this] {
        board_.onPreviousGroup();
        followPageFile();
    });
    connect(l.command3, &QPushButton::clicked, this, [this] {
        board_.onNextGroup();
        followPageFile();
    });
    connect(l.jump, &QPushButton::clicked, this, [this] {
        board_.onJump();
        followPageFile();
    });
    connect(l.clock3, &QPushButton::clicked, this, [this] { board_.onClock3Click(); });

    connect(l.mListGroup, &QAction::triggered, this, [this] {
        board_.onMenuListGroup();
        followPageFile();
    });
    connect(l.mListName, &QAction::triggered, this, [this] { board_.onMenuListName(); });
    connect(l.mListWhereabouts, &QAction::triggered, this, [this] { board_.onMenuListWhereabouts(); });
    connect(l.mListReturn, &QAction::triggered, this, [this] { board_.onMenuListReturn(); });
    connect(l.mListMessage, &QAction::triggered, this, [this] { board_.onMenuListMessage(); });
    connect(l.mJumpMark, &QAction::triggered, this, [this] { board_.onMenuJumpMark(); });
    connect(l.mOption, &QAction::triggered, this, [this] { board_.onMenuOption(); });
}

void BoardWindowWidget::wireTextBox(QPlainTextEdit* box, BoxKind kind, int row) {
    box->setProperty("korvantKind", static_cast<int>(kind));
    box->setProperty("korvantRow", row);
    box->installEventFilter(this);
    TextGuard::attach(box);
    connect(box, &QPlainTextEdit::textChanged, this, [this, box, kind, row] {
        const std::string text = fromWidgetText(boxText(box));
        switch (kind) {
        case BoxKind::Whereabouts:
            board_.onWhereaboutsChange(row, text);
            break;
        case BoxKind::Return:
            board_.onReturnChange(row, text);
            break;
        case BoxKind::Message:
            board_.onMessageChange(row, text);
            break;
        }
    });
}

bool BoardWindowWidget::eventFilter(QObject* watched, QEvent* event) {
    layouts::MainLayout& l = *layout_;

    if ((watched == l.group || watched == l.group->view()) && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && l.group->view()->isVisible()) {
        // Esc on the open list closes the list; the window's Esc (minimise)
        // must not see the key too.
        l.group->hidePopup();
        event->accept();
        return true;
    }
    if (watched == l.group) {
        if (event->type() == QEvent::FocusIn &&
            focusReallyArrives(static_cast<QFocusEvent*>(event)->reason())) {
            board_.onGroupGotFocus();
        }
        return false;
    }

    if (auto* label = qobject_cast<QLabel*>(watched)) {
        const auto found = std::find(l.member.begin() + 1, l.member.end(), label);
        if (found == l.member.end()) {
            return false;
        }
        const int row = static_cast<int>(found - l.member.begin());
        // A click is a press and a release on the cell; the second click of a
        // double click is not another click.
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                label->setProperty("korvantPressed", true);
            }
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            label->setProperty("korvantPressed", false);
        } else if (event->type() == QEvent::ContextMenu) {
            emit memberMenuRequested(row, static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const bool pressed = label->property("korvantPressed").toBool();
            label->setProperty("korvantPressed", false);
            if (pressed && mouse->button() == Qt::LeftButton &&
                label->rect().contains(mouse->position().toPoint())) {
                board_.onMemberClick(row);
            }
        }
        return false;
    }

    auto* box = qobject_cast<QPlainTextEdit*>(watched);
    if (box == nullptr || !box->property("korvantKind").isValid()) {
        return false;
    }
    const auto kind = static_cast<BoxKind>(box->property("korvantKind").toInt());
    const int row = box->property("korvantRow").toInt();
    switch (event->type()) {
    case QEvent::FocusIn:
        if (focusReallyArrives(static_cast<QFocusEvent*>(event)->reason())) {
            switch (kind) {
            case BoxKind::Whereabouts:
                board_.onWhereaboutsGotFocus(row);
                break;
            case BoxKind::Return:
                board_.onReturnGotFocus(row);
                break;
            case BoxKind::Message:
                board_.onMessageGotFocus(row);
                break;
            }
        }
        break;
    case QEvent::InputMethod:
        // A preedit shown is a composition going on; an event without one
        // (the commit, or the composition given up) ends it.
        setComposing(box, kind, row, !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty());
        break;
    case QEvent::FocusOut:
        if (focusReallyLeaves(static_cast<QFocusEvent*>(event)->reason())) {
            // Whatever the input method does with a composition the box
            // leaves, it is no longer this box's.
            setComposing(box, kind, row, false);
            // Left alone, a box shows its text from the start; the caret stays.
            box->horizontalScrollBar()->setValue(0);
            if (kind == BoxKind::Whereabouts) {
                board_.onWhereaboutsLostFocus(row);
            }
        }
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keyboard's way to the row's name cell: F3 in any of the row's
        // boxes marks the member in or out, as a click on the cell does.
        if (key->key() == kPresenceKey && key->modifiers() == Qt::NoModifier && row >= 1) {
            board_.onMemberClick(row);
            return true;
        }
        if (kind == BoxKind::Whereabouts) {
            board_.onWhereaboutsKeyDown(row, virtualKey(key));
        }
        break;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat sends releases while the key is still held down.
        if (kind == BoxKind::Whereabouts && !key->isAutoRepeat()) {
            board_.onWhereaboutsKeyUp(row, virtualKey(key));
        }
        break;
    }
    default:
        break;
    }
    return false;
}

// The behaviour hears of each composition's start and end once: while one
// lasts the box counts as being edited, so no refresh replaces the text the
// input method will commit into.
void BoardWindowWidget::setComposing(QPlainTextEdit* box, BoxKind kind, int row, bool composing) {
    if (box->property("korvantComposing").toBool() == composing) {
        return;
    }
    box->setProperty("korvantComposing", composing);
    const Field field = kind == BoxKind::Whereabouts ? Field::Whereabouts
                        : kind == BoxKind::Return    ? Field::Return
                                                     : Field::Message;
    board_.onCompositionChange(field, row, composing);
}

void BoardWindowWidget::closeEvent(QCloseEvent* event) {
    if (!unloaded_) {
        unloaded_ = true;
        timer_->stop();
        noticeTimer_->stop();
        board_.setMinimized(isMinimized());
        board_.setWindowGeometry(outerGeometry());
        board_.onUnload();
    }
    event->accept();
}

void BoardWindowWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        board_.setMinimized(isMinimized());
    }
    QMainWindow::changeEvent(event);
}

void BoardWindowWidget::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    QTimer::singleShot(0, this, [this] { fitOuterSize(); });
}

void BoardWindowWidget::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    fitOuterSize();
}

// ---- state to the widgets -------------------------------------------------------

void BoardWindowWidget::viewChanged(ViewPart part, int index) {
    layouts::MainLayout& l = *layout_;
    const bool row = index >= 1 && index <= layouts::MainLayout::kRows;
    switch (part) {
    case ViewPart::Caption:
        setWindowTitle(shownText(board_.caption()));
        break;
    case ViewPart::Clock:
        showClock();
        break;
    case ViewPart::GroupList:
        showGroupList();
        break;
    case ViewPart::GroupSelection:
        showGroupSelection();
        break;
    case ViewPart::Member:
        if (row) {
            showMember(index);
        }
        break;
    case ViewPart::Whereabouts:
        if (row) {
            showText(l.whereabouts[index], board_.whereaboutsText(index));
        }
        break;
    case ViewPart::Return:
        if (row) {
            showText(l.returnText[index], board_.returnText(index));
        }
        break;
    case ViewPart::ReturnColour:
        if (row) {
            showReturnColour(index);
        }
        break;
    case ViewPart::Message:
        if (index >= 0 && index <= layouts::MainLayout::kRows) {
            showText(l.message[index], board_.messageText(index));
        }
        break;
    case ViewPart::WindowState:
        if (board_.minimized() && !isMinimized()) {
            showMinimized();
        }
        break;
    case ViewPart::WindowGeometry:
        placeWindow();
        break;
    case ViewPart::Focus:
        if (row) {
            l.whereabouts[index]->setFocus(Qt::OtherFocusReason);
        }
        break;
    case ViewPart::Status:
        showStatus();
        break;
    }
}

// The status line (a change not yet saved, the share out of reach, the page
// being edited elsewhere) takes the version's place at the bottom, in red,
// whole in its tooltip; the caption carries it too.
void BoardWindowWidget::showStatus() {
    QLabel* line = layout_->label10;
    if (!line->property("versionText").isValid())
        line->setProperty("versionText", line->text());
    const QString status = QString::fromStdString(board_.statusText());
    if (status.isEmpty()) {
        line->setText(line->property("versionText").toString());
        line->setToolTip(QString());
        line->setStyleSheet(QString());
        return;
    }
    line->setText(line->fontMetrics().elidedText(status, Qt::ElideRight, line->width()));
    line->setToolTip(status);
    line->setStyleSheet(QStringLiteral("color: #c00000"));
}

void BoardWindowWidget::showText(QPlainTextEdit* box, const std::string& text) {
    const QString shown = toWidgetText(text);
    if (fromWidgetText(boxText(box)) == fromWidgetText(shown)) {
        return;
    }
    const QSignalBlocker blocker(box);
    box->setPlainText(shown);
    // A new text is shown from its start, whatever the old one's view was.
    box->horizontalScrollBar()->setValue(0);
    box->verticalScrollBar()->setValue(0);
}

void BoardWindowWidget::showReturnColour(int row) {
    QPlainTextEdit* box = layout_->returnText[row];
    const bool overdue = board_.returnOverdue(row);
    layouts::setTextColour(box, overdue ? layouts::colour::red : layouts::colour::black);
    box->setAccessibleDescription(overdue ? layouts::uiText("overdue") : QString());
}

void BoardWindowWidget::showMember(int row) {
    QLabel* cell = layout_->member[row];
    const QString name = QString::fromStdString(board_.memberCaption(row));
    if (cell->text() != name) {
        cell->setText(name);
    }
    const Rgb background = board_.memberBackground(row);
    layouts::setBackground(cell, toColour(background));

    // Presence in words as well as in colour.
    QString presence;
    if (background == kRed) {
        presence = layouts::uiText("out");
    } else if (background == kWhite) {
        presence = layouts::uiText("in");
    } else {
        const bool out = board_.page().row(row).Presence.text() == "2";
        presence = out ? layouts::uiText("out, not updated lately") : layouts::uiText("in, not updated lately");
    }
    const QString who = name.isEmpty() ? layouts::uiText("Member %1").arg(row) : name;
    cell->setAccessibleName(who);
    cell->setAccessibleDescription(presence);
    // The row's boxes tell whose row it is, the presence and the key that
    // changes it; a reader is told again when it changes under the caret.
    const QString about = QStringLiteral("%1, %2. F3 marks in or out.").arg(who, presence);
    for (QPlainTextEdit* box : {layout_->whereabouts[row], layout_->returnText[row], layout_->message[row]}) {
        if (box->accessibleDescription() == about) {
            continue;
        }
        box->setAccessibleDescription(about);
        if (box->hasFocus()) {
            QAccessibleEvent told(box, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&told);
        }
    }
}

void BoardWindowWidget::showGroupList() {
    QComboBox* group = layout_->group;
    const QSignalBlocker blocker(group);
    QStringList entries;
    for (const std::string& entry : board_.groupEntries()) {
        entries << QString::fromStdString(entry);
    }
    QStringList current;
    for (int i = 0; i < group->count(); ++i) {
        current << group->itemText(i);
    }
    if (current != entries) {
        group->clear();
        group->addItems(entries);
    }
    showGroupSelection();
}

void BoardWindowWidget::showGroupSelection() {
    QComboBox* group = layout_->group;
    const QSignalBlocker blocker(group);
    const int index = board_.selectedGroupIndex();
    group->setCurrentIndex(index >= 0 && index < group->count() ? index : -1);
}

void BoardWindowWidget::showClock() {
    QLabel* clock = layout_->clock;
    const QString text = QString::fromStdString(board_.clockText());
    if (clock->text() != text) {
        clock->setText(text);
    }
    layouts::setTextColour(clock, board_.clockRed() ? layouts::colour::red : layouts::colour::black);
}

// ---- the window's place -----------------------------------------------------------

WindowGeometry BoardWindowWidget::outerGeometry() const {
    const QRect outer = frameGeometry();
    const double dpi = layout_->dpi();
    return {static_cast<float>(layouts::pixelsToTwips(outer.top(), dpi)),
            static_cast<float>(layouts::pixelsToTwips(outer.left(), dpi)),
            static_cast<float>(layouts::pixelsToTwips(outer.height(), dpi)),
            static_cast<float>(layouts::pixelsToTwips(outer.width(), dpi))};
}

void BoardWindowWidget::placeWindow() {
    wanted_ = board_.windowGeometry();
    const double dpi = layout_->dpi();
    // Kept in the settings as they are (Windows copies read the same
    // values), but opened only where a screen shows the window.
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->availableGeometry());
    }
    const QRect asked(layouts::twipsToPixels(wanted_.left, dpi), layouts::twipsToPixels(wanted_.top, dpi),
                      clampWindowPixels(layouts::twipsToPixels(wanted_.width, dpi)),
                      clampWindowPixels(layouts::twipsToPixels(wanted_.height, dpi)));
    // Small enough for any desk, large enough to take hold of and drag wider.
    const QSize smallest = minimumSize().expandedTo(QSize(160, 120));
    const QRect fitted = fitIntoScreens(asked, screens, smallest, dpi);
    wanted_.left = static_cast<float>(layouts::pixelsToTwips(fitted.left(), dpi));
    wanted_.top = static_cast<float>(layouts::pixelsToTwips(fitted.top(), dpi));
    wanted_.width = static_cast<float>(layouts::pixelsToTwips(fitted.width(), dpi));
    wanted_.height = static_cast<float>(layouts::pixelsToTwips(fitted.height(), dpi));
    // move() places the frame; resize() sizes what lies inside it, so the
    // frame is taken off once the window manager has told its size.
    move(fitted.topLeft());
    const QSize frame = frameGeometry().size() - size();
    resizeOuter(frame);
    outerSizeFitted_ = frame != QSize(0, 0);
}

// The outer size asked for, less the frame the window manager adds.
void BoardWindowWidget::resizeOuter(QSize frame) {
    const double dpi = layout_->dpi();
    resize(clampWindowPixels(layouts::twipsToPixels(wanted_.width, dpi) - frame.width()),
           clampWindowPixels(layouts::twipsToPixels(wanted_.height, dpi) - frame.height()));
}

void BoardWindowWidget::fitOuterSize() {
    if (outerSizeFitted_ || !isVisible() || isMinimized()) {
        return;
    }
    const QSize frame = frameGeometry().size() - size();
    if (frame == QSize(0, 0)) {
        return; // no frame (yet): the outer size is the window's own
    }
    outerSizeFitted_ = true;
    resizeOuter(frame);
}

} // namespace korvant::app
