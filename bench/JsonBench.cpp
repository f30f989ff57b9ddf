// JSON reading and writing on twitter.json and citm_catalog.json: codecs::Json
// beside RapidJSON (DOM) and nlohmann::json when they are installed, and the
// document mapping of JsonCodec both ways. Every throughput counts the bytes
// of the input file, so the figures of one file compare directly.
//
// Parse/* times reading a text and destroying the value read, for every
// library alike; ParseOnly/* leaves the destruction out of the timed part.
// After the runs, the speed of codecs::Json relative to each peer is printed
// for every comparison (peer time / our time, from the median when the runs
// are repeated): at least 1 means at least as fast. On a shared machine,
// --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
// keeps a change of load from favouring one side.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/codecs/Json.h"
#include "core/codecs/JsonCodec.h"

#if SKELVANE_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif
#if SKELVANE_HAVE_NLOHMANN
#include <nlohmann/json.hpp>
#endif

namespace {

using skelvane::Document;
using skelvane::codecs::Json;
using skelvane::codecs::JsonCodec;

const char* const kFiles[] = {"twitter", "citm_catalog"};

// The text of data/json/<name>.json, read once; empty when it is missing.
const std::string& input(const std::string& name) {
    static std::map<std::string, std::string> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        std::ifstream in(std::string(SKELVANE_DATA_DIR) + "/json/" + name + ".json", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        it = cache.emplace(name, std::move(text)).first;
    }
    return it->second;
}

// Runs `body` for every iteration with the file's text, counting its bytes.
template <class Body>
void run(benchmark::State& state, const std::string& name, Body body) {
    const std::string& text = input(name);
    if (text.empty()) {
        state.SkipWithError("input file missing");
        return;
    }
    for (auto _ : state) body(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void parseSkelvane(benchmark::State& state, std::string name) {
    run(state, name, [](const std::string& text) {
        auto j = Json::parse(text);
        benchmark::DoNotOptimize(j);
    });
}

// Parsing alone: each value is destroyed outside the timed part, so that
// Parse minus ParseOnly is the cost of releasing the value.
template <class ParseFn>
void parseOnly(benchmark::State& state, const std::string& name, ParseFn parseFn) {
    const std::string& text = input(name);
    if (text.empty()) {
        state.SkipWithError("input file missing");
        return;
    }
    for (auto _ : state) {
        auto value = parseFn(text);
        benchmark::DoNotOptimize(value);
        state.PauseTiming();
        value.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void parseOnlySkelvane(benchmark::State& state, std::string name) {
    parseOnly(state, name, [](const std::string& text) { return Json::parse(text); });
}

void dumpSkelvane(benchmark::State& state, std::string name) {
    const auto j = Json::parse(input(name));
    run(state, name, [&](const std::string&) {
        std::string out = j->dump();
        benchmark::DoNotOptimize(out);
    });
}

#if SKELVANE_HAVE_RAPIDJSON
void parseRapidJson(benchmark::State& state, std::string name) {
    run(state, name, [](const std::string& text) {
        rapidjson::Document d;
        d.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(d);
    });
}

void parseRapidJsonFullPrecision(benchmark::State& state, std::string name) {
    run(state, name, [](const std::string& text) {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
        benchmark::DoNotOptimize(d);
    });
}

void parseOnlyRapidJson(benchmark::State& state, std::string name) {
    parseOnly(state, name, [](const std::string& text) {
        auto d = std::make_unique<rapidjson::Document>();
        d->Parse(text.data(), text.size());
        return d;
    });
}

void dumpRapidJson(benchmark::State& state, std::string name) {
    rapidjson::Document d;
    d.Parse(input(name).data(), input(name).size());
    run(state, name, [&](const std::string&) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        d.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    });
}
#endif

#if SKELVANE_HAVE_NLOHMANN
void parseNlohmann(benchmark::State& state, std::string name) {
    run(state, name, [](const std::string& text) {
        auto j = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(j);
    });
}

void dumpNlohmann(benchmark::State& state, std::string name) {
    const auto j = nlohmann::json::parse(input(name));
    run(state, name, [&](const std::string&) {
        std::string out = j.dump();
        benchmark::DoNotOptimize(out);
    });
}
#endif

// The document mapping both ways; items are the document's elements.
void decodeDocument(benchmark::State& state, std::string name) {
    const JsonCodec codec;
    const auto elements = codec.decode(input(name), nullptr).value_or(Document()).r().elements.size();
    run(state, name, [&](const std::string& text) {
        auto doc = codec.decode(text, nullptr);
        benchmark::DoNotOptimize(doc);
    });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(elements));
}

void encodeDocument(benchmark::State& state, std::string name) {
    const JsonCodec codec;
    const Document doc = codec.decode(input(name), nullptr).value_or(Document());
    run(state, name, [&](const std::string&) {
        auto text = codec.encode(doc);
        benchmark::DoNotOptimize(text);
    });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(doc.r().elements.size()));
}

// The mapping of one array of `n` empty arrays, as a hostile request holds
// them: n and 4n elements show how the time grows (a document of more than
// about 4 million elements once indexed its ids in quadratic time). Items
// are the elements.
void decodeEmptyArrays(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) text += i ? ",[]" : "[]";
    text += "]";
    const JsonCodec codec;
    for (auto _ : state) {
        auto doc = codec.decode(text, nullptr);
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n + 1));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

int registerAll() {
    for (const int64_t n : {1'250'000, 5'000'000})
        benchmark::RegisterBenchmark("Codec/Decode/EmptyArrays", decodeEmptyArrays)
            ->Arg(n)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    for (const char* file : kFiles) {
        const std::string f = file;
        benchmark::RegisterBenchmark(("Parse/Skelvane/" + f).c_str(), parseSkelvane, f);
#if SKELVANE_HAVE_RAPIDJSON
        benchmark::RegisterBenchmark(("Parse/RapidJson/" + f).c_str(), parseRapidJson, f);
        benchmark::RegisterBenchmark(("Parse/RapidJsonFullPrecision/" + f).c_str(), parseRapidJsonFullPrecision, f);
#endif
#if SKELVANE_HAVE_NLOHMANN
        benchmark::RegisterBenchmark(("Parse/Nlohmann/" + f).c_str(), parseNlohmann, f);
#endif
        benchmark::RegisterBenchmark(("ParseOnly/Skelvane/" + f).c_str(), parseOnlySkelvane, f);
#if SKELVANE_HAVE_RAPIDJSON
        benchmark::RegisterBenchmark(("ParseOnly/RapidJson/" + f).c_str(), parseOnlyRapidJson, f);
#endif
        benchmark::RegisterBenchmark(("Dump/Skelvane/" + f).c_str(), dumpSkelvane, f);
#if SKELVANE_HAVE_RAPIDJSON
        benchmark::RegisterBenchmark(("Dump/RapidJson/" + f).c_str(), dumpRapidJson, f);
#endif
#if SKELVANE_HAVE_NLOHMANN
        benchmark::RegisterBenchmark(("Dump/Nlohmann/" + f).c_str(), dumpNlohmann, f);
#endif
        benchmark::RegisterBenchmark(("Codec/Decode/" + f).c_str(), decodeDocument, f);
        benchmark::RegisterBenchmark(("Codec/Encode/" + f).c_str(), encodeDocument, f);
    }
    return 0;
}

[[maybe_unused]] const int registered = registerAll();

// Passes everything to the usual display and keeps the time per iteration of
// every benchmark, to print the ratios once all have run.
class RatioReporter : public benchmark::BenchmarkReporter {
public:
    explicit RatioReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        display_->ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = run.GetAdjustedRealTime();
            } else {
                const double t = run.GetAdjustedRealTime();
                auto [it, added] = fastest_.emplace(name, t);
                if (!added && t < it->second) it->second = t;
            }
        }
    }

    void Finalize() override { display_->Finalize(); }

    void printRatios() const {
        struct Pair {
            const char* what;
            const char* ours;
            const char* peer;
        };
        static const Pair kPairs[] = {
            {"parse+destroy vs RapidJSON", "Parse/Skelvane/", "Parse/RapidJson/"},
            {"parse+destroy vs RapidJSON full precision", "Parse/Skelvane/", "Parse/RapidJsonFullPrecision/"},
            {"parse only vs RapidJSON", "ParseOnly/Skelvane/", "ParseOnly/RapidJson/"},
            {"parse+destroy vs nlohmann", "Parse/Skelvane/", "Parse/Nlohmann/"},
            {"dump vs RapidJSON", "Dump/Skelvane/", "Dump/RapidJson/"},
            {"dump vs nlohmann", "Dump/Skelvane/", "Dump/Nlohmann/"},
        };
        bool header = false;
        for (const Pair& pair : kPairs) {
            for (const char* file : kFiles) {
                const double ours = time(pair.ours + std::string(file));
                const double peer = time(pair.peer + std::string(file));
                if (ours <= 0 || peer <= 0) continue;
                if (!header) {
                    std::printf("\nSpeed relative to peers (peer time / codecs::Json time; >= 1: at least as fast):\n");
                    header = true;
                }
                std::printf("  %-42s %-13s %6.2fx\n", pair.what, file, peer / ours);
            }
        }
    }

private:
    double time(const std::string& name) const {
        if (auto it = medians_.find(name); it != medians_.end()) return it->second;
        if (auto it = fastest_.find(name); it != fastest_.end()) return it->second;
        return 0;
    }

    benchmark::BenchmarkReporter* display_;
    std::map<std::string, double> medians_;
    std::map<std::string, double> fastest_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
