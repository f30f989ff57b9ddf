#pragma once
// Typed n-dimensional values: the one data type of every property, keyframe,
// comparison key, file record and C getter.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/util/CompactVector.h"
#include "core/util/InlineVector.h"

namespace skelvane {

// Element type of a value. The numbers are stored in the binary formats and
// passed through the C interface, so they must never change.
enum class DType : uint8_t {
    Bool = 0,
    Char = 1,
    Int8 = 2,
    Int16 = 3,
    Int32 = 4,
    Int64 = 5,
    UInt8 = 6,
    UInt16 = 7,
    UInt32 = 8,
    UInt64 = 9,
    Float32 = 10,
    Float64 = 11,
    Str = 12,
    Float16 = 13,
};

// Highest valid DType code; bytes above it name no element type.
inline constexpr uint8_t kMaxDTypeCode = 13;

// Size in bytes of one element (0 for Str and for codes above 13).
// Inline: the writers and readers ask it for every value.
inline size_t dtypeSize(DType t) noexcept {
    constexpr uint8_t kSizes[] = {1, 1, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 0, 2};
    static_assert(std::size(kSizes) == size_t{kMaxDTypeCode} + 1);
    const auto code = static_cast<uint8_t>(t);
    return code <= kMaxDTypeCode ? kSizes[code] : 0;
}
// Text-format word of an element type ("float32", ...); empty for codes above 13.
std::string_view dtypeToken(DType t) noexcept;
// Inverse of dtypeToken; empty when the word names no element type.
std::optional<DType> dtypeFromToken(std::string_view token) noexcept;

// Kind of a value, derived from its dtype and shape. Numbers 0..9 are returned
// through the C interface.
enum class Type : uint8_t {
    Float = 0,
    Int = 1,
    Bool = 2,
    Float2 = 3,
    Float3 = 4,
    Matrix = 5,
    Spectrum = 6,
    Float2Array = 7,
    IntArray = 8,
    FloatArray = 9,
    General = 10,
};

// Text token of a kind ("float", "float2[]", ...); empty for General.
std::string_view typeKindToken(Type t) noexcept;
// Inverse of typeKindToken; empty for an unknown token.
std::optional<Type> typeKindFromToken(std::string_view token) noexcept;

// The most dimensions a value may have: what the native formats hold (the
// crate and text readers both refuse more), so every writer refuses more and
// the C setters take no more.
inline constexpr size_t kMaxValueRank = 16;

// The dimensions of a value (up to 2 inline: scalars, arrays, pairs and
// matrices) and its element bytes (up to 16, a float4 or a double2, inline).
using ValueShape = InlineVector<uint32_t, 2>;
using ValueBytes = InlineVector<uint8_t, 16>;

struct Value {
    DType dtype = DType::Float32;
    ValueShape shape;                   // outermost first; empty = scalar
    ValueBytes data;                    // row-major elements, little-endian
    CompactVector<std::string> strings; // Str elements (shape [0]: any count)

    Value() noexcept {                         // float32 0.0 (inline: readers make one per property)
        static constexpr uint8_t kZeros[ValueBytes::kInline] = {};
        data.assignFromPadded(kZeros, 4);
    }
    Value(float f);                            // float32 scalar
    Value(int64_t i);                          // int64 scalar
    Value(bool b);                             // bool scalar (byte 1 or 0)
    Value(double d);                           // float64 scalar
    Value(std::string s);                      // str scalar
    Value(const char* s) : Value(std::string(s)) {}  // keeps literals from becoming bool
    Value(float x, float y);                   // float32 [2]
    Value(float x, float y, float z);          // float32 [3]
    Value(float a, float b, float c, float d, float e, float f);  // float32 [2,3]
    Value(const std::array<float, 32>& spectrum);                  // float32 [32]
    Value(const std::vector<std::array<float, 2>>& pairs);         // float32 [N,2]
    Value(const std::vector<int64_t>& ints);                       // int64 [N]
    Value(const std::vector<float>& floats);                       // float32 [N]

    Type type() const noexcept;

    // Whether the value is float32 of exactly the shape of the array type T
    // (instances: std::array<float, 2> and std::array<float, 3>).
    template <class T>
    bool is() const noexcept;

    // Conversion to T (instance: std::vector<std::array<float, 2>> for
    // two-dimensional values). Never reads past the bytes present.
    template <class T>
    T as() const;

    // First element as a float; 0 for strings, empty values and bad dtypes.
    float asFloat() const noexcept;

    // Element-wise interpolation a + (b - a) * t for the float types; a copy of
    // a for mismatched operands and every other element type.
    static Value lerp(const Value& a, const Value& b, double t);

    bool operator==(const Value&) const = default;
};

template <>
bool Value::is<std::array<float, 2>>() const noexcept;
template <>
bool Value::is<std::array<float, 3>>() const noexcept;
template <>
std::vector<std::array<float, 2>> Value::as<std::vector<std::array<float, 2>>>() const;

// Exact binary16 -> binary32 conversion (signed zeros, subnormals, infinities
// and NaN payloads kept).
float halfBitsToFloat(uint16_t bits) noexcept;
// binary32 -> binary16, rounding to nearest with ties away from zero; NaN
// becomes the quiet NaN 0x7E00 (sign kept), overflow gives infinity.
uint16_t floatToHalfBits(float f) noexcept;

// Scalar comparison keys: canonical texts under which numbers of any element
// type that denote the same value are equal, and strings never equal numbers.
// integerOf: the exact integer a scalar holds, as (negative, magnitude).
std::optional<std::pair<bool, uint64_t>> integerOf(const Value& v);
// "i<int>" or "f<%.17g>" for a numeric scalar; empty otherwise.
std::optional<std::string> scalarNumKey(const Value& v);
// "s:<text>" for a str scalar, "n:<scalarNumKey>" for a number; empty otherwise.
std::optional<std::string> scalarKey(const Value& v);

}  // namespace skelvane
