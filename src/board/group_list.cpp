#include "board/group_list.h"

#include "board/page.h"
#include "board/records.h"

#include <algorithm>
#include <vector>

namespace korvant::board {

namespace {

int clampGroups(int groups) {
    return std::clamp(groups, 0, kMaxGroups);
}

// Entries 1 to `kept` from `read`, defaults for the rest up to `groups`.
// The groups beyond those shown and beyond the file keep what they had, but
// never without a page file name, which would make a page that can never be
// opened once the setting is raised.
void fill(GroupTable& table, int groups, std::array<GroupEntry, kMaxGroups>& read, int kept) {
    for (int n = 1; n <= kMaxGroups; ++n) {
        if (n <= kept)
            table.group(n) = std::move(read[n - 1]);
        else if (n <= groups)
            table.group(n) = defaultGroupEntry(n);
        else if (table.group(n).PageFile.empty())
            table.group(n).PageFile = defaultGroupEntry(n).PageFile;
    }
}

} // namespace

GroupEntry defaultGroupEntry(int n) {
    std::string name = "GROUP";
    name.push_back(static_cast<char>('0' + (n / 10) % 10));
    name.push_back(static_cast<char>('0' + n % 10));
    name += ".DAT";
    return GroupEntry{PageText(std::move(name)), PageText()};
}

GroupListRead applyGroupList(std::string_view bytes, int groups, GroupTable& table) {
    groups = clampGroups(groups);
    GroupListRead result;
    RecordReader in(bytes);
    std::vector<RawField> fields;
    fields.reserve(2);
    // The groups beyond `groups` are not shown, but they are read and kept
    // too: the group editor writes all twenty records, and a copy set to
    // fewer groups must not wipe the entries that copies with more groups use.
    // Read into a scratch table first: a record cut short among the groups
    // shown replaces even the entries already read with defaults.
    std::array<GroupEntry, kMaxGroups> read;
    int count = 0;
    bool cut = false;
    for (; count < kMaxGroups && !in.atEnd(); ++count) {
        if (in.next(2, fields) == RecordReader::Status::cutShort) {
            cut = true;
            break;
        }
        read[count] = GroupEntry{PageText::fromBytes(fields[0].bytes), PageText::fromBytes(fields[1].bytes)};
    }
    result.recordsRead = std::min(count, groups);
    result.failed = cut && count < groups;
    fill(table, groups, read, result.failed ? 0 : count);
    return result;
}

GroupListRead loadGroupList(const std::string& dataDir, int groups, GroupTable& table) {
    std::string bytes;
    if (!platform::readWholeFile(dataDir + "GROUPS.DAT", bytes).ok()) {
        std::array<GroupEntry, kMaxGroups> none;
        fill(table, clampGroups(groups), none, 0);
        GroupListRead result;
        result.failed = true;
        return result;
    }
    return applyGroupList(bytes, groups, table);
}

std::string formatGroupList(const GroupTable& table) {
    RecordWriter w;
    w.reserve(64 * kMaxGroups);
    // The writer turns a double quote into an apostrophe: GROUPS.DAT has no
    // way to hold one, and a stray quote would swallow the records after it.
    for (const GroupEntry& e : table.entries) {
        w.text(e.PageFile.bytes());
        w.text(e.Title.bytes());
        w.endRecord();
    }
    return w.take();
}

platform::IoError saveGroupList(const std::string& dataDir, const GroupTable& table) {
    return platform::writeFileAtomic(dataDir + "GROUPS.DAT", formatGroupList(table));
}

GroupSaveOutcome saveGroupListOver(const std::string& dataDir, const GroupTable& table,
                                   const std::optional<std::string>& editedFrom) {
    const std::filesystem::path file = dataDir + "GROUPS.DAT";
    platform::EditLock lock;
    const platform::IoError locked = platform::EditLock::acquire(file, false, lock);
    if (locked.busy())
        return GroupSaveOutcome::busy;
    if (locked.ok()) {
        std::string now;
        if (!lock.readAll(now).ok())
            return GroupSaveOutcome::failed;
        if (!editedFrom || now != *editedFrom)
            return GroupSaveOutcome::changed;
    } else if (locked.kind != platform::IoErrorKind::missing || !platform::canListDirectory(dataDir)) {
        return GroupSaveOutcome::failed;
    } else if (editedFrom) {
        return GroupSaveOutcome::changed; // removed since it was read
    }
    return saveGroupList(dataDir, table).ok() ? GroupSaveOutcome::saved : GroupSaveOutcome::failed;
}

std::optional<std::filesystem::path> boardFilePath(const std::string& dataDir, std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
        return std::nullopt;
    return std::filesystem::path(dataDir + std::string(name));
}

std::string backupName(std::string_view pageFileName) {
    // Three characters, not bytes: step back over UTF-8 continuation bytes.
    std::size_t end = pageFileName.size();
    for (int k = 0; k < 3 && end > 0; ++k) {
        --end;
        while (end > 0 && (static_cast<unsigned char>(pageFileName[end]) & 0xC0) == 0x80)
            --end;
    }
    // A name of fewer than three characters leaves nothing before "BAK".
    return std::string(pageFileName.substr(0, end)) + "BAK";
}

namespace {

// The name a Windows share opens for `name`: letters without case, and
// trailing blanks and dots dropped ("GROUPS.DAT " is the group list there).
std::string folded(std::string_view name) {
    std::string out(name);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Characters, not bytes (UTF-8).
std::size_t characters(std::string_view name) {
    std::size_t count = 0;
    for (char c : name)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

} // namespace

std::string pageNameProblem(const GroupTable& table, int group) {
    const std::string& name = table.group(group).PageFile.text();
    if (name.empty())
        return {};
    const std::string mine = folded(name);
    if (mine == "GROUPS.DAT")
        return "is the group list GROUPS.DAT itself";
    if (name.front() == '.')
        return "begins with a dot, as the board's own hidden files do";
    if (characters(name) < 4)
        return "is too short to give a backup name of its own";
    const std::string myBackup = folded(backupName(name));
    if (myBackup == mine)
        return "ends in BAK: it would be its own backup";
    for (int other = 1; other <= kMaxGroups; ++other) {
        const std::string& theirs = table.group(other).PageFile.text();
        if (other == group || theirs.empty())
            continue;
        const std::string page = folded(theirs);
        const std::string where = "group " + std::to_string(other) + "'s ";
        if (page == mine && theirs != name)
            return "is the same file on a Windows share as " + where + "page file " + theirs;
        if (page == myBackup)
            return "has " + where + "page file " + theirs + " as its backup";
        if (characters(theirs) >= 4 && folded(backupName(theirs)) == mine)
            return "is " + where + "backup " + backupName(theirs);
    }
    return {};
}

std::optional<std::filesystem::path> groupPagePath(const std::string& dataDir, const GroupTable& table, int group) {
    if (!pageNameProblem(table, group).empty())
        return std::nullopt;
    return boardFilePath(dataDir, table.group(group).PageFile.text());
}

} // namespace korvant::board
