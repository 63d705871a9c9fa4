/*
 * Pins down the page file: 161 records of quoted code page 932 texts and unquoted update times. A
 * walk over the page's texts, giving the record and field of each, lets the tests fill a page with
 * labels that name their own place and tell from what is read back whether it landed there. Whole
 * files, files that end early, files cut inside a record and files with odd bytes go through
 * parsePageFile, and pages go back out through formatPageFile. Update times are also tested apart
 * from the page, both as numbers and as date literals. A random test with a fixed seed closes the
 * round trip for texts and times together.
 */
#include "board/page.h"
#include "board/page_file.h"
#include "board_test_util.h"
#include "platform/clock.h"
#include "platform/cp932.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace korvant::board {
namespace {

using test::fixture;
using test::sj;

// Every text of a page with the record it lives in and its field index, in
// the order of the file's layout.
template <typename Page, typename Fn> void forEachText(Page& p, Fn fn) {
    // Page is deduced as const or not, so the same walk can read a page or fill it. Records 1 to
    // 10 carry six texts each: four from the row, then entry i of whereabouts list 0 and of return
    // list 0.
    for (int i = 0; i < kRows; ++i) {
        auto& row = p.Rows[i];
        const int rec = i + 1;
        fn(rec, 0, row.Name);
        fn(rec, 1, row.Presence);
        fn(rec, 2, row.WhereaboutsText);
        fn(rec, 3, row.ReturnText);
        fn(rec, 4, p.WhereaboutsChoices[0][i]);
        fn(rec, 5, p.ReturnChoices[0][i]);
    }
    for (int i = 0; i < kRows; ++i)
        fn(11 + i, 0, p.Rows[i].MessageText);
    for (int i = 0; i < kEntries; ++i)
        fn(21 + i, 0, p.MessageChoices[0][i]);
    // The count jumps from 30 to 41 because records 31 to 40 hold the update times, which are no
    // texts. Each list k takes ten records: k = 2, j = 0 gives 41 + 10 + 0 = 51, and k = 10, j = 9
    // gives 140.
    for (int k = 1; k <= kRows; ++k)
        for (int j = 0; j < kEntries; ++j)
            fn(41 + (k - 1) * 10 + j, 0, p.WhereaboutsChoices[k][j]);
    for (int i = 0; i < kEntries; ++i)
        fn(141 + i, 0, p.ReturnChoices[1][i]);
    for (int i = 0; i < kEntries; ++i)
        fn(151 + i, 0, p.MessageChoices[1][i]);
    // The last record. The walk has visited 60 + 10 + 10 + 100 + 10 + 10 + 1 = 201 texts by now, a
    // number the quote count further down relies on.
    fn(161, 0, p.PageMessage);
}

// Compares the texts as two whole lists in layout order. Update times are compared exactly,
// without a tolerance, since the file has to give back the same double.
void expectSamePage(const BoardPage& a, const BoardPage& b) {
    std::vector<std::string> ta, tb;
    forEachText(a, [&](int, int, const PageText& t) { ta.push_back(t.text()); });
    forEachText(b, [&](int, int, const PageText& t) { tb.push_back(t.text()); });
    EXPECT_EQ(ta, tb);
    for (int i = 0; i < kRows; ++i)
        EXPECT_EQ(a.Rows[i].UpdateTime, b.Rows[i].UpdateTime) << "row " << i + 1;
}

// Names its own place: record 5, field 2 gives R5F2表. 表 is 0x95 0x5C in code page 932, so a label
// also puts a backslash byte right before the closing quote.
std::string label(int record, int field) {
    return "R" + std::to_string(record) + "F" + std::to_string(field) + "表";
}

// Differs from row to row, so that swapped rows show up: row 3 gets 09:03:03.
double labelTime(int row) {
    return platform::toSerial(2026, 3, 5, 9, row, row);
}

BoardPage labelledPage() {
    BoardPage p;
    forEachText(p, [](int rec, int field, PageText& t) { t = PageText(label(rec, field)); });
    for (int i = 0; i < kRows; ++i)
        p.Rows[i].UpdateTime = labelTime(i + 1);
    return p;
}

// Keeps the CR LF on each piece, so joining the pieces gives the bytes back. It knows nothing of
// quotes and would also split at a line break inside a text, so it suits only pages without such
// breaks. Bytes after the last CR LF fail the expectation.
std::vector<std::string> splitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(bytes.substr(start, at + 2 - start));
    EXPECT_EQ(start, bytes.size()) << "every record ends with CR LF";
    return lines;
}

TEST(PageFile, WritesTheRecordLayout) {
    const std::vector<std::string> lines = splitLines(formatPageFile(labelledPage()));
    ASSERT_EQ(lines.size(), 161u);
    EXPECT_EQ(lines[0], "\"" + sj(label(1, 0)) + "\",\"" + sj(label(1, 1)) + "\",\"" + sj(label(1, 2)) +
                            "\",\"" + sj(label(1, 3)) + "\",\"" + sj(label(1, 4)) + "\",\"" +
                            sj(label(1, 5)) + "\"\r\n");
    // Records count from 1 and the list from 0, hence rec - 1. These are the edges of the groups
    // with one text per record; 50 and 51 are the edge between the lists of rows 1 and 2.
    for (int rec : {11, 20, 21, 30, 41, 50, 51, 140, 141, 150, 151, 160, 161})
        EXPECT_EQ(lines[rec - 1], "\"" + sj(label(rec, 0)) + "\"\r\n") << "record " << rec;
    // Row 1's time is record 31, at index 30. The last two characters are taken off because
    // parseUpdateTime is given the bare number, without CR LF.
    for (int row = 1; row <= kRows; ++row) {
        const std::string& line = lines[30 + row - 1];
        EXPECT_EQ(line.find('"'), std::string::npos) << "update times are unquoted";
        EXPECT_EQ(parseUpdateTime(line.substr(0, line.size() - 2)), labelTime(row));
    }
}

// The texts are all empty here, so their addresses are compared: both walks must reach the same
// members, with the same numbers, in the same order. A change to the layout has to be made in both
// walks.
TEST(PageFile, TextVisitorFollowsTheLayout) {
    BoardPage p;
    std::vector<std::tuple<int, int, const PageText*>> mine, library;
    forEachText(p, [&](int rec, int field, const PageText& t) { mine.emplace_back(rec, field, &t); });
    forEachPageText(p, [&](int rec, int field, const PageText& t) { library.emplace_back(rec, field, &t); });
    EXPECT_EQ(library, mine);
}

// A file that ends early is no failure; what it does not hold stays empty.
TEST(PageFile, FileEndingAtEachRecordGroup) {
    const std::vector<std::string> lines = splitLines(formatPageFile(labelledPage()));
    // These are the ends of the record groups, from an empty file to a full one, and 41, which
    // stops one record into the hundred of the rows' own lists.
    for (int n : {0, 10, 20, 30, 40, 41, 140, 150, 160, 161}) {
        SCOPED_TRACE("records: " + std::to_string(n));
        std::string bytes;
        for (int i = 0; i < n; ++i)
            bytes += lines[i];
        const PageFileRead r = parsePageFile(bytes);
        EXPECT_EQ(r.records, n);
        EXPECT_FALSE(r.cutShort);
        forEachText(r.page, [&](int rec, int field, const PageText& t) {
            EXPECT_EQ(t.text(), rec <= n ? label(rec, field) : "") << "record " << rec << " field " << field;
        });
        // Row n's time is record 30 + n, so 30 records leave all times at 0 and 40 records set
        // them all.
        for (int row = 1; row <= kRows; ++row)
            EXPECT_EQ(r.page.row(row).UpdateTime, 30 + row <= n ? labelTime(row) : 0) << "row " << row;
    }
}

// The data ends inside a record: a failed read, and that record is not applied.
TEST(PageFile, FileCutInsideARecord) {
    const std::vector<std::string> lines = splitLines(formatPageFile(labelledPage()));
    struct Cut {
        int whole;       // records before the cut one
        std::size_t cut; // bytes of the next record kept
    };
    // Each cut falls inside an open quote. Cut{4, 20} keeps two whole fields of record 5, nine
    // bytes each with quotes and comma, and the first two bytes of the third; even the two whole
    // ones must stay out of the page.
    for (Cut c : {Cut{0, 1}, Cut{0, 12}, Cut{4, 20}, Cut{9, 3}, Cut{10, 4}, Cut{29, 1}, Cut{40, 5},
                  Cut{139, 2}, Cut{160, 3}}) {
        SCOPED_TRACE("whole records: " + std::to_string(c.whole) + ", cut at " + std::to_string(c.cut));
        std::string bytes;
        for (int i = 0; i < c.whole; ++i)
            bytes += lines[i];
        bytes += lines[c.whole].substr(0, c.cut);
        const PageFileRead r = parsePageFile(bytes);
        EXPECT_TRUE(r.cutShort);
        EXPECT_EQ(r.records, c.whole);
        forEachText(r.page, [&](int rec, int field, const PageText& t) {
            EXPECT_EQ(t.text(), rec <= c.whole ? label(rec, field) : "") << "record " << rec;
        });
    }
}

// Lists the first and last record of each group, so a limit that is off by one fails. A number
// outside 1 to 161 throws instead of falling into a neighbouring group.
TEST(PageFile, RecordGroups) {
    const std::vector<std::pair<int, RecordGroup>> table = {
        {1, RecordGroup::rows},
        {10, RecordGroup::rows},
        {11, RecordGroup::messages},
        {20, RecordGroup::messages},
        {21, RecordGroup::messageChoicesA},
        {30, RecordGroup::messageChoicesA},
        {31, RecordGroup::updateTimes},
        {40, RecordGroup::updateTimes},
        {41, RecordGroup::ownWhereabouts},
        {140, RecordGroup::ownWhereabouts},
        {141, RecordGroup::returnChoicesB},
        {150, RecordGroup::returnChoicesB},
        {151, RecordGroup::messageChoicesB},
        {160, RecordGroup::messageChoicesB},
        {161, RecordGroup::pageMessage},
    };
    for (auto [rec, group] : table)
        EXPECT_EQ(recordGroup(rec), group) << rec;
    EXPECT_THROW(recordGroup(0), std::out_of_range);
    EXPECT_THROW(recordGroup(162), std::out_of_range);
}

// The fixture holds the awkward bytes: second bytes '\', '[', ']', '|', '~',
// '@' right before quotes and commas, NEC/IBM duplicates, an unassigned pair
// and a lone lead byte.
TEST(PageFile, ReadsTheFixture) {
    const PageFileRead r = parsePageFile(fixture("page_mixed.dat"));
    ASSERT_EQ(r.records, 161);
    ASSERT_FALSE(r.cutShort);
    const BoardPage& p = r.page;

    EXPECT_EQ(p.row(1).Name.text(), "山田太郎");
    EXPECT_EQ(p.row(1).WhereaboutsText.text(), "会議室,３階");
    EXPECT_EQ(p.row(2).Name.text(), "ソニー表示");
    // A line break between quotes belongs to the text and does not end the record.
    EXPECT_EQ(p.row(2).WhereaboutsText.text(), "出張\r\n大阪支店");
    EXPECT_EQ(p.WhereaboutsChoices[0][1].text(), "ゾーン");
    EXPECT_EQ(p.ReturnChoices[0][1].text(), "ー");
    EXPECT_EQ(p.row(3).Name.text(), "表");
    EXPECT_EQ(p.row(3).WhereaboutsText.text(), "－×　");
    EXPECT_EQ(p.WhereaboutsChoices[0][2].text(), "ソ");
    EXPECT_EQ(p.row(7).WhereaboutsText.text(), "［倉庫］");
    EXPECT_EQ(p.row(7).ReturnText.text(), "～17時");
    EXPECT_EQ(p.row(5).WhereaboutsText.text(), "a,b,,c");

    // Presence is kept as the file has it; the window decides what it shows.
    const std::vector<std::string> presence = {"1", "2", "1", "", "3", "", "2", "", "1", ""};
    for (int i = 1; i <= kRows; ++i)
        EXPECT_EQ(p.row(i).Presence.text(), presence[i - 1]) << "row " << i;

    // ED 40 and 87 90 are duplicate codes. They decode cleanly, but encoding 纊 and ≒ gives FA 5C
    // and 81 E0, so the bytes read have to be kept beside the text.
    EXPECT_EQ(p.row(4).Name.text(), "纊≒");
    EXPECT_TRUE(p.row(4).Name.decodedCleanly());
    EXPECT_EQ(p.row(4).Name.originalBytes(), "\xED\x40\x87\x90");
    // A field with bytes that don't decode is still loaded, marked as not clean, and keeps its
    // bytes. The return text is a lone lead byte with no second byte after it.
    EXPECT_FALSE(p.row(4).WhereaboutsText.decodedCleanly());
    EXPECT_FALSE(p.row(4).ReturnText.decodedCleanly());
    EXPECT_EQ(p.row(4).ReturnText.originalBytes(), "\x81");

    const platform::DateTime t = platform::fromSerial(p.row(1).UpdateTime);
    EXPECT_EQ(std::vector<int>({t.hour, t.minute, t.second}), std::vector<int>({10, 10, 0}));
    EXPECT_EQ(p.row(2).UpdateTime, 0);

    EXPECT_EQ(p.row(3).MessageText.text(), "二行\r\nです");
    EXPECT_EQ(p.WhereaboutsChoices[2][0].text(), "現場\r\n直行");
    EXPECT_EQ(p.WhereaboutsChoices[10][9].text(), "最後");
    EXPECT_EQ(p.MessageChoices[1][9].text(), "折り返します");
    EXPECT_EQ(p.PageMessage.text(), "本日は全体会議があります。表示～");
}

// An untouched page is written back byte for byte, duplicates and invalid
// bytes included.
TEST(PageFile, UntouchedPageRoundTripsByteForByte) {
    const std::string bytes = fixture("page_mixed.dat");
    bool complete = false;
    // Kept bytes are written as they are, without encoding the text again, so the undecodable ones
    // don't make the page incomplete.
    EXPECT_EQ(formatPageFile(parsePageFile(bytes).page, &complete), bytes);
    EXPECT_TRUE(complete);
}

// A text holds on to the bytes it was read from while setText gives it the text it already has. A
// real change drops them and encodes the text again, for that field alone.
TEST(PageFile, OnlyTheEditedFieldIsEncodedAgain) {
    const std::string bytes = fixture("page_mixed.dat");
    BoardPage p = parsePageFile(bytes).page;

    // Setting a text to what it already is keeps its bytes.
    p.row(4).Name.setText("纊≒");
    p.row(4).MessageText.setText(p.row(4).MessageText.text());
    EXPECT_EQ(formatPageFile(p), bytes);

    // The duplicate codes of an edited field are written in their standard form.
    p.row(4).Name.setText("纊≒!");
    // The expected file is the old one with a single field patched, so a change to any other byte
    // shows. The search string takes in the quotes and the comma to match the whole field.
    std::string expected = bytes;
    const std::string oldField = "\"\xED\x40\x87\x90\",";
    const std::size_t at = expected.find(oldField);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, oldField.size(), "\"\xFA\x5C\x81\xE0!\",");
    EXPECT_EQ(formatPageFile(p), expected);
}

// No text can ever break the records after it.
TEST(PageFile, QuotesInEveryKindOfFieldBecomeApostrophes) {
    // Puts quotes at the start, middle and end of each text. Record 1, field 0 holds "R1F0表"x" and
    // has to come back as 'R1F0表'x'.
    BoardPage p;
    forEachText(p, [](int rec, int field, PageText& t) { t = PageText("\"" + label(rec, field) + "\"x\""); });
    p.row(2).UpdateTime = labelTime(2);

    // Turning a quote into an apostrophe does not count as a loss, so the flag must still come
    // back true.
    bool complete = false;
    const std::string bytes = formatPageFile(p, &complete);
    EXPECT_TRUE(complete);
    // Only the quotes that enclose the 201 texts.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '"'), 2 * 201);

    const PageFileRead r = parsePageFile(bytes);
    ASSERT_EQ(r.records, 161);
    forEachText(r.page, [](int rec, int field, const PageText& t) {
        EXPECT_EQ(t.text(), "'" + label(rec, field) + "'x'") << "record " << rec;
    });
    EXPECT_EQ(r.page.row(2).UpdateTime, labelTime(2));

    // A quote read from an unquoted field goes the same way.
    std::string odd(bytes);
    // Record 11 is found by its bytes and replaced by the bare line ab"c. In a field that doesn't
    // start with a quote, the reader takes a later one as an ordinary character; only the writer
    // turns it into an apostrophe.
    const std::string rec11 = "\"'" + sj(label(11, 0)) + "'x'\"\r\n";
    odd.replace(odd.find(rec11), rec11.size(), "ab\"c\r\n");
    BoardPage q = parsePageFile(odd).page;
    EXPECT_EQ(q.row(1).MessageText.text(), "ab\"c");
    EXPECT_NE(formatPageFile(q).find("\"ab'c\"\r\n"), std::string::npos);

    // And the page in memory can be made to hold exactly what was written.
    replacePageQuotes(q);
    // Text and stored bytes change together. Before this call the page in memory still says ab"c
    // while the file says ab'c.
    EXPECT_EQ(q.row(1).MessageText.text(), "ab'c");
    EXPECT_EQ(q.row(1).MessageText.originalBytes(), "ab'c");
    EXPECT_EQ(formatPageFile(q), formatPageFile(parsePageFile(formatPageFile(q)).page));
}

// The awkward texts are one that is nothing but a line break and one with breaks next to commas,
// as both look like field or record ends. Only the enclosing quotes tell them apart.
TEST(PageFile, MultiLineTextsRoundTrip) {
    BoardPage p;
    p.row(1).WhereaboutsText = PageText("一行目\r\n二行目");
    p.row(1).ReturnText = PageText("\r\n");
    p.row(10).MessageText = PageText("a,\r\n,b\r\n");
    p.WhereaboutsChoices[5][5] = PageText("上\r\n下");
    p.PageMessage = PageText("お知らせ\r\n明日は休み");
    const PageFileRead r = parsePageFile(formatPageFile(p));
    ASSERT_EQ(r.records, 161);
    expectSamePage(r.page, p);
}

// The emoji has no code in code page 932 and becomes one question mark. The page is written all
// the same, so the flag is what tells a caller that something was lost; it starts as true here to
// show that the writer clears it.
TEST(PageFile, UnencodableCharactersAreReported) {
    BoardPage p;
    p.row(1).Name = PageText("A😀B");
    bool complete = true;
    const std::string bytes = formatPageFile(p, &complete);
    EXPECT_FALSE(complete);
    EXPECT_EQ(parsePageFile(bytes).page.row(1).Name.text(), "A?B");
}

// The records are built by hand in layout order. The junk time in record 32 costs only its own
// value: row 2 reads 0 and the later records still land in place. The last record has no line end,
// which is no cut because its quote is closed.
TEST(PageFile, LenientLineEndsAndOldDates) {
    // LF-only line ends, a date literal of an older file, a junk update time.
    std::string bytes;
    for (int i = 1; i <= 10; ++i)
        bytes += "\"n" + std::to_string(i) + "\",\"1\",\"\",\"\",\"\",\"\"\n";
    for (int i = 11; i <= 30; ++i)
        bytes += "\"\"\n";
    bytes += "#2026-03-05 09:30:15#\n";
    bytes += "garbage\n";
    for (int i = 33; i <= 40; ++i)
        bytes += "0\n";
    for (int i = 41; i <= 160; ++i)
        bytes += "\"\"\n";
    bytes += "\"last\"";
    const PageFileRead r = parsePageFile(bytes);
    EXPECT_EQ(r.records, 161);
    EXPECT_FALSE(r.cutShort);
    EXPECT_EQ(r.page.row(1).UpdateTime, platform::toSerial(2026, 3, 5, 9, 30, 15));
    EXPECT_EQ(r.page.row(2).UpdateTime, 0);
    EXPECT_EQ(r.page.row(10).Name.text(), "n10");
    EXPECT_EQ(r.page.PageMessage.text(), "last");
}

// The number written must carry enough digits to give back the identical double, not merely the
// same second.
TEST(UpdateTime, RoundTripsToTheSecond) {
    struct T {
        int y, mo, d, h, mi, s;
    };
    const std::vector<T> times = {
        {2026, 3, 5, 9, 0, 0}, {2026, 12, 31, 23, 59, 59}, {2000, 2, 29, 12, 34, 56}, {1999, 1, 1, 0, 0, 1},
        {1900, 3, 1, 0, 0, 0}, {1899, 12, 30, 0, 0, 1},    {2099, 7, 15, 6, 7, 8},    {2038, 1, 19, 3, 14, 8},
        {1970, 1, 1, 0, 0, 0}, {9999, 12, 31, 23, 59, 59},
    };
    for (const T& t : times) {
        const double serial = platform::toSerial(t.y, t.mo, t.d, t.h, t.mi, t.s);
        const std::string text = formatUpdateTime(serial);
        SCOPED_TRACE(text);
        // This rules out a sign and an exponent too. One second past midnight on 1899-12-30, day 0
        // of the count, is about 0.0000116, which a general number format could write as 1.16e-05.
        EXPECT_EQ(text.find_first_not_of("0123456789."), std::string::npos) << "plain decimal with '.'";
        EXPECT_EQ(parseUpdateTime(text), serial);
        const platform::DateTime back = platform::fromSerial(parseUpdateTime(text));
        EXPECT_EQ(std::vector<int>({back.year, back.month, back.day, back.hour, back.minute, back.second}),
                  std::vector<int>({t.y, t.mo, t.d, t.h, t.mi, t.s}));
    }
    // A row without a time holds 0. NaN and a number far beyond any date are written the same way,
    // so the record still holds a number the reader accepts.
    EXPECT_EQ(formatUpdateTime(0), "0");
    EXPECT_EQ(formatUpdateTime(NAN), "0");
    EXPECT_EQ(formatUpdateTime(1e300), "0");
}

// Plain decimals and dates between two # signs are read; the other forms here give 0 rather than
// an error. The hour may have one digit and the seconds may be absent. A time without a date falls
// on 1899-12-30.
TEST(UpdateTime, ReadsWhatOlderFilesHoldAndNothingElse) {
    const double nine30 = platform::toSerial(2026, 3, 5, 9, 30, 0);
    // The C library's strtod would take nan, inf and 0x10 as numbers, so they need refusing on
    // their own. So does a decimal comma, where reading just the part before it would give 46086.
    // Dates must exist: 2026 has no 29 February, and hour 24 is out of range.
    const std::vector<std::pair<std::string, double>> table = {
        {"0", 0},
        {"", 0},
        {"  46086.5 ", 46086.5},
        {"46376.4236111111", 46376.4236111111},
        {"#2026-03-05 09:30:00#", nine30},
        {"#2026/03/05 09:30:00#", nine30},
        {"#2026-03-05 9:30#", nine30},
        {"#2026-03-05#", platform::toSerial(2026, 3, 5)},
        {"#09:30:00#", platform::toSerial(1899, 12, 30, 9, 30, 0)},
        {"#2026-02-29 00:00:00#", 0},
        {"#2026-13-01 00:00:00#", 0},
        {"#2026-03-05 24:00:00#", 0},
        {"#2026-03-05 09:30:00", 0},
        {"#", 0},
        {"##", 0},
        {"46086,5", 0},
        {"46086.5x", 0},
        {"abc", 0},
        {"nan", 0},
        {"inf", 0},
        {"1e400", 0},
        {"-1e9", 0},
        {"0x10", 0},
    };
    for (const auto& [text, value] : table)
        EXPECT_EQ(parseUpdateTime(text), value) << '"' << text << '"';
}

// Random pages whose texts are encodable come back exactly as they were.
TEST(PageFile, RandomEncodablePagesRoundTrip) {
    const platform::Cp932& codec = platform::Cp932::instance();
    std::vector<std::string> pool;
    // The quote is left out because it would come back as an apostrophe and the texts would
    // differ.
    for (int b = 0x01; b < 0x80; ++b)
        if (b != '"')
            pool.emplace_back(1, static_cast<char>(b));
    // These single bytes are the half-width katakana block of code page 932. The pool holds UTF-8,
    // so each is decoded first.
    for (int b = 0xA1; b <= 0xDF; ++b)
        pool.push_back(codec.decode(std::string(1, static_cast<char>(b))).text);
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        // The loop also runs over 0xA0 to 0xDF, which start no pair in this code page.
        if (!platform::Cp932::isLeadByte(static_cast<unsigned char>(lead)))
            continue;
        // A step of 7 samples the second bytes and still meets the backslash: 0x40 + 4 * 7 = 0x5C.
        for (int trail = 0x40; trail <= 0xFC; trail += 7) {
            const std::string two{static_cast<char>(lead), static_cast<char>(trail)};
            const auto d = codec.decode(two);
            // The check compares texts, not bytes, since a duplicate code may encode to another
            // pair and still stand for the same character.
            if (d.clean && codec.decode(codec.encode(d.text).bytes).text == d.text)
                pool.push_back(d.text);
        }
    }
    // Line ends and commas are added again so that they are drawn more often. CR LF goes in as one
    // entry, since the single characters above would seldom be drawn next to each other in that
    // order.
    pool.insert(pool.end(), {"\r\n", "\r\n", ",", ",", "\r", "\n"});

    std::mt19937 rng(20260305);
    auto randomText = [&] {
        std::string t;
        // A draw of 0 out of 0 to 3 gives an empty text, about one in four; the others have 1 to
        // 24 pool entries.
        const int len = std::uniform_int_distribution<int>(0, 3)(rng) == 0
                            ? 0
                            : std::uniform_int_distribution<int>(1, 24)(rng);
        for (int i = 0; i < len; ++i)
            t += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
        return t;
    };
    for (int round = 0; round < 200; ++round) {
        BoardPage p;
        forEachText(p, [&](int, int, PageText& t) { t = PageText(randomText()); });
        for (MemberRow& row : p.Rows) {
            // Covers a row without a time, a time counted in whole seconds from the start of 2026,
            // and a serial with an arbitrary fraction. The last kind fails if the writer rounds to
            // seconds.
            switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
            case 0:
                row.UpdateTime = 0;
                break;
            case 1:
                row.UpdateTime = platform::toSerial(2026, 1, 1) +
                                 std::uniform_int_distribution<int>(0, 9'999'999)(rng) * platform::kSecond;
                break;
            default:
                row.UpdateTime = std::uniform_real_distribution<double>(1, 80000)(rng);
                break;
            }
        }
        bool complete = false;
        const std::string bytes = formatPageFile(p, &complete);
        ASSERT_TRUE(complete);
        const PageFileRead r = parsePageFile(bytes);
        ASSERT_EQ(r.records, 161) << "round " << round;
        ASSERT_FALSE(r.cutShort);
        expectSamePage(r.page, p);
        // Saving a page just read must give the same bytes, so loading and saving without an edit
        // leaves the file as it was.
        ASSERT_EQ(formatPageFile(r.page), bytes) << "round " << round;
        // expectSamePage uses EXPECT checks, which don't end the test. Without this the remaining
        // rounds, up to 200 in all, would run on after a failure.
        if (HasFailure())
            break;
    }
}

// FirstLine cuts at the first CR: a lone LF does not end the line, and a text that starts with CR
// LF gives an empty one. ReplaceQuotes works on single quotes marks, so two in a row become two
// apostrophes.
TEST(PageText, FirstLineAndReplaceQuotes) {
    const std::vector<std::pair<std::string, std::string>> firstLine = {
        {"", ""},         {"会議室", "会議室"}, {"\r\n二行目", ""}, {"一行目\r\n二行目", "一行目"},
        {"a\nb", "a\nb"}, {"a\rb\rc", "a"},
    };
    for (const auto& [in, out] : firstLine)
        EXPECT_EQ(FirstLine(in), out) << in;

    EXPECT_EQ(ReplaceQuotes("\"表\"\"x"), "'表''x");
    EXPECT_EQ(ReplaceQuotes("none"), "none");
}

} // namespace
} // namespace korvant::board
