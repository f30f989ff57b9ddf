#pragma once
// Loads and stores of little-endian numbers at any address, and a byte
// equality for short texts built on them.
//
// Every number the formats store is little-endian, and so is every host the
// project builds for (checked below): a load or store is one unaligned move,
// which std::memcpy of a fixed size compiles to. The same loads feed the
// eight-bytes-at-a-time scanners, which take the first byte of a word to be
// its least significant one. All of it is forced inline: these sit in the
// innermost loops of the crate reader and writer, the text writer, the JSON
// reader and the compressor.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace skelvane::util {

static_assert(std::endian::native == std::endian::little,
              "the stored numbers are read and written as native little-endian ones");

// The T stored little-endian in the sizeof(T) bytes at `p` (any alignment).
template <class T>
[[gnu::always_inline]] inline T load(const void* p) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Stores `v` little-endian in the sizeof(T) bytes at `p` (any alignment).
template <class T>
[[gnu::always_inline]] inline void store(void* p, T v) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline uint16_t load16(const void* p) noexcept { return load<uint16_t>(p); }
[[gnu::always_inline]] inline uint32_t load32(const void* p) noexcept { return load<uint32_t>(p); }
[[gnu::always_inline]] inline uint64_t load64(const void* p) noexcept { return load<uint64_t>(p); }

[[gnu::always_inline]] inline void store16(void* p, uint16_t v) noexcept { store(p, v); }
[[gnu::always_inline]] inline void store32(void* p, uint32_t v) noexcept { store(p, v); }
[[gnu::always_inline]] inline void store64(void* p, uint64_t v) noexcept { store(p, v); }

// Whether `a` and `b` hold the same bytes. Texts of up to 16 bytes (most
// keys and names) are compared with two overlapping loads of each, without a
// library call; longer ones with memcmp.
[[gnu::always_inline]] inline bool sameBytes(std::string_view a, std::string_view b) noexcept {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8) {
        if (n > 16) return std::memcmp(p, q, n) == 0;
        return load64(p) == load64(q) && load64(p + n - 8) == load64(q + n - 8);
    }
    // Two overlapping loads cover any length from 4 (or 2) to twice that.
    if (n >= 4) return load32(p) == load32(q) && load32(p + n - 4) == load32(q + n - 4);
    if (n >= 2) return load16(p) == load16(q) && p[n - 1] == q[n - 1];
    return n == 0 || p[0] == q[0];
}

}  // namespace skelvane::util
