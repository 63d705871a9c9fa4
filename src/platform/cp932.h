#pragma once
// Code page 932 (the Windows flavour of Shift-JIS) to and from UTF-8.
//
// The tables come from glibc iconv "CP932" once, at first use; decode and
// encode never call iconv themselves. See DESIGN.md for why not ICU/Qt.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvant::platform {

class Cp932Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Cp932 {
public:
    // The one shared converter. Throws Cp932Error when the system's CP932
    // converter is missing or does not give the expected table.
    static const Cp932& instance();

    struct Decoded {
        std::string text;  // UTF-8
        bool clean = true; // false when some byte had no character (U+FFFD was put in)
    };
    Decoded decode(std::string_view bytes) const;

    struct Encoded {
        std::string bytes;    // code page 932
        bool complete = true; // false when some character had no code and was written as '?'
    };
    // Invalid UTF-8 counts as characters without a code.
    Encoded encode(std::string_view utf8) const;

    static bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
    static bool isTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
    // The longest prefix of `bytes` of at most `limit` bytes that does not end
    // inside a double-byte character.
    static std::size_t characterBoundary(std::string_view bytes, std::size_t limit);

private:
    Cp932();
    bool encodeTableInOneRun();
    void setEncoding(char32_t cp, const unsigned char* out, std::size_t n);
    // Decoding, as ready UTF-8: each entry holds up to three bytes, the
    // length in bits 24-26, and bit 31 when it stands for an unassigned unit.
    std::uint32_t singles_[256] = {};        // bytes 80-FF that are not lead bytes
    std::vector<std::uint32_t> pairs_;       // lead slot * 256 + trail; 0 = the trail byte cannot pair
    std::vector<std::uint16_t> fromUnicode_; // BMP code point -> bytes (0 = none; < 0x100 = single byte)
};

} // namespace korvant::platform
