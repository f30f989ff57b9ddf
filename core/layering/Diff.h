#pragma once
// The layer that turns one document into another.
//
// For documents a and b, overlay(a, {diff(a, b)}) holds exactly b's elements
// (by path, with b's type names, properties and metadata), b's child order
// under every parent, b's connections and b's glob links, except for what
// overlay() prunes: connections and glob links with a missing end. Element
// ids, override flags and unset lists of elements that both documents hold,
// the document order across different parents, and the layer edits of a and
// b themselves are not part of that promise.
//
// The layer records:
//   - deletions: the elements of a that b lacks, and those whose type name b
//     empties (a layer cannot set an empty type name, so such an element is
//     removed and made anew); only a path that no other recorded deletion
//     covers is recorded, so each removed subtree costs one deletion however
//     its parents are made. An element at the root path that goes removes
//     everything, and the layer then carries all of b;
//   - definitions: a copy of each element of b that a lacks or that a
//     recorded deletion takes away (also where b keeps a child of a removed
//     parent), override flag cleared, id kept;
//   - overrides: for each other element of both that differs, its new type
//     name (when not empty), the properties and metadata entries that are new
//     or changed, and the names that b no longer has in its unset lists.
//     Properties compare as sameProperty() says;
//   - connection deletions: the input slots that a feeds, b does not and b
//     holds the element of (an element's deletion takes its own along);
//   - connections: those of b into input slots that a, after the recorded
//     deletions, does not feed from the same source;
//   - reorders: b's whole child list of each parent whose children would
//     otherwise stand in another order (children kept in a's order, then the
//     new ones in b's order);
//   - glob links: when a's glob links (after the recorded deletions) differ
//     from b's, globLinksReplacedMark() followed by b's glob links.
// Two equal documents give an empty layer.

#include "core/model/Document.h"

namespace skelvane {

Document diff(const Document& a, const Document& b);

}  // namespace skelvane
