#pragma once
// Hash sets and maps keyed by paths that belong to documents which outlive
// them and do not change while they are used, so no path is copied: the
// layer algebra indexes whole documents with them. Keys hash with pathHash,
// the std::hash of paths, so iteration orders are those of maps keyed by
// Path values filled in the same order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Path.h"

namespace skelvane::layering {

// Borrowed whole paths (property part included) by pointer.
struct PathRefHash {
    // Not noexcept, like PathHash: the tables then keep each node's hash, so
    // walking a bucket or growing a table never hashes a path again.
    size_t operator()(const Path* p) const { return static_cast<size_t>(pathHash(*p)); }
};
struct PathRefEqual {
    bool operator()(const Path* a, const Path* b) const noexcept { return *a == *b; }
};
using PathRefSet = std::unordered_set<const Path*, PathRefHash, PathRefEqual>;
template <class V>
using PathRefMap = std::unordered_map<const Path*, V, PathRefHash, PathRefEqual>;

// Borrowed element paths as views (the leading segments of stored paths).
struct PathViewEqual {
    bool operator()(const PathView& a, const PathView& b) const noexcept { return a == b; }
};
template <class V>
using PathViewMap = std::unordered_map<PathView, V, PathHash, PathViewEqual>;
using PathViewSet = std::unordered_set<PathView, PathHash, PathViewEqual>;

// The first `count` segments of `p`.
inline PathView prefixOf(const Path& p, size_t count) noexcept { return PathView::prefixOf(p, count); }

}  // namespace skelvane::layering
