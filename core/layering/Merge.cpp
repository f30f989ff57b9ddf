/*
 * Merges two layers over a base when they do not conflict, folds the oldest layers of a stack into
 * its base, and pairs elements by id to find moves.
 */
#include "core/layering/Merge.h"

#include <cstddef>
#include <unordered_map>
#include <utility>

#include "core/layering/Overlay.h"

namespace skelvane {

MergeResult merge(const Document& base, const Document& ours, const Document& theirs) {
    MergeResult r;
    r.conflicts = conflicts(ours, theirs);
    r.ok = r.conflicts.empty();
    if (r.ok) r.merged = overlay(base, {ours, theirs});
    return r;
}

Compacted compact(const Document& base, const std::vector<Document>& layers, uint64_t keep) {
    Compacted c{base, {}};
    if (keep >= layers.size()) {
        c.layers = layers;
        return c;
    }
    // With 5 layers and keep 2, folded is 3: layers 0 to 2 go into the base and layers 3 and 4
    // remain.
    const size_t folded = layers.size() - static_cast<size_t>(keep);
    c.base = overlayEach(std::move(c.base), layers.data(), folded);
    c.layers.assign(layers.begin() + static_cast<std::ptrdiff_t>(folded), layers.end());
    return c;
}

std::vector<Move> renames(const Document& a, const Document& b) {
    std::unordered_map<uint64_t, const Path*> pathOf;
    pathOf.reserve(a.r().elements.size());
    for (const Element& e : a.r().elements)
        if (e.id != 0) pathOf.emplace(e.id, &e.path);
    std::vector<Move> moves;
    for (const Element& e : b.r().elements) {
        if (e.id == 0) continue;
        const auto it = pathOf.find(e.id);
        if (it != pathOf.end() && !(*it->second == e.path)) moves.push_back({e.id, *it->second, e.path});
    }
    return moves;
}

}  // namespace skelvane
