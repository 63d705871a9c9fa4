#pragma once
// Reading a time out of a return-time text, the way offices write them on
// the board ("14:30", "14:30頃", "14時30分", "9時半", "午後2時", "3/6 10:00",
// full-width digits too), and deciding when that time has passed.

#include "platform/clock.h"

#include <optional>
#include <string_view>

namespace korvant::board {

struct ReturnTime {
    int month = 0; // 0: the text names only a time of day
    int day = 0;
    int hour = 0;  // 0 to 24 (24 only with minute 0: the end of the day)
    int minute = 0;
    friend bool operator==(const ReturnTime&, const ReturnTime&) = default;
};

// The last time named in the text (a range "13:00～15:00" gives its end), or
// nothing when the text names no time: "直帰", "未定", "夕方", a date alone.
// A one-digit hour from 1 to 6 with no 午前/午後 is read as the afternoon
// ("2時" and "3:30" are 14:00 and 15:30): nobody comes back to the office at
// two in the morning. "02:00" written with two digits stays as it is.
std::optional<ReturnTime> parseReturnTime(std::string_view utf8);

// When the time falls, in whole minutes since serial day 0, for a text last
// changed at `written` (the row's update time; 0 when unknown). A time of day
// is the first such time after the minute the text was written, so "9:00"
// written in the evening means tomorrow morning; with no update time it is
// today's. A date takes the year that puts it nearest the day it was written.
long long returnDueMinute(const ReturnTime& time, platform::SerialDate written, platform::SerialDate now);

// The return time has passed: the minute it names is over.
bool returnOverdue(const ReturnTime& time, platform::SerialDate written, platform::SerialDate now);

} // namespace korvant::board
