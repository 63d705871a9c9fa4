// How long a save by one copy takes to show in the others, across processes.
//
// The copies are real board programs (korvant by default), each started with
// its own settings directory (XDG_CONFIG_HOME) over one data directory. The
// saving copy is this program: a board window behaviour (the same class the
// board program runs) that changes a whereabouts text and lets its own
// one-second ticks take the lock and save, as a user's copy would.
//
// A copy has shown the save when it has read the page file again: the file is
// read only by a reload (the refresh itself only looks at the stamp), and the
// texts are on screen within the same event. The read is seen from outside,
// without any hook in the program, as a jump of the copy's rchar in
// /proc/<pid>/io by about the size of the page file.
//
//   korvant_propagation [--program build/korvant] [--copies 1] [--rounds 10]
//                       [--interval 5] [--seed 1] [--out delays.csv]
//
// The copies run with QT_QPA_PLATFORM=offscreen unless --keep-platform is
// given (then they use the caller's, e.g. under xvfb-run).

#include "app/board_window.h"
#include "bench_app.h"
#include "bench_data.h"
#include "platform/clock.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace korvant;

class SpeakingPrompter final : public app::Prompter {
public:
    void message(const std::string& text) override {
        std::fprintf(stderr, "saving copy: %s\n", text.c_str());
    }
    bool confirm(const std::string&) override { return true; }
};

struct Options {
    std::string program;
    int copies = 1;
    int rounds = 10;
    int interval = 5;
    unsigned seed = 1;
    bool keepPlatform = false;
    std::string out;
};

std::string defaultProgram(const char* self) {
    // bench/korvant_propagation below korvant at the top of the build directory.
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    (void)self;
    if (!ec) {
        const auto candidate = exe.parent_path().parent_path() / "korvant";
        if (std::filesystem::exists(candidate))
            return candidate.string();
    }
    return "korvant";
}

Options parse(int argc, char** argv) {
    Options o;
    o.program = defaultProgram(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--program")
            o.program = value();
        else if (a == "--copies")
            o.copies = std::stoi(value());
        else if (a == "--rounds")
            o.rounds = std::stoi(value());
        else if (a == "--interval")
            o.interval = std::stoi(value());
        else if (a == "--seed")
            o.seed = static_cast<unsigned>(std::stoul(value()));
        else if (a == "--out")
            o.out = value();
        else if (a == "--keep-platform")
            o.keepPlatform = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            std::exit(2);
        }
    }
    return o;
}

// Bytes the process has read so far (read and pread), or -1 once it is gone.
long long readChars(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    const char* p = std::strstr(buf, "rchar: ");
    return p != nullptr ? std::atoll(p + 7) : -1;
}

struct Child {
    pid_t pid = -1;
    long long rchar = 0;
};

pid_t spawn(const Options& opt, const std::filesystem::path& config, const std::filesystem::path& log) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (!opt.keepPlatform)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    ::execl(opt.program.c_str(), opt.program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

} // namespace

int main(int argc, char** argv) {
    const Options opt = parse(argc, argv);
    std::mt19937 random(opt.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const long long second = 1000000000LL;
    const long long period = static_cast<long long>(opt.interval + 1) * second;

    bench::ScratchDir scratch{"korvant-propagation"};
    const auto data = scratch.path() / "data";
    std::filesystem::create_directories(data);
    const auto pageFile = bench::writeBoardFiles(data);

    // The copies under watch.
    std::vector<Child> children;
    for (int c = 0; c < opt.copies; ++c) {
        const auto config = scratch.path() / ("config" + std::to_string(c));
        bench::writeSettings(config / "korvant", data, opt.interval);
        Child child;
        child.pid = spawn(opt, config, scratch.path() / ("copy" + std::to_string(c) + ".log"));
        children.push_back(child);
        // Start-ups spread over one period, so the copies' refreshes do too.
        bench::sleepUntil(bench::monotonicNs() +
                          static_cast<long long>(unit(random) * static_cast<double>(period)));
    }
    // Started: for a second nobody has read more than the event loop's own
    // wake-ups (a few bytes each).
    for (int settled = 0; settled < 10;) {
        bench::sleepUntil(bench::monotonicNs() + second / 10);
        bool same = true;
        for (Child& c : children) {
            const long long r = readChars(c.pid);
            if (r < 0) {
                std::fprintf(stderr, "a copy ended during start-up; see its log in %s\n",
                             scratch.path().c_str());
                return 1;
            }
            same = same && r - c.rchar < 1024;
            c.rchar = r;
        }
        settled = same ? settled + 1 : 0;
    }

    // The saving copy.
    platform::SystemClock clock;
    SpeakingPrompter prompter;
    bench::NoDialogs dialogs;
    bench::writeSettings(scratch.path() / "writer", data, opt.interval);
    app::BoardWindow writer(clock, prompter, dialogs,
                            app::StartupPaths{scratch.path() / "writer", scratch.path() / "program"});
    writer.onLoad();
    long long nextTick = bench::monotonicNs() + second;

    // Every wait watches the copies each millisecond and counts their reads
    // of the page, and keeps the saving copy's one-second ticks going.
    const long long pageSize = static_cast<long long>(std::filesystem::file_size(pageFile));
    std::vector<int> reads(children.size(), 0);
    std::vector<long long> lastRead(children.size(), 0);
    bool saved = false;
    const auto wait = [&](long long until, const auto& done) {
        for (;;) {
            const long long now = bench::monotonicNs();
            if (now >= nextTick) {
                const bool wasModified = writer.pageState().PageModified;
                writer.onTick();
                nextTick += second;
                saved = saved ||
                        (wasModified && !writer.pageState().PageModified && !writer.pageState().PageLocked);
            }
            for (std::size_t c = 0; c < children.size(); ++c) {
                const long long rchar = readChars(children[c].pid);
                if (rchar < 0) {
                    std::fprintf(stderr, "copy %zu ended; see its log in %s\n", c, scratch.path().c_str());
                    std::exit(1);
                }
                if (rchar - children[c].rchar >= pageSize / 2) { // the saved page is about as long
                    ++reads[c];
                    lastRead[c] = bench::monotonicNs();
                }
                children[c].rchar = rchar;
            }
            if (now >= until || done())
                return;
            bench::sleepUntil(std::min(until, now + 1000000LL));
        }
    };
    const auto never = [] { return false; };

    std::vector<double> delays;
    int missing = 0;
    std::FILE* out = opt.out.empty() ? nullptr : std::fopen(opt.out.c_str(), "w");
    if (out != nullptr)
        std::fprintf(
            out, "# copies,round,copy,delay_ms (from the end of the save to the copy reading the page)\n");

    for (int r = 1; r <= opt.rounds; ++r) {
        // A random part of a period, then a change; the saving copy's ticks
        // take the lock and save it.
        wait(bench::monotonicNs() + static_cast<long long>(unit(random) * static_cast<double>(period)),
             never);
        writer.onWhereaboutsChange(1, "外出（第" + std::to_string(r) + "回）\r\n品川工場");
        saved = false;
        const std::vector<int> before = reads;
        wait(bench::monotonicNs() + 10 * second, [&] { return saved; });
        if (!saved) {
            std::fprintf(stderr, "round %d: the saving copy did not save\n", r);
            return 1;
        }
        const long long savedAt = bench::monotonicNs();
        const std::vector<int> atSave = reads;
        if (atSave != before)
            std::fprintf(stderr, "round %d: a copy read the page while it was being saved\n", r);
        wait(savedAt + 3 * period, [&] {
            for (std::size_t c = 0; c < children.size(); ++c)
                if (reads[c] == atSave[c])
                    return false;
            return true;
        });
        for (std::size_t c = 0; c < children.size(); ++c) {
            if (reads[c] == atSave[c]) {
                ++missing;
                continue;
            }
            const double ms = static_cast<double>(lastRead[c] - savedAt) / 1e6;
            delays.push_back(ms);
            if (out != nullptr)
                std::fprintf(out, "delay,%d,%d,%zu,%.3f\n", opt.copies, r, c, ms);
        }
    }
    // Nothing changes for two periods: a copy that reads the page now reloads
    // for nothing (or because of its own reload).
    wait(bench::monotonicNs() + period, never);
    const std::vector<int> quiet = reads;
    wait(bench::monotonicNs() + 2 * period, never);
    int idleReads = 0, totalReads = 0;
    for (std::size_t c = 0; c < children.size(); ++c) {
        idleReads += reads[c] - quiet[c];
        totalReads += quiet[c];
    }
    const double perSave = static_cast<double>(totalReads) / (opt.rounds * opt.copies);
    if (out != nullptr) {
        std::fprintf(out, "# copies,rounds,page reads per copy and save,reads while nothing changed\n");
        std::fprintf(out, "reads,%d,%d,%.3f,%d\n", opt.copies, opt.rounds, perSave, idleReads);
        std::fclose(out);
    }
    writer.onUnload();
    for (Child& c : children) {
        ::kill(c.pid, SIGTERM);
        int status = 0;
        ::waitpid(c.pid, &status, 0);
    }
    std::printf(
        "propagation to %d %s process(es), interval %d s, over %zu showings: min %.0f ms, median %.0f ms, "
        "max %.0f ms; never shown: %d; page reads per copy and save %.2f, while nothing changed %d\n",
        opt.copies, std::filesystem::path(opt.program).filename().c_str(), opt.interval, delays.size(),
        delays.empty() ? 0 : *std::min_element(delays.begin(), delays.end()), bench::median(delays),
        delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end()), missing, perSave, idleReads);
    return missing == 0 && idleReads == 0 ? 0 : 1;
}
