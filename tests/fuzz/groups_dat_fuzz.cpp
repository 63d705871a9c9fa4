// Any bytes as GROUPS.DAT, read for 1 to 20 groups (the first byte): the
// reader never crashes, fills the groups asked for by the rules of a failed or
// short read, keeps the groups beyond them either from the file or as they
// were (never without a page file name), and a list it wrote reads back the same.
//
// Which groups were kept is told without looking at the input: the same bytes
// are read into two tables that differ in every entry. An entry the file gave
// comes out the same in both; one that was kept comes out as that table had it.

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

bool same(const GroupEntry& a, const GroupEntry& b) {
    return a.PageFile.bytes() == b.PageFile.bytes() && a.Title.bytes() == b.Title.bytes();
}

// What a table held before the read: every title its own, and every other
// group without a page file name, which a kept entry must be given.
GroupTable before(char table) {
    GroupTable t;
    for (int n = 1; n <= kMaxGroups; ++n) {
        t.group(n).Title = PageText(std::string(1, table) + std::to_string(n));
        if (n % 2 == 0)
            t.group(n).PageFile = PageText(std::string("P") + table + std::to_string(n) + ".DAT");
    }
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int groups = 1 + data[0] % kMaxGroups;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const GroupTable beforeA = before('a');
    const GroupTable beforeB = before('b');
    GroupTable table = beforeA;
    GroupTable other = beforeB;
    const GroupListRead read = applyGroupList(bytes, groups, table);
    const GroupListRead readOther = applyGroupList(bytes, groups, other);
    check(read.recordsRead >= 0 && read.recordsRead <= groups);
    check(read.recordsRead == readOther.recordsRead && read.failed == readOther.failed);
    bool keeping = false; // the file holds the first records only: once one is kept, all after it are
    for (int n = 1; n <= kMaxGroups; ++n) {
        const GroupEntry& e = table.group(n);
        if (n <= groups)
            check(same(e, other.group(n))); // what the table held never shows
        const bool kept = n > groups && !same(e, other.group(n));
        check(kept || !keeping);
        keeping = kept;
        if (kept) { // as it was, given a page file name if it had none
            for (const auto& [got, had] : {std::pair{&e, &beforeA.group(n)}, {&other.group(n), &beforeB.group(n)}}) {
                check(got->Title.bytes() == had->Title.bytes());
                check(got->PageFile.bytes() ==
                      (had->PageFile.empty() ? defaultGroupEntry(n).PageFile : had->PageFile).bytes());
            }
        } else if (n <= groups && (read.failed || n > read.recordsRead)) {
            check(e.PageFile.text() == defaultGroupEntry(n).PageFile.text() && e.Title.empty());
        }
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
