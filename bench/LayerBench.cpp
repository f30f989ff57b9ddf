// Benchmarks of the layer algebra on a scene of about 100k elements: 100
// groups of 1,000 items, each item with a few properties and metadata and
// fed by its group. "1% changed" is 1,000 elements: 800 items with an edited
// property, 100 items removed, 100 items added, and 10 inputs rewired.
// Documents are freed outside the timed region.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/FreedMemory.h"
#include "core/layering/Conflicts.h"
#include "core/layering/Diff.h"
#include "core/layering/EventLog.h"
#include "core/layering/Merge.h"
#include "core/layering/Overlay.h"

namespace {

using skelvane::Document;
using skelvane::Element;
using skelvane::Path;
using skelvane::Value;

constexpr int kGroups = 100;
constexpr int kItems = 1000;  // per group

Path groupPath(int g) { return Path("/scene/group_" + std::to_string(g)); }
Path itemPath(int g, int i) { return groupPath(g).child("item_" + std::to_string(i)); }

Document scene() {
    Document d;
    d.append(Path("/scene"), "Scene");
    for (int g = 0; g < kGroups; ++g) {
        const Path group = groupPath(g);
        d.append(group, "Group").set("out", Value(1.0f));
        for (int i = 0; i < kItems - 1; ++i) {
            const Path item = itemPath(g, i);
            Element& e = *d.element(d.append(item, "Item").path);
            e.properties["position"].value = Value(static_cast<float>(i), static_cast<float>(g));
            e.properties["value"].value = Value(static_cast<float>(i));
            e.properties["in"].value = Value(0.0f);
            e.metadata["name"] = "item " + std::to_string(i);
            d.connect(group.appendingProperty("out"), item.appendingProperty("in"));
        }
    }
    return d;
}

// `d` with 1% of its elements changed; `salt` picks which ones, so two
// edits with different salts touch different elements.
Document changed(const Document& d, int salt) {
    Document b = d;
    Document removals;  // applied in one pass rather than one remove() each
    for (int g = 0; g < kGroups; ++g) {
        for (int k = 0; k < 8; ++k) {  // 800 edited properties
            const int i = (salt * 97 + k * 101 + g) % (kItems - 1);
            if (Element* e = b.element(itemPath(g, i))) e->properties["value"].value = Value(-1.0f - salt);
        }
        removals.addDeletion(itemPath(g, (salt * 13 + 500 + g) % (kItems - 1)));  // 100 removed
        b.append(groupPath(g).child("added_" + std::to_string(salt)), "Item").set("value", Value(2.0f));
        if (g % 10 == 0)  // 10 rewired
            b.connect(groupPath((g + 1) % kGroups).appendingProperty("out"),
                      itemPath(g, (salt + 7) % (kItems - 1)).appendingProperty("in"));
    }
    return skelvane::overlay(std::move(b), {removals});
}

// Keeps the result alive through the timed region and frees it outside.
template <class F>
void timed(benchmark::State& state, F f) {
    for (auto _ : state) {
        auto out = f();
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        out = {};
        skelvane::bench::settleFreedMemory();
        state.ResumeTiming();
    }
}

const Document& base() {
    static const Document d = scene();
    return d;
}

void BM_Diff(benchmark::State& state) {
    const Document b = changed(base(), 1);
    size_t recorded = 0;
    timed(state, [&] {
        Document l = skelvane::diff(base(), b);
        recorded = l.r().elements.size() + l.r().deletions.size();
        return l;
    });
    state.counters["recorded"] = static_cast<double>(recorded);
}
BENCHMARK(BM_Diff)->MinTime(1)->Unit(benchmark::kMillisecond);

// Two documents of `parents` top-level parents with two children each, the
// second with every pair of children swapped: diff() records one reorder
// per parent. Timed at N and 4N so that the growth stays visible.
std::pair<Document, Document> swappedChildren(int parents) {
    std::pair<Document, Document> docs;
    for (int i = 0; i < parents; ++i) {
        const Path parent("/p" + std::to_string(i));
        const Path first = parent.child("a");
        const Path second = parent.child("b");
        docs.first.append(parent, "Group");
        docs.first.append(first, "Item");
        docs.first.append(second, "Item");
        docs.second.append(parent, "Group");
        docs.second.append(second, "Item");
        docs.second.append(first, "Item");
    }
    return docs;
}

void BM_DiffReorders(benchmark::State& state) {
    const auto [a, b] = swappedChildren(static_cast<int>(state.range(0)));
    size_t reorders = 0;
    timed(state, [&] {
        Document l = skelvane::diff(a, b);
        reorders = l.r().reorders.size();
        return l;
    });
    if (reorders != static_cast<size_t>(state.range(0))) state.SkipWithError("a reorder is missing");
    state.counters["reorders"] = static_cast<double>(reorders);
}
BENCHMARK(BM_DiffReorders)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_Overlay(benchmark::State& state) {
    const Document layer = skelvane::diff(base(), changed(base(), 1));
    state.counters["layer elements"] = static_cast<double>(layer.r().elements.size());
    timed(state, [&] { return skelvane::overlay(base(), {layer}); });
}
BENCHMARK(BM_Overlay)->MinTime(1)->Unit(benchmark::kMillisecond);

void BM_Merge(benchmark::State& state) {
    const Document ours = skelvane::diff(base(), changed(base(), 1));
    const Document theirs = skelvane::diff(base(), changed(base(), 2));
    bool ok = false;
    timed(state, [&] {
        skelvane::MergeResult r = skelvane::merge(base(), ours, theirs);
        ok = r.ok;
        return r.merged;
    });
    if (!ok) state.SkipWithError("the layers conflict");
}
BENCHMARK(BM_Merge)->MinTime(1)->Unit(benchmark::kMillisecond);

// Two layers of 10k overrides each over the same elements, setting other
// properties, with 100 deletions each elsewhere: no conflict to report, so
// every check runs in full.
void BM_Conflicts(benchmark::State& state) {
    Document a;
    Document b;
    for (int g = 0; g < 10; ++g) {
        for (int i = 0; i < kItems; ++i) {
            Element e;
            e.path = itemPath(g, i);
            e.over = true;
            e.properties["value"].value = Value(1.0f);
            a.insert(e);
            e.properties.clear();
            e.properties["position"].value = Value(1.0f, 2.0f);
            b.insert(e);
        }
        for (int k = 0; k < 10; ++k) {
            a.addDeletion(groupPath(20 + g).child("item_" + std::to_string(k)));
            b.addDeletion(groupPath(40 + g).child("item_" + std::to_string(k)));
        }
    }
    size_t found = 0;
    timed(state, [&] {
        std::vector<skelvane::Conflict> c = skelvane::conflicts(a, b);
        found = c.size();
        return c;
    });
    if (found != 0) state.SkipWithError("unexpected conflicts");
}
BENCHMARK(BM_Conflicts)->MinTime(1)->Unit(benchmark::kMillisecond);

// A history of 100 commits that change 1% of the scene between them: each
// edits 8 properties and adds an item, every fifth removes one.
skelvane::EventLog history() {
    skelvane::EventLog log(base());
    Document doc = base();
    for (int c = 0; c < 100; ++c) {
        for (int k = 0; k < 8; ++k)
            doc.element(itemPath((c * 7 + k) % kGroups, (c * 31 + k * 3) % (kItems - 1)))->properties["value"].value =
                Value(static_cast<float>(c));
        doc.append(groupPath(c % kGroups).child("commit_" + std::to_string(c)), "Item");
        if (c % 5 == 0) doc.remove(itemPath(c % kGroups, 900 + c / 5));
        log.commit(doc);
    }
    return log;
}

void BM_EventLogAtHead(benchmark::State& state) {
    const skelvane::EventLog log = history();
    timed(state, [&] { return log.at(log.headOffset()); });
    state.counters["deltas"] = static_cast<double>(log.deltas.size());
}
BENCHMARK(BM_EventLogAtHead)->MinTime(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Hostile shapes, each at N and 4N: work linear in N grows 4 times.

// One element of N properties "…a" in one layer and N properties "…b" in
// the other, their names interleaved, merged over a base holding the
// element: the second layer's entries each fall between two of the first's.
void BM_MergeInterleavedProperties(benchmark::State& state) {
    const int64_t n = state.range(0);
    Document base;
    base.append(Path("/e"), "T");
    auto layer = [&](char side) {
        Element e;
        e.path = Path("/e");
        e.over = true;
        std::vector<std::pair<skelvane::SharedString, skelvane::Property>> props;
        for (int64_t i = 0; i < n; ++i) {
            std::string name = std::to_string(1'000'000 + i);
            name += side;
            props.emplace_back(std::move(name), skelvane::Property{});
            props.back().second.value = Value(i);
        }
        e.properties = skelvane::PropertyMap::fromEntries(std::move(props), skelvane::KeepRepeated::First);
        Document d;
        d.insert(std::move(e));
        return d;
    };
    const Document ours = layer('a');
    const Document theirs = layer('b');
    timed(state, [&] { return skelvane::merge(base, ours, theirs); });
}
BENCHMARK(BM_MergeInterleavedProperties)->Arg(40'000)->Arg(160'000)->Unit(benchmark::kMillisecond);

// A layer that unsets every one of N properties of an element.
void BM_OverlayUnsetAll(benchmark::State& state) {
    const int64_t n = state.range(0);
    Element full;
    full.path = Path("/e");
    Element unset;
    unset.path = Path("/e");
    unset.over = true;
    for (int64_t i = 0; i < n; ++i) {
        std::string name = std::to_string(1'000'000 + i);
        full.properties[name].value = Value(i);
        unset.unsetProperties.emplaceLast(std::move(name));
    }
    Document base;
    base.insert(std::move(full));
    Document layer;
    layer.insert(std::move(unset));
    timed(state, [&] { return skelvane::overlay(base, {layer}); });
}
BENCHMARK(BM_OverlayUnsetAll)->Arg(40'000)->Arg(160'000)->Unit(benchmark::kMillisecond);

// A commit that drops N dangling connections of the head, their input slots
// in descending order.
void BM_EventLogCommitDroppingDangling(benchmark::State& state) {
    const int64_t n = state.range(0);
    Document start;
    start.append(Path("/t"), "T");
    for (int64_t i = n - 1; i >= 0; --i)
        start.connect(Path("/gone.out"), Path("/t.in" + std::to_string(1'000'000 + i)));
    Document doc;
    doc.append(Path("/t"), "T");
    timed(state, [&] {
        skelvane::EventLog log(start);
        log.commit(doc);
        return std::move(log.deltas);
    });
}
BENCHMARK(BM_EventLogCommitDroppingDangling)->Arg(67'500)->Arg(270'000)->Unit(benchmark::kMillisecond);

// For comparison: one deep copy of the scene, what the first change to a
// shared document costs.
void BM_CopyScene(benchmark::State& state) {
    timed(state, [&] {
        Document d = base();
        d.w();
        return d;
    });
}
BENCHMARK(BM_CopyScene)->MinTime(1)->Unit(benchmark::kMillisecond);

}  // namespace
