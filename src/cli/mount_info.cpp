/*
 * Turns system text and numbers into facts about the place where the board's data lies, and judges
 * what they mean for edit locks. Mount text is parsed into entries, one entry is picked by device
 * and path, and its options are then searched for settings that keep locks on this machine.
 * Separately, a Samba configuration is read into shares, which can be matched against a path with
 * the same directory test. The functions work only on their arguments, open no files and share no
 * state, so they can be tried with plain strings.
 */
#include "cli/mount_info.h"

#include <cstdio>

namespace korvant::cli {
namespace {

// Keeps empty parts: "a,,b" gives three, a trailing separator adds an empty last part, and an
// empty text gives one empty part. The parts are views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three octal digits must follow the backslash: "\040" runs through 0, 4 and 32, a space.
        // Anything else after a backslash is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                if (field[i + k] < '0' || field[i + k] > '7') {
                    octal = false;
                    break;
                }
                value = value * 8 + (field[i + k] - '0');
            }
            if (octal) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Compares whole options, so "nolock" is not found inside a longer word. The first match ends the
// search. The value is written only for the "name=value" form; for a bare name the caller's string
// stays as it was.
bool hasOption(std::string_view options, std::string_view name, std::string* value = nullptr) {
    for (std::string_view option : split(options, ',')) {
        if (option == name) {
            return true;
        }
        if (option.size() > name.size() && option.substr(0, name.size()) == name &&
            option[name.size()] == '=') {
            if (value != nullptr) {
                *value = std::string(option.substr(name.size() + 1));
            }
            return true;
        }
    }
    return false;
}

// Expects a mount point without a trailing slash. The root is handled first because the character
// after it in a path is not a slash.
bool isPrefixDir(std::string_view mountPoint, std::string_view path) {
    if (mountPoint == "/") {
        return true;
    }
    if (path.size() < mountPoint.size() || path.substr(0, mountPoint.size()) != mountPoint) {
        return false;
    }
    // The match must end at a directory boundary: "/srv/board" holds "/srv/board/a" but not
    // "/srv/boards".
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

} // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    for (std::string_view line : split(text, '\n')) {
        std::vector<std::string_view> fields = split(line, ' ');
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::size_t dash = 0;
        // Six fixed fields come first and then any number of optional ones, so the lone "-" has to
        // be searched for. In "29 1 0:45 / /srv/board rw shared:7 - nfs4 host:/b rw" it is field
        // 7, with type and source at 8 and 9. It can't be below 6, which leaves 0 free to mean not
        // found.
        for (std::size_t i = 6; i < fields.size(); ++i) {
            if (fields[i] == "-") {
                dash = i;
                break;
            }
        }
        // Type and source must follow the dash; a line without them, such as the empty one after
        // the last newline, is skipped. The super options may be absent and are then empty.
        if (dash == 0 || dash + 2 >= fields.size()) {
            continue;
        }
        MountEntry entry;
        unsigned major = 0, minor = 0;
        // sscanf needs a terminated string, which a view into the line is not.
        std::string device(fields[2]);
        if (std::sscanf(device.c_str(), "%u:%u", &major, &minor) != 2) {
            continue;
        }
        entry.major = major;
        entry.minor = minor;
        entry.mountPoint = unescape(fields[4]);
        entry.mountOptions = std::string(fields[5]);
        entry.fsType = std::string(fields[dash + 1]);
        entry.source = unescape(fields[dash + 2]);
        entry.superOptions = dash + 3 < fields.size() ? std::string(fields[dash + 3]) : std::string();
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<MountEntry> findMount(const std::vector<MountEntry>& entries, unsigned major, unsigned minor,
                                    std::string_view path) {
    std::optional<MountEntry> best;
    for (const MountEntry& entry : entries) {
        // The device number is compared as well as the path, so a mount of another device is
        // passed over even when its mount point is a longer match.
        if (entry.major != major || entry.minor != minor || !isPrefixDir(entry.mountPoint, path)) {
            continue;
        }
        // Later lines are mounted over earlier ones; take the longest, and the last of equals.
        if (!best || entry.mountPoint.size() >= best->mountPoint.size()) {
            best = entry;
        }
    }
    return best;
}

std::vector<std::string> localLockWarnings(const MountEntry& mount) {
    std::vector<std::string> warnings;
    // Lock options can stand in either list, so both are searched as one.
    const std::string all = mount.mountOptions + "," + mount.superOptions;
    const bool nfs = mount.fsType == "nfs" || mount.fsType == "nfs4";
    if (nfs) {
        std::string kind;
        // At most one NFS warning is given, with "nolock" first. "local_lock=none" and
        // "local_lock=flock" pass without one; other values, such as "all" or "posix", are
        // reported.
        if (hasOption(all, "nolock")) {
            warnings.push_back(
                "NFS mount with \"nolock\": edit locks stay on this machine, so copies on other "
                "machines can save the same page at once");
        } else if (hasOption(all, "local_lock", &kind) && kind != "none" && kind != "flock") {
            warnings.push_back(
                "NFS mount with \"local_lock=" + kind +
                "\": edit locks stay on this machine, so copies on other machines can save the "
                "same page at once");
        }
    }
    // CIFS "nobrl" is worse than a warning: see cifsWithoutServerLocks.
    if (mount.fsType.rfind("fuse", 0) == 0) {
        // The prefix test also takes in types with a suffix, such as "fuseblk" and "fuse.sshfs".
        warnings.push_back(
            "FUSE file system (" + mount.fsType +
            "): whether edit locks reach other machines depends on it; test with two machines");
    }
    return warnings;
}

bool cifsWithoutServerLocks(const MountEntry& mount) {
    const bool cifs = mount.fsType == "cifs" || mount.fsType == "smb3";
    return cifs && hasOption(mount.mountOptions + "," + mount.superOptions, "nobrl");
}

namespace {

std::string_view trimmed(std::string_view text) {
    // Carriage returns count as space so that a file with Windows line ends parses the same way.
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

} // namespace

std::vector<SambaShare> parseSambaShares(std::string_view smbConf) {
    std::vector<SambaShare> shares;
    std::optional<SambaShare> current;
    // Closes the open section and keeps it if it has a path and is not one of the special names.
    // It runs at each new header and once more after the loop; without that last call the final
    // share would be lost.
    const auto finish = [&] {
        if (current && !current->path.empty()) {
            const std::string name = lowered(current->name);
            if (name != "global" && name != "printers" && name != "print$") {
                shares.push_back(*current);
            }
        }
        current.reset();
    };
    for (std::string_view raw : split(smbConf, '\n')) {
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            finish();
            const std::size_t end = line.find(']');
            // A header without "]" takes the rest of the line as its name.
            current = SambaShare{std::string(trimmed(line.substr(1, end == std::string_view::npos ? line.size() - 1 : end - 1))), {}};
            continue;
        }
        const std::size_t equals = line.find('=');
        // Settings before the first header belong to no share and are dropped, as are lines
        // without "=".
        if (!current || equals == std::string_view::npos) {
            continue;
        }
        const std::string key = lowered(trimmed(line.substr(0, equals)));
        if (key == "path" || key == "directory") {
            std::string path(trimmed(line.substr(equals + 1)));
            // Trailing slashes go because isPrefixDir expects none: "/srv/board/" would not match
            // the path "/srv/board". A lone "/" stays.
            while (path.size() > 1 && path.back() == '/') {
                path.pop_back();
            }
            current->path = path;
        }
    }
    finish();
    return shares;
}

std::optional<SambaShare> shareHolding(const std::vector<SambaShare>& shares, std::string_view path) {
    // The first match in file order wins, even if a later share names a deeper directory.
    for (const SambaShare& share : shares) {
        // %-substitutions (%U, %S) name a directory per user or share: not comparable.
        if (share.path.find('%') == std::string::npos && isPrefixDir(share.path, path)) {
            return share;
        }
    }
    return std::nullopt;
}

std::string fileSystemName(long type) {
    // Only the low 32 bits are compared, so a value with its top bit set still matches when it was
    // sign-extended into a 64-bit long.
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case 0xEF53:
        return "ext2/3/4";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x01021994:
        return "tmpfs";
    case 0x794C7630:
        return "overlayfs";
    case 0x6969:
        return "nfs";
    case 0xFF534D42:
        return "cifs";
    case 0xFE534D42:
        return "smb2";
    case 0x517B:
        return "smb";
    case 0x65735546:
        return "fuse";
    case 0x01021997:
        return "9p";
    case 0x2FC12FC1:
        return "zfs";
    case 0x4D44:
        return "vfat";
    case 0x5346544E:
        return "ntfs";
    case 0x7366746E:
        return "ntfs3";
    case 0x2011BAB0:
        return "exfat";
    case 0xF2F52010:
        return "f2fs";
    case 0x6A656A63:
        return "fakeowner";
    case 0x858458F6:
        return "ramfs";
    default:
        break;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "unknown (0x%lx)", static_cast<unsigned long>(type));
    return buffer;
}

} // namespace korvant::cli
