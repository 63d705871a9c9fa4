/*
 * Checks that calendar parts turned into a serial day number by toSerial come back unchanged
 * through fromSerial, and that the text formats and both clocks agree with that conversion. Whole
 * days are the integer part and the time of day is the fraction, so many checks guard against
 * floating-point error at second and midnight borders. Where serials are compared with EXPECT_EQ,
 * the doubles must match exactly, not merely fall in the same second. Each test builds its own
 * values and none depends on another.
 */
#include "platform/clock.h"

#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace korvant::platform;

namespace {

// Leaves the weekday out, so callers that care compare it themselves. A mismatch is reported at
// the lines in here, which is why loops set SCOPED_TRACE to name the failing case.
void expectParts(const DateTime& t, int year, int month, int day, int hour, int minute, int second) {
    EXPECT_EQ(t.year, year);
    EXPECT_EQ(t.month, month);
    EXPECT_EQ(t.day, day);
    EXPECT_EQ(t.hour, hour);
    EXPECT_EQ(t.minute, minute);
    EXPECT_EQ(t.second, second);
}

TEST(ClockTest, SerialDatesCountDaysFrom30December1899) {
    struct Case {
        int year, month, day, hour, minute, second;
        double serial;
        int weekday;
    };
    // Weekdays count from Sunday as 0. The fraction is seconds over 86400: 09:07:00 is 32820
    // seconds, giving .37986111. Dates before day 0 have negative serials, as the year 100 row
    // shows.
    const std::vector<Case> cases = {
        {1899, 12, 30, 0, 0, 0, 0.0, 6},
        {1900, 1, 1, 0, 0, 0, 2.0, 1},
        {1900, 3, 1, 0, 0, 0, 61.0, 4}, // 1900 was no leap year
        {2000, 1, 1, 0, 0, 0, 36526.0, 6},
        {2024, 2, 29, 23, 59, 59, 45351.99998842592, 4},
        {2024, 3, 5, 9, 7, 0, 45356.37986111111, 2},
        {2026, 12, 20, 10, 10, 0, 46376.42361111111, 0},
        {9999, 12, 31, 23, 59, 59, 2958465.999988426, 5},
        {100, 1, 1, 0, 0, 0, -657434.0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        SerialDate serial = toSerial(c.year, c.month, c.day, c.hour, c.minute, c.second);
        // The literals are rounded decimals, hence a tolerance. 1e-9 of a day is under a tenth of
        // a millisecond, far too little to hide a wrong second.
        EXPECT_NEAR(serial, c.serial, 1e-9);
        DateTime back = fromSerial(serial);
        expectParts(back, c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(back.weekday, c.weekday);
    }
}

TEST(ClockTest, SerialRoundTripsEverySecondOfADayAndAcrossYears) {
    // The whole time is passed as seconds, so toSerial has to carry: 3661 must come back as
    // 01:01:01. The day check catches a late second that rounds into 1 January.
    for (int s = 0; s < 86400; ++s) {
        DateTime t = fromSerial(toSerial(2025, 12, 31, 0, 0, s));
        ASSERT_EQ(t.hour * 3600 + t.minute * 60 + t.second, s);
        ASSERT_EQ(t.day, 31);
    }
    // Steps of seven days keep the weekday fixed, here Saturday. The day argument runs far past
    // the end of December and relies on carrying into later months and years.
    int weekday = fromSerial(toSerial(1899, 12, 30)).weekday;
    for (int day = 0; day < 200 * 366; day += 7) {
        SerialDate serial = toSerial(1899, 12, 30 + day, 13, 45, 30);
        DateTime t = fromSerial(serial);
        ASSERT_EQ(t.weekday, weekday);
        ASSERT_EQ(toSerial(t.year, t.month, t.day, t.hour, t.minute, t.second), serial);
    }
}

TEST(ClockTest, FromSerialRoundsToTheNearestSecond) {
    // The last second of a leap day: rounding up by one second has to carry through minute, hour,
    // day and month at once.
    const SerialDate base = toSerial(2024, 2, 29, 23, 59, 59);
    const double second = 1.0 / 86400;
    expectParts(fromSerial(base + 0.4 * second), 2024, 2, 29, 23, 59, 59);
    expectParts(fromSerial(base - 0.4 * second), 2024, 2, 29, 23, 59, 59);
    expectParts(fromSerial(base + 0.6 * second), 2024, 3, 1, 0, 0, 0);
    // The board's own hour and second units, which are slightly short.
    const SerialDate day = toSerial(2026, 3, 5);
    // The sum falls a little below 09:07:00; cutting the fraction off instead of rounding would
    // show 09:06:59.
    expectParts(fromSerial(day + 9 * kHour + 7 * 60 * kSecond), 2026, 3, 5, 9, 7, 0);
    expectParts(fromSerial(day + 23 * kHour + 3599 * kSecond), 2026, 3, 5, 23, 59, 59);
}

TEST(ClockTest, OutOfRangeSerialsDoNotCrash) {
    // The last two are ordinary finite numbers just outside the range: 9999-12-31 is day 2958465
    // and the year 100 starts at -657434. All of them fall back to day 0, a Saturday.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 1e300, -1e300, 3e6, -7e5}) {
        SCOPED_TRACE(bad);
        DateTime t = fromSerial(bad);
        expectParts(t, 1899, 12, 30, 0, 0, 0);
        EXPECT_EQ(formatClock(bad), "12/30 (Sat) 00:00");
    }
}

// Month 0 is December of the year before, and second -1 borrows back through midnight into the
// previous day.
TEST(ClockTest, ToSerialCarriesPartsOutOfRange) {
    EXPECT_EQ(toSerial(2024, 13, 1), toSerial(2025, 1, 1));
    EXPECT_EQ(toSerial(2024, 0, 31), toSerial(2023, 12, 31));
    EXPECT_EQ(toSerial(2024, 2, 30), toSerial(2024, 3, 1));
    EXPECT_EQ(toSerial(2024, 3, 5, 24, 0, 0), toSerial(2024, 3, 6));
    EXPECT_EQ(toSerial(2024, 3, 5, 0, 0, -1), toSerial(2024, 3, 4, 23, 59, 59));
}

TEST(ClockTest, Formats) {
    struct Case {
        SerialDate date;
        const char* clock;
        const char* caption;
        const char* stamp;
    };
    // Only the caption drops the leading zero of month and day, and only the stamp has no weekday.
    // Seconds are cut off, not rounded: 09:07:59 still shows 09:07. The rows cover all seven
    // weekday names.
    const std::vector<Case> cases = {
        {toSerial(2024, 3, 5, 9, 7, 0), "03/05 (Tue) 09:07", "3/5 (Tue) 09:07", "03/05 09:07"},
        {toSerial(2024, 3, 5, 9, 7, 59), "03/05 (Tue) 09:07", "3/5 (Tue) 09:07", "03/05 09:07"},
        {toSerial(2025, 12, 28, 23, 59, 0), "12/28 (Sun) 23:59", "12/28 (Sun) 23:59", "12/28 23:59"},
        {toSerial(2026, 1, 12, 0, 0, 0), "01/12 (Mon) 00:00", "1/12 (Mon) 00:00", "01/12 00:00"},
        {toSerial(2026, 10, 7, 12, 30, 0), "10/07 (Wed) 12:30", "10/7 (Wed) 12:30", "10/07 12:30"},
        {toSerial(2026, 3, 5, 18, 5, 0), "03/05 (Thu) 18:05", "3/5 (Thu) 18:05", "03/05 18:05"},
        {toSerial(2026, 3, 6, 8, 0, 0), "03/06 (Fri) 08:00", "3/6 (Fri) 08:00", "03/06 08:00"},
        {toSerial(2026, 3, 7, 8, 0, 0), "03/07 (Sat) 08:00", "3/7 (Sat) 08:00", "03/07 08:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        EXPECT_EQ(formatClock(c.date), c.clock);
        EXPECT_EQ(formatCaption(c.date), c.caption);
        EXPECT_EQ(formatStamp(c.date), c.stamp);
    }
}

TEST(ClockTest, ManualClockAdvancesExactly) {
    ManualClock clock(toSerial(2026, 3, 5, 9, 0, 0));
    // Three days in single steps. Adding 1/86400 to a double each time would gather error and miss
    // the exact comparison below.
    for (int i = 0; i < 3 * 86400; ++i) {
        clock.advanceSeconds(1);
    }
    EXPECT_EQ(clock.now(), toSerial(2026, 3, 8, 9, 0, 0));
    clock.advanceSeconds(-9 * 3600 - 1);
    EXPECT_EQ(clock.now(), toSerial(2026, 3, 7, 23, 59, 59));
    clock.set(2024, 3, 5, 9, 7, 0);
    EXPECT_EQ(formatClock(clock.now()), "03/05 (Tue) 09:07");
}

TEST(ClockTest, SystemClockGivesLocalTimeToTheSecond) {
    SystemClock clock;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The system time is read before and after clock.now(). If both reads agree, the clock was
        // read within that same second and can be compared exactly.
        std::time_t before = std::time(nullptr);
        SerialDate now = clock.now();
        if (std::time(nullptr) != before) {
            continue; // a second went by in between; look again
        }
        std::tm local{};
        ASSERT_NE(::localtime_r(&before, &local), nullptr);
        // tm_year counts from 1900 and tm_mon from 0. The exact match also means that now()
        // carries no fraction of a second.
        EXPECT_EQ(now, toSerial(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                local.tm_min, local.tm_sec));
        DateTime parts = fromSerial(now);
        EXPECT_EQ(parts.weekday, local.tm_wday);
        return;
    }
    FAIL() << "the second changed on every attempt";
}

} // namespace
