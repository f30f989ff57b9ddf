#pragma once
// Documents for the index tests: one element per value, "/e0", "/e1", ...
// in document order, each holding its value under one property name.

#include <optional>
#include <string>
#include <vector>

#include "core/model/Document.h"

namespace skelvane::test {

// Elements "/e<i>" of type "Item"; a value that is empty leaves its element
// without the property.
inline Document docOf(const std::string& property, const std::vector<std::optional<Value>>& values) {
    Document doc;
    for (size_t i = 0; i < values.size(); ++i) {
        ElementHandle h = doc.append(Path("/e" + std::to_string(i)), "Item");
        if (values[i]) h.set(property, *values[i]);
    }
    return doc;
}

// The element paths of `found`, in order.
inline std::vector<std::string> pathsOf(const std::vector<const Element*>& found) {
    std::vector<std::string> out;
    for (const Element* e : found) out.push_back(e ? e->path.str() : "<null>");
    return out;
}

}  // namespace skelvane::test
