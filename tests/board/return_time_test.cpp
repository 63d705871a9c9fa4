// Reading return times as offices write them.

#include "board/return_time.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace korvant::board {
namespace {

TEST(ReturnTimeText, FormsOfficesWrite) {
    struct Case {
        const char* text;
        std::optional<ReturnTime> time;
    };
    // A month and day of 0 mean that the text names no date.
    const ReturnTime t1430{0, 0, 14, 30};
    // With 午前 or 午後 the hour is on a 12-hour clock: 午前12時 is 0:00, 午後 12:30 stays 12:30 and 午後13時
    // is refused. 24:00 is the latest time accepted, so 24:30 gives nothing. Minutes after a colon
    // need two digits, which rules out 14:3, and 123:45 must not be read as 23:45 from its tail.
    const Case cases[] = {
        {"14:30", t1430},
        {"14:30頃", t1430},
        {"14時30分", t1430},
        {"14時半", t1430},
        {"１４：３０", t1430},
        {"１４時３０分頃", t1430},
        {"戻り 14:30 予定", t1430},
        {"14:30:00", t1430},
        {"14時", ReturnTime{0, 0, 14, 0}},
        {"9:00", ReturnTime{0, 0, 9, 0}},
        {"09:00", ReturnTime{0, 0, 9, 0}},
        {"0:15", ReturnTime{0, 0, 0, 15}},
        {"24:00", ReturnTime{0, 0, 24, 0}},
        // Afternoon unless said otherwise; two digits are taken as written.
        {"2時", ReturnTime{0, 0, 14, 0}},
        {"3:30", ReturnTime{0, 0, 15, 30}},
        {"02:00", ReturnTime{0, 0, 2, 0}},
        {"午後2時", ReturnTime{0, 0, 14, 0}},
        {"午後 12:30", ReturnTime{0, 0, 12, 30}},
        {"午前6時", ReturnTime{0, 0, 6, 0}},
        {"午前12時", ReturnTime{0, 0, 0, 0}},
        // A range ends with the return.
        {"13:00～15:00", ReturnTime{0, 0, 15, 0}},
        {"会議 10時-11時半", ReturnTime{0, 0, 11, 30}},
        // Dates with a time.
        {"3/6 10:00", ReturnTime{3, 6, 10, 0}},
        {"３／６　１０：００", ReturnTime{3, 6, 10, 0}},
        {"3/6(金)10:00", ReturnTime{3, 6, 10, 0}},
        {"3月6日 10時", ReturnTime{3, 6, 10, 0}},
        {"12/31 23:59", ReturnTime{12, 31, 23, 59}},
        {"2/29 9:00", ReturnTime{2, 29, 9, 0}},
        // Nothing that names a time.
        {"", std::nullopt},
        {"直帰", std::nullopt},
        {"未定", std::nullopt},
        {"夕方", std::nullopt},
        {"明日", std::nullopt},
        {"3/6", std::nullopt},
        {"1430", std::nullopt},
        {"14:3", std::nullopt},
        {"25:00", std::nullopt},
        {"24:30", std::nullopt},
        {"14:60", std::nullopt},
        {"午後13時", std::nullopt},
        {"内線 123:45", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseReturnTime(c.text), c.time) << c.text;
}

// A bad date spoils the whole text: 2/30 10:00 must not fall back to a plain 10:00. 2/29 is
// accepted above, because the text has no year to check it against.
TEST(ReturnTimeText, ImpossibleDatesAreNoTime) {
    for (const char* text : {"2/30 10:00", "13/1 10:00", "0/5 10:00", "4/31 9:00"})
        EXPECT_EQ(parseReturnTime(text), std::nullopt) << text;
}

TEST(ReturnTimeText, BrokenBytesNeverStopTheScan) {
    const std::string cut = std::string("\xE6\x99") + " 14:30"; // a character cut short
    EXPECT_EQ(parseReturnTime(cut), (ReturnTime{0, 0, 14, 30}));
    // The stray byte parts the 14 from its colon, and :30 alone is no time.
    EXPECT_EQ(parseReturnTime(std::string("14\xFF:30")), std::nullopt);
    EXPECT_EQ(parseReturnTime(std::string("\xE6")), std::nullopt);
    // A zero byte in front does not end the text.
    EXPECT_EQ(parseReturnTime(std::string(1, '\0') + "9:00"), (ReturnTime{0, 0, 9, 0}));
}

TEST(ReturnTimeDue, DatesTakeTheNearestYear) {
    using platform::toSerial;
    struct Case {
        ReturnTime time;
        platform::SerialDate written;
        platform::SerialDate due;
    };
    // The text has no year, so the one closest to the time of writing is taken. For 1/5 written on
    // 20 December 2026, January 2027 is 16 days ahead and January 2026 is 349 days back. 12/28
    // written on 4 January 2027 lies 7 days back, so a due time may be earlier than the writing.
    // 2/29 goes to 2028, as 2027 has no such day.
    const Case cases[] = {
        {{3, 6, 10, 0}, toSerial(2026, 3, 5, 9, 0, 0), toSerial(2026, 3, 6, 10, 0, 0)},
        {{1, 5, 9, 0}, toSerial(2026, 12, 20, 17, 0, 0), toSerial(2027, 1, 5, 9, 0, 0)},
        {{12, 28, 9, 0}, toSerial(2027, 1, 4, 9, 0, 0), toSerial(2026, 12, 28, 9, 0, 0)},
        {{2, 29, 9, 0}, toSerial(2027, 10, 1, 9, 0, 0), toSerial(2028, 2, 29, 9, 0, 0)},
    };
    // Serial dates count in days; times 1440 and rounded they become whole minutes, which compare
    // exactly.
    for (const Case& c : cases)
        EXPECT_EQ(returnDueMinute(c.time, c.written, c.written), std::llround(c.due * 1440))
            << c.time.month << "/" << c.time.day;
}

} // namespace
} // namespace korvant::board
