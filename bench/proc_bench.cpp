// Whole-process figures of a Qt program, measured from outside:
//
//   korvant_proc_bench frame --hook libkorvant_first_frame.so [--runs 11] [--label name] [--out f.json]
//                      -- program [args]
//   korvant_proc_bench frame --hook ... --out-dir D --platform P
//                      -- label=a program [args] :: label=b program [args] ...
//       start to first shown frame (the preloaded hook stamps it and quits
//       the program), peak resident memory (wait4), start to exit; several
//       programs take turns run by run.
//   korvant_proc_bench idle [--seconds 60] [--warmup 5] [--label name] [--out f.json] -- program [args]
//       CPU time used while the program sits idle, against wall time.
//
// Every program gets a settings directory (XDG_CONFIG_HOME) whose KORVANT.INI
// names a data directory holding a full page, so the board starts on real
// data; other programs simply ignore it.

#include "bench_data.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace korvant;

// One set of options serves both modes; a field that the chosen mode does not read has no effect.
// In frame mode command still holds the "::" separators and label= words, which main takes apart
// later.
struct Options {
    std::string mode;
    std::string hook;
    std::string label;
    std::string out;
    std::string outDir;       // frame: one file per program, frame-<label>-<platform>.json
    std::string platformName; // the <platform> of those names
    // Counted runs per program; frame mode starts each program one time more than this.
    int runs = 11;
    int seconds = 60;
    int warmup = 5;
    std::vector<std::string> command;
};

// Exit status 2 marks a wrong command line, apart from the 1 that main returns when a measured
// program fails.
[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: korvant_proc_bench frame|idle [options] -- program [args]\n");
    std::exit(2);
}

// Each option takes one value, so the words are read in pairs up to "--". For example "idle
// --seconds 10 -- prog -x" gives seconds 10 and the command prog, -x.
Options parse(int argc, char** argv) {
    Options o;
    if (argc < 2)
        usage();
    o.mode = argv[1];
    int i = 2;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        // Words after this belong to the measured program, even those that look like options of
        // this one.
        if (a == "--") {
            ++i;
            break;
        }
        // An option in last place has no value; testing before the ++i below keeps argv[i] in
        // range.
        if (i + 1 >= argc)
            usage();
        const std::string v = argv[++i];
        if (a == "--hook")
            o.hook = v;
        else if (a == "--label")
            o.label = v;
        else if (a == "--out")
            o.out = v;
        else if (a == "--out-dir")
            o.outDir = v;
        else if (a == "--platform")
            o.platformName = v;
        else if (a == "--runs")
            o.runs = std::stoi(v);
        else if (a == "--seconds")
            o.seconds = std::stoi(v);
        else if (a == "--warmup")
            o.warmup = std::stoi(v);
        else
            usage();
    }
    // Goes on where the loop above stopped. Without "--" that is argc, so the command stays empty
    // and the next check rejects the call.
    for (; i < argc; ++i)
        o.command.emplace_back(argv[i]);
    // Only frame mode needs the hook, since its first-frame time comes from the file the hook
    // writes.
    if (o.command.empty() || (o.mode != "frame" && o.mode != "idle") || (o.mode == "frame" && o.hook.empty()))
        usage();
    if (o.label.empty())
        o.label = std::filesystem::path(o.command.front()).filename().string();
    return o;
}

// The child never returns from here: it becomes the program, or ends with 127 when the exec fails,
// which leaves no frame stamp behind. The parent goes on at once and has to wait for the child
// itself.
pid_t spawn(const std::vector<std::string>& command,
            const std::vector<std::pair<std::string, std::string>>& env, const std::filesystem::path& log) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Set after the fork, so LD_PRELOAD and the settings directory reach the program but not this
    // process. The 1 replaces inherited values.
    for (const auto& [k, v] : env)
        ::setenv(k.c_str(), v.c_str(), 1);
    // O_APPEND lets the runs share one log, each adding to its end. O_CLOEXEC drops this
    // descriptor at the exec, while the copies made by dup2 stay open as the program's output.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    // execvp wants pointers ending in a null. They point into command's own strings, which last
    // until the exec replaces the process.
    std::vector<char*> args;
    for (const std::string& a : command)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

// utime + stime of the process, all threads, in seconds (clock ticks).
double statCpu(pid_t pid) {
    const std::string text = bench::readBytes("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold blanks and parentheses, so only
    // the last ")" ends it: in "42 (a (b) c) S 1" it is the one before S.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Fields after the command: state is field 3; utime 14, stime 15.
    std::vector<std::string> fields;
    // Skips ") ", so fields[0] is field 3 and field n is at n - 3: utime at 11, stime at 12. Hence
    // at least 13 entries are needed below.
    std::size_t p = close + 2;
    while (p < text.size()) {
        const std::size_t e = text.find(' ', p);
        fields.push_back(text.substr(p, e == std::string::npos ? std::string::npos : e - p));
        if (e == std::string::npos)
            break;
        p = e + 1;
    }
    if (fields.size() < 13)
        return -1;
    // With 100 ticks a second, utime 250 and stime 50 give 3.0 s, and differences come in steps of
    // 10 ms.
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

// Time on the CPU of every thread, in seconds, to the nanosecond (schedstat).
double schedCpu(pid_t pid) {
    // Sums over the threads that exist at the moment of reading; -1 means that the task directory
    // could not be opened.
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
        return -1;
    double total = 0;
    while (const dirent* e = ::readdir(d)) {
        // Passes over "." and ".."; the other entries are thread numbers.
        if (e->d_name[0] == '.')
            continue;
        // The first number in schedstat is the time on the CPU in nanoseconds, and strtod stops at
        // the blank after it: 1500000000 becomes 1.5 s.
        const std::string s = bench::readBytes(dir + "/" + e->d_name + "/schedstat");
        total += std::strtod(s.c_str(), nullptr) / 1e9;
    }
    ::closedir(d);
    return total;
}

// The 8 is the length of "Threads:"; atoi skips the blank space that follows. 0 means that the
// line was not found.
int threadCount(pid_t pid) {
    const std::string status = bench::readBytes("/proc/" + std::to_string(pid) + "/status");
    const std::size_t p = status.find("Threads:");
    return p == std::string::npos ? 0 : std::atoi(status.c_str() + p + 8);
}

} // namespace

int main(int argc, char** argv) {
    const Options opt = parse(argc, argv);
    bench::ScratchDir scratch{"korvant-proc"};
    const auto data = scratch.path() / "data";
    std::filesystem::create_directories(data);
    bench::writeBoardFiles(data);
    const auto config = scratch.path() / "config";
    bench::writeSettings(config / "korvant", data, 5);
    const auto log = scratch.path() / "program.log";
    // Both modes start from this environment; frame mode adds the hook's two entries.
    std::vector<std::pair<std::string, std::string>> env = {{"XDG_CONFIG_HOME", config.string()}};
    nlohmann::json result;
    result["label"] = opt.label;
    // Only recorded, not set: the program inherits the variable from the caller, and xcb is the
    // name noted when there is none.
    result["platform"] = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "xcb";

    if (opt.mode == "frame") {
        const auto frameFile = scratch.path() / "frame";
        env.emplace_back("KORVANT_BENCH_FRAME_FILE", frameFile.string());
        // Made absolute because the loader looks up a name without a slash in the library
        // directories, not in the current one.
        env.emplace_back("LD_PRELOAD", std::filesystem::absolute(opt.hook).string());
        // Programs separated by "::", each optionally led by "label=<name>".
        struct Program {
            std::string label;
            std::vector<std::string> command;
            // One entry each per counted run: milliseconds, milliseconds and KiB.
            std::vector<double> frame, exit, rss;
        };
        // Starts with one program, so back() is valid from the first word on and no leading "::"
        // is needed.
        std::vector<Program> programs(1);
        // "label=a x -v :: y" gives program a with the command x -v, and a second with the command
        // y. A label= word after the command has begun is passed to the program as an argument.
        for (const std::string& arg : opt.command) {
            if (arg == "::")
                programs.emplace_back();
            else if (programs.back().command.empty() && programs.back().label.empty() &&
                     arg.rfind("label=", 0) == 0)
                programs.back().label = arg.substr(6);
            else
                programs.back().command.push_back(arg);
        }
        for (Program& p : programs) {
            if (p.command.empty())
                usage();
            // The common label serves a lone program only; given to several, it would make them
            // share one name and one output file.
            if (p.label.empty())
                p.label = programs.size() == 1 ? opt.label
                                               : std::filesystem::path(p.command.front()).filename().string();
        }
        // Runs of the programs take turns, so a change in the machine's load
        // falls on all of them alike. One round first, not counted: it fills
        // the page cache and the font caches.
        for (int run = 0; run <= opt.runs; ++run) {
            for (Program& p : programs) {
                // Without this the stamp of the previous run could pass for one of this run.
                std::filesystem::remove(frameFile);
                // Taken before the fork, so process creation, exec and library loading count as
                // part of the start. The hook's stamp must be in nanoseconds of the same clock for
                // the subtraction below to hold.
                const long long start = bench::monotonicNs();
                const pid_t pid = spawn(p.command, env, log);
                int status = 0;
                rusage usage{};
                // wait4 gives the usage of this one child, so the peak memory of one program does
                // not mix with that of another.
                if (::wait4(pid, &status, 0, &usage) != pid) {
                    std::perror("wait4");
                    return 1;
                }
                const long long end = bench::monotonicNs();
                const std::string stamp = bench::readBytes(frameFile);
                // A program killed by a signal fails even if it left a stamp; a non-zero exit
                // status with a stamp is accepted.
                if (stamp.empty() || !WIFEXITED(status)) {
                    std::fprintf(stderr, "%s: no first frame (status %d); log in %s:\n%s\n", p.label.c_str(),
                                 status, log.c_str(), bench::readBytes(log).c_str());
                    return 1;
                }
                if (run == 0)
                    continue;
                p.frame.push_back(static_cast<double>(std::stoll(stamp) - start) / 1e6);
                p.exit.push_back(static_cast<double>(end - start) / 1e6);
                p.rss.push_back(static_cast<double>(usage.ru_maxrss)); // KiB
            }
        }
        for (const Program& p : programs) {
            nlohmann::json r = result;
            r["label"] = p.label;
            r["runs"] = opt.runs;
            r["first_frame_ms"] = bench::median(p.frame);
            r["first_frame_ms_min"] = *std::min_element(p.frame.begin(), p.frame.end());
            r["first_frame_ms_max"] = *std::max_element(p.frame.begin(), p.frame.end());
            r["exit_ms"] = bench::median(p.exit);
            r["peak_rss_kib"] = bench::median(p.rss);
            std::printf(
                "%-10s %-10s first frame median %.1f ms (min %.1f, max %.1f), to exit %.1f ms, peak RSS "
                "%.0f KiB (%d runs)\n",
                p.label.c_str(), r["platform"].get<std::string>().c_str(), bench::median(p.frame),
                r["first_frame_ms_min"].get<double>(), r["first_frame_ms_max"].get<double>(),
                bench::median(p.exit), bench::median(p.rss), opt.runs);
            // --out-dir goes before --out, and --out is used for a single program only, as several
            // would overwrite one another.
            if (!opt.outDir.empty())
                bench::writeBytes(std::filesystem::path(opt.outDir) /
                                      ("frame-" + p.label + "-" + opt.platformName + ".json"),
                                  r.dump(2) + "\n");
            else if (!opt.out.empty() && programs.size() == 1)
                bench::writeBytes(opt.out, r.dump(2) + "\n");
        }
        // Leaves before the common write at the end, since result holds no figures in this mode.
        return 0;
    } else {
        const pid_t pid = spawn(opt.command, env, log);
        ::sleep(static_cast<unsigned>(opt.warmup));
        // CPU time first, then the clock, in the same order at both ends, so the time the readings
        // take shifts both ends of the span alike.
        const double stat0 = statCpu(pid), sched0 = schedCpu(pid);
        const long long t0 = bench::monotonicNs();
        ::sleep(static_cast<unsigned>(opt.seconds));
        const double stat1 = statCpu(pid), sched1 = schedCpu(pid);
        const long long t1 = bench::monotonicNs();
        // Read before the signal, while the threads still exist.
        const int threads = threadCount(pid);
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Checked only after the child has been ended and waited for, so the error path leaves no
        // process behind.
        if (stat0 < 0 || stat1 < 0) {
            std::fprintf(stderr, "%s ended early; log:\n%s\n", opt.label.c_str(),
                         bench::readBytes(log).c_str());
            return 1;
        }
        // The measured span, not opt.seconds, as a sleep may last longer than asked.
        const double wall = static_cast<double>(t1 - t0) / 1e9;
        result["wall_s"] = wall;
        result["cpu_stat_s"] = stat1 - stat0;
        result["cpu_sched_s"] = sched1 - sched0;
        // 100 % is one processor fully used, so several busy threads can exceed it. 0.06 s over 60
        // s is 0.1 %.
        result["cpu_percent"] = 100.0 * (sched1 - sched0) / wall;
        result["cpu_percent_stat"] = 100.0 * (stat1 - stat0) / wall;
        result["threads"] = threads;
        std::printf("%-8s %-10s idle %.0f s: CPU %.3f s by utime+stime (%.3f%%), %.4f s on CPU by schedstat "
                    "(%.4f%%), %d threads\n",
                    opt.label.c_str(), result["platform"].get<std::string>().c_str(), wall, stat1 - stat0,
                    100.0 * (stat1 - stat0) / wall, sched1 - sched0, 100.0 * (sched1 - sched0) / wall,
                    threads);
    }
    if (!opt.out.empty())
        bench::writeBytes(opt.out, result.dump(2) + "\n");
    return 0;
}
