#pragma once
// What the benchmarks work on: a full page of realistic Japanese text, a
// scratch data directory with its group list, and settings directories for
// copies that share it; and the waits and medians of the measuring programs.

#include "board/group_list.h"
#include "board/page.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvant::bench {

// Every text of every record filled: names, multi-line whereabouts, return
// times, messages, the page message and all 160 list entries (the 100 own
// whereabouts entries included). The texts are set as edited texts, so a
// save must encode every one of them. `variant` changes the row texts a
// little, so that successive saves write different bytes.
board::BoardPage fullPage(int variant = 0);

// Twenty groups with Japanese titles and the default page file names.
board::GroupTable fullGroupTable();

// A directory under $TMPDIR (or /tmp), removed with everything in it.
class ScratchDir {
public:
    explicit ScratchDir(std::string_view prefix = "korvant-bench");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string dir() const { return path_.string() + "/"; } // the DataDir form

private:
    std::filesystem::path path_;
};

void writeBytes(const std::filesystem::path& file, std::string_view bytes);
std::string readBytes(const std::filesystem::path& file);

// Fills `dataDir` with GROUPS.DAT and GROUP01.DAT (the full page); returns
// the page file's path.
std::filesystem::path writeBoardFiles(const std::filesystem::path& dataDir);

// A settings directory's KORVANT.INI for one copy: the data directory, the
// refresh interval, group 1.
void writeSettings(const std::filesystem::path& settingsDir, const std::filesystem::path& dataDir,
                   int interval);

// Monotonic nanoseconds (comparable between processes on one machine).
long long monotonicNs();

// Sleeps until the monotonic clock reads `ns`.
void sleepUntil(long long ns);

// The median of `v` (0 when empty).
double median(std::vector<double> v);

} // namespace korvant::bench
