// Benchmarks of the snapshot indexes and the interner: building a spatial
// index over 1M points (spread evenly, or in clusters far apart) and querying
// it by radius and k nearest, the 10 nearest of 100k vectors of 128 floats
// under each metric, building a text index over about 20 MB of words, and
// interner lookups of known texts.
// Inputs are generated from fixed seeds.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/model/Document.h"
#include "core/query/Interner.h"
#include "core/query/Search.h"
#include "core/query/Spatial.h"

namespace {

using namespace skelvane;

// Elements "/items/i<n>", each holding `value(n)` under `property`.
template <class MakeValue>
Document itemsDoc(size_t n, const char* property, MakeValue value) {
    Document doc;
    doc.append(Path("/items"), "Group");
    for (size_t i = 0; i < n; ++i) {
        Element e;
        e.path = Path("/items/i" + std::to_string(i));
        e.type = "Item";
        e.properties[property].value = value(i);
        doc.insert(std::move(e));
    }
    return doc;
}

// 1M points uniform in a cube of 100 cells a side: about one point a cell.
constexpr size_t kPoints = 1000000;
constexpr float kSide = 100.0f;

const Document& pointsDoc() {
    static const Document doc = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(0.0f, kSide);
        return itemsDoc(kPoints, "pos", [&](size_t) { return Value(u(rng), u(rng), u(rng)); });
    }();
    return doc;
}

const SpatialIndex& pointsIndex() {
    static const SpatialIndex idx(pointsDoc(), "pos", 1.0);
    return idx;
}

// 1M points in 10k clusters of 1 cell across, scattered through a cube of
// 10^5 cells a side: few occupied cells among very many empty ones.
const std::vector<SpatialIndex::Point>& clusterCorners() {
    static const std::vector<SpatialIndex::Point> corners = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> spread(0.0f, 1e5f);
        std::vector<SpatialIndex::Point> out(10000);
        for (auto& h : out) h = {spread(rng), spread(rng), spread(rng)};
        return out;
    }();
    return corners;
}

const Document& clusteredDoc() {
    static const Document doc = [] {
        std::mt19937 rng(8);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        const std::vector<SpatialIndex::Point>& hubs = clusterCorners();
        return itemsDoc(kPoints, "pos", [&](size_t n) {
            const auto& h = hubs[n % hubs.size()];
            return Value(h[0] + u(rng), h[1] + u(rng), h[2] + u(rng));
        });
    }();
    return doc;
}

std::vector<SpatialIndex::Point> centres() {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(1.0f, kSide - 1.0f);
    std::vector<SpatialIndex::Point> out(1024);
    for (auto& c : out) c = {u(rng), u(rng), u(rng)};
    return out;
}

// Times building the index over the kPoints points of `doc`.
void buildSpatial(benchmark::State& state, const Document& doc) {
    for (auto _ : state) {
        SpatialIndex idx(doc, "pos", 1.0);
        benchmark::DoNotOptimize(idx.count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
}

void BM_SpatialBuild1M(benchmark::State& state) { buildSpatial(state, pointsDoc()); }
BENCHMARK(BM_SpatialBuild1M)->Unit(benchmark::kMillisecond);

void BM_SpatialBuildClustered1M(benchmark::State& state) { buildSpatial(state, clusteredDoc()); }
BENCHMARK(BM_SpatialBuildClustered1M)->Unit(benchmark::kMillisecond);

// Times radius-1 queries around the 1024 centres `cs` in turn; "found" is
// the mean number of hits.
void timeWithin(benchmark::State& state, const SpatialIndex& idx, const std::vector<SpatialIndex::Point>& cs) {
    size_t i = 0, found = 0;
    for (auto _ : state) {
        auto r = idx.within(cs[i++ & 1023], 1.0);
        found += r.size();
        benchmark::DoNotOptimize(r.data());
    }
    state.counters["found"] = double(found) / double(state.iterations());
}

void BM_SpatialWithinClustered(benchmark::State& state) {
    static const SpatialIndex idx(clusteredDoc(), "pos", 1.0);
    // Centres amid the clusters.
    std::vector<SpatialIndex::Point> cs;
    for (size_t n = 0; n < 1024; ++n) {
        const SpatialIndex::Point& h = clusterCorners()[n * 7];
        cs.push_back({h[0] + 0.5f, h[1] + 0.5f, h[2] + 0.5f});
    }
    timeWithin(state, idx, cs);
}
BENCHMARK(BM_SpatialWithinClustered);

void BM_SpatialWithinOneCell(benchmark::State& state) { timeWithin(state, pointsIndex(), centres()); }
BENCHMARK(BM_SpatialWithinOneCell);

void BM_SpatialCountOneCell(benchmark::State& state) {
    const SpatialIndex& idx = pointsIndex();
    const auto cs = centres();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(idx.countWithin(cs[i++ & 1023], 1.0));
}
BENCHMARK(BM_SpatialCountOneCell);

void BM_SpatialNearest10(benchmark::State& state) {
    const SpatialIndex& idx = pointsIndex();
    const auto cs = centres();
    size_t i = 0;
    for (auto _ : state) {
        auto r = idx.nearest(cs[i++ & 1023], 10);
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_SpatialNearest10);

// 100k vectors of 128 floats.
constexpr size_t kVectors = 100000;
constexpr size_t kDim = 128;

const Document& vectorsDoc() {
    static const Document doc = [] {
        std::mt19937 rng(3);
        std::normal_distribution<float> u;
        return itemsDoc(kVectors, "embedding", [&](size_t) {
            std::vector<float> v(kDim);
            for (float& x : v) x = u(rng);
            return Value(v);
        });
    }();
    return doc;
}

void BM_VectorNearest10(benchmark::State& state) {
    const VectorIndex idx(vectorsDoc(), "embedding", static_cast<VectorIndex::Metric>(state.range(0)));
    std::mt19937 rng(4);
    std::normal_distribution<float> u;
    std::vector<float> q(kDim);
    for (float& x : q) x = u(rng);
    for (auto _ : state) {
        auto r = idx.nearest(q, 10);
        benchmark::DoNotOptimize(r.data());
    }
    state.SetLabel(state.range(0) == 0 ? "cosine" : state.range(0) == 1 ? "dot" : "euclidean");
}
BENCHMARK(BM_VectorNearest10)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A vocabulary of 20k words of 3 to 10 letters and a digit.
const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = [] {
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> length(3, 10), letter('a', 'z'), digit('0', '9');
        std::vector<std::string> out;
        for (int i = 0; i < 20000; ++i) {
            std::string w;
            for (int n = length(rng), k = 0; k < n; ++k) w += char(letter(rng));
            w += char(digit(rng));
            out.push_back(w);
        }
        return out;
    }();
    return words;
}

// 100k texts of about 200 bytes: words drawn with a skewed frequency,
// capitalised first words and some punctuation.
const Document& textsDoc() {
    static const Document doc = [] {
        std::mt19937 rng(6);
        const std::vector<std::string>& words = vocabulary();
        std::geometric_distribution<int> pick(0.002);
        return itemsDoc(100000, "text", [&](size_t n) {
            std::string t;
            while (t.size() < 200) {
                t += words[size_t(pick(rng)) % words.size()];
                t += (n + t.size()) % 9 == 0 ? ", " : " ";
            }
            t[0] = char(t[0] - 'a' + 'A');
            return Value(t);
        });
    }();
    return doc;
}

void BM_TextBuild(benchmark::State& state) {
    const Document& doc = textsDoc();
    int64_t bytes = 0;
    for (const Element& e : doc.r().elements)
        if (auto it = e.properties.find("text"); it != e.properties.end())
            bytes += int64_t(it->second.value.strings[0].size());
    for (auto _ : state) {
        TextIndex idx(doc, "text");
        benchmark::DoNotOptimize(idx.postings.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_TextBuild)->Unit(benchmark::kMillisecond);

void BM_TextSearchAll(benchmark::State& state) {
    const TextIndex idx(textsDoc(), "text");
    const std::string query = vocabulary()[0] + " " + vocabulary()[1];
    for (auto _ : state) {
        auto r = idx.searchAll(query);
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_TextSearchAll)->Unit(benchmark::kMicrosecond);

void BM_InternerHit(benchmark::State& state) {
    Interner in;
    std::vector<std::string> texts;
    for (int i = 0; i < 4096; ++i) texts.push_back("token_" + std::to_string(i * 7919));
    for (const std::string& t : texts) in.intern(t);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(in.intern(texts[i++ & 4095]));
}
BENCHMARK(BM_InternerHit);

// A query naming the commonest word N times over the 100k texts: the term's
// postings are read once, whatever N.
void BM_TextSearchAllRepeatedTerm(benchmark::State& state) {
    const TextIndex idx(textsDoc(), "text");
    std::string query;
    for (int64_t i = 0; i < state.range(0); ++i) query += vocabulary()[0] + " ";
    for (auto _ : state) {
        auto r = idx.searchAll(query);
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_TextSearchAllRepeatedTerm)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
