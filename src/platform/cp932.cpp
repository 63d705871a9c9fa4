#include "platform/cp932.h"

#include "platform/utf8.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace korvant::platform {
namespace {

constexpr std::size_t kLeadCount = 31 + 29; // 81..9F, E0..FC
constexpr char32_t kReplacement = 0xFFFD;
constexpr std::uint32_t kUnassigned = 0x80000000u;

std::size_t leadSlot(unsigned char lead) {
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}

// A BMP code point as packed UTF-8 (see Cp932::singles_).
std::uint32_t packUtf8(char32_t cp) {
    if (cp < 0x80)
        return cp | (1u << 24);
    if (cp < 0x800)
        return (0xC0 | (cp >> 6)) | ((0x80 | (cp & 0x3F)) << 8) | (2u << 24);
    return (0xE0 | (cp >> 12)) | ((0x80 | ((cp >> 6) & 0x3F)) << 8) | ((0x80 | (cp & 0x3F)) << 16) |
           (3u << 24);
}

// The Windows-only single bytes that the system converter reports as errors.
char32_t windowsSingleByte(unsigned char b) {
    switch (b) {
    case 0x80:
        return 0x0080;
    case 0xA0:
        return 0xF8F0;
    case 0xFD:
        return 0xF8F1;
    case 0xFE:
        return 0xF8F2;
    case 0xFF:
        return 0xF8F3;
    default:
        return 0;
    }
}

using detail::readUtf8;

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            const int err = errno;
            throw Cp932Error(std::string("code page 932: the system converter iconv \"") + from + "\" -> \"" +
                             to + "\" is not available (" + std::strerror(err) +
                             "); the glibc gconv modules (package libc6) are missing");
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts one unit; returns the number of output bytes, 0 on any error.
    // CP932 keeps no shift state, so the state is reset only after a failure.
    std::size_t convert(const char* in, std::size_t inLen, char* out, std::size_t outCap) {
        char* inPtr = const_cast<char*>(in);
        char* outPtr = out;
        std::size_t inLeft = inLen;
        std::size_t outLeft = outCap;
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            return 0;
        }
        return outCap - outLeft;
    }

private:
    iconv_t cd_;
};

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

} // namespace

void Cp932::setEncoding(char32_t cp, const unsigned char* out, std::size_t n) {
    if (n == 1 && out[0] != 0)
        fromUnicode_[cp] = out[0];
    else if (n == 2 && isLeadByte(out[0]) && isTrailByte(out[1]))
        fromUnicode_[cp] = static_cast<std::uint16_t>((out[0] << 8) | out[1]);
}

// The encoding table from one conversion of every code point, each followed
// by a line feed, with the converter told to leave out what it cannot
// encode: what stands between two line feeds is that code point's code
// (nothing when it has none; 0A is never part of a code). A converter call
// per code point costs several milliseconds at every start; this, one.
// False when the run does not come out as expected (then nothing is set).
bool Cp932::encodeTableInOneRun() {
    iconv_t cd = iconv_open("CP932//IGNORE", "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::vector<char32_t> in;
    in.reserve(2 * 0x10000);
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        in.push_back(cp); // UTF-32LE on this little-endian machine
        in.push_back(U'\n');
    }
    static_assert(std::endian::native == std::endian::little);
    std::vector<unsigned char> out(in.size() * 4);
    char* inPtr = reinterpret_cast<char*>(in.data());
    std::size_t inLeft = in.size() * sizeof(char32_t);
    char* outPtr = reinterpret_cast<char*>(out.data());
    std::size_t outLeft = out.size();
    // Leaving a character out is reported as EILSEQ, after going on with the rest.
    bool ok = true;
    for (int calls = 0; inLeft > 0 && ok; ++calls) {
        const std::size_t before = inLeft;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
            break;
        ok = errno == EILSEQ && inLeft < before && calls < 10000;
    }
    iconv_close(cd);
    if (!ok || inLeft != 0)
        return false;
    const std::size_t produced = out.size() - outLeft;
    std::vector<std::size_t> ends; // where each code point's code ends
    ends.reserve(in.size() / 2);
    for (std::size_t i = 0; i < produced; ++i)
        if (out[i] == '\n')
            ends.push_back(i);
    if (ends.size() != in.size() / 2)
        return false;
    std::size_t start = 0;
    for (std::size_t k = 0; k < ends.size(); ++k) {
        setEncoding(in[2 * k], out.data() + start, ends[k] - start);
        start = ends[k] + 1;
    }
    return true;
}

Cp932::Cp932() : pairs_(kLeadCount * 256, 0), fromUnicode_(0x10000, 0) {
    for (unsigned b = 0xA1; b <= 0xDF; ++b)
        singles_[b] = packUtf8(0xFF61 + (b - 0xA1));
    for (unsigned b : {0x80u, 0xA0u, 0xFDu, 0xFEu, 0xFFu})
        singles_[b] = packUtf8(windowsSingleByte(static_cast<unsigned char>(b)));
    {
        Converter dec("UTF-32LE", "CP932");
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!isLeadByte(static_cast<unsigned char>(lead)))
                continue;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (!isTrailByte(static_cast<unsigned char>(trail)))
                    continue;
                const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                unsigned char out[16];
                std::uint32_t entry = packUtf8(kReplacement) | kUnassigned;
                if (dec.convert(in, 2, reinterpret_cast<char*>(out), sizeof out) == 4) {
                    const char32_t cp = out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t(out[3]) << 24);
                    if (cp != 0 && cp != kReplacement && cp < 0x10000 && (cp < 0xD800 || cp > 0xDFFF))
                        entry = packUtf8(cp);
                }
                pairs_[leadSlot(static_cast<unsigned char>(lead)) * 256 + trail] = entry;
            }
        }
    }
    if (!encodeTableInOneRun()) {
        // One code point at a time: the same table, several times slower.
        Converter enc("CP932", "UTF-32LE");
        for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            const unsigned char in[4] = {static_cast<unsigned char>(cp), static_cast<unsigned char>(cp >> 8),
                                         0, 0};
            unsigned char out[16];
            const std::size_t n =
                enc.convert(reinterpret_cast<const char*>(in), 4, reinterpret_cast<char*>(out), sizeof out);
            setEncoding(cp, out, n);
        }
    }
    // Windows' own single bytes, which the system converter does not know.
    for (unsigned b : {0x80u, 0xA0u, 0xFDu, 0xFEu, 0xFFu})
        fromUnicode_[windowsSingleByte(static_cast<unsigned char>(b))] = static_cast<std::uint16_t>(b);

    // A converter with another table (the strict JIS one, or an IBM one)
    // would quietly change people's names; refuse to run with it.
    struct Probe {
        std::string_view bytes;
        std::string_view utf8;
        bool decodeOnly;
        bool encodeOnly;
    };
    static constexpr Probe probes[] = {
        {"\x81\x60", "\xEF\xBD\x9E", false, false}, // fullwidth tilde, not the wave dash
        {"\xED\x40", "\xE7\xBA\x8A", true, false},  // NEC-selected IBM extension
        {"\xFA\x5C", "\xE7\xBA\x8A", false, false}, // ... which encodes as the IBM code
        {"\x81\x60", "\xE3\x80\x9C", false, true},  // the wave dash input methods type
    };
    const auto wrongTable = [](const std::string& what) {
        return Cp932Error("code page 932: the system converter iconv \"CP932\" " + what +
                          "; it is not the Windows table this program needs");
    };
    for (const Probe& p : probes) {
        if (!p.encodeOnly) {
            const Decoded d = decode(p.bytes);
            if (!d.clean || d.text != p.utf8)
                throw wrongTable("decodes " + hex(p.bytes) + " as UTF-8 " + hex(d.text) + " instead of " +
                                 hex(p.utf8));
        }
        if (!p.decodeOnly) {
            const Encoded e = encode(p.utf8);
            if (!e.complete || e.bytes != p.bytes)
                throw wrongTable("encodes UTF-8 " + hex(p.utf8) + " as " + hex(e.bytes) + " instead of " +
                                 hex(p.bytes));
        }
    }
}

const Cp932& Cp932::instance() {
    static const Cp932 codec;
    return codec;
}

Cp932::Decoded Cp932::decode(std::string_view bytes) const {
    // Every byte of input gives at most three bytes of output (all the
    // characters are in the BMP); each unit stores four bytes and keeps the
    // ones that belong to it, so the buffer has one byte to spare. The texts
    // of a page are short: they are decoded on the stack and copied once at
    // their real length, so a short text needs no allocation at all and a
    // longer one a single one, of the size it keeps.
    Decoded result;
    const std::size_t n = bytes.size();
    char stack[768];
    const bool onStack = 3 * n + 1 <= sizeof stack;
    if (!onStack)
        result.text.resize(3 * n + 1);
    char* const start = onStack ? stack : result.text.data();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* p = start;
    std::uint32_t unassigned = 0;
    std::size_t i = 0;
    const auto put = [&p, &unassigned](std::uint32_t entry) {
        std::memcpy(p, &entry, 4);
        p += (entry >> 24) & 7;
        unassigned |= entry;
    };
    while (i < n) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            *p++ = static_cast<char>(b);
            ++i;
        } else if (isLeadByte(b)) {
            const std::uint32_t entry = i + 1 < n ? pairs_[leadSlot(b) * 256 + in[i + 1]] : 0;
            if (entry != 0) {
                put(entry);
                i += 2;
            } else {
                // A lead byte with nothing to pair with: the next byte stands alone.
                put(packUtf8(kReplacement) | kUnassigned);
                ++i;
            }
        } else {
            put(singles_[b]); // half-width katakana; 80, A0, FD, FE, FF
            ++i;
        }
    }
    if (onStack) {
        result.text.assign(start, static_cast<std::size_t>(p - start));
    } else {
        result.text.resize(static_cast<std::size_t>(p - start));
        result.text.shrink_to_fit();
    }
    result.clean = (unassigned & kUnassigned) == 0;
    return result;
}

Cp932::Encoded Cp932::encode(std::string_view utf8) const {
    Encoded result;
    std::string& out = result.bytes;
    out.reserve(utf8.size());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = readUtf8(utf8, i, cp);
        if (len == 0) {
            out.push_back('?');
            result.complete = false;
            ++i;
            continue;
        }
        i += len;
        const std::uint16_t code = cp < 0x10000 ? fromUnicode_[cp] : 0;
        if (code == 0) {
            out.push_back('?');
            result.complete = false;
        } else if (code < 0x100) {
            out.push_back(static_cast<char>(code));
        } else {
            out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        }
    }
    return result;
}

std::size_t Cp932::characterBoundary(std::string_view bytes, std::size_t limit) {
    if (limit >= bytes.size())
        return bytes.size();
    std::size_t i = 0;
    while (i < limit) {
        const std::size_t unit = isLeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size() &&
                                         isTrailByte(static_cast<unsigned char>(bytes[i + 1]))
                                     ? 2
                                     : 1;
        if (i + unit > limit)
            break;
        i += unit;
    }
    return i;
}

} // namespace korvant::platform
