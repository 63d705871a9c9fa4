// The page file, record by record:
//
//   1 to 10    row i: Name, Presence, WhereaboutsText, ReturnText, then entry i
//              of WhereaboutsChoices list 0 and entry i of ReturnChoices list 0
//   11 to 20   MessageText of row i
//   21 to 30   entry i of MessageChoices list 0
//   31 to 40   UpdateTime of row i, unquoted
//   41 to 140  WhereaboutsChoices list k entry j, k = 1 to 10, j = 1 to 10 within k
//   141 to 150 entry i of ReturnChoices list 1
//   151 to 160 entry i of MessageChoices list 1
//   161        PageMessage
//
// Reading stops at the end of the data: what the file does not hold stays
// empty. A record cut short is not applied at all.

#include "board/page_file.h"

#include "board/records.h"
#include "platform/clock.h"

#include <charconv>
#include <memory>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace korvant::board {

namespace {

// Dates a serial date can stand for: 1 Jan 100 to 31 Dec 9999.
constexpr double kMinSerial = -657434.0;
constexpr double kMaxSerial = 2958466.0;

bool inRange(double serial) {
    return std::isfinite(serial) && serial >= kMinSerial && serial < kMaxSerial;
}

class PageReader {
public:
    // The texts refer to their bytes in `source`, which they share.
    explicit PageReader(std::shared_ptr<const std::string> source)
        : source_(std::move(source)), in_(*source_) {
        fields_.reserve(6);
    }

    // Reads the next record; false at the end of the data or when the record
    // is cut short (then `cutShort` is set and nothing more is read).
    bool record(std::size_t expected, PageFileRead& result) {
        if (in_.atEnd())
            return false;
        if (in_.next(expected, fields_) == RecordReader::Status::cutShort) {
            result.cutShort = true;
            return false;
        }
        ++result.records;
        return true;
    }
    PageText text(std::size_t i) const {
        const std::string_view field = fields_[i].bytes;
        if (field.empty()) // also a field the record lacks, which points nowhere
            return PageText();
        return PageText::fromShared(source_, static_cast<std::size_t>(field.data() - source_->data()), field.size());
    }
    std::string_view raw(std::size_t i) const { return fields_[i].bytes; }

private:
    std::shared_ptr<const std::string> source_;
    RecordReader in_;
    std::vector<RawField> fields_;
};

void parseInto(PageReader& in, PageFileRead& r) {
    BoardPage& p = r.page;
    for (int i = 0; i < kRows; ++i) {
        if (!in.record(6, r))
            return;
        MemberRow& row = p.Rows[i];
        row.Name = in.text(0);
        row.Presence = in.text(1);
        row.WhereaboutsText = in.text(2);
        row.ReturnText = in.text(3);
        p.WhereaboutsChoices[0][i] = in.text(4);
        p.ReturnChoices[0][i] = in.text(5);
    }
    for (int i = 0; i < kRows; ++i) {
        if (!in.record(1, r))
            return;
        p.Rows[i].MessageText = in.text(0);
    }
    for (int i = 0; i < kEntries; ++i) {
        if (!in.record(1, r))
            return;
        p.MessageChoices[0][i] = in.text(0);
    }
    for (int i = 0; i < kRows; ++i) {
        if (!in.record(1, r))
            return;
        p.Rows[i].UpdateTime = parseUpdateTime(in.raw(0));
    }
    for (int k = 1; k <= kRows; ++k)
        for (int j = 0; j < kEntries; ++j) {
            if (!in.record(1, r))
                return;
            p.WhereaboutsChoices[k][j] = in.text(0);
        }
    for (int i = 0; i < kEntries; ++i) {
        if (!in.record(1, r))
            return;
        p.ReturnChoices[1][i] = in.text(0);
    }
    for (int i = 0; i < kEntries; ++i) {
        if (!in.record(1, r))
            return;
        p.MessageChoices[1][i] = in.text(0);
    }
    if (in.record(1, r))
        p.PageMessage = in.text(0);
}

// A small cursor over the "#yyyy-mm-dd hh:mm:ss#" form.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;

    bool number(int maxDigits, int& out) {
        const std::size_t start = i;
        int v = 0;
        while (i < s.size() && i - start < static_cast<std::size_t>(maxDigits) && s[i] >= '0' && s[i] <= '9')
            v = v * 10 + (s[i++] - '0');
        out = v;
        return i > start;
    }
    bool accept(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool done() const { return i == s.size(); }
};

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// The date literal of older files: a date, a time, or both.
double parseDateLiteral(std::string_view inner) {
    Cursor c{inner};
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
    bool haveDate = false, haveTime = false;

    Cursor probe = c;
    int first = 0;
    if (!probe.number(4, first))
        return 0;
    if (probe.i < inner.size() && (inner[probe.i] == '-' || inner[probe.i] == '/')) {
        const char sep = inner[probe.i];
        if (!c.number(4, year) || !c.accept(sep) || !c.number(2, month) || !c.accept(sep) ||
            !c.number(2, day))
            return 0;
        haveDate = true;
        if (!c.done() && !c.accept(' '))
            return 0;
    }
    if (!c.done()) {
        if (!c.number(2, hour) || !c.accept(':') || !c.number(2, minute))
            return 0;
        if (c.accept(':') && !c.number(2, second))
            return 0;
        haveTime = true;
    }
    if (!c.done() || (!haveDate && !haveTime))
        return 0;
    if (haveDate && (year < 100 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)))
        return 0;
    if (hour > 23 || minute > 59 || second > 59)
        return 0;
    return platform::toSerial(year, month, day, hour, minute, second);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

PageFileRead parsePageFile(std::string_view bytes) {
    return parsePageFile(std::make_shared<const std::string>(bytes));
}

PageFileRead parsePageFile(std::shared_ptr<const std::string> bytes) {
    PageFileRead r;
    PageReader in(std::move(bytes));
    parseInto(in, r);
    return r;
}

std::string formatPageFile(const BoardPage& page, bool* complete) {
    RecordWriter w;
    w.reserve(2048);
    bool all = true;
    std::string encoded;
    auto text = [&](const PageText& t) {
        if (t.hasOriginal()) {
            w.text(t.originalBytes()); // the writer turns any quote into an apostrophe
            return;
        }
        bool c = true;
        encoded = t.bytes(&c);
        all = all && c;
        w.text(encoded);
    };

    for (int i = 0; i < kRows; ++i) {
        const MemberRow& row = page.Rows[i];
        text(row.Name);
        text(row.Presence);
        text(row.WhereaboutsText);
        text(row.ReturnText);
        text(page.WhereaboutsChoices[0][i]);
        text(page.ReturnChoices[0][i]);
        w.endRecord();
    }
    for (int i = 0; i < kRows; ++i) {
        text(page.Rows[i].MessageText);
        w.endRecord();
    }
    for (int i = 0; i < kEntries; ++i) {
        text(page.MessageChoices[0][i]);
        w.endRecord();
    }
    for (int i = 0; i < kRows; ++i) {
        w.raw(formatUpdateTime(page.Rows[i].UpdateTime));
        w.endRecord();
    }
    for (int k = 1; k <= kRows; ++k)
        for (int j = 0; j < kEntries; ++j) {
            text(page.WhereaboutsChoices[k][j]);
            w.endRecord();
        }
    for (int i = 0; i < kEntries; ++i) {
        text(page.ReturnChoices[1][i]);
        w.endRecord();
    }
    for (int i = 0; i < kEntries; ++i) {
        text(page.MessageChoices[1][i]);
        w.endRecord();
    }
    text(page.PageMessage);
    w.endRecord();

    if (complete)
        *complete = all;
    return w.take();
}

void replacePageQuotes(BoardPage& page) {
    forEachPageText(page, [](int, int, PageText& t) { t.replaceQuotes(); });
}

std::string formatUpdateTime(double serial) {
    if (serial == 0 || !inRange(serial))
        return "0";
    // The shortest plain decimal that reads back as exactly this value,
    // with '.' whatever the locale.
    char buf[512];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, serial, std::chars_format::fixed);
    if (ec != std::errc())
        return "0";
    return std::string(buf, end);
}

double parseUpdateTime(std::string_view field) {
    while (!field.empty() && isBlank(field.front()))
        field.remove_prefix(1);
    while (!field.empty() && isBlank(field.back()))
        field.remove_suffix(1);
    if (field.empty())
        return 0;
    if (field.front() == '#') {
        if (field.size() < 2 || field.back() != '#')
            return 0;
        return parseDateLiteral(field.substr(1, field.size() - 2));
    }
    double v = 0;
    const auto [end, ec] =
        std::from_chars(field.data(), field.data() + field.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != field.data() + field.size() || !inRange(v))
        return 0;
    return v;
}

RecordGroup recordGroup(int record) {
    if (record < 1 || record > kPageRecords)
        throw std::out_of_range("page record number out of range");
    if (record <= 10)
        return RecordGroup::rows;
    if (record <= 20)
        return RecordGroup::messages;
    if (record <= 30)
        return RecordGroup::messageChoicesA;
    if (record <= 40)
        return RecordGroup::updateTimes;
    if (record <= 140)
        return RecordGroup::ownWhereabouts;
    if (record <= 150)
        return RecordGroup::returnChoicesB;
    if (record <= 160)
        return RecordGroup::messageChoicesB;
    return RecordGroup::pageMessage;
}

} // namespace korvant::board
