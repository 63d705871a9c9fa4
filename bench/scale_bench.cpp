// Many copies of the board on one data directory, in real time: N board
// windows in this process, each with its own settings directory and its own
// one-second timer (started at random moments, as people start their
// copies), all on one page file with the given refresh interval.
//
// Idle: the file-system calls per second, which should be one statx per copy
// per refresh period. Then rounds: copy 1 changes a whereabouts text; its
// ticks take the lock and save; every other copy's ticks are watched until it
// shows the new text. The delay from the end of the save to each copy
// showing it is written out, one line per copy and round.
//
//   korvant_scale_bench --copies 50 [--interval 5] [--idle 30] [--rounds 8]
//                       [--seed 1] [--out results.csv]

#include "app/board_window.h"
#include "bench_app.h"
#include "bench_data.h"
#include "fs_counter.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace korvant;

struct Options {
    int copies = 50;
    int interval = 5;
    int idleSeconds = 30;
    int rounds = 8;
    unsigned seed = 1;
    std::string out;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--copies")
            o.copies = std::stoi(value());
        else if (a == "--interval")
            o.interval = std::stoi(value());
        else if (a == "--idle")
            o.idleSeconds = std::stoi(value());
        else if (a == "--rounds")
            o.rounds = std::stoi(value());
        else if (a == "--seed")
            o.seed = static_cast<unsigned>(std::stoul(value()));
        else if (a == "--out")
            o.out = value();
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            std::exit(2);
        }
    }
    if (o.copies < 2) {
        std::fprintf(stderr, "--copies must be at least 2 (one saves, the others show)\n");
        std::exit(2);
    }
    return o;
}

struct Copy {
    std::unique_ptr<app::BoardWindow> window;
    long long nextTick = std::numeric_limits<long long>::max(); // monotonic ns; none before the start
};

double quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    const Options opt = parse(argc, argv);
    std::mt19937 random(opt.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    bench::ScratchDir scratch{"korvant-scale"};
    const auto data = scratch.path() / "data";
    std::filesystem::create_directories(data);
    bench::writeBoardFiles(data);

    platform::SystemClock clock;
    bench::QuietPrompter prompter;
    bench::NoDialogs dialogs;
    const long long second = 1000000000LL;
    const long long period = static_cast<long long>(opt.interval + 1) * second;

    // Start the copies at random moments within one refresh period.
    std::vector<Copy> copies(static_cast<std::size_t>(opt.copies));
    std::vector<long long> starts;
    const long long t0 = bench::monotonicNs() + second / 10;
    for (int c = 0; c < opt.copies; ++c)
        starts.push_back(t0 + static_cast<long long>(unit(random) * static_cast<double>(period)));
    std::sort(starts.begin(), starts.end());
    for (int c = 0; c < opt.copies; ++c) {
        const auto settings = scratch.path() / ("settings" + std::to_string(c));
        bench::writeSettings(settings, data, opt.interval);
        Copy& copy = copies[static_cast<std::size_t>(c)];
        copy.window = std::make_unique<app::BoardWindow>(
            clock, prompter, dialogs, app::StartupPaths{settings, scratch.path() / "program"});
    }
    // Every copy's tick, in time order, until `until`; `after` runs after each.
    const auto runUntil = [&](long long until, const auto& after) {
        for (;;) {
            std::size_t next = 0;
            for (std::size_t c = 1; c < copies.size(); ++c)
                if (copies[c].nextTick < copies[next].nextTick)
                    next = c;
            if (copies[next].nextTick >= until)
                break;
            bench::sleepUntil(copies[next].nextTick);
            copies[next].window->onTick();
            copies[next].nextTick += second;
            after(next);
        }
        bench::sleepUntil(until);
    };
    for (int c = 0; c < opt.copies; ++c) {
        Copy& copy = copies[static_cast<std::size_t>(c)];
        // Copies already started keep ticking while the later ones start.
        runUntil(starts[static_cast<std::size_t>(c)], [](std::size_t) {});
        copy.window->onLoad();
        copy.nextTick = starts[static_cast<std::size_t>(c)] + second;
    }
    for (const Copy& c : copies)
        if (c.window->pageState().PageStamp == platform::FileStamp::none()) {
            std::fprintf(stderr, "a copy did not load its page\n");
            return 1;
        }

    // ---- idle --------------------------------------------------------------
    // Whole refresh periods, so that every copy's count is the same.
    const long long periods = std::max<long long>(1, (opt.idleSeconds * second + period - 1) / period);
    const bench::FsCounts before = bench::fsCounts();
    const long long idleStart = bench::monotonicNs();
    runUntil(idleStart + periods * period, [](std::size_t) {});
    const double idleWall = static_cast<double>(bench::monotonicNs() - idleStart) / 1e9;
    const bench::FsCounts idle = bench::fsCounts() - before;
    const double statxPerSecond = static_cast<double>(idle[bench::FsCall::statx]) / idleWall;
    const double callsPerSecond = static_cast<double>(idle.total()) / idleWall;

    std::FILE* out = opt.out.empty() ? nullptr : std::fopen(opt.out.c_str(), "w");
    if (out != nullptr) {
        std::fprintf(out, "# copies,interval,idle_seconds,statx,fs_calls\n");
        std::fprintf(out, "idle,%d,%d,%.3f,%llu,%llu\n", opt.copies, opt.interval, idleWall,
                     static_cast<unsigned long long>(idle[bench::FsCall::statx]),
                     static_cast<unsigned long long>(idle.total()));
        std::fprintf(out, "# copies,round,copy,delay_ms (from the end of the save to the copy showing it)\n");
    }

    // ---- rounds: copy 0 saves, the others show it --------------------------
    app::BoardWindow& writer = *copies[0].window;
    std::vector<double> delays;
    std::vector<double> saveTimes; // from the change to the end of the save
    int late = 0, missing = 0;
    const long long limit = 3 * period; // a copy that has not shown it by then counts as missing
    for (int r = 1; r <= opt.rounds; ++r) {
        // A random moment, so the save falls anywhere in the copies' periods.
        runUntil(bench::monotonicNs() + static_cast<long long>(unit(random) * static_cast<double>(period)),
                 [](std::size_t) {});
        const std::string text = "外出（第" + std::to_string(r) + "回）\r\n品川工場";
        const long long changed = bench::monotonicNs();
        writer.onWhereaboutsChange(1, text);
        long long saved = 0;
        std::vector<long long> shown(copies.size(), 0);
        std::size_t waiting = copies.size() - 1;
        const long long deadline = changed + limit;
        for (;;) {
            std::size_t next = 0;
            for (std::size_t c = 1; c < copies.size(); ++c)
                if (copies[c].nextTick < copies[next].nextTick)
                    next = c;
            if (copies[next].nextTick >= deadline || waiting == 0)
                break;
            bench::sleepUntil(copies[next].nextTick);
            app::BoardWindow& w = *copies[next].window;
            const bool wasModified = w.pageState().PageModified;
            w.onTick();
            const long long now = bench::monotonicNs();
            copies[next].nextTick += second;
            if (next == 0) {
                if (wasModified && !w.pageState().PageModified && !w.pageState().PageLocked && saved == 0)
                    saved = now;
            } else if (shown[next] == 0 && w.whereaboutsText(1) == text) {
                shown[next] = now;
                --waiting;
            }
        }
        if (saved == 0) {
            std::fprintf(stderr, "round %d: the writer did not save (messages shown: %d)\n", r,
                         prompter.shown);
            missing += static_cast<int>(copies.size() - 1);
            continue;
        }
        saveTimes.push_back(static_cast<double>(saved - changed) / 1e6);
        for (std::size_t c = 1; c < copies.size(); ++c) {
            if (shown[c] == 0) {
                ++missing;
                continue;
            }
            const double ms = static_cast<double>(shown[c] - saved) / 1e6;
            delays.push_back(ms);
            if (ms > (opt.interval + 1) * 1000.0)
                ++late;
            if (out != nullptr)
                std::fprintf(out, "delay,%d,%d,%zu,%.3f\n", opt.copies, r, c, ms);
        }
    }
    if (out != nullptr)
        std::fclose(out);
    for (Copy& c : copies)
        c.window->onUnload();

    std::printf("copies %d, interval %d s: idle %.2f statx/s (%.3f per copy per %d s), %.2f file calls/s; "
                "%s\n",
                opt.copies, opt.interval, statxPerSecond, statxPerSecond / opt.copies * (opt.interval + 1),
                opt.interval + 1, callsPerSecond, idle.describe().c_str());
    std::printf(
        "copies %d: propagation over %zu showings: min %.0f ms, median %.0f ms, p90 %.0f ms, max %.0f ms; "
        "later than %d s: %d; never shown: %d; lock+save after the change: median %.0f ms\n",
        opt.copies, delays.size(), delays.empty() ? 0 : *std::min_element(delays.begin(), delays.end()),
        bench::median(delays), quantile(delays, 0.9),
        delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end()), opt.interval + 1, late, missing,
        bench::median(saveTimes));
    return late == 0 && missing == 0 ? 0 : 1;
}
