#pragma once
// A hash index from the values of one property (at time 0.0, by scalar
// comparison key) to the elements that hold them, in document order. A
// snapshot: it points into the document it was built from, which must
// outlive it and not change while it is used.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Value.h"

namespace skelvane {

class FieldIndex {
public:
    std::string field;  // the indexed property
    // scalarKey text -> the elements with that key, in document order
    std::unordered_map<std::string, std::vector<const Element*>> byKey;

    // Indexes every element of `doc` whose property `field` has a scalar
    // key; the others are left out. O(number of elements).
    FieldIndex(const Document& doc, std::string field);

    // The elements whose value has the scalar key of `v` (so an int32 2 is
    // found with the float64 2.0); empty when `v` has no key. One lookup.
    std::vector<const Element*> equals(const Value& v) const;
    size_t keyCount() const noexcept { return byKey.size(); }
};

}  // namespace skelvane
