/*
 * Checks the conversion between code page 932 bytes and UTF-8 in both directions, first with
 * tables of chosen cases, then by running through every two-byte and single-byte code. Decoding
 * marks what it cannot read with U+FFFD and encoding writes '?', and each reports the loss in a
 * flag. Several byte codes can stand for one character, so the round trips require the text to
 * survive but let the bytes of a pair change to the preferred code. The last tests cover cutting
 * bytes without splitting a character.
 */
#include "platform/cp932.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace korvant::platform {
namespace {

// Makes failures readable, since raw bytes may not print: 81 5B becomes "81 5B". The loop variable
// is unsigned because a negative char would index outside the digits.
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

const Cp932& codec() {
    return Cp932::instance();
}

// `clean` is false as soon as one U+FFFD had to stand in for unreadable bytes; the rest of the
// text is still decoded.
struct DecodeCase {
    const char* what;
    std::string bytes;
    std::string utf8;
    bool clean;
};

TEST(Cp932Decode, Table) {
    // What follows a lead byte decides how much is lost. A byte in the trail range is consumed
    // with it even when the pair is unassigned, so 85 40 gives one U+FFFD. Any other byte is kept:
    // 81 22 gives U+FFFD and then the quote, so quotes and line ends survive a broken character.
    const DecodeCase cases[] = {
        {"empty", "", "", true},
        {"ASCII and the controls other converters swap", "A\x1A\x1C\x7F\r\n", "A\x1A\x1C\x7F\r\n", true},
        {"backslash and tilde stay ASCII", "\\~", "\\~", true},
        {"half-width katakana, both ends", "\xA1\xB1\xDF", "｡ｱﾟ", true},
        {"Windows-only single bytes", "\x80\xA0\xFD\xFE\xFF", "\xC2\x80\uF8F0\uF8F1\uF8F2\uF8F3", true},
        {"trail bytes that are '[' and ']'", "\x81\x5B\x83\x5D", "ーゾ", true},
        {"trail bytes '\\' '|' '~' '@'", "\x83\x5C\x95\x5C\x81\x7C\x81\x7E\x81\x40", "ソ表－×　", true},
        {"row 1 cells as Windows has them", "\x81\x5C\x81\x60\x81\x61\x81\x91\x81\xCA", "―～∥￠￢", true},
        {"NEC row 13", "\x87\x40\x87\x54", "①Ⅰ", true},
        {"NEC-selected IBM extension and the IBM code", "\xED\x40\xFA\x5C", "纊纊", true},
        {"user-defined area, first and last cell", "\xF0\x40\xF9\xFC", "\uE000\uE757", true},
        {"a lead byte is also a trail byte", "\x81\x81\x40", "＝@", true},
        {"unassigned pair: one U+FFFD, trail consumed", "\x85\x40", "\uFFFD", false},
        {"unassigned pair with a katakana-range trail", "\x81\xAD", "\uFFFD", false},
        {"lead before a quote", "\x81\"A\"", "\uFFFD\"A\"", false},
        {"lead before CR LF", "\x81\r\n", "\uFFFD\r\n", false},
        {"lead before 7F", "\x81\x7F", "\uFFFD\x7F", false},
        {"lead before FD", "\x81\xFD", "\uFFFD\uF8F1", false},
        {"lead at the end", "A\x81", "A\uFFFD", false},
        {"a pair, then a lead at the end", "\x81\x81\x81", "＝\uFFFD", false},
    };
    for (const DecodeCase& c : cases) {
        const Cp932::Decoded d = codec().decode(c.bytes);
        EXPECT_EQ(hex(d.text), hex(c.utf8)) << c.what;
        EXPECT_EQ(d.clean, c.clean) << c.what;
    }
}

// `complete` is false once a '?' was substituted. It stays true for look-alikes: the wave dash
// U+301C becomes 81 60, which decodes to U+FF5E, so a complete result need not decode to the same
// text.
struct EncodeCase {
    const char* what;
    std::string utf8;
    std::string bytes;
    bool complete;
};

TEST(Cp932Encode, Table) {
    const EncodeCase cases[] = {
        {"ASCII", "Ab 1\r\n\x1A\x7F", "Ab 1\r\n\x1A\x7F", true},
        {"Windows-only single bytes", "\xC2\x80\uF8F0\uF8F1\uF8F2\uF8F3", "\x80\xA0\xFD\xFE\xFF", true},
        {"half-width katakana", "｡ｱﾟ", "\xA1\xB1\xDF", true},
        {"trail bytes '[' ']' '\\'", "ーゾソ表", "\x81\x5B\x83\x5D\x83\x5C\x95\x5C", true},
        {"JIS-style wave dash", "〜", "\x81\x60", true},
        {"JIS-style double vertical line", "‖", "\x81\x61", true},
        {"JIS-style minus", "−", "\x81\x7C", true},
        {"JIS-style cent and pound", "¢£", "\x81\x91\x81\x92", true},
        {"JIS-style not sign", "¬", "\x81\xCA", true},
        {"JIS-style em dash", "—", "\x81\x5C", true},
        {"yen sign and overline as ASCII", "¥‾", "\x5C\x7E", true},
        {"IBM code preferred over NEC-selected", "纊髙﨑", "\xFA\x5C\xFB\xFC\xFA\xB1", true},
        {"roman numeral goes to NEC row 13", "Ⅰ", "\x87\x54", true},
        {"JIS code preferred over NEC row 13", "≒", "\x81\xE0", true},
        {"user-defined area", "\uE000", "\xF0\x40", true},
        {"Latin letter outside the code page", "caf\u00E9", "caf?", false},
        {"ideograph outside the BMP", "\U00020B9F", "?", false},
        {"emoji", "a\U0001F600b", "a?b", false},
        {"replacement character", "\uFFFD", "?", false},
        {"past the user-defined area", "\uE758", "?", false},
        {"zero width space is not dropped silently", "a\u200Bb", "a?b", false},
        {"invalid byte",
         "a\xFF"
         "b",
         "a?b", false},
        {"truncated sequence: one '?' per byte",
         "\xE3\x81"
         "A",
         "??A", false},
        {"overlong form", "\xC0\xAF", "??", false},
        {"encoded surrogate", "\xED\xA0\x80", "???", false},
        {"sequence cut at the end", "A\xF0\x9F\x98", "A???", false},
    };
    for (const EncodeCase& c : cases) {
        const Cp932::Encoded e = codec().encode(c.utf8);
        EXPECT_EQ(hex(e.bytes), hex(c.bytes)) << c.what;
        EXPECT_EQ(e.complete, c.complete) << c.what;
    }
}

// Every pair that decodes comes back either as itself or as the canonical
// code of the same character; the text itself always survives.
TEST(Cp932RoundTrip, EveryDecodablePair) {
    // The user-defined cells counted below lie under the ten leads F0 to F9, with 188 trails each
    // (40 to 7E and 80 to FC), which makes 1,880.
    int decoded = 0;
    // Pairs that come back as another code, from original to preferred, both as hex text.
    std::map<std::string, std::string> changed;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!Cp932::isLeadByte(static_cast<unsigned char>(lead)))
            continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (!Cp932::isTrailByte(static_cast<unsigned char>(trail)))
                continue;
            const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            const Cp932::Decoded d = codec().decode(bytes);
            // An unassigned pair must give exactly one U+FFFD; two would mean that the trail byte
            // was read again as a character.
            if (!d.clean) {
                EXPECT_EQ(d.text, "\uFFFD") << hex(bytes);
                continue;
            }
            ++decoded;
            const Cp932::Encoded e = codec().encode(d.text);
            ASSERT_TRUE(e.complete) << hex(bytes);
            if (e.bytes != bytes) {
                // A changed code is acceptable only if it decodes to the same character.
                changed[hex(bytes)] = hex(e.bytes);
                EXPECT_EQ(codec().decode(e.bytes).text, d.text) << hex(bytes);
            }
        }
    }
    // 7,724 pairs of the published table and the 1,880 user-defined cells.
    EXPECT_EQ(decoded, 7724 + 1880);
    // 374 NEC-selected IBM extensions, 15 IBM extensions, 9 NEC row 13 codes.
    EXPECT_EQ(changed.size(), 398u);
    // The preference is not simply by block: ED 40 gives way to the IBM code FA 5C, but the IBM
    // code FA 4A gives way to 87 54 in NEC row 13, and 87 90 there gives way to the JIS code 81
    // E0.
    const std::pair<const char*, const char*> canonical[] = {
        {"ED 40", "FA 5C"}, {"EE E0", "FB FC"}, {"ED 95", "FA B1"}, {"EE F9", "81 CA"}, {"FA 4A", "87 54"},
        {"FA 54", "81 CA"}, {"FA 5B", "81 E6"}, {"87 90", "81 E0"}, {"87 9C", "81 BE"},
    };
    // operator[] adds an empty entry for a missing key, so the size of `changed` has to be checked
    // before these lookups.
    for (const auto& [from, to] : canonical)
        EXPECT_EQ(changed[from], to) << from;
    for (const auto& [from, to] : changed) {
        // Compares hex text, so the first two digits decide: "ED 40" up to "EE FC" sort from "ED"
        // to below "EF", which means leads ED and EE.
        const bool necSelected = from >= "ED" && from < "EF";
        const bool ibm = from >= "FA" && from < "FB";
        const bool necRow13 = from >= "87" && from < "88";
        EXPECT_TRUE(necSelected || ibm || necRow13) << from << " -> " << to;
    }
}

TEST(Cp932RoundTrip, EverySingleByte) {
    // The counter is wider than a byte, since an unsigned char could never pass FF and the loop
    // would not end. Lead bytes are skipped because alone they decode to U+FFFD. Unlike pairs,
    // single bytes must come back as themselves.
    for (unsigned b = 0; b <= 0xFF; ++b) {
        if (Cp932::isLeadByte(static_cast<unsigned char>(b)))
            continue;
        const std::string bytes(1, static_cast<char>(b));
        const Cp932::Decoded d = codec().decode(bytes);
        EXPECT_TRUE(d.clean) << hex(bytes);
        const Cp932::Encoded e = codec().encode(d.text);
        EXPECT_TRUE(e.complete) << hex(bytes);
        EXPECT_EQ(hex(e.bytes), hex(bytes));
    }
}

TEST(Cp932, CharacterBoundary) {
    struct Case {
        std::string bytes;
        std::size_t limit;
        std::size_t expected;
    };
    // The expected value is the largest cut not above the limit that leaves no pair split; a limit
    // past the end gives the length. Bytes count from the start, as 81 may be lead or trail: 81 81
    // 40 may be cut at 2 but not at 1.
    const Case cases[] = {
        {"", 5, 0},
        {"abc", 2, 2},
        {"abc", 10, 3},
        {"\x81\x5B"
         "A",
         1, 0}, // never half of ー
        {"\x81\x5B"
         "A",
         2, 2},
        {"A\x81\x5B", 2, 1},
        {"\x81\x81\x40", 2, 2}, // 81 81 is the pair, 40 stands alone
        {"\x81\x81\x40", 1, 0},
        {"\x81\"", 1, 1},   // a lead before a non-trail byte is a unit of its own
        {"\xB1\xB2", 1, 1}, // half-width katakana are single bytes
        {"\x83\x41\x83\x43", 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cp932::characterBoundary(c.bytes, c.limit), c.expected) << hex(c.bytes) << " / " << c.limit;
}

// A field split on raw bytes and decoded on its own gives the same text as
// the whole decoded at once, as long as the split is at a delimiter that can
// never be a trail byte.
TEST(Cp932, DecodingSplitsAtDelimitersUnchanged) {
    // The first field has 5C and 5B as trail bytes and ends on a whole pair. The second is a lone
    // lead, which gives one U+FFFD both before CR and at the end of its own string. The comma is
    // below 40, so it cannot be a trail byte.
    const std::string a = "\x95\x5C\x8E\xA6\x83\x5C\x81\x5B";
    const std::string b = "\x81";
    const Cp932::Decoded whole = codec().decode(a + "," + b + "\r\n");
    EXPECT_EQ(whole.text, codec().decode(a).text + "," + codec().decode(b).text + "\r\n");
}

} // namespace
} // namespace korvant::platform
