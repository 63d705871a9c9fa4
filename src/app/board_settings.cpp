#include "app/board_settings.h"

#include "platform/profile.h"

namespace korvant::app {

std::int16_t readProfileInt16(std::string_view section, std::string_view key, int defaultValue,
                              const std::filesystem::path& settingsFile) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(
        platform::GetPrivateProfileInt(section, key, defaultValue, settingsFile) & 0xFFFFu));
}

std::string readProfileText(std::string_view, std::string_view, const std::filesystem::path&) {
    return {};
}
void writeProfileInt(std::string_view, std::string_view, long, const std::filesystem::path&) {}
void readSaveSettings(BoardSettings&, const std::filesystem::path&) {}
void readZoomSettings(BoardSettings&, const std::filesystem::path&) {}
void readOtherSettings(BoardSettings&, const std::filesystem::path&) {}
void writeExitSettings(const BoardSettings&, bool, const std::filesystem::path&) {}
void writeJumpMark(const BoardSettings&, const std::filesystem::path&) {}
std::string normaliseDirectory(std::string dir) {
    return dir;
}

} // namespace korvant::app
