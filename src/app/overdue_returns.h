#pragma once
// Which return times on the page shown have passed. The texts are read once
// when they change; judging is arithmetic only, so the tick can do it every
// minute without reading anything or allocating.

#include "board/page.h"
#include "board/return_time.h"
#include "platform/clock.h"

#include <array>
#include <bitset>
#include <optional>
#include <string_view>

namespace korvant::app {

class OverdueReturns {
public:
    using Rows = std::bitset<board::kRows + 1>; // bit i: row i; bit 0 unused

    void textChanged(int row, std::string_view text);

    // Re-judges every row: a row is overdue while it is marked out and its
    // return time has passed. Returns the rows whose judgement changed.
    Rows judge(platform::SerialDate now, const Rows& out, const board::BoardPage& page, bool enabled);
    // The tick's part: judges once a minute, when the clock's minute moves on.
    Rows judgeOnMinute(platform::SerialDate now, const Rows& out, const board::BoardPage& page, bool enabled);

    bool overdue(int row) const { return row >= 1 && row <= board::kRows && overdue_[static_cast<std::size_t>(row)]; }
    const std::optional<board::ReturnTime>& time(int row) const { return times_.at(static_cast<std::size_t>(row)); }

private:
    std::array<std::optional<board::ReturnTime>, board::kRows + 1> times_;
    Rows overdue_;
    long long judgedMinute_ = -1;
};

} // namespace korvant::app
