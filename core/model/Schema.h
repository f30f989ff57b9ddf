#pragma once
// Schemas: per element type, which properties its elements must have, of
// which element type their values must be, and which must differ between all
// elements of the type. `validate` checks a document against one.

#include <string>
#include <vector>

#include "core/model/Path.h"
#include "core/model/Value.h"

namespace skelvane {

class Document;

struct FieldRule {
    std::string property;
    DType dtype = DType::Float32;  // element type the value must have
    bool required = false;         // the property must be present
    bool unique = false;           // no two elements of the type share the value
};

struct TypeRule {
    std::string elementType;
    std::vector<FieldRule> fields;
};

// A later rule for the same element type replaces an earlier one entirely.
struct Schema {
    std::vector<TypeRule> rules;
};

struct Violation {
    Path path;            // the element at fault, without property part
    std::string message;

    bool operator==(const Violation&) const = default;
};

// Every violation of `schema` in `doc`: elements in document order, and per
// element the field rules in order, at most one violation per field rule.
// Only reads; never fails.
std::vector<Violation> validate(const Document& doc, const Schema& schema);

}  // namespace skelvane
