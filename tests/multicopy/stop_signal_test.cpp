// The board program itself, as a log-out or a shutdown stops it: SIGTERM,
// SIGHUP and SIGINT end it with status 0 after its normal exit (the exit
// settings written), where the default action would end it on the spot.

#include "app/app_fixture.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvant::testing {
namespace {

const fs::path kBoardProgram = fs::path(KORVANT_BINARY_DIR) / "korvant";

// Waits up to `seconds` for the child to end; its wait status, or -1.
int waitFor(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

TEST(StopSignalProcess, TheBoardEndsThroughItsNormalExit) {
    if (!fs::exists(kBoardProgram))
        GTEST_SKIP() << "built without the window";
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        TempDir home{"stop"};
        const fs::path config = home.path() / "config";
        const fs::path runtime = home.path() / "runtime";
        const fs::path data = home.path() / "data";
        for (const auto& d : {config / "korvant", runtime, data})
            fs::create_directories(d);
        fs::permissions(runtime, fs::perms::owner_all);
        const fs::path ini = config / "korvant" / "KORVANT.INI";
        writeFile(ini, "[Option]\r\nDataDir=" + data.string() + "\r\n");

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("HOME", home.path().c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            ::setenv("XDG_CONFIG_DIRS", (home.path() / "none").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home.path() / "share").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(kBoardProgram.c_str(), kBoardProgram.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Up once it answers later starts (its socket in the runtime directory).
        bool up = false;
        for (int i = 0; i < 500 && !up; ++i) {
            up = !fs::is_empty(runtime);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // No pause for the window: a signal during start-up must wait for it,
        // not end the program on the spot.
        ASSERT_TRUE(up);
        ::kill(pid, sig);
        const int status = waitFor(pid, 10);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_NE(readFile(ini).find("GroupIndex=1"), std::string::npos) << readFile(ini);
    }
}

} // namespace
} // namespace korvant::testing
