#pragma once
// The settings' value forms over the profile functions, shared by the board
// window and korvant-board so both read KORVANT.INI the same way.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvant::platform {

// A member's settings file over the system-wide ones: a key the member's
// file lacks is taken from the first shared file that has it. Only `own` is
// ever written.
struct SettingsFiles {
    SettingsFiles(std::filesystem::path ownFile, std::vector<std::filesystem::path> sharedFiles = {})
        : own(std::move(ownFile)), shared(std::move(sharedFiles)) {}
    std::filesystem::path own;
    std::vector<std::filesystem::path> shared; // the most important first
};

// The low 16 bits of the profile layer's value: "-4" gives -4, "99999" -31073.
std::int16_t readProfileInt16(std::string_view section, std::string_view key, int defaultValue,
                              const SettingsFiles& settings);
// A text setting: at most 127 characters (a buffer of 128), blanks trimmed.
std::string readProfileText(std::string_view section, std::string_view key, const SettingsFiles& settings);
// Decimal text; the result is not looked at.
void writeProfileInt(std::string_view section, std::string_view key, long value,
                     const std::filesystem::path& settingsFile);

// Exit's write of a setting: when the member's file lacks the key and the
// first system-wide file that has it gives this very value, nothing is
// written, so that a later change by the administrator still reaches the
// member. Otherwise as writeProfileInt into the member's file.
void writeProfileIntOver(std::string_view section, std::string_view key, long value,
                         const SettingsFiles& settings);

// A directory setting on Linux: '\' becomes '/', and '/' is appended unless
// the text already ends with it.
std::string normaliseDirectory(std::string dir);

} // namespace korvant::platform
