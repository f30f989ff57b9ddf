// Benchmarks of element paths: parse, print, hash and compare over a set of
// paths of several depths, with and without property parts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/model/Path.h"
#include "core/model/PathPattern.h"

namespace {

using skelvane::Path;
using skelvane::PathPattern;

// A realistic mix: a scene-like tree with named and anonymous elements, from
// depth 1 to depth 8, about a third of them slots.
const std::vector<std::string>& pathTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        const char* tops[] = {"world", "materials", "document", "root", "svg"};
        const char* mids[] = {"geo", "lights", "cameras", "rig", "body", "section_2"};
        const char* props[] = {"radius", "points", "xformOp_translate", "color", "visible"};
        for (int t = 0; t < 5; ++t) {
            std::string base = std::string("/") + tops[t];
            out.push_back(base);
            for (int m = 0; m < 6; ++m) {
                std::string p = base + "/" + mids[m];
                out.push_back(p);
                out.push_back(p + "." + props[m % 5]);
                for (int d = 0; d < 6; ++d) {
                    p += (d % 2 == 0) ? "/[" + std::to_string(d * 7 + m) + "]"
                                      : "/mesh_" + std::to_string(t * 10 + d);
                    out.push_back(p);
                    if ((d + m) % 3 == 0) out.push_back(p + "." + props[(d + t) % 5]);
                }
            }
        }
        return out;
    }();
    return texts;
}

const std::vector<Path>& parsedPaths() {
    static const std::vector<Path> paths = [] {
        std::vector<Path> out;
        for (const std::string& t : pathTexts()) out.push_back(*Path::parse(t));
        return out;
    }();
    return paths;
}

void setCounters(benchmark::State& state, size_t perIteration) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(perIteration));
}

void BM_PathParse(benchmark::State& state) {
    const auto& texts = pathTexts();
    size_t bytes = 0;
    for (const std::string& t : texts) bytes += t.size();
    for (auto _ : state) {
        for (const std::string& t : texts) {
            auto p = Path::parse(t);
            benchmark::DoNotOptimize(p);
        }
    }
    setCounters(state, texts.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PathParse);

void BM_PathParseMalformed(benchmark::State& state) {
    const std::vector<std::string> texts = {
        "",       "a/b", "/a/", "/a//b", "/a b",          "/a.b/c",
        "/a.b.c", "/a.", "/.x", "/[x]",  "/list/[1].[2]", "/world/geo/mesh-1",
    };
    for (auto _ : state) {
        for (const std::string& t : texts) {
            auto p = Path::parse(t);
            benchmark::DoNotOptimize(p);
        }
    }
    setCounters(state, texts.size());
}
BENCHMARK(BM_PathParseMalformed);

void BM_PathStr(benchmark::State& state) {
    const auto& paths = parsedPaths();
    for (auto _ : state) {
        for (const Path& p : paths) {
            std::string s = p.str();
            benchmark::DoNotOptimize(s);
        }
    }
    setCounters(state, paths.size());
}
BENCHMARK(BM_PathStr);

void BM_PathHash(benchmark::State& state) {
    const auto& paths = parsedPaths();
    const std::hash<Path> hasher;
    for (auto _ : state) {
        for (const Path& p : paths) {
            size_t h = hasher(p);
            benchmark::DoNotOptimize(h);
        }
    }
    setCounters(state, paths.size());
}
BENCHMARK(BM_PathHash);

void BM_PathCompare(benchmark::State& state) {
    // Neighbours in sorted order share long prefixes: the costly case.
    std::vector<Path> paths = parsedPaths();
    std::sort(paths.begin(), paths.end());
    for (auto _ : state) {
        for (size_t i = 1; i < paths.size(); ++i) {
            auto c = paths[i - 1] <=> paths[i];
            benchmark::DoNotOptimize(c);
        }
    }
    setCounters(state, paths.size() - 1);
}
BENCHMARK(BM_PathCompare);

void BM_PathEqual(benchmark::State& state) {
    const auto& paths = parsedPaths();
    const std::vector<Path> copies = paths;
    for (auto _ : state) {
        for (size_t i = 0; i < paths.size(); ++i) {
            bool e = paths[i] == copies[i];
            benchmark::DoNotOptimize(e);
        }
    }
    setCounters(state, paths.size());
}
BENCHMARK(BM_PathEqual);

void BM_PathSort(benchmark::State& state) {
    const auto& paths = parsedPaths();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Path> v(paths.rbegin(), paths.rend());
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    setCounters(state, paths.size());
}
BENCHMARK(BM_PathSort);

// A segment glob "*a…ab" (N letters) against a segment of 2N letters "a":
// the last piece is tried at one place, not at every one.
void BM_PatternLongSegmentGlob(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const PathPattern pattern = *PathPattern::parse("/*" + std::string(n, 'a') + "b*");
    const Path path(std::vector<std::string>{std::string(2 * n, 'a')}, std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(pattern.matches(path));
    setCounters(state, 3 * n);
}
BENCHMARK(BM_PatternLongSegmentGlob)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// "/**" then N segments "a", "b", "/**" against 2N segments "a": a run of
// plain segments between two "**" that almost matches at every place.
void BM_PatternLongSegmentRun(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::string text = "/**";
    for (size_t i = 0; i < n; ++i) text += "/a";
    text += "/b/**";
    const PathPattern pattern = *PathPattern::parse(text);
    const Path path(std::vector<std::string>(2 * n, "a"), std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(pattern.matches(path));
    setCounters(state, 3 * n);
}
BENCHMARK(BM_PatternLongSegmentRun)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// "/**/" then a segment of N stars and "c*b", "/**", against N segments
// "ab": each test costs the path segment, not the star run.
void BM_PatternStarRunSegment(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const PathPattern pattern = *PathPattern::parse("/**/" + std::string(n, '*') + "c*b/**");
    const Path path(std::vector<std::string>(n, "ab"), std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(pattern.matches(path));
    setCounters(state, 3 * n);
}
BENCHMARK(BM_PatternStarRunSegment)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The longest run between two "**" that holds a star, "/a*" x 31 then "/b",
// against N segments "a": each path segment is tested a bounded number of times.
void BM_PatternLongestStarRun(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::string text = "/**";
    for (size_t i = 0; i + 1 < PathPattern::kMaxStarRun; ++i) text += "/a*";
    text += "/b/**";
    const PathPattern pattern = *PathPattern::parse(text);
    const Path path(std::vector<std::string>(n, "a"), std::nullopt);
    for (auto _ : state) benchmark::DoNotOptimize(pattern.matches(path));
    setCounters(state, n);
}
BENCHMARK(BM_PatternLongestStarRun)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Every pattern of a scene-like set against every path: the common shapes.
void BM_PatternMatchMix(benchmark::State& state) {
    const char* texts[] = {"/world/**", "/**/mesh_*", "/*/geo/**/[*]", "/root/*/*", "/svg/section_2", "/**"};
    std::vector<PathPattern> patterns;
    for (const char* t : texts) patterns.push_back(*PathPattern::parse(t));
    const std::vector<Path>& paths = parsedPaths();
    for (auto _ : state) {
        size_t hits = 0;
        for (const PathPattern& p : patterns)
            for (const Path& path : paths) hits += p.matches(path);
        benchmark::DoNotOptimize(hits);
    }
    setCounters(state, patterns.size() * paths.size());
}
BENCHMARK(BM_PatternMatchMix);

}  // namespace
