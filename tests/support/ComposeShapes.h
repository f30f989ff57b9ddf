#pragma once
// Shapes of documents that refer to one another, for the composition tests
// and benchmarks: references that multiply, and a chain thousands of levels
// deep.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "core/model/Document.h"

namespace skelvane::test {

// Texts of files f0 .. f(files - 1) by name: each but the last holds /r with
// `fanOut` children c0, c1, ... that all refer to the next file by name; the
// last is the leaf /r. The first composes to 1 + fanOut + fanOut^2 + ...
// elements.
inline std::map<std::string, std::string> fanChainFiles(int files, int fanOut) {
    std::map<std::string, std::string> out;
    for (int i = 0; i + 1 < files; ++i) {
        std::string body = "#quelma 4.0\ndef \"r\" {\n";
        for (int c = 0; c < fanOut; ++c)
            body += "    def \"c" + std::to_string(c) + "\" {\n        reference \"f" + std::to_string(i + 1) + "\"\n    }\n";
        out["f" + std::to_string(i)] = body + "}\n";
    }
    out["f" + std::to_string(files - 1)] = "#quelma 4.0\ndef \"r\" {\n}\n";
    return out;
}

// The chain /n, /n/n, ... of `depth` elements of type "N", each with the
// int64 property "level" (1 at the top).
inline Document nestedChain(int64_t depth) {
    Document d;
    Path p;
    for (int64_t level = 1; level <= depth; ++level) {
        Element e;
        e.path = p = p.child("n");
        e.type = "N";
        e.properties["level"].value = Value(level);
        d.insert(std::move(e));
    }
    return d;
}

// A document whose /top refers to `reference` and that holds a local element
// (of type `type`) at /top/n/n/... `localDepth` levels below /top, without
// the elements between.
inline Document topWithDeepLocal(const std::string& reference, int64_t localDepth, std::string type) {
    Document top;
    top.append(Path("/top"), "");
    top.element(Path("/top"))->metadata["reference"] = reference;
    Element local;
    local.path = Path("/top");
    for (int64_t level = 1; level <= localDepth; ++level) local.path = local.path.child("n");
    local.type = std::move(type);
    top.insert(std::move(local));
    return top;
}

}  // namespace skelvane::test
