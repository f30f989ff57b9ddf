// Reading and writing of the markup codecs on large generated inputs: a
// Markdown text of every block and inline construct the reader knows, and an
// SVG drawing of groups, shapes, paths and text. Throughputs count the bytes
// of the Markdown or SVG text, read or written. A document read is freed
// outside the timed part, as in the other reading benchmarks. Reads are
// warmed up first: the first read of a process also pays for the pages the
// heap takes from the system (a few hundred MB for the Markdown document),
// a one-off cost that on some virtual machines outweighs the read itself.
// Each read is then timed on its own and the median, mean and spread are
// reported: now and then the allocator hands freed pages back to the
// system and the next read takes them again, and on such machines that one
// read can take three times as long.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "bench/FreedMemory.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/SvgCodec.h"

namespace {

using skelvane::Document;
using skelvane::codecs::MarkdownCodec;
using skelvane::codecs::SvgCodec;

// A small deterministic generator, so that every run reads the same text.
class Rng {
public:
    uint32_t next() noexcept {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33);
    }
    uint32_t below(uint32_t n) noexcept { return next() % n; }

private:
    uint64_t state_ = 0x5EED;
};

const char* const kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                              "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et",
                              "dolore", "magna", "aliqua", "enim", "ad", "minim", "veniam", "quis"};

std::string word(Rng& rng) { return kWords[rng.below(std::size(kWords))]; }

// A line of prose with inline markup on about one word in eight.
std::string prose(Rng& rng, int words) {
    std::string s;
    for (int i = 0; i < words; ++i) {
        if (i) s += ' ';
        switch (rng.below(40)) {
            case 0: s += '*' + word(rng) + '*'; break;
            case 1: s += "**" + word(rng) + ' ' + word(rng) + "**"; break;
            case 2: s += '`' + word(rng) + "()`"; break;
            case 3: s += '[' + word(rng) + "](https://example.com/" + word(rng) + ')'; break;
            case 4: s += word(rng) + "_" + word(rng); break;
            default: s += word(rng);
        }
    }
    return s;
}

std::string markdownText(size_t bytes) {
    Rng rng;
    std::string s;
    while (s.size() < bytes) {
        s += "## " + prose(rng, 4) + "\n\n";
        for (int p = 0; p < 3; ++p) {
            for (int l = 0; l < 4; ++l) s += prose(rng, 12) + "\n";
            s += '\n';
        }
        s += "- " + prose(rng, 8) + "\n- " + prose(rng, 8) + "\n  - " + prose(rng, 6) + "\n\n";
        s += "1. " + prose(rng, 8) + "\n2. " + prose(rng, 8) + "\n\n";
        s += "> " + prose(rng, 10) + "\n> " + prose(rng, 10) + "\n\n";
        s += "```cpp\nint " + word(rng) + " = 42;\nreturn " + word(rng) + ";\n```\n\n";
        s += "| " + word(rng) + " | " + word(rng) + " |\n|---|---|\n";
        for (int r = 0; r < 3; ++r) s += "| " + prose(rng, 3) + " | " + prose(rng, 3) + " |\n";
        s += "\n---\n\n";
    }
    return s;
}

std::string number(Rng& rng) { return std::to_string(rng.below(1000)) + '.' + std::to_string(rng.below(100)); }

std::string svgText(size_t bytes) {
    Rng rng;
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                    "width=\"1000\" height=\"1000\" viewBox=\"0 0 1000 1000\">\n";
    while (s.size() < bytes) {
        s += "  <g id=\"" + word(rng) + std::to_string(rng.below(100000)) + "\" transform=\"translate(" +
             number(rng) + ',' + number(rng) + ")\">\n";
        for (int i = 0; i < 6; ++i) {
            switch (rng.below(4)) {
                case 0:
                    s += "    <rect x=\"" + number(rng) + "\" y=\"" + number(rng) + "\" width=\"" + number(rng) +
                         "\" height=\"" + number(rng) + "\" fill=\"#3a7bd5\"/>\n";
                    break;
                case 1:
                    s += "    <circle cx=\"" + number(rng) + "\" cy=\"" + number(rng) + "\" r=\"" + number(rng) +
                         "\" style=\"fill:none;stroke:#000;stroke-width:2\"/>\n";
                    break;
                case 2: {
                    s += "    <path d=\"M" + number(rng) + ',' + number(rng);
                    for (int k = 0; k < 12; ++k) s += " L" + number(rng) + ',' + number(rng);
                    s += " Z\" stroke=\"black\"/>\n";
                    break;
                }
                default:
                    s += "    <text x=\"" + number(rng) + "\" y=\"" + number(rng) + "\">" + word(rng) + " &amp; " +
                         word(rng) + "</text>\n";
            }
        }
        s += "  </g>\n";
    }
    s += "</svg>\n";
    return s;
}

const std::string& markdownInput() {
    static const std::string text = markdownText(8 << 20);
    return text;
}

const std::string& svgInput() {
    static const std::string text = svgText(8 << 20);
    return text;
}

void setBytes(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Times decoding `text`; the document is freed untimed. The first call of
// each codec reads the text twice untimed (the warm-up).
template <class Codec>
void read(benchmark::State& state, const std::string& text) {
    const Codec codec;
    static bool warm = false;
    for (int i = 0; i < 2 && !warm; ++i) {
        std::optional<Document> doc = codec.decode(text, nullptr);
        benchmark::DoNotOptimize(doc);
        doc.reset();
        skelvane::bench::settleFreedMemory();
    }
    warm = true;
    for (auto _ : state) {
        std::optional<Document> doc = codec.decode(text, nullptr);
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        doc.reset();
        skelvane::bench::settleFreedMemory();
        state.ResumeTiming();
    }
    setBytes(state, text.size());
}

void MarkdownRead(benchmark::State& state) { read<MarkdownCodec>(state, markdownInput()); }

void MarkdownWrite(benchmark::State& state) {
    const MarkdownCodec codec;
    const std::optional<Document> doc = codec.decode(markdownInput(), nullptr);
    size_t bytes = 0;
    for (auto _ : state) {
        std::optional<std::string> text = codec.encode(*doc);
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    setBytes(state, bytes);
}

// Lines on which each backtick of a run that finds no closing run tries the
// rest of the run as an opening run: "a", N backticks and "x"; and runs of
// 1, 2, 3, ... backticks up to N bytes, none closed. Timed at N and 4N bytes,
// so that growth faster than linear shows.
std::string backtickRun(size_t n) { return 'a' + std::string(n, '`') + 'x'; }

std::string backtickRuns(size_t n) {
    std::string s;
    for (size_t k = 1; s.size() < n; ++k) s += std::string(k, '`') + ' ';
    return s;
}

template <std::string (*make)(size_t)>
void MarkdownReadHostile(benchmark::State& state) {
    read<MarkdownCodec>(state, make(static_cast<size_t>(state.range(0))));
}

void SvgRead(benchmark::State& state) { read<SvgCodec>(state, svgInput()); }

void SvgWrite(benchmark::State& state) {
    const SvgCodec codec;
    const std::optional<Document> doc = codec.decode(svgInput(), nullptr);
    size_t bytes = 0;
    for (auto _ : state) {
        std::optional<std::string> text = codec.encode(*doc);
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    setBytes(state, bytes);
}

void timedAlone(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}

BENCHMARK(MarkdownRead)->Apply(timedAlone);
BENCHMARK(MarkdownWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(MarkdownReadHostile<backtickRun>)->Name("MarkdownReadBacktickRun")->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(MarkdownReadHostile<backtickRuns>)->Name("MarkdownReadBacktickRuns")->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgRead)->Apply(timedAlone);
BENCHMARK(SvgWrite)->Unit(benchmark::kMillisecond);

}  // namespace
