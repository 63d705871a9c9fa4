// A log-out, a shutdown or Ctrl+C closes the board the way its window's
// close does: the text just typed and the settings are saved.

#include "app/app_fixture.h"
#include "app/board_window.h"
#include "app/board_window_widget.h"
#include "app/stop_signals_widget.h"
#include "board/page_file.h"
#include "platform/clock.h"
#include "platform/profile.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

namespace fs = std::filesystem;
using korvant::testing::TempDir;

class QuietPrompter final : public korvant::app::Prompter {
public:
    void message(const std::string&) override {}
    bool confirm(const std::string&) override { return false; }
};

class NoDialogs final : public korvant::app::DialogHost {
public:
    void openZoomEditor(korvant::app::BoardWindow&) override {}
    void openListEditor(korvant::app::BoardWindow&) override {}
    void openOptions(korvant::app::BoardWindow&) override {}
};

// The handlers stay for the program's life; the test process gets the
// default ones back so that ctest can still stop it.
struct DefaultSignalsAfter {
    ~DefaultSignalsAfter() {
        for (const int sig : {SIGTERM, SIGHUP, SIGINT})
            std::signal(sig, SIG_DFL);
    }
};

TEST(StopSignals, EachClosesTheWindowSavingTheTextJustTypedAndTheSettings) {
    DefaultSignalsAfter restore;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        TempDir root{"signals"};
        const fs::path settings = root.path() / "settings";
        const fs::path data = root.path() / "data";
        fs::create_directories(settings);
        fs::create_directories(data);
        korvant::board::BoardPage page;
        page.row(2).Name = "二番";
        korvant::testing::writeFile(data / "GROUP01.DAT", korvant::board::formatPageFile(page));

        korvant::platform::ManualClock clock;
        QuietPrompter prompter;
        NoDialogs dialogs;
        korvant::app::BoardWindow board(clock, prompter, dialogs, {settings, data});
        auto window = std::make_unique<korvant::app::BoardWindowWidget>(board);
        window->start();
        korvant::app::closeOnStopSignals(*window);
        QPlainTextEdit* box = window->layout().whereabouts[2];
        box->setFocus();
        QTest::keyClicks(box, "out");
        ASSERT_TRUE(board.pageState().PageModified); // typed, not yet saved by the timer

        std::raise(sig);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 3000));
        const auto saved = korvant::board::parsePageFile(korvant::testing::readFile(data / "GROUP01.DAT"));
        EXPECT_EQ(saved.page.row(2).WhereaboutsText.text(), "out");
        EXPECT_EQ(korvant::platform::GetPrivateProfileString("Save", "GroupIndex", "<none>", 16,
                                                             settings / "KORVANT.INI"),
                  "1");
    }
}

} // namespace
