#include "app/board_settings.h"

#include "platform/profile.h"

#include <cmath>

namespace korvant::app {

namespace {

constexpr std::size_t kTextBuffer = 128; // 127 characters and the terminator, as the settings always had

std::string trimBlanks(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t begin = 0;
    while (begin < text.size() && blank(text[begin]))
        ++begin;
    std::size_t end = text.size();
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Geometry is stored as whole twips; written back as the nearest whole number.
void writeTwips(std::string_view key, float value, const std::filesystem::path& file) {
    writeProfileInt("Save", key, std::lround(value), file);
}

std::int16_t flag(std::int16_t value) {
    return value == 0 || value == 1 ? value : 0;
}

} // namespace

std::int16_t readProfileInt16(std::string_view section, std::string_view key, int defaultValue,
                              const std::filesystem::path& settingsFile) {
    const std::uint32_t value = platform::GetPrivateProfileInt(section, key, defaultValue, settingsFile);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
}

std::string readProfileText(std::string_view section, std::string_view key,
                            const std::filesystem::path& settingsFile) {
    return trimBlanks(platform::GetPrivateProfileString(section, key, "", kTextBuffer, settingsFile));
}

void writeProfileInt(std::string_view section, std::string_view key, long value,
                     const std::filesystem::path& settingsFile) {
    (void)platform::WritePrivateProfileString(section, key, std::to_string(value), settingsFile);
}

void readSaveSettings(BoardSettings& s, const std::filesystem::path& f) {
    s.GroupIndex = readProfileInt16("Save", "GroupIndex", 1, f);
    s.SelectorLevel = readProfileInt16("Save", "SelectorLevel", 1, f);
    s.WindowTop = readProfileInt16("Save", "WindowTop", 0, f);
    s.WindowLeft = readProfileInt16("Save", "WindowLeft", 0, f);
    s.WindowHeight = readProfileInt16("Save", "WindowHeight", 6735, f);
    s.WindowWidth = readProfileInt16("Save", "WindowWidth", 8730, f);
}

void readZoomSettings(BoardSettings& s, const std::filesystem::path& f) {
    s.WzoomTop = readProfileInt16("Save", "WzoomTop", 240, f);
    s.WzoomLeft = readProfileInt16("Save", "WzoomLeft", 3600, f);
    s.WzoomHeight = readProfileInt16("Save", "WzoomHeight", 6165, f);
    s.WzoomWidth = readProfileInt16("Save", "WzoomWidth", 5235, f);
    s.WzoomState = readProfileInt16("Save", "WzoomState", 0, f);
}

void readOtherSettings(BoardSettings& s, const std::filesystem::path& f) {
    s.Interval = readProfileInt16("Refresh", "Interval", 5, f);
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
}

void writeExitSettings(const BoardSettings& s, bool minimised, const std::filesystem::path& f) {
    writeProfileInt("Save", "GroupIndex", s.GroupIndex, f);
    writeProfileInt("Save", "SelectorLevel", s.SelectorLevel, f);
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
    if (s.JumpRow != 0)
        writeJumpMark(s, f);
    writeProfileInt("Option", "LinkScreenSaver", s.LinkScreenSaver, f);
    writeProfileInt("Option", "Insert", s.Insert, f);
    writeProfileInt("Option", "Direct", s.Direct, f);
    writeProfileInt("Option", "PastHours", s.PastHours, f);
    writeProfileInt("Refresh", "Interval", s.Interval, f);
    writeProfileInt("Refresh", "RefreshWhenIcon", s.RefreshWhenIcon, f);
    writeProfileInt("Option", "AutoClear", s.AutoClear, f);
    writeProfileInt("Option", "Groups", s.Groups, f);
}

void writeJumpMark(const BoardSettings& s, const std::filesystem::path& f) {
    writeProfileInt("Jump", "Group", s.JumpGroup, f);
    writeProfileInt("Jump", "Whereabouts", s.JumpRow, f);
}

std::string normaliseDirectory(std::string dir) {
    for (char& c : dir)
        if (c == '\\')
            c = '/';
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace korvant::app
