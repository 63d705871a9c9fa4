#pragma once
// The settings' value forms over the profile functions, shared by the board
// window and korvant-board so both read KORVANT.INI the same way.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvant::platform {

// The low 16 bits of the profile layer's value: "-4" gives -4, "99999" -31073.
std::int16_t readProfileInt16(std::string_view section, std::string_view key, int defaultValue,
                              const std::filesystem::path& settingsFile);
// A text setting: at most 127 characters (a buffer of 128), blanks trimmed.
std::string readProfileText(std::string_view section, std::string_view key,
                            const std::filesystem::path& settingsFile);
// Decimal text; the result is not looked at.
void writeProfileInt(std::string_view section, std::string_view key, long value,
                     const std::filesystem::path& settingsFile);

// A directory setting on Linux: '\' becomes '/', and '/' is appended unless
// the text already ends with it.
std::string normaliseDirectory(std::string dir);

} // namespace korvant::platform
