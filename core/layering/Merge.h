#pragma once
// Three-way merge of two layers over a base, compaction of layer stacks, and
// elements that moved between two documents.

#include <cstdint>
#include <vector>

#include "core/layering/Conflicts.h"
#include "core/model/Document.h"

namespace skelvane {

struct MergeResult {
    bool ok = false;                  // the layers do not conflict
    std::vector<Conflict> conflicts;  // empty when ok
    Document merged;                  // the merge when ok, else an empty document
};

// conflicts(ours, theirs); when there are none, the base overlaid with ours
// and then theirs (so where they differ without conflict, theirs wins).
// Otherwise no partial merge: the conflicts and an empty document.
MergeResult merge(const Document& base, const Document& ours, const Document& theirs);

struct Compacted {
    Document base;                // the new base
    std::vector<Document> layers; // the layers that remain after it, oldest first
};

// With keep below the number of layers: the base with all but the last
// `keep` layers applied one at a time (overlayLayer(), each layer's reorders
// and pruning done before the next, as replaying them one by one does), and
// the last `keep` layers (shared). Otherwise the base and all layers as they
// are.
Compacted compact(const Document& base, const std::vector<Document>& layers, uint64_t keep);

struct Move {
    uint64_t id = 0;  // element id
    Path from;        // element path in the first document
    Path to;          // element path in the second document
    bool operator==(const Move&) const = default;
};

// For each element of b, in document order, whose non-zero id names an
// element of a at another path: that move. Where an id occurs more than once
// in a, its first element counts.
std::vector<Move> renames(const Document& a, const Document& b);

}  // namespace skelvane
