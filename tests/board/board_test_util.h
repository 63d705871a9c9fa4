#pragma once
// Small helpers shared by the board tests: a scratch directory, whole-file
// reads and writes, code page 932 bytes from UTF-8.

#include "platform/cp932.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <string_view>

namespace korvant::board::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvant-board-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    // The data directory form: a string ending with '/'.
    std::string dir() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string fixture(std::string_view name) {
    const std::filesystem::path p = std::filesystem::path(KORVANT_FIXTURES) / name;
    if (!std::filesystem::exists(p))
        throw std::runtime_error("missing fixture " + p.string());
    return readFile(p);
}

// UTF-8 to code page 932; the test texts are all encodable.
inline std::string sj(std::string_view utf8) {
    return platform::Cp932::instance().encode(utf8).bytes;
}

} // namespace korvant::board::test
