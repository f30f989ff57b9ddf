#pragma once
// How the snapshot indexes and column tables read a property: at time 0.0,
// that is its keyframes resolved at 0.0 when it has any, else its static
// value. The static value is handed back by reference, so reading a plain
// property copies nothing (indexes read one property of every element).

#include <string_view>

#include "core/model/Document.h"

namespace skelvane {

// The value of property `name` of `e` at time 0.0, or null when `e` has no
// such property. A keyframed value is resolved into `scratch`, which the
// result then points at.
inline const Value* indexedValue(const Element& e, std::string_view name, Value& scratch) {
    const auto it = e.properties.find(name);
    if (it == e.properties.end()) return nullptr;
    const Property& p = it->second;
    if (p.samples && !p.samples->keyframes.empty()) {
        scratch = p.samples->resolve(0.0);
        return &scratch;
    }
    return &p.value;
}

}  // namespace skelvane
