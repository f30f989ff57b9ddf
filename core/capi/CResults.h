#pragma once
// The result lists of the C interface, seen from C++: their layout and the
// builders that make one from C++ results.
//
// A list owns a full copy of every value it hands out (texts included), so it
// never refers to the document, query or index it came from and stays valid
// after those change or go. It is complete when a builder returns it and is
// never changed afterwards. Every list is a plain struct of parallel vectors,
// one entry per item in each; the item functions (CResults.cpp) bound every
// index by the vector they read.
//
// Every builder allocates without exceptions and returns null when memory
// runs out (a partly built list is released first); an empty input gives an
// empty list, never null. Builders are noexcept, so a producing C function can
// return their result as it is.

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Path.h"
#include "include/skelvane/skelvane.h"

// Texts are Path::str of element paths (no property part), or keys.
struct skelvane_paths {
    std::vector<std::string> texts;
};

// A missing side is an empty text with its presence flag cleared; the item
// functions hand out null for it, never the empty text.
struct skelvane_pairs {
    std::vector<std::string> left;
    std::vector<std::string> right;
    std::vector<bool> hasLeft;
    std::vector<bool> hasRight;
};

// keys[i] is the key of group i, members[i] its member paths.
struct skelvane_groups {
    std::vector<std::string> keys;
    std::vector<std::vector<std::string>> members;
};

// keys[i] is the key of row i, values[i] its aggregate.
struct skelvane_agg {
    std::vector<std::string> keys;
    std::vector<double> values;
};

// Row indices (for column aggregates), in the order given.
struct skelvane_indices {
    std::vector<uint64_t> values;
};

// Conflicts and schema violations: paths[i] is the element path (or, for a
// connection conflict, the input slot with its property part), details[i]
// the description.
struct skelvane_findings {
    std::vector<std::string> paths;
    std::vector<std::string> details;
};

// Element moves: ids[i] moved from from[i] to to[i].
struct skelvane_moves {
    std::vector<uint64_t> ids;
    std::vector<std::string> from;
    std::vector<std::string> to;
};

// Documents sharing their representation copy-on-write with where they were
// taken from; skelvane_doclist_take hands out a new handle sharing one.
struct skelvane_doclist {
    std::vector<skelvane::Document> documents;
};

namespace skelvane::capi {

// Allocates an empty list of type L without exceptions, runs fill(list) and
// returns the list; null when the allocation fails or fill throws (the partly
// filled list is released).
template <class L, class Fill>
L* buildList(Fill&& fill) noexcept {
    L* list = new (std::nothrow) L;
    if (!list) return nullptr;
    try {
        fill(*list);
    } catch (...) {
        delete list;
        return nullptr;
    }
    return list;
}

// One text per element, Path::str of its path, in the given order. The
// elements are never null.
skelvane_paths* makePaths(const std::vector<const Element*>& elements) noexcept;
// One text per path, Path::str of it, in the given order.
skelvane_paths* makePaths(const std::vector<Path>& paths) noexcept;

// One pair per (left, right), in the given order; a null side is missing.
skelvane_pairs* makePairs(const std::vector<std::pair<const Element*, const Element*>>& pairs) noexcept;

// One group per key in key order, its members' paths in the given order.
skelvane_groups* makeGroups(const std::map<std::string, std::vector<const Element*>>& groups) noexcept;

// One row per key in key order.
skelvane_agg* makeAgg(const std::map<std::string, double>& rows) noexcept;

// The row indices in the given order.
skelvane_indices* makeIndices(const std::vector<size_t>& rows) noexcept;

// The rows of `list` as the row list of ColumnTable's aggregates: the list's
// own vector where uint64_t and size_t are one type (no copy), else a
// converted copy held in `scratch`. (A template, so that only the branch that
// fits the platform is compiled.)
template <class Rows = std::vector<size_t>>
const Rows* rowList(const skelvane_indices& list, Rows& scratch) {
    (void)scratch;
    if constexpr (std::is_same_v<Rows, decltype(list.values)>) {
        return &list.values;
    } else {
        scratch.assign(list.values.begin(), list.values.end());
        return &scratch;
    }
}

}  // namespace skelvane::capi
