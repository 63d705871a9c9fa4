/*
 * Turns the XDG environment variables and the program's location into paths for settings and data.
 * fallbackDataDirectory ties the helpers together: isBuildTree decides first, and only when it
 * says no is the dataHomeDirectory path created.
 */
#include "platform/desktop_dirs.h"

#include "platform/files.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace korvant::platform {

std::vector<std::filesystem::path> systemSettingsFiles(std::string_view name) {
    const char* env = std::getenv("XDG_CONFIG_DIRS");
    // Set but empty counts as unset; a value with only relative entries gives an empty list, not
    // the default.
    const std::string dirs = env != nullptr && env[0] != '\0' ? env : "/etc/xdg";
    std::vector<std::filesystem::path> files;
    std::size_t begin = 0;
    // "/a:/b" (size 5) gives begin 0, 3, then 6, which ends the loop.
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(begin, end - begin);
        if (!dir.empty() && dir.front() == '/')
            files.push_back(std::filesystem::path(dir) / "korvant" / name);
        begin = end + 1;
    }
    return files;
}

std::filesystem::path dataHomeDirectory() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return std::filesystem::path(data) / "korvant";
    return homeDirectory() / ".local" / "share" / "korvant";
}

bool isBuildTree(const std::filesystem::path& programDir) {
    std::error_code ec;
    // With ec, a failed lookup returns false instead of throwing.
    return std::filesystem::is_regular_file(programDir / "CMakeCache.txt", ec);
}

std::filesystem::path fallbackDataDirectory(const std::filesystem::path& programDir) {
    if (isBuildTree(programDir))
        return programDir;
    std::filesystem::path dir = dataHomeDirectory();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec); // a failure shows as a board that cannot be read
    return dir;
}

} // namespace korvant::platform
