// Field index handles: exact lookups by the scalar key of one property.

#include "core/capi/CIndex.h"
#include "core/capi/CQuery.h"
#include "core/capi/CResults.h"
#include "core/query/FieldIndex.h"

using namespace skelvane;
using namespace skelvane::capi;

struct skelvane_field_index {
    FieldIndex index;
};

namespace {

// The elements whose value has the scalar key of `v`, as a path list.
skelvane_paths* lookup(const skelvane_field_index* index, Value&& v) {
    return makePaths(index->index.equals(v));
}

}  // namespace

extern "C" {

skelvane_field_index* skelvane_field_index_new(const skelvane_document* doc, const char* field) {
    return newIndex<skelvane_field_index>(doc, field);
}

void skelvane_field_index_free(skelvane_field_index* index) { delete index; }

size_t skelvane_field_index_key_count(const skelvane_field_index* index) {
    return index ? index->index.keyCount() : 0;
}

skelvane_paths* skelvane_field_index_equals_str(const skelvane_field_index* index, const char* text) {
    if (!index || !text) return nullptr;
    return guarded<skelvane_paths*>(nullptr, [&] { return lookup(index, strValue(text)); });
}

skelvane_paths* skelvane_field_index_equals_num(const skelvane_field_index* index, double value) {
    if (!index) return nullptr;
    return guarded<skelvane_paths*>(nullptr, [&] { return lookup(index, Value(value)); });
}

skelvane_paths* skelvane_field_index_equals_int(const skelvane_field_index* index, int64_t value) {
    if (!index) return nullptr;
    return guarded<skelvane_paths*>(nullptr, [&] { return lookup(index, Value(value)); });
}

}  // extern "C"
