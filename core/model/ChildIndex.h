#pragma once
// The children of each parent path, as positions into the element list, in
// one flat open-addressing table. Entries (a parent path and its list of
// child positions) lie in one array in the order their parents were first
// entered; a slot of the table holds 32 bits of the parent path's mixed hash
// and the entry's position. A list of one child is kept inside its entry, so
// the usual leaf-holding parent takes no heap block of its own, and copying
// the index copies two arrays.
//
// Entry positions stay valid while entries are only added; references to
// entries and lists stay valid until the next entry is added.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/model/Path.h"
#include "core/util/InlineVector.h"

namespace skelvane {

class ChildIndex {
public:
    using List = InlineVector<uint64_t, 1>;  // child positions, document order
    struct Entry {
        Path parent;  // an element path (no property part)
        List children;
    };
    static constexpr size_t kNone = ~size_t{0};
    // Positions from this one on are refused with std::length_error.
    static constexpr uint64_t kMaxEntries = ~uint32_t{0};

    size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    // Drops every entry, keeping the table.
    void clear() noexcept;
    // Room for `n` entries without growing.
    void reserve(size_t n);
    void swap(ChildIndex& other) noexcept;

    const Entry* begin() const noexcept { return entries_.data(); }
    const Entry* end() const noexcept { return entries_.data() + entries_.size(); }
    Entry& entry(size_t k) noexcept { return entries_[k]; }
    const Entry& entry(size_t k) const noexcept { return entries_[k]; }

    // The children of `parent`, or null when it has none listed. A path with
    // a property part is never a parent.
    const List* find(const PathView& parent) const noexcept;
    const List* find(const Path& parent) const noexcept;
    List* find(const Path& parent) noexcept;

    // The position of the entry of `parent` (whose pathHash is `hash`),
    // added with an empty list when missing.
    size_t entryFor(const PathView& parent, uint64_t hash);
    size_t entryFor(const Path& parent, uint64_t hash);
    // Starts loading the slot where a parent of this hash is looked up.
    void prefetch(uint64_t hash) const noexcept;

    // Follows a compaction of the element list: each position p in a list
    // becomes moved[p], or is dropped where moved[p] is `removed`; entries
    // left without children are dropped (the others keep their order).
    void remap(const std::vector<uint64_t>& moved, uint64_t removed);

private:
    static constexpr uint32_t kFree = ~uint32_t{0};
    struct Slot {
        uint32_t tag;    // fibonacciTag of the parent's hash
        uint32_t entry;  // kFree: unused
    };
    size_t home(uint32_t tag) const noexcept;
    void grow(size_t capacity);
    template <class Key>
    size_t entryFor(const Key& parent, uint64_t hash);
    // Places every entry again (after entries were dropped or moved).
    void rebuild();

    std::vector<Slot> slots_;  // a power of two long, at most 3/4 full
    std::vector<Entry> entries_;
};

}  // namespace skelvane
