/*
 * Drives the wall view from a one-second timer and from file notices, repainting no more than it
 * must. Ticks and settled notices both end by comparing the view's revision counters with those of
 * the last paint: new content repaints the whole window and renews the watches, a new clock text
 * alone repaints the header. The paint itself records the counters, so a change stays pending
 * until it has been painted.
 */
#include "app/wall_window_widget.h"

#include "layouts/layout_support.h"
#include "layouts/wall_layout.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace korvant::app {
namespace {

QString qt(const std::string& text) {
    // A line break inside a field becomes one space: "Paris\r\nroom 2" is shown as "Paris room 2".
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return shown;
}

} // namespace

WallWindowWidget::WallWindowWidget(WallView& view, QWidget* parent) : QWidget(parent), view_(view) {
    setWindowTitle(layouts::uiText("Korvant wall"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::BlankCursor);
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, [this] {
        view_.onTick();
        refreshed();
    });
    // One save is several writes: look once they have settled.
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setSingleShot(true);
    noticeTimer_->setInterval(200);
    connect(noticeTimer_, &QTimer::timeout, this, [this] {
        view_.onNotice();
        refreshed();
    });
    watcher_ = new QFileSystemWatcher(this);
    // Each further signal restarts the 200 ms, so writes at 0, 50 and 120 ms give one look at
    // about 320 ms.
    connect(watcher_, &QFileSystemWatcher::fileChanged, noticeTimer_, qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::directoryChanged, noticeTimer_, qOverload<>(&QTimer::start));
}

void WallWindowWidget::start() {
    // Loading comes first: the first paint and the watch list both use what it loads.
    view_.onLoad();
    // The whole screen even where no window manager honours full screen
    // (a kiosk session often runs none).
    if (const QScreen* shown = screen())
        setGeometry(shown->geometry());
    showFullScreen();
    timer_->start();
    watch();
}

// The watches follow the files: a page file that appears, or is replaced,
// is watched again after the next look.
void WallWindowWidget::watch() {
    QStringList wanted;
    for (const auto& path : view_.watchedPaths()) {
        const QString p = QString::fromStdString(path.string());
        if (QFileInfo::exists(p))
            wanted.push_back(p);
    }
    // The watcher drops a file that is deleted or replaced, so its path is missing here and is
    // added again below.
    const QStringList now = watcher_->files() + watcher_->directories();
    for (const QString& p : wanted) {
        if (!now.contains(p))
            watcher_->addPath(p);
    }
}

void WallWindowWidget::refreshed() {
    if (view_.revision() != painted_) {
        update();
        watch();
    } else if (view_.clockRevision() != clockPainted_) {
        update(0, 0, width(), headerHeight_); // the clock alone: the rest stays as painted
    }
}

void WallWindowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void WallWindowWidget::paintEvent(QPaintEvent* event) {
    const WallPlan plan = planWall(static_cast<int>(view_.groups().size()), width(), height());
    // Must precede screens() and groupsOnScreen() below, which depend on this number.
    view_.setPerScreen(plan.perScreen);
    // Judged before painted_ and headerHeight_ are overwritten: the panels may stay as they are
    // only if the content is unchanged and the exposed area lies within the header last painted.
    // With a 54-pixel header the clock's update ends at pixel row 53 and qualifies; a full-window
    // update reaches further down and does not.
    const bool headerOnly = view_.revision() == painted_ && event->rect().bottom() < headerHeight_;
    painted_ = view_.revision();
    clockPainted_ = view_.clockRevision();
    headerHeight_ = plan.line * kWallHeaderLines;

    layouts::WallFrame frame;
    frame.clock = qt(view_.clockText());
    frame.stale = qt(view_.staleText());
    if (view_.screens() > 1)
        frame.screenText = QStringLiteral("%1 / %2").arg(view_.screen() + 1).arg(view_.screens());
    frame.columns = plan.columns;
    frame.rows = plan.rows;
    frame.line = plan.line;
    frame.panelLines = kWallPanelLines;
    frame.headerLines = kWallHeaderLines;
    for (const WallGroup* group : view_.groupsOnScreen()) {
        layouts::WallFrame::Panel panel;
        panel.title = qt(group->title);
        panel.failing = group->failing;
        for (const WallRow& row : group->rows)
            panel.rows.push_back({qt(row.name), qt(row.whereabouts), qt(row.returnText), row.out});
        frame.panels.push_back(std::move(panel));
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    layouts::paintWall(painter, rect(), frame, headerOnly);
}

void WallWindowWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        showNormal();
    } else if (event->key() == Qt::Key_F11) {
        showFullScreen();
    } else if (event->key() == Qt::Key_Q && (event->modifiers() & Qt::ControlModifier)) {
        close();
    } else {
        QWidget::keyPressEvent(event);
    }
}

} // namespace korvant::app
