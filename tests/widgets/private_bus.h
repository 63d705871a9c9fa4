#pragma once
// A D-Bus daemon of the test's own, and services played on it from another
// thread, so that the board's blocking calls get their answers.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace korvant::testing {

// dbus-daemon on a socket in a temporary directory; everyone may own any
// name and send anything, as on a session bus.
class PrivateBus {
public:
    explicit PrivateBus(const QString& name) : name_(name) {
        const QString config = dir_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(dir_.path())
                       .toUtf8());
        file.close();
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                       QStringLiteral("--config-file=") + config});
        if (!daemon_.waitForStarted(5000))
            return;
        QDeadlineTimer deadline(5000);
        while (!daemon_.canReadLine() && !deadline.hasExpired())
            daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& c : connections_)
            QDBusConnection::disconnectFromBus(c);
        daemon_.kill();
        daemon_.waitForFinished(2000);
    }
    bool running() const { return !address_.isEmpty(); }
    const QString& address() const { return address_; }

    // A new connection to this bus, named for the test.
    QDBusConnection connect(const QString& who) {
        const QString name = name_ + QLatin1Char('-') + who;
        connections_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QString name_;
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    std::vector<QString> connections_;
};

// One object of a pretend service. The handler runs in the service's own
// thread and returns the reply to send (or an invalid message for none).
class FakeObject final : public QDBusVirtualObject {
public:
    using Handler = std::function<QDBusMessage(const QDBusMessage&)>;
    explicit FakeObject(Handler handler) : handler_(std::move(handler)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        {
            QMutexLocker lock(&mutex_);
            calls_.push_back(message);
        }
        const QDBusMessage reply = handler_(message);
        if (reply.type() != QDBusMessage::InvalidMessage)
            connection.send(reply);
        return true;
    }
    std::vector<QDBusMessage> calls(const QString& member) const {
        QMutexLocker lock(&mutex_);
        std::vector<QDBusMessage> found;
        for (const QDBusMessage& m : calls_)
            if (m.member() == member)
                found.push_back(m);
        return found;
    }

private:
    Handler handler_;
    mutable QMutex mutex_;
    std::vector<QDBusMessage> calls_;
};

// A well-known name on a bus with objects answered from a thread of its own.
class FakeService {
public:
    FakeService(PrivateBus& bus, const QString& name) : connection_(bus.connect(name)) {
        thread_.start();
        EXPECT_TRUE(connection_.registerService(name)) << name.toStdString();
    }
    ~FakeService() {
        for (const auto& [path, object] : objects_)
            connection_.unregisterObject(path);
        thread_.quit();
        thread_.wait();
    }
    FakeObject& serve(const QString& path, FakeObject::Handler handler) {
        auto object = std::make_unique<FakeObject>(std::move(handler));
        object->moveToThread(&thread_);
        EXPECT_TRUE(connection_.registerVirtualObject(path, object.get()));
        objects_.emplace_back(path, std::move(object));
        return *objects_.back().second;
    }
    // A signal sent from the service's name.
    void emitSignal(const QString& path, const QString& interface, const QString& name,
                    const QVariantList& arguments = {}) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        EXPECT_TRUE(connection_.send(signal));
    }
    QDBusConnection& connection() { return connection_; }

private:
    QDBusConnection connection_;
    QThread thread_;
    std::vector<std::pair<QString, std::unique_ptr<FakeObject>>> objects_;
};

// Runs the event loop until `done` holds or a few seconds have passed.
inline bool waitFor(const std::function<bool()>& done, int milliseconds = 5000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace korvant::testing
