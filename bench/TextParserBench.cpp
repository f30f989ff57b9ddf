// Benchmarks of the text reader over two generated documents: a
// structure-heavy one (100k elements with properties, metadata and
// connections) and a number-heavy one (large float arrays).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/FreedMemory.h"
#include "core/formats/TextParser.h"

namespace {

using skelvane::Document;
using skelvane::ParseError;

// A deterministic pseudo-random stream for varied but repeatable numbers.
struct Lcg {
    uint64_t s = 0x9E3779B97F4A7C15ULL;
    uint32_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(s >> 33);
    }
    double unit() { return next() / 2147483648.0; }
};

// 1,000 groups of 100 elements each: every element has a type, four
// properties, two metadata entries and one connection to its predecessor.
const std::string& structureDoc() {
    static const std::string text = [] {
        std::string s = "#quelma 4.0\n";
        Lcg rng;
        char buf[512];
        for (int g = 0; g < 1000; ++g) {
            std::snprintf(buf, sizeof buf, "def Group \"group_%d\" {\n    string kind = \"group\"\n", g);
            s += buf;
            for (int i = 0; i < 100; ++i) {
                std::snprintf(buf, sizeof buf,
                              "    def Mesh \"node_%d\" {\n"
                              "        float radius = %.4g\n"
                              "        float3 position = (%.4g, %.4g, %.4g)\n"
                              "        int count = %u\n"
                              "        bool visible = true\n"
                              "        string label = \"node %d of group %d\"\n"
                              "        string material = \"mat_%u\"\n"
                              "        connect input = </group_%d/node_%d.out>\n"
                              "    }\n",
                              i, rng.unit() * 10, rng.unit() * 100, rng.unit() * 100, rng.unit() * 100,
                              rng.next() % 1000, i, g, rng.next() % 50, g, (i + 99) % 100);
                s += buf;
            }
            s += "}\n";
        }
        return s;
    }();
    return text;
}

// 100 elements, each with a float array of 10,000 values and a float64 array
// of 2,500 values, written as the writer writes them.
const std::string& numberDoc() {
    static const std::string text = [] {
        std::string s = "#quelma 4.0\n";
        Lcg rng;
        char buf[64];
        for (int e = 0; e < 100; ++e) {
            s += "def Points \"p" + std::to_string(e) + "\" {\n    float[] values = [";
            for (int i = 0; i < 10000; ++i) {
                std::snprintf(buf, sizeof buf, i ? ", %.9g" : "%.9g", float(rng.unit() * 2000.0 - 1000.0));
                s += buf;
            }
            s += "]\n    float64[] weights = [";
            for (int i = 0; i < 2500; ++i) {
                std::snprintf(buf, sizeof buf, i ? ", %.17g" : "%.17g", rng.unit());
                s += buf;
            }
            s += "]\n}\n";
        }
        return s;
    }();
    return text;
}

// Times the reading only: freeing the document, which belongs to the model,
// happens with the clock paused. One untimed read first grows the heap, so
// the timed reads do not pay for the process's first page faults.
void run(benchmark::State& state, const std::string& text) {
    benchmark::DoNotOptimize(skelvane::parseQuelmaText(text, nullptr));
    for (auto _ : state) {
        ParseError err;
        std::optional<Document> doc = skelvane::parseQuelmaText(text, &err);
        if (!doc) {
            state.SkipWithError(err.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        doc.reset();
        skelvane::bench::settleFreedMemory();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_TextParse_Structure(benchmark::State& state) { run(state, structureDoc()); }
void BM_TextParse_Numbers(benchmark::State& state) { run(state, numberDoc()); }

}  // namespace

BENCHMARK(BM_TextParse_Structure)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextParse_Numbers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
