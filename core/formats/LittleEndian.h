#pragma once
// Little-endian loads and stores of fixed-width numbers at unaligned
// addresses, as the binary formats lay them out.

#include <bit>
#include <cstdint>
#include <cstring>

namespace skelvane::serial {

// The formats are little-endian, as is every supported host (x86-64).
static_assert(std::endian::native == std::endian::little);

inline uint16_t load16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t load32(const uint8_t* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t load64(const uint8_t* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store16(uint8_t* p, uint16_t v) noexcept {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void store32(uint8_t* p, uint32_t v) noexcept {
    std::memcpy(p, &v, 4);
}

inline void store64(uint8_t* p, uint64_t v) noexcept {
    std::memcpy(p, &v, 8);
}

}  // namespace skelvane::serial
