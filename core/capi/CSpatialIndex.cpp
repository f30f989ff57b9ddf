// Spatial index handles: radius, box and nearest-point searches over the
// float3 points of one property.

#include "core/capi/CIndex.h"
#include "core/capi/CResults.h"
#include "core/query/Spatial.h"

using namespace skelvane;
using namespace skelvane::capi;

// Owns the SpatialIndex behind the C handle; skelvane_spatial_index_free releases it.
struct skelvane_spatial_index {
    SpatialIndex index;
};

namespace {

// Reads exactly three floats, so every center, lo and hi argument must point to three.
SpatialIndex::Point point(const float p[3]) noexcept { return {p[0], p[1], p[2]}; }

}  // namespace

extern "C" {

// cell is passed on to newIndex together with doc and field.
skelvane_spatial_index* skelvane_spatial_index_new(const skelvane_document* doc, const char* field, double cell) {
    return newIndex<skelvane_spatial_index>(doc, field, cell);
}

void skelvane_spatial_index_free(skelvane_spatial_index* index) { delete index; }

// count is converted to size_t; a null handle gives 0.
size_t skelvane_spatial_size(const skelvane_spatial_index* index) {
    return index ? static_cast<size_t>(index->index.count) : 0;
}

// Returns 0 for a null index or center, the same as no points within radius.
size_t skelvane_spatial_count_within(const skelvane_spatial_index* index, const float center[3], double radius) {
    if (!index || !center) return 0;
    return guarded<size_t>(0, [&] { return static_cast<size_t>(index->index.countWithin(point(center), radius)); });
}

skelvane_paths* skelvane_spatial_within(const skelvane_spatial_index* index, const float center[3], double radius) {
    if (!index || !center) return nullptr;
    // Null index or center gives null; otherwise a paths list of the points within radius.
    return guarded<skelvane_paths*>(nullptr, [&] { return makePaths(index->index.within(point(center), radius)); });
}

skelvane_paths* skelvane_spatial_nearest(const skelvane_spatial_index* index, const float center[3], size_t k) {
    if (!index || !center) return nullptr;
    // Null index or center gives null; otherwise at most what index.nearest returns for k, as a
    // paths list.
    return guarded<skelvane_paths*>(nullptr, [&] { return makePaths(index->index.nearest(point(center), k)); });
}

// lo and hi go to inBox in the given order, without being sorted per axis.
skelvane_paths* skelvane_spatial_in_box(const skelvane_spatial_index* index, const float lo[3], const float hi[3]) {
    if (!index || !lo || !hi) return nullptr;
    return guarded<skelvane_paths*>(nullptr, [&] { return makePaths(index->index.inBox(point(lo), point(hi))); });
}

}  // extern "C"
