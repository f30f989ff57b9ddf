#include "core/model/ChildIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace skelvane {
namespace {

using Reference = std::map<std::string, std::vector<uint64_t>>;

// Every parent of the reference is found with its list (by Path and by a
// view of a child's parent part), entries hold exactly the reference's
// parents, and paths never entered are not found.
void expectSame(const ChildIndex& index, const Reference& ref) {
    ASSERT_EQ(index.size(), ref.size());
    for (const auto& [text, list] : ref) {
        const Path parent(text);
        const ChildIndex::List* found = index.find(parent);
        ASSERT_NE(found, nullptr) << text;
        EXPECT_EQ(*found, list) << text;
        const Path child = parent.child("c");
        EXPECT_EQ(index.find(PathView::parentOf(child)), found) << text;
        EXPECT_EQ(index.find(parent.appendingProperty("p")), nullptr) << text;
    }
    size_t listed = 0;
    for (const ChildIndex::Entry& e : index) {
        ASSERT_TRUE(ref.count(e.parent.str())) << e.parent.str();
        ++listed;
    }
    EXPECT_EQ(listed, ref.size());
    EXPECT_EQ(index.find(Path("/never/entered")), nullptr);
}

uint64_t hashOf(const Path& p) { return pathHash(p); }

// Rounds of entering children under parents of several depths (the root
// among them), past several table growths, then compactions that drop some
// positions and empty some lists, checked against a plain map after each.
TEST(ChildIndex, FollowsAPlainMapThroughGrowthAndCompaction) {
    std::mt19937 rng(7);
    ChildIndex index;
    Reference ref;
    uint64_t next = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 300; ++i) {
            const unsigned pick = rng() % 120;
            const std::string text = pick == 0 ? "/" : pick % 3 == 0 ? "/g" + std::to_string(pick) + "/[0]"
                                                                     : "/g" + std::to_string(pick);
            const Path parent(text);
            // Half through a Path, half through a view of a child's parent part.
            size_t k;
            if (i % 2) {
                k = index.entryFor(parent, hashOf(parent));
            } else {
                const Path child = parent.child("x");
                const PathView view = PathView::parentOf(child);
                k = index.entryFor(view, pathHash(view));
            }
            EXPECT_EQ(index.entry(k).parent, parent);
            index.entry(k).children.push_back(next);
            ref[text].push_back(next);
            ++next;
        }
        expectSame(index, ref);

        // Drop every position divisible by 3 (or 2 in odd rounds) and move
        // the rest down.
        const uint64_t step = round % 2 ? 2 : 3;
        std::vector<uint64_t> moved(next);
        uint64_t kept = 0;
        for (uint64_t p = 0; p < next; ++p) moved[p] = p % step == 0 ? ~uint64_t{0} : kept++;
        index.remap(moved, ~uint64_t{0});
        for (auto it = ref.begin(); it != ref.end();) {
            std::vector<uint64_t> list;
            for (const uint64_t p : it->second)
                if (moved[p] != ~uint64_t{0}) list.push_back(moved[p]);
            if (list.empty()) {
                it = ref.erase(it);
            } else {
                it->second = std::move(list);
                ++it;
            }
        }
        next = kept;
        expectSame(index, ref);
    }
}

TEST(ChildIndex, CopiesAreIndependentAndClearKeepsWorking) {
    ChildIndex a;
    const Path p("/a"), q("/a/[1]");
    a.entry(a.entryFor(p, hashOf(p))).children.push_back(4);
    a.entry(a.entryFor(q, hashOf(q))).children.push_back(5);
    ChildIndex b = a;
    b.entry(b.entryFor(p, hashOf(p))).children.push_back(6);
    EXPECT_EQ(*a.find(p), std::vector<uint64_t>{4});
    EXPECT_EQ(*b.find(p), (std::vector<uint64_t>{4, 6}));
    EXPECT_EQ(a.entryFor(q, hashOf(q)), 1u);  // found, not entered again
    EXPECT_EQ(a.size(), 2u);

    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.find(p), nullptr);
    a.entry(a.entryFor(q, hashOf(q))).children.push_back(9);
    EXPECT_EQ(*a.find(q), std::vector<uint64_t>{9});
    EXPECT_EQ(b.size(), 2u);

    // A compaction that empties every list leaves an empty index.
    b.remap({~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}},
            ~uint64_t{0});
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.find(p), nullptr);
}

}  // namespace
}  // namespace skelvane
