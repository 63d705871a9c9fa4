#include "platform/clock.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace korvant::platform {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Serial day 0 is 30 Dec 1899; the range is that of the Windows date type
// (1 Jan 100 to 31 Dec 9999), which keeps every conversion inside int.
constexpr double kFirstSerial = -657434.0;
constexpr double kLastSerial = 2958466.0;

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1 Jan 1970 in the proleptic Gregorian calendar (H. Hinnant's
// civil-date algorithms).
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    std::int64_t era = floorDiv(y, 400);
    std::int64_t yoe = y - era * 400;
    std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    std::int64_t era = floorDiv(z, 146097);
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

constexpr std::int64_t kEpochDays = daysFromCivil(1899, 12, 30);

// Every serial value is built here from whole seconds, so equal instants
// always give the same double however they were reached.
SerialDate serialFromSeconds(std::int64_t seconds) {
    std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    std::int64_t ofDay = seconds - days * kSecondsPerDay;
    return static_cast<double>(days) + static_cast<double>(ofDay) / kSecondsPerDay;
}

// Nearest whole second; values outside the date range (or not numbers at
// all, from a damaged file) give serial 0 rather than undefined arithmetic.
std::int64_t secondsFromSerial(SerialDate date) {
    if (!(date >= kFirstSerial && date < kLastSerial)) {
        return 0;
    }
    return std::llround(date * kSecondsPerDay);
}

const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string format(const char* pattern, const DateTime& t, bool withWeekday) {
    char buffer[48];
    if (withWeekday) {
        std::snprintf(buffer, sizeof buffer, pattern, t.month, t.day, kWeekdays[t.weekday], t.hour, t.minute);
    } else {
        std::snprintf(buffer, sizeof buffer, pattern, t.month, t.day, t.hour, t.minute);
    }
    return buffer;
}

} // namespace

SerialDate toSerial(int year, int month, int day, int hour, int minute, int second) {
    // Months outside 1..12 carry into the year; other parts simply add up.
    std::int64_t m0 = static_cast<std::int64_t>(month) - 1;
    std::int64_t y = year + floorDiv(m0, 12);
    int m = static_cast<int>(m0 - floorDiv(m0, 12) * 12) + 1;
    std::int64_t days = daysFromCivil(y, m, 1) + (static_cast<std::int64_t>(day) - 1) - kEpochDays;
    std::int64_t seconds = days * kSecondsPerDay + static_cast<std::int64_t>(hour) * 3600 +
                           static_cast<std::int64_t>(minute) * 60 + second;
    return serialFromSeconds(seconds);
}

DateTime fromSerial(SerialDate date) {
    std::int64_t seconds = secondsFromSerial(date);
    std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    std::int64_t ofDay = seconds - days * kSecondsPerDay;
    DateTime t;
    civilFromDays(days + kEpochDays, t.year, t.month, t.day);
    t.hour = static_cast<int>(ofDay / 3600);
    t.minute = static_cast<int>(ofDay / 60 % 60);
    t.second = static_cast<int>(ofDay % 60);
    // Serial day 0 was a Saturday.
    t.weekday = static_cast<int>((days % 7 + 7 + 6) % 7);
    return t;
}

std::string formatClock(SerialDate date) {
    return format("%02d/%02d (%s) %02d:%02d", fromSerial(date), true);
}

std::string formatCaption(SerialDate date) {
    return format("%d/%d (%s) %02d:%02d", fromSerial(date), true);
}

std::string formatStamp(SerialDate date) {
    return format("%02d/%02d %02d:%02d", fromSerial(date), false);
}

SerialDate SystemClock::now() const {
    std::time_t seconds = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return 0;
    }
    return toSerial(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                    local.tm_sec);
}

void ManualClock::advanceSeconds(int seconds) {
    now_ = serialFromSeconds(secondsFromSerial(now_) + seconds);
}

} // namespace korvant::platform
