// Field index handles: exact lookups by the scalar key of one property.

#include "core/capi/CIndex.h"
#include "core/capi/CQuery.h"
#include "core/query/FieldIndex.h"

using namespace skelvane;
using namespace skelvane::capi;

struct skelvane_field_index {
    FieldIndex index;
};

extern "C" {

skelvane_field_index* skelvane_field_index_new(const skelvane_document* doc, const char* field) {
    return newIndex<skelvane_field_index>(doc, field);
}

void skelvane_field_index_free(skelvane_field_index* index) { delete index; }

size_t skelvane_field_index_key_count(const skelvane_field_index* index) {
    return index ? index->index.keyCount() : 0;
}

}  // extern "C"
