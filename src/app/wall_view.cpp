/*
 * Keeps a read-only picture of several groups' pages for a wall display. onLoad reads the settings
 * and the group list and takes a first look; after that onTick drives the clock text, the timed
 * looks and the change of screens, while onNotice looks at once. A look compares file stamps and
 * reads just the pages whose stamp moved. When the share is gone the last rows stay up, or a
 * snapshot where a group has none, and staleText tells their age. Whoever draws follows changes
 * through the revision counters.
 */
#include "app/wall_view.h"

#include "app/board_settings.h"
#include "board/page_store.h"

#include <algorithm>
#include <cmath>

namespace korvant::app {
namespace {

constexpr double kSecondsPerDay = 86400.0;

// An out-of-range value gives the fallback, not the nearest bound: 700 with limits 5 to 600 and
// fallback 15 becomes 15.
int clampInt(int value, int low, int high, int otherwise) {
    return value < low || value > high ? otherwise : value;
}

// Rows without a name are left out, so positions in the result do not match the page; the page's
// row number is kept in the entry.
std::vector<WallRow> rowsOf(const board::BoardPage& page) {
    std::vector<WallRow> rows;
    for (int i = 1; i <= board::kRows; ++i) {
        const board::MemberRow& r = page.row(i);
        if (r.Name.empty())
            continue;
        rows.push_back({i, r.Name.text(), r.Presence.text() == "2", r.WhereaboutsText.text(), r.ReturnText.text()});
    }
    return rows;
}

// Compares the five fields rowsOf fills, so a page saved with other changes does not count as a
// new picture.
bool sameRows(const std::vector<WallRow>& a, const std::vector<WallRow>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].row != b[i].row || a[i].name != b[i].name || a[i].out != b[i].out ||
            a[i].whereabouts != b[i].whereabouts || a[i].returnText != b[i].returnText)
            return false;
    }
    return true;
}

std::string clockOf(platform::SerialDate date) {
    const platform::DateTime t = platform::fromSerial(date);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", t.hour, t.minute);
    return text;
}

} // namespace

WallSettings readWallSettings(const std::filesystem::path& settingsFile, int groupCount) {
    WallSettings s;
    BoardSettings board;
    readOtherSettings(board, settingsFile);
    s.interval = board.Interval;
    s.cycleSeconds = clampInt(readProfileInt16("Wall", "Cycle", 15, settingsFile), 5, 600, 15);
    s.start = readProfileInt16("Wall", "Start", 0, settingsFile) == 1;
    // "1,3,5" or "1 3 5"; numbers outside 1 to Groups and repeats are left out.
    const std::string list = readProfileText("Wall", "Groups", settingsFile);
    // -1 means no digit read yet, which take rejects, so doubled separators do no harm. With 20
    // groups "3,,25,3" gives just 3: 25 is out of range and the second 3 a repeat.
    int number = -1;
    auto take = [&] {
        if (number >= 1 && number <= groupCount &&
            std::find(s.groups.begin(), s.groups.end(), number) == s.groups.end())
            s.groups.push_back(number);
        number = -1;
    };
    for (char c : list) {
        if (c >= '0' && c <= '9')
            number = std::min(1000, (number < 0 ? 0 : number * 10) + (c - '0'));
        else
            take();
    }
    // The last number has no separator after it to trigger this.
    take();
    // An absent list, or one with no usable number, means all the groups in order.
    if (s.groups.empty()) {
        for (int n = 1; n <= groupCount; ++n)
            s.groups.push_back(n);
    }
    return s;
}

bool wallWanted(const std::vector<std::string>& arguments, const std::filesystem::path& settingsFile) {
    if (std::find(arguments.begin(), arguments.end(), "--wall") != arguments.end())
        return true;
    return readProfileInt16("Wall", "Start", 0, settingsFile) == 1;
}

// Picks the grid with the tallest text line. If all groups together would fall below minLine, k
// drops one at a time until the line is tall enough or one group is left, and the rest go to
// further screens.
WallPlan planWall(int groups, int width, int height) {
    WallPlan best;
    groups = std::max(1, groups);
    width = std::max(1, width);
    height = std::max(1, height);
    const int minLine = std::max(8, height / kWallMinLineDivisor);
    // The largest line for k groups on one screen, and its grid.
    auto fit = [&](int k) {
        WallPlan plan;
        for (int columns = 1; columns <= k; ++columns) {
            // Rounds up: 7 groups in 3 columns need 3 rows.
            const int rows = (k + columns - 1) / columns;
            // The header takes two lines, the warning strip (kept free even
            // when not shown, so nothing moves when it appears) one, and each
            // panel a quarter line of gap.
            const double byHeight = height / (kWallHeaderLines + 1 + rows * (kWallPanelLines + 0.25));
            const double byWidth = static_cast<double>(width) / columns / kWallPanelWidthInLines;
            const int line = static_cast<int>(std::floor(std::min(byHeight, byWidth)));
            // Strictly larger, so on a tie the grid with fewer columns stays.
            if (line > plan.line) {
                plan.line = line;
                plan.columns = columns;
                plan.rows = rows;
            }
        }
        plan.perScreen = k;
        return plan;
    };
    best = fit(groups);
    if (best.line < minLine) {
        // Too many for one screen: as many as still read well, cycled.
        int k = groups - 1;
        while (k > 1 && fit(k).line < minLine)
            --k;
        best = fit(std::max(1, k));
    }
    // Rounds up: 10 groups at 4 per screen take 3 screens.
    best.screens = (groups + best.perScreen - 1) / best.perScreen;
    return best;
}

WallView::WallView(const platform::Clock& clock, StartupPaths paths)
    : clock_(clock), paths_(std::move(paths)) {}

void WallView::onLoad() {
    const std::filesystem::path ini = paths_.settingsDir / "KORVANT.INI";
    groupCount_ = clampInt(readProfileInt16("Option", "Groups", 20, ini), 1, board::kMaxGroups, board::kMaxGroups);
    settings_ = readWallSettings(ini, groupCount_);
    // GROUPS.DAT is joined on as plain text below, so the directory must end in a slash.
    std::string program = paths_.programDir.string();
    if (program.empty() || program.back() != '/')
        program += '/';
    // A configured directory that cannot be reached is not replaced by the
    // program's: the wall waits for the share and says so meanwhile.
    const std::string configured = readProfileText("Option", "DataDir", ini);
    dataDir_ = configured.empty() ? program : normaliseDirectory(configured);
    dataDirPath_ = dataDir_;
    groupsFile_ = dataDir_ + "GROUPS.DAT";
    // The entries must exist before loadGroupList, which fills in titles and files of those
    // already there.
    groups_.clear();
    for (int n : settings_.groups) {
        WallGroup g;
        g.group = n;
        groups_.push_back(std::move(g));
    }
    loadGroupList();
    const platform::SerialDate now = clock_.now();
    clockText_ = platform::formatClock(now);
    // Whole minutes since the day count began. The small addition keeps a time exactly on the
    // minute from falling into the one before through rounding.
    clockMinute_ = static_cast<long long>(std::floor(now * 1440 + 1e-6));
    look();
    lastCycle_ = now;
    changed();
}

void WallView::loadGroupList() {
    board::loadGroupList(dataDir_, groupCount_, table_);
    for (WallGroup& g : groups_) {
        const board::GroupEntry& entry = table_.group(g.group);
        const std::string title =
            entry.Title.empty() ? "Group " + std::to_string(g.group) : entry.Title.text();
        if (title != g.title || entry.PageFile.text() != g.pageFile) {
            if (entry.PageFile.text() != g.pageFile)
                g.stamp = platform::FileStamp::none(); // another file: read it afresh
            g.title = title;
            g.pageFile = entry.PageFile.text();
            g.file = board::boardFilePath(dataDir_, g.pageFile);
            changed();
        }
    }
}

// Just for a group with no rows yet, so rows read earlier are not replaced. currentAt takes the
// snapshot's own reading time, which keeps the age in staleText true.
void WallView::showSnapshotOf(WallGroup& group) {
    if (group.shown)
        return;
    if (auto snapshot = snapshots_.find(dataDir_, group.pageFile)) {
        group.rows = rowsOf(board::parsePageFile(snapshot->bytes).page);
        group.shown = true;
        group.currentAt = snapshot->readAt;
        changed();
    }
}

// False means the page could not be read; look uses it to judge the whole share. A group without a
// file, a missing page and a page busy being saved all return true.
bool WallView::lookAt(WallGroup& group, platform::SerialDate now) {
    const auto& file = group.file;
    if (!file) {
        if (!group.rows.empty() || !group.shown) {
            group.rows.clear();
            group.shown = true;
            changed();
        }
        group.currentAt = now;
        return true;
    }
    platform::FileStamp stamp;
    const platform::IoError error = platform::readStamp(*file, stamp);
    // A missing page is an empty one, not a failure: the read is skipped below and rows stays
    // empty.
    if (error.kind == platform::IoErrorKind::missing) {
        stamp = platform::FileStamp::none();
    } else if (!error.ok()) {
        group.failing = true;
        return false;
    }
    // Same stamp, so the rows on show are still current: only their time moves on and the file is
    // not opened.
    if (group.shown && stamp == group.stamp) {
        group.currentAt = now;
        group.failing = false;
        return true;
    }
    std::vector<WallRow> rows;
    if (stamp.present) {
        ++reads_;
        const board::PageLoad load = board::loadPageFile(*file);
        if (!load.error.ok() || load.read.cutShort) {
            // Being saved under the lock, or cut: the next look tries again.
            group.failing = !load.error.busy();
            return load.error.busy();
        }
        rows = rowsOf(load.read.page);
        // The load's own stamp replaces the earlier one, as the file may have changed in between.
        stamp = load.stamp;
    }
    group.stamp = stamp;
    group.currentAt = now;
    group.failing = false;
    if (!group.shown || !sameRows(rows, group.rows)) {
        group.rows = std::move(rows);
        group.shown = true;
        changed();
    }
    return true;
}

bool WallView::look() {
    const unsigned before = revision_;
    const platform::SerialDate now = clock_.now();
    // Set for looks from onNotice too, so a notice puts off the next timed look by a full
    // interval.
    lastLook_ = now;
    ++looks_;
    // The directory's own stamp tells a share that is gone (unmounted,
    // server off) from pages that do not exist: never show "nobody" then.
    platform::FileStamp dirStamp;
    const platform::IoError dirError = platform::readStamp(dataDirPath_, dirStamp);
    bool reachable = dirError.ok();
    if (reachable) {
        platform::FileStamp groupsStamp;
        const platform::IoError groupsError = platform::readStamp(groupsFile_, groupsStamp);
        if (groupsError.ok() || groupsError.kind == platform::IoErrorKind::missing) {
            // The second test catches a group list that was there before and is now gone.
            if (groupsStamp != groupsStamp_ || (!groupsError.ok() && groupsStamp_.present)) {
                groupsStamp_ = groupsError.ok() ? groupsStamp : platform::FileStamp::none();
                loadGroupList();
            }
        } else {
            reachable = false;
        }
    }
    if (reachable) {
        bool all = true;
        // lookAt stands first in the test: the other way round, one failure would skip the groups
        // after it.
        for (WallGroup& g : groups_)
            all = lookAt(g, now) && all;
        // One group that is not failing is enough to call the share reachable; staleText then
        // reports the failing pages by themselves.
        reachable = all || std::any_of(groups_.begin(), groups_.end(), [](const WallGroup& g) { return !g.failing; });
    }
    if (!reachable) {
        // Set at the first failed look only, so the warning names when the trouble began; 0 means
        // the share is reachable.
        if (unreachableSince_ == 0) {
            unreachableSince_ = now;
            changed();
        }
        for (WallGroup& g : groups_)
            showSnapshotOf(g);
    } else if (unreachableSince_ != 0) {
        unreachableSince_ = 0;
        changed();
    }
    return revision_ != before;
}

void WallView::onTick() {
    const platform::SerialDate now = clock_.now();
    // The clock shows minutes: its text is made only when the minute turns.
    const auto minute = static_cast<long long>(std::floor(now * 1440 + 1e-6));
    if (minute != clockMinute_) {
        clockMinute_ = minute;
        clockText_ = platform::formatClock(now);
        ++clockRevision_;
        if (unreachableSince_ != 0)
            changed(); // the age of a stale view
    }
    // Half a second of slack lets a tick that comes slightly early count: with an interval of 10,
    // a tick at 9.6 seconds looks instead of waiting for the next one.
    if ((now - lastLook_) * kSecondsPerDay >= settings_.interval - 0.5)
        look();
    if (screens() > 1 && (now - lastCycle_) * kSecondsPerDay >= settings_.cycleSeconds - 0.5) {
        screen_ = (screen_ + 1) % screens();
        lastCycle_ = now;
        changed();
    }
}

void WallView::onNotice() { look(); }

void WallView::setPerScreen(int perScreen) {
    // perScreen_ divides in screens, so it must not be 0.
    perScreen = std::max(1, perScreen);
    if (perScreen == perScreen_)
        return;
    perScreen_ = perScreen;
    // With 10 groups, going from 2 to 5 per screen leaves 2 screens, so screen 4 no longer exists
    // and the cycle starts over.
    if (screen_ >= screens())
        screen_ = 0;
    changed();
}

// Rounds up, and gives 1 even without groups.
int WallView::screens() const {
    const int n = static_cast<int>(groups_.size());
    return std::max(1, (n + perScreen_ - 1) / perScreen_);
}

std::vector<const WallGroup*> WallView::groupsOnScreen() const {
    std::vector<const WallGroup*> shown;
    // Screen 2 at 4 per screen starts at index 8; with 10 groups it shows the last two.
    const std::size_t first = static_cast<std::size_t>(screen_) * static_cast<std::size_t>(perScreen_);
    for (std::size_t i = first; i < groups_.size() && i < first + static_cast<std::size_t>(perScreen_); ++i)
        shown.push_back(&groups_[i]);
    return shown;
}

std::string WallView::staleText() const {
    const platform::SerialDate now = clock_.now();
    if (unreachableSince_ == 0) {
        const bool someFailing =
            std::any_of(groups_.begin(), groups_.end(), [](const WallGroup& g) { return g.failing; });
        return someFailing ? "Some pages cannot be read just now: they show their last known state" : "";
    }
    // The warning gives the age of the oldest group shown, so no group is older than it says. 0
    // means none is shown yet.
    platform::SerialDate oldest = 0;
    for (const WallGroup& g : groups_) {
        if (g.shown && (oldest == 0 || g.currentAt < oldest))
            oldest = g.currentAt;
    }
    std::string text = "The file server cannot be reached (since " + clockOf(unreachableSince_) + "). ";
    if (oldest == 0)
        return text + "Nothing to show yet.";
    return text + "Shown as of " + clockOf(oldest) + ", " + board::describeAge(now - oldest) + " ago.";
}

// Groups without a valid page file add no path.
std::vector<std::filesystem::path> WallView::watchedPaths() const {
    std::vector<std::filesystem::path> paths{dataDir_, dataDir_ + "GROUPS.DAT"};
    for (const WallGroup& g : groups_) {
        if (auto file = board::boardFilePath(dataDir_, g.pageFile))
            paths.push_back(*file);
    }
    return paths;
}

} // namespace korvant::app
