#pragma once
// Counts the heap allocations made while an instance lives (this thread's
// and others' alike; the tests that use it run single-threaded).

namespace korvant::testing {

class CountAllocations {
public:
    explicit CountAllocations(long& result);
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

private:
    long& result_;
};

} // namespace korvant::testing
