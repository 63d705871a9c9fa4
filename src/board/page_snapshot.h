#pragma once
// The local copy of each page a copy of the board has read: the page file's
// bytes and when they were read, kept in the member's cache directory so a
// roll call can still be made while the file server is off. A snapshot is
// never loaded as a page; it is only listed.
//
// Layout: <root>/<key of the data directory>/<page file name>, where the key
// is a hash of the data directory's path (any length, any characters) and
// each file repeats the path it came from, so a collision is recognised.

#include "platform/clock.h"
#include "platform/files.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvant::board {

struct PageSnapshot {
    std::string bytes;                 // the page file as it was read
    platform::SerialDate readAt = 0;   // when this copy read it (the board's local serial date)
    platform::FileStamp stamp;         // the file's stamp at that read
};

class SnapshotStore {
public:
    // An empty root keeps nothing and finds nothing.
    explicit SnapshotStore(std::filesystem::path root = {});

    // $XDG_CACHE_HOME/korvant/snapshots (else ~/.cache/korvant/snapshots).
    static std::filesystem::path defaultRoot();

    bool enabled() const { return !root_.empty(); }
    const std::filesystem::path& root() const { return root_; }

    // Keeps `bytes` as the snapshot of `name` in `dataDir`, unless the kept
    // snapshot already holds exactly these bytes: an unchanged page is never
    // written again. The file is replaced whole (a temporary file renamed
    // over it). False when it could not be written; the board carries on.
    bool keep(const std::string& dataDir, const std::string& name, std::string_view bytes,
              const platform::FileStamp& stamp, platform::SerialDate readAt);

    // The snapshot of `name` in `dataDir`, when one was kept and is whole.
    std::optional<PageSnapshot> find(const std::string& dataDir, const std::string& name) const;

    // Where the snapshots of `dataDir` are kept.
    std::filesystem::path directoryFor(const std::string& dataDir) const;

    // The number of snapshot files written by this store: an unchanged page
    // adds none.
    int writes() const { return writes_; }

private:
    std::filesystem::path root_;
    std::map<std::filesystem::path, std::string> kept_; // the bytes each file holds, once known
    int writes_ = 0;
};

// A plain phrase for an age in days: "under a minute", "12 minutes",
// "3 hours 5 minutes", "2 days 4 hours".
std::string describeAge(double days);

} // namespace korvant::board
