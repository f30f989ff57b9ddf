// Benchmarks of the document store: building a document of 10k elements with
// append and addChild, lookups by path, and the copy made by the first write
// through a shared handle.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/Document.h"

namespace {

using skelvane::Document;
using skelvane::Path;
using skelvane::Value;

constexpr int kElements = 10000;

// 100 groups of 99 named children (each with a property), 10k elements in all.
Document buildNamed() {
    Document d;
    const Path world("/world");
    for (int g = 0; d.r().elements.size() < kElements; ++g) {
        std::string name = "group_";
        name += std::to_string(g);
        const Path group = d.append(world.child(name), "group").path;
        for (int i = 0; i < 99 && d.r().elements.size() < kElements; ++i) {
            d.append(group.child("mesh"), "mesh").set("radius", Value(1.0f + static_cast<float>(i)));
        }
    }
    return d;
}

void BM_BuildWithAppend(benchmark::State& state) {
    for (auto _ : state) {
        Document d = buildNamed();
        benchmark::DoNotOptimize(d.r().elements.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_BuildWithAppend)->Unit(benchmark::kMillisecond);

// Repeated appends of one name under one parent: the worst case of the
// free-name search.
void BM_BuildWithAppendSameName(benchmark::State& state) {
    const Path p("/list/item");
    for (auto _ : state) {
        Document d;
        for (int i = 0; i < kElements; ++i) d.append(p, "item");
        benchmark::DoNotOptimize(d.r().elements.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_BuildWithAppendSameName)->Unit(benchmark::kMillisecond);

void BM_BuildWithAddChild(benchmark::State& state) {
    const Path root("/root");
    for (auto _ : state) {
        Document d;
        Path parent = root;
        for (int i = 0; i < kElements; ++i) {
            const Path c = d.addChild(parent, "item");
            if (i % 100 == 0) parent = c;
        }
        benchmark::DoNotOptimize(d.r().elements.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_BuildWithAddChild)->Unit(benchmark::kMillisecond);

void BM_LookupByPath(benchmark::State& state) {
    const Document d = buildNamed();
    std::vector<Path> keys;
    for (const auto& e : d.r().elements) keys.push_back(e.path.appendingProperty("radius"));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.element(keys[i]));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupByPath);

void BM_CopyAndFirstWrite(benchmark::State& state) {
    const Document original = buildNamed();
    const Path target("/world/group_0/mesh");
    for (auto _ : state) {
        Document copy = original;
        copy.element(target)->over = true;
        benchmark::DoNotOptimize(copy.rep.get());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_CopyAndFirstWrite)->Unit(benchmark::kMillisecond);

}  // namespace
