// Any bytes as a private profile file, read and written through the profile
// functions. The input is laid out as: one byte of buffer size, one byte each
// for the lengths (mod 16) of a section and a key name, those names, then the
// file. Nothing may crash, and for plain names a write must leave a file that
// reads back the value it was given, whatever else the file holds.

#include "platform/profile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace korvant::platform;

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

// One scratch directory per process, removed at exit.
struct Scratch {
    std::filesystem::path dir;
    std::filesystem::path file;
    Scratch() {
        std::string d = (std::filesystem::temp_directory_path() / "korvant-fuzz-XXXXXX").string();
        if (::mkdtemp(d.data()) == nullptr)
            std::abort();
        dir = d;
        file = dir / "FUZZ.INI";
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::filesystem::path& scratchFile() {
    static const Scratch scratch;
    return scratch.file;
}

bool plainName(std::string_view s) {
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (!std::isalnum(c))
            return false;
    return true;
}

std::string_view take(std::string_view& in, std::size_t n) {
    n = std::min(n, in.size());
    std::string_view out = in.substr(0, n);
    in.remove_prefix(n);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::size_t bufferSize = data[0];
    std::string_view in(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::string section(take(in, data[1] % 16));
    const std::string key(take(in, data[2] % 16));
    const std::filesystem::path& file = scratchFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(in.data(), static_cast<std::streamsize>(in.size()));
    }

    (void)GetPrivateProfileString(section, key, "default ", bufferSize, file);
    (void)GetPrivateProfileInt(section, key, -7, file);
    (void)GetPrivateProfileString("Option", "DataDir", "", 256, file);
    (void)GetPrivateProfileInt("Save", "Groups", 20, file);

    const std::string written = "v" + key + section;
    const bool saved = WritePrivateProfileString(section, key, written, file);
    if (saved && plainName(section) && plainName(key))
        check(GetPrivateProfileString(section, key, "", 4096, file) == written);
    return 0;
}
