#pragma once
// The page of one group: ten member rows, the page's message line and its
// lists of ready-made entries.

#include "board/page_text.h"

#include <array>
#include <string>
#include <string_view>

namespace korvant::board {

inline constexpr int kRows = 10;
inline constexpr int kEntries = 10;
inline constexpr int kPageRecords = 161;

// Entry j (1 to 10) is at [j - 1].
using ChoiceList = std::array<PageText, kEntries>;

struct MemberRow {
    PageText Name;
    PageText Presence; // "1" in, "2" out, empty when never saved
    PageText WhereaboutsText;
    PageText ReturnText;
    PageText MessageText;
    double UpdateTime = 0; // serial date; 0 = none
};

struct BoardPage {
    std::array<MemberRow, kRows> Rows; // row i (1 to 10) is Rows[i - 1]
    PageText PageMessage;
    std::array<ChoiceList, 11> WhereaboutsChoices; // list 0: the group's; list k: row k's own
    std::array<ChoiceList, 2> ReturnChoices;       // 0 = "A", 1 = "B"
    std::array<ChoiceList, 2> MessageChoices;      // 0 = "A", 1 = "B"

    MemberRow& row(int i) { return Rows.at(static_cast<std::size_t>(i - 1)); }
    const MemberRow& row(int i) const { return Rows.at(static_cast<std::size_t>(i - 1)); }
};

// Every double quote becomes an apostrophe; the length does not change.
std::string ReplaceQuotes(std::string_view text);
// The text before its first carriage return (the whole text when it has none).
std::string FirstLine(std::string_view text);

} // namespace korvant::board
