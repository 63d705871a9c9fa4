// The page file and the group list on a full page, beside the floor of the
// same run: a bare open+read+close of the same file and one memchr pass over
// its bytes. Counters per operation: heap allocations and converter opens.

#include "alloc_counter.h"
#include "bench_data.h"
#include "board/group_list.h"
#include "board/page_file.h"
#include "board/page_store.h"
#include "board/records.h"
#include "platform/cp932.h"
#include "platform/files.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

std::uint64_t g_iconvOpens = 0;

} // namespace

// Every converter the program opens passes through here, so a decoder that
// opened one per field would show in the counter.
extern "C" iconv_t iconv_open(const char* to, const char* from) {
    using Fn = iconv_t (*)(const char*, const char*);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "iconv_open"));
    ++g_iconvOpens;
    return real(to, from);
}

namespace {

using namespace korvant;

struct Files {
    bench::ScratchDir scratch{"korvant-storage"};
    std::filesystem::path page;
    std::string bytes;
    board::BoardPage edited;    // every text set by the program: all must be encoded
    board::BoardPage untouched; // as read: every text keeps its bytes

    Files() {
        page = bench::writeBoardFiles(scratch.path());
        bytes = bench::readBytes(page);
        edited = bench::fullPage();
        untouched = board::parsePageFile(bytes).page;
    }
};

Files& files() {
    static Files f;
    return f;
}

// Counters per iteration for what the loop did besides time.
struct PerOp {
    benchmark::State& state;
    std::uint64_t allocs = bench::allocationCount();
    std::uint64_t opens = g_iconvOpens;
    explicit PerOp(benchmark::State& s) : state(s) {}
    ~PerOp() {
        const double n = static_cast<double>(state.iterations());
        state.counters["allocs"] = static_cast<double>(bench::allocationCount() - allocs) / n;
        state.counters["iconv_open"] = static_cast<double>(g_iconvOpens - opens) / n;
    }
};

void setBytes(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["file_bytes"] = static_cast<double>(size);
}

// ---- floor -------------------------------------------------------------------

void Floor_OpenReadClose(benchmark::State& state) {
    const Files& f = files();
    std::unique_ptr<char[]> buffer(new char[64 * 1024]);
    for (auto _ : state) {
        int fd = ::open(f.page.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t total = 0;
        for (;;) {
            ssize_t got = ::read(fd, buffer.get(), 64 * 1024);
            if (got <= 0)
                break;
            total += static_cast<std::size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    setBytes(state, f.bytes.size());
}
BENCHMARK(Floor_OpenReadClose);

void Floor_MemchrQuote(benchmark::State& state) {
    const Files& f = files();
    for (auto _ : state) {
        const char* p = f.bytes.data();
        const char* end = p + f.bytes.size();
        std::size_t quotes = 0;
        while ((p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)))) !=
               nullptr) {
            ++quotes;
            ++p;
        }
        benchmark::DoNotOptimize(quotes);
    }
    setBytes(state, f.bytes.size());
}
BENCHMARK(Floor_MemchrQuote);

void Floor_OpenReadCloseGroups(benchmark::State& state) {
    const Files& f = files();
    const std::filesystem::path groups = f.scratch.path() / "GROUPS.DAT";
    char buffer[4096];
    for (auto _ : state) {
        int fd = ::open(groups.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t total = 0, got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            total += got;
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(Floor_OpenReadCloseGroups);

// ---- the page file -------------------------------------------------------------

void ParsePage(benchmark::State& state) {
    const Files& f = files();
    PerOp count(state);
    for (auto _ : state) {
        board::PageFileRead read = board::parsePageFile(f.bytes);
        benchmark::DoNotOptimize(read.records);
    }
    setBytes(state, f.bytes.size());
}
BENCHMARK(ParsePage);

// Where a parse's time goes: the split into records and fields alone, then
// the split with every text decoded (into nothing kept).
void readAllRecords(std::string_view bytes, std::vector<board::RawField>& fields, bool decode) {
    board::RecordReader in(bytes);
    const platform::Cp932& codec = platform::Cp932::instance();
    for (int record = 1; record <= board::kPageRecords && !in.atEnd(); ++record) {
        const std::size_t expected = record <= board::kRows ? 6 : 1;
        if (in.next(expected, fields) != board::RecordReader::Status::ok)
            break;
        if (decode && board::recordGroup(record) != board::RecordGroup::updateTimes)
            for (const board::RawField& f : fields)
                benchmark::DoNotOptimize(codec.decode(f.bytes).text.size());
        benchmark::DoNotOptimize(fields.data());
    }
}

void ParsePage_SplitOnly(benchmark::State& state) {
    const Files& f = files();
    std::vector<board::RawField> fields;
    fields.reserve(6);
    PerOp count(state);
    for (auto _ : state)
        readAllRecords(f.bytes, fields, false);
    setBytes(state, f.bytes.size());
}
BENCHMARK(ParsePage_SplitOnly);

void ParsePage_SplitAndDecode(benchmark::State& state) {
    const Files& f = files();
    std::vector<board::RawField> fields;
    fields.reserve(6);
    PerOp count(state);
    for (auto _ : state)
        readAllRecords(f.bytes, fields, true);
    setBytes(state, f.bytes.size());
}
BENCHMARK(ParsePage_SplitAndDecode);

void formatPage(benchmark::State& state, const board::BoardPage& page) {
    const Files& f = files();
    PerOp count(state);
    for (auto _ : state) {
        std::string out = board::formatPageFile(page);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, f.bytes.size());
}
void FormatPage_Edited(benchmark::State& state) {
    formatPage(state, files().edited);
}
void FormatPage_Untouched(benchmark::State& state) {
    formatPage(state, files().untouched);
}
BENCHMARK(FormatPage_Edited);
BENCHMARK(FormatPage_Untouched);

// Parsing and decoding every text: a page whose texts are all looked at
// (texts are decoded when first looked at, so the parse alone decodes none).
void ParsePage_DecodeAll(benchmark::State& state) {
    const Files& f = files();
    PerOp count(state);
    for (auto _ : state) {
        board::PageFileRead read = board::parsePageFile(f.bytes);
        std::size_t n = 0;
        board::forEachPageText(read.page, [&n](int, int, const board::PageText& t) { n += t.text().size(); });
        benchmark::DoNotOptimize(n);
    }
    setBytes(state, f.bytes.size());
}
BENCHMARK(ParsePage_DecodeAll);

// What the screen reads of a loaded page: names, presence flags, whereabouts,
// return times and messages of the ten rows, and the page message.
std::size_t decodeShown(const board::BoardPage& page) {
    std::size_t n = page.PageMessage.text().size();
    for (const board::MemberRow& row : page.Rows)
        n += row.Name.text().size() + row.Presence.text().size() + row.WhereaboutsText.text().size() +
             row.ReturnText.text().size() + row.MessageText.text().size();
    return n;
}

// A load of the page file, then what the screen reads of it or nothing.
void loadPage(benchmark::State& state, bool decode) {
    const Files& f = files();
    PerOp count(state);
    for (auto _ : state) {
        board::PageLoad load = board::loadPageFile(f.page);
        if (!load.error.ok() || load.read.records != board::kPageRecords)
            state.SkipWithError("load failed");
        if (decode)
            benchmark::DoNotOptimize(decodeShown(load.read.page));
        else
            benchmark::DoNotOptimize(load.read.records);
    }
    setBytes(state, f.bytes.size());
}
void LoadPage_DecodeShown(benchmark::State& state) {
    loadPage(state, true);
}
void LoadPage(benchmark::State& state) {
    loadPage(state, false);
}
BENCHMARK(LoadPage_DecodeShown);
BENCHMARK(LoadPage);

// The reader's file part alone (open, shared lock, stamp, read, close).
void LoadPage_ReadSharedOnly(benchmark::State& state) {
    const Files& f = files();
    PerOp count(state);
    for (auto _ : state) {
        platform::SharedRead read;
        platform::IoError err = platform::readShared(f.page, read);
        benchmark::DoNotOptimize(err.code);
    }
    setBytes(state, f.bytes.size());
}
BENCHMARK(LoadPage_ReadSharedOnly);

// SavePage under a held lock: the page is encoded and written through the
// locked descriptor (identity check, reserve, truncate, write, fsync or not).
void savePage(benchmark::State& state, bool sync) {
    Files& f = files();
    const std::filesystem::path target = f.scratch.path() / "SAVE.DAT";
    bench::writeBytes(target, f.bytes);
    platform::EditLock lock;
    if (!platform::EditLock::acquire(target, false, lock).ok()) {
        state.SkipWithError("lock failed");
        return;
    }
    PerOp count(state);
    for (auto _ : state) {
        std::string bytes = board::formatPageFile(f.edited);
        platform::IoError err = lock.replaceContents(bytes, sync);
        if (!err.ok())
            state.SkipWithError(err.describe().c_str());
    }
    lock.release();
    setBytes(state, f.bytes.size());
}
void SavePage_NoSync(benchmark::State& state) {
    savePage(state, false);
}
void SavePage_Sync(benchmark::State& state) {
    savePage(state, true);
}
BENCHMARK(SavePage_NoSync);
BENCHMARK(SavePage_Sync)->UseRealTime();

// The floor of a save: truncate and write the same bytes through a plain
// descriptor, without the lock's checks.
void floorTruncateWrite(benchmark::State& state, bool sync) {
    Files& f = files();
    const std::filesystem::path target = f.scratch.path() / "FLOOR.DAT";
    bench::writeBytes(target, f.bytes);
    int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    for (auto _ : state) {
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, f.bytes.data(), f.bytes.size(), 0) != static_cast<ssize_t>(f.bytes.size()) ||
            (sync && ::fsync(fd) != 0))
            state.SkipWithError("write failed");
    }
    ::close(fd);
    setBytes(state, f.bytes.size());
}
void Floor_TruncateWrite(benchmark::State& state) {
    floorTruncateWrite(state, false);
}
void Floor_TruncateWriteFsync(benchmark::State& state) {
    floorTruncateWrite(state, true);
}
BENCHMARK(Floor_TruncateWrite);
BENCHMARK(Floor_TruncateWriteFsync)->UseRealTime();

// ---- the group list ------------------------------------------------------------

void LoadGroupList(benchmark::State& state) {
    const Files& f = files();
    const std::string dir = f.scratch.dir();
    board::GroupTable table;
    PerOp count(state);
    for (auto _ : state) {
        board::GroupListRead read = board::loadGroupList(dir, board::kMaxGroups, table);
        if (read.failed)
            state.SkipWithError("group list failed");
        benchmark::DoNotOptimize(read.recordsRead);
    }
}
BENCHMARK(LoadGroupList);

} // namespace

int main(int argc, char** argv) {
    // The converter's tables are built once per process, before any page.
    (void)platform::Cp932::instance();
    (void)files();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
