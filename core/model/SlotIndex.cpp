/*
 * Maps each input slot path to the position of the connection that feeds it, using linear-probing
 * open addressing over slots_. A lookup hashes the path to a tag, starts at the tag's home slot,
 * and checks the tag before comparing the target path of the stored position in the caller's list.
 * Every call must therefore pass the list those positions index. put grows the table before
 * probing. erase and erasePositions close holes by moving later entries of the run back rather
 * than leaving tombstones, and erasePositions also renumbers the surviving positions.
 */
#include "core/model/SlotIndex.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/model/Document.h"
#include "core/util/FlatTable.h"

namespace skelvane {

namespace {

uint32_t tagOf(const Path& slot) noexcept { return util::fibonacciTag(pathHash(slot)); }

}  // namespace

// The home depends on the table size, so grow places each entry again from its stored tag without
// hashing any path.
size_t SlotIndex::home(uint32_t tag) const noexcept { return util::tagHome(tag, slots_.size()); }

void SlotIndex::clear() noexcept {
    std::fill(slots_.begin(), slots_.end(), Slot{0, kFree});
    size_ = 0;
}

void SlotIndex::reserve(size_t n) {
    if (util::threeQuarterFullSlots(n) > slots_.size()) grow(util::threeQuarterFullSlots(n));
}

void SlotIndex::swap(SlotIndex& other) noexcept {
    slots_.swap(other.slots_);
    std::swap(size_, other.size_);
}

void SlotIndex::grow(size_t capacity) {
    util::rehash(slots_, capacity, Slot{0, kFree}, [](const Slot& s) { return s.pos == kFree; },
                 [this](const Slot& s) { return home(s.tag); });
}

// Masking with size - 1 needs a non-empty power-of-two table: find and erase return early when
// size_ is 0, and put grows before probing.
SlotIndex::Found SlotIndex::locate(const Connections& list, const Path& slot) const noexcept {
    const uint32_t tag = tagOf(slot);
    const util::Probe p = util::probe(
        slots_.data(), slots_.size() - 1, home(tag), [](const Slot& s) { return s.pos == kFree; },
        [&](const Slot& s) { return s.tag == tag && list[s.pos].to == slot; });
    return {p.slot, p.found, tag};
}

const uint32_t* SlotIndex::find(const Connections& list, const Path& slot) const noexcept {
    if (size_ == 0) return nullptr;
    const Found f = locate(list, slot);
    return f.found ? &slots_[f.slot].pos : nullptr;
}

const Path* SlotIndex::source(const Connections& list, const Path& slot) const noexcept {
    const uint32_t* pos = find(list, slot);
    return pos ? &list[*pos].from : nullptr;
}

bool SlotIndex::put(const Connections& list, uint64_t pos, bool replace) {
    // kFree and kDropped are reserved markers, so a position must stay below kDropped to be stored
    // in 32 bits.
    if (pos >= kDropped) throw std::length_error("SlotIndex: more than 2^32 - 3 connections");
    // Growth happens before locating, because a rehash moves entries and would leave the located
    // slot stale.
    if (util::growsAtThreeQuarters(size_ + 1, slots_.size())) grow(util::threeQuarterFullSlots(2 * size_ + 1));
    const Found f = locate(list, list[pos].to);
    Slot& s = slots_[f.slot];
    if (f.found) {
        // A held slot returns false in both modes; only assign overwrites the stored position.
        if (replace) s.pos = static_cast<uint32_t>(pos);
        return false;
    }
    s = Slot{f.tag, static_cast<uint32_t>(pos)};
    ++size_;
    return true;
}

bool SlotIndex::assign(const Connections& list, uint64_t pos) { return put(list, pos, true); }

bool SlotIndex::insert(const Connections& list, uint64_t pos) { return put(list, pos, false); }

bool SlotIndex::erase(const Connections& list, const Path& slot) {
    if (size_ == 0) return false;
    const Found f = locate(list, slot);
    if (!f.found) return false;
    eraseSlot(f.slot);
    --size_;
    return true;
}

void SlotIndex::eraseSlot(size_t k) noexcept {
    const size_t mask = slots_.size() - 1;
    size_t hole = k;
    slots_[hole] = Slot{0, kFree};
    for (size_t j = (hole + 1) & mask; slots_[j].pos != kFree; j = (j + 1) & mask) {
        // The entry at j may fill the hole when the hole lies on its probe
        // path, from its home up to j.
        if (((j - home(slots_[j].tag)) & mask) < ((j - hole) & mask)) continue;
        // With mask 7 and the hole at 2, an entry at 4 whose home is 3 has distance 1 < 2 and
        // stays put; if its home were 2, it moves into the hole.
        slots_[hole] = slots_[j];
        slots_[j] = Slot{0, kFree};
        hole = j;
    }
}

// `erased` must be ascending: both counting branches stop at the first value above pos.
void SlotIndex::erasePositions(const std::vector<uint64_t>& erased) {
    if (size_ == 0 || erased.empty()) return;
    // Dropped entries are marked first and freed after, walking from a free
    // slot on: a run then never wraps past the walk's start, so the entries
    // that a freeing moves back are all visited later.
    // The number of erased positions below pos; ~0 when pos is one. A few
    // positions (the usual case) are counted in a plain loop.
    const bool few = erased.size() <= 16;
    const auto before = [&](uint64_t pos) -> uint64_t {
        uint64_t n = 0;
        if (few) {
            for (; n < erased.size() && erased[n] <= pos; ++n)
                if (erased[n] == pos) return ~uint64_t{0};
            return n;
        }
        const auto it = std::lower_bound(erased.begin(), erased.end(), pos);
        if (it != erased.end() && *it == pos) return ~uint64_t{0};
        return static_cast<uint64_t>(it - erased.begin());
    };
    const uint64_t first = erased.front();
    size_t dropped = 0;
    for (Slot& s : slots_) {
        // Positions below the first erased one keep their numbers.
        if (s.pos == kFree || s.pos < first) continue;
        const uint64_t shift = before(s.pos);
        if (shift == ~uint64_t{0}) {
            // kDropped keeps the slot non-free, so eraseSlot still walks across it and its tag
            // still gives its home.
            s.pos = kDropped;
            ++dropped;
        } else {
            // With erased {3, 5}: position 4 becomes 3, 7 becomes 5, and 5 is dropped.
            s.pos -= static_cast<uint32_t>(shift);
        }
    }
    if (dropped == 0) return;
    const size_t mask = slots_.size() - 1;
    size_t start = 0;
    while (slots_[start].pos != kFree) ++start;
    for (size_t n = 0, k = start; n < slots_.size(); ++n, k = (k + 1) & mask)
        while (slots_[k].pos == kDropped) eraseSlot(k);
    size_ -= dropped;
}

}  // namespace skelvane
