/*
 * Keeps a local copy of each page's bytes under a short text header, and gives it back only if it
 * is whole and came from the path asked for. SnapshotStore::keep compares new bytes with those
 * remembered in kept_, which it fills from the disk at the first look, and writes only when they
 * differ. SnapshotStore::find goes to the disk each time and leaves kept_ alone. Both read through
 * readBounded and parse, and parse must accept exactly what header writes, so a change of layout
 * has to be made in both.
 */
#include "board/page_snapshot.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace korvant::board {
namespace {

// The newline is part of the match, so a file that says 12 does not pass as 1.
constexpr std::string_view kMagic = "KORVANT-SNAPSHOT 1\n";
// A page is about 5 KB; anything far larger is not one of ours.
constexpr off_t kMaxSnapshot = 1 << 20;

// 64-bit FNV-1a; the multiplication wraps, as unsigned arithmetic does. Taking the bytes as
// unsigned char makes a path with non-ASCII characters hash alike whether or not plain char is
// signed. The result names a directory, so a different hash would leave existing snapshots
// unfound.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The source goes in unescaped on one line, which is why keep refuses a newline in it. An empty
// line ends the header; the page's bytes after it may hold anything, as length gives their size.
std::string header(const std::string& source, const platform::FileStamp& stamp, platform::SerialDate readAt,
                   std::size_t length) {
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "read %.10f\nstamp %d %" PRId64 " %" PRIu32 " %" PRIu64 "\nlength %zu\n\n",
                  readAt, stamp.present ? 1 : 0, stamp.seconds, stamp.nanoseconds, stamp.size, length);
    return std::string(kMagic) + "source " + source + "\n" + numbers;
}

// One "key value" line at `at`, moving past it.
bool line(std::string_view text, std::size_t& at, std::string_view key, std::string_view& value) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
        return false;
    std::string_view l = text.substr(at, end - at);
    at = end + 1;
    // The size test comes first so that l[key.size()] lies inside the line. The test for a space
    // stops a longer word that merely begins with the key.
    if (l.size() < key.size() + 1 || l.substr(0, key.size()) != key || l[key.size()] != ' ')
        return false;
    value = l.substr(key.size() + 1);
    return true;
}

// Takes one number off the front and leaves the rest for the next call: "1 1700 25 5000" gives 1,
// then 1700, 25 and 5000. The blanks are removed here because from_chars does not skip them.
template <typename T> bool number(std::string_view& text, T& out) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc())
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

std::optional<PageSnapshot> parse(std::string_view text, const std::string& source) {
    if (text.substr(0, kMagic.size()) != kMagic)
        return std::nullopt;
    std::size_t at = kMagic.size();
    std::string_view value;
    if (!line(text, at, "source", value) || value != source)
        return std::nullopt;
    PageSnapshot snapshot;
    // from_chars also accepts "nan" and "inf", hence the finite test.
    if (!line(text, at, "read", value) || !number(value, snapshot.readAt) || !std::isfinite(snapshot.readAt))
        return std::nullopt;
    int present = 0;
    if (!line(text, at, "stamp", value) || !number(value, present) || !number(value, snapshot.stamp.seconds) ||
        !number(value, snapshot.stamp.nanoseconds) || !number(value, snapshot.stamp.size))
        return std::nullopt;
    snapshot.stamp.present = present == 1;
    std::size_t length = 0;
    if (!line(text, at, "length", value) || !number(value, length))
        return std::nullopt;
    if (at >= text.size() || text[at] != '\n')
        return std::nullopt;
    ++at;
    // A file cut short (or grown) is not a snapshot: the rename makes a
    // whole one appear at once, so this is damage.
    if (text.size() - at != length)
        return std::nullopt;
    snapshot.bytes.assign(text.substr(at));
    return snapshot;
}

// The whole file, not through a link, only a plain file of a sane size.
bool readBounded(const std::filesystem::path& file, std::string& out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st {};
    // Checked on the open descriptor, so the file tested is the one read even if the path is
    // replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSnapshot) {
        ::close(fd);
        return false;
    }
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // One read may return less than asked for. End of file or an error stops the loop early and
    // still returns true; parse then rejects the shortened text.
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(done);
    return true;
}

} // namespace

SnapshotStore::SnapshotStore(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path SnapshotStore::defaultRoot() { return platform::cacheDirectory() / "snapshots"; }

std::filesystem::path SnapshotStore::directoryFor(const std::string& dataDir) const {
    char key[17];
    // Sixteen hex digits, padded with zeros, and the terminating null fill the key exactly.
    std::snprintf(key, sizeof key, "%016" PRIx64, fnv1a(dataDir));
    return root_ / key;
}

bool SnapshotStore::keep(const std::string& dataDir, const std::string& name, std::string_view bytes,
                         const platform::FileStamp& stamp, platform::SerialDate readAt) {
    // The name must be a single path component, or the file would land outside the directory for
    // dataDir.
    if (!enabled() || name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        (dataDir + name).find('\n') != std::string::npos)
        return false;
    const std::filesystem::path dir = directoryFor(dataDir);
    const std::filesystem::path file = dir / name;
    auto known = kept_.find(file);
    if (known == kept_.end()) {
        // The first look at this page since start: what an earlier run kept.
        std::string old;
        std::optional<PageSnapshot> existing;
        if (readBounded(file, old))
            existing = parse(old, dataDir + name);
        // existing still tests true after its bytes are moved out, so the next line can tell a
        // kept empty page from no snapshot.
        known = kept_.emplace(file, existing ? std::move(existing->bytes) : std::string()).first;
        // With equal bytes, here or in the branch below, the file keeps the read time and stamp it
        // was written with.
        if (existing && known->second == bytes)
            return true;
    } else if (known->second == bytes) {
        return true;
    }
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return false;
    // Other members' whereabouts: for this member only.
    ::chmod(root_.c_str(), 0700);
    ::chmod(dir.c_str(), 0700);
    std::string content = header(dataDir + name, stamp, readAt, bytes.size());
    content.append(bytes);
    if (!platform::writeFileAtomic(file, content).ok())
        return false;
    // Only after a successful write: until then kept_ holds the earlier bytes, so bytes that
    // differ from them are tried again at the next call.
    known->second.assign(bytes);
    ++writes_;
    return true;
}

std::optional<PageSnapshot> SnapshotStore::find(const std::string& dataDir, const std::string& name) const {
    if (!enabled() || name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    std::string text;
    if (!readBounded(directoryFor(dataDir) / name, text))
        return std::nullopt;
    return parse(text, dataDir + name);
}

std::string describeAge(double days) {
    // A negative age, as after a clock was set back, counts as zero.
    if (!std::isfinite(days) || days < 0)
        days = 0;
    // Rounded once, then only whole numbers are divided: 0.0003 days is 0.43 minutes, "under a
    // minute"; 0.0004 days is 0.58, "1 minute".
    const long minutes = std::lround(days * 24 * 60);
    if (minutes < 1)
        return "under a minute";
    auto unit = [](long n, const char* one) {
        return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
    };
    if (minutes < 60)
        return unit(minutes, "minute");
    const long hours = minutes / 60;
    if (hours < 24)
        return unit(hours, "hour") + (minutes % 60 ? " " + unit(minutes % 60, "minute") : "");
    // Minutes are dropped from a day on: 1480 minutes is 24 hours 40 minutes and gives "1 day";
    // 1500 gives "1 day 1 hour".
    return unit(hours / 24, "day") + (hours % 24 ? " " + unit(hours % 24, "hour") : "");
}

} // namespace korvant::board
