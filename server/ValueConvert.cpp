/*
 * Converts request values into typed property values and turns values back into text. coerce reads
 * a JSON scalar (Float64, Int64, UInt64, Bool or Str) into a double, a string and, for 64-bit
 * integers, an exact copy. It then builds the scalar of the target type, rounding and saturating
 * through roundSaturated and roundUnsigned. buildArrayValue turns a list of numbers into a float2,
 * float3, int64 or float32 value. valueText renders any value as its dtype token followed by
 * either its shape or its scalar.
 */
#include "server/ValueConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace qserver {

using skelvane::DType;

// std::round sends halves away from zero, so 2.5 gives 3 and -0.5 gives -1. 2^63 is the first
// double past the int64 range; -2^63 itself fits, hence the strict "<". For example, 1e19 gives
// INT64_MAX.
std::int64_t roundSaturated(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    if (r >= 9223372036854775808.0) return INT64_MAX;
    if (r < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(r);
}

namespace {

// A value with an empty shape whose data is the bytes of x, copied in host byte order.
template <class T>
Value scalarOf(DType dtype, T x) {
    Value v;
    v.dtype = dtype;
    v.shape.clear();
    v.data.resize(sizeof x);
    std::memcpy(v.data.data(), &x, sizeof x);
    return v;
}

// The low 64 bits of the nearest integer to x, saturated to the uint64 range
// for values above the int64 range.
std::uint64_t roundUnsigned(double x) {
    // Values from 2^63 up to below 2^64 convert directly, and 2^64 or more saturate. Everything
    // lower, negatives included, passes through roundSaturated and an unsigned cast, so -1.0
    // becomes 2^64-1 and NaN becomes 0.
    if (!std::isnan(x)) {
        const double r = std::round(x);
        if (r >= 18446744073709551616.0) return UINT64_MAX;
        if (r >= 9223372036854775808.0) return static_cast<std::uint64_t>(r);
    }
    return static_cast<std::uint64_t>(roundSaturated(x));
}

bool isScalarOf(const Value& v, DType t) { return v.dtype == t && v.shape.empty(); }

template <class T>
bool readFirst(const Value& v, T& out) {
    // Data shorter than T leaves `out` untouched, so the caller's zero initial value stands.
    if (v.data.size() < sizeof out) return false;
    std::memcpy(&out, v.data.data(), sizeof out);
    return true;
}

// The element type that a dtype word of coerce names.
std::optional<DType> coerceTarget(const std::string& dtype) {
    // The aliases are tried before the element type tokens: "int" means Int64 and "float" means
    // Float32.
    if (dtype == "int") return DType::Int64;
    if (dtype == "float") return DType::Float32;
    if (dtype == "double") return DType::Float64;
    if (dtype == "string") return DType::Str;
    return skelvane::dtypeFromToken(dtype);
}

void appendG(std::string& out, double x) {
    char buf[64];
    // %g keeps six significant digits: 1234567 prints as 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%g", x);
    out.append(buf);
}

}  // namespace

Value coerce(const Value& json, const std::string& dtype) {
    const std::optional<DType> target = coerceTarget(dtype);
    // An unknown dtype word returns the input unchanged.
    if (!target) return json;
    double x = 0;
    std::string s;
    // An integer that no double holds exactly comes as Int64 or UInt64: the
    // 64-bit targets take it exactly, every other target its nearest double.
    std::optional<std::int64_t> exactSigned;
    std::optional<std::uint64_t> exactUnsigned;
    // Input that matches none of these scalar kinds, such as a shaped value, leaves x at 0 and s
    // empty, so numeric targets get 0 and Str gets "".
    if (isScalarOf(json, DType::Float64)) {
        readFirst(json, x);
    } else if (std::int64_t i = 0; isScalarOf(json, DType::Int64) && readFirst(json, i)) {
        exactSigned = i;
        x = static_cast<double>(i);
    } else if (std::uint64_t u = 0; isScalarOf(json, DType::UInt64) && readFirst(json, u)) {
        exactUnsigned = u;
        x = static_cast<double>(u);
    } else if (isScalarOf(json, DType::Bool)) {
        std::uint8_t b = 0;
        readFirst(json, b);
        x = b != 0 ? 1 : 0;
    } else if (isScalarOf(json, DType::Str)) {
        if (!json.strings.empty()) s = json.strings.front();
    }

    switch (*target) {
        // From a string, only the exact text "true" is true, so "1" or "TRUE" give false. From a
        // number, any nonzero value is true.
        case DType::Bool: return Value(isScalarOf(json, DType::Str) ? s == "true" : x != 0);
        // The narrowing cast wraps the saturated int64: 200 coerced to int8 becomes -56, and 300
        // to uint8 becomes 44.
        case DType::Int8: return scalarOf(DType::Int8, static_cast<std::int8_t>(roundSaturated(x)));
        case DType::Int16: return scalarOf(DType::Int16, static_cast<std::int16_t>(roundSaturated(x)));
        case DType::Int32: return scalarOf(DType::Int32, static_cast<std::int32_t>(roundSaturated(x)));
        case DType::Int64:
            if (exactSigned) return Value(*exactSigned);
            // A UInt64 above INT64_MAX clamps to INT64_MAX instead of wrapping negative.
            if (exactUnsigned)
                return Value(static_cast<std::int64_t>(std::min<std::uint64_t>(*exactUnsigned, INT64_MAX)));
            return Value(roundSaturated(x));
        case DType::UInt8: return scalarOf(DType::UInt8, static_cast<std::uint8_t>(roundUnsigned(x)));
        case DType::UInt16: return scalarOf(DType::UInt16, static_cast<std::uint16_t>(roundUnsigned(x)));
        case DType::UInt32: return scalarOf(DType::UInt32, static_cast<std::uint32_t>(roundUnsigned(x)));
        case DType::UInt64:
            // A negative int64 keeps its low 64 bits: -1 becomes 18446744073709551615.
            if (exactSigned) return scalarOf(DType::UInt64, static_cast<std::uint64_t>(*exactSigned));
            if (exactUnsigned) return scalarOf(DType::UInt64, *exactUnsigned);
            return scalarOf(DType::UInt64, roundUnsigned(x));
        case DType::Float32: return Value(static_cast<float>(x));
        case DType::Float64: return Value(x);
        // s is filled only from a Str input, so a number or a boolean coerced to "string" gives an
        // empty string.
        case DType::Str: return Value(std::move(s));
        case DType::Char:
        // char and float16 have no conversion here and fall through to return the JSON value as it
        // is.
        case DType::Float16: break;
    }
    return json;
}

// A value of shape [n] from n numbers, each converted to T and written
// straight into the value's bytes (no list of T in between).
template <class T, class Convert>
Value arrayOf(DType dtype, const std::vector<double>& numbers, Convert convert) {
    Value v;
    v.dtype = dtype;
    // The count is cut to 32 bits for the shape. Each element is copied with memcpy, so the byte
    // buffer needs no alignment for T.
    v.shape = {static_cast<std::uint32_t>(numbers.size())};
    v.data.resize(numbers.size() * sizeof(T));
    std::uint8_t* out = v.data.data();
    for (double d : numbers) {
        const T x = convert(d);
        std::memcpy(out, &x, sizeof x);
        out += sizeof x;
    }
    return v;
}

Value buildArrayValue(const std::vector<double>& numbers, const std::string& dtype) {
    // Missing components read as 0 and extra ones are ignored: [1] as float3 gives (1,0,0).
    auto at = [&](size_t i) { return i < numbers.size() ? static_cast<float>(numbers[i]) : 0.0f; };
    if (dtype == "float2") return Value(at(0), at(1));
    if (dtype == "float3") return Value(at(0), at(1), at(2));
    // Each number is rounded with roundSaturated: [1.5, -2.5] gives [2, -3].
    if (dtype == "int[]" || dtype == "intArray" || dtype == "int" || dtype == "int64")
        return arrayOf<std::int64_t>(DType::Int64, numbers, roundSaturated);
    // Every other dtype word, unknown ones included, yields a float32 array.
    return arrayOf<float>(DType::Float32, numbers, [](double d) { return static_cast<float>(d); });
}

std::string valueText(const Value& v) {
    // A Str value of shape [0] is shown as null.
    if (v.dtype == DType::Str && v.shape.size() == 1 && v.shape[0] == 0) return "null";
    const std::string_view name = skelvane::dtypeToken(v.dtype);
    std::string out(name.empty() ? "?" : name);
    if (!v.shape.empty()) {
        out.push_back('[');
        // The product of the dimensions gives the element count: shape [2,3] prints "[2,3] (6
        // elems)" after the token.
        std::uint64_t product = 1;
        for (size_t i = 0; i < v.shape.size(); ++i) {
            if (i) out.push_back(',');
            out.append(std::to_string(v.shape[i]));
            product *= v.shape[i];
        }
        out.append("] (");
        out.append(std::to_string(product));
        out.append(" elems)");
        return out;
    }
    out.append(" = ");
    switch (v.dtype) {
        case DType::Bool: {
            std::uint8_t b = 0;
            readFirst(v, b);
            out.append(b ? "true" : "false");
            return out;
        }
        case DType::Char:
            out.push_back('\'');
            // Only the first data byte is shown, between single quotes.
            if (!v.data.empty()) out.push_back(static_cast<char>(v.data[0]));
            out.push_back('\'');
            return out;
        case DType::Float32: {
            float f = 0;
            readFirst(v, f);
            appendG(out, f);
            return out;
        }
        case DType::Float64: {
            double d = 0;
            readFirst(v, d);
            appendG(out, d);
            return out;
        }
        case DType::Float16:
            appendG(out, v.asFloat());
            return out;
        case DType::Str:
            out.push_back('"');
            if (!v.strings.empty()) out.append(v.strings.front());
            out.push_back('"');
            return out;
        case DType::Int8:
        case DType::Int16:
        case DType::Int32:
        case DType::Int64:
        case DType::UInt8:
        case DType::UInt16:
        case DType::UInt32:
        case DType::UInt64:
            // All its digits, so that what an assistant reads is what it may
            // write back (through a float, 2^24 + 1 would read as 2^24, and
            // the largest uint64 as a number it does not hold); 0 when the
            // value holds fewer data bytes than one element.
            if (const auto n = skelvane::integerOf(v)) {
                // integerOf returns a sign flag and a magnitude, so the minus sign is written
                // before the magnitude's digits.
                if (n->first) out.push_back('-');
                out.append(std::to_string(n->second));
            }
            return out;
    }
    // A byte outside the element types: as the value reads as a number.
    out.append(std::to_string(roundSaturated(static_cast<double>(v.asFloat()))));
    return out;
}

}  // namespace qserver
