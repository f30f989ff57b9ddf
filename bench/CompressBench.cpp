// Crate-body compression beside LZ4 on the same inputs: two JSON files read
// from the shared data folder, a generated text document and a generated
// crate. bytes_per_second counts uncompressed bytes; "ratio" is uncompressed
// size over compressed size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "core/formats/Compress.h"
#include "core/formats/SerializeBinary.h"

#ifdef SKELVANE_HAVE_LZ4
#include <lz4.h>
#endif

namespace skelvane {
namespace {

// The enumerators double as indexes into the array built in input(), so their order must match
// that array's initializer order: twitter, citm_catalog, the text document, then the crate.
enum Input { Twitter, Citm, TextDoc, Crate };

#ifndef SKELVANE_DATA_DIR
// readData appends "/json/" to this folder, so the two JSON inputs are looked up in
// SKELVANE_DATA_DIR/json.
#define SKELVANE_DATA_DIR "bench/data"
#endif

// If the file cannot be opened, the stream yields no characters and the result is empty; haveInput
// treats an empty input as missing.
std::string readData(const char* name) {
    std::ifstream in(std::string(SKELVANE_DATA_DIR) + "/json/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A text document in the shape of the native text format, about 4 MB.
std::string textDocument() {
    // A fixed seed makes the generated text the same bytes on every run, so ratios and speeds
    // compare across runs.
    std::mt19937_64 rng(7);
    static const char* types[] = {"Mesh", "Xform", "Light", "Camera", "Material"};
    std::string s = "#quelma 4.0\n\n";
    // The size test runs only between groups, so the document passes 4 MiB (4,194,304 bytes) by up
    // to one group of 40 nodes.
    for (int g = 0; s.size() < (4u << 20); ++g) {
        s += "def Xform \"group_" + std::to_string(g) + "\" {\n";
        for (int k = 0; k < 40; ++k) {
            s += "    def " + std::string(types[rng() % 5]) + " \"node_" + std::to_string(k) + "\" {\n";
            s += "        float3 position = (" + std::to_string(rng() % 1000) + ".5, " +
                 std::to_string(rng() % 100) + ", -" + std::to_string(rng() % 10000) + ".25)\n";
            s += "        float rotation = " + std::to_string(static_cast<double>(rng() % 6283) / 1000.0) + "\n";
            s += "        bool visible = " + std::string(rng() % 5 ? "true" : "false") + "\n";
            s += "        string label = \"item " + std::to_string(rng() % 100000) + "\"\n";
            // Every third node (k = 0, 3, 6, …) gets a connect line from its own .out to node
            // k+1's .in.
            if (k % 3 == 0)
                s += "        connect /group_" + std::to_string(g) + "/node_" + std::to_string(k) +
                     ".out -> /group_" + std::to_string(g) + "/node_" + std::to_string(k + 1) + ".in\n";
            s += "    }\n";
        }
        s += "}\n";
    }
    return s;
}

// The uncompressed crate of a generated document, about 4 MB.
std::string generatedCrate() {
    // A different fixed seed from the text document, again so the crate is identical on every run.
    std::mt19937_64 rng(11);
    Document d;
    // 40 groups of 500 elements each give 20,000 leaf elements plus the 40 group elements.
    for (int g = 0; g < 40; ++g) {
        std::string groupName = "g";  // appended: see the note on "n" below
        groupName += std::to_string(g);
        const Path group = Path("/world").child(groupName);
        Element ge;
        ge.path = group;
        ge.type = "group";
        d.insert(std::move(ge));
        for (int k = 0; k < 500; ++k) {
            Element e;
            // Appended rather than "n" + ...: GCC 12 warns falsely (-Wrestrict)
            // on that form here.
            std::string name = "n";
            name += std::to_string(k);
            e.path = group.child(name);
            e.type = k % 3 ? "mesh" : "xform";
            e.properties["position"].value = Value(static_cast<float>(rng() % 1000), 0.5f, static_cast<float>(k));
            e.properties["id"].value = Value(static_cast<int64_t>(rng() % 100000));
            std::vector<float> weights(8);
            for (float& w : weights) w = static_cast<float>(rng() % 256) / 255.0f;
            e.properties["weights"].value = Value(weights);
            e.metadata["note"] = "generated " + std::to_string(rng() % 50);
            d.insert(std::move(e));
        }
    }
    // Only the bytes after the first 10 of the serialized output are kept, and that remainder is
    // what compress is given as the crate input.
    return serializeBinary(d, false).substr(10);  // the body
}

const std::string& input(Input which) {
    // All four inputs are read or generated together on the first call, once per process, so the
    // first benchmark to run pays for generating both documents outside its timed loop.
    static const std::string inputs[] = {readData("twitter.json"), readData("citm_catalog.json"), textDocument(),
                                         generatedCrate()};
    return inputs[which];
}

bool haveInput(benchmark::State& state, const std::string& s) {
    if (!s.empty()) return true;
    // The macro's string is spliced into the literal, so the message names the folder that was
    // actually searched.
    state.SkipWithError("input missing (" SKELVANE_DATA_DIR "/json)");
    return false;
}

void report(benchmark::State& state, size_t plain, size_t packed) {
    // Throughput counts uncompressed bytes: iterations times the input size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain));
    // A packed size of zero gives a ratio of 0 rather than a division by zero.
    state.counters["ratio"] = packed ? static_cast<double>(plain) / static_cast<double>(packed) : 0.0;
}

#ifdef SKELVANE_HAVE_LZ4
// LZ4 on one input, measured once per process: its best compression and
// decompression speed (bytes per second) over repeated runs, and its size.
struct Lz4Figures {
    double compressRate = 0, decompressRate = 0;
    size_t packed = 0;
};

template <typename F>
double bestRate(size_t bytes, F&& run) {
    using Clock = std::chrono::steady_clock;
    double best = 0;
    const auto until = Clock::now() + std::chrono::milliseconds(300);
    // The do-while runs `run` at least once and keeps repeating it until 300 ms have passed,
    // keeping the fastest rate seen; runs that measure zero seconds are ignored, so the result is
    // 0 if every run did.
    do {
        const auto t0 = Clock::now();
        run();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (seconds > 0) best = std::max(best, static_cast<double>(bytes) / seconds);
    } while (Clock::now() < until);
    return best;
}

const Lz4Figures& lz4Figures(Input which) {
    static std::map<Input, Lz4Figures> cache;
    // try_emplace inserts default figures only for a new input, so the measurement below happens
    // once per input per process and later calls return the cached figures.
    auto [it, added] = cache.try_emplace(which);
    if (!added) return it->second;
    const std::string& s = input(which);
    const int n = static_cast<int>(s.size());
    // LZ4_compressBound is LZ4's worst-case output size, so compression never runs out of room.
    std::string packed(static_cast<size_t>(LZ4_compressBound(n)), '\0');
    int size = 0;
    it->second.compressRate = bestRate(s.size(), [&] {
        size = LZ4_compress_default(s.data(), packed.data(), n, static_cast<int>(packed.size()));
        benchmark::DoNotOptimize(packed.data());
    });
    // The packed size comes from the last compression run; every run compresses the same input, so
    // all runs give the same size.
    it->second.packed = static_cast<size_t>(size);
    std::string out(s.size(), '\0');
    // Decompression reads the last compressed buffer, using its exact `size` bytes as the input
    // length.
    it->second.decompressRate = bestRate(s.size(), [&] {
        benchmark::DoNotOptimize(LZ4_decompress_safe(packed.data(), out.data(), size, n));
    });
    return it->second;
}
#endif

// Our speed and size beside LZ4's on the same input: "speed_vs_lz4" is our
// bytes per second (over `seconds` spent in the timed loop) divided by LZ4's
// best, "size_vs_lz4" our compressed size divided by LZ4's.
void compareWithLz4([[maybe_unused]] benchmark::State& state, [[maybe_unused]] Input which,
                    [[maybe_unused]] double seconds, [[maybe_unused]] size_t packed,
                    [[maybe_unused]] bool decompressing) {
#ifdef SKELVANE_HAVE_LZ4
    const Lz4Figures& lz4 = lz4Figures(which);
    // Our rate is the total bytes over the wall-clock seconds measured around the whole timed
    // loop. For example, 1,000 iterations of a 4 MB input in 2 s gives 2 GB/s.
    const double ours = static_cast<double>(state.iterations() * input(which).size()) / seconds;
    state.counters["speed_vs_lz4"] = ours / (decompressing ? lz4.decompressRate : lz4.compressRate);
    state.counters["size_vs_lz4"] = static_cast<double>(packed) / static_cast<double>(lz4.packed);
#endif
}

// Seconds since `start`.
double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Compress(benchmark::State& state, Input which) {
    const std::string& s = input(which);
    if (!haveInput(state, s)) return;
    size_t packed = 0;
    // The clock is read outside the framework's timing, so compareWithLz4 gets seconds on the same
    // steady clock that bestRate uses for LZ4.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::string out = compress(s);
        packed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    const double seconds = since(start);
    report(state, s.size(), packed);
    // LZ4's own measurement, at least 600 ms per input, runs after our loop has ended and is never
    // counted in our time.
    compareWithLz4(state, which, seconds, packed, false);
}

// All four inputs, each compressed on its own, as one mixed load: bytes per
// second over all of them together.
void BM_CompressMixed(benchmark::State& state) {
    size_t plain = 0, packed = 0;
    // If any of the four inputs is missing, the whole row is skipped before timing starts.
    for (Input which : {Twitter, Citm, TextDoc, Crate}) {
        if (!haveInput(state, input(which))) return;
        plain += input(which).size();
    }
    for (auto _ : state) {
        // The packed size is reset every round, so after the loop it holds the total of one round.
        packed = 0;
        for (Input which : {Twitter, Citm, TextDoc, Crate}) {
            std::string out = compress(input(which));
            packed += out.size();
            benchmark::DoNotOptimize(out.data());
        }
    }
    report(state, plain, packed);
}
BENCHMARK(BM_CompressMixed)->Unit(benchmark::kMillisecond);

void BM_Decompress(benchmark::State& state, Input which) {
    const std::string& s = input(which);
    if (!haveInput(state, s)) return;
    // The input is compressed once, outside the loop, so only decompression is timed.
    const std::string packed = compress(s);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::optional<std::string> out = decompress(packed);
        // Only the output length is compared against the original here, not its bytes.
        if (!out || out->size() != s.size()) state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(out);
    }
    const double seconds = since(start);
    report(state, s.size(), packed.size());
    compareWithLz4(state, which, seconds, packed.size(), true);
}

#ifdef SKELVANE_HAVE_LZ4
void BM_LZ4Compress(benchmark::State& state, Input which) {
    const std::string& s = input(which);
    if (!haveInput(state, s)) return;
    // The output buffer gets LZ4's worst-case size, set once before the loop so allocation is not
    // timed.
    std::string out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(s.size()))), '\0');
    int packed = 0;
    for (auto _ : state) {
        packed = LZ4_compress_default(s.data(), out.data(), static_cast<int>(s.size()), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    report(state, s.size(), static_cast<size_t>(packed));
}

void BM_LZ4Decompress(benchmark::State& state, Input which) {
    const std::string& s = input(which);
    if (!haveInput(state, s)) return;
    std::string packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(s.size()))), '\0');
    // The buffer is trimmed to the real compressed length, since decompression must be given the
    // exact size of its input.
    packed.resize(static_cast<size_t>(LZ4_compress_default(s.data(), packed.data(), static_cast<int>(s.size()),
                                                           static_cast<int>(packed.size()))));
    std::string out(s.size(), '\0');
    for (auto _ : state) {
        const int n = LZ4_decompress_safe(packed.data(), out.data(), static_cast<int>(packed.size()),
                                          static_cast<int>(out.size()));
        // A result other than the original length, including a negative error code, marks the run
        // failed.
        if (n != static_cast<int>(s.size())) state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(out.data());
    }
    report(state, s.size(), packed.size());
}

#endif

// Rows per input: ours beside LZ4, compression then decompression.
#ifdef SKELVANE_HAVE_LZ4
#define SKELVANE_COMPRESS_ROWS(name, which)                                       \
    BENCHMARK_CAPTURE(BM_Compress, name, which)->Unit(benchmark::kMicrosecond);      \
    BENCHMARK_CAPTURE(BM_LZ4Compress, name, which)->Unit(benchmark::kMicrosecond);   \
    BENCHMARK_CAPTURE(BM_Decompress, name, which)->Unit(benchmark::kMicrosecond);    \
    BENCHMARK_CAPTURE(BM_LZ4Decompress, name, which)->Unit(benchmark::kMicrosecond)
#else
// Without LZ4, each input gets only our compression and decompression rows, and the LZ4 counters
// are never set.
#define SKELVANE_COMPRESS_ROWS(name, which)                                       \
    BENCHMARK_CAPTURE(BM_Compress, name, which)->Unit(benchmark::kMicrosecond);      \
    BENCHMARK_CAPTURE(BM_Decompress, name, which)->Unit(benchmark::kMicrosecond)
#endif

// Each line registers that input's rows, named by the first argument, for example
// BM_Compress/twitter.
SKELVANE_COMPRESS_ROWS(twitter, Twitter);
SKELVANE_COMPRESS_ROWS(citm_catalog, Citm);
SKELVANE_COMPRESS_ROWS(text_document, TextDoc);
SKELVANE_COMPRESS_ROWS(crate, Crate);

}  // namespace
}  // namespace skelvane
