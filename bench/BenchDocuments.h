#pragma once
// Text documents that several benchmarks read: generated in code, the same
// bytes on every run.

#include <cstdint>
#include <cstdio>
#include <string>

namespace skelvane::bench {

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
inline const std::string& structureDoc() {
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

// The document of bench/server_requests.sh: 100 groups of 999 items, each
// item with an int and a float property (100,000 elements).
inline const std::string& serverDoc() {
    static const std::string text = [] {
        std::string s = "#quelma 4.0\n";
        char buf[160];
        for (int g = 0; g < 100; ++g) {
            std::snprintf(buf, sizeof buf, "def Group \"g%d\" {\n", g);
            s += buf;
            for (int e = 0; e < 999; ++e) {
                std::snprintf(buf, sizeof buf,
                              "    def Item \"e%d\" {\n        int n = %d\n        float x = %d.5\n    }\n", e, e,
                              g);
                s += buf;
            }
            s += "}\n";
        }
        return s;
    }();
    return text;
}

}  // namespace skelvane::bench
