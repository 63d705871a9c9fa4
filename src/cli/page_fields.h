/*
 * Walks over a page's texts and gives each one to a caller's function together with its JSON
 * pointer, and declares a helper that renders bytes as text.
 */
#pragma once
// Every text of a page, with its place as a JSON pointer into `dump`'s
// output, for listing the fields whose bytes did not decode cleanly.

#include "board/page.h"

#include <string>

namespace korvant::cli {

// Calls visit(pointer, text) in a fixed order: rows, page message, then the choice lists. The
// visitor is taken by value, so one that collects results should do so through a reference. Rows
// count from 1 in the page but from 0 in the pointer: page.row(1) is "/rows/0".
template <typename Visit> void forEachText(const board::BoardPage& page, Visit visit) {
    for (int i = 1; i <= board::kRows; ++i) {
        const board::MemberRow& row = page.row(i);
        const std::string at = "/rows/" + std::to_string(i - 1);
        visit(at + "/name", row.Name);
        visit(at + "/presence", row.Presence);
        visit(at + "/whereabouts", row.WhereaboutsText);
        visit(at + "/return", row.ReturnText);
        visit(at + "/message", row.MessageText);
    }
    visit(std::string("/pageMessage"), page.PageMessage);
    for (std::size_t k = 0; k < page.WhereaboutsChoices.size(); ++k) {
        for (std::size_t j = 0; j < board::kEntries; ++j) {
            visit("/whereaboutsChoices/" + std::to_string(k) + "/" + std::to_string(j),
                  page.WhereaboutsChoices[k][j]);
        }
    }
    // The two return and message lists are keyed by letter in the pointer, but by index 0 and 1 in
    // the page.
    const char* const names[2] = {"A", "B"};
    for (std::size_t l = 0; l < 2; ++l) {
        for (std::size_t j = 0; j < board::kEntries; ++j) {
            visit(std::string("/returnChoices/") + names[l] + "/" + std::to_string(j),
                  page.ReturnChoices[l][j]);
            visit(std::string("/messageChoices/") + names[l] + "/" + std::to_string(j),
                  page.MessageChoices[l][j]);
        }
    }
}

std::string hexBytes(std::string_view bytes);

} // namespace korvant::cli
