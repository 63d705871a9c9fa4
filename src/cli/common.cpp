/*
 * Finds out which board the commands work on and gives them shared ways to report, wait and print
 * times. Opening a board reads the settings first, because they decide the data directory and the
 * number of groups, and then loads the group list from that directory. The group and path lookups
 * work on that opened board and hand their reason back in a string, leaving the caller to print
 * it. Retrying rests on one deadline fixed when the Retry object is made, so it should be created
 * just before the first attempt.
 */
#include "cli/common.h"

#include "platform/clock.h"
#include "platform/desktop_dirs.h"
#include "platform/files.h"
#include "platform/profile_values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <thread>

namespace korvant::cli {
namespace {

// Gives a directory one spelling, so that chooseDataDir can compare two as plain text:
// "/srv/board" and "/srv/board/" come out the same.
std::string withSlash(const std::filesystem::path& dir) {
    std::string text = dir.string();
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

} // namespace

Settings readSettings(const platform::SettingsFiles& iniFile) {
    Settings settings;
    settings.iniFile = iniFile.own;
    int groups = platform::readProfileInt16("Option", "Groups", 20, iniFile);
    // A count out of range is not moved to the nearest limit: 0 or -3 gives the full kMaxGroups,
    // just as too large a number does.
    settings.groups = (groups < 1 || groups > board::kMaxGroups) ? board::kMaxGroups : groups;
    int index = platform::readProfileInt16("Save", "GroupIndex", 1, iniFile);
    // The window takes an index outside the list as it comes; here it only
    // chooses the group shown when none is named, so keep it on the list.
    settings.groupIndex = (index < 1 || index > settings.groups) ? 1 : index;
    settings.configuredDataDir = platform::readProfileText("Option", "DataDir", iniFile);
    std::string bytes;
    // The profile calls above return only values, so the file is read once more just to learn
    // whether it can be. A missing file is normal and leaves iniUnread empty; the bytes are not
    // used.
    if (const platform::IoError error = platform::readWholeFile(iniFile.own, bytes);
        !error.ok() && error.kind != platform::IoErrorKind::missing)
        settings.iniUnread = error.describe();
    return settings;
}

// A directory from the command line wins outright: it is not tested and nothing replaces it. Only
// the configured one can fall back to fallbackDir, and fellBack and wanted then let the caller say
// so.
DataDirChoice chooseDataDir(const Settings& settings, const std::optional<std::string>& override,
                            const std::filesystem::path& fallbackDir) {
    DataDirChoice choice;
    if (override) {
        const std::filesystem::path given{override->empty() ? std::string()
                                                            : platform::normaliseDirectory(*override)};
        std::error_code ignored;
        std::filesystem::path absolute = std::filesystem::absolute(given, ignored);
        choice.dataDir = withSlash(absolute.empty() ? given : absolute);
        return choice;
    }
    const std::string programText = withSlash(fallbackDir);
    const std::string wanted = settings.configuredDataDir.empty()
                                   ? programText
                                   : platform::normaliseDirectory(settings.configuredDataDir);
    // The fallback directory itself is not tested, as there is nothing further to fall back to.
    if (wanted != programText && !platform::canListDirectory(wanted)) {
        choice.fellBack = true;
        choice.wanted = wanted;
        choice.dataDir = programText;
        return choice;
    }
    choice.dataDir = wanted;
    return choice;
}

Board openBoard(const std::optional<std::string>& dataDirOverride) {
    Board board;
    board.settings = readSettings(
        {platform::settingsDirectory() / "KORVANT.INI", platform::systemSettingsFiles("KORVANT.INI")});
    if (!board.settings.iniUnread.empty())
        warn("settings file " + board.settings.iniFile.string() + " not read (" + board.settings.iniUnread +
             "); its settings are not used");
    DataDirChoice choice = chooseDataDir(board.settings, dataDirOverride,
                                         platform::fallbackDataDirectory(platform::programDirectory()));
    if (choice.fellBack) {
        warn("data directory " + choice.wanted + " cannot be reached; using " + choice.dataDir +
             " as the board does");
    }
    board.dataDir = choice.dataDir;
    board.groupRead = board::loadGroupList(board.dataDir, board.settings.groups, board.table);
    return board;
}

// Turns a number or an exact title into a group number. An argument made up of digits is always a
// number, so a group titled "12" cannot be reached by that title.
std::optional<int> resolveGroup(const Board& board, std::string_view argument, std::string& error) {
    const int groups = board.settings.groups;
    if (!argument.empty() && argument.find_first_not_of("0123456789") == std::string_view::npos) {
        int number = 0;
        for (char c : argument) {
            number = number * 10 + (c - '0');
            // Stops before a long argument can overflow the int: "99999999999" ends at 9999 and is
            // refused below. This holds as long as the number of groups does not exceed 1000.
            if (number > 1000) {
                break;
            }
        }
        if (number >= 1 && number <= groups) {
            return number;
        }
        error =
            "group " + std::string(argument) + " does not exist (groups 1 to " + std::to_string(groups) + ")";
        return std::nullopt;
    }
    std::optional<int> found;
    for (int n = 1; n <= groups; ++n) {
        // An empty argument matches nothing, so it cannot pick a group that has no title. The loop
        // runs on after a match to catch duplicate titles.
        if (!argument.empty() && board.table.group(n).Title.text() == argument) {
            if (found) {
                error = "more than one group is titled \"" + std::string(argument) + "\"; give its number";
                return std::nullopt;
            }
            found = n;
        }
    }
    if (!found) {
        error = "no group is titled \"" + std::string(argument) + "\"";
    }
    return found;
}

std::optional<std::filesystem::path> pagePath(const Board& board, int group, std::string& error) {
    const std::string& name = board.table.group(group).PageFile.text();
    auto path = board::boardFilePath(board.dataDir, name);
    if (!path) {
        error = name.empty() ? "group " + std::to_string(group) + " has no page file name in GROUPS.DAT"
                             : "group " + std::to_string(group) + ": page file name \"" + name +
                                   "\" in GROUPS.DAT is not a plain file name in the data directory";
    } else if (const std::string problem = board::pageNameProblem(board.table, group); !problem.empty()) {
        error = "group " + std::to_string(group) + ": page file name \"" + name + "\" in GROUPS.DAT " + problem;
        // The name is a plain file name, but pageNameProblem, which is given the whole table,
        // objects to it, so the path already built must be dropped.
        path.reset();
    }
    return path;
}

std::optional<std::filesystem::path> backupPath(const Board& board, int group, std::string& error) {
    // A page that is refused gets no backup path either, and error then carries the page's reason.
    if (!pagePath(board, group, error)) {
        return std::nullopt;
    }
    const std::string name = board::backupName(board.table.group(group).PageFile.text());
    auto path = board::boardFilePath(board.dataDir, name);
    if (!path) {
        error = "group " + std::to_string(group) + ": backup name \"" + name + "\" is not a plain file name";
    }
    return path;
}

void complain(std::string_view text) {
    std::cerr << "korvant-board: " << text << '\n';
}

void warn(std::string_view text) {
    std::cerr << "korvant-board: warning: " << text << '\n';
}

std::string fileError(const std::filesystem::path& file, const platform::IoError& error) {
    std::string reason = error.describe();
    // ELOOP is what the system reports when a link is met by an open that may not follow one. The
    // explanation is added only if the description lacks it.
    if (error.code == ELOOP && reason.find("symbolic link") == std::string::npos) {
        reason += " (a symbolic link; board files are never written through one)";
    }
    return file.string() + ": " + reason;
}

std::string busyReason(const std::filesystem::path& file, const platform::IoError& error) {
    return file.string() + ": another copy is editing or reading this page (" + error.describe() + ")";
}

// Negative seconds count as 0, and 2.5 becomes 2500 ms. The steady clock keeps the deadline right
// when the system time is changed.
Retry::Retry(double seconds)
    : deadline_(std::chrono::steady_clock::now() +
                std::chrono::milliseconds(static_cast<long long>(std::max(0.0, seconds) * 1000.0))),
      random_(std::random_device{}()) {}

// Sleeps and returns true while time is left; at the deadline it returns false without sleeping.
// The random pause keeps two waiting copies from colliding in step.
bool Retry::again() {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline_) {
        return false;
    }
    std::uniform_int_distribution<int> pause(100, 400);
    auto wait = std::chrono::milliseconds(pause(random_));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
    // The pause is cut to the time left: with 150 ms to go and 300 drawn it sleeps 150, which
    // allows one last attempt at about the deadline.
    std::this_thread::sleep_for(std::min(wait, left));
    ++attempts_;
    return true;
}

namespace {
bool inDateRange(double serial) {
    // 1 Jan 100 to 31 Dec 9999, the dates the board can hold.
    return std::isfinite(serial) && serial >= -657434.0 && serial < 2958466.0;
}
} // namespace

// Zero stands for no time and gives an empty text. A value out of range is shown raw, 1e7 as
// "(1e+07)", and never reaches fromSerial.
std::string formatLocal(double serial) {
    if (serial == 0) {
        return {};
    }
    if (!inDateRange(serial)) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "(%g)", serial);
        return buffer;
    }
    const platform::DateTime t = platform::fromSerial(serial);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute);
    return buffer;
}

// Unlike formatLocal, this gives an empty text for values out of range too, so a result is either
// a proper timestamp or nothing.
std::string formatIso(double serial) {
    if (serial == 0 || !inDateRange(serial)) {
        return {};
    }
    const platform::DateTime t = platform::fromSerial(serial);
    struct tm local {};
    // struct tm counts years from 1900 and months from 0, so March 2024 is 124 and 2.
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    // A negative value has mktime work out whether summer time applies on that date.
    local.tm_isdst = -1;
    char offset[24] = "";
    std::time_t when = std::mktime(&local);
    struct tm resolved {};
    // If the offset cannot be found, the timestamp is written without one; the clock time comes
    // from t and not from mktime.
    if (when != static_cast<std::time_t>(-1) && ::localtime_r(&when, &resolved) != nullptr) {
        // The sign is printed apart from the digits, so -210 minutes becomes "-03:30".
        const long minutes = resolved.tm_gmtoff / 60;
        std::snprintf(offset, sizeof offset, "%c%02ld:%02ld", minutes < 0 ? '-' : '+',
                      std::labs(minutes) / 60, std::labs(minutes) % 60);
    }
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%s", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, offset);
    return buffer;
}

} // namespace korvant::cli
