/*
 * Measures and tidies UTF-8 text for output in terminal columns. One decoder feeds both the width
 * count and the single-line form, so damaged bytes are treated alike in both: each becomes a
 * replacement character. Widths come from two range tables, and padding builds on the measured
 * width, not on the byte count.
 */
#include "cli/text_width.h"

#include <cstdint>

namespace korvant::cli {
namespace {

struct Range {
    char32_t first, last;
};

// Both ends of a range belong to it. The search is linear, so the tables need no particular order.
bool inRanges(char32_t c, const Range* ranges, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (c >= ranges[i].first && c <= ranges[i].last) {
            return true;
        }
    }
    return false;
}

// The East Asian Wide and Fullwidth blocks that board texts meet: CJK,
// kana, hangul, fullwidth forms, and the emoji planes.
constexpr Range kWide[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x2E80, 0x303E},
    {0x3041, 0x33FF}, {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

constexpr Range kZero[] = {
    {0x0300, 0x036F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
};

// Decodes one code point at `pos`; an invalid byte gives U+FFFD and moves one byte.
char32_t next(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    // Tests the bounds before reading, so a sequence cut off at the end of the text is seen as
    // invalid and not read past.
    auto cont = [&](std::size_t i) {
        return pos + i < s.size() && (static_cast<unsigned char>(s[pos + i]) & 0xC0) == 0x80;
    };
    auto at = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[pos + i]) & 0x3F);
    };
    if (b0 < 0x80) {
        pos += 1;
        return b0;
    }
    // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | at(1);
        pos += 2;
        return c;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
        // Refuses overlong forms and surrogates. The bytes E2 82 AC give 0x2000 + 0x80 + 0x2C =
        // U+20AC and pass; E0 80 80 gives 0 and falls through to the replacement below.
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
            pos += 3;
            return c;
        }
    }
    if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        char32_t c = (static_cast<char32_t>(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            pos += 4;
            return c;
        }
    }
    // Moving on by one byte guarantees that the callers' loops end, and lets a valid character
    // right after a bad byte still be decoded.
    pos += 1;
    return 0xFFFD;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

int codePointWidth(char32_t c) {
    if (c == 0) {
        return 0;
    }
    // Must come before the wide test: the combining marks U+3099 and U+309A also lie inside the
    // wide range 0x3041 to 0x33FF and would otherwise count as 2.
    if (inRanges(c, kZero, std::size(kZero))) {
        return 0;
    }
    if (inRanges(c, kWide, std::size(kWide))) {
        return 2;
    }
    return 1;
}

int displayWidth(std::string_view utf8) {
    int width = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        // next() moves pos forward, which is why the loop header has no step.
        width += codePointWidth(next(utf8, pos));
    }
    return width;
}

std::string oneLine(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t c = next(utf8, pos);
        if (c == '\r' || c == '\n') {
            // A CR LF pair is one line break and gets one mark; a lone CR or LF gets one too.
            if (c == '\r' && pos < utf8.size() && utf8[pos] == '\n') {
                ++pos;
            }
            out += kLineBreakMark;
        } else if (c == '\t') {
            out += ' ';
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0x202A && c <= 0x202E) ||
                   (c >= 0x2066 && c <= 0x2069)) {
            // Controls, and the bidirectional overrides that reorder what follows.
            append(out, 0xFFFD);
        } else {
            append(out, c);
        }
    }
    return out;
}

// Text that is already as wide as asked, or wider, comes back uncut. A single CJK character padded
// to 5 gets three spaces, since it fills two columns.
std::string padTo(std::string_view text, int width) {
    std::string out(text);
    for (int w = displayWidth(text); w < width; ++w) {
        out += ' ';
    }
    return out;
}

} // namespace korvant::cli
