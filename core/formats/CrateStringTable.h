#pragma once
// The crate writer's string table: every distinct text once, numbered by
// first use, looked up by hash. The writer interns several texts per element,
// so the lookup is inline.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/formats/LittleEndian.h"

namespace skelvane::serial {

// Hidden, as internal helpers: what the compiler leaves out of line is called
// directly within the library rather than through the PLT.
#pragma GCC visibility push(hidden)

// The string table's hash of a text.
inline uint64_t hashText(std::string_view s) noexcept {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    size_t n = s.size();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    while (n >= 8) {
        h = (h ^ load64(p)) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        // The last n bytes as a little-endian number, read without a loop:
        // one 8-byte load ending at the text's end when the text is that
        // long, else two overlapping 4-byte loads, else three bytes.
        uint64_t t;
        if (s.size() >= 8) {
            t = load64(p + n - 8) >> (8 * (8 - n));
        } else if (n >= 4) {
            t = uint64_t{load32(p)} | uint64_t{load32(p + n - 4)} << (8 * (n - 4));
        } else {
            t = uint64_t{p[0]} | uint64_t{p[n / 2]} << (8 * (n / 2)) | uint64_t{p[n - 1]} << (8 * (n - 1));
        }
        h = (h ^ t) * 0x94D049BB133111EBull;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

// Byte equality without a library call for the short texts that dominate.
inline bool sameText(std::string_view a, std::string_view b) noexcept {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(a.data());
    const auto* q = reinterpret_cast<const uint8_t*>(b.data());
    if (n >= 8) {
        if (n > 16) return std::memcmp(p, q, n) == 0;
        return load64(p) == load64(q) && load64(p + n - 8) == load64(q + n - 8);
    }
    // Two overlapping loads cover any length from 4 (or 2) to twice that.
    if (n >= 4) return load32(p) == load32(q) && load32(p + n - 4) == load32(q + n - 4);
    if (n >= 2) return load16(p) == load16(q) && p[n - 1] == q[n - 1];
    return n == 0 || p[0] == q[0];
}

#pragma GCC visibility pop

// The writer's interning table: each distinct text once, indexed by position
// of first use.
class StringTable {
public:
    StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // The index of `text`: the existing one, or the next position after
    // appending a copy of it.
    uint32_t intern(std::string_view text) { return intern(text, hash(text)); }
    // The same with `h` = hash(text), computed ahead (see prefetch).
    uint32_t intern(std::string_view text, uint64_t h) {
        const size_t mask = slots_.size() - 1;
        size_t s = h & mask;
        for (;; s = (s + 1) & mask) {
            const uint64_t slot = slots_[s];
            if (slot == kEmptySlot) break;
            const auto idx = static_cast<uint32_t>(slot);
            if ((slot ^ h) >> 32 == 0 && sameText(strings_[idx], text)) return idx;
        }
        const auto idx = static_cast<uint32_t>(strings_.size());
        strings_.push_back(store(text));
        slots_[s] = slotOf(h, idx);
        if (strings_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
        return idx;
    }
    // The table's hash of a text.
    static uint64_t hash(std::string_view text) noexcept { return hashText(text); }
    // Starts loading the slot where a text of hash `h` is looked for, so
    // that a later intern of it does not wait for memory.
    void prefetch(uint64_t h) const noexcept { __builtin_prefetch(&slots_[h & (slots_.size() - 1)]); }
    // The index of `text` when it is in the table.
    std::optional<uint32_t> find(std::string_view text) const;
    // Texts in index order; the views stay valid for the table's lifetime.
    const std::vector<std::string_view>& strings() const noexcept { return strings_; }
    // Prepares for about `n` distinct texts.
    void reserve(size_t n);

private:
    static constexpr uint64_t kEmptySlot = ~uint64_t{0};
    static uint64_t slotOf(uint64_t hash, uint32_t idx) noexcept { return (hash & 0xFFFFFFFF00000000ull) | idx; }

    std::string_view store(std::string_view text);
    void rehash(size_t slotCount);

    std::vector<std::string_view> strings_;
    // Open addressing; each slot is empty (all bits set) or holds the upper
    // half of a text's hash above the text's index.
    std::vector<uint64_t> slots_;
    std::vector<std::unique_ptr<char[]>> arena_;
    char* arenaPos_ = nullptr;
    size_t arenaLeft_ = 0;
};

}  // namespace skelvane::serial
