// The board window's one-second tick on a full page, with counters for heap
// allocations and file-system calls per tick:
//   IdleTick             no change here, the refresh interval not yet over
//   IdleTick_NewMinute   the same, on a tick where the clock text changes
//   RefreshTick_NoChange the interval is over; the page file is unchanged
//   RefreshTick_Reload   the interval is over and another copy saved
// With --strace the same ticks run once more under strace, and every system
// call they make is listed (the wrapper counts only what passes the C library).

#include "app/board_window.h"
#include "bench_app.h"
#include "bench_data.h"
#include "board/page_file.h"
#include "board/page_store.h"
#include "per_tick.h"
#include "platform/clock.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace korvant;

constexpr int kInterval = 5;

class CountingObserver final : public app::BoardViewObserver {
public:
    void viewChanged(app::ViewPart, int) override { ++changes; }
    long changes = 0;
};

// One copy of the board on its own data directory, started at 09:00:10
// unless told otherwise.
struct Board {
    bench::ScratchDir scratch{"korvant-tick"};
    std::filesystem::path page;
    platform::ManualClock clock;
    bench::QuietPrompter prompter;
    bench::NoDialogs dialogs;
    CountingObserver observer;
    std::unique_ptr<app::BoardWindow> window;
    platform::SerialDate base = 0;

    explicit Board(int startSecond = 10) : clock(platform::toSerial(2026, 3, 5, 9, 0, startSecond)) {
        base = clock.now();
        const auto data = scratch.path() / "data";
        std::filesystem::create_directories(data);
        page = bench::writeBoardFiles(data);
        // Saved a minute ago: an equal stamp that young can no longer hide
        // another save, so the look needs no read (within two seconds of a
        // save the refresh compares contents as well).
        timespec saved[2] = {};
        ::clock_gettime(CLOCK_REALTIME, &saved[1]);
        saved[1].tv_sec -= 60;
        saved[0] = saved[1];
        if (::utimensat(AT_FDCWD, page.c_str(), saved, 0) != 0)
            throw std::runtime_error("could not date the page");
        bench::writeSettings(scratch.path() / "settings", data, kInterval);
        window = std::make_unique<app::BoardWindow>(
            clock, prompter, dialogs,
            app::StartupPaths{scratch.path() / "settings", scratch.path() / "program"});
        window->setObserver(&observer);
        window->onLoad();
        if (window->pageState().PageStamp == platform::FileStamp::none())
            throw std::runtime_error("the board did not load its page");
    }
    ~Board() { window->onUnload(); }

    // `s` seconds after the start.
    void at(long long s) {
        clock.set(base);
        clock.advanceSeconds(static_cast<int>(s));
    }
    // Another copy saves the page, as the protocol does it.
    void saveFromElsewhere(int variant) {
        platform::EditLock lock;
        board::LockResult r = board::lockPage(page, false, nullptr, lock);
        if (r.outcome != board::LockOutcome::locked)
            throw std::runtime_error("could not lock the page");
        platform::FileStamp stamp;
        if (!board::savePageLocked(lock, board::formatPageFile(bench::fullPage(variant)), stamp).ok())
            throw std::runtime_error("could not save the page");
    }
};

using bench::PerTick;

// Seconds 1 to Interval after the load: the clock moves, nothing else is due.
void IdleTick(benchmark::State& state) {
    Board b;
    long long s = 0;
    PerTick count(state);
    for (auto _ : state) {
        b.clock.set(platform::toSerial(2026, 3, 5, 9, 0, 11 + static_cast<int>(s % kInterval)));
        ++s;
        b.window->onTick();
    }
}
BENCHMARK(IdleTick);

// Between 09:00:59 and 09:01:00 the clock and the caption change every tick
// (the binding would repaint them): still no file and no allocation.
void IdleTick_NewMinute(benchmark::State& state) {
    Board b(58);
    bool odd = false;
    PerTick count(state);
    for (auto _ : state) {
        b.clock.set(platform::toSerial(2026, 3, 5, 9, odd ? 1 : 0, odd ? 0 : 59));
        odd = !odd;
        b.window->onTick();
    }
    state.counters["view_changes"] = static_cast<double>(b.observer.changes);
}
BENCHMARK(IdleTick_NewMinute);

// Every tick is the first after the interval: one look at the page file's stamp.
void RefreshTick_NoChange(benchmark::State& state) {
    Board b;
    long long s = 0;
    PerTick count(state);
    for (auto _ : state) {
        s += kInterval + 1;
        b.at(s);
        b.window->onTick();
    }
    if (b.window->pageState().PageModified)
        state.SkipWithError("the page became modified");
}
BENCHMARK(RefreshTick_NoChange);

// Another copy saved before each refresh: the tick reloads the full page.
void RefreshTick_Reload(benchmark::State& state) {
    Board b;
    long long s = 0;
    int variant = 0;
    bench::TimedTicks count;
    for (auto _ : state) {
        state.PauseTiming();
        b.saveFromElsewhere(++variant);
        s += kInterval + 1;
        b.at(s);
        count.run(state, [&] { b.window->onTick(); });
    }
    count.report(state);
}
BENCHMARK(RefreshTick_Reload);

// ---- the same ticks under strace --------------------------------------------------

// A marker strace shows and nothing else does: a write to no descriptor.
void mark(const char* text) {
    ::syscall(SYS_write, -1, text, std::strlen(text));
}

int straceChild() {
    Board b;
    constexpr int kTicks = 1000;
    mark("KORVANT-MARK idle");
    for (int i = 0; i < kTicks; ++i) {
        b.clock.set(platform::toSerial(2026, 3, 5, 9, 0, 11 + i % kInterval));
        b.window->onTick();
    }
    mark("KORVANT-MARK refresh");
    long long s = 0;
    for (int i = 0; i < 100; ++i) {
        s += kInterval + 1;
        b.at(s);
        b.window->onTick();
    }
    mark("KORVANT-MARK end");
    return 0;
}

int runUnderStrace(const char* self) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        std::puts("strace: not installed, skipped");
        return 0;
    }
    bench::ScratchDir dir{"korvant-strace"};
    const std::string trace = (dir.path() / "trace").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("strace", "strace", "-f", "-qq", "-o", trace.c_str(), self, "--strace-child",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::puts("strace: the traced run failed");
        return 1;
    }
    // Count the calls between the markers, per phase.
    std::FILE* in = std::fopen(trace.c_str(), "r");
    if (in == nullptr)
        return 1;
    std::map<std::string, std::map<std::string, long>> phases;
    std::string phase;
    char line[4096];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (const char* m = std::strstr(line, "KORVANT-MARK "); m != nullptr) {
            phase.assign(m + 13);
            phase.erase(phase.find_first_of("\"\\"));
            continue;
        }
        if (phase.empty() || phase == "end")
            continue;
        const char* p = line;
        while (*p >= '0' && *p <= '9') // the pid column of -f
            ++p;
        while (*p == ' ')
            ++p;
        const char* paren = std::strchr(p, '(');
        if (paren == nullptr)
            continue;
        phases[phase][std::string(p, paren)]++;
    }
    std::fclose(in);
    const std::map<std::string, int> ticks = {{"idle", 1000}, {"refresh", 100}};
    for (const auto& [name, calls] : phases) {
        std::printf("strace %s ticks (%d):", name.c_str(), ticks.at(name));
        long total = 0;
        for (const auto& [call, n] : calls) {
            std::printf(" %s %ld", call.c_str(), n);
            total += n;
        }
        std::printf("  => %.3f system calls per tick\n", static_cast<double>(total) / ticks.at(name));
    }
    for (const auto& [name, n] : ticks)
        if (!phases.count(name))
            std::printf("strace %s ticks (%d): no system call\n", name.c_str(), n);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--strace-child") == 0)
        return straceChild();
    if (argc > 1 && std::strcmp(argv[1], "--strace") == 0)
        return runUnderStrace(argv[0]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
