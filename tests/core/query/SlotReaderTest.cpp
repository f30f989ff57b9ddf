#include "core/query/SlotReader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/model/Document.h"

namespace skelvane {
namespace {

// Random documents of a few elements, connections and many glob links whose
// patterns overlap (stars, "**", anonymous segments, patterns that do not
// parse, two slot names): every slot read through the reader's glob-link
// index gives what readSlot gives, which asks Document::findIncoming and so
// tests the links one by one in their order of adding. Paths without an
// element are read through readMissing with their hash.
TEST(SlotReader, IndexedGlobLinksAgreeWithFindIncoming) {
    const std::vector<std::string> segs = {"a", "b", "ab", "ba", "[0]", "[1]"};
    const std::vector<std::string> patSegs = {"a", "b", "*", "a*", "*b", "[*]", "**", "ab", "a*b", "-"};
    const char* slots[] = {"x", "y"};
    std::mt19937 rng(77);
    auto randomSegments = [&](size_t maxDepth) {
        std::vector<std::string> out;
        for (size_t k = 1 + rng() % maxDepth; k > 0; --k) out.push_back(segs[rng() % segs.size()]);
        return out;
    };
    size_t fed = 0;
    for (int round = 0; round < 300; ++round) {
        Document d;
        for (int k = 0; k < 4; ++k) {
            ElementHandle src = d.append(Path("/src" + std::to_string(k)), "t");
            src.set("x", Value(float(k) + 0.5f));
            src.set("y", Value(float(k) + 10.5f));
        }
        std::vector<Path> paths;
        for (int k = 0; k < 12; ++k) {
            const Path p(randomSegments(3), std::nullopt);
            paths.push_back(p);
            if (rng() % 3 == 0) continue;
            Element e;
            e.path = p;
            e.type = "t";
            d.insert(std::move(e));
        }
        for (int k = 0; k < 2; ++k)
            d.connect(Path("/src" + std::to_string(rng() % 4) + ".x"),
                      paths[rng() % paths.size()].appendingProperty(slots[rng() % 2]));
        for (int k = 0; k < 16; ++k) {
            std::string pattern;
            for (size_t n = rng() % 4; n > 0; --n) pattern += "/" + patSegs[rng() % patSegs.size()];
            if (pattern.empty()) pattern = "/";
            d.addGlobLink(Path("/src" + std::to_string(rng() % 4) + "." + slots[rng() % 2]),
                          pattern + "." + slots[rng() % 2]);
        }
        SlotReader reader(d, 0.0);
        for (const Path& p : paths)
            for (const char* slot : slots) {
                const Element* e = d.element(p);
                const Value expected = readSlot(d, p.appendingProperty(slot), e, 0.0);
                fed += !(expected == Value());
                if (e) {
                    ASSERT_EQ(reader.read(p, e, slot), expected) << p.str() << "." << slot;
                } else {
                    ASSERT_EQ(reader.readMissing(p, p.segments.size(), pathHash(p), slot), expected)
                        << p.str() << "." << slot;
                }
            }
    }
    EXPECT_GT(fed, 500u);  // the links feed many of the slots read
}

}  // namespace
}  // namespace skelvane
