#include "platform/profile.h"

#include "platform/utf8.h"

#include "platform/cp932.h"
#include "platform/files.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace korvant::platform {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view trimEnd(std::string_view s) {
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names are compared in UTF-8, where every byte of a non-ASCII character is
// >= 0x80, so folding A-Z never touches part of a Japanese character.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

enum class LineKind { blank, comment, header, entry, other };

// One line of the file: its own bytes and line end, kept to be written back
// unchanged, and its decoded text, which is what gets parsed.
struct Line {
    std::string raw;
    std::string end;
    std::string text;
    std::vector<std::size_t> rawAt; // text offset -> raw offset, at character starts (and the end)
    LineKind kind = LineKind::other;
    std::size_t nameBegin = 0; // section or key name (text offsets)
    std::size_t nameSize = 0;
    std::size_t valueBegin = 0; // entry: trimmed value, quotes kept (text offsets)
    std::size_t valueEnd = 0;
    std::size_t afterEquals = 0;

    std::size_t rawOffset(std::size_t textOffset) const { return rawAt[textOffset]; }
    std::string_view name() const { return std::string_view(text).substr(nameBegin, nameSize); }
    std::string_view value() const {
        return std::string_view(text).substr(valueBegin, valueEnd - valueBegin);
    }
};

void decodeLine(Line& line) {
    const Cp932& codec = Cp932::instance();
    line.text = codec.decode(line.raw).text;
    // Each unit of the bytes (a single byte or a lead and trail pair) decodes
    // to exactly one character, so walking both side by side maps offsets.
    line.rawAt.assign(line.text.size() + 1, line.raw.size());
    std::size_t r = 0;
    std::size_t t = 0;
    while (t < line.text.size()) {
        line.rawAt[t] = r;
        const auto lead = static_cast<unsigned char>(line.raw[r]);
        r += Cp932::isLeadByte(lead) && r + 1 < line.raw.size() &&
                     Cp932::isTrailByte(static_cast<unsigned char>(line.raw[r + 1]))
                 ? 2
                 : 1;
        ++t;
        while (t < line.text.size() && (static_cast<unsigned char>(line.text[t]) & 0xC0) == 0x80)
            ++t;
    }
}

void setName(Line& line, std::string_view name) {
    line.nameBegin = static_cast<std::size_t>(name.data() - line.text.data());
    line.nameSize = name.size();
}

void classify(Line& line) {
    const std::string_view text = line.text;
    const std::string_view body = trim(text);
    if (body.empty()) {
        line.kind = LineKind::blank;
        return;
    }
    if (body.front() == ';') {
        line.kind = LineKind::comment;
        return;
    }
    if (body.front() == '[') {
        const std::size_t close = body.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            line.kind = LineKind::header;
            setName(line, trim(body.substr(1, close - 1)));
            return;
        }
    }
    const std::size_t eq = body.find('=');
    if (eq == std::string_view::npos) {
        line.kind = LineKind::other; // a line without '=' is no key
        return;
    }
    const std::size_t bodyStart = static_cast<std::size_t>(body.data() - text.data());
    line.kind = LineKind::entry;
    setName(line, trim(body.substr(0, eq)));
    line.afterEquals = bodyStart + eq + 1;
    const std::string_view value = trim(body.substr(eq + 1));
    line.valueBegin = value.empty() ? line.afterEquals : static_cast<std::size_t>(value.data() - text.data());
    line.valueEnd = line.valueBegin + value.size();
}

struct Profile {
    std::vector<Line> lines;

    // The header line of the first section of that name.
    std::optional<std::size_t> findSection(std::string_view section) const {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == LineKind::header && sameName(lines[i].name(), section))
                return i;
        return std::nullopt;
    }
    // One past the section's last line (the next header or the end).
    std::size_t sectionEnd(std::size_t header) const {
        std::size_t i = header + 1;
        while (i < lines.size() && lines[i].kind != LineKind::header)
            ++i;
        return i;
    }
    std::optional<std::size_t> findKey(std::size_t header, std::string_view key) const {
        const std::size_t end = sectionEnd(header);
        for (std::size_t i = header + 1; i < end; ++i)
            if (lines[i].kind == LineKind::entry && sameName(lines[i].name(), key))
                return i;
        return std::nullopt;
    }
    const Line* find(std::string_view section, std::string_view key) const {
        const auto header = findSection(section);
        if (!header)
            return nullptr;
        const auto entry = findKey(*header, key);
        return entry ? &lines[*entry] : nullptr;
    }

    std::string bytes() const {
        std::string out;
        for (const Line& line : lines) {
            out += line.raw;
            out += line.end;
        }
        return out;
    }
};

// Lines end with CR LF, LF or CR; none of them can be the second byte of a
// double-byte character, so the split on raw bytes is exact.
Profile parse(std::string_view bytes) {
    Profile profile;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t j = i;
        while (j < bytes.size() && bytes[j] != '\r' && bytes[j] != '\n')
            ++j;
        Line line;
        line.raw.assign(bytes.data() + i, j - i);
        std::size_t next = j;
        if (next < bytes.size()) {
            const bool crlf = bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n';
            line.end = crlf ? "\r\n" : (bytes[next] == '\r' ? "\r" : "\n");
            next += crlf ? 2 : 1;
        }
        decodeLine(line);
        classify(line);
        profile.lines.push_back(std::move(line));
        i = next;
    }
    return profile;
}

std::optional<Profile> load(const std::filesystem::path& file) {
    std::string bytes;
    if (!readWholeFile(file, bytes).ok())
        return std::nullopt;
    return parse(bytes);
}

// The value as a reader sees it, in the file's bytes: one pair of matching
// quotes around the whole trimmed value is removed.
std::string_view unquotedRaw(const Line& line) {
    std::size_t b = line.valueBegin;
    std::size_t e = line.valueEnd;
    if (e - b >= 2 && (line.text[b] == '"' || line.text[b] == '\'') && line.text[e - 1] == line.text[b]) {
        ++b;
        --e;
    }
    const std::size_t rb = line.rawOffset(b);
    return std::string_view(line.raw).substr(rb, line.rawOffset(e) - rb);
}

// Length in bytes of the valid UTF-8 sequence at i, 0 when there is none.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    char32_t cp;
    return detail::readUtf8(s, i, cp);
}

// The longest prefix of a UTF-8 text whose code page 932 form (unencodable
// characters counted as the '?' they would be written as) fits in `limit` bytes.
std::string_view fitUtf8(std::string_view text, std::size_t limit) {
    const Cp932& codec = Cp932::instance();
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t len = std::max<std::size_t>(1, utf8Length(text, i));
        const std::size_t cost = len == 1 ? 1 : codec.encode(text.substr(i, len)).bytes.size();
        if (used + cost > limit)
            break;
        used += cost;
        i += len;
    }
    return text.substr(0, i);
}

// Settings files edited on this system are UTF-8, those brought from Windows
// code page 932. A value whose bytes are valid UTF-8 and not plain ASCII is
// read as UTF-8 (code page 932 would read it differently); any other value is
// code page 932. Real code page 932 Japanese almost never forms valid UTF-8:
// its half-width katakana and most trail bytes break the UTF-8 sequences.
bool readsAsUtf8(std::string_view raw) {
    bool beyondAscii = false;
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t len = utf8Length(raw, i);
        if (len == 0)
            return false;
        beyondAscii = beyondAscii || len > 1;
        i += len;
    }
    return beyondAscii;
}

std::string valueOrDefault(std::string_view section, std::string_view key, std::string_view defaultValue,
                           std::size_t bufferSize, const std::filesystem::path& file) {
    if (bufferSize == 0)
        return {};
    const std::size_t limit = bufferSize - 1;
    if (const auto profile = load(file)) {
        if (const Line* line = profile->find(trim(section), trim(key))) {
            const std::string_view raw = unquotedRaw(*line);
            if (readsAsUtf8(raw))
                return std::string(fitUtf8(raw, limit)); // the same limit as the value written back
            return Cp932::instance().decode(raw.substr(0, Cp932::characterBoundary(raw, limit))).text;
        }
    }
    return std::string(fitUtf8(trimEnd(defaultValue), limit));
}

} // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, std::size_t bufferSize,
                                    const std::filesystem::path& file) {
    return valueOrDefault(section, key, defaultValue, bufferSize, file);
}

std::uint32_t GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                                   const std::filesystem::path& file) {
    const auto fallback = static_cast<std::uint32_t>(defaultValue);
    const auto profile = load(file);
    if (!profile)
        return fallback;
    const Line* line = profile->find(trim(section), trim(key));
    if (!line)
        return fallback;
    const std::string_view value = unquotedRaw(*line);
    if (value.empty())
        return fallback;

    // Blanks, a sign, then decimal digits up to the first non-digit; the
    // result wraps modulo 2^32 like Windows' unsigned result.
    std::size_t i = 0;
    while (i < value.size() && isBlank(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    std::uint32_t result = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
        result = result * 10u + static_cast<std::uint32_t>(value[i] - '0');
        ++i;
    }
    return negative ? 0u - result : result;
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::filesystem::path& file) {
    section = trim(section);
    key = trim(key);
    // Names that would change the structure of the file are refused.
    const auto breaksLine = [](std::string_view s) {
        return s.find_first_of("\r\n") != std::string_view::npos;
    };
    if (section.empty() || key.empty() || breaksLine(section) || breaksLine(key) ||
        key.find('=') != std::string_view::npos || key.front() == ';' || key.front() == '[')
        return false;
    // A value ends at its first line break, so it can never add lines.
    value = value.substr(0, value.find_first_of("\r\n"));

    const Cp932& codec = Cp932::instance();
    // A name outside code page 932 could never be found again (each write
    // would add it anew); in a value such characters are written as '?', as
    // Windows does.
    const Cp932::Encoded sectionCode = codec.encode(section);
    const Cp932::Encoded keyCode = codec.encode(key);
    if (!sectionCode.complete || !keyCode.complete)
        return false;
    const std::string& sectionBytes = sectionCode.bytes;
    const std::string& keyBytes = keyCode.bytes;
    const std::string valueBytes = codec.encode(value).bytes;

    std::string original;
    const IoError readError = readWholeFile(file, original);
    if (!readError.ok() && readError.kind != IoErrorKind::missing)
        return false;

    Profile profile = parse(original);
    const auto newLine = [&](std::string raw) {
        Line line;
        line.raw = std::move(raw);
        line.end = "\r\n";
        return line;
    };

    if (const auto header = profile.findSection(section)) {
        if (const auto entry = profile.findKey(*header, key)) {
            Line& line = profile.lines[*entry];
            const std::size_t rawBegin = line.rawOffset(line.valueBegin);
            const std::string_view rawValue =
                std::string_view(line.raw).substr(rawBegin, line.rawOffset(line.valueEnd) - rawBegin);
            // Blanks are never trail bytes, so the bytes can be trimmed as they are.
            if (line.value() == trim(value) || rawValue == trim(valueBytes))
                return true; // nothing to change: the file is not touched
            line.raw = line.raw.substr(0, line.rawOffset(line.valueBegin)) + valueBytes;
        } else {
            std::size_t after = *header;
            const std::size_t end = profile.sectionEnd(*header);
            for (std::size_t i = *header + 1; i < end; ++i)
                if (profile.lines[i].kind == LineKind::entry)
                    after = i;
            if (profile.lines[after].end.empty())
                profile.lines[after].end = "\r\n";
            profile.lines.insert(profile.lines.begin() + static_cast<std::ptrdiff_t>(after) + 1,
                                 newLine(keyBytes + "=" + valueBytes));
        }
    } else {
        if (!profile.lines.empty() && profile.lines.back().end.empty())
            profile.lines.back().end = "\r\n";
        profile.lines.push_back(newLine("[" + sectionBytes + "]"));
        profile.lines.push_back(newLine(keyBytes + "=" + valueBytes));
    }
    return writeFileAtomic(file, profile.bytes()).ok();
}

} // namespace korvant::platform
