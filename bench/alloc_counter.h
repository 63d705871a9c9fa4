#pragma once
// Counts heap allocations made through operator new in this program (the
// replacement lives in alloc_counter.cpp), so a benchmark can tell how many
// allocations one operation makes.

#include <cstdint>

namespace korvant::bench {

std::uint64_t allocationCount();
std::uint64_t allocatedBytes();

} // namespace korvant::bench
