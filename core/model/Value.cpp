/*
 * Implements Value, a dtype, a shape and raw little-endian element bytes, together with the
 * conversions that read it. Constructors pack elements through bytesOf; type() classifies dtype
 * and shape into a Type kind; asFloat, lerp and the key functions read elements through readAt,
 * which gives 0 for bytes that are not there. The binary16 conversions carry Float16 elements
 * through float arithmetic. The comparison keys reduce any numeric scalar to an exact integer
 * where it has one, so equal numbers of different dtypes get the same text.
 */
#include "core/model/Value.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "core/util/Bytes.h"

namespace skelvane {

namespace {

// Indexed by DType code.
constexpr std::string_view kDTypeTokens[] = {
    "bool", "char", "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float32", "float64", "str", "float16",
};
// One word per code 0..13, so adding a DType without a word here fails to compile.
static_assert(std::size(kDTypeTokens) == size_t(kMaxDTypeCode) + 1);

// Indexed by Type number; General has no token.
constexpr std::string_view kTypeTokens[] = {
    "float", "int", "bool", "float2", "float3", "matrix", "spectrum", "float2[]", "int[]", "float[]",
};
// General's number equals the count of tokens, so it has no entry and typeKindToken gives empty
// for it.
static_assert(std::size(kTypeTokens) == size_t(Type::General));

// Copies n elements as raw bytes in host order; memcpy is skipped for n == 0, where p may be the
// null data() of an empty vector.
template <class T>
ValueBytes bytesOf(const T* p, size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    ValueBytes out(n * sizeof(T));
    if (n != 0) std::memcpy(out.data(), p, out.size());
    return out;
}

// Element i of `data` read as T; 0 when the bytes are not all there.
template <class T>
T readAt(const ValueBytes& data, size_t i) {
    // The count check works in whole elements: 3 bytes read as uint16_t hold one element, so i = 1
    // gives 0.
    return i < data.size() / sizeof(T) ? util::load<T>(data.data() + i * sizeof(T)) : T{};
}

// out[i] = f(a[i], b[i]) for the first n elements of type T; the caller
// makes sure all three buffers hold them.
template <class T, class F>
void mapElements(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, F f) {
    for (size_t i = 0; i < n; ++i)
        util::store<T>(out + i * sizeof(T), f(util::load<T>(a + i * sizeof(T)), util::load<T>(b + i * sizeof(T))));
}

// A shape such as [3, 0] holds no elements at all, even though it has dimensions.
bool hasZeroDim(const ValueShape& shape) {
    return std::find(shape.begin(), shape.end(), 0u) != shape.end();
}

// d = b - a in single precision, then d * t + a in double, rounded to float.
inline float lerpFloat(float a, float b, double t) {
    // Example: a = 1, b = 3, t = 0.25 gives d = 2, p = 0.5 and 1.5. At t = 0 the result is a
    // itself whenever d is finite.
    const float d = b - a;
    const double p = double(d) * t;
    return float(p + double(a));
}

}  // namespace

std::string_view dtypeToken(DType t) noexcept {
    const auto code = static_cast<uint8_t>(t);
    // A DType cast from an unchecked byte can exceed 13; such codes give empty instead of indexing
    // past the table.
    return code <= kMaxDTypeCode ? kDTypeTokens[code] : std::string_view{};
}

std::optional<DType> dtypeFromToken(std::string_view token) noexcept {
    // Linear scan over the 14 words; the first exact match gives its code.
    for (uint8_t code = 0; code <= kMaxDTypeCode; ++code)
        if (kDTypeTokens[code] == token) return static_cast<DType>(code);
    return std::nullopt;
}

std::string_view typeKindToken(Type t) noexcept {
    // Cast to size_t so the bound check also holds for numbers past General.
    const auto n = static_cast<size_t>(t);
    return n < std::size(kTypeTokens) ? kTypeTokens[n] : std::string_view{};
}

std::optional<Type> typeKindFromToken(std::string_view token) noexcept {
    for (size_t n = 0; n < std::size(kTypeTokens); ++n)
        if (kTypeTokens[n] == token) return static_cast<Type>(n);
    return std::nullopt;
}

// ---- binary16 ----

float halfBitsToFloat(uint16_t bits) noexcept {
    // The sign moves from bit 15 to bit 31; the exponent is 5 bits and the mantissa 10.
    const uint32_t sign = uint32_t(bits & 0x8000u) << 16;
    const uint32_t e = (bits >> 10) & 0x1Fu;
    const uint32_t m = bits & 0x3FFu;
    uint32_t out;
    if (e == 31) {
        // Exponent 31 is infinity (m = 0) or NaN; shifting m into the top of the 23-bit field
        // keeps the payload.
        out = sign | 0x7F800000u | (m << 13);
    } else if (e != 0) {
        // Rebias from 15 to 127, hence 112. Example: 0x3C00 has e = 15 and m = 0, giving exponent
        // 127, which is 1.0f.
        out = sign | ((e + 112) << 23) | (m << 13);
    } else {
        // Zero or subnormal: m units of 2^-24, exact in binary32.
        out = sign | std::bit_cast<uint32_t>(float(m) * 0x1p-24f);
    }
    return std::bit_cast<float>(out);
}

uint16_t floatToHalfBits(float f) noexcept {
    // E is the biased binary32 exponent, M its 23-bit mantissa, and s the sign already placed at
    // bit 15.
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    const uint32_t s = (bits >> 16) & 0x8000u;
    const int32_t E = int32_t((bits >> 23) & 0xFFu);
    const uint32_t M = bits & 0x7FFFFFu;
    // Infinity keeps 0x7C00; any NaN becomes the quiet 0x7E00, dropping its payload.
    if (E == 255) return uint16_t(s | (M != 0 ? 0x7E00u : 0x7C00u));
    // e is the exponent rebiased for binary16: 1.0f has E = 127, so e = 15.
    const int32_t e = E - 112;
    // Exponents above 30 do not fit a finite half, so the result is signed infinity.
    if (e > 30) return uint16_t(s | 0x7C00u);
    // Bit 12 is the first dropped bit and is added as rounding. A carry out of the mantissa raises
    // the exponent, so from e = 30 it reaches 0x7C00, infinity.
    if (e >= 1) return uint16_t((s | (M >> 13) | (uint32_t(e) << 10)) + ((M >> 12) & 1u));
    // Results from e = 0 down to -10 are binary16 subnormals. The implicit bit is restored and the
    // value shifted right by 14 - e (14 to 24) places.
    if (e >= -10) {
        const uint32_t Mi = M | 0x800000u;
        // Example: 2^-24 has E = 103, so e = -9; 0x800000 >> 23 is 1, the smallest subnormal.
        // 2^-25 (e = -10) shifts to 0 but its rounding bit gives 1 as well.
        return uint16_t(s | ((Mi >> (14 - e)) + ((Mi >> (13 - e)) & 1u)));
    }
    // Anything smaller rounds to a zero of the same sign.
    return uint16_t(s);
}

// ---- Value ----

Value::Value(float f) : dtype(DType::Float32), data(bytesOf(&f, 1)) {}

Value::Value(int64_t i) : dtype(DType::Int64), data(bytesOf(&i, 1)) {}

// Stored as one byte, so readers test it for nonzero.
Value::Value(bool b) : dtype(DType::Bool), data{uint8_t(b ? 1 : 0)} {}

Value::Value(double d) : dtype(DType::Float64), data(bytesOf(&d, 1)) {}

// A str scalar keeps no element bytes and an empty shape; its text lives in strings.
Value::Value(std::string s) : dtype(DType::Str) { strings.push_back(std::move(s)); }

Value::Value(float x, float y) : dtype(DType::Float32), shape{2} {
    const float v[] = {x, y};
    data = bytesOf(v, 2);
}

Value::Value(float x, float y, float z) : dtype(DType::Float32), shape{3} {
    const float v[] = {x, y, z};
    data = bytesOf(v, 3);
}

// Shape [2, 3] is the shape type() reports as Matrix; the six floats go in row-major order.
Value::Value(float a, float b, float c, float d, float e, float f) : dtype(DType::Float32), shape{2, 3} {
    const float v[] = {a, b, c, d, e, f};
    data = bytesOf(v, 6);
}

Value::Value(const std::array<float, 32>& spectrum)
    : dtype(DType::Float32), shape{32}, data(bytesOf(spectrum.data(), spectrum.size())) {}

// Lets bytesOf copy a vector of pairs as 2N contiguous floats.
static_assert(sizeof(std::array<float, 2>) == 2 * sizeof(float));

Value::Value(const std::vector<std::array<float, 2>>& pairs)
    : dtype(DType::Float32), shape{uint32_t(pairs.size()), 2}, data(bytesOf(pairs.data(), pairs.size())) {}

Value::Value(const std::vector<int64_t>& ints)
    : dtype(DType::Int64), shape{uint32_t(ints.size())}, data(bytesOf(ints.data(), ints.size())) {}

Value::Value(const std::vector<float>& floats)
    : dtype(DType::Float32), shape{uint32_t(floats.size())}, data(bytesOf(floats.data(), floats.size())) {}

// Only the combinations below have kinds; every other dtype, rank or length is General. The data
// size is not consulted.
Type Value::type() const noexcept {
    if (dtype == DType::Str) return Type::General;
    if (shape.empty()) {
        switch (dtype) {
            case DType::Bool:
                return Type::Bool;
            case DType::Int64:
                return Type::Int;
            case DType::Float32:
                return Type::Float;
            default:
                return Type::General;
        }
    }
    // Int64 arrays are kinds only at rank 1.
    if (dtype == DType::Int64) return shape.size() == 1 ? Type::IntArray : Type::General;
    if (dtype != DType::Float32) return Type::General;
    // Lengths 2, 3 and 32 get their own kinds; any other length, 0 included, is FloatArray.
    if (shape.size() == 1) {
        switch (shape[0]) {
            case 2:
                return Type::Float2;
            case 3:
                return Type::Float3;
            case 32:
                return Type::Spectrum;
            default:
                return Type::FloatArray;
        }
    }
    if (shape.size() == 2) {
        // [2, 3] is tested first, so it is Matrix; [3, 2] and [2, 2] are Float2Array.
        if (shape[0] == 2 && shape[1] == 3) return Type::Matrix;
        if (shape[1] == 2) return Type::Float2Array;
    }
    return Type::General;
}

template <>
bool Value::is<std::array<float, 2>>() const noexcept {
    return dtype == DType::Float32 && shape.size() == 1 && shape[0] == 2;
}

template <>
bool Value::is<std::array<float, 3>>() const noexcept {
    return dtype == DType::Float32 && shape.size() == 1 && shape[0] == 3;
}

template <>
std::vector<std::array<float, 2>> Value::as<std::vector<std::array<float, 2>>>() const {
    std::vector<std::array<float, 2>> out;
    // Anything but rank 2 gives no pairs.
    if (shape.size() != 2) return out;
    // Only pairs whose bytes are all present: a shape that claims more than the
    // data holds gives fewer pairs.
    const size_t n = std::min<size_t>(shape[0], data.size() / (2 * sizeof(float)));
    out.resize(n);
    // Example: shape [4, 2] with only 20 bytes gives min(4, 20 / 8) = 2 pairs.
    if (n != 0) std::memcpy(out.data(), data.data(), n * 2 * sizeof(float));
    return out;
}

float Value::asFloat() const noexcept {
    // A zero dimension means there is no first element; a present-dimension value with short data
    // still reads as 0 through readAt.
    if (dtype == DType::Str || hasZeroDim(shape)) return 0.0f;
    switch (dtype) {
        case DType::Bool:
            return readAt<uint8_t>(data, 0) != 0 ? 1.0f : 0.0f;
        case DType::Char:
        case DType::Int8:
            return float(readAt<int8_t>(data, 0));
        case DType::Int16:
            return float(readAt<int16_t>(data, 0));
        case DType::Int32:
            return float(readAt<int32_t>(data, 0));
        case DType::Int64:
            return float(double(readAt<int64_t>(data, 0)));
        case DType::UInt8:
            return float(readAt<uint8_t>(data, 0));
        case DType::UInt16:
            return float(readAt<uint16_t>(data, 0));
        case DType::UInt32:
            return float(readAt<uint32_t>(data, 0));
        case DType::UInt64:
            return float(double(readAt<uint64_t>(data, 0)));
        case DType::Float32:
            return readAt<float>(data, 0);
        case DType::Float64:
            return float(readAt<double>(data, 0));
        case DType::Float16:
            return halfBitsToFloat(readAt<uint16_t>(data, 0));
        default:
            return 0.0f;
    }
}

Value Value::lerp(const Value& a, const Value& b, double t) {
    // Any dtype or shape mismatch returns a unchanged, whatever t is.
    if (a.dtype != b.dtype || a.shape != b.shape) return a;
    if (a.dtype != DType::Float32 && a.dtype != DType::Float64 && a.dtype != DType::Float16) return a;

    // The copy keeps a's bytes beyond n as they are. Example: float32 [3] operands where b holds 8
    // bytes give n = 2, so the third element stays a's.
    Value r = a;  // elements that b does not hold keep a's bytes
    r.strings.clear();
    // dtypeSize is nonzero here because only the three float types get past the check above.
    const size_t n = std::min(a.data.size(), b.data.size()) / dtypeSize(a.dtype);
    uint8_t* out = r.data.data();
    const uint8_t* pa = a.data.data();
    const uint8_t* pb = b.data.data();
    switch (a.dtype) {
        case DType::Float32:
            mapElements<float>(out, pa, pb, n, [t](float x, float y) { return lerpFloat(x, y, t); });
            break;
        case DType::Float64:
            mapElements<double>(out, pa, pb, n, [t](double x, double y) { return (y - x) * t + x; });
            break;
        default:  // Float16
            // Half elements are decoded, blended in float and re-encoded, so each result is
            // rounded to binary16 once more.
            mapElements<uint16_t>(out, pa, pb, n, [t](uint16_t x, uint16_t y) {
                return floatToHalfBits(lerpFloat(halfBitsToFloat(x), halfBitsToFloat(y), t));
            });
            break;
    }
    return r;
}

// ---- scalar comparison keys ----

namespace {

std::optional<std::pair<bool, uint64_t>> fromSigned(int64_t n) {
    // Negating in unsigned arithmetic gives INT64_MIN a magnitude of 2^63 without signed overflow;
    // -5 gives (true, 5).
    const uint64_t mag = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
    return std::pair{n < 0, mag};
}

std::optional<std::pair<bool, uint64_t>> fromDouble(double x) {
    constexpr double kTwo63 = 9223372036854775808.0;
    constexpr double kTwo64 = 18446744073709551616.0;
    // NaN, infinities and fractions have no exact integer, which leaves them to the float key.
    if (!std::isfinite(x) || x != std::trunc(x)) return std::nullopt;
    // Zero of either sign lands here, since -0.0 >= 0.0, so -0.0 and 0 share one key.
    if (x >= 0.0 && x < kTwo64) return std::pair{false, uint64_t(x)};
    // Negative values reach down to -2^63, the int64 range; -2^63 gives (true, 2^63).
    if (x < 0.0 && x >= -kTwo63) return std::pair{true, uint64_t(-x)};
    return std::nullopt;
}

// The scalar as a double, for the float element types only.
std::optional<double> floatOf(const Value& v) {
    // Short data reads as 0 through readAt.
    switch (v.dtype) {
        case DType::Float16:
            return double(halfBitsToFloat(readAt<uint16_t>(v.data, 0)));
        case DType::Float32:
            return double(readAt<float>(v.data, 0));
        case DType::Float64:
            return readAt<double>(v.data, 0);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::pair<bool, uint64_t>> integerOf(const Value& v) {
    // Only scalars have an integer; arrays give empty.
    if (!v.shape.empty()) return std::nullopt;
    const auto& d = v.data;
    switch (v.dtype) {
        case DType::Bool:
            // true becomes 1, so a bool true keys equal to an integer 1.
            return std::pair{false, uint64_t(readAt<uint8_t>(d, 0) != 0 ? 1 : 0)};
        case DType::Char:
        case DType::Int8:
            return fromSigned(readAt<int8_t>(d, 0));
        case DType::Int16:
            return fromSigned(readAt<int16_t>(d, 0));
        case DType::Int32:
            return fromSigned(readAt<int32_t>(d, 0));
        case DType::Int64:
            return fromSigned(readAt<int64_t>(d, 0));
        case DType::UInt8:
            return std::pair{false, uint64_t(readAt<uint8_t>(d, 0))};
        case DType::UInt16:
            return std::pair{false, uint64_t(readAt<uint16_t>(d, 0))};
        case DType::UInt32:
            return std::pair{false, uint64_t(readAt<uint32_t>(d, 0))};
        case DType::UInt64:
            return std::pair{false, readAt<uint64_t>(d, 0)};
        case DType::Float16:
        case DType::Float32:
        case DType::Float64:
            // floatOf is never empty for these three dtypes, so the dereference has a value.
            // Float32 3.0 gives (false, 3), the same pair as int64 3.
            return fromDouble(*floatOf(v));
        default:
            return std::nullopt;
    }
}

std::optional<std::string> scalarNumKey(const Value& v) {
    // Exact integers come first, so int64 3 and float64 3.0 both give "i3" and -3 gives "i-3".
    if (const auto n = integerOf(v)) {
        std::string key = n->first ? "i-" : "i";
        key += std::to_string(n->second);
        return key;
    }
    if (!v.shape.empty()) return std::nullopt;
    const auto x = floatOf(v);
    if (!x) return std::nullopt;
    char buf[40];
    // Seventeen significant digits are enough to bring back the double exactly. float32 0.1 gives
    // "f0.10000000149011612", and 0.5 gives "f0.5".
    const int len = std::snprintf(buf, sizeof buf, "f%.17g", *x);
    // snprintf returns the length it needed, or a negative value on error; the clamp keeps the
    // copy inside buf.
    return std::string(buf, size_t(std::clamp(len, 0, int(sizeof buf) - 1)));
}

std::optional<std::string> scalarKey(const Value& v) {
    // A str needs scalar shape and at least one string; the first string is the key.
    if (v.dtype == DType::Str) {
        if (!v.shape.empty() || v.strings.empty()) return std::nullopt;
        return "s:" + v.strings.front();
    }
    // The prefixes keep the text "i3" ("s:i3") apart from the number 3 ("n:i3").
    if (auto k = scalarNumKey(v)) return "n:" + *k;
    return std::nullopt;
}

}  // namespace skelvane
