#pragma once
// The points where two layers disagree, so that applying both over one base
// would lose one side's change.
//
// conflicts(a, b) lists, group after group:
//   1. for each element path both layers hold (in the iteration order of a
//      hash map of a's elements by path), in this order:
//        "property 'N'"                    both set property N differently
//                                          (sameProperty() tells),
//        "property 'N' (remove vs edit)"   a unsets N, b sets it,
//        "property 'N' (edit vs remove)"   a sets N, b unsets it,
//        "metadata 'K'"                    both set metadata K differently,
//        "metadata 'K' (remove vs edit)"   a unsets K, b sets it,
//        "metadata 'K' (edit vs remove)"   a sets K, b unsets it,
//        "type name"                       both set a type name, differently,
//      each group of names in name order, all at the element path;
//   2. "delete vs edit" at each element of one layer that lies at or under a
//      deletion of the other (a's deletions first, in their sorted order),
//      then "delete vs connection" at the input slot of each connection of
//      one layer with an end at or under a deletion of the other (b's
//      connections against a's deletions first, in stored order);
//   3. "connection" at each input slot that both layers wire or unwire
//      differently; within a layer a connection deletion comes before the
//      connections, as overlay() applies them, so a layer that disconnects
//      and connects one slot wires it;
//   4. "reorder" at each parent that both layers order differently;
//   5. one "glob links" at the root "/" when both layers replace the glob
//      links (replacesGlobLinks()) with different lists, or when one layer
//      replaces them with a list holding a link whose source lies at or
//      under a deletion of the other (the merge would drop that link).
// A slot, parent or element that only one layer mentions never conflicts,
// and two layers that make the same change do not conflict. Within groups
// 1, 3 and 4 the order follows hash-map iteration.

#include <string>
#include <vector>

#include "core/model/Document.h"

namespace skelvane {

struct Conflict {
    Path path;         // element path, input slot or parent
    std::string what;  // one of the texts above
    bool operator==(const Conflict&) const = default;
};

std::vector<Conflict> conflicts(const Document& a, const Document& b);

}  // namespace skelvane
