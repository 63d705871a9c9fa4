#pragma once
// One board per member: the first copy listens on a local socket named after
// its settings directory; a later start with the same settings finds it,
// asks it to raise its window and ends, so two copies never rewrite the
// same KORVANT.INI at exit.

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <filesystem>

namespace korvant::app {

class RunningCopy final : public QObject {
public:
    // The socket lives in $XDG_RUNTIME_DIR (private to the user on this
    // machine), else in the settings directory itself.
    explicit RunningCopy(const std::filesystem::path& settingsDir);

    // True when another copy with these settings runs and has been asked to
    // show itself. Otherwise this copy now answers later starts (when the
    // socket could not be made, nothing stops a second copy: better two
    // boards than none).
    bool handOver();

    // The window to raise when another start asks.
    void setWindow(QWidget* window) { window_ = window; }

    const QString& socketPath() const { return socketPath_; }

private:
    void answer();

    QString socketPath_;
    QString lockPath_;
    QLocalServer server_;
    QPointer<QWidget> window_;
};

} // namespace korvant::app
