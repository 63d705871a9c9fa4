/*
 * Checks the reader that splits page data into records of fields, and the writer that produces
 * such records. A caller says how many fields it expects, and next() delivers that many, padding
 * or dropping as the line requires, until atEnd() holds or the data turns out to be cut short.
 * readAll wraps this loop for the table of cases. Further tests cover raw double-byte text, very
 * large input and the writer's quoting.
 */
#include "board/records.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvant::board {
namespace {

using Status = RecordReader::Status;

struct Parsed {
    std::vector<std::vector<std::string>> records;
    bool cutShort = false;
};

// Reads records of `expected` fields until the end of the data or a cut.
Parsed readAll(std::string_view data, std::size_t expected) {
    Parsed p;
    RecordReader in(data);
    std::vector<RawField> fields;
    while (!in.atEnd()) {
        // The record in which the cut is found is not added, so p.records holds only the complete
        // ones before it.
        if (in.next(expected, fields) == Status::cutShort) {
            p.cutShort = true;
            break;
        }
        std::vector<std::string> r;
        // Copied into strings of their own, because the next call fills fields anew.
        for (const RawField& f : fields)
            r.emplace_back(f.bytes);
        p.records.push_back(std::move(r));
    }
    return p;
}

using Records = std::vector<std::vector<std::string>>;

struct Case {
    const char* what;
    std::string data;
    std::size_t expected;
    Records records;
    bool cutShort;
};

TEST(RecordReader, SplitsRecordsAndFields) {
    // A line with too few fields is judged by what follows it. With 2 expected, "a" is padded to
    // {"a", ""} when another record comes after it, but as the last line it means that the data
    // was cut. The same "a" with a comma and a line end is complete, since its second field is
    // there and empty. Blank lines likewise give an empty record between records, but are skipped
    // at the end of the data.
    const std::vector<Case> cases = {
        {"empty data", "", 2, {}, false},
        {"two texts", "\"a\",\"b\"\r\n", 2, {{"a", "b"}}, false},
        {"empty texts", "\"\",\"\"\r\n", 2, {{"", ""}}, false},
        {"comma and line break inside quotes",
         "\"a,b\",\"c\r\nd\"\r\n\"e\",\"f\"\r\n",
         2,
         {{"a,b", "c\r\nd"}, {"e", "f"}},
         false},
        {"unquoted number", "46376.5\r\n0\r\n", 1, {{"46376.5"}, {"0"}}, false},
        {"lone LF and lone CR end lines", "\"a\"\n\"b\"\r\"c\"\r\n", 1, {{"a"}, {"b"}, {"c"}}, false},
        {"last line without line end", "\"a\",\"b\"\r\n\"c\",\"d\"", 2, {{"a", "b"}, {"c", "d"}}, false},
        {"short line inside the data: missing fields empty",
         "\"a\"\r\n\"c\",\"d\"\r\n",
         2,
         {{"a", ""}, {"c", "d"}},
         false},
        {"extra fields ignored",
         "\"a\",\"b\",\"x\",\"y\"\r\n\"c\",\"d\"\r\n",
         2,
         {{"a", "b"}, {"c", "d"}},
         false},
        {"blanks before a quote", "  \"a\",\t\"b\"\r\n", 2, {{"a", "b"}}, false},
        {"text after the closing quote dropped", "\"a\"zz,\"b\"\r\n", 2, {{"a", "b"}}, false},
        {"quote inside an unquoted field kept", "ab\"c\r\n", 1, {{"ab\"c"}}, false},
        {"empty line is one empty field", "\r\n\"a\"\r\n", 1, {{""}, {"a"}}, false},
        {"blank lines and a Ctrl-Z after the last record",
         "\"a\",\"b\"\r\n\r\n\n\x1A",
         2,
         {{"a", "b"}},
         false},
        {"blank line inside the data",
         "\"a\",\"b\"\r\n\r\n\"c\",\"d\"",
         2,
         {{"a", "b"}, {"", ""}, {"c", "d"}},
         false},
        {"only line ends", "\r\n\r\n", 1, {}, false},
        {"empty last field of an ended line", "\"a\",\r\n", 2, {{"a", ""}}, false},
        {"unclosed quote", "\"a\",\"b\r\n\"c\",\"d\r\n", 2, {}, true},
        {"unclosed quote in a later record", "\"a\",\"b\"\r\n\"c", 2, {{"a", "b"}}, true},
        {"data ends before the last field", "\"a\",\"b\"\r\n\"c\"", 2, {{"a", "b"}}, true},
        {"data ends after a comma", "\"a\",\"b\"\r\n\"c\",", 2, {{"a", "b"}}, true},
        {"last line short", "\"a\",\"b\"\r\n\"c\"\r\n", 2, {{"a", "b"}}, true},
        {"a single quote", "\"", 1, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = readAll(c.data, c.expected);
        EXPECT_EQ(p.records, c.records);
        EXPECT_EQ(p.cutShort, c.cutShort);
    }
}

TEST(RecordReader, QuotedFlagAndPosition) {
    const std::string data = "\"a\",7\r\nrest";
    RecordReader in(data);
    std::vector<RawField> f;
    ASSERT_EQ(in.next(2, f), Status::ok);
    EXPECT_TRUE(f[0].quoted);
    EXPECT_FALSE(f[1].quoted);
    // The position is just past the line end: 3 bytes for the quoted a, 1 for the comma, 1 for the
    // 7 and 2 for CR LF.
    EXPECT_EQ(in.position(), 7u);
}

// Second bytes of code page 932 characters that look like ASCII punctuation
// never end a field: only quote, comma, CR and LF do, and none of them is
// ever a second byte.
TEST(RecordReader, DoubleByteTextsSplitOnRawBytes) {
    // ソ 83 5C, ー 81 5B, ゾ 83 5D, － 81 7C, × 81 7E, ideographic space 81 40
    const std::string data = "\"\x83\x5C\",\"\x81\x5B\x83\x5D\",\"\x81\x7C\x81\x7E\x81\x40\"\r\n";
    // Second bytes in this code page start at 40 hex, above quote 22, comma 2C, CR 0D and LF 0A,
    // so a search byte by byte finds no false separator.
    const Parsed p = readAll(data, 3);
    ASSERT_FALSE(p.cutShort);
    EXPECT_EQ(p.records, (Records{{"\x83\x5C", "\x81\x5B\x83\x5D", "\x81\x7C\x81\x7E\x81\x40"}}));
}

// Bad data must cost time and memory in proportion to its size only.
TEST(RecordReader, HugeInputsStayLinear) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();

    const std::string hugeField = "\"" + std::string(32u << 20, 'x') + "\"\r\n";
    Parsed p = readAll(hugeField, 1);
    ASSERT_EQ(p.records.size(), 1u);
    EXPECT_EQ(p.records[0][0].size(), 32u << 20);

    // No comma may split here, as they all follow an opening quote that is never closed. A reader
    // that started over at each comma would go through the rest of the data every time.
    const std::string unclosed = "\"" + std::string(32u << 20, ',');
    EXPECT_TRUE(readAll(unclosed, 1).cutShort);

    std::string manyLines;
    for (int i = 0; i < 1'000'000; ++i)
        manyLines += "\"\",1\r\n";
    RecordReader in(manyLines);
    std::vector<RawField> f;
    std::size_t n = 0;
    // atEnd() runs before each of the million records, so it must not scan all the remaining data
    // on each call.
    while (!in.atEnd() && in.next(2, f) == Status::ok)
        ++n;
    EXPECT_EQ(n, 1'000'000u);

    std::string manyFields(16u << 20, ',');
    manyFields += "\r\n";
    RecordReader wide(manyFields);
    // The line has over 16 million commas, but only six fields are asked for, and the surplus must
    // not end up in f.
    ASSERT_EQ(wide.next(6, f), Status::ok);
    EXPECT_EQ(f.size(), 6u);

    // Generous even for a sanitizer build; a quadratic scan would take minutes.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

// The reader has no escape for a quote: it ends a quoted field at the next quote and drops what
// follows up to the comma. The writer therefore turns a double quote inside a text into a single
// one; otherwise say "hi" would lose its last word when read back. raw() adds no quotes, and
// commas go only between fields.
TEST(RecordWriter, WritesQuotedTextsAndRawFields) {
    RecordWriter w;
    w.text("a,b");
    w.text("");
    w.raw("46376.5");
    w.endRecord();
    w.text("say \"hi\"");
    w.endRecord();
    EXPECT_EQ(w.data(), "\"a,b\",\"\",46376.5\r\n\"say 'hi'\"\r\n");
}

} // namespace
} // namespace korvant::board
