#pragma once
// The crate writer's string table: every distinct text once, numbered by
// first use, looked up by hash. The writer interns several texts per element,
// so the lookup is inline.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/util/Bytes.h"
#include "core/util/FlatTable.h"
#include "core/util/Hash.h"

namespace skelvane::serial {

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
        const util::Probe p = probe(text, h);
        if (p.found) return static_cast<uint32_t>(slots_[p.slot]);
        const auto idx = static_cast<uint32_t>(strings_.size());
        strings_.push_back(store(text));
        slots_[p.slot] = slotOf(h, idx);
        if (strings_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
        return idx;
    }
    // The table's hash of a text.
    static uint64_t hash(std::string_view text) noexcept { return util::hashBytes(text); }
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

    // The slot holding `text` (of hash h), or the free slot where it goes.
    [[gnu::always_inline]] util::Probe probe(std::string_view text, uint64_t h) const {
        return util::probe(
            slots_.data(), slots_.size() - 1, h, [](uint64_t slot) { return slot == kEmptySlot; },
            [&](uint64_t slot) {
                return (slot ^ h) >> 32 == 0 && util::sameBytes(strings_[static_cast<uint32_t>(slot)], text);
            });
    }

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
