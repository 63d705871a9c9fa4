#pragma once
// The Qt face of the main window: builds the layout, forwards every widget
// event to BoardWindow's handlers and mirrors BoardWindow's state into the
// widgets. It decides nothing.

#include "app/board_window.h"
#include "app/seams.h"
#include "layouts/main_layout.h"

#include <QMainWindow>
#include <QList>
#include <QRect>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QFileSystemWatcher;
class QPlainTextEdit;
class QTimer;

namespace korvant::app {

// Line breaks: CR LF in memory, '\n' in the widgets.
QString toWidgetText(const std::string& text);

// Where a window asked for at `wanted` (outer frame, pixels) opens: on a
// screen, whole where it fits, never smaller than `minimum`. Positions come
// from a settings value of 16 bits in twips, which wraps on wide desktops
// (32767 twips are 2184 px at 96 dpi): a place off every screen is first
// tried unwrapped, then moved onto the nearest screen.
QRect fitIntoScreens(QRect wanted, const QList<QRect>& available, QSize minimum, double dpi);
std::string fromWidgetText(const QString& text);

class BoardWindowWidget final : public QMainWindow, private BoardViewObserver {
    Q_OBJECT

public:
    explicit BoardWindowWidget(BoardWindow& board, QWidget* parent = nullptr);
    ~BoardWindowWidget() override;

    // Start-up: the behaviour's load (which places the window), then the
    // window is shown, the timer starts and the data directory is watched.
    void start();

    BoardWindow& board() { return board_; }
    layouts::MainLayout& layout() { return *layout_; }
    QTimer* timer() { return timer_; }
    QFileSystemWatcher* watcher() { return watcher_; }
    // Ctrl+P hands the sheet of the group shown (HTML) to this; the print
    // dialog by default.
    void setPrinter(std::function<void(const std::string& html)> printer) { printer_ = std::move(printer); }

    // The outer frame in twips, as the settings hold it.
    WindowGeometry outerGeometry() const;

signals:
    // A right click (or the menu key) on the name cell of `row`.
    void memberMenuRequested(int row, const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    enum class BoxKind { Whereabouts, Return, Message };

    void viewChanged(ViewPart part, int index) override;
    void wire();
    void wireTextBox(QPlainTextEdit* box, BoxKind kind, int row);
    void setComposing(QPlainTextEdit* box, BoxKind kind, int row, bool composing);
    void showText(QPlainTextEdit* box, const std::string& text);
    void showStatus();
    void showMember(int row);
    void showReturnColour(int row);
    void showGroupList();
    void showGroupSelection();
    void showClock();
    void placeWindow();
    void resizeOuter(QSize frame);
    void fitOuterSize();
    void watchPageFile(bool renew);
    void followPageFile();
    void pageFileNoticed();
    void lookAtPageFile();

    BoardWindow& board_;
    std::unique_ptr<layouts::MainLayout> layout_;
    QTimer* timer_ = nullptr;
    // Changes on this machine bring the refresh forward: a burst of notices
    // (one save is several writes) becomes one look once it has settled.
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* noticeTimer_ = nullptr;
    std::filesystem::path watchedPage_;
    bool noticeRetry_ = false; // the pending look is the one retry of a failed read
    double lastLookSeen_ = 0;  // the behaviour's LastLoadTime when the watches were last set
    WindowGeometry wanted_;    // the outer frame asked for at start-up
    bool outerSizeFitted_ = false;
    bool unloaded_ = false;
    std::function<void(const std::string&)> printer_;
};

} // namespace korvant::app
