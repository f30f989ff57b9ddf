#pragma once
// The number of allocations through operator new made so far on this thread,
// for tests that check that a path allocates nothing. A test program gets it
// by linking tests/core/query/AllocationCount.cpp, which replaces the global
// operator new and delete.

#include <cstddef>

namespace skelvane::test {

std::size_t allocationCount() noexcept;

}  // namespace skelvane::test
