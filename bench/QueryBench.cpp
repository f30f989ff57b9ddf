// Benchmarks of queries over a document of 1M elements: a scan with one
// equality predicate (target: under 80 ms), first() and any() stopping at an
// early match, a comparison predicate, a sort of 100k results, and the field
// index (build linear in the elements, lookup one hash probe).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/Document.h"
#include "core/query/FieldIndex.h"
#include "core/query/Query.h"
#include "core/query/Readings.h"

namespace {

using skelvane::Document;
using skelvane::Element;
using skelvane::FieldIndex;
using skelvane::FieldRef;
using skelvane::Path;
using skelvane::Value;

constexpr int kElements = 1000000;

// `prefix` followed by the decimal digits of `n`.
std::string numbered(const char* prefix, int n) {
    std::string s = prefix;
    s += std::to_string(n);
    return s;
}

// 1,000 groups of 999 items (1M elements); each item holds an int64 "v"
// (0..999), a float "w" and a text "name".
const Document& million() {
    static const Document doc = [] {
        Document d;
        for (int g = 0; g < 1000; ++g) {
            const Path group = d.append(Path(numbered("/g", g)), "group").path;
            for (int i = 0; i < 999; ++i) {
                auto h = d.append(group.child(numbered("item", i)), "item");
                h.set("v", Value(int64_t{(g * 7 + i) % 1000}));
                h.set("w", Value(float(i) * 0.5f));
                h.set("name", Value(numbered("n", i % 50)));
            }
        }
        return d;
    }();
    return doc;
}

void BM_EqScan(benchmark::State& state) {
    const Document& d = million();
    const auto q = d.query().where(FieldRef{"v"}.eq(Value(int64_t{42})));
    size_t found = 0;
    for (auto _ : state) {
        const std::vector<const Element*> r = q.run();
        found = r.size();
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["results"] = double(found);
    state.SetItemsProcessed(state.iterations() * int64_t(d.r().elements.size()));
}
BENCHMARK(BM_EqScan)->Unit(benchmark::kMillisecond);

void BM_TextEqCount(benchmark::State& state) {
    const Document& d = million();
    const auto q = d.query().where(FieldRef{"name"}.eq(Value("n7")));
    for (auto _ : state) benchmark::DoNotOptimize(q.count());
    state.SetItemsProcessed(state.iterations() * int64_t(d.r().elements.size()));
}
BENCHMARK(BM_TextEqCount)->Unit(benchmark::kMillisecond);

void BM_RangeScan(benchmark::State& state) {
    const Document& d = million();
    const auto q = d.query().where(FieldRef{"w"}.ge(Value(400.0)) && FieldRef{"v"}.lt(Value(int64_t{10})));
    for (auto _ : state) benchmark::DoNotOptimize(q.count());
    state.SetItemsProcessed(state.iterations() * int64_t(d.r().elements.size()));
}
BENCHMARK(BM_RangeScan)->Unit(benchmark::kMillisecond);

// first() and any() stop at the first match (the 43rd element here).
void BM_FirstEarlyMatch(benchmark::State& state) {
    const auto q = million().query().where(FieldRef{"v"}.eq(Value(int64_t{42})));
    for (auto _ : state) benchmark::DoNotOptimize(q.first());
}
BENCHMARK(BM_FirstEarlyMatch);

void BM_AnyEarlyMatch(benchmark::State& state) {
    const auto q = million().query().where(FieldRef{"v"}.eq(Value(int64_t{42})));
    for (auto _ : state) benchmark::DoNotOptimize(q.any());
}
BENCHMARK(BM_AnyEarlyMatch);

// 100k results (v below 100) sorted by a float property.
void BM_OrderBy(benchmark::State& state) {
    const auto q = million().query().where(FieldRef{"v"}.lt(Value(int64_t{100}))).orderBy("w");
    for (auto _ : state) {
        const std::vector<const Element*> r = q.run();
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_OrderBy)->Unit(benchmark::kMillisecond);

void BM_PropAtScalar(benchmark::State& state) {
    const Element& e = million().r().elements[5];
    Value scratch;
    for (auto _ : state) benchmark::DoNotOptimize(skelvane::propAt(e, "v", scratch));
}
BENCHMARK(BM_PropAtScalar);

void BM_FieldIndexBuild(benchmark::State& state) {
    const Document& d = million();
    for (auto _ : state) {
        const FieldIndex index(d, "v");
        benchmark::DoNotOptimize(index.keyCount());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(d.r().elements.size()));
}
BENCHMARK(BM_FieldIndexBuild)->Unit(benchmark::kMillisecond);

void BM_FieldIndexLookup(benchmark::State& state) {
    static const FieldIndex index(million(), "v");
    const Value key(42.0);
    for (auto _ : state) {
        const std::vector<const Element*> r = index.equals(key);
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_FieldIndexLookup);

// A chain of N predicates, each step combining the chain so far with one more
// ("v" != step): building it shares the operands instead of copying them;
// one count over the 1M elements then walks the chain for each.
void BM_PredChain(benchmark::State& state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        skelvane::Pred chain = FieldRef{"v"}.ge(Value(int64_t{0}));
        for (int64_t i = 0; i < n; ++i) chain = chain && FieldRef{"v"}.ne(Value(int64_t{1000 + i}));
        benchmark::DoNotOptimize(chain.fn);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PredChain)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// A scan with a predicate of three combined comparisons.
void BM_CombinedScan(benchmark::State& state) {
    const Document& d = million();
    const skelvane::Pred p = (FieldRef{"v"}.ge(Value(int64_t{100})) && FieldRef{"v"}.lt(Value(int64_t{200}))) ||
                             !FieldRef{"w"}.exists();
    for (auto _ : state) benchmark::DoNotOptimize(d.query().where(p).count());
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_CombinedScan)->Unit(benchmark::kMillisecond);

}  // namespace
