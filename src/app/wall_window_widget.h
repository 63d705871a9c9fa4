#pragma once
// The Qt face of the wall display: a full-screen window that paints what
// WallView holds, a one-second timer and this machine's file notices.
// Esc leaves full screen, F11 returns to it, Ctrl+Q closes.

#include "app/wall_view.h"

#include <QWidget>

class QFileSystemWatcher;
class QTimer;

namespace korvant::app {

class WallWindowWidget final : public QWidget {
    Q_OBJECT

public:
    explicit WallWindowWidget(WallView& view, QWidget* parent = nullptr);

    // The behaviour's load, then the window is shown full screen and the
    // timer and the watches start.
    void start();

    WallView& view() { return view_; }
    QTimer* timer() { return timer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshed();
    void watch();

    WallView& view_;
    QTimer* timer_ = nullptr;
    QTimer* noticeTimer_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    unsigned painted_ = ~0u;
    unsigned clockPainted_ = ~0u;
    int headerHeight_ = 0; // of the last full paint
};

} // namespace korvant::app
