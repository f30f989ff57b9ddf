// Text and vector index handles: tf-idf term search over a string property
// and nearest vectors over a float array property.

#include <vector>

#include "core/capi/CIndex.h"
#include "core/capi/CResults.h"
#include "core/query/Search.h"

using namespace skelvane;
using namespace skelvane::capi;

// Owns the TextIndex behind the C handle; skelvane_text_index_free releases it.
struct skelvane_text_index {
    TextIndex index;
};

// Owns the VectorIndex behind the C handle; skelvane_vector_index_free releases it.
struct skelvane_vector_index {
    VectorIndex index;
};

namespace {

// Vector metric codes: 1 dot product, 2 Euclidean; every other code cosine.
VectorIndex::Metric toMetric(int code) noexcept {
    switch (code) {
        case 1: return VectorIndex::Metric::Dot;
        case 2: return VectorIndex::Metric::Euclidean;
        default: return VectorIndex::Metric::Cosine;
    }
}

}  // namespace

extern "C" {

// doc and field are passed to newIndex as given.
skelvane_text_index* skelvane_text_index_new(const skelvane_document* doc, const char* field) {
    return newIndex<skelvane_text_index>(doc, field);
}

void skelvane_text_index_free(skelvane_text_index* index) { delete index; }

// The term count is the number of postings entries. A null handle gives 0, the same as an empty
// index.
size_t skelvane_text_index_terms(const skelvane_text_index* index) {
    return index ? index->index.postings.size() : 0;
}

// The count of entries in the index's docs; 0 for a null handle.
size_t skelvane_text_index_documents(const skelvane_text_index* index) {
    return index ? index->index.docs.size() : 0;
}

// Null index or query gives null. Otherwise the matches become a paths list that owns its texts.
skelvane_paths* skelvane_text_search(const skelvane_text_index* index, const char* query) {
    if (!index || !query) return nullptr;
    return guarded<skelvane_paths*>(nullptr, [&] { return makePaths(index->index.search(query)); });
}

skelvane_paths* skelvane_text_search_all(const skelvane_text_index* index, const char* query) {
    if (!index || !query) return nullptr;
    return guarded<skelvane_paths*>(nullptr, [&] { return makePaths(index->index.searchAll(query)); });
}

// The metric code is mapped before building, so an unknown code builds a cosine index instead of
// failing.
skelvane_vector_index* skelvane_vector_index_new(const skelvane_document* doc, const char* field, int metric) {
    return newIndex<skelvane_vector_index>(doc, field, toMetric(metric));
}

void skelvane_vector_index_free(skelvane_vector_index* index) { delete index; }

size_t skelvane_vector_index_size(const skelvane_vector_index* index) {
    return index ? index->index.entries.size() : 0;
}

// dim is converted to size_t; a null handle gives 0.
size_t skelvane_vector_index_dim(const skelvane_vector_index* index) {
    return index ? static_cast<size_t>(index->index.dim) : 0;
}

skelvane_paths* skelvane_vector_nearest(const skelvane_vector_index* index, const float* query, size_t count,
                                       size_t k) {
    if (!index || !query) return nullptr;
    return guarded<skelvane_paths*>(nullptr, [&] {
        // count is taken as the length of query and is not compared with the index's dim here, so
        // query must point to at least count floats.
        const std::vector<float> vector(query, query + count);
        return makePaths(index->index.nearest(vector, k));
    });
}

}  // extern "C"
