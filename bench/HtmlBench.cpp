// HTML reading and writing on a generated article-like page (headings,
// paragraphs with inline markup and entities, lists, a table, code blocks
// and an svg island, about 1 MB). Decode counts the bytes of the page (and
// times the destruction of the document too; DecodeOnly leaves that out);
// Encode counts the bytes written. DecodeReference reads an API reference
// page at 2 MB and 8 MB. Tokenize times the first stage alone.
// DecodeEntities times the reference decoder alone on text that is dense
// with references.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/codecs/HtmlCodec.h"
#include "core/codecs/HtmlTokenizer.h"
#include "core/codecs/XmlText.h"

namespace {

using skelvane::Document;
using skelvane::codecs::HtmlCodec;

// A deterministic page of about `target` bytes.
std::string articlePage(size_t target) {
    std::string s = "<!DOCTYPE html>\n<html>\n<head><title>Field notes</title></head>\n<body>\n<article>\n";
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    static const char* const kWords[] = {"river", "stone", "delta", "of", "the", "and", "survey",
                                         "northern", "a", "measured", "flow", "in", "basin", "with"};
    const auto sentence = [&](std::string& out, int words) {
        for (int i = 0; i < words; ++i) {
            if (i) out += ' ';
            const uint32_t r = next() % 40;
            const char* w = kWords[next() % 14];
            if (r == 0) {
                out += "<em>";
                out += w;
                out += "</em>";
            } else if (r == 1) {
                out += "<strong>";
                out += w;
                out += "</strong>";
            } else if (r == 2) {
                out += "<a href=\"https://example.org/";
                out += w;
                out += "?a=1&amp;b=2\">";
                out += w;
                out += "</a>";
            } else if (r == 3) {
                out += "<code>";
                out += w;
                out += "()</code>";
            } else if (r == 4) {
                out += w;
                out += " &amp; ";
                out += w;
            } else {
                out += w;
            }
        }
        out += ". ";
    };
    int section = 0;
    while (s.size() < target) {
        ++section;
        s += "<h2 id=\"s" + std::to_string(section) + "\">Section " + std::to_string(section) + "</h2>\n";
        for (int p = 0; p < 4; ++p) {
            s += "<p>";
            for (int k = 0; k < 4; ++k) sentence(s, 12);
            s += "</p>\n";
        }
        s += "<ul>\n";
        for (int i = 0; i < 4; ++i) {
            s += "  <li>";
            sentence(s, 6);
            s += "</li>\n";
        }
        s += "</ul>\n";
        if (section % 3 == 0) {
            s += "<table>\n  <thead><tr><th>Site</th><th>Depth</th></tr></thead>\n  <tbody>\n";
            for (int i = 0; i < 6; ++i)
                s += "    <tr><td>Site " + std::to_string(i) + "</td><td>" + std::to_string(next() % 100) +
                     " m</td></tr>\n";
            s += "  </tbody>\n</table>\n";
        }
        if (section % 4 == 0)
            s += "<pre><code class=\"language-cpp\">for (int i = 0; i &lt; n; ++i)\n  sum += x[i];\n</code></pre>\n";
        if (section % 8 == 0)
            s += "<figure><svg viewBox=\"0 0 10 10\"><circle cx=\"5\" cy=\"5\" r=\"4\"/></svg>"
                 "<figcaption>Figure " + std::to_string(section) + "</figcaption></figure>\n";
        s += "<blockquote><p>";
        sentence(s, 10);
        s += "</p></blockquote>\n";
    }
    s += "</article>\n</body>\n</html>\n";
    return s;
}

const std::string& page() {
    static const std::string text = articlePage(1 << 20);
    return text;
}

void Decode(benchmark::State& state) {
    const HtmlCodec codec;
    const std::string& text = page();
    for (auto _ : state) {
        std::optional<Document> doc = codec.decode(text, nullptr);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(Decode)->Unit(benchmark::kMillisecond);

// Decode without the destruction of the document read.
void DecodeOnly(benchmark::State& state) {
    const HtmlCodec codec;
    const std::string& text = page();
    for (auto _ : state) {
        std::optional<Document> doc = codec.decode(text, nullptr);
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(DecodeOnly)->Unit(benchmark::kMillisecond);

// The tokenizer alone: the first stage of Decode.
void Tokenize(benchmark::State& state) {
    const std::string& text = page();
    for (auto _ : state) {
        auto toks = skelvane::codecs::html::tokenize(text);
        benchmark::DoNotOptimize(toks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(Tokenize)->Unit(benchmark::kMillisecond);

// An API reference of about `target` bytes: one entry per function, each a
// note with a heading, a paragraph with inline code and a link, and a list
// of parameters (about 25 elements per 1 KB).
std::string referencePage(size_t target) {
    std::string s = "<!DOCTYPE html>\n<html><body>\n";
    for (size_t n = 0; s.size() < target; ++n) {
        const std::string id = std::to_string(n);
        s += "<div class=\"note\"><h3 id=\"fn" + id + "\">api_call_" + id + "</h3>\n<p>Returns the <code>handle_t</code> of ";
        s += "<a href=\"#fn" + std::to_string(n / 2) + "\">api_call_" + std::to_string(n / 2) + "</a> &amp; its count.</p>\n";
        s += "<ul><li><code>first</code> the start</li><li><code>count</code> the length</li></ul></div>\n";
    }
    s += "</body></html>\n";
    return s;
}

// Decode of the reference page at 2 MB and 8 MB, so that the growth stays
// visible.
void DecodeReference(benchmark::State& state) {
    const HtmlCodec codec;
    const std::string text = referencePage(static_cast<size_t>(state.range(0)) << 20);
    size_t elements = 0;
    for (auto _ : state) {
        std::optional<Document> doc = codec.decode(text, nullptr);
        elements = doc ? doc->r().elements.size() : 0;
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(DecodeReference)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

void Encode(benchmark::State& state) {
    const HtmlCodec codec;
    const std::optional<Document> doc = codec.decode(page(), nullptr);
    if (!doc) {
        state.SkipWithError("page did not decode");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        std::optional<std::string> out = codec.encode(*doc);
        bytes = out ? out->size() : 0;
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(Encode)->Unit(benchmark::kMillisecond);

void DecodeEntities(benchmark::State& state) {
    std::string text;
    while (text.size() < (1 << 20)) text += "a &lt;b&gt; &amp; &#233; &#x20AC; AT&T &nbsp; plain words here ";
    for (auto _ : state) {
        std::string out = skelvane::codecs::xmltext::decodeEntities(text);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(DecodeEntities)->Unit(benchmark::kMillisecond);

}  // namespace
