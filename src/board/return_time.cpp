/*
 * Finds the last time of day in a free text, with a date if one stands before it, and works out
 * the minute at which it falls due. The text is decoded to code points and folded to ASCII digits
 * and marks, then scanned from left to right, each later time replacing the one before. The result
 * has no year and perhaps no date, so returnDueMinute places it relative to the moment the text
 * was written, or to now when that is unknown. Due times and now are compared as whole minutes on
 * one count.
 */
#include "board/return_time.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace korvant::board {

namespace {

constexpr char32_t kInvalid = 0xFFFD;
constexpr long long kMinutesPerDay = 1440;
constexpr double kLastSerial = 2958466.0; // 31 Dec 9999, as the clock counts

// UTF-8 to code points; a broken sequence becomes one U+FFFD, so the scan
// never stops early and never reads past the text.
std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The number of continuation bytes the lead byte calls for, or -1 for a byte that cannot
        // start a character.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size())) {
            out.push_back(kInvalid);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits. 時 is E6 99 82: E6 gives 6, then 0x199, then
        // 0x6642.
        char32_t c = extra == 0 ? b : static_cast<char32_t>(b & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (!ok) {
            out.push_back(kInvalid);
            // Only the lead byte is passed over, so a digit right after it is still read.
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Full-width digits and punctuation read as their ASCII forms.
char32_t fold(char32_t c) {
    if (c >= U'０' && c <= U'９')
        return U'0' + (c - U'０');
    switch (c) {
    case U'：':
        return U':';
    case U'／':
        return U'/';
    case U'（':
        return U'(';
    case U'）':
        return U')';
    case U'　':
        return U' ';
    default:
        return c;
    }
}

bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

class Scanner {
public:
    explicit Scanner(std::u32string text) : s_(std::move(text)) {
        for (char32_t& c : s_)
            c = fold(c);
    }

    std::optional<ReturnTime> lastTime() {
        std::optional<ReturnTime> found;
        std::size_t i = 0;
        while (i < s_.size()) {
            // A time starts only at the first digit of a run, so "114:30" is not read as 14:30.
            if (!isDigit(at(i)) || (i > 0 && isDigit(at(i - 1)))) {
                ++i;
                continue;
            }
            std::size_t end = i;
            bool dated = false;
            // The date form is tried first, or "3/6 10:00" would lose its date and count as a bare
            // 10:00. With "2/30 10:00", dated is true and t is empty, which also clears a time
            // found earlier in the text.
            if (auto t = dateAndTime(i, end, dated); dated) {
                found = t; // an impossible date names no time at all
                i = end;
            } else if (auto t2 = timeOfDay(i, end)) {
                found = t2;
                i = end;
            } else {
                while (i < s_.size() && isDigit(at(i)))
                    ++i;
            }
        }
        return found;
    }

private:
    // Past the end this gives a NUL, which matches no digit or mark, so look-aheads such as at(i +
    // 3) need no bounds check.
    char32_t at(std::size_t i) const { return i < s_.size() ? s_[i] : U'\0'; }

    // One or two digits, not part of a longer number.
    bool number(std::size_t& i, int& value, int& digits) const {
        std::size_t j = i;
        value = 0;
        // Reading stops at a third digit, enough to tell that the number is too long. The caller's
        // position moves only on success, but value is overwritten either way.
        while (isDigit(at(j)) && j - i < 3) {
            value = value * 10 + static_cast<int>(at(j) - U'0');
            ++j;
        }
        digits = static_cast<int>(j - i);
        if (digits == 0 || digits > 2)
            return false;
        i = j;
        return true;
    }

    void skipSpaces(std::size_t& i) const {
        while (at(i) == U' ' || at(i) == U'\t')
            ++i;
    }

    // 午前 / 午後 just before position i (blanks between allowed): -1 AM, +1 PM, 0 none.
    int meridiemBefore(std::size_t i) const {
        while (i > 0 && (s_[i - 1] == U' ' || s_[i - 1] == U'\t'))
            --i;
        if (i < 2 || s_[i - 2] != U'午')
            return 0;
        return s_[i - 1] == U'後' ? 1 : s_[i - 1] == U'前' ? -1 : 0;
    }

    // "14:30", "14:30:00", "14時", "14時30分", "14時半".
    std::optional<ReturnTime> timeOfDay(std::size_t start, std::size_t& end) const {
        std::size_t i = start;
        int hour = 0, hourDigits = 0, minute = 0, minuteDigits = 0;
        if (!number(i, hour, hourDigits))
            return std::nullopt;
        if (at(i) == U':') {
            ++i;
            // Minutes after a colon need two digits: "9:05" is a time, "9:5" is not.
            if (!number(i, minute, minuteDigits) || minuteDigits != 2)
                return std::nullopt;
            if (at(i) == U':' && isDigit(at(i + 1)) && isDigit(at(i + 2)) && !isDigit(at(i + 3)))
                i += 3; // seconds, ignored
        } else if (at(i) == U'時') {
            ++i;
            std::size_t j = i;
            if (at(j) == U'半') {
                minute = 30;
                i = j + 1;
            } else if (number(j, minute, minuteDigits) && at(j) == U'分') {
                i = j + 1;
            } else {
                // number() may have filled minute with digits that no 分 follows. In "13時15時" the
                // 15 is dropped here and i stays after the first 時, so the scan reads 15時 as the
                // next time.
                minute = 0;
            }
        } else {
            return std::nullopt;
        }
        if (minute > 59)
            return std::nullopt;
        // The word is looked up backwards from the hour, so this works the same for a bare time
        // and for one after a date.
        const int meridiem = meridiemBefore(start);
        // Twelve is the special case: 午後12時 stays 12:00 and 午前12時 becomes 0:00, while 午後2時 becomes
        // 14:00. An hour above 12 with either word names no time.
        if (meridiem == 1) {
            if (hour > 12)
                return std::nullopt;
            if (hour < 12)
                hour += 12;
        } else if (meridiem == -1) {
            if (hour > 12)
                return std::nullopt;
            if (hour == 12)
                hour = 0;
        } else if (hourDigits == 1 && hour >= 1 && hour <= 6) {
            hour += 12;
        }
        // 24:00 passes and later counts as 1440 minutes, the start of the next day; 24:30 and
        // 25:00 are refused.
        if (hour > 24 || (hour == 24 && minute != 0))
            return std::nullopt;
        end = i;
        return ReturnTime{0, 0, hour, minute};
    }

    // "3/6 10:00", "3/6(金)10:00", "3月6日 10時": a date counts only with a
    // time. `dated` tells that the text had that shape, valid or not.
    std::optional<ReturnTime> dateAndTime(std::size_t start, std::size_t& end, bool& dated) const {
        std::size_t i = start;
        int month = 0, day = 0, digits = 0;
        if (!number(i, month, digits))
            return std::nullopt;
        const bool kanji = at(i) == U'月';
        if (at(i) != U'/' && !kanji)
            return std::nullopt;
        ++i;
        if (!number(i, day, digits))
            return std::nullopt;
        // In "24/3/6 10:00" the attempt at 24 ends here, and the scan then finds "3/6 10:00" from
        // the 3, leaving the year out.
        if (at(i) == U'/' || isDigit(at(i)))
            return std::nullopt; // a year or a longer number: not this form
        if (kanji) {
            if (at(i) != U'日')
                return std::nullopt;
            ++i;
        }
        skipSpaces(i);
        if (at(i) == U'(') {
            std::size_t j = i + 1;
            // At most four characters may stand between the brackets, enough for a weekday; with a
            // longer remark this is not the date form.
            while (j < s_.size() && j - i <= 4 && at(j) != U')')
                ++j;
            if (at(j) != U')')
                return std::nullopt;
            i = j + 1;
            skipSpaces(i);
        }
        // Stepped over only to reach the hour: timeOfDay finds the word again by looking back.
        if (at(i) == U'午' && (at(i + 1) == U'前' || at(i + 1) == U'後')) {
            i += 2;
            skipSpaces(i);
        }
        if (!isDigit(at(i)))
            return std::nullopt;
        auto time = timeOfDay(i, end);
        // Set before the date is checked, so that the caller can tell an impossible date from a
        // text without this form. February is allowed 29 days because no year is known yet;
        // returnDueMinute settles that.
        dated = time.has_value();
        static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (!time || month < 1 || month > 12 || day < 1 || day > kDays[month - 1])
            return std::nullopt;
        time->month = month;
        time->day = day;
        return time;
    }

    std::u32string s_;
};

// Built from the hour and minute alone, so seconds never make a moment later than its minute.
long long minuteOf(platform::SerialDate date) {
    const platform::DateTime t = platform::fromSerial(date);
    return std::llround(platform::toSerial(t.year, t.month, t.day) * kMinutesPerDay) + t.hour * 60 + t.minute;
}

long long dayStartMinute(int year, int month, int day) {
    return std::llround(platform::toSerial(year, month, day) * kMinutesPerDay);
}

// Zero, negative, infinite and NaN dates all count as unknown.
bool known(platform::SerialDate date) {
    return std::isfinite(date) && date > 0 && date < kLastSerial;
}

} // namespace

std::optional<ReturnTime> parseReturnTime(std::string_view utf8) {
    return Scanner(decode(utf8)).lastTime();
}

long long returnDueMinute(const ReturnTime& time, platform::SerialDate written, platform::SerialDate now) {
    const long long ofDay = time.hour * 60LL + time.minute;
    const platform::SerialDate reference = known(written) ? written : now;
    const platform::DateTime r = platform::fromSerial(reference);
    if (time.month == 0) {
        const long long today = dayStartMinute(r.year, r.month, r.day);
        if (!known(written))
            return today + ofDay;
        const long long writtenOfDay = r.hour * 60LL + r.minute;
        // The comparison is strict: "14:30" written at 14:30 means tomorrow. "9:00" written at
        // 18:00 compares 540 with 1080 and gains 1440 minutes.
        return today + ofDay + (ofDay > writtenOfDay ? 0 : kMinutesPerDay);
    }
    // The year nearest the reference in which the date exists (29 Feb); a
    // 29 Feb with no leap year that near falls on 1 Mar.
    const long long from = minuteOf(reference);
    long long best = 0;
    bool have = false;
    // The neighbouring years matter around New Year: "1/5 10:00" written on 20 December falls 16
    // days ahead in the next year, against some 350 days back in the same one.
    for (int year = r.year - 1; year <= r.year + 1; ++year) {
        // 29 February in a common year rolls over to 1 March, so the day no longer matches and
        // that year is passed over.
        if (platform::fromSerial(platform::toSerial(year, time.month, time.day)).day != time.day)
            continue;
        const long long due = dayStartMinute(year, time.month, time.day) + ofDay;
        if (!have || std::llabs(due - from) < std::llabs(best - from)) {
            best = due;
            have = true;
        }
    }
    return have ? best : dayStartMinute(r.year, time.month, time.day) + ofDay;
}

bool returnOverdue(const ReturnTime& time, platform::SerialDate written, platform::SerialDate now) {
    // A time of 14:30 is not overdue during 14:30 itself, only from 14:31. With no known written
    // date, a bare time of day moves on with now, so it stops being overdue at midnight.
    return minuteOf(now) > returnDueMinute(time, written, now);
}

} // namespace korvant::board
