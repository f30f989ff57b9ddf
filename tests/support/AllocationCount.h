#pragma once
// The number of allocations through operator new made so far on this thread,
// and the bytes they asked for, for tests that check that a path allocates
// nothing, or no more than a bound. A test program gets them by linking
// tests/support/AllocationCount.cpp, which replaces the global operator new
// and delete.

#include <cstddef>

namespace skelvane::test {

std::size_t allocationCount() noexcept;
// Bytes asked for by every allocation so far (freed ones included).
std::size_t allocatedBytes() noexcept;

}  // namespace skelvane::test
