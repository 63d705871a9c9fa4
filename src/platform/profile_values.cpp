/*
 * Reads settings through layered profile files and writes them back to one. The readers start from
 * a default and pass through the shared files from last to first, then the own file, each layer's
 * result serving as the next one's default, so the nearest file that has the key wins. Numbers are
 * then cut to 16 bits and text is trimmed. The conditional writer walks the shared files the other
 * way, first to last, because it needs the one file that decides the value.
 */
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
    // The `end > begin` test stops an all-blank text from running past its start; it gives an
    // empty string.
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Never a value: GetPrivateProfileString trims no control character but 0x1A.
constexpr std::string_view kAbsent = "\x1F";

bool hasKey(std::string_view section, std::string_view key, const std::filesystem::path& file) {
    return GetPrivateProfileString(section, key, kAbsent, kTextBuffer, file) != kAbsent;
}

} // namespace

std::int16_t readProfileInt16(std::string_view section, std::string_view key, int defaultValue,
                              const SettingsFiles& settings) {
    // Each layer's value is the default of the layer above it.
    std::uint32_t value = static_cast<std::uint32_t>(defaultValue);
    // With shared files giving 5 and 7 in that order and no own key, the walk yields 7, then 5,
    // and 5 stays.
    for (auto file = settings.shared.rbegin(); file != settings.shared.rend(); ++file)
        value = GetPrivateProfileInt(section, key, static_cast<int>(value), *file);
    value = GetPrivateProfileInt(section, key, static_cast<int>(value), settings.own);
    // 99999 is 0x1869F; the mask leaves 0x869F, 34463, which reads as -31073 when signed.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
}

std::string readProfileText(std::string_view section, std::string_view key, const SettingsFiles& settings) {
    std::string value;
    for (auto file = settings.shared.rbegin(); file != settings.shared.rend(); ++file)
        value = GetPrivateProfileString(section, key, value, kTextBuffer, *file);
    return trimBlanks(GetPrivateProfileString(section, key, value, kTextBuffer, settings.own));
}

void writeProfileInt(std::string_view section, std::string_view key, long value,
                     const std::filesystem::path& settingsFile) {
    (void)WritePrivateProfileString(section, key, std::to_string(value), settingsFile);
}

void writeProfileIntOver(std::string_view section, std::string_view key, long value,
                         const SettingsFiles& settings) {
    if (!hasKey(section, key, settings.own)) {
        for (const std::filesystem::path& file : settings.shared) {
            if (!hasKey(section, key, file))
                continue;
            // Passing the file as `own` with no shared layers compares this file's value alone.
            if (readProfileInt16(section, key, 0, SettingsFiles{file}) == value)
                return;
            // Later shared files are hidden by this one, so a match there must not suppress the
            // write.
            break;
        }
    }
    writeProfileInt(section, key, value, settings.own);
}

std::string normaliseDirectory(std::string dir) {
    for (char& c : dir)
        if (c == '\\')
            c = '/';
    // An empty text becomes "/".
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace korvant::platform
