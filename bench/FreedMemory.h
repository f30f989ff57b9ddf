#pragma once
// Shared by the benchmarks that build and free whole documents.

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace skelvane::bench {

// glibc keeps small freed blocks in "fast" lists and merges them only at the
// next large request. After a document is freed that merge costs about as
// much as the freeing itself; doing it here charges it to the freeing, where
// it belongs, instead of to the next read.
inline void settleFreedMemory() {
    void* p = std::malloc(4096);
    benchmark::DoNotOptimize(p);
    std::free(p);
}

}  // namespace skelvane::bench
