#pragma once
// The hash of byte strings that the flat tables key texts by (interned
// texts, JSON member keys, path segments). Not stored anywhere and free to
// change: no output depends on its values. (Path::pathHash is another
// matter: it is the std::hash of paths, whose values fix the iteration order
// of path-keyed maps, and stays as it is.)

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/util/Bytes.h"

namespace skelvane::util {

// The 128-bit product of a and b, its halves folded by XOR: every bit of
// the result depends on every bit of a (b odd).
[[gnu::always_inline]] inline uint64_t foldedProduct(uint64_t a, uint64_t b) noexcept {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

// A 64-bit hash of the bytes of `s`, every bit depending on every byte:
// tables take their home slot from the low bits and a tag from the high
// ones. One multiplication per eight bytes, whose two halves are folded
// together; the last 1 to 8 bytes are read without a loop, in whole words
// that may overlap bytes already hashed. `seed` chains hashes:
// hashBytes(b, hashBytes(a)) hashes the pair of texts a, b (each length is
// mixed in, so the same bytes split otherwise, "ab", "c" or "a", "bc", hash
// otherwise). Forced inline: the crate writer hashes every text it writes.
[[gnu::always_inline]] inline uint64_t hashBytes(std::string_view s, uint64_t seed = 0) noexcept {
    const char* p = s.data();
    const size_t n = s.size();
    uint64_t h = seed ^ n ^ 0x9E3779B97F4A7C15ull;
    uint64_t tail;
    if (n > 8) {
        for (size_t i = 0; i + 8 < n; i += 8) h = foldedProduct(h ^ load64(p + i), 0xBF58476D1CE4E5B9ull);
        tail = load64(p + n - 8);
    } else if (n >= 4) {
        tail = load32(p) | uint64_t{load32(p + n - 4)} << 32;
    } else {
        tail = n ? uint64_t{uint8_t(p[0])} | uint64_t{uint8_t(p[n / 2])} << 8 | uint64_t{uint8_t(p[n - 1])} << 16 : 0;
    }
    return foldedProduct(h ^ tail, 0x94D049BB133111EBull);
}

}  // namespace skelvane::util
