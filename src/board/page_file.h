#pragma once
// The page file: exactly 161 records, no header (layout in page_file.cpp).

#include "board/page.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace korvant::board {

struct PageFileRead {
    BoardPage page;        // what the whole records read hold; everything else empty
    int records = 0;       // number of whole records read, 0 to 161
    bool cutShort = false; // the data ended inside record `records + 1`: a failed read
};

// Never fails on bad input: what cannot be read stays empty. The texts keep
// a share of the bytes (the second form takes the buffer without a copy).
PageFileRead parsePageFile(std::string_view bytes);
PageFileRead parsePageFile(std::shared_ptr<const std::string> bytes);

// The 161 records of a page. Texts go through ReplaceQuotes; a text whose
// text is unchanged since it was read is written as its original bytes.
// `complete` (optional) is false when some character had no code (written '?').
std::string formatPageFile(const BoardPage& page, bool* complete = nullptr);

// Calls fn(record, field, text) for every text of the page, in file order:
// `record` 1 to 161, `field` 0 to 5 within a row record, 0 elsewhere. For
// callers that go over every text (quote replacement, dumps, checks).
template <typename Page, typename Fn> void forEachPageText(Page& page, Fn&& fn) {
    for (int i = 0; i < kRows; ++i) {
        auto& row = page.Rows[i];
        fn(i + 1, 0, row.Name);
        fn(i + 1, 1, row.Presence);
        fn(i + 1, 2, row.WhereaboutsText);
        fn(i + 1, 3, row.ReturnText);
        fn(i + 1, 4, page.WhereaboutsChoices[0][i]);
        fn(i + 1, 5, page.ReturnChoices[0][i]);
    }
    for (int i = 0; i < kRows; ++i)
        fn(11 + i, 0, page.Rows[i].MessageText);
    for (int i = 0; i < kEntries; ++i)
        fn(21 + i, 0, page.MessageChoices[0][i]);
    for (int k = 1; k <= kRows; ++k)
        for (int j = 0; j < kEntries; ++j)
            fn(41 + (k - 1) * kEntries + j, 0, page.WhereaboutsChoices[k][j]);
    for (int i = 0; i < kEntries; ++i)
        fn(141 + i, 0, page.ReturnChoices[1][i]);
    for (int i = 0; i < kEntries; ++i)
        fn(151 + i, 0, page.MessageChoices[1][i]);
    fn(161, 0, page.PageMessage);
}

// What a save does to the page in memory: every text passes through
// ReplaceQuotes, so after a save the page holds its texts exactly as written.
void replacePageQuotes(BoardPage& page);

// Update times: a plain decimal serial date with '.', "0" for none. The reader
// also takes "#yyyy-mm-dd hh:mm:ss#"; anything else reads as 0.
std::string formatUpdateTime(double serial);
double parseUpdateTime(std::string_view field);

// Which part of the page record n (1 to 161) belongs to, for callers that
// apply a partial read group by group.
enum class RecordGroup {
    rows,
    messages,
    messageChoicesA,
    updateTimes,
    ownWhereabouts,
    returnChoicesB,
    messageChoicesB,
    pageMessage
};
RecordGroup recordGroup(int record);

} // namespace korvant::board
