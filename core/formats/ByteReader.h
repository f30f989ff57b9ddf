#pragma once
// A bounds-checked reader of little-endian binary input, shared by the crate
// and package readers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/model/Value.h"

namespace skelvane::serial {

// A bounds-checked little-endian cursor. Once a read fails the ok flag stays
// cleared and every later read fails without reading.
class Reader {
public:
    explicit Reader(std::string_view bytes) noexcept
        : data_(reinterpret_cast<const uint8_t*>(bytes.data())), size_(bytes.size()) {}

    bool ok() const noexcept { return ok_; }
    size_t position() const noexcept { return pos_; }
    size_t remaining() const noexcept { return size_ - pos_; }
    bool atEnd() const noexcept { return pos_ == size_; }

    // Copies n bytes to dst and advances; false (ok cleared) when fewer remain.
    bool getBytes(void* dst, size_t n) noexcept;
    // Views the next n bytes and advances.
    bool view(size_t n, std::string_view& out) noexcept {
        if (!ok_ || n > size_ - pos_) return fail();
        out = std::string_view(reinterpret_cast<const char*>(data_) + pos_, n);
        pos_ += n;
        return true;
    }
    bool getU8(uint8_t& v) noexcept {
        if (!ok_ || size_ - pos_ < 1) return fail();
        v = data_[pos_++];
        return true;
    }
    bool getU16(uint16_t& v) noexcept;
    bool getU32(uint32_t& v) noexcept { return fixed(v); }
    bool getU64(uint64_t& v) noexcept { return fixed(v); }
    bool getF64(double& v) noexcept { return fixed(v); }
    // A u32 count that must not exceed the bytes remaining after it divided
    // by `divisor` (the smallest size of one counted item).
    bool getCount(uint32_t& count, size_t divisor) noexcept {
        if (!getU32(count)) return false;
        if (count > remaining() / divisor) return fail();
        return true;
    }
    // A u32 length and that many bytes.
    bool viewString(std::string_view& out) noexcept {
        uint32_t n;
        return getU32(n) && view(n, out);
    }
    // One value in the crate's value encoding (see CrateLayout.h); the
    // target changes only on success.
    bool getValue(Value& target);

    // Clears the ok flag.
    bool fail() noexcept {
        ok_ = false;
        return false;
    }

private:
    // A little-endian number of sizeof(T) bytes (the host is little-endian).
    template <class T>
    bool fixed(T& v) noexcept {
        if (!ok_ || size_ - pos_ < sizeof(T)) return fail();
        std::memcpy(&v, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace skelvane::serial
