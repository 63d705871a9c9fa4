#pragma once
// The commands of korvant-board. Each returns the process's exit code.

#include "cli/common.h"

#include <optional>
#include <string>

namespace korvant::cli {

struct GlobalOptions {
    std::optional<std::string> dataDir;
};

enum class ColorMode { automatic, always, never };

struct ShowOptions {
    std::optional<std::string> group;
    bool all = false;
    ColorMode color = ColorMode::automatic;
    double retry = 0;
};
int runShow(const GlobalOptions& global, const ShowOptions& options);

struct DumpOptions {
    std::optional<std::string> group;
    double retry = 0;
};
int runDump(const GlobalOptions& global, const DumpOptions& options);

int runGroups(const GlobalOptions& global);

struct RollCallOptions {
    bool csv = false;
    double retry = 5;
};
int runRollCall(const GlobalOptions& global, const RollCallOptions& options);

struct SetOptions {
    std::string group;
    std::optional<std::string> row;
    bool in = false;
    bool out = false;
    std::optional<std::string> whereabouts;
    std::optional<std::string> returnText;
    std::optional<std::string> message;
    std::optional<std::string> pageMessage;
    double retry = 0;
    bool create = false;
    bool force = false;
    bool verbose = false;
};
int runSet(const GlobalOptions& global, const SetOptions& options);

struct RestoreOptions {
    std::string group;
    bool yes = false;
    bool force = false;
    double retry = 0;
};
int runRestore(const GlobalOptions& global, const RestoreOptions& options);

int runCheck(const GlobalOptions& global);

// Loads a page as a reader, retrying for `retrySeconds` while another copy
// holds it.
board::PageLoad loadWithRetry(const std::filesystem::path& file, double retrySeconds);

} // namespace korvant::cli
