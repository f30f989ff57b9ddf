// Benchmarks of the document store: building a document of 10k elements with
// append and addChild, building a structure-heavy document of 101k elements
// with insert and connect, lookups by path, and the copy made by the first
// write through a shared handle.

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

// What the text reader builds from a structure-heavy document, made through
// the document API: 1,000 groups of 100 elements, each with four properties,
// two metadata entries and one connection (101k elements in all).
Document buildStructure() {
    Document d;
    const Path root;
    for (int g = 0; g < 1000; ++g) {
        skelvane::Element ge;
        ge.path = root.child("group_" + std::to_string(g));
        ge.type = "Group";
        ge.metadata.emplace("kind", "group");
        const Path group = ge.path;
        d.insert(std::move(ge));
        for (int i = 0; i < 100; ++i) {
            skelvane::Element e;
            e.path = group.child("node_" + std::to_string(i));
            e.type = "Mesh";
            const float f = static_cast<float>(i);
            e.properties["radius"].value = Value(f);
            e.properties["position"].value = Value(f, f + 1, f + 2);
            e.properties["count"].value = Value(int64_t{i});
            e.properties["visible"].value = Value(true);
            e.metadata.emplace("label", "node " + std::to_string(i) + " of group " + std::to_string(g));
            e.metadata.emplace("material", "mat_" + std::to_string(i % 50));
            const Path input = e.path.appendingProperty("input");
            d.insert(std::move(e));
            d.connect(group.child("node_" + std::to_string((i + 99) % 100)).appendingProperty("out"), input);
        }
    }
    return d;
}

// Times the building only; freeing the document happens with the clock paused.
void BM_BuildStructure(benchmark::State& state) {
    for (auto _ : state) {
        Document d = buildStructure();
        benchmark::DoNotOptimize(d.r().elements.data());
        state.PauseTiming();
        d = Document();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 101000);
}
BENCHMARK(BM_BuildStructure)->Unit(benchmark::kMillisecond);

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
