#include "tests/support/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t gAllocations = 0;
thread_local std::size_t gBytes = 0;

void* allocate(std::size_t n) noexcept {
    ++gAllocations;
    gBytes += n;
    return std::malloc(n == 0 ? 1 : n);
}
}  // namespace

std::size_t skelvane::test::allocationCount() noexcept { return gAllocations; }
std::size_t skelvane::test::allocatedBytes() noexcept { return gBytes; }

// Every form that a matching delete below frees: a form left to the runtime
// (a sanitizer's among them) would hand blocks of its own to std::free.
void* operator new(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
