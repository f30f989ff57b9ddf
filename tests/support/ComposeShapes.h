#pragma once
// Shapes of documents that refer to one another, for the composition tests
// and benchmarks: references that multiply, and a chain thousands of levels
// deep.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

// The name of the i-th property of one side ('a' or 'b') of
// interleavedReferrer(): the names of the two sides alternate in name order.
inline std::string interleavedName(int64_t i, char side) {
    std::string name = std::to_string(1'000'000 + i);
    name += side;
    return name;
}

// A referring document, /top with the int64 properties
// interleavedName(i, 'b') = -i for i below `count`, "shared" = -1 and a
// "reference" to "lib", and the referenced document, /lib with the
// properties interleavedName(i, 'a') = i and "shared" = 1: merging one into
// the other one entry at a time moves half the array per entry.
inline std::pair<Document, Document> interleavedReferrer(int64_t count) {
    auto element = [&](const char* path, char side, int64_t sign) {
        Element e;
        e.path = Path(path);
        std::vector<std::pair<SharedString, Property>> props;
        props.reserve(static_cast<size_t>(count) + 1);
        props.emplace_back("shared", Property{});
        props.back().second.value = Value(int64_t{sign});
        for (int64_t i = 0; i < count; ++i) {
            props.emplace_back(interleavedName(i, side), Property{});
            props.back().second.value = Value(sign * i);
        }
        e.properties = PropertyMap::fromEntries(std::move(props), KeepRepeated::First);
        return e;
    };
    Document top;
    Element referrer = element("/top", 'b', -1);
    referrer.metadata["reference"] = "lib";
    top.insert(std::move(referrer));
    Document lib;
    lib.insert(element("/lib", 'a', 1));
    return {std::move(top), std::move(lib)};
}

// A document of one element of type "Deep" at /n/n/... `depth` levels down,
// without the elements above it.
inline Document deepSingle(int64_t depth) {
    std::string text;
    text.reserve(2 * static_cast<size_t>(depth));
    for (int64_t level = 1; level <= depth; ++level) text += "/n";
    Element e;
    e.path = Path(text);
    e.type = "Deep";
    Document d;
    d.insert(std::move(e));
    return d;
}

}  // namespace skelvane::test
