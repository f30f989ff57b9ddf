// Crate write and read on a structure-heavy document of 100000 elements.
// Throughput is counted in bytes of the uncompressed crate. Each benchmark
// warms up first: the first pass over fresh memory pays for page faults.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "bench/FreedMemory.h"
#include "core/formats/SerializeBinary.h"

namespace skelvane {
namespace {

constexpr int kGroups = 100;
constexpr int kPerGroup = 999;  // with the groups: 100000 elements

Element makeElement(Path path, std::string type) {
    Element e;
    e.path = std::move(path);
    e.type = std::move(type);
    return e;
}

// Groups of nodes, each node with a handful of small properties and
// metadata, a few keyframed, and a wire from every fourth node to the next.
Document structureHeavy() {
    static const char* types[] = {"node", "mesh", "light", "camera", "xform"};
    std::mt19937_64 rng(42);
    auto real = [&] { return static_cast<float>(rng() % 10000) / 100.0f; };
    Document d;
    d.insert(makeElement(Path("/scene"), "scene"));
    for (int g = 0; g < kGroups; ++g) {
        const Path group = Path("/scene").child("group_" + std::to_string(g));
        d.insert(makeElement(group, "group"));
        for (int k = 0; k < kPerGroup; ++k) {
            Element e = makeElement(group.child("node_" + std::to_string(k)), types[rng() % 5]);
            e.properties["position"].value = Value(real(), real(), real());
            e.properties["rotation"].value = Value(real());
            e.properties["scale"].value = Value(1.0f, 1.0f);
            e.properties["visible"].value = Value(rng() % 8 != 0);
            e.properties["name"].value = Value("node " + std::to_string(k));
            if (k % 20 == 0) {
                TimeSamples& ts = e.properties["rotation"].samples.emplace();
                for (int f = 0; f < 4; ++f) ts.set(f * 0.5, Value(real()), Interp::Bezier);
            }
            e.metadata["kind"] = types[rng() % 5];
            e.metadata["layer"] = "layer_" + std::to_string(rng() % 8);
            d.insert(std::move(e));
        }
        for (int k = 0; k + 1 < kPerGroup; k += 4)
            d.connect(group.child("node_" + std::to_string(k)).appendingProperty("out"),
                      group.child("node_" + std::to_string(k + 1)).appendingProperty("in"));
    }
    return d;
}

const Document& document() {
    static const Document d = structureHeavy();
    return d;
}

void BM_Write(benchmark::State& state) {
    const Document& d = document();
    const bool packed = state.range(0) != 0;
    const size_t plain = serializeBinary(d, false).size();
    size_t written = 0;
    for (auto _ : state) {
        std::string bytes = serializeBinary(d, packed);
        written = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain));
    state.counters["crate_bytes"] = static_cast<double>(written);
    state.counters["elements"] = static_cast<double>(d.r().elements.size());
}
BENCHMARK(BM_Write)->Arg(0)->Arg(1)->ArgName("compressed")->MinWarmUpTime(1)->MinTime(2)->Unit(benchmark::kMillisecond);

// Saving a document that was loaded from a crate: its memory laid out by the
// reader, its connections already in the order the crate stores them.
void BM_WriteReadBack(benchmark::State& state) {
    static const Document back = *deserializeBinary(serializeBinary(document(), false));
    const size_t plain = serializeBinary(back, false).size();
    for (auto _ : state) {
        std::string bytes = serializeBinary(back, false);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain));
}
BENCHMARK(BM_WriteReadBack)->MinWarmUpTime(1)->MinTime(2)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) {
    const Document& d = document();
    const bool packed = state.range(0) != 0;
    const size_t plain = serializeBinary(d, false).size();
    const std::string bytes = serializeBinary(d, packed);
    for (auto _ : state) {
        std::optional<Document> back = deserializeBinary(bytes);
        if (!back) state.SkipWithError("crate did not read back");
        benchmark::DoNotOptimize(back);
        // Releasing the document is not part of reading it.
        state.PauseTiming();
        back.reset();
        bench::settleFreedMemory();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain));
    state.counters["crate_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_Read)->Arg(0)->Arg(1)->ArgName("compressed")->MinWarmUpTime(1)->MinTime(2)->Unit(benchmark::kMillisecond);

// Reference point for reading: a deep copy of the same document (every
// element, map node and index rebuilt by the model's own copy), per byte of
// its uncompressed crate.
void BM_DeepCopyReference(benchmark::State& state) {
    const Document& d = document();
    const size_t plain = serializeBinary(d, false).size();
    for (auto _ : state) {
        Document copy = d;
        copy.w();  // detaches: copies the representation
        benchmark::DoNotOptimize(copy.r().elements.data());
        state.PauseTiming();
        copy = Document();
        bench::settleFreedMemory();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain));
}
BENCHMARK(BM_DeepCopyReference)->MinWarmUpTime(1)->MinTime(2)->Unit(benchmark::kMillisecond);

void BM_WritableCheck(benchmark::State& state) {
    const Document& d = document();
    for (auto _ : state) benchmark::DoNotOptimize(crateWritable(d, nullptr));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.r().elements.size()));
}
BENCHMARK(BM_WritableCheck)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skelvane
