// The wall display's one-second tick over twenty groups of full pages, to set
// beside the board window's own (korvant_tick_bench):
//   WallIdleTick             the clock moves, the refresh interval not yet over
//   WallRefreshTick_NoChange the interval is over; no page changed
//   WallRefreshTick_OneSaved the interval is over and one page was saved elsewhere
// Counters: heap allocations and file-system calls per tick.

#include "app/wall_view.h"
#include "bench_data.h"
#include "board/page_file.h"
#include "per_tick.h"
#include "platform/clock.h"
#include "platform/profile.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

using namespace korvant;

constexpr int kInterval = 5;
constexpr int kGroups = 20;

struct Wall {
    bench::ScratchDir scratch{"korvant-wall"};
    std::filesystem::path data = scratch.path() / "data";
    platform::ManualClock clock{platform::toSerial(2026, 3, 5, 9, 0, 10)};
    std::unique_ptr<app::WallView> view;
    platform::SerialDate base = clock.now();

    Wall() {
        std::filesystem::create_directories(data);
        bench::writeBoardFiles(data);
        board::GroupTable table = bench::fullGroupTable();
        for (int g = 1; g <= kGroups; ++g) {
            char name[16];
            std::snprintf(name, sizeof name, "GROUP%02d.DAT", g);
            table.group(g).PageFile = name;
            bench::writeBytes(data / name, board::formatPageFile(bench::fullPage(g)));
        }
        bench::writeBytes(data / "GROUPS.DAT", board::formatGroupList(table));
        bench::writeSettings(scratch.path() / "settings", data, kInterval);
        view = std::make_unique<app::WallView>(
            clock, app::StartupPaths{scratch.path() / "settings", scratch.path() / "program"});
        view->onLoad();
        view->setPerScreen(8);
        if (view->reads() != kGroups)
            throw std::runtime_error("the wall did not read its pages");
    }
    void at(long long s) {
        clock.set(base);
        clock.advanceSeconds(static_cast<int>(s));
    }
};

using bench::PerTick;

void WallIdleTick(benchmark::State& state) {
    Wall w;
    long long s = 0;
    PerTick count(state);
    for (auto _ : state) {
        // Seconds 1 to Interval-1 after the look, never a cycle (every 15 s).
        w.at(1 + s % (kInterval - 1));
        ++s;
        w.view->onTick();
    }
}
BENCHMARK(WallIdleTick);

void WallRefreshTick_NoChange(benchmark::State& state) {
    Wall w;
    long long s = 0;
    PerTick count(state);
    for (auto _ : state) {
        s += kInterval + 1;
        w.at(s);
        w.view->onTick();
    }
    if (w.view->reads() != kGroups)
        state.SkipWithError("an unchanged page was read");
}
BENCHMARK(WallRefreshTick_NoChange);

void WallRefreshTick_OneSaved(benchmark::State& state) {
    Wall w;
    long long s = 0;
    int variant = kGroups;
    bench::TimedTicks count;
    for (auto _ : state) {
        state.PauseTiming();
        bench::writeBytes(w.data / "GROUP07.DAT", board::formatPageFile(bench::fullPage(++variant)));
        s += kInterval + 1;
        w.at(s);
        count.run(state, [&] { w.view->onTick(); });
    }
    count.report(state);
}
BENCHMARK(WallRefreshTick_OneSaved);

} // namespace

BENCHMARK_MAIN();
