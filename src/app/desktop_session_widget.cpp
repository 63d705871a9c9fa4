#include "app/desktop_session_widget.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QTimer>
#include <QVariant>
#include <unistd.h>

namespace korvant::app {

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");

constexpr int kCallMilliseconds = 2000;
// A change the board cannot take now (a dialog or message box is open) is
// tried again this often until it can.
constexpr int kRetryMilliseconds = 1000;

} // namespace

DesktopSessionWatch::DesktopSessionWatch(SessionPresence& presence, QDBusConnection session,
                                         QDBusConnection system, QObject* parent)
    : QObject(parent), presence_(presence), session_(std::move(session)), system_(std::move(system)) {
    retry_ = new QTimer(this);
    retry_->setInterval(kRetryMilliseconds);
    connect(retry_, &QTimer::timeout, this, &DesktopSessionWatch::retry);
}

DesktopSessionWatch::~DesktopSessionWatch() = default;

// logind's object for the session this process runs in: by the session id
// the login gave us, else by our process id.
QString DesktopSessionWatch::findSession() const {
    if (!system_.isConnected())
        return {};
    const QByteArray id = qgetenv("XDG_SESSION_ID");
    QDBusMessage call =
        id.isEmpty()
            ? QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager, QStringLiteral("GetSessionByPID"))
            : QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager, QStringLiteral("GetSession"));
    if (id.isEmpty())
        call << static_cast<uint>(::getpid());
    else
        call << QString::fromLocal8Bit(id);
    const QDBusReply<QDBusObjectPath> reply = system_.call(call, QDBus::Block, kCallMilliseconds);
    return reply.isValid() ? reply.value().path() : QString();
}

void DesktopSessionWatch::takeDelay() {
    if (!followsLogind() || delay_.isValid())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogind, kLogindPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown:sleep") << QStringLiteral("Korvant")
         << QStringLiteral("Marking you out on the board") << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply = system_.call(call, QDBus::Block, kCallMilliseconds);
    if (reply.isValid())
        delay_ = reply.value();
}

void DesktopSessionWatch::start() {
    if (started_ || !presence_.enabled())
        return;
    started_ = true;
    sessionPath_ = findSession();
    if (followsLogind()) {
        system_.connect(kLogind, sessionPath_, kSession, QStringLiteral("Lock"), this, SLOT(logindLock()));
        system_.connect(kLogind, sessionPath_, kSession, QStringLiteral("Unlock"), this, SLOT(logindUnlock()));
        system_.connect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForShutdown"), this,
                        SLOT(prepareForShutdown(bool)));
        system_.connect(kLogind, kLogindPath, kManager, QStringLiteral("PrepareForSleep"), this,
                        SLOT(prepareForShutdown(bool)));
        takeDelay();
    } else if (session_.isConnected()) {
        // Desktops put the screen saver at different paths: any path will do.
        session_.connect(QString(), QString(), kScreenSaver, QStringLiteral("ActiveChanged"), this,
                         SLOT(screenSaverActive(bool)));
    }
    act(Pending::in);
}

void DesktopSessionWatch::act(Pending what) {
    pending_ = what;
    retry();
}

void DesktopSessionWatch::retry() {
    if (pending_ == Pending::none) {
        retry_->stop();
        return;
    }
    const bool done = pending_ == Pending::in ? presence_.screenUnlocked() : presence_.screenLocked();
    if (!done) {
        if (!retry_->isActive())
            retry_->start();
        return;
    }
    pending_ = Pending::none;
    retry_->stop();
    emit presenceChanged();
}

void DesktopSessionWatch::logindLock() {
    act(Pending::out);
}

void DesktopSessionWatch::logindUnlock() {
    act(Pending::in);
}

void DesktopSessionWatch::screenSaverActive(bool active) {
    act(active ? Pending::out : Pending::in);
}

void DesktopSessionWatch::sessionEnding() {
    if (!started_)
        return;
    pending_ = Pending::none;
    retry_->stop();
    presence_.sessionEnding();
    emit presenceChanged();
}

// Before: out and saved, then the delay is let go so the machine may go
// down. After (woken up, or the shutdown was called off): back in, and the
// delay is taken again.
void DesktopSessionWatch::prepareForShutdown(bool starting) {
    if (starting) {
        sessionEnding();
        delay_ = QDBusUnixFileDescriptor();
    } else {
        takeDelay();
        act(Pending::in);
    }
}

} // namespace korvant::app
