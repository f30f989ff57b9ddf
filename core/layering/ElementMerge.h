#pragma once
// Merging one element's entries into another's, as layers and grafts do.
// Properties and metadata are sorted by name on both sides, so each group is
// merged in one pass, however many entries either side holds.

#include "core/model/Document.h"

namespace skelvane {

// A layer element `e` merged into `t`: every property and metadata entry of
// `e` is set on `t` (replacing whole), then the names in `e`'s unset lists
// are erased from `t`, and `e`'s type name replaces `t`'s unless it is
// empty. `t` keeps its id, override flag and its own unset lists.
void mergeLayerElement(Element& t, const Element& e);

// What only `c` has copied into `t`: the properties and metadata entries
// whose names `t` lacks, and `c`'s type name when `t` has none. Everything
// `t` has stays.
void mergeMissing(Element& t, const Element& c);

}  // namespace skelvane
