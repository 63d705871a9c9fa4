/*
 * Replaces the global operator new and delete so that heap requests are tallied on their way to
 * the C allocator. The new forms funnel into allocate, which bumps two process-wide atomics; a
 * caller reads the totals before and after an operation and subtracts. Deletes leave the totals
 * alone, so they only grow and do not show live memory.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> g_count{0};
std::atomic<std::uint64_t> g_bytes{0};

void* allocate(std::size_t size, std::size_t align) {
    // Counted before the allocation is tried, so a failed request counts too, and a zero-byte one
    // adds 1 to the count and 0 to the bytes.
    g_count.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(size, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken below for exhausted memory.
    if (size == 0)
        size = 1;
    // aligned_alloc gets a multiple of the alignment: size 100 at align 64 becomes 163 / 64 * 64 =
    // 128.
    void* p = align > alignof(std::max_align_t)
                  ? std::aligned_alloc(align, (size + align - 1) / align * align)
                  : std::malloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace

namespace korvant::bench {

std::uint64_t allocationCount() {
    return g_count.load(std::memory_order_relaxed);
}

std::uint64_t allocatedBytes() {
    return g_bytes.load(std::memory_order_relaxed);
}

} // namespace korvant::bench

void* operator new(std::size_t size) {
    return allocate(size, 0);
}
void* operator new[](std::size_t size) {
    return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return allocate(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return allocate(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
