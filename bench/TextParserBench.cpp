// Benchmarks of the text reader over two generated documents: a
// structure-heavy one (100k elements with properties, metadata and
// connections) and a number-heavy one (large float arrays); and over a block
// of keyframes written in falling time order, at N and 4N keyframes, whose
// cost must grow in step with N.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/BenchDocuments.h"
#include "bench/FreedMemory.h"
#include "core/formats/TextParser.h"

namespace {

using skelvane::Document;
using skelvane::ParseError;
using skelvane::bench::Lcg;
using skelvane::bench::structureDoc;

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

// One float property with `count` keyframes at times count - 1 down to 0.
std::string fallingKeyframesDoc(int64_t count) {
    std::string s = "#quelma 4.0\ndef \"a\" {\n    float x.timeSamples = {\n";
    for (int64_t t = count - 1; t >= 0; --t) s += "        " + std::to_string(t) + ": " + std::to_string(t % 97) + ",\n";
    return s + "    }\n}\n";
}

void BM_TextParse_Structure(benchmark::State& state) { run(state, structureDoc()); }
void BM_TextParse_Numbers(benchmark::State& state) { run(state, numberDoc()); }
void BM_TextParse_FallingKeyframes(benchmark::State& state) { run(state, fallingKeyframesDoc(state.range(0))); }

}  // namespace

BENCHMARK(BM_TextParse_Structure)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextParse_Numbers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TextParse_FallingKeyframes)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);
