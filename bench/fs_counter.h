#pragma once
// Counts the file-system calls this program makes through the C library
// (the board and platform code call them by name; fs_counter.cpp puts a
// counting wrapper in front of each). Calls made inside the C library
// itself are not seen; strace confirms the figures in bench/run.sh.

#include <array>
#include <cstdint>
#include <string>

namespace korvant::bench {

enum class FsCall { statx, stat, fstat, open, read, write, close, fcntl, fsync, ftruncate, fallocate, other };
inline constexpr std::size_t kFsCallKinds = 12;

struct FsCounts {
    std::array<std::uint64_t, kFsCallKinds> n{};
    std::uint64_t total() const;
    std::uint64_t operator[](FsCall c) const { return n[static_cast<std::size_t>(c)]; }
    FsCounts operator-(const FsCounts& earlier) const;
    FsCounts& operator+=(const FsCounts& more);
    std::string describe() const; // "statx 3, open 1, ..." (only the non-zero ones)
};

FsCounts fsCounts();

} // namespace korvant::bench
