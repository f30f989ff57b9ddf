/*
 * Checks SubtreeSet against a plain answer built from Path::isAncestorOf over every held path:
 * contains means a held path equals the asked one, covers means some held path is it or lies above
 * it, and coversStrictly means some held path lies above it. forEachCover must report the depth,
 * in segments, of every covering held path, in ascending order. A second test fills one level with
 * many siblings and checks that text prefixes of sibling names do not count as covering.
 */
#include "core/model/SubtreeSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace skelvane {
namespace {

// Every answer against the plain prefix test, over held paths of several
// depths (the root among them or not) and asked paths at, under, beside and
// above them, with and without property parts.
TEST(SubtreeSet, AnswersLikeThePrefixTest) {
    const std::vector<std::string> asked = {"/",          "/a",         "/a/b",     "/a/b/c", "/a/b/c/d.x",
                                            "/a/bc",      "/ab/c",      "/x/y.z",   "/x/y/z", "/x",
                                            "/a/b/c/d/e", "/q/r/s/t/u", "/a/[3]/b", "/a/[3]"};
    const std::vector<std::vector<std::string>> sets = {
        {}, {"/a/b"}, {"/a/b", "/a/b/c", "/x/y.z"}, {"/", "/q/r/s"}, {"/a/[3]", "/ab", "/a/b/c/d"}};
    for (const std::vector<std::string>& texts : sets) {
        std::vector<Path> held;
        for (const std::string& t : texts) held.emplace_back(t);
        SubtreeSet set;
        // A first add returns true and a repeat returns false; size counts each path once.
        for (const Path& h : held) EXPECT_TRUE(set.add(h));
        for (const Path& h : held) EXPECT_FALSE(set.add(h)) << h.str();
        EXPECT_EQ(set.size(), held.size());
        EXPECT_EQ(set.empty(), held.empty());
        for (const std::string& text : asked) {
            const Path p(text);
            bool contains = false;
            bool covers = false;
            bool strictly = false;
            std::vector<size_t> depths;
            for (const Path& h : held) {
                // isAncestorOf also holds for the path itself: a cover of equal depth is the same
                // path, and a shallower one covers it strictly.
                if (!h.isAncestorOf(p)) continue;
                covers = true;
                const bool same = h.segments.size() == p.segments.size();
                contains |= same;
                strictly |= !same;
                depths.push_back(h.segments.size());
            }
            // Depths are sorted because forEachCover is expected to report them from shallow to
            // deep.
            std::sort(depths.begin(), depths.end());
            std::vector<size_t> seen;
            set.forEachCover(p, [&](size_t depth) { seen.push_back(depth); });
            const std::string at = text + " in set of " + std::to_string(held.size());
            EXPECT_EQ(set.contains(p), contains) << at;
            EXPECT_EQ(set.covers(p), covers) << at;
            EXPECT_EQ(set.coversStrictly(p), strictly) << at;
            EXPECT_EQ(seen, depths) << at;
        }
    }
}

TEST(SubtreeSet, ManyPathsOfOneDepth) {
    std::vector<Path> held;
    // Only even numbers are held, from item_0 up to item_998.
    for (int i = 0; i < 500; ++i) held.emplace_back("/g/item_" + std::to_string(i * 2));
    SubtreeSet set;
    for (const Path& h : held) set.add(h);
    for (int i = 0; i < 1000; ++i) {
        const Path p("/g/item_" + std::to_string(i) + "/leaf.in");
        // Odd names such as item_1 share their start with held names like item_10 but are not
        // covered; a leaf with a property part is never contained itself.
        EXPECT_EQ(set.covers(p), i % 2 == 0) << p.str();
        EXPECT_FALSE(set.contains(p));
    }
}

}  // namespace
}  // namespace skelvane
