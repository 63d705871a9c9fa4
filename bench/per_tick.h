#pragma once
// Heap allocations and file-system calls per tick, as counters of a Google
// Benchmark run; shared by the tick benches of the board and the wall.

#include "alloc_counter.h"
#include "fs_counter.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace korvant::bench {

// The counters per tick, from the totals over all iterations.
inline void setPerTick(benchmark::State& state, std::uint64_t allocs, const FsCounts& fs) {
    const double n = static_cast<double>(state.iterations());
    state.counters["allocs"] = static_cast<double>(allocs) / n;
    state.counters["fs_calls"] = static_cast<double>(fs.total()) / n;
    state.counters["statx"] = static_cast<double>(fs[FsCall::statx]) / n;
}

// Counts from here to the end of the benchmark.
struct PerTick {
    benchmark::State& state;
    std::uint64_t allocs = allocationCount();
    FsCounts fs = fsCounts();
    explicit PerTick(benchmark::State& s) : state(s) {}
    ~PerTick() { setPerTick(state, allocationCount() - allocs, fsCounts() - fs); }
};

// Counts only around the timed part of one iteration, for runs that prepare
// each tick with the timer paused.
struct TimedTicks {
    std::uint64_t allocs = 0;
    FsCounts fs{};
    template <typename Tick> void run(benchmark::State& state, Tick tick) {
        const std::uint64_t a0 = allocationCount();
        const FsCounts f0 = fsCounts();
        state.ResumeTiming();
        tick();
        state.PauseTiming();
        allocs += allocationCount() - a0;
        fs += fsCounts() - f0;
        state.ResumeTiming();
    }
    void report(benchmark::State& state) const { setPerTick(state, allocs, fs); }
};

} // namespace korvant::bench
