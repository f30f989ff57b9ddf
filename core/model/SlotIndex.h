#pragma once
// Positions of connections by input slot, in one flat open-addressing table.
// A slot of the table holds 32 bits of the input slot path's mixed hash and
// the 32-bit position, in the connection list, of the connection that feeds
// that input: the table holds no copy of any path, so copying a document
// copies it as one block. Its lookups take the connection list the positions
// refer to.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/model/Path.h"

namespace skelvane {

struct Connection;  // core/model/Document.h

class SlotIndex {
public:
    using Connections = std::vector<Connection>;

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Drops every entry, keeping the table.
    void clear() noexcept;
    // Room for `n` entries without growing.
    void reserve(size_t n);
    void swap(SlotIndex& other) noexcept;

    // The position of the connection that feeds input slot `slot`, or null.
    const uint32_t* find(const Connections& list, const Path& slot) const noexcept;
    bool contains(const Connections& list, const Path& slot) const noexcept { return find(list, slot) != nullptr; }
    // The source slot that feeds `slot`, or null.
    const Path* source(const Connections& list, const Path& slot) const noexcept;

    // Maps the input slot of list[pos] to pos, replacing the position held
    // for that slot; false when it replaced one.
    bool assign(const Connections& list, uint64_t pos);
    // Maps the input slot of list[pos] to pos unless that slot is held
    // already; false (and nothing changed) when it is.
    bool insert(const Connections& list, uint64_t pos);
    // Drops the entry of `slot`; false when there was none.
    bool erase(const Connections& list, const Path& slot);

    // Follows the erasure of the connections at `erased` (sorted positions)
    // from the list: their entries are dropped and every later position
    // moves down by the number erased before it. One pass over the table;
    // no path is read or hashed again.
    void erasePositions(const std::vector<uint64_t>& erased);

    // Calls f(position) for every entry, in table order.
    template <typename F>
    void forEachPosition(F&& f) const {
        for (const Slot& s : slots_)
            if (s.pos != kFree) f(s.pos);
    }

    bool operator==(const SlotIndex&) const = default;

private:
    static constexpr uint32_t kFree = ~uint32_t{0};
    static constexpr uint32_t kDropped = kFree - 1;  // marks entries during erasePositions()
    struct Slot {
        uint32_t tag;  // the high half of the mixed hash
        uint32_t pos;  // kFree: unused
        bool operator==(const Slot&) const = default;
    };
    static_assert(sizeof(Slot) == 8);

    struct Found {
        size_t slot;
        bool found;
        uint32_t tag;
    };
    Found locate(const Connections& list, const Path& slot) const noexcept;
    size_t home(uint32_t tag) const noexcept;
    void grow(size_t capacity);
    // Frees table slot k, moving later entries of its run back so that
    // every entry stays reachable from its home.
    void eraseSlot(size_t k) noexcept;
    bool put(const Connections& list, uint64_t pos, bool replace);

    std::vector<Slot> slots_;  // a power of two long, at most 3/4 full
    size_t size_ = 0;
};

}  // namespace skelvane
