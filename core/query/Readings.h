#pragma once
// How queries, statistics, joins and the field index read properties: the
// value of a property at time 0.0, the text and number readings of a value,
// equality by scalar comparison key and the ordering comparison of two values.
// Everything here runs once per element of a scan, so none of it allocates
// for scalar values.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/Document.h"
#include "core/model/Value.h"

namespace skelvane {

// The value of property `name` of `e` at time 0.0 without copying a static
// value: the stored value itself, or `scratch` filled with the keyframed value
// at 0.0 when the property has keyframes. Null when `e` has no such property.
inline const Value* propAt(const Element& e, std::string_view name, Value& scratch) {
    const auto it = e.properties.find(name);
    if (it == e.properties.end()) return nullptr;
    const Property& p = it->second;
    if (p.samples && !p.samples->empty()) {
        scratch = p.samples->resolve(0.0);
        return &scratch;
    }
    return &p.value;
}

// A copy of the value of property `name` of `e` at time 0.0; empty when the
// property is missing.
std::optional<Value> propValue(const Element& e, std::string_view name);

// The text reading of a value: its first string when it is a str scalar
// holding at least one string; null otherwise (lists of strings included).
inline const std::string* strOf(const Value& v) noexcept {
    if (v.dtype != DType::Str || !v.shape.empty() || v.strings.empty()) return nullptr;
    return &v.strings[0];
}

// The number reading of a scalar of any element type but str: bools give 1.0
// or 0.0, integers and floats their value (float16 decoded). Empty for str,
// shaped values and unknown element types; a scalar whose data is shorter
// than one item reads as 0.0.
std::optional<double> numOf(const Value& v) noexcept;

// The scalar comparison key of a value (scalarKey) without building its text:
// two keys are equal exactly when the scalarKey texts of their values are.
// A text key points into the value it was taken from.
struct ScalarKeyView {
    enum class Kind : uint8_t { None, Text, Int, Float };
    Kind kind = Kind::None;
    bool negative = false;   // Int: the sign
    uint64_t magnitude = 0;  // Int: the magnitude
    double real = 0.0;       // Float: a value without an exact integer reading
    std::string_view text;   // Text: the first string

    static ScalarKeyView of(const Value& v) noexcept;
    bool present() const noexcept { return kind != Kind::None; }
    friend bool operator==(const ScalarKeyView& a, const ScalarKeyView& b) noexcept;
};

// Equality of query values: by scalar comparison key when both values have
// one, otherwise by element type, shape, data bytes and strings.
bool valuesEqual(const Value& a, const Value& b) noexcept;

// Ordering of a value against another: exactly for two exact integer
// readings, by double for two number readings (a NaN is equivalent to every
// number), byte-wise for two text readings; unordered for any other pair.
std::partial_ordering valuesCompare(const Value& a, const Value& b) noexcept;

}  // namespace skelvane
