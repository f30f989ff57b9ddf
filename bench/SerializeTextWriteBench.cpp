// Benchmarks of the text writer over generated documents: a structure-heavy
// one (101k elements with properties, metadata and connections), once as
// built element by element in code and once as the text reader makes it from
// its text, and a number-heavy one (large float arrays and keyframes).
//
// The two structure-heavy documents hold the same data and give the same
// text; they differ in where their pieces lie in memory. The built one is
// made the way a program makes a document (insert() and connect() for each
// element, with the temporaries that brings and nothing added in between),
// which leaves each element's map nodes in insertion order rather than name
// order and puts the index and connection allocations among them. The read
// one is laid out in the order the writer visits it, which the hardware
// prefetches on its own; the built one measures how well the writer copes
// without that.
//
// Two more rows at N and 4N, whose cost must grow in step with N: one
// element N levels deep with every ancestor missing (refused for its depth),
// and N elements 200 levels deep, each below its own chain of missing
// ancestors (written, the ancestors as "over" blocks).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/SerializeTextWrite.h"
#include "core/formats/TextParser.h"

namespace {

using namespace skelvane;

// A deterministic pseudo-random stream for varied but repeatable numbers.
struct Lcg {
    uint64_t s = 0x9E3779B97F4A7C15ULL;
    uint32_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(s >> 33);
    }
    float unit() { return float(next() / 2147483648.0); }
};

Property prop(Value v) { return Property{std::move(v), std::nullopt, {}}; }

// 1,000 groups of 100 elements each: every element has a type, four
// properties, two metadata entries and one connection to its predecessor.
const Document& builtStructureDoc() {
    static const Document doc = [] {
        Document d;
        Lcg rng;
        for (int g = 0; g < 1000; ++g) {
            const Path group = Path().child("group_" + std::to_string(g));
            Element ge;
            ge.path = group;
            ge.type = "Group";
            ge.metadata["kind"] = "group";
            d.insert(std::move(ge));
            for (int i = 0; i < 100; ++i) {
                Element e;
                e.path = group.child("node_" + std::to_string(i));
                e.type = "Mesh";
                e.properties.emplace("radius", prop(Value(rng.unit() * 10)));
                e.properties.emplace("position", prop(Value(rng.unit() * 100, rng.unit() * 100, rng.unit() * 100)));
                e.properties.emplace("count", prop(Value(int64_t(rng.next() % 1000))));
                e.properties.emplace("visible", prop(Value(true)));
                e.metadata.emplace("label", "node " + std::to_string(i) + " of group " + std::to_string(g));
                e.metadata.emplace("material", "mat_" + std::to_string(rng.next() % 50));
                const Path input = e.path.appendingProperty("input");
                d.insert(std::move(e));
                d.connect(group.child("node_" + std::to_string((i + 99) % 100)).appendingProperty("out"), input);
            }
        }
        return d;
    }();
    return doc;
}

// The same document read from its text; empty when the reader refuses the
// text or the document read does not write back to the same text.
const Document& structureDoc() {
    static const Document doc = [] {
        const std::optional<std::string> text = serialize(builtStructureDoc(), 4);
        std::optional<Document> d = text ? parseQuelmaText(*text, nullptr) : std::nullopt;
        return d && serialize(*d, 4) == text ? std::move(*d) : Document();
    }();
    return doc;
}

// 200 elements, each with a float array of 1,000 numbers and a keyframed
// float3 of 50 keyframes.
const Document& numberDoc() {
    static const Document doc = [] {
        Document d;
        Lcg rng;
        for (int i = 0; i < 200; ++i) {
            Element e;
            e.path = Path().child("curve_" + std::to_string(i));
            e.type = "Curve";
            std::vector<float> xs(1000);
            for (float& x : xs) x = rng.unit() * 1000 - 500;
            e.properties["samples"] = prop(Value(xs));
            Property p = prop(Value(0.0f, 0.0f, 0.0f));
            p.samples.emplace();
            for (int k = 0; k < 50; ++k)
                p.samples->set(k / 24.0, Value(rng.unit(), rng.unit(), rng.unit()), Interp::Bezier);
            e.properties["offset"] = std::move(p);
            d.insert(std::move(e));
        }
        return d;
    }();
    return doc;
}

void run(benchmark::State& state, const Document& doc) {
    size_t bytes = 0;
    for (auto _ : state) {
        std::optional<std::string> text = serialize(doc, 4);
        bytes = text ? text->size() : 0;
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
    state.counters["output_bytes"] = double(bytes);
}

void BM_SerializeStructureHeavy(benchmark::State& state) {
    if (structureDoc().r().elements.empty()) {
        state.SkipWithError("the generated text does not read back, or writes back otherwise");
        return;
    }
    run(state, structureDoc());
}
BENCHMARK(BM_SerializeStructureHeavy)->Unit(benchmark::kMillisecond);

void BM_SerializeStructureHeavyBuilt(benchmark::State& state) { run(state, builtStructureDoc()); }
BENCHMARK(BM_SerializeStructureHeavyBuilt)->Unit(benchmark::kMillisecond);

void BM_SerializeNumberHeavy(benchmark::State& state) { run(state, numberDoc()); }
BENCHMARK(BM_SerializeNumberHeavy)->Unit(benchmark::kMillisecond);

void BM_SerializeDeepWithoutAncestors(benchmark::State& state) {
    Document d;
    Element e;
    e.path = Path(std::vector<std::string>(size_t(state.range(0)), "a"), std::nullopt);
    d.insert(std::move(e));
    for (auto _ : state) {
        std::string why;
        std::optional<std::string> text = serialize(d, 4, &why);
        if (text) {
            state.SkipWithError("a document too deep for the text was written");
            break;
        }
        benchmark::DoNotOptimize(why);
    }
}
BENCHMARK(BM_SerializeDeepWithoutAncestors)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

void BM_SerializeMissingAncestors(benchmark::State& state) {
    Document d;
    std::vector<std::string> segments(200, "ancestor");
    for (int64_t i = 0; i < state.range(0); ++i) {
        segments[0] = "top" + std::to_string(i);
        Element e;
        e.path = Path(segments, std::nullopt);
        e.properties["x"] = Property{Value(float(i)), std::nullopt, {}};
        d.insert(std::move(e));
    }
    run(state, d);
}
BENCHMARK(BM_SerializeMissingAncestors)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
