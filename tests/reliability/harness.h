#pragma once
// Running korvant-board as a separate process (as other copies run), and
// the small fixtures the reliability tests share.

#include "app/seams.h"
#include "board/page.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvant::reliability {

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

using Env = std::map<std::string, std::string>;

struct Result {
    int exitCode = -1; // -1 when killed by a signal
    int signal = 0;
    std::string out, err;
};

// Runs the program with `args` (argv[0] added), the environment of this
// process plus `env` (XDG_CONFIG_HOME defaults to an empty directory so that
// no real settings are read). Thread-safe. Kills it after `timeout`.
Result runBoard(const std::vector<std::string>& args, const Env& env = {},
                std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The same for another program (`program` is argv[0] and the file run).
Result runProgram(const std::string& program, const std::vector<std::string>& args, const Env& env = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A started process whose output goes nowhere; for the crash tests.
pid_t startBoard(const std::vector<std::string>& args, const Env& env = {});
// Waits for it; the status as waitpid gives it.
int waitBoard(pid_t pid);

// The fault shim for LD_PRELOAD, with what a sanitized child needs to accept it.
Env faultShimEnv(const std::filesystem::path& target, Env more);

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& bytes);

// A page with member names in the first `members` rows, every row marked
// in, and a few choice entries; texts UTF-8.
board::BoardPage samplePage(int members);
std::string samplePageBytes(int members);

// A fresh data directory with group 1's page file and backup named, and
// korvant-board run over it.
class BoardDirTest : public ::testing::Test {
protected:
    Result board(std::vector<std::string> args, const Env& env = {}) const {
        args.insert(args.begin(), {"--data-dir", data_});
        return runBoard(args, env);
    }
    TempDir dir_;
    std::string data_ = dir_.path().string() + "/";
    std::filesystem::path page_ = dir_ / "GROUP01.DAT";
    std::filesystem::path backup_ = dir_ / "GROUP01.BAK";
};

// Records every message a board window in the test process shows.
class RecordingPrompter : public app::Prompter {
public:
    void message(const std::string& text) override { shown.push_back(text); }
    bool confirm(const std::string& text) override {
        shown.push_back(text);
        return true;
    }
    std::vector<std::string> shown;
};

// A board window in the test process opens no dialogs.
class NoDialogs : public app::DialogHost {
public:
    void openZoomEditor(app::BoardWindow&) override {}
    void openListEditor(app::BoardWindow&) override {}
    void openOptions(app::BoardWindow&) override {}
};

} // namespace korvant::reliability
