#pragma once
// Applying layers to a document, and rebuilding a document's child order.
//
// A layer is an ordinary Document. Applied to a target, for each layer in
// turn:
//   1. its deletions remove, in sorted order, the subtree of every deleted
//      path that the target still has (with the connections that have an end
//      inside it and the glob links whose source lies inside it);
//   2. its connection deletions disconnect their input slots;
//   3. each of its elements, in document order, is merged into the target's
//      element at that path: its properties replace the target's of the same
//      names whole, its metadata entries are set, the names in its unset
//      lists are erased, and its type name replaces the target's unless it is
//      empty; the target element keeps its id, its override flag and its own
//      unset lists. Where the target lacks the path, a definition is appended
//      as a copy and an override is ignored;
//   4. its connections are wired, each replacing the connection into its
//      input slot;
//   5. when its first glob link is globLinksReplacedMark(), the glob links
//      after the mark become the target's glob links (this is how a layer
//      made by diff() records glob-link changes); other glob links of a layer
//      are not applied;
//   6. its reorders are gathered by parent, a later layer's order for a
//      parent replacing an earlier one.
// After the last layer the gathered orders are applied with one
// rebuildOrder(), and connections and glob links with a missing end are
// pruned (Document::pruneDanglingConnections), in every case.

#include <cstddef>
#include <map>
#include <vector>

#include "core/model/Document.h"

namespace skelvane {

// Wanted child orders by parent path.
using ChildOrders = std::map<Path, std::vector<Path>>;

// The glob link that, first in a layer's glob links, makes the rest of them
// replace the target's glob links. Its source is the root "/" and its target
// text has no leading slash, so it feeds nothing wherever it ends up.
const GlobLink& globLinksReplacedMark();
// Whether `layer` replaces its target's glob links (its first glob link is
// the mark).
bool replacesGlobLinks(const Document& layer);

// Whether a connection or glob link of `doc` has an end that `doc` lacks
// (what Document::pruneDanglingConnections() would remove).
bool hasDanglingEnds(const Document& doc);

// `base` with `layers` applied first to last. `base` is never changed: the
// result shares its representation until its first change.
Document overlay(const Document& base, const std::vector<Document>& layers);
// The same on a base the caller gives up: an unshared base is changed in
// place, without a copy.
Document overlay(Document&& base, const std::vector<Document>& layers);
// overlay() with the single layer `layer`: its reorders are applied and
// dangling connections pruned before the call returns.
Document overlayLayer(Document base, const Document& layer);
// The first `count` of `layers` applied one at a time, as overlayLayer()
// one after the other gives them: each layer's reorders are applied and
// dangling connections pruned before the next layer comes.
Document overlayEach(Document base, const Document* layers, size_t count);

// A document with the elements of `doc` in tree order: from the root "/",
// each element followed by its subtree, the children of a parent with an
// entry in `orders` arranged as listed (each listed path that is a child of
// that parent, compared as a whole path, once, at its first listed position,
// then the other children in document order), those of any other parent in
// document order. Elements not reachable from the root follow in document
// order: an element at the root path itself, and each group of children of a
// missing parent (arranged like any other children) with their subtrees. The
// walk keeps its own stack, so no depth of nesting can exhaust the call
// stack. Everything else of `doc` is kept as it is: connections (dangling
// ones included), glob links, layer edits and element ids.
Document rebuildOrder(const Document& doc, const ChildOrders& orders);
Document rebuildOrder(Document&& doc, const ChildOrders& orders);

}  // namespace skelvane
