/*
 * Tests compress and decompress against fixed byte outputs and against referenceCompress, a plain
 * greedy parser that defines the exact stream. The stream is an 8-byte little-endian length, then
 * groups of up to eight items, each group led by a flag byte. Bit k of that byte set means item k
 * is a 3-byte match (distance minus one in two little-endian bytes, then length minus four); clear
 * means a single literal byte. Seeded generators give random, text-like, periodic and
 * record-shaped inputs so every run checks the same data. Later tests give decompress empty,
 * truncated, corrupted and malformed streams; it must return no value, or a string of exactly the
 * declared size.
 */
#include "core/formats/Compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace skelvane {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Lays out n little-endian in 8 bytes, the stream's size header; for example header(12) is 0C
// followed by seven zero bytes.
Bytes header(uint64_t n) {
    Bytes b;
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<uint8_t>(n >> (8 * k)));
    return b;
}

// Takes a by value so the caller's vector is left as it was and the joined copy is returned.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The compressor written out plainly: full-length signed chain table, no
// shortcuts. The real one must give the same bytes.
std::string referenceCompress(const std::string& s) {
    const auto n = static_cast<int64_t>(s.size());
    // Read as unsigned bytes so the hash and the compares see values 0 to 255, whatever the
    // signedness of char.
    const auto* in = reinterpret_cast<const uint8_t*>(s.data());
    Bytes out = header(s.size());
    // An empty input is the header alone, with no flag byte.
    if (n == 0) return str(out);
    // head holds the newest position per hash value and chain the previous position with the same
    // hash; -1 ends a list.
    std::vector<int64_t> head(65536, -1), chain(static_cast<size_t>(n), -1);
    auto hash = [&](int64_t p) {
        const uint32_t w = uint32_t{in[p]} | uint32_t{in[p + 1]} << 8 | uint32_t{in[p + 2]} << 16 |
                           uint32_t{in[p + 3]} << 24;
        // The top 16 bits of the 32-bit product are kept, so the result always indexes one of
        // head's 65536 slots.
        return (w * 0x9E3779B1u) >> 16;
    };
    auto enter = [&](int64_t p) {
        // Fewer than four bytes left cannot be hashed, so the last three positions are never
        // entered.
        if (p + 4 > n) return;
        chain[p] = head[hash(p)];
        head[hash(p)] = p;
    };
    int64_t i = 0;
    size_t flagPos = 0;
    // Starting at 8 makes the first item open a group.
    int items = 8;
    while (i < n) {
        if (items == 8) {
            flagPos = out.size();
            out.push_back(0);
            items = 0;
        }
        int64_t best = 0, bestPos = 0;
        if (i + 4 <= n) {
            // Chains run from newer to older positions, so the walk stops at the first candidate
            // older than 65536 bytes.
            const int64_t windowStart = std::max<int64_t>(0, i - 65536);
            // The length byte stores length minus four, so 259 is the longest match it can hold.
            const int64_t limit = std::min<int64_t>(n - i, 259);
            int64_t c = head[hash(i)];
            for (int tries = 0; tries < 64 && c != -1 && c >= windowStart; ++tries) {
                int64_t len = 0;
                while (len < limit && in[c + len] == in[i + len]) ++len;
                // Only a strictly longer match replaces the best. Since the walk starts at the
                // nearest candidate, the nearest of equally long matches wins.
                if (len > best) {
                    best = len;
                    bestPos = c;
                    if (len == limit) break;
                }
                c = chain[c];
            }
        }
        if (best >= 4) {
            // Literals leave their bit clear, so a group of eight literals has flag byte 0.
            out[flagPos] |= static_cast<uint8_t>(1 << items);
            // Storing distance minus one lets distance 65536 fit in two bytes as FF FF.
            const int64_t d = i - bestPos - 1;
            out.push_back(static_cast<uint8_t>(d));
            out.push_back(static_cast<uint8_t>(d >> 8));
            out.push_back(static_cast<uint8_t>(best - 4));
            // Every position a match covers is entered, so later searches can reach back into it.
            for (int64_t p = i; p < i + best; ++p) enter(p);
            i += best;
        } else {
            out.push_back(in[i]);
            enter(i);
            ++i;
        }
        ++items;
    }
    return str(out);
}

// Generators of test inputs, each a mix of what the codec meets.
std::string randomBytes(std::mt19937_64& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::string textLike(std::mt19937_64& rng, size_t n) {
    static const char* words[] = {"element", "/world/sphere", "radius", "float3", "def", "over",
                                  "connect", "\"name\": ", "{", "}", "[", "]", "0.5", "1.25e3", "\n    "};
    std::string s;
    while (s.size() < n) {
        s += words[rng() % std::size(words)];
        if (rng() % 4 == 0) s += static_cast<char>('a' + rng() % 26);
        if (rng() % 7 == 0) s += std::to_string(rng() % 100000);
    }
    s.resize(n);
    return s;
}

// Short periods (1 to 20) and runs, for the overlapping match copies.
std::string periodic(std::mt19937_64& rng, size_t n) {
    std::string s;
    while (s.size() < n) {
        const size_t period = 1 + rng() % 20;
        const std::string unit = randomBytes(rng, period);
        const size_t reps = 1 + rng() % 60;
        for (size_t k = 0; k < reps; ++k) s += unit;
        s += randomBytes(rng, rng() % 6);
    }
    s.resize(n);
    return s;
}

// ---------------------------------------------------------------------------
// Golden outputs

TEST(Compress, EmptyInputIsTheHeaderAlone) {
    EXPECT_EQ(bytesOf(compress("")), header(0));
    const auto back = decompress(str(header(0)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, "");
}

TEST(Compress, GoldenOutputs) {
    struct Case {
        std::string input;
        Bytes expected;
    };
    // Tracing "abcdeXabcdYabcde": at 6, "abcd" matches position 0 for 4 bytes (distance 6, stored
    // 05). At 11 the nearer candidate 6 gives 4 and position 0 gives 5, so distance 11 is stored
    // as 0A with length byte 01. That match is the first item of the second group, hence flag 01.
    const std::vector<Case> cases = {
        {"a", cat(header(1), {0x00, 'a'})},
        {"ab", cat(header(2), {0x00, 'a', 'b'})},
        {"abc", cat(header(3), {0x00, 'a', 'b', 'c'})},
        // A ninth item opens a second group.
        {"abcdefghi", cat(header(9), {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00, 'i'})},
        // The match may overlap what it produces: distance 4, length 8.
        {"abcdabcdabcd", cat(header(12), {0x10, 'a', 'b', 'c', 'd', 0x03, 0x00, 0x04})},
        // Of equally long matches the nearest wins (distance 5, not 10).
        {"abcdXabcdYabcd",
         cat(header(14), {0xA0, 'a', 'b', 'c', 'd', 'X', 0x04, 0x00, 0x00, 'Y', 0x04, 0x00, 0x00})},
        // A longer match further back beats a nearer short one.
        {"abcdeXabcdYabcde",
         cat(header(16), {0x40, 'a', 'b', 'c', 'd', 'e', 'X', 0x05, 0x00, 0x00, 'Y', 0x01, 0x0A, 0x00, 0x01})},
        // 1000 equal bytes: a literal, then distance-1 matches of 259, 259,
        // 259 and 222 bytes.
        {std::string(1000, 'a'),
         cat(header(1000), {0x1E, 'a', 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xDA})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        const std::string packed = compress(c.input);
        EXPECT_EQ(bytesOf(packed), c.expected);
        EXPECT_EQ(packed, referenceCompress(c.input));
        const auto back = decompress(packed);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.input);
    }
}

TEST(Compress, WindowReachesExactly65536BytesBack) {
    // gap is the distance from the first copy of x to the second, so 65536 is just inside the
    // window and 65537 just outside.
    for (const size_t gap : {65536u, 65537u}) {
        SCOPED_TRACE(gap);
        std::mt19937_64 rng(7);
        const std::string x = randomBytes(rng, 8);
        std::string s = x + randomBytes(rng, gap - 8) + x;
        const std::string packed = compress(s);
        EXPECT_EQ(packed, referenceCompress(s));
        // The last three bytes are the final match item when one is found.
        const Bytes tail(packed.end() - 3, packed.end());
        if (gap == 65536) {
            EXPECT_EQ(tail, (Bytes{0xFF, 0xFF, 0x04}));  // distance 65536, length 8
        } else {
            // Header, one byte per literal and one flag byte per eight literals: 8 + 65545 + 8194
            // for the 65537 gap.
            EXPECT_EQ(packed.size(), 8 + s.size() + (s.size() + 7) / 8);  // literals only
        }
        EXPECT_EQ(decompress(packed), s);
    }
}

TEST(Compress, AtMost64CandidatesAreExamined) {
    // The long match is the oldest occurrence of "abcd": found as the 64th
    // candidate, missed as the 65th.
    for (const int later : {63, 64}) {
        SCOPED_TRACE(later);
        std::string s = "abcd0123456789";
        // Each copy of "abcd" is followed by a byte from 0x80 up, so none of them matches past
        // four bytes.
        for (int k = 0; k < later; ++k) s += std::string("abcd") + static_cast<char>(0x80 + k);
        s += "abcd0123456789";
        const std::string packed = compress(s);
        EXPECT_EQ(packed, referenceCompress(s));
        const auto lengthByte = static_cast<uint8_t>(packed.back());
        // With 64 later copies the final "abcd" takes a 4-byte match from a nearer copy.
        // "0123456789" then matches its first occurrence on its own, giving length 10.
        EXPECT_EQ(lengthByte, later == 63 ? 14 - 4 : 10 - 4);
        EXPECT_EQ(decompress(packed), s);
    }
}

TEST(Compress, MatchesTheReferenceOnMixedInputs) {
    std::mt19937_64 rng(12345);
    // Sizes on both sides of 4096 bytes, where the match finder changes tables.
    for (int round = 0; round < 80; ++round) {
        // Rounds 0 to 19 use sizes under 64 bytes, rounds 20 to 49 sizes from 3500 to 4699, and
        // the rest sizes up to 199999.
        const size_t n = round < 20 ? rng() % 64 : round < 50 ? 3500 + rng() % 1200 : rng() % 200000;
        std::string s;
        switch (round % 4) {
            case 0: s = randomBytes(rng, n); break;
            case 1: s = textLike(rng, n); break;
            case 2: s = periodic(rng, n); break;
            default: s = textLike(rng, n / 2) + periodic(rng, n / 2); break;
        }
        SCOPED_TRACE(round);
        const std::string packed = compress(s);
        ASSERT_EQ(packed, referenceCompress(s));
        // A match of at least four bytes costs three bytes where literals would cost four or more,
        // so the all-literal size bounds every output.
        EXPECT_LE(packed.size(), 8 + s.size() + (s.size() + 7) / 8);
        const auto back = decompress(packed);
        ASSERT_TRUE(back.has_value());
        ASSERT_EQ(*back, s);
    }
}

// Records in the shape of a crate body: length-prefixed paths, small integers,
// runs of zero bytes and random floats.
std::string crateLike(std::mt19937_64& rng, size_t n) {
    std::string s;
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) s += static_cast<char>(v >> (8 * k));
    };
    for (uint32_t record = 0; s.size() < n; ++record) {
        // Paths share the "/world/gN" prefix for 500 records in a row, giving repeats both near
        // and far.
        const std::string path = "/world/g" + std::to_string(record / 500) + "/n" + std::to_string(record % 500);
        u32(static_cast<uint32_t>(path.size()));
        s += path;
        u32(record);
        u32(static_cast<uint32_t>(rng() % 8));
        s += std::string(rng() % 16, '\0');
        // The high byte is fixed and the low 23 bits are random, so these words repeat only in
        // their top bytes.
        for (int k = 0; k < 8; ++k) u32(0x3F000000u | static_cast<uint32_t>(rng() % 0x800000));
    }
    s.resize(n);
    return s;
}

TEST(Compress, MatchesTheReferenceAcrossLongInputs) {
    // Long inputs are parsed in segments of 512 KiB, each by two parses that
    // meet; the output must still be the one of a single greedy parse.
    std::mt19937_64 rng(2024);
    // Each input is over 1 MB, so it spans at least two 512 KiB segments.
    const std::vector<std::string> inputs = {
        crateLike(rng, 1300000),
        textLike(rng, 600000) + randomBytes(rng, 300000) + periodic(rng, 300000),
        // Incompressible: every position is an item start of both parses.
        randomBytes(rng, 1100000),
    };
    for (size_t k = 0; k < inputs.size(); ++k) {
        SCOPED_TRACE(k);
        const std::string packed = compress(inputs[k]);
        ASSERT_EQ(packed, referenceCompress(inputs[k]));
        EXPECT_EQ(decompress(packed), inputs[k]);
    }
}

TEST(Compress, RebasingThePositionTablesChangesNothing) {
    // Table positions are 32-bit offsets from a base that moves every 3 GiB;
    // moving it every 128 KiB must give the same output.
    std::mt19937_64 rng(99);
    const std::string s = textLike(rng, 300000) + periodic(rng, 300000) + textLike(rng, 200000);
    const std::string packed = compress(s);
    // 1 << 17 and 200000 (not a power of two) both move the base many times over the 800000 bytes.
    EXPECT_EQ(detail::compressRebasing(s, 1u << 17), packed);
    EXPECT_EQ(detail::compressRebasing(s, 200000), packed);
    EXPECT_EQ(decompress(packed), s);
}

// Slow (compresses 2.1 GiB): run by hand with --gtest_also_run_disabled_tests.
TEST(Compress, DISABLED_InputsPast2GiBRoundTrip) {
    // Just past 2 GiB, so positions exceed what a signed 32-bit integer holds, and the trailing 7
    // bytes leave a last block shorter than 64.
    const size_t n = (size_t{2} << 30) + 4096 + 7;
    std::string s(n, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < n; i += 64) {
        // One step of a 64-bit linear congruential generator, so the input is the same on every
        // run.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const size_t len = std::min<size_t>(64, n - i);
        // Text-like blocks with repeats near and far.
        for (size_t k = 0; k < len; ++k) s[i + k] = static_cast<char>('a' + ((x >> (k % 48)) & 15));
    }
    const std::string packed = compress(s);
    const auto back = decompress(packed);
    ASSERT_TRUE(back.has_value());
    // Compared as a bool so a failure does not print two 2 GiB strings.
    EXPECT_TRUE(*back == s);
}

// ---------------------------------------------------------------------------
// Decompression of hostile input

TEST(Compress, DecompressRefusesMalformedInput) {
    struct Case {
        const char* what;
        Bytes input;
    };
    // For example, "distance past the output start" produces 'a' and then asks for distance 2.
    // "match past the declared size" would produce 5 bytes of a declared 4.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"7 bytes", {1, 0, 0, 0, 0, 0, 0}},
        {"header alone with a size", header(1)},
        {"distance 1 with nothing produced", cat(header(4), {0x01, 0x00, 0x00, 0x00})},
        {"distance past the output start", cat(header(6), {0x02, 'a', 0x01, 0x00, 0x00})},
        {"match past the declared size", cat(header(4), {0x02, 'a', 0x00, 0x00, 0x00})},
        {"declared size above what the groups give", cat(header(6), {0x00, 'h', 'e', 'l', 'l', 'o'})},
        {"literal missing", cat(header(3), {0x00, 'a', 'b'})},
        {"match cut short", cat(header(5), {0x02, 'a', 0x00, 0x00})},
        {"no flag byte after a full group", cat(header(9), {0x00, '1', '2', '3', '4', '5', '6', '7', '8'})},
        {"implausible size", cat(header(uint64_t{1} << 62), {0x00, 'a'})},
        {"largest size", cat(header(~uint64_t{0}), Bytes(64, 0xFF))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must give no value at all, never a partial string.
        EXPECT_FALSE(decompress(str(c.input)).has_value());
    }
}

TEST(Compress, DecompressIgnoresWhatFollowsTheLastByte) {
    // Unused flag bits and trailing bytes after the n-th byte.
    const auto a = decompress(str(cat(header(2), {0xFC, 'x', 'y', 0xAA, 0xBB, 0xCC})));
    // Flag 0xFC marks items 2 to 7 as matches, but the two literals already reach the declared
    // size, so those bits and the bytes AA BB CC are never read.
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, "xy");
    const auto b = decompress(str(cat(header(0), {1, 2, 3})));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, "");
}

TEST(Compress, DecompressFailsOnEveryTruncation) {
    std::mt19937_64 rng(5);
    const std::string s = textLike(rng, 20000) + periodic(rng, 20000);
    const std::string packed = compress(s);
    // The step 1 + cut / 64 checks every prefix early on and thins out later, keeping the loop
    // short on the long stream.
    for (size_t cut = 0; cut < packed.size(); cut += 1 + cut / 64)
        ASSERT_FALSE(decompress(std::string_view(packed).substr(0, cut)).has_value()) << cut;
}

TEST(Compress, DecompressSurvivesRandomCorruption) {
    std::mt19937_64 rng(77);
    const std::string s = textLike(rng, 50000) + periodic(rng, 50000);
    const std::string packed = compress(s);
    for (int round = 0; round < 2000; ++round) {
        std::string bad = packed;
        const int flips = 1 + static_cast<int>(rng() % 4);
        // XOR with 1 to 255 always changes the chosen byte.
        for (int k = 0; k < flips; ++k) bad[rng() % bad.size()] ^= static_cast<char>(1 + rng() % 255);
        const auto out = decompress(bad);
        if (out) {
            uint64_t n = 0;
            // The size is read back from the possibly corrupted header, so an accepted output must
            // match whatever length the header now declares.
            for (int k = 7; k >= 0; --k) n = n << 8 | static_cast<uint8_t>(bad[k]);
            ASSERT_EQ(out->size(), n);
        }
    }
}

}  // namespace
}  // namespace skelvane
