// Result lists: what the builders make of C++ results, and how the item
// functions read them (out-of-range and NULL lists included). Linked against
// the object files, since the builders are hidden in the shared library.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/capi/CData.h"
#include "core/capi/CResults.h"
#include "tests/support/CApi.h"

namespace skelvane::test {
namespace {

using namespace skelvane::capi;

// Elements at the given paths; the deque keeps their addresses stable.
const Element* element(std::deque<Element>& store, const char* path) {
    // Each call appends one element and returns its address, so a single store can hold all the
    // elements a test needs.
    Element& e = store.emplace_back();
    // Callers pass only paths that parse, so the parse result is dereferenced directly.
    e.path = *Path::parse(path);
    return &e;
}

TEST(CResults, PathsCopyEveryPathInOrder) {
    std::deque<Element> store;
    const std::vector<const Element*> elements = {element(store, "/b"), element(store, "/a/c")};
    // The texts stay in the order of the input vector and are not sorted, so /b remains at index 0
    // ahead of /a/c.
    skelvane_paths* list = makePaths(elements);
    ASSERT_NE(list, nullptr);
    store.clear();  // the list owns its texts
    EXPECT_EQ(skelvane_paths_count(list), 2u);
    EXPECT_EQ(text(skelvane_paths_at(list, 0)), "/b");
    EXPECT_EQ(text(skelvane_paths_at(list, 1)), "/a/c");
    // An index equal to the count yields NULL rather than an item.
    EXPECT_EQ(skelvane_paths_at(list, 2), nullptr);
    skelvane_paths_free(list);

    // The overload that takes Path values builds the same kind of list as the one that takes
    // element pointers.
    skelvane_paths* fromPaths = makePaths(std::vector<Path>{*Path::parse("/x")});
    EXPECT_EQ(text(skelvane_paths_at(fromPaths, 0)), "/x");
    skelvane_paths_free(fromPaths);

    // An empty result is an empty list, not NULL.
    skelvane_paths* empty = makePaths(std::vector<const Element*>{});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(skelvane_paths_count(empty), 0u);
    skelvane_paths_free(empty);
}

TEST(CResults, PairsHandOutNullForAMissingSide) {
    std::deque<Element> store;
    const Element* a = element(store, "/a");
    const Element* b = element(store, "/b");
    // Either side of a pair may be missing. The item functions hand out NULL for that side, and
    // text() renders NULL as <null>, as the expected table shows.
    skelvane_pairs* list = makePairs({{a, b}, {a, nullptr}, {nullptr, b}});
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(skelvane_pairs_count(list), 3u);
    const struct {
        const char* left;
        const char* right;
    } expected[] = {{"/a", "/b"}, {"/a", "<null>"}, {"<null>", "/b"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(text(skelvane_pairs_left(list, i)), expected[i].left) << i;
        EXPECT_EQ(text(skelvane_pairs_right(list, i)), expected[i].right) << i;
    }
    // Past the last pair, both sides read NULL.
    EXPECT_EQ(skelvane_pairs_left(list, 3), nullptr);
    EXPECT_EQ(skelvane_pairs_right(list, 3), nullptr);
    skelvane_pairs_free(list);
}

TEST(CResults, GroupsAndAggregatesInKeyOrder) {
    std::deque<Element> store;
    const Element* a = element(store, "/a");
    const Element* b = element(store, "/b");
    // The groups come in as y then x, but the list orders them by key, so x is index 0. Members
    // keep their given order, /b before /a, and an empty group still gets an entry.
    skelvane_groups* groups = makeGroups({{"y", {b, a}}, {"x", {}}});
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(skelvane_groups_count(groups), 2u);
    EXPECT_EQ(text(skelvane_groups_key(groups, 0)), "x");
    EXPECT_EQ(skelvane_groups_size(groups, 0), 0u);
    EXPECT_EQ(text(skelvane_groups_key(groups, 1)), "y");
    EXPECT_EQ(skelvane_groups_size(groups, 1), 2u);
    EXPECT_EQ(text(skelvane_groups_member(groups, 1, 0)), "/b");
    EXPECT_EQ(text(skelvane_groups_member(groups, 1, 1)), "/a");
    // A member index past a group's size and a group index past the count both give NULL; the size
    // of a missing group reads 0.
    EXPECT_EQ(skelvane_groups_member(groups, 1, 2), nullptr);
    EXPECT_EQ(skelvane_groups_member(groups, 2, 0), nullptr);
    EXPECT_EQ(skelvane_groups_size(groups, 2), 0u);
    EXPECT_EQ(skelvane_groups_key(groups, 2), nullptr);
    skelvane_groups_free(groups);

    // Aggregates are also sorted by key: k1 with -1.0 comes before k2 with 2.5.
    skelvane_agg* agg = makeAgg({{"k2", 2.5}, {"k1", -1.0}});
    ASSERT_NE(agg, nullptr);
    ASSERT_EQ(skelvane_agg_count(agg), 2u);
    EXPECT_EQ(text(skelvane_agg_key(agg, 0)), "k1");
    EXPECT_EQ(skelvane_agg_value(agg, 0), -1.0);
    EXPECT_EQ(text(skelvane_agg_key(agg, 1)), "k2");
    EXPECT_EQ(skelvane_agg_value(agg, 1), 2.5);
    // An out-of-range value reads 0.0, which looks like a stored zero, so callers go by the count.
    EXPECT_EQ(skelvane_agg_value(agg, 2), 0.0);
    EXPECT_EQ(skelvane_agg_key(agg, 2), nullptr);
    skelvane_agg_free(agg);
}

TEST(CResults, IndicesServeAsARowList) {
    // Order and duplicates are kept: 4, 0, 4.
    skelvane_indices* list = makeIndices({4, 0, 4});
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(skelvane_indices_count(list), 3u);
    std::vector<size_t> scratch;
    // rowList reads the index list with the help of the scratch vector, and its result
    // dereferences to the same three rows.
    EXPECT_EQ(*rowList(*list, scratch), (std::vector<size_t>{4, 0, 4}));
    // Past the end reads 0, the same as a stored row 0.
    EXPECT_EQ(skelvane_indices_at(list, 3), 0u);
    skelvane_indices_free(list);
}

}  // namespace
}  // namespace skelvane::test
