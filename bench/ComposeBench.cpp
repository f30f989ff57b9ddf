// Benchmarks of composition: a scene of 1,000 referring elements, each
// grafting a 100-element part, for a result of about 100k elements. The
// parts are served from memory, so no file is read; parsing and composing
// them is measured. The argument is the number of distinct part files (each
// is parsed and composed once per call). A warm-up lets the allocator hold
// the memory of earlier runs: a first call in a new process also pays for
// the first touch of every page it writes, as a plain deep copy of the
// result would.

//
// The hostile shapes come after: references that multiply (time to reach the
// element budget), a referenced chain thousands of levels deep, many
// references to one large file on disk, a referrer and a referenced root with
// many interleaved properties, and a pattern over one very deep element;
// each at N and at 4N.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/FreedMemory.h"
#include "core/formats/Serialize.h"
#include "core/formats/SerializeBinary.h"
#include "core/formats/SerializeTextWrite.h"
#include "core/layering/Compose.h"
#include "tests/support/ComposeShapes.h"
#include "tests/support/TempDir.h"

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

// Times compositions by `composeOnce`, which gives an optional document
// (empty when `fails`, present otherwise); releasing the result is not part
// of composing it. Returns the element count of the last result.
template <class Compose>
size_t timeCompositions(benchmark::State& state, Compose&& composeOnce, bool fails = false) {
    size_t elements = 0;
    for (auto _ : state) {
        std::optional<Document> out = composeOnce();
        if (out.has_value() == fails) state.SkipWithError(fails ? "composition did not fail" : "composition failed");
        elements = out ? out->r().elements.size() : 0;
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        out.reset();
        skelvane::bench::settleFreedMemory();
        state.ResumeTiming();
    }
    state.counters["elements"] = static_cast<double>(elements);
    return elements;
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
        const size_t elements = timeCompositions(state, [&] { return skelvane::compose(scene, "scene", loader); });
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

// ---------------------------------------------------------------------------
// Hostile shapes

using skelvane::ComposeLimits;

// 21 files of about 100 bytes, each referring twice to the next: in full
// they would compose to 2^21 - 1 elements. The argument is the element
// budget; the time to fail grows with it, not with the 2^21.
void BM_ComposeDoublingChainToTheBudget(benchmark::State& state) {
    const std::map<std::string, std::string> files = skelvane::test::fanChainFiles(21, 2);
    const Document top = *skelvane::deserialize(files.at("f0"));
    const ReferenceLoader loader = [&](const std::string& ref, const std::string&) -> std::optional<ResolvedDoc> {
        return ResolvedDoc{ref, files.at(ref)};
    };
    ComposeLimits limits;
    limits.maxElements = static_cast<size_t>(state.range(0));
    timeCompositions(state, [&] { return skelvane::compose(top, "f0", loader, limits); }, /*fails=*/true);
}
BENCHMARK(BM_ComposeDoublingChainToTheBudget)
    ->Arg(1 << 18)
    ->Arg(1 << 20)
    ->Arg(static_cast<int64_t>(ComposeLimits{}.maxElements))
    ->Unit(benchmark::kMillisecond);

// A referenced chain /n/n/... of N levels (a compressed crate), grafted
// under /top with a local element halfway down. The composed paths hold
// about N^2 / 2 segments in all, so 4N costs 16 times N when the work is
// linear in the output.
void BM_ComposeDeepChain(benchmark::State& state) {
    const int64_t depth = state.range(0);
    const std::string crate = serializeBinary(skelvane::test::nestedChain(depth), true);
    const ReferenceLoader loader = [&](const std::string&, const std::string&) -> std::optional<ResolvedDoc> {
        return ResolvedDoc{"chain", crate};
    };
    const Document top = skelvane::test::topWithDeepLocal("chain", depth / 2, "");
    timeCompositions(state, [&] { return skelvane::compose(top, "top", loader); });
}
BENCHMARK(BM_ComposeDeepChain)->Arg(750)->Arg(3000)->Unit(benchmark::kMillisecond);

// N elements of a file on disk that all refer to one 8 MB file (a large
// array beside the small element they graft), composed from disk.
void BM_ComposeManyReferencesToOneFile(benchmark::State& state) {
    const skelvane::test::TempDir dir("skelvane-compose-bench");
    Document lib;
    lib.append(Path("/lib"), "Lib");
    lib.append(Path("/lib/part"), "Part").set("v", Value(int64_t{7}));
    lib.append(Path("/lib/blob"), "Blob").set("data", Value(std::vector<float>(size_t{2} << 20, 0.5f)));
    std::ofstream(dir / "lib.quelm", std::ios::binary) << serializeBinary(lib, false);
    std::string top = "#quelma 4.0\ndef \"top\" {\n";
    for (int64_t i = 0; i < state.range(0); ++i)
        top += "    def \"i" + std::to_string(i) + "\" {\n        reference \"lib.quelm\" \"/lib/part\"\n    }\n";
    std::ofstream(dir / "top.quelma", std::ios::binary) << top << "}\n";
    const std::string topName = (dir / "top.quelma").string();
    timeCompositions(state, [&] { return skelvane::composeFile(topName); });
}
BENCHMARK(BM_ComposeManyReferencesToOneFile)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

// A referring element with N properties over a referenced root with N
// others, their names interleaved: the merge into the referrer takes each
// referenced property between two of its own.
void BM_ComposeInterleavedProperties(benchmark::State& state) {
    const auto [top, lib] = skelvane::test::interleavedReferrer(state.range(0));
    const std::string crate = serializeBinary(lib, true);
    const ReferenceLoader loader = [&](const std::string&, const std::string&) -> std::optional<ResolvedDoc> {
        return ResolvedDoc{"lib", crate};
    };
    timeCompositions(state, [&] { return skelvane::compose(top, "top", loader); });
}
BENCHMARK(BM_ComposeInterleavedProperties)->Arg(40'000)->Arg(160'000)->Unit(benchmark::kMillisecond);

// "/**" over a referenced file of one element N segments deep (a crate):
// the selection walks the one path's prefixes.
void BM_ComposePatternOverDeepElement(benchmark::State& state) {
    const std::string crate = serializeBinary(skelvane::test::deepSingle(state.range(0)), true);
    const ReferenceLoader loader = [&](const std::string&, const std::string&) -> std::optional<ResolvedDoc> {
        return ResolvedDoc{"deep", crate};
    };
    Document top;
    top.append(Path("/top"), "");
    top.element(Path("/top"))->metadata["reference"] = "deep";
    top.element(Path("/top"))->metadata["referencePath"] = "/**";
    timeCompositions(state, [&] { return skelvane::compose(top, "top", loader); });
}
BENCHMARK(BM_ComposePatternOverDeepElement)->Arg(80'000)->Arg(320'000)->Unit(benchmark::kMillisecond);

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
