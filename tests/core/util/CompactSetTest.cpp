/*
 * Checks CompactSet, an ordered set of unique keys held behind a single pointer. It checks
 * insertion, ordering, erasure, copies and moves, and equality with std::set and between empty
 * sets.
 */
#include "core/util/CompactSet.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace skelvane {
namespace {

using Names = CompactSet<std::string>;

TEST(CompactSet, KeepsKeysOrderedAndUnique) {
    Names s;
    // The whole set fits in one pointer, including when it is empty.
    EXPECT_EQ(sizeof(s), sizeof(void*));
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.begin(), s.end());
    EXPECT_FALSE(s.contains("a"));
    EXPECT_EQ(s.erase("a"), 0u);
    EXPECT_TRUE(s.emplace("m").second);
    EXPECT_FALSE(s.insert("m").second);
    s.emplaceLast("z");
    // emplaceLast still places a key that belongs earlier into its sorted position.
    s.emplaceLast("b");  // not last: still placed in order
    s.insert(std::string("a"));
    EXPECT_EQ(std::vector<std::string>(s.begin(), s.end()), (std::vector<std::string>{"a", "b", "m", "z"}));
    EXPECT_TRUE(s.contains("b"));
    EXPECT_EQ(s.erase("b"), 1u);
    // A CompactSet compares equal to a std::set that holds the same keys.
    EXPECT_EQ(s, (std::set<std::string>{"a", "m", "z"}));
    EXPECT_EQ(s.size(), 3u);
}

TEST(CompactSet, CopiesAreIndependentAndEmptySetsAreEqual) {
    Names a{"x", "y"};
    Names b = a;
    b.insert("z");
    EXPECT_EQ(a.size(), 2u);
    EXPECT_NE(a, b);
    a = b;
    EXPECT_EQ(a, b);
    Names moved = std::move(b);
    EXPECT_EQ(moved, a);
    Names emptied{"q"};
    // A set that allocated and then became empty still compares equal to a new one.
    emptied.erase("q");  // empty, though it made its set
    EXPECT_EQ(emptied, Names());
    EXPECT_EQ(Names(), std::set<std::string>());
    a.clear();
    EXPECT_TRUE(a.empty());
    a = {"k"};
    EXPECT_EQ(a, (std::set<std::string>{"k"}));
}

}  // namespace
}  // namespace skelvane
