/*
 * Keeps a parsed time for each row and reports only the rows whose judgement flipped, with
 * judgeOnMinute limiting how often that is worked out.
 */
#include "app/overdue_returns.h"

#include <cmath>

namespace korvant::app {

void OverdueReturns::textChanged(int row, std::string_view text) {
    if (row < 1 || row > board::kRows)
        return;
    times_[static_cast<std::size_t>(row)] = board::parseReturnTime(text);
}

OverdueReturns::Rows OverdueReturns::judge(platform::SerialDate now, const Rows& out,
                                           const board::BoardPage& page, bool enabled) {
    // Days to whole seconds, then minutes: 0.5 gives 43200 and 720. Every judge uses up its minute
    // for judgeOnMinute.
    judgedMinute_ = std::llround(now * 86400.0) / 60;
    Rows next;
    for (int i = 1; i <= board::kRows; ++i) {
        const auto& time = times_[static_cast<std::size_t>(i)];
        const auto bit = static_cast<std::size_t>(i);
        next[bit] = enabled && out[bit] && time && board::returnOverdue(*time, page.row(i).UpdateTime, now);
    }
    // Marks changes both ways: 0110 before and 0011 now give 0101.
    const Rows changed = next ^ overdue_;
    overdue_ = next;
    return changed;
}

OverdueReturns::Rows OverdueReturns::judgeOnMinute(platform::SerialDate now, const Rows& out,
                                                   const board::BoardPage& page, bool enabled) {
    if (std::llround(now * 86400.0) / 60 == judgedMinute_)
        return {};
    return judge(now, out, page, enabled);
}

} // namespace korvant::app
