#include "core/formats/CrateStringTable.h"

#include <bit>
#include <cstring>
#include <utility>

namespace skelvane::serial {

namespace {
constexpr size_t kArenaChunk = 64 * 1024;
}  // namespace

StringTable::StringTable() : slots_(1024, kEmptySlot) {}

void StringTable::reserve(size_t n) {
    strings_.reserve(n);
    if (n * 2 > slots_.size()) rehash(std::bit_ceil(n * 2));
}

std::optional<uint32_t> StringTable::find(std::string_view text) const {
    const uint64_t h = hashText(text);
    const size_t mask = slots_.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
        const uint64_t slot = slots_[s];
        if (slot == kEmptySlot) return std::nullopt;
        const auto idx = static_cast<uint32_t>(slot);
        if ((slot ^ h) >> 32 == 0 && sameText(strings_[idx], text)) return idx;
    }
}

std::string_view StringTable::store(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > arenaLeft_) {
        if (text.size() > kArenaChunk / 4) {
            // Long texts get a block of their own; the current block stays.
            arena_.emplace_back(new char[text.size()]);
            std::memcpy(arena_.back().get(), text.data(), text.size());
            return {arena_.back().get(), text.size()};
        }
        arena_.emplace_back(new char[kArenaChunk]);
        arenaPos_ = arena_.back().get();
        arenaLeft_ = kArenaChunk;
    }
    std::memcpy(arenaPos_, text.data(), text.size());
    std::string_view stored(arenaPos_, text.size());
    arenaPos_ += text.size();
    arenaLeft_ -= text.size();
    return stored;
}

void StringTable::rehash(size_t slotCount) {
    std::vector<uint64_t> slots(slotCount, kEmptySlot);
    const size_t mask = slotCount - 1;
    for (uint32_t idx = 0; idx < strings_.size(); ++idx) {
        const uint64_t h = hashText(strings_[idx]);
        size_t s = h & mask;
        while (slots[s] != kEmptySlot) s = (s + 1) & mask;
        slots[s] = slotOf(h, idx);
    }
    slots_ = std::move(slots);
}

}  // namespace skelvane::serial
