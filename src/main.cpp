// The board program: the real clock, the real message boxes, the main window.

#include "app/board_window.h"
#include "app/board_window_widget.h"
#include "app/desktop_extras_widget.h"
#include "app/dialog_host_widget.h"
#include "app/language_widget.h"
#include "app/running_copy_widget.h"
#include "app/stop_signals_widget.h"
#include "app/seams.h"
#include "app/wall_view.h"
#include "app/wall_window_widget.h"
#include "board/timed_page_io.h"
#include "korvant_version.h"
#include "layouts/layout_support.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "platform/desktop_dirs.h"
#include "platform/files.h"
#include "platform/profile_values.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitNoCodePage = 3;
constexpr int kExitFailed = 4;
constexpr int kExitUnknownOption = 64; // as korvant-board's wrong arguments
constexpr int kExitNoDisplay = 69;     // sysexits EX_UNAVAILABLE

constexpr const char* kUsage =
    "Usage: korvant [--wall] [--help] [--version] [Qt options such as -platform, -display, -style]\n"
    "The Korvant in/out board: who is in, where the others are and when they will be back.\n"
    "\n"
    "  --wall         the read-only view of every group for a lobby screen\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Settings: ~/.config/korvant/KORVANT.INI, over /etc/xdg/korvant/KORVANT.INI for\n"
    "the keys it lacks. A second start with the same settings raises the running board.\n"
    "The board files are in DataDir of the settings (korvant-board check tests it).\n"
    "\n"
    "Exit status: 0 closed normally, 3 no code page 932 converter, 4 stopped after an\n"
    "unexpected error, 64 unknown option, 69 no display could be opened.\n";

const QString kTitle = QStringLiteral("Korvant");

// The board's messages break lines with a carriage return alone.
QString messageText(const std::string& text) {
    QString shown = korvant::app::shownText(text);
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

void fatal(const QString& text) {
    QMessageBox box(QMessageBox::Critical, kTitle, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// ---- the command line and the display, before Qt takes over -----------------

// The platform Qt will use: -platform NAME on the command line, else
// QT_QPA_PLATFORM, else empty (Qt's choice: X11 or Wayland).
std::string platformName(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    const char* env = std::getenv("QT_QPA_PLATFORM");
    return env != nullptr ? env : "";
}

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// What the display is called, for the message.
std::string displayName() {
    if (envSet("DISPLAY"))
        return std::getenv("DISPLAY");
    if (envSet("WAYLAND_DISPLAY"))
        return std::getenv("WAYLAND_DISPLAY");
    return {};
}

[[noreturn]] void noDisplay(const std::string& reason) {
    const std::string name = displayName();
    std::fprintf(stderr, "korvant: cannot open the display%s: %s\n",
                 name.empty() ? "" : (" \"" + name + "\"").c_str(), reason.c_str());
    std::fflush(stderr);
    std::_Exit(kExitNoDisplay);
}

// Qt ends the program with abort() when no platform plugin starts. While the
// application object is made, the platform's messages are kept back, and a
// fatal message becomes one line and a plain exit status.
QStringList platformMessages;
QtMessageHandler qtHandler = nullptr;

void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) // the first platform message says best what went wrong
        noDisplay((platformMessages.isEmpty() ? text.section(QLatin1Char('\n'), 0, 0) : platformMessages.front())
                      .toStdString());
    if (context.category != nullptr && std::string_view(context.category).substr(0, 7) == "qt.qpa.") {
        platformMessages.append(text);
        return;
    }
    if (qtHandler != nullptr)
        qtHandler(type, context, text);
}

// The board's own --wall, and the options Qt's application object takes
// itself (it accepts them with one dash or two).
bool isKnownOption(std::string_view name) {
    name = name.substr(0, name.find('='));
    static constexpr std::string_view kQtOptions[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
        "qwindowtitle", "reverse", "session", "display", "geometry", "style", "stylesheet", "widgetcount",
        "qmljsdebugger", "nograb", "dograb", "sync", "name", "title", "visual"};
    if (name == "wall")
        return true;
    for (std::string_view option : kQtOptions)
        if (name == option)
            return true;
    return false;
}

// Handles --help and --version; returns an exit status, or -1 to go on.
int commandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "-help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-V" || arg == "--version") {
            std::printf("korvant %s\n", KORVANT_VERSION);
            return 0;
        }
        if (arg.size() > 2 && arg.substr(0, 2) == "--" && !isKnownOption(arg.substr(2))) {
            std::fprintf(stderr, "korvant: unknown option %s (see korvant --help)\n", argv[i]);
            return kExitUnknownOption;
        }
    }
    const std::string platform = platformName(argc, argv);
    if (platform.empty() && !envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY"))
        noDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set (start it in a desktop session, or under "
                  "xvfb-run)");
    if (platform.rfind("xcb", 0) == 0 && !envSet("DISPLAY"))
        noDisplay("DISPLAY is not set");
    // Wayland has a default socket name, so Qt is left to try it.
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (const int status = commandLine(argc, argv); status >= 0)
        return status;

    qtHandler = qInstallMessageHandler(startupMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    korvant::app::catchStopSignals();
    for (const QString& text : platformMessages)
        qWarning("%s", qPrintable(text));
    QApplication::setApplicationVersion(QStringLiteral(KORVANT_VERSION));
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

    const std::filesystem::path settingsDir = korvant::platform::settingsDirectory();
    const std::string language = korvant::platform::readProfileText(
        "Option", "Language", {settingsDir / "KORVANT.INI", korvant::platform::systemSettingsFiles("KORVANT.INI")});
    if (!korvant::app::useLanguage(language))
        std::fprintf(stderr, "korvant: no translation for Language=%s ships with the board; the texts stay as written\n",
                     language.c_str());
    try {
        korvant::platform::SystemClock clock;
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        if (korvant::app::wallWanted(arguments, settingsDir / "KORVANT.INI")) {
            // The read-only view for a lobby screen: no lock, no file written.
            korvant::app::WallView wall(
                clock, {korvant::platform::settingsDirectory(), korvant::platform::programDirectory()});
            wall.readSnapshotsFrom(korvant::board::SnapshotStore::defaultRoot());
            korvant::app::WallWindowWidget window(wall);
            window.start();
            korvant::app::closeOnStopSignals(window);
            return QApplication::exec();
        }
        // The wall writes nothing; the board must run once per member.
        korvant::app::RunningCopy runningCopy(settingsDir);
        if (runningCopy.handOver()) {
            std::fputs("korvant: this member's board is already running; its window was raised\n", stderr);
            return 0;
        }
        MessageBoxPrompter prompter;
        korvant::app::DialogHostWidget dialogs;
        // A share that stops answering must not freeze the window: the page
        // file's calls give up after a moment and the board says so.
        korvant::board::TimedPageIo pageIo(std::chrono::milliseconds(80));
        korvant::app::BoardWindow board(
            clock, prompter, dialogs,
            {settingsDir, korvant::platform::fallbackDataDirectory(korvant::platform::programDirectory()),
             korvant::platform::systemSettingsFiles("KORVANT.INI")},
            {}, &pageIo);
        board.keepSnapshotsIn(korvant::board::SnapshotStore::defaultRoot());
        korvant::app::BoardWindowWidget window(board);
        prompter.setParentWidget(&window);
        runningCopy.setWindow(&window);
        dialogs.setParentWidget(&window);
        window.start();
        korvant::app::DesktopExtras desktop(window, QDBusConnection::sessionBus(), QDBusConnection::systemBus());
        desktop.start();
        korvant::app::closeOnStopSignals(window, [&desktop] { desktop.sessionEnding(); });
        return QApplication::exec();
    } catch (const std::exception& error) {
        fatal(QStringLiteral("Korvant stopped after an unexpected error:\n\n%1")
                  .arg(QString::fromLocal8Bit(error.what())));
        return kExitFailed;
    }
}
