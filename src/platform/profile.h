#pragma once
// Private profile files (KORVANT.INI, Control.INI), read and written the way
// Windows does, because people edit them by hand and share them with Windows.
// Strings are UTF-8 in memory and code page 932 in the file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvant::platform {

std::uint32_t GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                                   const std::filesystem::path& file);

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, std::size_t bufferSize,
                                    const std::filesystem::path& file);

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::filesystem::path& file);

} // namespace korvant::platform
