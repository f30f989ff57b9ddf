#pragma once
// The vector index: one float vector per element of a document, searched by
// brute force for the k best under a cosine, dot-product or Euclidean score.
//
// A snapshot: it reads the property at time 0.0 when it is built and keeps
// pointers to the document's elements, so the document must outlive it and
// must not change while it is in use. Queries take no lock; several threads
// may query one index at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/Document.h"

namespace skelvane {

class VectorIndex {
public:
    // The numbers are passed through the C interface.
    enum class Metric : int32_t {
        Cosine = 0,     // dot / (|a| |q|), 0 when either length is 0
        Dot = 1,        // dot product
        Euclidean = 2,  // negated squared distance: the nearest scores highest
    };
    struct Entry {
        const Element* element;
        std::vector<float> components;  // `dim` of them
        double norm;                    // Euclidean length
    };

    // Indexes property `field` of every element of `doc`, in document order:
    // a float32 value of one dimension with at least one component, read at
    // time 0.0. The first such vector fixes `dim`; vectors of another length
    // are skipped.
    VectorIndex(const Document& doc, std::string field, Metric metric);

    // The elements of the min(k, entries) best-scoring vectors, best first;
    // equal scores in entry order, and NaN scores (from NaN or infinite
    // components) after every other. Empty when k is 0, the index is empty
    // or the query's length is not `dim`. Sums run in double precision, in
    // component order.
    std::vector<const Element*> nearest(const std::vector<float>& query, uint64_t k) const;

    std::string field;
    Metric metric;
    uint64_t dim = 0;  // 0 while nothing is indexed
    std::vector<Entry> entries;  // document order
};

}  // namespace skelvane
