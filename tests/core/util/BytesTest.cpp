#include "core/util/Bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace skelvane::util {
namespace {

// The little-endian number of `width` bytes at p, byte by byte.
uint64_t reference(const uint8_t* p, size_t width) {
    uint64_t v = 0;
    for (size_t k = width; k-- > 0;) v = v << 8 | p[k];
    return v;
}

// Every width at every offset of a buffer: a load reads exactly the bytes
// there, least significant first, and a store writes exactly those bytes.
TEST(Bytes, LoadsAndStoresAtEveryOffsetAndWidth) {
    std::array<uint8_t, 24> buf{};
    for (size_t k = 0; k < buf.size(); ++k) buf[k] = static_cast<uint8_t>(0x11 * (k + 1) + (k >> 3));
    for (size_t at = 0; at + 8 <= buf.size(); ++at) {
        const uint8_t* p = buf.data() + at;
        EXPECT_EQ(load16(p), reference(p, 2)) << at;
        EXPECT_EQ(load32(p), reference(p, 4)) << at;
        EXPECT_EQ(load64(p), reference(p, 8)) << at;
        EXPECT_EQ(load<int16_t>(p), static_cast<int16_t>(reference(p, 2))) << at;

        for (size_t width : {2, 4, 8}) {
            std::array<uint8_t, 24> out;
            out.fill(0xEE);
            const uint64_t v = 0x0123456789ABCDEFull;
            if (width == 2) store16(out.data() + at, static_cast<uint16_t>(v));
            if (width == 4) store32(out.data() + at, static_cast<uint32_t>(v));
            if (width == 8) store64(out.data() + at, v);
            const uint64_t kept = width == 8 ? v : v & ((uint64_t{1} << (8 * width)) - 1);
            EXPECT_EQ(reference(out.data() + at, width), kept) << at << " " << width;
            for (size_t k = 0; k < out.size(); ++k)
                if (k < at || k >= at + width) {
                    EXPECT_EQ(out[k], 0xEE) << at << " " << width << " " << k;
                }
        }
    }
}

TEST(Bytes, FloatingPointRoundTripsAtAnyAlignment) {
    std::array<uint8_t, 16> buf{};
    for (size_t at = 0; at < 8; ++at) {
        store(buf.data() + at, -1.5f);
        EXPECT_EQ(load<float>(buf.data() + at), -1.5f);
        EXPECT_EQ(load32(buf.data() + at), 0xBFC00000u);
        store(buf.data() + at, 0.1);
        EXPECT_EQ(load<double>(buf.data() + at), 0.1);
    }
}

// Every length across the branches (one byte, overlapping 2-, 4- and 8-byte
// loads, memcmp), with a difference at each position, and texts inside a
// larger buffer so that the loads near the ends are exercised.
TEST(Bytes, SameBytesAgreesWithStringEquality) {
    const std::string base = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";
    for (size_t n = 0; n <= 40; ++n) {
        const std::string a = base.substr(0, n);
        std::string b = a;
        EXPECT_TRUE(sameBytes(a, b)) << n;
        for (size_t k = 0; k < n; ++k) {
            b[k] ^= 0x20;
            EXPECT_FALSE(sameBytes(a, b)) << n << " " << k;
            b[k] = a[k];
        }
        if (n > 0) {
            EXPECT_FALSE(sameBytes(a, std::string_view(b).substr(0, n - 1))) << n;
        }
        EXPECT_TRUE(sameBytes(std::string_view(base).substr(1, n), base.substr(1, n))) << n;
    }
}

}  // namespace
}  // namespace skelvane::util
