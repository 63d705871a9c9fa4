#pragma once
// What the dialog tests of the behaviours and of the widgets share: message
// boxes that are recorded, a page whose every text names its place, and a
// group list with titled groups.

#include "app/seams.h"
#include "board/group_list.h"
#include "board/page.h"
#include "platform/clock.h"

#include <string>
#include <vector>

namespace korvant::dialogs::test {

// Records every message box and every question (answered yes) in one list.
class Prompter final : public app::Prompter {
public:
    void message(const std::string& text) override { messages.push_back(text); }
    bool confirm(const std::string& text) override {
        messages.push_back(text);
        return true;
    }
    std::vector<std::string> messages;
};

// A page whose every text names its place.
inline board::BoardPage samplePage(const std::string& tag = "") {
    board::BoardPage page;
    for (int i = 1; i <= board::kRows; ++i) {
        auto& row = page.row(i);
        row.Name = "名前" + std::to_string(i) + tag;
        row.Presence = "1";
        row.WhereaboutsText = "行先" + std::to_string(i) + tag;
        row.ReturnText = "戻り" + std::to_string(i) + tag;
        row.MessageText = "伝言" + std::to_string(i) + tag;
        row.UpdateTime = platform::toSerial(2026, 3, 4, 8, i, 0);
    }
    page.PageMessage = "ページの伝言" + tag;
    for (std::size_t k = 0; k < page.WhereaboutsChoices.size(); ++k)
        for (std::size_t j = 0; j < board::kEntries; ++j)
            page.WhereaboutsChoices[k][j] = "W" + std::to_string(k) + "-" + std::to_string(j + 1) + tag;
    for (std::size_t l = 0; l < 2; ++l)
        for (std::size_t j = 0; j < board::kEntries; ++j) {
            page.ReturnChoices[l][j] = "R" + std::to_string(l) + "-" + std::to_string(j + 1) + tag;
            page.MessageChoices[l][j] = "M" + std::to_string(l) + "-" + std::to_string(j + 1) + tag;
        }
    return page;
}

inline board::GroupTable sampleGroups() {
    board::GroupTable table;
    for (int n = 1; n <= board::kMaxGroups; ++n) {
        table.group(n) = board::defaultGroupEntry(n);
        table.group(n).Title = "班" + std::to_string(n);
    }
    return table;
}

} // namespace korvant::dialogs::test
