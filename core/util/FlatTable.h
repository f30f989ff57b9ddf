#pragma once
// The one shape of the project's hash tables: open addressing in a single
// array of slots, a power of two long, probed linearly from a key's home slot
// and wrapping at the end. Each table chooses what a slot holds (mostly a
// position into a list that holds the keys, often beside a tag of bits of
// the key's hash that tells most unequal keys apart without reading them),
// which slots are free, where a key's home is and how full the array may
// get. What they all do alike is here: the probe, the placing of a key known
// to be absent, the move into a larger array and the usual size.
//
// The probes are forced inline and take the table's tests as lambdas, so a
// table built on them compiles to the loop it would write by hand: they run
// in the innermost loops of the crate writer, the JSON reader and the
// document index.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace skelvane::util {

// Where a probe stopped.
struct Probe {
    size_t slot;  // the slot it stopped at
    bool found;   // true: a slot that matched; false: the first free slot on
                  // the way, where the key goes
};

// Walks the slots from `home` (taken modulo the table size) until a slot is
// free or matches, testing isFree first; the table (mask + 1 slots) must
// hold a free slot. isFree(slot) and matches(slot) take a slot.
template <class Slot, class IsFree, class Matches>
[[gnu::always_inline]] inline Probe probe(const Slot* slots, size_t mask, size_t home, IsFree&& isFree,
                                          Matches&& matches) {
    for (size_t k = home & mask;; k = (k + 1) & mask) {
        const Slot& s = slots[k];
        if (isFree(s)) return {k, false};
        if (matches(s)) return {k, true};
    }
}

// The first free slot from `home` on (taken modulo the table size): where a
// key known to be absent goes, as when a table is rebuilt.
template <class Slot, class IsFree>
[[gnu::always_inline]] inline size_t freeSlot(const Slot* slots, size_t mask, size_t home, IsFree&& isFree) {
    size_t k = home & mask;
    while (!isFree(slots[k])) k = (k + 1) & mask;
    return k;
}

// Moves the entries of `slots` (the slots isFree refuses) into a new array
// of `capacity` slots, a power of two, all set to `empty`; each goes to the
// first free slot from home(entry), in the order of the old array. `empty`
// must pass isFree. The new array is put in place before the first home()
// call, so a home() that reads the table's size answers for the new one.
template <class Slot, class IsFree, class Home>
void rehash(std::vector<Slot>& slots, size_t capacity, const Slot& empty, IsFree isFree, Home home) {
    std::vector<Slot> old(capacity, empty);
    old.swap(slots);
    const size_t mask = capacity - 1;
    for (const Slot& s : old)
        if (!isFree(s)) slots[freeSlot(slots.data(), mask, home(s), isFree)] = s;
}

// A 32-bit tag of a 64-bit hash: the high half of its Fibonacci product,
// which mixes every bit of the hash into the tag's top bits. Tables keyed by
// paths keep it in each slot (it tells most unequal keys apart without
// reading them) and take its top bits as the home slot (tagHome).
constexpr uint32_t fibonacciTag(uint64_t hash) noexcept {
    return static_cast<uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> 32);
}

// The home slot of `tag` in a table of `slots` slots (a power of two below
// 2^32): the tag's top bits.
inline size_t tagHome(uint32_t tag, size_t slots) noexcept {
    const int bits = std::countr_zero(slots);
    return bits == 0 ? 0 : tag >> (32 - bits);
}

// The slot count for `n` entries at most 3/4 full: a power of two, at
// least 16. The path, id, slot and child indexes grow to it.
constexpr size_t threeQuarterFullSlots(size_t n) noexcept {
    return std::bit_ceil(std::max<size_t>(16, n + n / 3 + 1));
}

// Whether a table of `slots` slots (none yet, or a power of two) must grow
// before it takes entry number `entries` and stay at most 3/4 full.
constexpr bool growsAtThreeQuarters(size_t entries, size_t slots) noexcept {
    return slots == 0 || entries > slots / 4 * 3;
}

// The slot count for `n` entries at most half full: a power of two, at
// least `minimum` (itself a power of two).
constexpr size_t halfFullSlots(size_t n, size_t minimum = 16) noexcept {
    return std::bit_ceil(std::max(minimum, 2 * n));
}

}  // namespace skelvane::util
