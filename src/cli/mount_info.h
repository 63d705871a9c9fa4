#pragma once
// The mount that holds the data directory, from /proc/self/mountinfo, and
// what its options mean for the edit lock.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvant::cli {

struct MountEntry {
    unsigned major = 0, minor = 0;
    std::string mountPoint;   // octal escapes undone
    std::string mountOptions; // per mount: "rw,noatime"
    std::string fsType;       // "nfs4", "cifs", "ext4", ...
    std::string source;
    std::string superOptions; // per super block: where NFS and CIFS keep their lock options
};

std::vector<MountEntry> parseMountInfo(std::string_view text);

// The entry of the device (major, minor) whose mount point is the longest
// prefix of `path` (an absolute path without symbolic links).
std::optional<MountEntry> findMount(const std::vector<MountEntry>& entries, unsigned major, unsigned minor,
                                    std::string_view path);

// One sentence per option that keeps locks on this machine: NFS "nolock" or
// "local_lock=" other than none; FUSE, which may.
std::vector<std::string> localLockWarnings(const MountEntry& mount);

// A CIFS (SMB) mount with "nobrl": this machine's locks never reach the file
// server, so neither other Linux desks nor the Windows copies' share modes
// see them. Never safe for the board.
bool cifsWithoutServerLocks(const MountEntry& mount);

// The shares of a Samba configuration (smb.conf text) with the directory each
// exports: [global], [printers] and shares without a path are left out.
struct SambaShare {
    std::string name;
    std::string path;
};
std::vector<SambaShare> parseSambaShares(std::string_view smbConf);

// The share whose directory holds `path` (absolute, without links), if any:
// a copy of the board running there works beside the file server, not
// through it, and the Windows copies do not see its opens or locks.
std::optional<SambaShare> shareHolding(const std::vector<SambaShare>& shares, std::string_view path);

// A readable name for a statfs f_type.
std::string fileSystemName(long type);

} // namespace korvant::cli
