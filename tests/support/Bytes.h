#pragma once
// A builder of little-endian binary inputs for tests that write crates,
// packages and other binary formats by hand, field by field.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::test {

// Appends fixed-width little-endian fields; every call returns the builder,
// so that a record reads as one chain: B().u32(1).str("a").u8(0).
struct ByteBuilder {
    std::vector<uint8_t> b;

    ByteBuilder& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    ByteBuilder& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    ByteBuilder& u32(uint32_t v) {
        for (int k = 0; k < 4; ++k) u8(static_cast<uint8_t>(v >> (8 * k)));
        return *this;
    }
    ByteBuilder& u64(uint64_t v) {
        for (int k = 0; k < 8; ++k) u8(static_cast<uint8_t>(v >> (8 * k)));
        return *this;
    }
    ByteBuilder& f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u32(u);
    }
    ByteBuilder& f64(double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        return u64(u);
    }
    // The bytes as they are.
    ByteBuilder& raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    ByteBuilder& bytes(const std::vector<uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    // A u32 byte count and the bytes.
    ByteBuilder& str(std::string_view s) { return u32(static_cast<uint32_t>(s.size())).raw(s); }
    // A u32 count and that many str().
    ByteBuilder& strings(std::initializer_list<std::string_view> list) {
        u32(static_cast<uint32_t>(list.size()));
        for (std::string_view s : list) str(s);
        return *this;
    }

    std::string s() const { return std::string(b.begin(), b.end()); }
};

}  // namespace skelvane::test
