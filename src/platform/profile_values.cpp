#include "platform/profile_values.h"

#include "platform/profile.h"

namespace korvant::platform {

namespace {

constexpr std::size_t kTextBuffer = 128; // 127 characters and the terminator, as the settings always had

std::string trimBlanks(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t begin = 0;
    while (begin < text.size() && blank(text[begin]))
        ++begin;
    std::size_t end = text.size();
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

std::int16_t readProfileInt16(std::string_view section, std::string_view key, int defaultValue,
                              const std::filesystem::path& settingsFile) {
    const std::uint32_t value = GetPrivateProfileInt(section, key, defaultValue, settingsFile);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
}

std::string readProfileText(std::string_view section, std::string_view key,
                            const std::filesystem::path& settingsFile) {
    return trimBlanks(GetPrivateProfileString(section, key, "", kTextBuffer, settingsFile));
}

void writeProfileInt(std::string_view section, std::string_view key, long value,
                     const std::filesystem::path& settingsFile) {
    (void)WritePrivateProfileString(section, key, std::to_string(value), settingsFile);
}

std::string normaliseDirectory(std::string dir) {
    for (char& c : dir)
        if (c == '\\')
            c = '/';
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace korvant::platform
