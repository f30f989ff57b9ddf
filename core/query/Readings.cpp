/*
 * Holds the out-of-line readings behind Readings.h: copying a property's value at time 0.0, the
 * number reading of a scalar, the scalar comparison key for values the inline path does not
 * handle, and the equality and ordering that queries use. Equality is decided by comparison keys,
 * and ordering tries exact integer readings first, then doubles, then texts.
 */
#include "core/query/Readings.h"

#include <cmath>

#include "core/util/Bytes.h"

namespace skelvane {

namespace {

// The first item of `v` read as T; 0 when its bytes are not all there.
template <class T>
T firstItem(const Value& v) noexcept {
    // Data shorter than one item reads as zero instead of reading past the bytes, so a truncated
    // int32 gives 0.
    return v.data.size() >= sizeof(T) ? util::load<T>(v.data.data()) : T{};
}

// The double of a float scalar (float16, float32 or float64); empty for
// every other element type.
std::optional<double> floatReading(const Value& v) noexcept {
    switch (v.dtype) {
        case DType::Float16:
            return double(halfBitsToFloat(firstItem<uint16_t>(v)));
        case DType::Float32:
            return double(firstItem<float>(v));
        case DType::Float64:
            return firstItem<double>(v);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<Value> propValue(const Element& e, std::string_view name) {
    Value scratch;
    const Value* v = propAt(e, name, scratch);
    if (!v) return std::nullopt;
    // A keyframed value lives in the local scratch and is moved out. A stored value is copied, so
    // the result never points into the element.
    return v == &scratch ? std::move(scratch) : *v;
}

std::optional<double> numOf(const Value& v) noexcept {
    // A shaped value has no number reading even when it holds one item.
    if (!v.shape.empty()) return std::nullopt;
    switch (v.dtype) {
        case DType::Bool:
            return firstItem<uint8_t>(v) != 0 ? 1.0 : 0.0;
        case DType::Char:
        // Char shares the int8 reading, so its byte is taken as signed.
        case DType::Int8:
            return double(firstItem<int8_t>(v));
        case DType::Int16:
            return double(firstItem<int16_t>(v));
        case DType::Int32:
            return double(firstItem<int32_t>(v));
        case DType::Int64:
            return double(firstItem<int64_t>(v));
        case DType::UInt8:
            return double(firstItem<uint8_t>(v));
        case DType::UInt16:
            return double(firstItem<uint16_t>(v));
        case DType::UInt32:
            return double(firstItem<uint32_t>(v));
        case DType::UInt64:
            return double(firstItem<uint64_t>(v));
        default:
            return floatReading(v);
    }
}

ScalarKeyView ScalarKeyView::ofOther(const Value& v) noexcept {
    ScalarKeyView k;
    // A str value gets a Text key only when strOf finds a scalar holding a string. Otherwise it
    // returns with no key and skips the number readings.
    if (v.dtype == DType::Str) {
        if (const std::string* s = strOf(v)) {
            k.kind = Kind::Text;
            k.text = *s;
        }
        return k;
    }
    if (const auto n = integerOf(v)) {
        k.kind = Kind::Int;
        k.negative = n->first;
        k.magnitude = n->second;
        return k;
    }
    // Reached only without an integer reading; a shaped value then gets no key.
    if (!v.shape.empty()) return k;
    if (const auto x = floatReading(v)) {
        k.kind = Kind::Float;
        k.real = *x;
    }
    return k;
}

bool valuesEqual(const Value& a, const Value& b) noexcept {
    const ScalarKeyView ka = ScalarKeyView::of(a);
    const ScalarKeyView kb = ScalarKeyView::of(b);
    // The int32 1 and the float64 1.0 both give Int with magnitude 1, so they are equal. The text
    // "1" gives a Text key, so it is not equal to either.
    if (ka.present() && kb.present()) return ka == kb;
    return a == b;
}

std::partial_ordering valuesCompare(const Value& a, const Value& b) noexcept {
    const auto ia = integerOf(a);
    const auto ib = integerOf(b);
    if (ia && ib) {
        // With different signs the negative value is less. Two negatives compare their magnitudes
        // reversed: for -5 against -3 this computes 3 <=> 5, which gives less.
        if (ia->first != ib->first)
            return ia->first ? std::partial_ordering::less : std::partial_ordering::greater;
        return ia->first ? ib->second <=> ia->second : ia->second <=> ib->second;
    }
    const auto na = numOf(a);
    const auto nb = numOf(b);
    if (na && nb) {
        // A NaN is neither less nor greater than any number, so it falls through to equivalent.
        if (*na < *nb) return std::partial_ordering::less;
        if (*na > *nb) return std::partial_ordering::greater;
        return std::partial_ordering::equivalent;
    }
    const std::string* sa = strOf(a);
    const std::string* sb = strOf(b);
    if (sa && sb) return std::string_view(*sa) <=> std::string_view(*sb);
    return std::partial_ordering::unordered;
}

}  // namespace skelvane
