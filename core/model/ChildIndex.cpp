/*
 * Keeps each parent's entry in entries_ and finds it through slots_, an open-addressing table of
 * tag and entry position probed from the tag's home slot, where a free slot ends a probe. A lookup
 * compares tags first and segments only on a tag match. entryFor grows the table before it probes.
 * remap compacts entries and then calls rebuild, because slots naming moved or dropped entries
 * would otherwise break probe chains.
 */
#include "core/model/ChildIndex.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/util/FlatTable.h"

namespace skelvane {

size_t ChildIndex::home(uint32_t tag) const noexcept { return util::tagHome(tag, slots_.size()); }

void ChildIndex::clear() noexcept {
    std::fill(slots_.begin(), slots_.end(), Slot{0, kFree});
    entries_.clear();
}

void ChildIndex::reserve(size_t n) {
    if (util::threeQuarterFullSlots(n) > slots_.size()) grow(util::threeQuarterFullSlots(n));
    entries_.reserve(n);
}

void ChildIndex::swap(ChildIndex& other) noexcept {
    slots_.swap(other.slots_);
    entries_.swap(other.entries_);
}

void ChildIndex::grow(size_t capacity) {
    util::rehash(
        slots_, capacity, Slot{0, kFree}, [](const Slot& s) { return s.entry == kFree; },
        [this](const Slot& s) { return home(s.tag); });
}

const ChildIndex::List* ChildIndex::find(const PathView& parent) const noexcept {
    // With no entries slots_ may still be empty, and size() - 1 would then wrap.
    if (entries_.empty()) return nullptr;
    const uint32_t tag = util::fibonacciTag(pathHash(parent));
    const util::Probe p = util::probe(
        slots_.data(), slots_.size() - 1, home(tag), [](const Slot& s) { return s.entry == kFree; },
        [&](const Slot& s) { return s.tag == tag && sameSegments(parent, entries_[s.entry].parent); });
    return p.found ? &entries_[slots_[p.slot].entry].children : nullptr;
}

const ChildIndex::List* ChildIndex::find(const Path& parent) const noexcept {
    return parent.property ? nullptr : find(PathView::elementOf(parent));
}

ChildIndex::List* ChildIndex::find(const Path& parent) noexcept {
    return const_cast<List*>(std::as_const(*this).find(parent));
}

template <class Key>
size_t ChildIndex::entryFor(const Key& parent, uint64_t hash) {
    // A slot holds the entry position in 32 bits, and kFree marks a free slot, so a new position
    // must stay below it.
    if (entries_.size() >= kMaxEntries) throw std::length_error("ChildIndex: more than 2^32 - 1 parents");
    // Growth happens before probing, since rehashing moves slots and the probed slot must belong
    // to the final table.
    if (util::growsAtThreeQuarters(entries_.size() + 1, slots_.size())) grow(util::threeQuarterFullSlots(2 * entries_.size() + 1));
    const uint32_t tag = util::fibonacciTag(hash);
    const util::Probe p = util::probe(
        slots_.data(), slots_.size() - 1, home(tag), [](const Slot& s) { return s.entry == kFree; },
        [&](const Slot& s) { return s.tag == tag && parent == entries_[s.entry].parent; });
    // When not found, p.slot is the free slot where the probe stopped, and the new entry goes
    // there.
    if (p.found) return slots_[p.slot].entry;
    if constexpr (std::is_same_v<Key, PathView>)
        entries_.push_back(Entry{parent.path(), {}});
    else
        entries_.push_back(Entry{parent, {}});
    slots_[p.slot] = Slot{tag, static_cast<uint32_t>(entries_.size() - 1)};
    return entries_.size() - 1;
}

size_t ChildIndex::entryFor(const PathView& parent, uint64_t hash) { return entryFor<PathView>(parent, hash); }

size_t ChildIndex::entryFor(const Path& parent, uint64_t hash) { return entryFor<Path>(parent, hash); }

void ChildIndex::prefetch(uint64_t hash) const noexcept {
    // The write hint fits entryFor, which may fill this slot.
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(util::fibonacciTag(hash))], 1);
}

void ChildIndex::remap(const std::vector<uint64_t>& moved, uint64_t removed) {
    size_t kept = 0;
    for (Entry& e : entries_) {
        size_t n = 0;
        // The list is compacted in place: n never passes the read position, so no unread child is
        // overwritten.
        for (const uint64_t pos : e.children)
            if (moved[pos] != removed) e.children[n++] = moved[pos];
        e.children.resize(n);
        if (n == 0) continue;
        if (&entries_[kept] != &e) entries_[kept] = std::move(e);
        ++kept;
    }
    // When no entry was dropped, the positions are unchanged and every slot still names the right
    // entry, so no rebuild is needed.
    if (kept == entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
    rebuild();
}

void ChildIndex::rebuild() {
    std::fill(slots_.begin(), slots_.end(), Slot{0, kFree});
    const size_t mask = slots_.size() - 1;
    for (size_t k = 0; k < entries_.size(); ++k) {
        const uint32_t tag = util::fibonacciTag(pathHash(entries_[k].parent));
        const size_t at = util::freeSlot(slots_.data(), mask, home(tag), [](const Slot& s) { return s.entry == kFree; });
        slots_[at] = Slot{tag, static_cast<uint32_t>(k)};
    }
}

}  // namespace skelvane
