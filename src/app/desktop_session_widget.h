#pragma once
// Listens to the desktop session on D-Bus and hands what it hears to
// SessionPresence: logind's Lock/Unlock of this session and its
// PrepareForShutdown/PrepareForSleep on the system bus; where logind does not
// know this process, the screen saver's ActiveChanged on the session bus.
// While following, it holds a logind "delay" inhibitor, so that the last
// save finishes before the machine goes down.

#include "app/session_presence.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

class QTimer;

namespace korvant::app {

class DesktopSessionWatch final : public QObject {
    Q_OBJECT

public:
    // The buses are given: the program passes the standard ones (whose
    // addresses come from DBUS_SESSION_BUS_ADDRESS and
    // DBUS_SYSTEM_BUS_ADDRESS as usual), tests pass private ones.
    DesktopSessionWatch(SessionPresence& presence, QDBusConnection session, QDBusConnection system,
                        QObject* parent = nullptr);
    ~DesktopSessionWatch() override;

    // Subscribes and marks the member in (the board has started). Nothing
    // happens when the setting is off.
    void start();
    // The session ends (the session manager asks, or SIGTERM): out and saved.
    void sessionEnding();

    // Which source is followed, once started.
    bool followsLogind() const { return !sessionPath_.isEmpty(); }
    bool holdsDelay() const { return delay_.isValid(); }

signals:
    void presenceChanged(); // the board may show the member's row differently

private slots:
    void logindLock();
    void logindUnlock();
    void prepareForShutdown(bool starting);
    void screenSaverActive(bool active);

private:
    enum class Pending { none, in, out };
    void act(Pending what);
    void retry();
    QString findSession() const;
    void takeDelay();

    SessionPresence& presence_;
    QDBusConnection session_;
    QDBusConnection system_;
    QString sessionPath_;
    QDBusUnixFileDescriptor delay_;
    Pending pending_ = Pending::none;
    QTimer* retry_ = nullptr;
    bool started_ = false;
};

} // namespace korvant::app
