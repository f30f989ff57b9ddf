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

#include "core/model/CompactVector.h"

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

// A vector of trivially copyable elements that keeps up to N of them inside
// the object. Most values are scalars or short vectors; keeping their shape
// and bytes inline spares a heap block per field when values are built,
// copied and freed. Behaves as std::vector for the operations used here
// (growing zero-fills, iterators are pointers) and compares equal to a
// std::vector with the same elements. The heap pointer shares its bytes with
// the inline elements and the counts are 32-bit, so with N * sizeof(T) = 16
// the whole vector takes 24 bytes.
template <typename T, size_t N>
class InlineVector : public PointerContainerTypes<T> {
    static_assert(std::is_trivially_copyable_v<T> && N > 0 && N < UINT32_MAX);

public:
    static constexpr size_t kInline = N;  // elements kept inside the object

    InlineVector() noexcept {}
    explicit InlineVector(size_t n) { resize(n); }
    InlineVector(size_t n, const T& value) { assign(n, value); }
    InlineVector(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    template <typename It>
        requires(!std::is_integral_v<It>)
    InlineVector(It first, It last) {
        assign(first, last);
    }
    InlineVector(const std::vector<T>& v) { assign(v.begin(), v.end()); }
    InlineVector(const InlineVector& other) {
        if (other.size_ <= N)
            copySmall(other);
        else
            assign(other.begin(), other.end());
    }
    InlineVector(InlineVector&& other) noexcept { take(other); }
    ~InlineVector() { release(); }

    InlineVector& operator=(const InlineVector& other) {
        if (this == &other) return *this;
        if (other.size_ <= N)
            copySmall(other);
        else
            assign(other.begin(), other.end());
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    InlineVector& operator=(std::initializer_list<T> items) {
        assign(items.begin(), items.end());
        return *this;
    }

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept { return isInline() ? inline_ : heap_; }
    const T* data() const noexcept { return isInline() ? inline_ : heap_; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size_; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size_; }
    T& operator[](size_t i) noexcept { return data()[i]; }
    const T& operator[](size_t i) const noexcept { return data()[i]; }
    T& back() noexcept { return data()[size_ - 1]; }
    const T& back() const noexcept { return data()[size_ - 1]; }

    void clear() noexcept { size_ = 0; }
    void reserve(size_t n) {
        checkSize(n);
        if (n > cap_) reallocate(n);
    }
    void resize(size_t n) { resize(n, T{}); }
    void resize(size_t n, const T& value) {
        const T fill = value;  // `value` may live in this vector
        if (n > cap_) reallocate(grown(n));
        T* p = data();
        for (size_t i = size_; i < n; ++i) p[i] = fill;
        size_ = static_cast<uint32_t>(n);
    }
    void push_back(const T& value) {
        if (size_ == cap_) {
            const T copy = value;  // `value` may live in this vector
            reallocate(grown(size_ + 1));
            heap_[size_++] = copy;
            return;
        }
        data()[size_++] = value;
    }
    void assign(size_t n, const T& value) {
        checkSize(n);  // before anything changes
        const T fill = value;  // `value` may live in this vector
        clear();
        resize(n, fill);
    }
    // assign(src, src + n) for a source that has at least N readable
    // elements: contents that fit inline are copied as one fixed-size block,
    // with no call (the elements past n are copied too and ignored).
    void assignFromPadded(const T* src, size_t n) {
        if (n <= N) {
            std::memcpy(data(), src, sizeof(inline_));
            size_ = static_cast<uint32_t>(n);
        } else {
            assign(src, src + n);
        }
    }
    template <typename It>
        requires(!std::is_integral_v<It>)
    void assign(It first, It last) {
        const auto n = static_cast<size_t>(std::distance(first, last));
        checkSize(n);  // before anything changes
        clear();
        if (n > cap_) reallocate(grown(n));
        std::copy(first, last, data());
        size_ = static_cast<uint32_t>(n);
    }
    // Inserts [first, last) before `pos`; returns where the first lands. The
    // range must not lie in this vector.
    template <typename It>
        requires(!std::is_integral_v<It>)
    T* insert(const T* pos, It first, It last) {
        const size_t at = static_cast<size_t>(pos - data());
        const auto n = static_cast<size_t>(std::distance(first, last));
        if (size_ + n > cap_) reallocate(grown(size_ + n));
        T* p = data();
        if (at != size_) std::memmove(p + at + n, p + at, (size_ - at) * sizeof(T));
        std::copy(first, last, p + at);
        size_ = static_cast<uint32_t>(size_ + n);
        return p + at;
    }

    friend bool operator==(const InlineVector& a, const InlineVector& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const InlineVector& a, const std::vector<T>& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // Counts are 32-bit to keep the object small: more elements than that
    // are refused as std::vector refuses more than its max_size().
    static constexpr size_t kMaxSize = UINT32_MAX;

    bool isInline() const noexcept { return cap_ == N; }
    // Copies contents that fit inline as one fixed-size block of N elements,
    // with no call: both buffers have room for N (a heap buffer is only
    // taken for more), and the elements are trivially copyable.
    void copySmall(const InlineVector& other) noexcept {
        std::memcpy(data(), other.data(), sizeof(inline_));
        size_ = other.size_;
    }
    static void checkSize(size_t n) {
        if (n > kMaxSize) throw std::length_error("InlineVector");
    }
    size_t grown(size_t need) const {
        checkSize(need);
        return std::min(std::max(need, size_t{2} * cap_), kMaxSize);
    }
    void reallocate(size_t cap) {
        T* fresh = static_cast<T*>(::operator new(cap * sizeof(T)));
        if (size_) std::memcpy(fresh, data(), size_ * sizeof(T));
        release();
        heap_ = fresh;
        cap_ = static_cast<uint32_t>(cap);
    }
    void release() noexcept {
        if (!isInline()) ::operator delete(heap_);
        cap_ = N;
    }
    // Takes the elements of `other` (whose storage this one does not own),
    // leaving it empty and inline.
    void take(InlineVector& other) noexcept {
        size_ = other.size_;
        cap_ = other.cap_;
        if (other.isInline()) {
            std::memcpy(inline_, other.inline_, sizeof(inline_));
        } else {
            heap_ = other.heap_;
            other.cap_ = N;
        }
        other.size_ = 0;
    }

    // The heap buffer shares its bytes with the inline elements: a vector
    // holds more than N elements on the heap (cap_ > N), else inline. The
    // inline elements start zeroed (one 16-byte store for a value's fields):
    // copies move whole inline blocks, which then never read unset bytes.
    union {
        T* heap_;
        T inline_[N]{};
    };
    uint32_t size_ = 0;
    uint32_t cap_ = N;
};

// The dimensions of a value (up to 4 inline) and its element bytes (up to 16,
// a float4 or a double2, inline).
using ValueShape = InlineVector<uint32_t, 4>;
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
