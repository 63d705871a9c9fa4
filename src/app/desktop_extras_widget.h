#pragma once
// What the board does with the desktop beside its window: the member's row
// following the session, the tray icon showing and toggling the member's
// presence, and the name cell's "在席になったら知らせる" notices.

#include "app/back_notices.h"
#include "app/board_window_widget.h"
#include "app/desktop_session_widget.h"
#include "app/seams.h"
#include "app/session_presence.h"

#include <QDBusConnection>
#include <QObject>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace korvant::app {

inline constexpr const char* kNotifyWhenBackCaption = "在席になったら知らせる";

class DesktopExtras final : public QObject, private PageListener {
    Q_OBJECT

public:
    // The program passes the standard buses; tests pass private ones.
    DesktopExtras(BoardWindowWidget& window, QDBusConnection session, QDBusConnection system,
                  QObject* parent = nullptr);
    ~DesktopExtras() override;

    // After the window has started: the tray icon, the session watch.
    void start();
    // The session is ending (the session manager asks, or the board is told
    // to stop): the member's row out and saved, when following the session.
    void sessionEnding();

    SessionPresence& presence() { return presence_; }
    DesktopSessionWatch& sessionWatch() { return *watch_; }
    BackNotices& notices() { return notices_; }
    QSystemTrayIcon* tray() { return tray_; }
    // The name cell's menu for `row`, as a right click shows it.
    QMenu* memberMenu(int row);
    // The tray icon's click: the member's own presence toggled, as a click on
    // the name cell (the member's own group is shown first).
    void toggleOwnPresence();
    // 0: not known (no jump mark, or its page not shown since the start), 1 in, 2 out.
    int ownPresence() const { return ownPresence_; }

signals:
    void noticeSent(const QString& body); // told the member, by whichever way

private:
    void pageRead() override;
    void pageWritten() override;
    void memberChanged(int row) override;
    void showTray();
    void updateTray();
    void tell(const BackNotice& notice);

    BoardWindowWidget& window_;
    BoardWindow& board_;
    QDBusConnection session_;
    SessionPresence presence_;
    std::unique_ptr<DesktopSessionWatch> watch_;
    BackNotices notices_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QMenu* memberMenu_ = nullptr;
    int ownPresence_ = 0;
};

} // namespace korvant::app
