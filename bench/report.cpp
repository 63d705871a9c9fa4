// The table of figures from one bench/run.sh results directory, as Markdown:
// each figure (a median of several runs), the floor measured beside it in the
// same run, their ratio, the target and whether it is met.
//
//   korvant_bench_report <results-dir> [--interval 5]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that is absent and one that does not parse both give nullopt, so callers treat either as
// not measured, and the report still comes out with the remaining figures.
std::optional<json> readJson(const fs::path& file) {
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    // Google Benchmark writes NaN and infinity (the spread of a counter that
    // is always 0) as bare words, which JSON has not got.
    std::string text = ss.str();
    // The token includes the colon and blank, so ": NaN" does not match inside ": -NaN" and each
    // signed form needs its own entry. A line with "x_cv": NaN, becomes "x_cv": null, and
    // readBenchmarks then leaves that counter out because null is not a number.
    for (const char* word : {"-NaN", "NaN", "-nan", "nan", "-Infinity", "Infinity", "-inf", "inf"}) {
        const std::string token = std::string(": ") + word;
        // Replaced only when a comma, newline or blank follows, so a text such as "a: info" is not
        // cut at its "inf". The search goes on from p in both cases; the ": null" put there
        // matches no token, so the loop ends.
        for (std::size_t p = text.find(token); p != std::string::npos; p = text.find(token, p))
            if (p + token.size() < text.size() &&
                (text[p + token.size()] == ',' || text[p + token.size()] == '\n' ||
                 text[p + token.size()] == ' '))
                text.replace(p, token.size(), ": null");
            else
                p += token.size();
    }
    try {
        return json::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Google Benchmark output: the median aggregate of each benchmark, in ns,
// and its counters.
struct Bench {
    // NaN stands for not measured. A Bench that main asks for by a name absent from the file keeps
    // it, and the formatting functions below turn it into a dash.
    double ns = NAN;
    std::map<std::string, double> counters;
};

// Keyed by the plain benchmark name. A missing or unreadable file gives an empty map, which main
// treats as a set of unmeasured figures.
std::map<std::string, Bench> readBenchmarks(const fs::path& file) {
    std::map<std::string, Bench> out;
    const auto j = readJson(file);
    if (!j || !j->contains("benchmarks"))
        return out;
    // Counters stand in the JSON beside the library's own keys with nothing to mark them, so
    // whatever is a number and not listed here is taken for a counter.
    static const std::vector<std::string> standard = {"name",
                                                      "family_index",
                                                      "per_family_instance_index",
                                                      "run_name",
                                                      "run_type",
                                                      "repetitions",
                                                      "repetition_index",
                                                      "threads",
                                                      "iterations",
                                                      "real_time",
                                                      "cpu_time",
                                                      "time_unit",
                                                      "aggregate_name",
                                                      "aggregate_unit",
                                                      "bytes_per_second",
                                                      "label",
                                                      "error_occurred",
                                                      "error_message"};
    // Factor to nanoseconds; a unit that is not listed counts as nanoseconds.
    const auto scale = [](const std::string& unit) {
        return unit == "us" ? 1e3 : unit == "ms" ? 1e6 : unit == "s" ? 1e9 : 1.0;
    };
    for (const json& b : (*j)["benchmarks"]) {
        const bool aggregate = b.value("run_type", "") == "aggregate";
        // With repetitions the library also writes mean, standard deviation and the like; only the
        // median is kept.
        if (aggregate && b.value("aggregate_name", "") != "median")
            continue;
        // run_name lacks the suffix that name carries on an aggregate: ParsePage instead of
        // ParsePage_median. This lets main look up the same name with or without repetitions.
        std::string name = b.value("run_name", b.value("name", ""));
        // Drops the suffix of benchmarks timed by wall clock, and whatever follows it, for the
        // same reason.
        if (const auto slash = name.find("/real_time"); slash != std::string::npos)
            name.erase(slash);
        // A single run (no repetitions) stands for itself; a median wins over it.
        if (!aggregate && out.count(name))
            continue;
        Bench r;
        // 2.5 with the unit us becomes 2500 ns.
        r.ns = b.value("real_time", NAN) * scale(b.value("time_unit", "ns"));
        for (auto it = b.begin(); it != b.end(); ++it)
            if (it->is_number() && std::find(standard.begin(), standard.end(), it.key()) == standard.end())
                r.counters[it.key()] = it->get<double>();
        // Overwrites on purpose: the first repetition is stored as a single run, and the median,
        // met later, takes its place.
        out[name] = r;
    }
    return out;
}

// What one CSV file of delays holds. The defaults mark lines that did not occur: idleReads -1
// differs from a measured 0, and readsPerSave NaN fails any comparison, so a file without a reads
// line cannot meet the target.
struct Delays {
    std::vector<double> ms;
    double readsPerSave = NAN;
    int idleReads = -1;
    double idleSeconds = 0;
    // Totals over all copies for the whole of idleSeconds; main divides them down to one copy and
    // one period.
    double statx = 0, calls = 0;
    int copies = 0;
};

// The first word and the number of fields decide what a line is. Comment lines match none of the
// cases, since their first field begins with "#", and a file that cannot be opened gives the
// defaults.
Delays readDelays(const fs::path& file) {
    Delays d;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string part;
        while (std::getline(ss, part, ','))
            f.push_back(part);
        // Field 2 of this line is not used.
        if (f.size() == 6 && f[0] == "idle") {
            d.copies = std::stoi(f[1]);
            d.idleSeconds = std::stod(f[3]);
            d.statx = std::stod(f[4]);
            d.calls = std::stod(f[5]);
        } else if (f.size() == 5 && f[0] == "reads") {
            // Written by propagation.cpp: "reads,1,10,1.000,0" means one copy, ten rounds, 1.000
            // reads per save and 0 reads while idle.
            d.readsPerSave = std::stod(f[3]);
            d.idleReads = std::stoi(f[4]);
        } else if (f.size() == 5 && f[0] == "delay") {
            // "delay,3,2,0,412.500" is a showing by copy 0 in round 2 of a run with 3 copies; the
            // delay of 412.5 ms is kept, the round and the copy are not.
            d.copies = std::stoi(f[1]);
            d.ms.push_back(std::stod(f[4]));
        }
    }
    return d;
}

// Interpolates between the two neighbours in sorted order. For 10, 20, 40, 80 and q 0.5 the
// position is 1.5, so the result is 20 + 20 * 0.5 = 30. The vector is taken by value because it
// gets sorted.
double quantile(std::vector<double> v, double q) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const double pos = q * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    // Held to the last element: at q 1, or with a single value, lo is already the last and lo + 1
    // would lie outside.
    const std::size_t hi = std::min(v.size() - 1, lo + 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

// The format must use exactly one double. NaN makes the whole text a dash, including any words in
// the format, and a result above 63 bytes is cut.
std::string fmt(const char* f, double v) {
    if (std::isnan(v))
        return "–";
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Time in the most readable unit.
std::string time(double ns) {
    if (std::isnan(ns))
        return "–";
    // The limits keep about three digits: 850 gives 850 ns, 4321 gives 4.32 µs, 43210 gives 43.2
    // µs and 12345678 gives 12.3 ms.
    if (ns < 1e3)
        return fmt("%.0f ns", ns);
    if (ns < 1e6)
        return fmt(ns < 1e4 ? "%.2f µs" : "%.1f µs", ns / 1e3);
    return fmt(ns < 1e7 ? "%.2f ms" : "%.1f ms", ns / 1e6);
}

// A dash when either side was not measured or the floor is 0, rather than a printed infinity.
std::string ratio(double a, double b) {
    return std::isnan(a) || std::isnan(b) || b == 0 ? "–" : fmt("%.2fx", a / b);
}

// An unmeasured figure gets a dash, not a "no"; a missed target is bold so that it stands out in
// the table.
std::string met(bool known, bool ok) {
    return !known ? "–" : ok ? "yes" : "**no**";
}

// The cells of one table line, already formatted. main fills rows by position, so the order of the
// members must stay that of the columns in print.
struct Row {
    std::string what, value, floor, ratio, target, ok;
};

// Cells are printed as they are, so a text put into a Row must not contain a vertical bar or a
// line break.
void print(const std::vector<Row>& rows) {
    std::printf("| Figure | Measured (median) | Floor (same run) | Ratio | Target | Met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row& r : rows)
        std::printf("| %s | %s | %s | %s | %s | %s |\n", r.what.c_str(), r.value.c_str(), r.floor.c_str(),
                    r.ratio.c_str(), r.target.c_str(), r.ok.c_str());
}

// NaN for a counter that is absent, which callers test to tell unmeasured from 0.
double value(const Bench& b, const char* name) {
    const auto it = b.counters.find(name);
    return it == b.counters.end() ? NAN : it->second;
}

// The same lookup for use inside a text; the default format shows whole numbers, and averages pass
// their own.
std::string counter(const Bench& b, const char* name, const char* f = "%.0f") {
    const auto it = b.counters.find(name);
    return it == b.counters.end() ? "–" : fmt(f, it->second);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvant_bench_report <results-dir> [--interval 5]\n");
        return 2;
    }
    const fs::path dir = argv[1];
    int interval = 5;
    // Stops one short of the end because the option needs a value after it; other words are passed
    // over. The value has to be the interval the results were measured with, as periods and limits
    // below are computed from it.
    for (int i = 2; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--interval")
            interval = std::stoi(argv[i + 1]);

    // Not const, because the lookups below use operator[], which adds an unmeasured Bench for a
    // name that is absent. Such a row still appears, with dashes.
    auto storage = readBenchmarks(dir / "storage.json");
    auto tick = readBenchmarks(dir / "tick.json");
    std::vector<Row> rows;

    // ---- storage ----------------------------------------------------------
    const Bench orc = storage["Floor_OpenReadClose"], mem = storage["Floor_MemchrQuote"];
    const Bench parse = storage["ParsePage"], load = storage["LoadPage"],
                shared = storage["LoadPage_ReadSharedOnly"];
    const Bench fmtEdited = storage["FormatPage_Edited"], fmtKept = storage["FormatPage_Untouched"];
    const Bench saveNo = storage["SavePage_NoSync"], saveSync = storage["SavePage_Sync"];
    const Bench floorW = storage["Floor_TruncateWrite"], floorWS = storage["Floor_TruncateWriteFsync"];
    const Bench groups = storage["LoadGroupList"], groupsFloor = storage["Floor_OpenReadCloseGroups"];
    const std::string bytes = counter(parse, "file_bytes");
    const Bench decodeAll = storage["ParsePage_DecodeAll"], loadShown = storage["LoadPage_DecodeShown"];
    rows.push_back({"Parse a full page (" + bytes +
                        " bytes, 161 records; a text is decoded when first looked at) — " +
                        counter(parse, "allocs") + " allocations",
                    time(parse.ns), "memchr pass " + time(mem.ns), ratio(parse.ns, mem.ns), "–", "–"});
    // Times are held in nanoseconds, so 50e3 is the 50 µs of the target.
    rows.push_back({"Parse and decode a full page, every one of its 201 texts looked at — " +
                        counter(decodeAll, "allocs") + " allocations",
                    time(decodeAll.ns), "memchr pass " + time(mem.ns), ratio(decodeAll.ns, mem.ns), "< 50 µs",
                    met(!std::isnan(decodeAll.ns), decodeAll.ns < 50e3)});
    const Bench split = storage["ParsePage_SplitOnly"], splitDecode = storage["ParsePage_SplitAndDecode"];
    rows.push_back({"… of which the split into records and fields alone", time(split.ns),
                    "memchr pass " + time(mem.ns), ratio(split.ns, mem.ns), "–", "–"});
    rows.push_back({"… the split with every text decoded (" + counter(splitDecode, "allocs") +
                        " allocations), nothing kept",
                    time(splitDecode.ns), "memchr pass " + time(mem.ns), ratio(splitDecode.ns, mem.ns), "–",
                    "–"});
    // Compared exactly: any value but 0 misses the target, while an absent counter gives a dash.
    rows.push_back({"Converter opens per page parse (iconv_open)", counter(parse, "iconv_open"), "–", "–",
                    "none per field",
                    met(!std::isnan(value(parse, "iconv_open")), value(parse, "iconv_open") == 0)});
    rows.push_back({"Encode and format a page, every text edited", time(fmtEdited.ns),
                    "memchr pass " + time(mem.ns), ratio(fmtEdited.ns, mem.ns), "–", "–"});
    rows.push_back({"Format an untouched page (bytes kept)", time(fmtKept.ns), "memchr pass " + time(mem.ns),
                    ratio(fmtKept.ns, mem.ns), "–", "–"});
    // The limit moves with the floor of the same run: with a floor of 4 µs the load may take up to
    // 12 µs.
    rows.push_back(
        {"`LoadPage` from a file (open, shared lock, stamp, read, parse, close; texts decoded when shown)",
         time(load.ns), "open+read+close " + time(orc.ns), ratio(load.ns, orc.ns), "≤ 3x floor",
         met(!std::isnan(load.ns), load.ns <= 3 * orc.ns)});
    rows.push_back({"… and the texts the screen shows decoded (names, presence, whereabouts, return times, "
                    "messages, page message: 51)",
                    time(loadShown.ns), "open+read+close " + time(orc.ns), ratio(loadShown.ns, orc.ns), "–",
                    "–"});
    rows.push_back({"… its file part alone (open, lock, statx, read, close)", time(shared.ns),
                    "open+read+close " + time(orc.ns), ratio(shared.ns, orc.ns), "–", "–"});
    // Each save is set against a floor with the same durability, as an fsync can outweigh all the
    // rest of the work.
    rows.push_back({"`SavePage` into a locked file, no fsync (encode all + write)", time(saveNo.ns),
                    "truncate+write " + time(floorW.ns), ratio(saveNo.ns, floorW.ns), "–", "–"});
    rows.push_back({"`SavePage` into a locked file, with fsync", time(saveSync.ns),
                    "truncate+write+fsync " + time(floorWS.ns), ratio(saveSync.ns, floorWS.ns), "–", "–"});
    rows.push_back({"`LoadGroupList` (20 groups)", time(groups.ns), "open+read+close " + time(groupsFloor.ns),
                    ratio(groups.ns, groupsFloor.ns), "–", "–"});

    // ---- ticks ------------------------------------------------------------
    const Bench idle = tick["IdleTick"], minute = tick["IdleTick_NewMinute"];
    const Bench refresh = tick["RefreshTick_NoChange"], reload = tick["RefreshTick_Reload"];
    // An absent counter is not zero, so an unmeasured figure cannot pass for one without I/O or
    // allocations; count is asked first because at would throw. Averages below 0.01 pass: one
    // allocation in 1000 ticks is 0.001.
    const auto zero = [](const Bench& b, const char* c) {
        return b.counters.count(c) && b.counters.at(c) < 0.01;
    };
    // Time, allocations and file calls must all hold for a single yes; 20e3 is 20 µs in
    // nanoseconds.
    rows.push_back(
        {"Idle tick (no change, not yet `Interval`): allocations " + counter(idle, "allocs", "%.2f") +
             ", file calls " + counter(idle, "fs_calls", "%.2f"),
         time(idle.ns), "–", "–", "< 20 µs, no I/O, no allocation",
         met(!std::isnan(idle.ns), idle.ns < 20e3 && zero(idle, "allocs") && zero(idle, "fs_calls"))});
    rows.push_back({"Idle tick on a new minute (clock and caption change): allocations " +
                        counter(minute, "allocs", "%.2f") + ", file calls " +
                        counter(minute, "fs_calls", "%.2f"),
                    time(minute.ns), "–", "–", "< 20 µs, no I/O, no allocation",
                    met(!std::isnan(minute.ns),
                        minute.ns < 20e3 && zero(minute, "allocs") && zero(minute, "fs_calls"))});
    // strace's own count of the refresh tick's system calls.
    std::string straceLine;
    {
        // An absent file leaves the line empty; of several matching lines the last one counts.
        std::ifstream in(dir / "strace.txt");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("strace refresh", 0) == 0)
                straceLine = line;
    }
    // Looks for the literal wording of the summary line, so a change of that wording or of the 100
    // ticks has to be made here too. The blank after 100 keeps "statx 1000" from matching.
    const bool oneStatx = straceLine.find("statx 100 ") != std::string::npos &&
                          straceLine.find("=> 1.000 system calls per tick") != std::string::npos;
    // statx and fs_calls both being 1 means that the statx is the only file call. The strace line
    // must agree when there is one, but its absence does not spoil the result.
    rows.push_back(
        {"Refresh tick, page unchanged: statx " + counter(refresh, "statx", "%.2f") + ", file calls " +
             counter(refresh, "fs_calls", "%.2f") +
             (straceLine.empty() ? "" : "; strace: " + straceLine.substr(straceLine.find(':') + 2)),
         time(refresh.ns), "–", "–", "one statx",
         met(!std::isnan(value(refresh, "statx")), value(refresh, "statx") == 1 &&
                                                       value(refresh, "fs_calls") == 1 &&
                                                       (straceLine.empty() || oneStatx))});
    rows.push_back({"Refresh tick that reloads the full page (" + counter(reload, "fs_calls", "%.0f") +
                        " file calls, " + counter(reload, "allocs") + " allocations)",
                    time(reload.ns), "–", "–", "–", "–"});

    // ---- the screen's part of a reload ----------------------------------------
    auto view = readBenchmarks(dir / "reload-view.json");
    const Bench changedOnly = view["ReloadView_ChangedBoxOnly"], refilled = view["ReloadView_EveryBoxRefilled"];
    // The floor column holds the variant that refills every box. boxes_set is an average per
    // reload, so exactly 1 means that no reload touched more than the changed box.
    rows.push_back({"Another copy's save shown (offscreen window: reload, lay out, paint), one whereabouts changed: "
                    "boxes set " + counter(changedOnly, "boxes_set", "%.0f"),
                    time(changedOnly.ns), "every box refilled (" + counter(refilled, "boxes_set", "%.0f") + ") " +
                        time(refilled.ns),
                    ratio(changedOnly.ns, refilled.ns), "only changed boxes touched",
                    met(!std::isnan(value(changedOnly, "boxes_set")), value(changedOnly, "boxes_set") == 1)});

    // ---- whole process ------------------------------------------------------
    for (const char* platform : {"offscreen", "xvfb"}) {
        // The names are those proc_bench.cpp gives its files under --out-dir:
        // frame-<label>-<platform>.json, here with the labels korvant, floor and floor-text.
        const auto board = readJson(dir / (std::string("frame-korvant-") + platform + ".json"));
        const auto floor = readJson(dir / (std::string("frame-floor-") + platform + ".json"));
        const auto text = readJson(dir / (std::string("frame-floor-text-") + platform + ".json"));
        // A platform needs both files for its rows, since every target here is a ratio to the bare
        // window; the floor with text is optional.
        if (!board || !floor)
            continue;
        const double b = (*board)["first_frame_ms"], f = (*floor)["first_frame_ms"];
        const double bm = (*board)["first_frame_ms_min"], fm = (*floor)["first_frame_ms_min"];
        // Built from two pieces because fmt takes one value at a time. The fastest runs are for
        // information; the target is judged by the medians.
        std::string note = fmt(" (fastest runs %.1f", bm) + fmt(" vs %.1f ms", fm) + ")";
        rows.push_back({std::string("Start to first shown frame, ") + platform + note, fmt("%.1f ms", b),
                        fmt("bare window %.1f ms", f), ratio(b, f), "≤ 1.5x floor", met(true, b <= 1.5 * f)});
        if (text) {
            const double t = (*text)["first_frame_ms"];
            rows.push_back({std::string("… the floor window with the page's Japanese texts, ") + platform,
                            fmt("%.1f ms", b), fmt("floor with text %.1f ms", t), ratio(b, t), "–", "–"});
        }
        // Recorded in KiB and divided by 1024 for display only; the ratio and the target do not
        // depend on the unit.
        const double br = (*board)["peak_rss_kib"], fr = (*floor)["peak_rss_kib"];
        rows.push_back({std::string("Peak memory (RSS), ") + platform, fmt("%.1f MiB", br / 1024),
                        fmt("bare window %.1f MiB", fr / 1024), ratio(br, fr), "≤ 1.5x floor",
                        met(true, br <= 1.5 * fr)});
    }
    // The row needs only the board's file; without the floor's file its floor and ratio stay
    // dashes and the target, an absolute one, is still judged.
    if (const auto idleBoard = readJson(dir / "idle-korvant-xvfb.json")) {
        const double pct = (*idleBoard)["cpu_percent"];
        const double stat = (*idleBoard)["cpu_percent_stat"];
        const double wall = (*idleBoard)["wall_s"];
        std::string floor = "–", r = "–";
        if (const auto idleFloor = readJson(dir / "idle-floor-xvfb.json")) {
            floor = fmt("bare window, clock ticking %.4f %%", (*idleFloor)["cpu_percent"].get<double>());
            r = ratio(pct, (*idleFloor)["cpu_percent"].get<double>());
        }
        // Both ways of counting must stay under 0.2 %, the fine one of schedstat and the coarse
        // one of utime+stime. Percent signs are doubled only in texts that pass through fmt.
        rows.push_back({fmt("Idle %.0f s under Xvfb, clock ticking: CPU / wall", wall) +
                            fmt(" (utime+stime: %.3f %%)", stat),
                        fmt("%.4f %%", pct), floor, r, "< 0.2 %", met(true, pct < 0.2 && stat < 0.2)});
    }

    // ---- scale ----------------------------------------------------------------
    std::vector<Delays> scale;
    // A directory is listed in no particular order, hence the sort by copies afterwards.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("scale-", 0) == 0 && entry.path().extension() == ".csv")
            scale.push_back(readDelays(entry.path()));
    std::sort(scale.begin(), scale.end(),
              [](const Delays& a, const Delays& b) { return a.copies < b.copies; });
    if (!scale.empty()) {
        std::string perCopy;
        bool linear = true;
        for (const Delays& d : scale) {
            // Calls per second and copy, times the interval + 1 seconds of a period. 40 statx in
            // 60 s by 4 copies at interval 5 give 40 / 60 / 4 * 6 = 1.00.
            const double per = d.statx / d.idleSeconds / d.copies * (interval + 1);
            perCopy += (perCopy.empty() ? "" : ", ") + std::to_string(d.copies) + ": " + fmt("%.2f", per);
            // One file off by 0.1 or more, or with any call besides statx, spoils the result for
            // all. A file without an idle line gives 0 / 0, and NaN fails the comparison as well.
            linear = linear && std::abs(per - 1.0) < 0.1 && d.calls == d.statx;
        }
        // The largest number of copies, thanks to the sort, stands for the series in the measured
        // column.
        const Delays& big = scale.back();
        rows.push_back({"Idle file calls per copy per refresh period (" + std::to_string(interval + 1) +
                            " ticks), by copies — " + perCopy + "; no call but statx",
                        fmt("%.2f", big.statx / big.idleSeconds / big.copies * (interval + 1)) + " at " +
                            std::to_string(big.copies) +
                            fmt(" copies (%.1f statx/s)", big.statx / big.idleSeconds),
                        "–", "–", "one statx per copy per refresh, linear", met(true, linear)});
        // The saving copy is among the copies counted here, so one fewer show its save.
        for (const Delays& d : scale) {
            // In milliseconds; at interval 5 the slowest showing may take 6000. With no showings
            // the row stays, with dashes.
            const double mx = d.ms.empty() ? NAN : *std::max_element(d.ms.begin(), d.ms.end());
            rows.push_back({"Save by one copy shown by the other " + std::to_string(d.copies - 1) + " (" +
                                std::to_string(d.copies) + " copies, one process, " +
                                std::to_string(d.ms.size()) + " showings): median; max " +
                                fmt("%.2f s", mx / 1000),
                            fmt("%.2f s", quantile(d.ms, 0.5) / 1000), "–", "–",
                            "all within Interval + 1 s = " + std::to_string(interval + 1) + " s",
                            met(!d.ms.empty(), mx <= (interval + 1) * 1000.0)});
        }
    }
    std::vector<Delays> procs;
    // In these files copies counts only the watching processes, as propagation.cpp saves from its
    // own process, so nothing is subtracted in the text below.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("propagation-", 0) == 0 &&
            entry.path().extension() == ".csv")
            procs.push_back(readDelays(entry.path()));
    std::sort(procs.begin(), procs.end(),
              [](const Delays& a, const Delays& b) { return a.copies < b.copies; });
    for (const Delays& proc : procs) {
        // A file without any showing gives no row at all, unlike in the scale part above.
        if (proc.ms.empty())
            continue;
        const double mx = *std::max_element(proc.ms.begin(), proc.ms.end());
        const double med = quantile(proc.ms, 0.5);
        // The median is judged in milliseconds. One extra read in ten saves by one copy gives
        // 1.100 per save and misses the 0.01 margin. The slowest showing is printed but not
        // judged, and the polling period in the floor column is a computed bound, not a
        // measurement.
        rows.push_back(
            {"Save shown by " + std::to_string(proc.copies) + " separate korvant processes (" +
                 std::to_string(proc.ms.size()) + " showings): median; max " + fmt("%.3f s", mx / 1000) +
                 "; page reads per copy and save " + fmt("%.2f", proc.readsPerSave) +
                 ", while nothing changed " + std::to_string(proc.idleReads),
             fmt("%.3f s", med / 1000), "polling: up to " + std::to_string(interval + 1) + " s", "–",
             "median ≤ 0.3 s; one read per save; none idle",
             met(true, med <= 300 && std::abs(proc.readsPerSave - 1) < 0.01 && proc.idleReads == 0)});
    }
    print(rows);
    // A missed target shows only in the table; the exit status stays 0.
    return 0;
}
