/*
 * Fills the map in one pass over the document's elements, reading each property through propAt
 * into one reused scratch value; equals keys its argument with the same scalarKey, so building and
 * lookup agree.
 */
#include "core/query/FieldIndex.h"

#include <utility>

#include "core/query/Readings.h"

namespace skelvane {

FieldIndex::FieldIndex(const Document& doc, std::string f) : field(std::move(f)) {
    Value scratch;
    for (const Element& e : doc.r().elements) {
        const Value* v = propAt(e, field, scratch);
        if (!v) continue;
        if (auto key = scalarKey(*v)) byKey[std::move(*key)].push_back(&e);
    }
}

std::vector<const Element*> FieldIndex::equals(const Value& v) const {
    const auto key = scalarKey(v);
    if (!key) return {};
    const auto it = byKey.find(*key);
    return it == byKey.end() ? std::vector<const Element*>{} : it->second;
}

}  // namespace skelvane
