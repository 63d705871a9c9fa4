#pragma once
// Where the board finds its settings and keeps a personal board on a Linux
// desktop, by the XDG base directory rules.

#include <filesystem>
#include <string_view>
#include <vector>

namespace korvant::platform {

// <dir>/korvant/<name> for each directory of $XDG_CONFIG_DIRS (else
// /etc/xdg), the most important first. Relative entries are skipped, as the
// rules ask. The files need not exist.
std::vector<std::filesystem::path> systemSettingsFiles(std::string_view name);

// $XDG_DATA_HOME/korvant, else ~/.local/share/korvant (not created here).
std::filesystem::path dataHomeDirectory();

// A program run from its build tree: CMake's cache lies beside it, since the
// build puts the programs at the top of the build directory. An installed
// program never has one there.
bool isBuildTree(const std::filesystem::path& programDir);

// The data directory used when the settings name none (or one that cannot be
// listed): the program's own directory in a build tree, as it always was;
// for an installed program, which lives in a directory its users cannot
// write, the member's data directory, created on first use.
std::filesystem::path fallbackDataDirectory(const std::filesystem::path& programDir);

} // namespace korvant::platform
