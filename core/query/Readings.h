#pragma once
// How queries, statistics, joins and the field index read properties: the
// value of a property at time 0.0, the text and number readings of a value,
// equality by scalar comparison key and the ordering comparison of two values.
// Everything here runs once per element of a scan, so none of it allocates
// for scalar values.

#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/Document.h"
#include "core/model/Value.h"
#include "core/util/Bytes.h"

namespace skelvane {

// The property called `name`, or null. Elements mostly hold a handful of
// properties: those are compared in place by length and bytes, which beats
// the binary search and its library compares; larger maps are searched.
inline const Property* findProperty(const PropertyMap& m, std::string_view name) noexcept {
    if (m.size() <= 8) {
        for (const auto& [key, p] : m)
            if (util::sameBytes(key, name)) return &p;
        return nullptr;
    }
    const auto it = m.find(name);
    return it == m.end() ? nullptr : &it->second;
}

// Whether the value of `p` comes from keyframes.
inline bool hasKeyframes(const Property& p) noexcept { return p.samples && !p.samples->empty(); }

// The value of property `name` of `e` at time 0.0 without copying a static
// value: the stored value itself, or `scratch` filled with the keyframed value
// at 0.0 when the property has keyframes. Null when `e` has no such property.
inline const Value* propAt(const Element& e, std::string_view name, Value& scratch) {
    const Property* p = findProperty(e.properties, name);
    if (!p) return nullptr;
    if (hasKeyframes(*p)) {
        scratch = p->samples->resolve(0.0);
        return &scratch;
    }
    return &p->value;
}

// test(value) for the value of property `name` of `e` at time 0.0, which is
// read in place unless it is keyframed; false when there is no such
// property. For scans, which then make no scratch value per element.
template <class Test>
bool testProp(const Element& e, std::string_view name, Test&& test) {
    const Property* p = findProperty(e.properties, name);
    if (!p) return false;
    if (hasKeyframes(*p)) return test(p->samples->resolve(0.0));
    return test(p->value);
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

    // Inline for whole int32, int64, float32 and float64 scalars; every
    // other value (other element types, shaped or short ones) takes ofOther().
    static ScalarKeyView of(const Value& v) noexcept {
        ScalarKeyView k;
        if (!v.shape.empty() || v.data.size() < dtypeSize(v.dtype)) return ofOther(v);
        switch (v.dtype) {
            case DType::Int64:
                k.setInt(util::load<int64_t>(v.data.data()));
                return k;
            case DType::Int32:
                k.setInt(util::load<int32_t>(v.data.data()));
                return k;
            case DType::Float64:
                k.setReal(util::load<double>(v.data.data()));
                return k;
            case DType::Float32:
                k.setReal(util::load<float>(v.data.data()));
                return k;
            default:
                return ofOther(v);
        }
    }
    // The same for any value.
    static ScalarKeyView ofOther(const Value& v) noexcept;
    bool present() const noexcept { return kind != Kind::None; }
    friend bool operator==(const ScalarKeyView& a, const ScalarKeyView& b) noexcept {
        if (a.kind != b.kind) return false;
        switch (a.kind) {
            case Kind::Text:
                return a.text == b.text;
            case Kind::Int:
                return a.negative == b.negative && a.magnitude == b.magnitude;
            case Kind::Float:
                return sameReal(a.real, b.real);
            default:
                return true;
        }
    }

private:
    void setInt(int64_t n) noexcept {
        kind = Kind::Int;
        negative = n < 0;
        magnitude = negative ? uint64_t(0) - uint64_t(n) : uint64_t(n);
    }
    // A float: an Int when it is integral and within -2^63 .. 2^64 (as the
    // exact integer readings are), a Float otherwise.
    void setReal(double x) noexcept {
        constexpr double kTwo63 = 9223372036854775808.0;
        constexpr double kTwo64 = 18446744073709551616.0;
        kind = Kind::Float;
        real = x;
        if (x >= 0.0 && x < kTwo64) {
            const uint64_t u = uint64_t(x);
            if (double(u) == x) {
                kind = Kind::Int;
                magnitude = u;
            }
        } else if (x < 0.0 && x >= -kTwo63) {
            const uint64_t u = uint64_t(-x);
            if (double(u) == -x) {
                kind = Kind::Int;
                negative = true;
                magnitude = u;
            }
        }
    }
    // Whether two non-integral doubles print alike with "%.17g": equal
    // values, or NaNs of the same sign ("nan" and "-nan").
    static bool sameReal(double a, double b) noexcept {
        if (a != a || b != b) return a != a && b != b && std::signbit(a) == std::signbit(b);
        return a == b;
    }
};

// Equality of query values: by scalar comparison key when both values have
// one, otherwise by element type, shape, data bytes and strings.
bool valuesEqual(const Value& a, const Value& b) noexcept;

// Ordering of a value against another: exactly for two exact integer
// readings, by double for two number readings (a NaN is equivalent to every
// number), byte-wise for two text readings; unordered for any other pair.
std::partial_ordering valuesCompare(const Value& a, const Value& b) noexcept;

}  // namespace skelvane
