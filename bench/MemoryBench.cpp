// Heap bytes that a document holds per element, for the document the server
// benchmark opens (100,000 elements, two properties each) and for the
// structure-heavy document of the text reader benchmark (101,000 elements). Every operator new
// of this binary is counted (the usable size of each block, as the allocator
// hands it out), so the figure is the document's own heap, not the process's.
// Rows report bytes_per_element and blocks_per_element as counters; the time
// column is the read, for reference only.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "bench/BenchDocuments.h"
#include "core/formats/Serialize.h"

namespace {

std::atomic<int64_t> gLiveBytes{0};
std::atomic<int64_t> gLiveBlocks{0};

void* counted(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    gLiveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void uncounted(void* p) noexcept {
    if (!p) return;
    gLiveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

namespace {

namespace bench = skelvane::bench;

void measure(benchmark::State& state, const std::string& text) {
    std::optional<skelvane::Document> kept;
    int64_t bytes = 0, blocks = 0;
    for (auto _ : state) {
        kept.reset();
        const int64_t bytes0 = gLiveBytes.load(), blocks0 = gLiveBlocks.load();
        kept = skelvane::deserialize(text);
        bytes = gLiveBytes.load() - bytes0;
        blocks = gLiveBlocks.load() - blocks0;
        if (!kept) {
            state.SkipWithError("the document does not read");
            return;
        }
    }
    const auto n = static_cast<double>(kept->r().elements.size());
    state.counters["elements"] = n;
    state.counters["bytes_per_element"] = static_cast<double>(bytes) / n;
    state.counters["blocks_per_element"] = static_cast<double>(blocks) / n;
}

void BM_BytesPerElement_ServerDocument(benchmark::State& state) { measure(state, bench::serverDoc()); }
void BM_BytesPerElement_StructureDocument(benchmark::State& state) { measure(state, bench::structureDoc()); }

BENCHMARK(BM_BytesPerElement_ServerDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BytesPerElement_StructureDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
