#include "app/running_copy_widget.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <cstdlib>
#include <sys/un.h>

namespace korvant::app {

namespace {

constexpr int kWaitMs = 2000;
const QByteArray kRaise = QByteArrayLiteral("raise\n");

// The settings directory as one name, whatever way it was spelled.
QString settingsKey(const std::filesystem::path& settingsDir) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(settingsDir, ec);
    const std::string text = (ec ? settingsDir : canonical).string();
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

RunningCopy::RunningCopy(const std::filesystem::path& settingsDir) {
    const QString name = QStringLiteral("korvant-") + settingsKey(settingsDir);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    QString dir = runtime != nullptr && runtime[0] == '/' ? QString::fromLocal8Bit(runtime)
                                                          : QString::fromStdString(settingsDir.string());
    socketPath_ = QDir(dir).filePath(name + QStringLiteral(".socket"));
    lockPath_ = QDir(dir).filePath(name + QStringLiteral(".lock"));
    // A socket path longer than the address can hold cannot be used.
    if (socketPath_.toLocal8Bit().size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)))
        socketPath_.clear();
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &RunningCopy::answer);
}

bool RunningCopy::handOver() {
    if (socketPath_.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(socketPath_).path());
    // Two starts at the same moment must not both decide they are first.
    QLockFile lock(lockPath_);
    lock.setStaleLockTime(10000);
    (void)lock.tryLock(5000); // after that, go on without it rather than not start

    QLocalSocket other;
    other.connectToServer(socketPath_);
    if (other.waitForConnected(kWaitMs)) {
        other.write(kRaise);
        other.waitForBytesWritten(kWaitMs);
        other.disconnectFromServer();
        return true;
    }
    // Nobody answers: a socket left by a copy that crashed is removed.
    QLocalServer::removeServer(socketPath_);
    server_.listen(socketPath_);
    return false;
}

void RunningCopy::answer() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->readAll().contains('\n') || window_ == nullptr)
                return;
            window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
            window_->show();
            window_->raise();
            window_->activateWindow();
        });
    }
}

} // namespace korvant::app
