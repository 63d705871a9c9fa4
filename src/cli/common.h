#pragma once
// What every command of korvant-board shares: the exit codes, the settings
// it reads from KORVANT.INI, the data directory and group list, and the
// polite retry for pages that another copy holds.

#include "board/group_list.h"
#include "board/page_store.h"
#include "platform/files.h"
#include "platform/profile_values.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace korvant::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 64; // sysexits EX_USAGE
inline constexpr int kExitBusy = 75;  // sysexits EX_TEMPFAIL: another copy holds or saved the page

// The settings of KORVANT.INI that the companion needs.
struct Settings {
    std::filesystem::path iniFile;
    std::string configuredDataDir;  // Option/DataDir as read, trimmed; may be empty
    int groups = board::kMaxGroups; // Option/Groups, 1 to 20
    int groupIndex = 1;             // Save/GroupIndex: the group the window shows last
    // Why the member's settings file is there but was not read (too large,
    // a pipe or a link): its settings are the defaults then. Empty otherwise.
    std::string iniUnread;
};
// The member's file over the system-wide ones.
Settings readSettings(const platform::SettingsFiles& iniFile);

// The data directory as the board resolves it: Option/DataDir, else the
// fall-back directory (the program's in a build tree, the member's data
// directory when installed); a directory that cannot be listed falls back too. `override` (from --data-dir) is used as given, with
// no fall-back: a script that names a directory means that one.
struct DataDirChoice {
    std::string dataDir;   // ends with '/'
    bool fellBack = false; // the configured directory could not be listed
    std::string wanted;    // the directory that could not be listed
};
DataDirChoice chooseDataDir(const Settings& settings, const std::optional<std::string>& override,
                            const std::filesystem::path& fallbackDir);

// The board as one command sees it.
struct Board {
    Settings settings;
    std::string dataDir;
    board::GroupTable table;
    board::GroupListRead groupRead;
};

// Reads settings and the group list. Prints a warning for a fall-back.
Board openBoard(const std::optional<std::string>& dataDirOverride);

// A GROUP argument: a number 1 to Groups, or exactly one group's title.
std::optional<int> resolveGroup(const Board& board, std::string_view argument, std::string& error);

// The page file of a group, nullopt (with the reason) when its name is not a
// plain name inside the data directory.
std::optional<std::filesystem::path> pagePath(const Board& board, int group, std::string& error);
std::optional<std::filesystem::path> backupPath(const Board& board, int group, std::string& error);

// Messages: "korvant-board: " + text, on stderr.
void complain(std::string_view text);
void warn(std::string_view text);
// "<file>: <reason>", the file named as the user knows it.
std::string fileError(const std::filesystem::path& file, const platform::IoError& error);
// Why a lock or a read was refused, in words.
std::string busyReason(const std::filesystem::path& file, const platform::IoError& error);

// Retrying a refused attempt until a deadline, sleeping 100 to 400 ms
// (jittered, so that copies that collided once do not collide again).
class Retry {
public:
    explicit Retry(double seconds);
    // True after a pause when there is time left for another attempt.
    bool again();
    int attempts() const { return attempts_; }

private:
    std::chrono::steady_clock::time_point deadline_;
    std::mt19937 random_;
    int attempts_ = 1;
};

// A serial date as "yyyy-mm-dd hh:mm", empty for none.
std::string formatLocal(double serial);
// A serial date as ISO 8601 local time with the offset, empty for none or a
// value outside the date range.
std::string formatIso(double serial);

} // namespace korvant::cli
