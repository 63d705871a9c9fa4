// The floor of a whole board process: a bare main window of the board's size
// with 40 multi-line text boxes, which quits at its first event-loop turn
// (under the first-frame hook it waits for the hook instead; with --idle it
// stays, ticking a clock once a second). With --text the boxes hold the full
// page's names, whereabouts, return times and messages in the board's Mincho
// font: the same floor, paying for Japanese text as the board does.

#include "bench_data.h"

#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTime>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <string_view>

namespace {

bool hasArg(int argc, char** argv, std::string_view arg) {
    for (int i = 1; i < argc; ++i)
        if (arg == argv[i])
            return true;
    return false;
}

QString boxText(const korvant::board::BoardPage& page, int column, int row) {
    const korvant::board::MemberRow& r = page.Rows[static_cast<std::size_t>(row)];
    const korvant::board::PageText* t[] = {&r.Name, &r.WhereaboutsText, &r.ReturnText, &r.MessageText};
    return QString::fromStdString(t[column]->text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool text = hasArg(argc, argv, "--text");
    const korvant::board::BoardPage page = korvant::bench::fullPage();
    QMainWindow window;
    auto* central = new QWidget(&window);
    QFont mincho;
    mincho.setFamilies({QStringLiteral("IPAMincho"), QStringLiteral("Noto Serif CJK JP")});
    mincho.setStyleHint(QFont::Serif);
    mincho.setPointSizeF(13.5);
    // Four columns of ten boxes, laid out by hand as the board is.
    for (int i = 0; i < 40; ++i) {
        auto* box = new QPlainTextEdit(central);
        box->setGeometry(8 + (i / 10) * 142, 8 + (i % 10) * 42, 136, 38);
        if (text) {
            box->setFont(mincho);
            box->setPlainText(boxText(page, i / 10, i % 10));
        }
    }
    window.setCentralWidget(central);
    window.resize(582, 449); // the board's default outer size, 8730 x 6735 twips
    window.show();
    // --idle: stay, with a one-second clock in the title as the board has.
    QTimer clock;
    if (hasArg(argc, argv, "--idle")) {
        QObject::connect(&clock, &QTimer::timeout, &window, [&window] {
            window.setWindowTitle(QTime::currentTime().toString(QStringLiteral("hh:mm")));
        });
        clock.start(1000);
    } else if (std::getenv("KORVANT_BENCH_FRAME_FILE") == nullptr) {
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }
    return QApplication::exec();
}
