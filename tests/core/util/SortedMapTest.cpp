#include "core/util/SortedMap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace skelvane {
namespace {

// The map's entries in order, and those of a std::map, for comparison.
template <typename Map>
std::vector<std::pair<std::string, int>> entries(const Map& m) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& [k, v] : m) out.emplace_back(k, v);
    return out;
}

// Random operations applied to a SortedMap and a std::map side by side. Keys
// include a zero byte and bytes above 0x7F, which order after ASCII as
// std::string orders them.
TEST(SortedMap, BehavesAsStdMap) {
    std::mt19937 rng(7);
    const std::vector<std::string> keys = {"", "a", "ab", "b", "B", "z", "\xC3\xA9", std::string("a\0b", 3), "long key past SSO 0123456789"};
    for (int round = 0; round < 50; ++round) {
        SortedMap<int> flat;
        std::map<std::string, int> ref;
        for (int step = 0; step < 200; ++step) {
            const std::string& k = keys[rng() % keys.size()];
            const int v = static_cast<int>(rng() % 1000);
            switch (rng() % 6) {
                case 0: {
                    const auto a = flat.try_emplace(k, v);
                    const auto b = ref.try_emplace(k, v);
                    ASSERT_EQ(a.second, b.second);
                    ASSERT_EQ(a.first->second, b.first->second);
                    break;
                }
                case 1: {
                    const auto a = flat.insert_or_assign(k, v);
                    const auto b = ref.insert_or_assign(k, v);
                    ASSERT_EQ(a.second, b.second);
                    break;
                }
                case 2:
                    ASSERT_EQ(flat.erase(k), ref.erase(k));
                    break;
                case 3:
                    flat[k] += v;
                    ref[k] += v;
                    break;
                case 4: {
                    const auto a = flat.find(k);
                    const auto b = ref.find(k);
                    ASSERT_EQ(a == flat.end(), b == ref.end());
                    if (b != ref.end()) {
                        ASSERT_EQ(a->second, b->second);
                    }
                    break;
                }
                default: {
                    const auto a = flat.find(k);
                    if (a != flat.end()) flat.erase(a);
                    ref.erase(k);
                    break;
                }
            }
            ASSERT_EQ(flat.size(), ref.size());
            ASSERT_EQ(flat.contains(k), ref.contains(k));
        }
        EXPECT_EQ(entries(flat), entries(ref));
    }
}

TEST(SortedMap, AtThrowsForMissingKey) {
    SortedMap<int> m{{"x", 1}};
    EXPECT_EQ(m.at("x"), 1);
    EXPECT_THROW(m.at("y"), std::out_of_range);
}

// fromEntries sorts entries in any order and keeps the first or the last of
// a repeated key, whatever the input order of the others.
TEST(SortedMap, FromEntriesSortsAndResolvesRepeats) {
    using Map = SortedMap<int>;
    const std::vector<Map::value_type> input = {{"b", 1}, {"a", 2}, {"b", 3}, {"c", 4}, {"a", 5}, {"b", 6}};
    EXPECT_EQ(entries(Map::fromEntries(input, KeepRepeated::First)),
              (std::vector<std::pair<std::string, int>>{{"a", 2}, {"b", 1}, {"c", 4}}));
    EXPECT_EQ(entries(Map::fromEntries(input, KeepRepeated::Last)),
              (std::vector<std::pair<std::string, int>>{{"a", 5}, {"b", 6}, {"c", 4}}));
    // Already ascending: taken as it is; a repeat at the end is still caught.
    EXPECT_EQ(entries(Map::fromEntries({{"a", 1}, {"b", 2}, {"b", 3}}, KeepRepeated::Last)),
              (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 3}}));
    EXPECT_TRUE(Map::fromEntries({}, KeepRepeated::Last).empty());
}

// Array indexes as keys ("0" .. "99999", the order a JSON array gives) sort
// once rather than being inserted one by one.
// An array already in key order becomes the map as it is (its block is
// taken over); any other is sorted with the repeats resolved.
TEST(SortedMap, FromArrayTakesOverOrderedArrays) {
    CompactVector<SortedMap<int>::value_type> ordered;
    ordered.emplace_back("a", 1);
    ordered.emplace_back("b", 2);
    const auto* block = ordered.data();
    const SortedMap<int> taken = SortedMap<int>::fromArray(std::move(ordered), KeepRepeated::Last);
    EXPECT_EQ(taken.begin(), block);
    EXPECT_EQ(entries(taken), (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}}));

    CompactVector<SortedMap<int>::value_type> mixed;
    mixed.emplace_back("b", 1);
    mixed.emplace_back("a", 2);
    mixed.emplace_back("b", 3);
    EXPECT_EQ(entries(SortedMap<int>::fromArray(std::move(mixed), KeepRepeated::Last)),
              (std::vector<std::pair<std::string, int>>{{"a", 2}, {"b", 3}}));
}

TEST(SortedMap, FromEntriesManyKeys) {
    using Map = SortedMap<int>;
    std::vector<Map::value_type> input;
    for (int i = 0; i < 100000; ++i) input.emplace_back(std::to_string(i), i);
    const Map m = Map::fromEntries(std::move(input), KeepRepeated::First);
    ASSERT_EQ(m.size(), 100000u);
    EXPECT_EQ(m.begin()->first, "0");
    EXPECT_EQ((m.begin() + 1)->first, "1");
    EXPECT_EQ((m.begin() + 2)->first, "10");
    EXPECT_EQ(m.at("99999"), 99999);
}

}  // namespace
}  // namespace skelvane
