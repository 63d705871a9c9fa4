// Any bytes as GROUPS.DAT, read for 1 to 20 groups (the first byte): the
// reader never crashes, fills the groups asked for by the rules of a failed or
// short read, keeps the groups beyond them either from the file or as they
// were (never without a page file name), and a list it wrote reads back the same.

#include "board/group_list.h"
#include "board/page.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace korvant::board;

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int groups = 1 + data[0] % kMaxGroups;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    GroupTable table;
    for (int n = 1; n <= kMaxGroups; ++n)
        table.group(n).Title = PageText("untouched");
    const GroupListRead read = applyGroupList(bytes, groups, table);
    check(read.recordsRead >= 0 && read.recordsRead <= groups);
    for (int n = 1; n <= kMaxGroups; ++n) {
        const GroupEntry& e = table.group(n);
        if (n > groups) // read from the file, or kept and given a page file name
            check(e.Title.text() != "untouched" || !e.PageFile.empty());
        else if (read.failed || n > read.recordsRead)
            check(e.PageFile.text() == defaultGroupEntry(n).PageFile.text() && e.Title.empty());
        // A name that gives a path is a plain name.
        if (auto path = boardFilePath("/data/", e.PageFile.text()))
            check(path->parent_path() == "/data" && path->filename() == e.PageFile.text());
    }

    const std::string written = formatGroupList(table);
    GroupTable back;
    const GroupListRead again = applyGroupList(written, kMaxGroups, back);
    check(!again.failed && again.recordsRead == kMaxGroups);
    for (int n = 1; n <= kMaxGroups; ++n) {
        check(back.group(n).PageFile.text() == ReplaceQuotes(table.group(n).PageFile.text()));
        check(back.group(n).Title.text() == ReplaceQuotes(table.group(n).Title.text()));
    }
    check(formatGroupList(back) == written);
    return 0;
}
