// Scene helpers: world matrices and visibility of elements, path pattern
// matches and type alias lookups.

#include <cstring>

#include "core/capi/CData.h"
#include "core/model/PathPattern.h"
#include "core/model/TypeAliases.h"
#include "core/query/Transform.h"

using namespace skelvane;
using namespace skelvane::capi;

extern "C" {

// Returns false and leaves out untouched when doc or out is null, when the path does not parse or
// when the document has no element at it. Otherwise out receives six floats in the order a, b, c,
// d, tx, ty.
bool skelvane_world_matrix(const skelvane_document* doc, const char* path, float out[6], double time) {
    if (!doc || !out) return false;
    return guarded(false, [&] {
        const std::optional<Path> p = parsePath(path);
        if (!p || !doc->doc.has(*p)) return false;
        const Affine m = computeWorldMatrix(doc->doc, *p, time);
        // The matrix goes into a local array and reaches out only after computeWorldMatrix has
        // returned, so a throw there leaves the caller's buffer as it was.
        const float values[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
        std::memcpy(out, values, sizeof values);
        return true;
    });
}

// A path that does not parse gives false, the same as an element that is not visible at time.
bool skelvane_is_visible(const skelvane_document* doc, const char* path, double time) {
    if (!doc) return false;
    return guarded(false, [&] {
        const std::optional<Path> p = parsePath(path);
        return p && isVisible(doc->doc, *p, time);
    });
}

// Both strings are parsed on every call. A pattern or path that fails to parse also gives false,
// so false does not tell a mismatch from bad input.
bool skelvane_path_matches(const char* pattern, const char* path) {
    if (!pattern || !path) return false;
    return guarded(false, [&] {
        const std::optional<PathPattern> pat = PathPattern::parse(pattern);
        const std::optional<Path> p = Path::parse(path);
        return pat && p && pat->matches(*p);
    });
}

// dtype, dims and rank are each optional. rank always gets the full rank, while dims gets at most
// capacity entries. For example, a four-dimensional alias with capacity 2 fills dims[0] and
// dims[1] and sets rank to 4, so the caller can retry with a larger buffer.
bool skelvane_type_alias(const char* name, int* dtype, uint32_t* dims, size_t capacity, size_t* rank) {
    if (!name) return false;
    return guarded(false, [&] {
        const std::optional<TypeAlias> alias = aliasFromName(name);
        if (!alias) return false;
        if (dtype) *dtype = static_cast<int>(alias->dtype);
        if (rank) *rank = alias->shape.size();
        if (dims)
            for (size_t i = 0; i < capacity && i < alias->shape.size(); ++i) dims[i] = alias->shape[i];
        return true;
    });
}

}  // extern "C"
