/*
 * Replaces the global operator new and sized and unsized delete; each call of that operator new
 * bumps a per-thread count that allocationCount returns.
 */
#include "tests/core/query/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t gAllocations = 0;
}  // namespace

std::size_t skelvane::test::allocationCount() noexcept { return gAllocations; }

void* operator new(std::size_t n) {
    ++gAllocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
