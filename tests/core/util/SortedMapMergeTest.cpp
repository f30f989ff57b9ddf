// assignAll(), addMissing() and eraseSorted() against the one-at-a-time
// operations of SortedMap.

#include "core/util/SortedMapMerge.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skelvane {
namespace {

std::vector<std::pair<std::string, int>> entries(const SortedMap<int>& m) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& [k, v] : m) out.emplace_back(k, v);
    return out;
}

// Merging a whole map in and erasing a sorted run of keys give what one
// entry after the other gives, on both sides of the size at which they
// switch from one at a time to one pass, with keys shared, interleaved and
// missing.
TEST(SortedMap, BulkMergeAndEraseAgreeWithOneAtATime) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const int range = 1 + static_cast<int>(rng() % 40);
        auto randomMap = [&](size_t count) {
            SortedMap<int> m;
            for (size_t i = 0; i < count; ++i) m[std::to_string(rng() % range)] = static_cast<int>(rng() % 100);
            return m;
        };
        SortedMap<int> target = randomMap(rng() % 30);
        const SortedMap<int> other = randomMap(rng() % 30);
        std::set<std::string> unset;
        for (size_t i = rng() % 30; i > 0; --i) unset.insert(std::to_string(rng() % range));

        SortedMap<int> assigned = target;
        assignAll(assigned, other);
        SortedMap<int> added = target;
        addMissing(added, other);
        SortedMap<int> erased = target;
        const size_t count = eraseSorted(erased, unset.begin(), unset.end());

        SortedMap<int> wantAssigned = target;
        SortedMap<int> wantAdded = target;
        for (const auto& [k, v] : other) {
            wantAssigned.insert_or_assign(k, v);
            wantAdded.try_emplace(k, v);
        }
        SortedMap<int> wantErased = target;
        size_t wantCount = 0;
        for (const std::string& k : unset) wantCount += wantErased.erase(k);

        EXPECT_EQ(entries(assigned), entries(wantAssigned)) << round;
        EXPECT_EQ(entries(added), entries(wantAdded)) << round;
        EXPECT_EQ(entries(erased), entries(wantErased)) << round;
        EXPECT_EQ(count, wantCount) << round;
    }
}

// 160,000 interleaved keys merged in, then all erased, in one pass each (one
// entry at a time this moves the array's tail once per key: minutes).
TEST(SortedMap, BulkMergeAndEraseOfManyInterleavedKeys) {
    constexpr int kCount = 160'000;
    auto key = [](int i, char side) {
        std::string k = std::to_string(1'000'000 + i);
        k += side;
        return k;
    };
    std::vector<std::pair<SharedString, int>> mine, theirs;
    std::vector<std::string> mineKeys;
    for (int i = 0; i < kCount; ++i) {
        mineKeys.push_back(key(i, 'b'));
        mine.emplace_back(mineKeys.back(), i);
        theirs.emplace_back(key(i, 'a'), -i);
    }
    SortedMap<int> m = SortedMap<int>::fromEntries(std::move(mine), KeepRepeated::First);
    const SortedMap<int> other = SortedMap<int>::fromEntries(std::move(theirs), KeepRepeated::First);
    SortedMap<int> added = m;
    addMissing(added, other);
    assignAll(m, other);
    EXPECT_TRUE(m == added);  // no key in common: both give the union
    ASSERT_EQ(m.size(), size_t{2} * kCount);
    for (int i = 0; i < kCount; ++i) {
        const auto& a = m.begin()[2 * i];
        const auto& b = m.begin()[2 * i + 1];
        ASSERT_TRUE(a.first == std::string_view(key(i, 'a')) && a.second == -i && b.second == i) << i;
    }
    EXPECT_EQ(eraseSorted(m, mineKeys.begin(), mineKeys.end()), size_t{kCount});
    EXPECT_TRUE(m == other);
}

}  // namespace
}  // namespace skelvane
