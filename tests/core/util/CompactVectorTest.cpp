#include "core/util/CompactVector.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace skelvane {
namespace {

// Random operations applied to a CompactVector and a std::vector side by
// side; strings long enough to own heap blocks, so that the sanitizers see
// any element that is lost, freed twice or read after a move.
TEST(CompactVector, BehavesAsStdVector) {
    std::mt19937 rng(5);
    auto text = [&] { return std::string(10 + rng() % 30, static_cast<char>('a' + rng() % 26)); };
    for (int round = 0; round < 200; ++round) {
        CompactVector<std::string> a;
        std::vector<std::string> b;
        for (int op = 0; op < 60; ++op) {
            switch (rng() % 9) {
                case 0:
                case 1: {
                    const std::string s = text();
                    a.push_back(s);
                    b.push_back(s);
                    break;
                }
                case 2:
                    if (!b.empty()) {  // an element of the vector itself, as the block grows
                        const size_t k = rng() % b.size();
                        a.push_back(a[k]);
                        b.push_back(b[k]);
                    }
                    break;
                case 3:
                    a.clear();
                    b.clear();
                    break;
                case 4: {
                    CompactVector<std::string> copy(a);
                    a = copy;
                    break;
                }
                case 5: {
                    CompactVector<std::string> moved(std::move(a));
                    a = std::move(moved);
                    break;
                }
                case 6: {
                    std::vector<std::string> v(rng() % 4, text());
                    b = v;
                    a = std::move(v);
                    break;
                }
                case 7:
                    a.emplace_back(3, 'z');
                    b.emplace_back(3, 'z');
                    break;
                case 8:
                    a.reserve(rng() % 16);
                    break;
            }
            ASSERT_EQ(a.size(), b.size());
            ASSERT_EQ(a, b);
            ASSERT_EQ(a.empty(), b.empty());
            if (!b.empty()) {
                ASSERT_EQ(a.front(), b.front());
                ASSERT_EQ(a.back(), b.back());
            }
        }
    }
}

// Insertions and removals anywhere, side by side with a std::vector; the
// inserted value is sometimes an element of the vector itself, while the
// block may grow under it.
TEST(CompactVector, InsertsAndErasesAsStdVector) {
    std::mt19937 rng(11);
    auto text = [&] { return std::string(16 + rng() % 30, static_cast<char>('a' + rng() % 26)); };
    for (int round = 0; round < 200; ++round) {
        CompactVector<std::string> a;
        std::vector<std::string> b;
        for (int op = 0; op < 60; ++op) {
            const size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
            switch (rng() % 3) {
                case 0: {
                    const std::string s = text();
                    ASSERT_EQ(*a.emplace(a.data() + at, s), s);
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), s);
                    break;
                }
                case 1:
                    if (!b.empty()) {
                        const size_t k = rng() % b.size();
                        a.emplace(a.data() + at, a[k]);
                        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), std::string(b[k]));
                    }
                    break;
                case 2:
                    if (at < b.size()) {
                        const std::string* next = a.erase(a.data() + at);
                        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
                        ASSERT_EQ(next, a.data() + at);
                    }
                    break;
            }
            ASSERT_EQ(a, b);
        }
    }
}

TEST(CompactVector, EmptyHoldsNoBlockAndComparesByElements) {
    CompactVector<std::string> empty;
    EXPECT_EQ(sizeof(empty), sizeof(void*));
    EXPECT_EQ(empty.begin(), empty.end());
    EXPECT_EQ(empty.capacity(), 0u);
    CompactVector<std::string> ab{"a", "b"};
    EXPECT_EQ(ab, (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(ab, (CompactVector<std::string>{"a"}));
    EXPECT_NE(ab, (CompactVector<std::string>{"a", "c"}));
    ab.clear();
    EXPECT_EQ(ab, empty);
}

// A copy that throws halfway leaves nothing behind (the leak checker sees
// the elements already made).
struct Fragile {
    std::string text;
    explicit Fragile(std::string t) : text(std::move(t)) {}
    Fragile(const Fragile& other) : text(other.text) {
        if (text == "bad") throw std::runtime_error("copy");
    }
    Fragile(Fragile&&) noexcept = default;
    bool operator==(const Fragile&) const = default;
};

TEST(CompactVector, ACopyThatThrowsLeavesNothing) {
    std::vector<Fragile> items;
    items.emplace_back(std::string(40, 'x'));
    items.emplace_back("bad");
    EXPECT_THROW(CompactVector<Fragile>{items}, std::runtime_error);
    CompactVector<Fragile> held;
    held.emplace_back(std::string(40, 'y'));
    const Fragile bad("bad");
    EXPECT_THROW(held.push_back(bad), std::runtime_error);  // needs a bigger block
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].text, std::string(40, 'y'));
}

}  // namespace
}  // namespace skelvane
