#pragma once
// The commands of korvant-board. Each returns the process's exit code.

#include "board/page_sheet.h"
#include "cli/common.h"

#include <optional>
#include <string>
#include <vector>

namespace korvant::cli {

struct GlobalOptions {
    std::optional<std::string> dataDir;
};

enum class ColorMode { automatic, always, never };
enum class Format { text, csv, html, pdf };

struct ShowOptions {
    std::optional<std::string> group;
    bool all = false;
    ColorMode color = ColorMode::automatic;
    double retry = 0;
    Format format = Format::text;
    std::optional<std::string> output;
};
int runShow(const GlobalOptions& global, const ShowOptions& options);

struct DumpOptions {
    std::optional<std::string> group;
    double retry = 0;
};
int runDump(const GlobalOptions& global, const DumpOptions& options);

int runGroups(const GlobalOptions& global);

struct RollCallOptions {
    Format format = Format::text;
    bool offline = false; // only this machine's snapshots, the share is not read
    double retry = 5;
    std::optional<std::string> output;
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

// The exit code that says more of two: a failure over a busy page over success.
int worse(int a, int b);

// Writes a sheet as CSV, HTML or PDF to `output`, else to stdout.
int writeSheet(const board::Sheet& sheet, Format format, const std::optional<std::string>& output);

// Columns padded to their widest cell, two spaces apart; `red` rows colour
// their name and in/out cells when `color`.
void printTable(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& red, bool color);

// check --peer, run on two desks at once against the same data directory.
struct PeerOptions {
    bool peer = false;
    double wait = 120; // seconds to wait for the other desk
};
int runPeerCheck(const GlobalOptions& global, const PeerOptions& options);

// Loads a page as a reader, retrying for `retrySeconds` while another copy
// holds it.
board::PageLoad loadWithRetry(const std::filesystem::path& file, double retrySeconds);

} // namespace korvant::cli
