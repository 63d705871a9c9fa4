// Any bytes as a page file: the reader never crashes, and whatever it read
// is written and read back as the same page, each text's bytes as written.

#include "board/page_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace korvant::board;

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const PageFileRead first = parsePageFile(bytes);
    check(first.records >= 0 && first.records <= kPageRecords);
    check(!first.cutShort || first.records < kPageRecords);

    // What a save holds: the page with its quotes replaced.
    BoardPage expected = first.page;
    replacePageQuotes(expected);

    const std::string written = formatPageFile(first.page);
    const PageFileRead back = parsePageFile(written);
    check(back.records == kPageRecords && !back.cutShort);

    std::vector<const PageText*> a, b;
    forEachPageText(expected, [&](int, int, const PageText& t) { a.push_back(&t); });
    forEachPageText(back.page, [&](int, int, const PageText& t) { b.push_back(&t); });
    check(a.size() == b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        check(a[i]->text() == b[i]->text());
        check(a[i]->bytes() == b[i]->originalBytes());
    }
    for (int i = 1; i <= kRows; ++i)
        check(expected.row(i).UpdateTime == back.page.row(i).UpdateTime);

    check(formatPageFile(back.page) == written);
    return 0;
}
