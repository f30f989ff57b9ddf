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
    const util::Probe p = probe(text, hash(text));
    if (!p.found) return std::nullopt;
    return static_cast<uint32_t>(slots_[p.slot]);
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
    // Entries are placed again in index order from their texts' hashes (a
    // slot keeps only the upper half of its hash).
    std::vector<uint64_t> slots(slotCount, kEmptySlot);
    const size_t mask = slotCount - 1;
    const auto isFree = [](uint64_t slot) { return slot == kEmptySlot; };
    for (uint32_t idx = 0; idx < strings_.size(); ++idx) {
        const uint64_t h = hash(strings_[idx]);
        slots[util::freeSlot(slots.data(), mask, h, isFree)] = slotOf(h, idx);
    }
    slots_ = std::move(slots);
}

}  // namespace skelvane::serial
