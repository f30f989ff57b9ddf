#include "core/util/InlineVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace skelvane {
namespace {

// Random operations applied to an InlineVector and a std::vector side by side
// must leave equal contents, across the inline limit in both directions and
// through copies and moves of inline and heap-held contents.
TEST(InlineVector, BehavesAsStdVector) {
    std::mt19937_64 rng(5);
    for (int round = 0; round < 200; ++round) {
        InlineVector<uint8_t, 4> a;
        std::vector<uint8_t> b;
        for (int step = 0; step < 40; ++step) {
            const auto x = static_cast<uint8_t>(rng());
            switch (rng() % 11) {
                case 0: a.push_back(x); b.push_back(x); break;
                case 1: {
                    const size_t n = rng() % 12;
                    a.resize(n);
                    b.resize(n);
                    break;
                }
                case 2: {
                    const size_t n = rng() % 12;
                    a.assign(n, x);
                    b.assign(n, x);
                    break;
                }
                case 3: {
                    const std::vector<uint8_t> more(rng() % 7, x);
                    const size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
                    a.insert(a.begin() + at, more.begin(), more.end());
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
                    break;
                }
                case 4: {
                    InlineVector<uint8_t, 4> copy(a);
                    a = std::move(copy);
                    EXPECT_TRUE(copy.empty());
                    break;
                }
                case 5: {
                    InlineVector<uint8_t, 4> moved(std::move(a));
                    EXPECT_TRUE(a.empty());
                    a = moved;
                    break;
                }
                case 6:
                    if (!b.empty()) {
                        a.push_back(a[0]);  // an element of itself, also when it grows
                        b.push_back(b[0]);
                    }
                    break;
                case 7: a = InlineVector<uint8_t, 4>(b); break;
                case 9: {
                    // From a source with room past its n elements, into
                    // inline or heap storage.
                    const size_t n = rng() % 8;
                    std::vector<uint8_t> source(n + 4, x);
                    for (size_t k = 0; k < source.size(); ++k) source[k] = static_cast<uint8_t>(x + k);
                    a.assignFromPadded(source.data(), n);
                    b.assign(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(n));
                    break;
                }
                case 8: {
                    // Copied into a vector that holds a heap buffer, small
                    // contents included, and then grown from there.
                    InlineVector<uint8_t, 4> big(9, x);
                    big = a;
                    a = std::move(big);
                    break;
                }
                default:
                    a.clear();
                    b.clear();
                    break;
            }
            ASSERT_EQ(a, b) << "round " << round << " step " << step;
            ASSERT_EQ(a.size(), b.size());
        }
    }
}

// Counts are 32-bit: more elements are refused before anything is
// allocated, and the contents stay.
TEST(InlineVector, RefusesMoreElementsThanItsCountsHold) {
    InlineVector<uint8_t, 16> v{1, 2, 3};
    const size_t tooMany = size_t{UINT32_MAX} + 1;
    EXPECT_THROW(v.reserve(tooMany), std::length_error);
    EXPECT_THROW(v.resize(tooMany), std::length_error);
    EXPECT_THROW(v.assign(tooMany, uint8_t{7}), std::length_error);
    EXPECT_EQ(v, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace skelvane
