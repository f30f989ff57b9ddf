#pragma once
// Asks the kernel to back a large, freshly allocated block with huge pages
// (2 MiB on x86-64) where it can. Each page of a new block costs a fault on
// its first touch, and on virtual machines such a fault costs tens of
// microseconds: a block of 100 MB filled once takes 25,000 of them with
// 4 KiB pages and 50 with huge pages. Only the 2 MiB-aligned middle of the
// block is advised, so no memory outside it changes; the kernel backs a huge
// page only once it is touched, so untouched parts cost nothing. Where huge
// pages are off or the call fails, nothing changes.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace skelvane::util {

inline constexpr size_t kLargePage = size_t{2} << 20;

// For a block of `bytes` at `data` that the caller is about to fill; small
// blocks (under four huge pages) are left alone.
inline void preferLargePages(const void* data, size_t bytes) noexcept {
    if (bytes < 4 * kLargePage) return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + kLargePage - 1) & ~uintptr_t{kLargePage - 1};
    const uintptr_t last = (begin + bytes) & ~uintptr_t{kLargePage - 1};
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace skelvane::util
