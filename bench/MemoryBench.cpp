// Heap bytes that a document holds per element, for the document the server
// benchmark opens (100,000 elements, two properties each) and for the
// structure-heavy document of the text reader benchmark (101,000 elements). Every operator new
// of this binary is counted (the usable size of each block, as the allocator
// hands it out), so the figure is the document's own heap, not the process's.
// Rows report bytes_per_element and blocks_per_element as counters; the time
// column is the read, for reference only.
//
// The PathBudget rows read, with each reader, an input deep below long names
// and then wide, at N and 4N: each is refused by the reader's path budget,
// and the peak heap of the read (peak_bytes, above what was live before it)
// and its time grow linearly with the input. Storing every path as it came
// took memory growing with depth times width (about a gigabyte at 4N).

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "bench/BenchDocuments.h"
#include "core/codecs/Codecs.h"
#include "core/formats/Serialize.h"
#include "tests/support/DeepPathShapes.h"

namespace {

std::atomic<int64_t> gLiveBytes{0};
std::atomic<int64_t> gLiveBlocks{0};
std::atomic<int64_t> gPeakBytes{0};  // the most gLiveBytes reached since last set

void* counted(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const auto size = static_cast<int64_t>(malloc_usable_size(p));
    const int64_t live = gLiveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    int64_t peak = gPeakBytes.load(std::memory_order_relaxed);
    while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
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

void pathBudget(benchmark::State& state, std::string (*shape)(size_t), skelvane::Codec codec) {
    const std::string input = shape(static_cast<size_t>(state.range(0)));
    int64_t peak = 0;
    bool refused = false;
    for (auto _ : state) {
        const int64_t before = gLiveBytes.load();
        gPeakBytes.store(before);
        const std::optional<skelvane::Document> doc = skelvane::decode(input, codec);
        peak = gPeakBytes.load() - before;
        refused = !doc;
    }
    state.counters["input_bytes"] = static_cast<double>(input.size());
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_input_byte"] = static_cast<double>(peak) / static_cast<double>(input.size());
    state.counters["refused"] = refused ? 1 : 0;
}

namespace test = skelvane::test;
using skelvane::Codec;
BENCHMARK_CAPTURE(pathBudget, PathBudget_Quelma, test::deepQuelma, Codec::Quelma)
    ->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pathBudget, PathBudget_Json, test::deepJson, Codec::Json)
    ->Arg(6250)->Arg(25000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pathBudget, PathBudget_Svg, test::deepSvg, Codec::Svg)
    ->Arg(80000)->Arg(320000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pathBudget, PathBudget_Html, test::deepHtml, Codec::Html)
    ->Arg(125000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pathBudget, PathBudget_Markdown, test::deepMarkdown, Codec::Markdown)
    ->Arg(1750)->Arg(7000)->Unit(benchmark::kMillisecond);

}  // namespace
