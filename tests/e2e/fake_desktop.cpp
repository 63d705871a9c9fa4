// The desktop's side of the bus for the end-to-end test: a pretend logind on
// the bus DBUS_SYSTEM_BUS_ADDRESS names and a notification server on the
// session bus. It reads commands, a line each, from the FIFO given and logs
// what it did and what it was sent on stdout:
//   lock, unlock          logind's Lock / Unlock of this session
//   shutdown, resume      PrepareForShutdown(true / false)
//   delay?                whether the board still holds its delay inhibitor

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Answers the board's D-Bus calls and sends it logind's signals, so a test script can play the
// desktop. Method calls arrive at two Service objects, one on each bus, while a socket notifier
// reads commands from the FIFO and turns them into signals or a query. Both paths run from the one
// event loop, so they share delayReadEnd without a lock. A driver should wait for "ready", which
// is printed once the names, the objects and the FIFO are in place.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_7");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
// Read end of the pipe made for the latest Inhibit call, -1 until there is one.
int delayReadEnd = -1;

// Flushed at each line, since stdout is fully buffered on a pipe or file and a waiting script
// would otherwise see nothing.
void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Service final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Chooses by member name alone, ignoring path and interface, so either instance would answer
    // any of these calls. Returning true tells Qt the call was handled; every branch has sent a
    // reply or an error by then.
    bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
        const QString member = call.member();
        if (member == QLatin1String("GetSessionByPID") || member == QLatin1String("GetSession")) {
            // Whatever process or session id is asked for, the answer is kSessionPath, the same
            // path Lock and Unlock are emitted from.
            bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
        } else if (member == QLatin1String("Inhibit")) {
            int fds[2];
            if (::pipe(fds) != 0) {
                bus.send(call.createErrorReply(QDBusError::Failed, QStringLiteral("pipe")));
                return true;
            }
            // A new Inhibit replaces the former one, so "delay?" speaks only of the latest.
            if (delayReadEnd >= 0)
                ::close(delayReadEnd);
            delayReadEnd = fds[0];
            // QDBusUnixFileDescriptor duplicates the descriptor, so our own write end must be
            // closed too: while it stayed open, the read end would never reach end of file and the
            // delay would look held forever.
            bus.send(call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
            ::close(fds[1]);
            // Arguments 0 and 3 are logind's what and mode: ("shutdown", "x", "y", "delay") logs
            // "inhibit shutdown delay".
            say(QStringLiteral("inhibit %1 %2").arg(call.arguments().value(0).toString(),
                                                   call.arguments().value(3).toString()));
        } else if (member == QLatin1String("Notify")) {
            const QList<QVariant> a = call.arguments();
            say(QStringLiteral("notify %1|%2|%3").arg(a.value(0).toString(), a.value(3).toString(),
                                                      a.value(4).toString()));
            bus.send(call.createReply(QVariant::fromValue(1u)));
        } else {
            bus.send(call.createErrorReply(QDBusError::UnknownMethod, member));
        }
        return true;
    }
};

bool delayReleased() {
    if (delayReadEnd < 0)
        return true;
    // The zero timeout keeps this from blocking. With the write end still open and nothing
    // written, poll gives 0 and read is skipped; once the last copy is closed, poll gives 1 and
    // read returns 0.
    pollfd p{delayReadEnd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, 0) == 1 && ::read(delayReadEnd, &c, 1) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s COMMAND_FIFO\n", argv[0]);
        return 64;
    }
    QDBusConnection system = QDBusConnection::systemBus();
    QDBusConnection session = QDBusConnection::sessionBus();
    Service logind, notifications;
    if (!system.registerService(QStringLiteral("org.freedesktop.login1")) ||
        !system.registerVirtualObject(kLogindPath, &logind) ||
        !session.registerService(QStringLiteral("org.freedesktop.Notifications")) ||
        !session.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications)) {
        std::fprintf(stderr, "fake_desktop: cannot take the names on the buses\n");
        return 1;
    }
    const int fifo = ::open(argv[1], O_RDWR | O_CLOEXEC); // read-write: never an end of file
    if (fifo < 0)
        return 1;
    QSocketNotifier commands(fifo, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(fifo, buffer, sizeof buffer);
        if (n <= 0)
            return;
        pending.append(buffer, static_cast<int>(n));
        int end;
        // A read may end inside a line: "lock\nunl" runs "lock" and leaves "unl" in pending until
        // the rest comes.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            QDBusMessage signal;
            if (command == QLatin1String("lock") || command == QLatin1String("unlock")) {
                signal = QDBusMessage::createSignal(kSessionPath, QStringLiteral("org.freedesktop.login1.Session"),
                                                    command == QLatin1String("lock") ? QStringLiteral("Lock")
                                                                                     : QStringLiteral("Unlock"));
            } else if (command == QLatin1String("shutdown") || command == QLatin1String("resume")) {
                signal = QDBusMessage::createSignal(kLogindPath, QStringLiteral("org.freedesktop.login1.Manager"),
                                                    QStringLiteral("PrepareForShutdown"));
                signal << (command == QLatin1String("shutdown"));
            } else if (command == QLatin1String("delay?")) {
                // A query only: it skips the send below, as no signal was built.
                say(delayReleased() ? QStringLiteral("delay released") : QStringLiteral("delay held"));
                continue;
            } else {
                say(QStringLiteral("unknown command ") + command);
                continue;
            }
            system.send(signal);
            say(QStringLiteral("sent ") + command);
        }
    });
    say(QStringLiteral("ready"));
    return app.exec();
}
