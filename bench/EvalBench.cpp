// Benchmarks of scene evaluation: snapshots of a 100k-element scene nested
// at most 8 deep (every element with a transform and a visibility flag),
// without and with connections feeding transform slots, and the per-path
// world matrix that the C interface calls.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/FreedMemory.h"
#include "core/model/Document.h"
#include "core/model/TimeSamples.h"
#include "core/query/Evaluate.h"
#include "core/query/Scene.h"
#include "core/query/Transform.h"

namespace {

using namespace skelvane;

constexpr size_t kElements = 100000;
constexpr size_t kMaxDepth = 8;
constexpr size_t kFanout = 4;

// "<prefix><n>", appended rather than concatenated: GCC 12 at -O3 warns
// falsely (-Wrestrict) about "text" + std::string.
std::string numbered(const char* prefix, size_t n) {
    std::string s = prefix;
    s += std::to_string(n);
    return s;
}

// Depth-first trees of fan-out 4, 8 levels deep, side by side under
// top-level roots until there are 100k elements. Each element has a
// position, rotation, scale and visibility; every 16th a pivot, every 64th a
// keyframed position. With `wired`, every 32nd element's rotation is fed by
// a connection from the previous element's.
Document buildScene(bool wired) {
    Document d;
    std::vector<Path> stack;
    size_t n = 0;
    auto addElement = [&](const Path& path) {
        ElementHandle h = d.append(path, "node");
        const float f = static_cast<float>(n % 97);
        h.set("position", Value(f, 2.0f * f));
        h.set("rotation", Value(0.01f * f));
        h.set("scale", Value(1.0f + 0.001f * f, 1.0f));
        h.set("visible", Value(n % 211 != 0));
        if (n % 16 == 0) h.set("pivot", Value(0.5f, 0.25f));
        if (n % 64 == 0) {
            TimeSamples s;
            s.set(0.0, Value(0.0f, 0.0f), Interp::Linear);
            s.set(1.0, Value(10.0f, 5.0f), Interp::Linear);
            d.element(h.path)->properties["position"].samples = s;
        }
        if (wired && n % 32 == 0 && n > 0)
            d.connect(d.r().elements[n - 1].path.appendingProperty("rotation"), h.path.appendingProperty("rotation"));
        ++n;
        return h.path;
    };
    // Visits a tree in document order with an explicit stack of (path, depth).
    for (size_t root = 0; n < kElements; ++root) {
        std::vector<std::pair<Path, size_t>> todo{{Path({numbered("root", root)}, std::nullopt), 1}};
        while (!todo.empty() && n < kElements) {
            auto [path, depth] = todo.back();
            todo.pop_back();
            const Path added = addElement(path);
            if (depth == kMaxDepth) continue;
            for (size_t k = kFanout; k-- > 0;) todo.push_back({added.child(numbered("c", k)), depth + 1});
        }
    }
    return d;
}

void snapshot(benchmark::State& state, bool wired) {
    const Document d = buildScene(wired);
    const NodeRegistry registry;
    for (auto _ : state) {
        {
            Scene s = evaluate(d, registry, 0.5);
            benchmark::DoNotOptimize(s.elements.data());
        }
        bench::settleFreedMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.r().elements.size()));
}

void BM_SceneSnapshot(benchmark::State& state) { snapshot(state, false); }
BENCHMARK(BM_SceneSnapshot)->Unit(benchmark::kMillisecond);

void BM_SceneSnapshotWired(benchmark::State& state) { snapshot(state, true); }
BENCHMARK(BM_SceneSnapshotWired)->Unit(benchmark::kMillisecond);

// computeWorldMatrix of every element, each along its whole chain.
void BM_WorldMatrixPerPath(benchmark::State& state) {
    const Document d = buildScene(false);
    for (auto _ : state) {
        float sum = 0;
        for (const Element& e : d.r().elements) sum += computeWorldMatrix(d, e.path, 0.5).tx;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.r().elements.size()));
}
BENCHMARK(BM_WorldMatrixPerPath)->Unit(benchmark::kMillisecond);

// A chain of `n` elements, each the only child of the one before, each with
// a position. Every element holds its whole path, so the chain stays short.
Document deepChain(size_t n) {
    Document d;
    std::vector<std::string> segments;
    Element e;
    e.type = "node";
    e.properties["position"].value = Value(1.0f, 0.5f);
    for (size_t i = 0; i < n; ++i) {
        segments.push_back(numbered("c", i % 10));
        e.path = Path(segments, std::nullopt);
        d.insert(e);
    }
    return d;
}

// One element N segments deep under a top-level element, its other
// ancestors missing.
Document deepElement(size_t n, Path* deepest) {
    Document d;
    d.append(Path("/c0"), "node").set("position", Value(1.0f, 0.5f));
    *deepest = Path(std::vector<std::string>(n, "c0"), std::nullopt);
    d.append(*deepest, "node").set("position", Value(2.0f, 0.5f));
    return d;
}

// computeWorldMatrix and isVisible of that element: each ancestor is
// looked up by a hash carried on from its parent's.
void BM_WorldMatrixDeepPath(benchmark::State& state) {
    Path deepest;
    const Document d = deepElement(static_cast<size_t>(state.range(0)), &deepest);
    for (auto _ : state) {
        benchmark::DoNotOptimize(computeWorldMatrix(d, deepest, 0.0).tx);
        benchmark::DoNotOptimize(isVisible(d, deepest, 0.0));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WorldMatrixDeepPath)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The snapshot of that document: the deep element's frame is its whole chain.
void BM_SceneSnapshotDeepPath(benchmark::State& state) {
    Path deepest;
    const Document d = deepElement(static_cast<size_t>(state.range(0)), &deepest);
    const NodeRegistry registry;
    for (auto _ : state) {
        Scene s = evaluate(d, registry, 0.0);
        benchmark::DoNotOptimize(s.elements.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SceneSnapshotDeepPath)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The snapshot of a chain N deep: each element's parent is found once.
void BM_SceneSnapshotDeepChain(benchmark::State& state) {
    const Document d = deepChain(static_cast<size_t>(state.range(0)));
    const NodeRegistry registry;
    for (auto _ : state) {
        Scene s = evaluate(d, registry, 0.0);
        benchmark::DoNotOptimize(s.elements.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SceneSnapshotDeepChain)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// N elements and N glob links, link i feeding the rotation of element i
// ("/e<i>*.rotation" from a source element): every slot read of the
// snapshot looks the links up in an index instead of testing each.
void BM_SceneSnapshotGlobLinks(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    Document d;
    d.append(Path("/src"), "node").set("angle", Value(0.25f));
    for (size_t i = 0; i < n; ++i) {
        const Path p(numbered("/e", i));
        d.append(p, "node").set("position", Value(1.0f, 2.0f));
        d.addGlobLink(Path("/src.angle"), numbered("/e", i) + "_*.rotation");
        d.addGlobLink(Path("/src.angle"), numbered("/e", i) + ".rotation");
    }
    const NodeRegistry registry;
    for (auto _ : state) {
        Scene s = evaluate(d, registry, 0.0);
        benchmark::DoNotOptimize(s.elements.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_SceneSnapshotGlobLinks)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
