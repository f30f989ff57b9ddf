// Benchmarks of composition: a scene of 1,000 referring elements, each
// grafting a 100-element part, for a result of about 100k elements. The
// parts are served from memory, so no file is read; parsing and composing
// them is measured. The argument is the number of distinct part files (each
// is parsed and composed once per call). A warm-up lets the allocator hold
// the memory of earlier runs: a first call in a new process also pays for
// the first touch of every page it writes, as a plain deep copy of the
// result would.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>

#include "bench/FreedMemory.h"
#include "core/formats/Serialize.h"
#include "core/formats/SerializeTextWrite.h"
#include "core/layering/Compose.h"

namespace {

using skelvane::Document;
using skelvane::Path;
using skelvane::ReferenceLoader;
using skelvane::ResolvedDoc;
using skelvane::Value;

constexpr int kReferences = 1000;
constexpr int kGroups = 9;
constexpr int kLeaves = 10;  // per group: 1 + 9 + 90 = 100 elements per part

// A part: /part with 9 groups of 10 leaves, each leaf fed by its group.
std::string partText(int n) {
    Document d;
    const Path part("/part");
    d.append(part, "Part").set("index", Value(static_cast<float>(n)));
    for (int g = 0; g < kGroups; ++g) {
        const Path group = d.append(part.child("group_" + std::to_string(g)), "Group").path;
        d.element(group)->properties["out"].value = Value(1.0f);
        for (int i = 0; i < kLeaves; ++i) {
            const Path leaf = d.append(group.child("leaf_" + std::to_string(i)), "Leaf").path;
            d.element(leaf)->properties["in"].value = Value(0.0f);
            d.connect(group.appendingProperty("out"), leaf.appendingProperty("in"));
        }
    }
    return serialize(d).value();
}

// The scene: /scene with one referring element per reference; with `locals`,
// each referring element also holds its own group_0 (shadowing the part's)
// and an extra child.
std::string sceneText(int files, const char* selector, bool locals) {
    Document d;
    const Path scene("/scene");
    d.append(scene, "Scene");
    for (int i = 0; i < kReferences; ++i) {
        const Path item = d.append(scene.child("item_" + std::to_string(i)), "").path;
        auto& meta = d.element(item)->metadata;
        meta["reference"] = "part_" + std::to_string(i % files);
        if (selector) meta["referencePath"] = selector;
        if (locals) {
            d.append(item.child("group_0"), "Mine");
            d.append(item.child("extra"), "Extra");
        }
    }
    return serialize(d).value();
}

struct Fixture {
    std::map<std::string, std::string> parts;
    Document scene;
    ReferenceLoader loader;

    Fixture(int files, const char* selector, bool locals) {
        for (int f = 0; f < files; ++f) parts["part_" + std::to_string(f)] = partText(f);
        scene = *skelvane::deserialize(sceneText(files, selector, locals));
        loader = [this](const std::string& ref, const std::string&) -> std::optional<ResolvedDoc> {
            auto it = parts.find(ref);
            if (it == parts.end()) return std::nullopt;
            return ResolvedDoc{it->first, it->second};
        };
    }

    void run(benchmark::State& state) const {
        size_t elements = 0;
        for (auto _ : state) {
            std::optional<Document> out = skelvane::compose(scene, "scene", loader);
            if (!out) state.SkipWithError("composition failed");
            elements = out ? out->r().elements.size() : 0;
            benchmark::DoNotOptimize(out);
            // Releasing the result is not part of composing it.
            state.PauseTiming();
            out.reset();
            skelvane::bench::settleFreedMemory();
            state.ResumeTiming();
        }
        state.counters["elements"] = static_cast<double>(elements);
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(elements));
    }
};

void BM_ComposeSingleRoot(benchmark::State& state) {
    Fixture(static_cast<int>(state.range(0)), nullptr, false).run(state);
}
BENCHMARK(BM_ComposeSingleRoot)->Arg(10)->Arg(1000)->MinWarmUpTime(1)->MinTime(2)->Unit(benchmark::kMillisecond);

void BM_ComposeSingleRootWithLocals(benchmark::State& state) {
    Fixture(static_cast<int>(state.range(0)), nullptr, true).run(state);
}
BENCHMARK(BM_ComposeSingleRootWithLocals)->Arg(10)->Arg(1000)->MinWarmUpTime(1)->MinTime(2)->Unit(benchmark::kMillisecond);

void BM_ComposePattern(benchmark::State& state) {
    Fixture(static_cast<int>(state.range(0)), "/part/*", true).run(state);
}
BENCHMARK(BM_ComposePattern)->Arg(10)->Arg(1000)->MinWarmUpTime(1)->MinTime(2)->Unit(benchmark::kMillisecond);

// For comparison: parsing the 1,000 distinct part files alone.
void BM_ParsePartsOnly(benchmark::State& state) {
    const Fixture f(kReferences, nullptr, false);
    for (auto _ : state) {
        size_t n = 0;
        for (const auto& [name, text] : f.parts) n += skelvane::deserialize(text)->r().elements.size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ParsePartsOnly)->MinWarmUpTime(1)->MinTime(2)->Unit(benchmark::kMillisecond);

}  // namespace
