#include "core/util/FlatTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace skelvane::util {
namespace {

// A set of nonzero keys (0 marks a free slot) on the shared shape, whose
// home function crowds every key into the last three slots: probes collide,
// run past each other and wrap around the end. It reads the table size, as
// the document's path index does, so growing must put the new array in place
// before asking for homes.
class CrowdedSet {
public:
    bool insert(uint32_t key) {
        if ((size_ + 1) * 2 > slots_.size())
            rehash(slots_, slots_.size() * 2, uint32_t{0}, isFree, [this](uint32_t s) { return home(s); });
        const Probe p = probe(slots_.data(), slots_.size() - 1, home(key), isFree, [key](uint32_t s) { return s == key; });
        if (p.found) return false;
        slots_[p.slot] = key;
        ++size_;
        return true;
    }
    bool contains(uint32_t key) const {
        return probe(slots_.data(), slots_.size() - 1, home(key), isFree, [key](uint32_t s) { return s == key; })
            .found;
    }
    size_t capacity() const { return slots_.size(); }

private:
    static bool isFree(uint32_t s) { return s == 0; }
    size_t home(uint32_t key) const { return slots_.size() - 1 - key % 3; }

    std::vector<uint32_t> slots_ = std::vector<uint32_t>(4, 0);
    size_t size_ = 0;
};

TEST(FlatTable, FindsEveryKeyUnderCollisionsAndGrowth) {
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        CrowdedSet table;
        std::set<uint32_t> model;
        for (int step = 0; step < 150; ++step) {
            const uint32_t key = 1 + rng() % 300;
            ASSERT_EQ(table.insert(key), model.insert(key).second) << round << " " << step;
            ASSERT_LE(model.size() * 2, table.capacity());
            for (uint32_t k = 1; k <= 300; ++k) ASSERT_EQ(table.contains(k), model.count(k) == 1) << k;
        }
    }
}

// A probe stops at the first free slot on its way, also past the end, and
// a key known to be absent goes there.
TEST(FlatTable, ProbeStopsAtTheFirstFreeSlotAndWraps) {
    const std::vector<uint32_t> slots = {0, 5, 0, 7, 8, 9, 1, 2};
    const auto isFree = [](uint32_t s) { return s == 0; };
    const auto is = [](uint32_t key) { return [key](uint32_t s) { return s == key; }; };
    EXPECT_EQ(probe(slots.data(), 7, 3, isFree, is(9)).slot, 5u);
    EXPECT_TRUE(probe(slots.data(), 7, 3, isFree, is(9)).found);
    EXPECT_EQ(probe(slots.data(), 7, 6, isFree, is(5)).slot, 0u);  // the free slot after wrapping, before 5
    EXPECT_FALSE(probe(slots.data(), 7, 6, isFree, is(5)).found);
    EXPECT_EQ(probe(slots.data(), 7, 8 + 1, isFree, is(5)).slot, 1u);  // the home is taken modulo the size
    EXPECT_EQ(freeSlot(slots.data(), 7, 3, isFree), 0u);
    EXPECT_EQ(freeSlot(slots.data(), 7, 2, isFree), 2u);
}

TEST(FlatTable, HalfFullSlots) {
    EXPECT_EQ(halfFullSlots(0), 16u);
    EXPECT_EQ(halfFullSlots(8), 16u);
    EXPECT_EQ(halfFullSlots(9), 32u);
    EXPECT_EQ(halfFullSlots(1000), 2048u);
    EXPECT_EQ(halfFullSlots(1, 1), 2u);
    EXPECT_EQ(halfFullSlots(100, 1024), 1024u);
}

}  // namespace
}  // namespace skelvane::util
