// What another copy's save costs the screen of a copy that shows the page:
// the real window (offscreen) reloads a full page in which one whereabouts
// text changed, and the event loop then paints what was touched.
//   ReloadView_ChangedBoxOnly   the board as it is: only the changed box is set
//   ReloadView_EveryBoxRefilled the same reload with every one of the 31 boxes
//                               emptied and refilled, as a load that clears the
//                               page first did (the comparison)
// Counter: boxes whose text was set, per reload.

#include "app/board_window.h"
#include "app/board_window_widget.h"
#include "bench_app.h"
#include "bench_data.h"
#include "board/page_file.h"
#include "layouts/main_layout.h"
#include "platform/clock.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace korvant;

struct ShownBoard {
    bench::ScratchDir scratch{"korvant-reload-view"};
    std::filesystem::path page;
    platform::ManualClock clock{platform::toSerial(2026, 3, 5, 9, 0, 10)};
    bench::QuietPrompter prompter;
    bench::NoDialogs dialogs;
    std::unique_ptr<app::BoardWindow> board;
    std::unique_ptr<app::BoardWindowWidget> window;
    std::vector<QPlainTextEdit*> boxes;
    int variant = 0;

    ShownBoard() {
        const auto data = scratch.path() / "data";
        std::filesystem::create_directories(data);
        page = bench::writeBoardFiles(data);
        bench::writeSettings(scratch.path() / "settings", data, 5);
        board = std::make_unique<app::BoardWindow>(clock, prompter, dialogs,
                                                   app::StartupPaths{scratch.path() / "settings", data});
        window = std::make_unique<app::BoardWindowWidget>(*board);
        window->start();
        window->timer()->stop(); // the benchmark decides when the page is looked at
        layouts::MainLayout& l = window->layout();
        boxes.push_back(l.message[0]);
        for (int row = 1; row <= layouts::MainLayout::kRows; ++row)
            boxes.insert(boxes.end(), {l.whereabouts[row], l.returnText[row], l.message[row]});
        QApplication::processEvents();
    }

    // Another copy's save: the full page with row 5's whereabouts changed.
    void saveFromElsewhere() {
        board::BoardPage next = bench::fullPage(0);
        next.row(5).WhereaboutsText = (++variant % 2) != 0 ? "横浜 ○○商事様 打合せ" : "本社 第三会議室";
        bench::writeBytes(page, board::formatPageFile(next));
    }

    std::vector<int> revisions() const {
        std::vector<int> out;
        for (const QPlainTextEdit* box : boxes)
            out.push_back(box->document()->revision());
        return out;
    }
};

void reloadBench(benchmark::State& state, bool refillEveryBox) {
    ShownBoard b;
    long touched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.saveFromElsewhere();
        const std::vector<int> before = b.revisions();
        state.ResumeTiming();
        if (b.board->onPageFileNotice() != app::RefreshOutcome::reloaded)
            state.SkipWithError("the page was not reloaded");
        if (refillEveryBox) {
            for (QPlainTextEdit* box : b.boxes) {
                const QString text = box->toPlainText();
                const QSignalBlocker blocker(box);
                box->setPlainText(QString());
                box->setPlainText(text);
            }
        }
        QApplication::processEvents(); // lays out and paints what was touched
        state.PauseTiming();
        // Setting a box's text moves its document's revision.
        const std::vector<int> after = b.revisions();
        for (std::size_t i = 0; i < after.size(); ++i)
            touched += after[i] != before[i] ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["boxes_set"] = static_cast<double>(touched) / static_cast<double>(state.iterations());
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("ReloadView_ChangedBoxOnly", reloadBench, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReloadView_EveryBoxRefilled", reloadBench, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
