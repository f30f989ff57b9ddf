#pragma once
// The history of one document, kept in memory: a base snapshot, one delta
// layer per commit after it (the diff() from the previous head), and the
// head. Offsets count commits since the log was made: offset k is the state
// after k commits; the base stands at baseOffset and the head at
// baseOffset + deltas.size(). Documents are shared copy-on-write, so handing
// out deltas, the head or the base copies no document contents.
//
// Compaction folds old deltas into the base; offsets below the new base
// offset are gone for good, and at() and since() refuse them with
// std::out_of_range (a consumer behind the earliest retained offset must
// take a fresh snapshot). Offsets beyond the head are clamped to it.
//
// No locking: one writer at a time, no reads concurrent with a commit or a
// compaction.

#include <cstdint>
#include <vector>

#include "core/model/Document.h"

namespace skelvane {

class EventLog {
public:
    // Base and head are `initial`; no deltas; base offset 0.
    explicit EventLog(Document initial);

    // Appends diff(head, doc) as the next delta, makes `doc` the head and
    // returns the new head offset.
    uint64_t commit(const Document& doc);

    // The deltas from offset k to the head (none at or beyond the head).
    // Throws std::out_of_range below the base offset.
    std::vector<Document> since(uint64_t k) const;

    // The document at offset min(k, head offset): the base with the deltas up
    // to there applied one at a time (overlayLayer()). Throws
    // std::out_of_range below the base offset.
    Document at(uint64_t k) const;

    // Keeps the last `keep` deltas and folds the older ones into the base
    // (compact() of the layer algebra, so the new base is what at() gave for
    // its offset before); the base offset grows by their number. Nothing
    // happens when keep is not below the number of deltas.
    void compact(uint64_t keep);

    uint64_t headOffset() const noexcept { return baseOffset + deltas.size(); }
    uint64_t earliestOffset() const noexcept { return baseOffset; }

    Document base;                // earliest retained snapshot
    std::vector<Document> deltas; // one layer per commit after the base, oldest first
    Document head;                // latest committed document
    uint64_t baseOffset = 0;      // offset of the base
};

}  // namespace skelvane
