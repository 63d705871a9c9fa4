/*
 * Starts the board program as a child process and gives the tests scratch directories, raw file
 * access and sample pages. Both ways of starting it end in one spawn helper, which builds the
 * child's arguments and environment. A run with captured output reads two pipes until both close,
 * then reaps the child and decodes its status. A started copy has its output discarded, and the
 * caller must reap it through waitBoard. The fault settings are only variables, with no effect
 * until passed as the environment of a run.
 */
#include "reliability/harness.h"

#include "board/page_file.h"
#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvant::reliability {
namespace {

std::filesystem::path emptyConfig() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = std::filesystem::path(KORVANT_BINARY_DIR) / "reliability-empty-config";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Later layers win: the inherited variables, then the two XDG directories, then the caller's
// entries. Splitting at the first '=' keeps the rest in the value, so "A=b=c" gives key A and
// value "b=c".
std::vector<std::string> environment(const Env& env) {
    Env all;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) {
            all[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    all["XDG_CONFIG_HOME"] = emptyConfig().string();
    // The snapshots a roll call keeps go to the build tree, not the caller's cache.
    all["XDG_CACHE_HOME"] = (emptyConfig().parent_path() / "reliability-cache").string();
    for (const auto& [key, value] : env) {
        all[key] = value;
    }
    std::vector<std::string> out;
    for (const auto& [key, value] : all) {
        out.push_back(key + "=" + value);
    }
    return out;
}

// The result borrows the strings' buffers, so the vector must outlive it and stay unchanged. The
// closing null ends the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// A negative descriptor sends that stream to /dev/null. The duplicates made for 1 and 2 lose
// close-on-exec, so they survive into the program while the original pipe ends close.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const Env& env, int outFd,
            int errFd) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = environment(env);
    auto argvp = pointers(argv);
    auto envpp = pointers(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (errFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argvp[0], &actions, nullptr, argvp.data(), envpp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) {
        throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
    }
    return pid;
}

} // namespace

TempDir::TempDir() {
    // mkdtemp fills in the X characters in place, so it needs a writable string, and the path is
    // taken from it afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "korvant-rel-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Result runBoard(const std::vector<std::string>& args, const Env& env, std::chrono::milliseconds timeout) {
    return runProgram(KORVANT_BOARD_EXE, args, env, timeout);
}

Result runProgram(const std::string& program, const std::vector<std::string>& args, const Env& env,
                  std::chrono::milliseconds timeout) {
    int out[2], err[2];
    // Close-on-exec, so that processes started by other threads meanwhile
    // do not keep these pipes open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    const pid_t pid = spawn(program, args, env, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);

    Result run;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    // Runs until both pipes reach end of file, which can only come because the parent closed its
    // own write ends. Reading both together keeps the child from blocking on one full pipe while
    // the other is awaited.
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A timed-out child is killed once and the loop goes on, so output already in the pipes is
        // still collected and the result carries SIGKILL.
        if (left.count() <= 0 && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        // After the kill the time left is zero or negative, and poll takes a negative timeout as
        // no limit, hence the fixed second.
        const int ready =
            ::poll(fds, 2, killed ? 1000 : static_cast<int>(std::max<long long>(1, left.count())));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[8192];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so this retires the slot and the cleanup below
                // won't close it twice.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
    const int status = waitBoard(pid);
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

pid_t startBoard(const std::vector<std::string>& args, const Env& env) {
    return spawn(KORVANT_BOARD_EXE, args, env, -1, -1);
}

// Returns the raw wait status, to be decoded with WIFEXITED and the like, or -1 when waitpid fails
// for a reason other than an interruption.
int waitBoard(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

Env faultShimEnv(const std::filesystem::path& target, Env more) {
    more["LD_PRELOAD"] = KORVANT_FAULT_SHIM;
    more["KORVANT_FAULT_FILE"] = target.string();
    // A sanitized program wants its runtime first; the shim only wraps calls.
    std::string asan = "verify_asan_link_order=0";
    // Options already set are kept in front: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    if (const char* existing = std::getenv("ASAN_OPTIONS"); existing != nullptr && existing[0] != '\0') {
        asan = std::string(existing) + ":" + asan;
    }
    more["ASAN_OPTIONS"] = asan;
    return more;
}

// A file that can't be opened reads as an empty string, just like an empty one. Binary mode keeps
// the bytes exact for comparisons.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Fixed names and a fixed update time make equal arguments give equal pages, so tests can compare
// bytes. Rows count from 1 and names from 0; rows past the member count keep their defaults.
board::BoardPage samplePage(int members) {
    board::BoardPage page;
    static const char* const names[] = {"山田", "佐藤", "鈴木", "高橋", "田中",
                                        "伊藤", "渡辺", "中村", "小林", "加藤"};
    for (int i = 1; i <= members && i <= board::kRows; ++i) {
        board::MemberRow& row = page.row(i);
        row.Name = names[i - 1];
        row.Presence = "1";
        row.UpdateTime = platform::toSerial(2026, 3, 5, 9, 0, 0);
    }
    page.PageMessage = "本日は棚卸しです";
    page.WhereaboutsChoices[0][0] = "会議室";
    page.WhereaboutsChoices[0][1] = "外出";
    page.ReturnChoices[0][0] = "15:00";
    page.MessageChoices[1][0] = "電話下さい";
    return page;
}

std::string samplePageBytes(int members) {
    return board::formatPageFile(samplePage(members));
}

} // namespace korvant::reliability
