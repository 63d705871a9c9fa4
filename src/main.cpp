// The board program: the real clock, the real message boxes, the main window.

#include "app/board_window.h"
#include "app/board_window_widget.h"
#include "app/dialog_host_widget.h"
#include "app/seams.h"
#include "app/wall_view.h"
#include "app/wall_window_widget.h"
#include "layouts/layout_support.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/desktop_dirs.h"
#include "platform/files.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kExitNoCodePage = 3;
constexpr int kExitFailed = 4;

const QString kTitle = QStringLiteral("Korvant");

// The board's messages break lines with a carriage return alone.
QString messageText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

class MessageBoxPrompter final : public korvant::app::Prompter {
public:
    void setParentWidget(QWidget* parent) { parent_ = parent; }

    void message(const std::string& text) override {
        QMessageBox box(QMessageBox::NoIcon, kTitle, messageText(text), QMessageBox::Ok, parent_);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    bool confirm(const std::string& text) override {
        QMessageBox box(QMessageBox::NoIcon, kTitle, messageText(text), QMessageBox::Ok | QMessageBox::Cancel,
                        parent_);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    }

private:
    QPointer<QWidget> parent_;
};

// A log-out or shutdown (SIGTERM, SIGHUP) and Ctrl+C (SIGINT) close the
// window the normal way, so the text typed and the settings are saved. The
// handler only writes a byte; the event loop does the rest.
int signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void closeOnStopSignals(QWidget& window) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char drained[16];
        while (::read(signalPipe[0], drained, sizeof drained) > 0) {
        }
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &action, nullptr);
}

void fatal(const QString& text) {
    QMessageBox box(QMessageBox::Critical, kTitle, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kTitle);
    QGuiApplication::setDesktopFileName(QStringLiteral("korvant")); // ties the window to its menu entry
    QApplication::setWindowIcon(korvant::layouts::applicationIcon());

    // Every board file is code page 932: without a working converter the
    // program would misread or damage them, so it does not start.
    try {
        (void)korvant::platform::Cp932::instance();
    } catch (const std::exception& error) {
        fatal(QStringLiteral("Korvant cannot start: it needs the system's code page 932 converter to read "
                             "and write the board files.\n\n%1")
                  .arg(QString::fromLocal8Bit(error.what())));
        return kExitNoCodePage;
    }

    try {
        korvant::platform::SystemClock clock;
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        if (korvant::app::wallWanted(arguments, korvant::platform::settingsDirectory() / "KORVANT.INI")) {
            // The read-only view for a lobby screen: no lock, no file written.
            korvant::app::WallView wall(
                clock, {korvant::platform::settingsDirectory(), korvant::platform::programDirectory()});
            wall.readSnapshotsFrom(korvant::board::SnapshotStore::defaultRoot());
            korvant::app::WallWindowWidget window(wall);
            window.start();
            closeOnStopSignals(window);
            return QApplication::exec();
        }
        MessageBoxPrompter prompter;
        korvant::app::DialogHostWidget dialogs;
        korvant::app::BoardWindow board(
            clock, prompter, dialogs,
            {korvant::platform::settingsDirectory(),
             korvant::platform::fallbackDataDirectory(korvant::platform::programDirectory()),
             korvant::platform::systemSettingsFiles("KORVANT.INI")});
        board.keepSnapshotsIn(korvant::board::SnapshotStore::defaultRoot());
        korvant::app::BoardWindowWidget window(board);
        prompter.setParentWidget(&window);
        dialogs.setParentWidget(&window);
        window.start();
        closeOnStopSignals(window);
        return QApplication::exec();
    } catch (const std::exception& error) {
        fatal(QStringLiteral("Korvant stopped after an unexpected error:\n\n%1")
                  .arg(QString::fromLocal8Bit(error.what())));
        return kExitFailed;
    }
}
