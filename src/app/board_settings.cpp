/*
 * Moves the settings between the profile files and one BoardSettings, which the rest of the
 * program shares. The three read functions fill it with a default for each missing number and
 * replace some out-of-range values, so later code can use those fields unchecked until something
 * changes them. At exit the current fields go back through writeProfileIntOver, except the jump
 * mark, which is written straight to the member's own file.
 */
#include "app/board_settings.h"

#include <cmath>

namespace korvant::app {

namespace {

// Geometry is stored as whole twips; written back as the nearest whole number.
void writeTwips(std::string_view key, float value, const SettingsFiles& files) {
    platform::writeProfileIntOver("Save", key, std::lround(value), files);
}

std::int16_t flag(std::int16_t value) {
    return value == 0 || value == 1 ? value : 0;
}

} // namespace

// These values are taken as read, with no range check. The defaults repeat the initial values in
// BoardSettings, so change both together.
void readSaveSettings(BoardSettings& s, const SettingsFiles& f) {
    s.GroupIndex = readProfileInt16("Save", "GroupIndex", 1, f);
    s.SelectorLevel = readProfileInt16("Save", "SelectorLevel", 1, f);
    s.WindowTop = readProfileInt16("Save", "WindowTop", 0, f);
    s.WindowLeft = readProfileInt16("Save", "WindowLeft", 0, f);
    s.WindowHeight = readProfileInt16("Save", "WindowHeight", 6735, f);
    s.WindowWidth = readProfileInt16("Save", "WindowWidth", 8730, f);
}

void readZoomSettings(BoardSettings& s, const SettingsFiles& f) {
    s.WzoomTop = readProfileInt16("Save", "WzoomTop", 240, f);
    s.WzoomLeft = readProfileInt16("Save", "WzoomLeft", 3600, f);
    s.WzoomHeight = readProfileInt16("Save", "WzoomHeight", 6165, f);
    s.WzoomWidth = readProfileInt16("Save", "WzoomWidth", 5235, f);
    s.WzoomState = readProfileInt16("Save", "WzoomState", 0, f);
}

void readOtherSettings(BoardSettings& s, const SettingsFiles& f) {
    s.Interval = readProfileInt16("Refresh", "Interval", 5, f);
    // A value out of range is replaced by the default, not moved to the nearest limit: 2 and 31
    // both become 5.
    if (s.Interval < 3 || s.Interval > 30)
        s.Interval = 5;
    s.RefreshWhenIcon = flag(readProfileInt16("Refresh", "RefreshWhenIcon", 0, f));
    s.AutoClear = flag(readProfileInt16("Option", "AutoClear", 0, f));
    s.Groups = readProfileInt16("Option", "Groups", 20, f);
    if (s.Groups < 1 || s.Groups > 20)
        s.Groups = 20;
    s.JumpGroup = readProfileInt16("Jump", "Group", 1, f);
    s.JumpRow = readProfileInt16("Jump", "Whereabouts", 0, f);
    s.LinkScreenSaver = readProfileInt16("Option", "LinkScreenSaver", 0, f);
    s.ScreenSaverLeft = readProfileText("Option", "ScreenSaverLeft", f);
    s.ScreenSaverRight = readProfileText("Option", "ScreenSaverRight", f);
    s.Insert = readProfileInt16("Option", "Insert", 0, f);
    s.Direct = readProfileInt16("Option", "Direct", 0, f);
    s.PastHours = readProfileInt16("Option", "PastHours", 0, f);
    // Unlike flag(), any value but 0 means on here, so an odd number such as 7 gives 1, the
    // default, where flag() would give 0.
    s.ReturnOverdue = readProfileInt16("Option", "ReturnOverdue", 1, f) == 0 ? 0 : 1;
    s.FollowSession = flag(readProfileInt16("Option", "FollowSession", 0, f));
    s.FollowSessionHours = readProfileInt16("Option", "FollowSessionHours", 8, f);
    // Only a negative number is replaced; 0 is kept as a valid choice.
    if (s.FollowSessionHours < 0)
        s.FollowSessionHours = 8;
    s.TrayIcon = readProfileInt16("Option", "TrayIcon", 1, f) == 0 ? 0 : 1;
    s.NotifyWhenBack = readProfileInt16("Option", "NotifyWhenBack", 1, f) == 0 ? 0 : 1;
}

void writeExitSettings(const BoardSettings& s, bool minimised, const SettingsFiles& f) {
    platform::writeProfileIntOver("Save", "GroupIndex", s.GroupIndex, f);
    platform::writeProfileIntOver("Save", "SelectorLevel", s.SelectorLevel, f);
    // When minimised, the nine window keys keep what the file already holds from before.
    if (!minimised) {
        writeTwips("WindowTop", s.WindowTop, f);
        writeTwips("WindowLeft", s.WindowLeft, f);
        writeTwips("WindowHeight", s.WindowHeight, f);
        writeTwips("WindowWidth", s.WindowWidth, f);
        writeTwips("WzoomTop", s.WzoomTop, f);
        writeTwips("WzoomLeft", s.WzoomLeft, f);
        writeTwips("WzoomHeight", s.WzoomHeight, f);
        writeTwips("WzoomWidth", s.WzoomWidth, f);
        writeTwips("WzoomState", s.WzoomState, f);
    }
    // JumpRow 0 means no mark is set in this run, and the Jump keys then stay as the file has
    // them.
    if (s.JumpRow != 0)
        writeJumpMark(s, f.own);
    platform::writeProfileIntOver("Option", "LinkScreenSaver", s.LinkScreenSaver, f);
    platform::writeProfileIntOver("Option", "Insert", s.Insert, f);
    platform::writeProfileIntOver("Option", "Direct", s.Direct, f);
    platform::writeProfileIntOver("Option", "PastHours", s.PastHours, f);
    // This is the checked value: a 60 in the file was read as 5, so 5 is passed on here unless it
    // was changed during the run.
    platform::writeProfileIntOver("Refresh", "Interval", s.Interval, f);
    platform::writeProfileIntOver("Refresh", "RefreshWhenIcon", s.RefreshWhenIcon, f);
    platform::writeProfileIntOver("Option", "AutoClear", s.AutoClear, f);
    platform::writeProfileIntOver("Option", "Groups", s.Groups, f);
}

// Group and row only mean something as a pair, so both are written together.
void writeJumpMark(const BoardSettings& s, const std::filesystem::path& f) {
    writeProfileInt("Jump", "Group", s.JumpGroup, f);
    writeProfileInt("Jump", "Whereabouts", s.JumpRow, f);
}

} // namespace korvant::app
