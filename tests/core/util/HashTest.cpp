#include "core/util/Hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace skelvane::util {
namespace {

// The hash reads the last bytes of a text with loads that overlap; it must
// depend on the text's bytes alone, never on the bytes around it.
TEST(Hash, DependsOnlyOnTheBytesOfTheText) {
    for (size_t n = 0; n <= 40; ++n) {
        std::string a(n + 16, 'x'), b(n + 16, 'y');
        for (size_t k = 0; k < n; ++k) a[8 + k] = b[8 + k] = static_cast<char>('a' + k % 26);
        EXPECT_EQ(hashBytes(std::string_view(a).substr(8, n)), hashBytes(std::string_view(b).substr(8, n))) << n;
    }
}

// Changing any one byte, or the length, changes the hash; the low and the
// high halves (home slot and tag) each tell the texts apart.
TEST(Hash, EveryByteAndTheLengthCount) {
    for (size_t n = 1; n <= 40; ++n) {
        std::string s(n, '\0');
        for (size_t k = 0; k < n; ++k) s[k] = static_cast<char>('A' + k);
        const uint64_t h = hashBytes(s);
        EXPECT_NE(h, hashBytes(std::string_view(s).substr(0, n - 1))) << n;
        for (size_t k = 0; k < n; ++k) {
            std::string t = s;
            t[k] ^= 1;
            const uint64_t g = hashBytes(t);
            EXPECT_NE(uint32_t(g), uint32_t(h)) << n << " " << k;
            EXPECT_NE(g >> 32, h >> 32) << n << " " << k;
        }
    }
}

// Chained through the seed, the same bytes split otherwise hash otherwise,
// and so do the same texts in another order.
TEST(Hash, SeedChainsTexts) {
    const auto pair = [](std::string_view a, std::string_view b) { return hashBytes(b, hashBytes(a)); };
    std::set<uint64_t> seen = {pair("ab", "c"), pair("a", "bc"), pair("abc", ""), pair("", "abc"),
                               pair("c", "ab"), hashBytes("abc")};
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(pair("ab", "c"), pair("ab", "c"));
}

}  // namespace
}  // namespace skelvane::util
