#pragma once
// Dates as the board counts them: serial days since 30 Dec 1899, local time,
// the time of day as the fraction of a day.

#include <string>

namespace korvant::platform {

using SerialDate = double;

inline constexpr double kHour = 0.041666666666;  // the board's hour
inline constexpr double kSecond = 1.1574074E-05; // the board's second

struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    int weekday = 6; // 0 = Sunday
};

SerialDate toSerial(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// Rounded to the nearest second.
DateTime fromSerial(SerialDate date);

std::string formatClock(SerialDate date);   // "mm/dd (ddd) hh:mm"
std::string formatCaption(SerialDate date); // "m/d (ddd) hh:mm"
std::string formatStamp(SerialDate date);   // "mm/dd hh:mm"

class Clock {
public:
    virtual ~Clock() = default;
    virtual SerialDate now() const = 0; // whole seconds
};

// Local time from the system, to the second.
class SystemClock final : public Clock {
public:
    SerialDate now() const override;
};

// A clock that moves only when told; for tests.
class ManualClock final : public Clock {
public:
    explicit ManualClock(SerialDate start = toSerial(2026, 3, 5, 9, 0, 0)) : now_(start) {}
    SerialDate now() const override { return now_; }
    void set(SerialDate date) { now_ = date; }
    void set(int year, int month, int day, int hour, int minute, int second) {
        now_ = toSerial(year, month, day, hour, minute, second);
    }
    void advanceSeconds(int seconds); // exact to the second, no drift

private:
    SerialDate now_;
};

} // namespace korvant::platform
