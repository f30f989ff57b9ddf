// Crate-body compression beside LZ4 on the same inputs: two JSON files read
// from the shared data folder, a generated text document and a generated
// crate. bytes_per_second counts uncompressed bytes; "ratio" is uncompressed
// size over compressed size.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "core/formats/Compress.h"
#include "core/formats/SerializeBinary.h"

#ifdef SKELVANE_HAVE_LZ4
#include <lz4.h>
#endif

namespace skelvane {
namespace {

enum Input { Twitter, Citm, TextDoc, Crate };

#ifndef SKELVANE_DATA_DIR
#define SKELVANE_DATA_DIR "../shared/data"
#endif

std::string readData(const char* name) {
    std::ifstream in(std::string(SKELVANE_DATA_DIR) + "/json/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A text document in the shape of the native text format, about 4 MB.
std::string textDocument() {
    std::mt19937_64 rng(7);
    static const char* types[] = {"Mesh", "Xform", "Light", "Camera", "Material"};
    std::string s = "#quelma 4.0\n\n";
    for (int g = 0; s.size() < (4u << 20); ++g) {
        s += "def Xform \"group_" + std::to_string(g) + "\" {\n";
        for (int k = 0; k < 40; ++k) {
            s += "    def " + std::string(types[rng() % 5]) + " \"node_" + std::to_string(k) + "\" {\n";
            s += "        float3 position = (" + std::to_string(rng() % 1000) + ".5, " +
                 std::to_string(rng() % 100) + ", -" + std::to_string(rng() % 10000) + ".25)\n";
            s += "        float rotation = " + std::to_string(static_cast<double>(rng() % 6283) / 1000.0) + "\n";
            s += "        bool visible = " + std::string(rng() % 5 ? "true" : "false") + "\n";
            s += "        string label = \"item " + std::to_string(rng() % 100000) + "\"\n";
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
    std::mt19937_64 rng(11);
    Document d;
    for (int g = 0; g < 40; ++g) {
        const Path group = Path("/world").child("g" + std::to_string(g));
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
    return serializeBinary(d, false).substr(10);  // the body
}

const std::string& input(Input which) {
    static const std::string inputs[] = {readData("twitter.json"), readData("citm_catalog.json"), textDocument(),
                                         generatedCrate()};
    return inputs[which];
}

bool haveInput(benchmark::State& state, const std::string& s) {
    if (!s.empty()) return true;
    state.SkipWithError("input missing (" SKELVANE_DATA_DIR "/json)");
    return false;
}

void report(benchmark::State& state, size_t plain, size_t packed) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain));
    state.counters["ratio"] = packed ? static_cast<double>(plain) / static_cast<double>(packed) : 0.0;
}

void BM_Compress(benchmark::State& state, Input which) {
    const std::string& s = input(which);
    if (!haveInput(state, s)) return;
    size_t packed = 0;
    for (auto _ : state) {
        std::string out = compress(s);
        packed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, s.size(), packed);
}

void BM_Decompress(benchmark::State& state, Input which) {
    const std::string& s = input(which);
    if (!haveInput(state, s)) return;
    const std::string packed = compress(s);
    for (auto _ : state) {
        std::optional<std::string> out = decompress(packed);
        if (!out || out->size() != s.size()) state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(out);
    }
    report(state, s.size(), packed.size());
}

#ifdef SKELVANE_HAVE_LZ4
void BM_LZ4Compress(benchmark::State& state, Input which) {
    const std::string& s = input(which);
    if (!haveInput(state, s)) return;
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
    packed.resize(static_cast<size_t>(LZ4_compress_default(s.data(), packed.data(), static_cast<int>(s.size()),
                                                           static_cast<int>(packed.size()))));
    std::string out(s.size(), '\0');
    for (auto _ : state) {
        const int n = LZ4_decompress_safe(packed.data(), out.data(), static_cast<int>(packed.size()),
                                          static_cast<int>(out.size()));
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
#define SKELVANE_COMPRESS_ROWS(name, which)                                       \
    BENCHMARK_CAPTURE(BM_Compress, name, which)->Unit(benchmark::kMicrosecond);      \
    BENCHMARK_CAPTURE(BM_Decompress, name, which)->Unit(benchmark::kMicrosecond)
#endif

SKELVANE_COMPRESS_ROWS(twitter, Twitter);
SKELVANE_COMPRESS_ROWS(citm_catalog, Citm);
SKELVANE_COMPRESS_ROWS(text_document, TextDoc);
SKELVANE_COMPRESS_ROWS(crate, Crate);

}  // namespace
}  // namespace skelvane
