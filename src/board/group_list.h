#pragma once
// The group list: for each group 1 to 20 its page file name and title,
// stored in GROUPS.DAT in the data directory.

#include "board/page_text.h"
#include "platform/files.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvant::board {

inline constexpr int kMaxGroups = 20;

struct GroupEntry {
    PageText PageFile;
    PageText Title;
};

struct GroupTable {
    std::array<GroupEntry, kMaxGroups> entries; // group n (1 to 20) is entries[n - 1]
    GroupEntry& group(int n) { return entries.at(static_cast<std::size_t>(n - 1)); }
    const GroupEntry& group(int n) const { return entries.at(static_cast<std::size_t>(n - 1)); }
};

// "GROUP" + n in two digits + ".DAT", empty title.
GroupEntry defaultGroupEntry(int n);

struct GroupListRead {
    int recordsRead = 0;
    bool failed = false; // could not open, or a record was cut short: all defaults
};

// The storage half of LoadGroupList: fills entries 1 to `groups` from the
// bytes (defaults for the groups the file does not hold; all defaults on a
// failed read). Entries after `groups` are not shown but kept: taken from
// the file where it holds them, else left as they are, and never without a
// page file name, so the group editor writes them back unharmed.
GroupListRead applyGroupList(std::string_view bytes, int groups, GroupTable& table);
// Reads `dataDir`/GROUPS.DAT; a missing or unreadable file gives defaults.
GroupListRead loadGroupList(const std::string& dataDir, int groups, GroupTable& table);

// Twenty records, group 1 to 20; a double quote in a title becomes an apostrophe.
std::string formatGroupList(const GroupTable& table);
// Writes GROUPS.DAT whole and safely (temporary file, flush, rename over).
platform::IoError saveGroupList(const std::string& dataDir, const GroupTable& table);

enum class GroupSaveOutcome {
    saved,
    changed, // GROUPS.DAT is no longer the version the titles were edited from
    busy,    // another copy is writing it
    failed,  // could not be written (the file is as it was)
};
// Writes GROUPS.DAT only over `editedFrom` (its bytes as loaded; none: it
// did not exist). The comparison and the replacement run under an edit lock
// on the old file, so two copies of this program cannot both pass.
GroupSaveOutcome saveGroupListOver(const std::string& dataDir, const GroupTable& table,
                                   const std::optional<std::string>& editedFrom);

// A board file name from GROUPS.DAT is used only as a plain name inside the
// data directory: empty, absolute, "." or "..", or holding '/', '\' or ':'
// gives nothing, and such a page can never be opened.
std::optional<std::filesystem::path> boardFilePath(const std::string& dataDir, std::string_view name);
// The page file's name less its last three characters, followed by "BAK".
std::string backupName(std::string_view pageFileName);

// Why group `group`'s page file name in `table` must not be used, or empty
// when it may: GROUPS.DAT itself, a hidden name (the board's own side and
// temporary files begin with a dot), a name too short to give a backup of
// its own or that is its own backup, or a name that meets another group's
// page or backup when letters are compared without case (a Windows share
// makes them one file): editing one would overwrite the other. All twenty
// entries count, shown or not. Such a group has no page, as for a missing name.
std::string pageNameProblem(const GroupTable& table, int group);
// The page file of `group`: boardFilePath, unless pageNameProblem refuses it.
std::optional<std::filesystem::path> groupPagePath(const std::string& dataDir, const GroupTable& table, int group);

} // namespace korvant::board
