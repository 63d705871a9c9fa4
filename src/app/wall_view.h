#pragma once
// The wall display's behaviour: a read-only view of several groups' pages
// for a lobby screen. It never takes the edit lock and never writes a file,
// so it can never keep a member from saving. Like every copy it looks at the
// page files' stamps every refresh interval (sooner on a file notice) and
// reads a page only when its stamp changed. When the share cannot be
// reached it keeps what it shows and says how old that is. Qt-free: the
// binding (wall_window_widget) paints what this holds.

#include "app/board_window.h"
#include "board/group_list.h"
#include "board/page_snapshot.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvant::app {

// [Wall] in KORVANT.INI.
struct WallSettings {
    std::vector<int> groups; // shown in this order; from Groups=1,3,5 (else every group)
    int cycleSeconds = 15;   // Cycle: seconds each screen stays when the groups do not fit, 5 to 600
    int interval = 5;        // the board's refresh interval, [Refresh] Interval
    bool start = false;      // Start=1: the program opens the wall instead of the board
};
WallSettings readWallSettings(const std::filesystem::path& settingsFile, int groupCount);
// Whether the program should open the wall: --wall among the arguments, or Start=1.
bool wallWanted(const std::vector<std::string>& arguments, const std::filesystem::path& settingsFile);

struct WallRow {
    int row = 0;
    std::string name;
    bool out = false;
    std::string whereabouts;
    std::string returnText;
};

struct WallGroup {
    int group = 0;
    std::string title; // the group's title, else "Group n"
    std::string pageFile;
    std::optional<std::filesystem::path> file; // in the data directory, when a plain name
    std::vector<WallRow> rows; // the rows with a name
    platform::FileStamp stamp; // of the text shown
    bool shown = false;        // some version of the page has been shown
    bool failing = false;      // the last look could not read it
    platform::SerialDate currentAt = 0; // when it was last known to be what is shown
};

// How the groups tile a screen: `columns` x `rows` panels of `lines` lines
// each (a title and ten rows), `line` pixels a line, `perScreen` groups on
// a screen, `screens` screens to cycle through.
struct WallPlan {
    int columns = 1;
    int rows = 1;
    int perScreen = 1;
    int screens = 1;
    int line = 0;
};
inline constexpr int kWallPanelLines = 11;
inline constexpr int kWallHeaderLines = 2;
// A panel needs this many lines of width for a name, whereabouts and return.
inline constexpr int kWallPanelWidthInLines = 16;
// The smallest line for a given screen: the height over this many lines.
inline constexpr int kWallMinLineDivisor = 40;
WallPlan planWall(int groups, int width, int height);

class WallView {
public:
    WallView(const platform::Clock& clock, StartupPaths paths);

    // Where the copies of the board on this machine keep their snapshots: a
    // start while the share is off shows the last known pages (read only).
    void readSnapshotsFrom(std::filesystem::path root) { snapshots_ = board::SnapshotStore(std::move(root)); }

    void onLoad();
    // Every second: the clock, the refresh when the interval is over, the
    // next screen when the groups are cycled.
    void onTick();
    // A file notice from this machine: look at once.
    void onNotice();
    // One look at every group's stamp; reads the pages that changed. True
    // when anything shown changed.
    bool look();

    // The binding's plan for its size: how many groups fit on a screen.
    void setPerScreen(int perScreen);

    const WallSettings& settings() const { return settings_; }
    const std::string& dataDir() const { return dataDir_; }
    const std::vector<WallGroup>& groups() const { return groups_; }
    // The groups on the screen shown now.
    std::vector<const WallGroup*> groupsOnScreen() const;
    int screen() const { return screen_; }
    int screens() const;
    const std::string& clockText() const { return clockText_; }
    // Empty while everything shown is current; otherwise what a reader
    // must know: the share cannot be reached, and how old the view is.
    std::string staleText() const;
    // Bumped whenever what is shown changes (the binding repaints then);
    // the clock's turn of the minute alone bumps only clockRevision().
    unsigned revision() const { return revision_; }
    unsigned clockRevision() const { return clockRevision_; }
    // The files whose notices bring a look forward: the data directory,
    // GROUPS.DAT and the page files.
    std::vector<std::filesystem::path> watchedPaths() const;
    int looks() const { return looks_; }
    int reads() const { return reads_; }

private:
    void loadGroupList();
    bool lookAt(WallGroup& group, platform::SerialDate now);
    void showSnapshotOf(WallGroup& group);
    void changed() { ++revision_; }

    const platform::Clock& clock_;
    StartupPaths paths_;
    WallSettings settings_;
    std::string dataDir_;
    std::filesystem::path dataDirPath_, groupsFile_; // made once: a look allocates nothing for them
    long long clockMinute_ = -1;
    int groupCount_ = board::kMaxGroups;
    board::GroupTable table_;
    platform::FileStamp groupsStamp_;
    std::vector<WallGroup> groups_;
    board::SnapshotStore snapshots_; // read only: a start during an outage shows the last known
    platform::SerialDate lastLook_ = 0;
    platform::SerialDate lastCycle_ = 0;
    platform::SerialDate unreachableSince_ = 0; // 0 while the share answers
    int perScreen_ = board::kMaxGroups;
    int screen_ = 0;
    std::string clockText_;
    unsigned revision_ = 0;
    unsigned clockRevision_ = 0;
    int looks_ = 0;
    int reads_ = 0;
};

} // namespace korvant::app
