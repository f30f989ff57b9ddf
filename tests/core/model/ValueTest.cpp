/*
 * Tests the Value model: element types (DType) with their byte sizes and text tokens, the coarse
 * kinds (Type) that follow from dtype and shape, the constructors and equality, is/as, asFloat,
 * binary16 encoding and decoding, lerp, and scalar comparison keys. Test values come mostly from
 * valueOf, which takes dtype, shape and raw bytes separately. A test can therefore pair a shape
 * with fewer bytes than it names. Many cases check that such values read as zero, or come back
 * unchanged, and are never read past their data. The small helpers below read raw elements, build
 * half values from bit patterns and turn scalarKey's optional into a printable string.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/model/Value.h"
#include "tests/support/Values.h"

namespace skelvane {
namespace {

using test::bytesOf;
using test::valueOf;

// Reads element i of the raw bytes as T through memcpy, so the byte buffer needs no alignment for
// T. There is no bounds check, so callers must know that the data holds at least i + 1 elements.
template <class T>
T elem(const Value& v, size_t i) {
    T x{};
    std::memcpy(&x, v.data.data() + i * sizeof(T), sizeof(T));
    return x;
}

// half builds a Float16 scalar (empty shape) from one binary16 bit pattern. halves builds a
// rank-one Float16 array whose length is the number of patterns given.
Value half(uint16_t bits) { return valueOf(DType::Float16, {}, bytesOf<uint16_t>({bits})); }
Value halves(std::initializer_list<uint16_t> bits) {
    return valueOf(DType::Float16, {uint32_t(bits.size())}, bytesOf<uint16_t>(bits));
}

std::string key(const Value& v) { return scalarKey(v).value_or("<none>"); }

// ---- element types and kinds ----

TEST(DTypeTest, SizesAndTokens) {
    // Rows are in enum order because the loop also checks that each enumerator's numeric code
    // equals its position. Str has size 0 since its contents live in strings, not in data.
    const struct {
        DType t;
        size_t size;
        const char* token;
    } rows[] = {
        {DType::Bool, 1, "bool"},     {DType::Char, 1, "char"},       {DType::Int8, 1, "int8"},
        {DType::Int16, 2, "int16"},   {DType::Int32, 4, "int32"},     {DType::Int64, 8, "int64"},
        {DType::UInt8, 1, "uint8"},   {DType::UInt16, 2, "uint16"},   {DType::UInt32, 4, "uint32"},
        {DType::UInt64, 8, "uint64"}, {DType::Float32, 4, "float32"}, {DType::Float64, 8, "float64"},
        {DType::Str, 0, "str"},       {DType::Float16, 2, "float16"},
    };
    // Counts up from 0, pinning each DType to its underlying byte; Float16 is last at 13, which is
    // why kMaxDTypeCode is 13.
    uint8_t code = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(static_cast<uint8_t>(r.t), code++);
        EXPECT_EQ(dtypeSize(r.t), r.size) << r.token;
        EXPECT_EQ(dtypeToken(r.t), r.token);
        EXPECT_EQ(dtypeFromToken(r.token), r.t);
    }
    EXPECT_EQ(kMaxDTypeCode, 13);
}

TEST(DTypeTest, UnknownCodesAndWords) {
    // Codes past kMaxDTypeCode give size 0 and an empty token instead of failing.
    for (int code : {14, 15, 100, 255}) {
        EXPECT_EQ(dtypeSize(static_cast<DType>(code)), 0u);
        EXPECT_TRUE(dtypeToken(static_cast<DType>(code)).empty());
    }
    // Token parsing is exact: no case folding, no trailing space and no short forms such as
    // "float" or "int".
    EXPECT_FALSE(dtypeFromToken(""));
    EXPECT_FALSE(dtypeFromToken("Float32"));
    EXPECT_FALSE(dtypeFromToken("float"));
    EXPECT_FALSE(dtypeFromToken("float32 "));
    EXPECT_FALSE(dtypeFromToken("int"));
}

TEST(TypeKindTest, Tokens) {
    // Kinds 0 to 9 each have a token and parse back from it. General (10) has no token, nor does
    // any code past it.
    const struct {
        Type t;
        const char* token;
    } rows[] = {
        {Type::Float, "float"},       {Type::Int, "int"},
        {Type::Bool, "bool"},         {Type::Float2, "float2"},
        {Type::Float3, "float3"},     {Type::Matrix, "matrix"},
        {Type::Spectrum, "spectrum"}, {Type::Float2Array, "float2[]"},
        {Type::IntArray, "int[]"},    {Type::FloatArray, "float[]"},
    };
    uint8_t n = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(static_cast<uint8_t>(r.t), n++);
        EXPECT_EQ(typeKindToken(r.t), r.token);
        EXPECT_EQ(typeKindFromToken(r.token), r.t);
    }
    EXPECT_EQ(static_cast<uint8_t>(Type::General), 10);
    EXPECT_TRUE(typeKindToken(Type::General).empty());
    EXPECT_TRUE(typeKindToken(static_cast<Type>(11)).empty());
    EXPECT_FALSE(typeKindFromToken(""));
    EXPECT_FALSE(typeKindFromToken("float32"));
    EXPECT_FALSE(typeKindFromToken("Float"));
    // "float3[]" is rejected even though "float2[]" is a kind: only pairs have an array kind.
    EXPECT_FALSE(typeKindFromToken("float3[]"));
}

TEST(TypeKindTest, KindTable) {
    // Builds a Float32 value with the given shape and no bytes. The kind depends only on dtype and
    // shape, so the empty data does not matter here.
    auto f32 = [](std::vector<uint32_t> s) { return valueOf(DType::Float32, std::move(s), {}); };
    EXPECT_EQ(f32({}).type(), Type::Float);
    EXPECT_EQ(f32({2}).type(), Type::Float2);
    EXPECT_EQ(f32({3}).type(), Type::Float3);
    EXPECT_EQ(f32({2, 3}).type(), Type::Matrix);
    EXPECT_EQ(f32({32}).type(), Type::Spectrum);
    // Float2Array means any rank-two shape ending in 2, even {0, 2} or {2, 2}. Matrix is only {2,
    // 3}, so {3, 3} falls to General.
    EXPECT_EQ(f32({2, 2}).type(), Type::Float2Array);
    EXPECT_EQ(f32({3, 2}).type(), Type::Float2Array);
    EXPECT_EQ(f32({0, 2}).type(), Type::Float2Array);
    EXPECT_EQ(f32({0}).type(), Type::FloatArray);
    // Rank one is FloatArray unless the length is exactly 2, 3 or 32 (Float2, Float3, Spectrum);
    // lengths 0, 1, 4 and 33 land here.
    EXPECT_EQ(f32({1}).type(), Type::FloatArray);
    EXPECT_EQ(f32({4}).type(), Type::FloatArray);
    EXPECT_EQ(f32({33}).type(), Type::FloatArray);
    EXPECT_EQ(f32({2, 2, 2}).type(), Type::General);
    EXPECT_EQ(f32({3, 3}).type(), Type::General);
    EXPECT_EQ(f32({2, 3, 1}).type(), Type::General);

    // Only Int64 has integer kinds (Int at rank zero, IntArray at rank one), and Bool only as a
    // scalar. Int32, Float64, Float16, Str and unknown codes are General at any shape.
    EXPECT_EQ(valueOf(DType::Int64, {}, {}).type(), Type::Int);
    EXPECT_EQ(valueOf(DType::Int64, {0}, {}).type(), Type::IntArray);
    EXPECT_EQ(valueOf(DType::Int64, {5}, {}).type(), Type::IntArray);
    EXPECT_EQ(valueOf(DType::Int64, {2, 2}, {}).type(), Type::General);
    EXPECT_EQ(valueOf(DType::Bool, {}, {}).type(), Type::Bool);
    EXPECT_EQ(valueOf(DType::Bool, {3}, {}).type(), Type::General);
    EXPECT_EQ(valueOf(DType::Int32, {}, {}).type(), Type::General);
    EXPECT_EQ(valueOf(DType::Int32, {3}, {}).type(), Type::General);
    EXPECT_EQ(valueOf(DType::Float64, {}, {}).type(), Type::General);
    EXPECT_EQ(valueOf(DType::Float64, {2}, {}).type(), Type::General);
    EXPECT_EQ(valueOf(DType::Float16, {}, {}).type(), Type::General);
    EXPECT_EQ(valueOf(DType::Str, {}, {}).type(), Type::General);
    EXPECT_EQ(valueOf(DType::Str, {2}, {}).type(), Type::General);
    EXPECT_EQ(valueOf(static_cast<DType>(14), {}, {}).type(), Type::General);
}

// ---- constructors ----

TEST(ValueCtorTest, Default) {
    // The default is a Float32 zero scalar with four zero bytes, so it is already a well-formed
    // Float kind.
    Value v;
    EXPECT_EQ(v.dtype, DType::Float32);
    EXPECT_TRUE(v.shape.empty());
    EXPECT_EQ(v.data, std::vector<uint8_t>(4, 0));
    EXPECT_TRUE(v.strings.empty());
    EXPECT_EQ(v.type(), Type::Float);
    EXPECT_EQ(v.asFloat(), 0.0f);
}

TEST(ValueCtorTest, Scalars) {
    Value f(1.5f);
    EXPECT_EQ(f.dtype, DType::Float32);
    EXPECT_TRUE(f.shape.empty());
    EXPECT_EQ(f.data, bytesOf<float>({1.5f}));
    EXPECT_EQ(f.type(), Type::Float);

    Value i(int64_t(-7));
    EXPECT_EQ(i.dtype, DType::Int64);
    EXPECT_TRUE(i.shape.empty());
    EXPECT_EQ(i.data, bytesOf<int64_t>({-7}));
    EXPECT_EQ(i.type(), Type::Int);

    Value t(true), no(false);
    EXPECT_EQ(t.dtype, DType::Bool);
    EXPECT_EQ(t.data, std::vector<uint8_t>{1});
    EXPECT_EQ(no.data, std::vector<uint8_t>{0});
    EXPECT_EQ(t.type(), Type::Bool);

    // Float covers only Float32, so a double scalar has no kind of its own and is General.
    Value d(0.1);
    EXPECT_EQ(d.dtype, DType::Float64);
    EXPECT_TRUE(d.shape.empty());
    EXPECT_EQ(d.data, bytesOf<double>({0.1}));
    EXPECT_EQ(d.type(), Type::General);

    Value s(std::string("hello"));
    EXPECT_EQ(s.dtype, DType::Str);
    EXPECT_TRUE(s.shape.empty());
    EXPECT_TRUE(s.data.empty());
    EXPECT_EQ(s.strings, std::vector<std::string>{"hello"});

    // Converting a pointer to bool is a standard conversion and would beat the user-defined
    // conversion to std::string; this pins that a literal still becomes Str.
    Value lit("x");  // a literal is a string, not a bool
    EXPECT_EQ(lit.dtype, DType::Str);
    EXPECT_EQ(lit.strings, std::vector<std::string>{"x"});

    // Only Str values fill strings; the numeric constructors leave it empty.
    for (const Value& v : {f, i, t, d}) EXPECT_TRUE(v.strings.empty());
}

TEST(ValueCtorTest, FloatArrays) {
    // Two or three floats give rank-one shapes, and six give a 2x3 matrix whose bytes follow the
    // arguments in order.
    Value two(1.f, 2.f);
    EXPECT_EQ(two.shape, (std::vector<uint32_t>{2}));
    EXPECT_EQ(two.data, bytesOf<float>({1.f, 2.f}));
    EXPECT_EQ(two.type(), Type::Float2);

    Value three(1.f, 2.f, 3.f);
    EXPECT_EQ(three.shape, (std::vector<uint32_t>{3}));
    EXPECT_EQ(three.data, bytesOf<float>({1.f, 2.f, 3.f}));
    EXPECT_EQ(three.type(), Type::Float3);

    Value m(1.f, 2.f, 3.f, 4.f, 5.f, 6.f);
    EXPECT_EQ(m.shape, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(m.data, bytesOf<float>({1.f, 2.f, 3.f, 4.f, 5.f, 6.f}));
    EXPECT_EQ(m.type(), Type::Matrix);

    // The 32 floats 0, 0.5, ..., 15.5 take 32 × 4 = 128 bytes, and each is read back in place.
    std::array<float, 32> sp{};
    for (size_t k = 0; k < sp.size(); ++k) sp[k] = float(k) * 0.5f;
    Value sv(sp);
    EXPECT_EQ(sv.shape, (std::vector<uint32_t>{32}));
    ASSERT_EQ(sv.data.size(), 128u);
    for (size_t k = 0; k < sp.size(); ++k) EXPECT_EQ(elem<float>(sv, k), sp[k]);
    EXPECT_EQ(sv.type(), Type::Spectrum);

    // Pairs are laid out flat, pair after pair, with shape {count, 2}.
    Value pairs(std::vector<std::array<float, 2>>{{1.f, 2.f}, {3.f, 4.f}, {5.f, 6.f}});
    EXPECT_EQ(pairs.dtype, DType::Float32);
    EXPECT_EQ(pairs.shape, (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(pairs.data, bytesOf<float>({1.f, 2.f, 3.f, 4.f, 5.f, 6.f}));
    EXPECT_EQ(pairs.type(), Type::Float2Array);

    // An empty pair list keeps the trailing 2, giving {0, 2}, so it stays Float2Array; an empty
    // int list is just {0}.
    Value noPairs(std::vector<std::array<float, 2>>{});
    EXPECT_EQ(noPairs.shape, (std::vector<uint32_t>{0, 2}));
    EXPECT_TRUE(noPairs.data.empty());
    EXPECT_EQ(noPairs.type(), Type::Float2Array);

    Value ints(std::vector<int64_t>{1, -2, 3});
    EXPECT_EQ(ints.dtype, DType::Int64);
    EXPECT_EQ(ints.shape, (std::vector<uint32_t>{3}));
    EXPECT_EQ(ints.data, bytesOf<int64_t>({1, -2, 3}));
    EXPECT_EQ(ints.type(), Type::IntArray);

    Value noInts(std::vector<int64_t>{});
    EXPECT_EQ(noInts.shape, (std::vector<uint32_t>{0}));
    EXPECT_TRUE(noInts.data.empty());

    Value floats(std::vector<float>{1.f, 2.f, 3.f, 4.f});
    EXPECT_EQ(floats.dtype, DType::Float32);
    EXPECT_EQ(floats.shape, (std::vector<uint32_t>{4}));
    EXPECT_EQ(floats.data, bytesOf<float>({1.f, 2.f, 3.f, 4.f}));
    EXPECT_EQ(floats.type(), Type::FloatArray);

    // A list of two or three floats has the kind of its shape.
    EXPECT_EQ(Value(std::vector<float>{1.f, 2.f}).type(), Type::Float2);
    // An empty float list has shape {0}, which is FloatArray.
    EXPECT_EQ(Value(std::vector<float>{}).type(), Type::FloatArray);
}

TEST(ValueCtorTest, EqualityIsMemberWise) {
    // Equality compares the fields, not the construction path. Two floats built either way match,
    // while 1.0f against 1.0 and int 1 against true differ in dtype.
    EXPECT_EQ(Value(1.f, 2.f), Value(std::vector<float>{1.f, 2.f}));
    EXPECT_NE(Value(1.0f), Value(1.0));
    EXPECT_NE(Value(int64_t(1)), Value(true));
    Value a("a");
    // b is an independent copy: changing its string leaves a alone, so the two become unequal.
    Value b = a;
    EXPECT_EQ(a, b);
    b.strings[0] = "b";
    EXPECT_NE(a, b);
}

// ---- is / as ----

TEST(ValueIsAsTest, Is) {
    using F2 = std::array<float, 2>;
    using F3 = std::array<float, 3>;
    // is<array<float, N>> needs Float32 and a shape of exactly {N}. Float64 {2}, {1, 2} and {3, 1}
    // all fail, even though the element counts match.
    EXPECT_TRUE(Value(1.f, 2.f).is<F2>());
    EXPECT_FALSE(Value(1.f, 2.f).is<F3>());
    EXPECT_TRUE(Value(1.f, 2.f, 3.f).is<F3>());
    EXPECT_FALSE(Value(1.f, 2.f, 3.f).is<F2>());
    EXPECT_FALSE(valueOf(DType::Float64, {2}, bytesOf<double>({1, 2})).is<F2>());
    EXPECT_FALSE(valueOf(DType::Float32, {1, 2}, bytesOf<float>({1, 2})).is<F2>());
    EXPECT_FALSE(valueOf(DType::Float32, {3, 1}, bytesOf<float>({1, 2, 3})).is<F3>());
    EXPECT_FALSE(Value(1.f).is<F2>());
}

TEST(ValueIsAsTest, AsPairs) {
    using Pairs = std::vector<std::array<float, 2>>;
    const Pairs ps{{1.f, 2.f}, {3.f, 4.f}, {5.f, 6.f}};
    // A list of pairs survives a round trip through Value unchanged.
    EXPECT_EQ(Value(ps).as<Pairs>(), ps);
    EXPECT_TRUE(Value(Pairs{}).as<Pairs>().empty());
    // Any two-dimensional value: shape[0] pairs from the start of the data.
    EXPECT_EQ(Value(1.f, 2.f, 3.f, 4.f, 5.f, 6.f).as<Pairs>(), (Pairs{{1.f, 2.f}, {3.f, 4.f}}));
    // Other ranks give nothing.
    EXPECT_TRUE(Value(1.f, 2.f).as<Pairs>().empty());
    // Rank zero gives no pairs either, and so does rank three even when the last dimension is 2.
    // The 2x3 case above takes shape[0] = 2 pairs, which uses only the first four of its six
    // floats.
    EXPECT_TRUE(Value(1.f).as<Pairs>().empty());
    EXPECT_TRUE(valueOf(DType::Float32, {1, 1, 2}, bytesOf<float>({1, 2})).as<Pairs>().empty());
}

TEST(ValueIsAsTest, AsPairsNeverReadsPastTheData) {
    using Pairs = std::vector<std::array<float, 2>>;
    // The shape claims three pairs but only four floats exist, so two complete pairs come back.
    // With three floats, one pair comes back and the odd float is dropped.
    EXPECT_EQ(valueOf(DType::Float32, {3, 2}, bytesOf<float>({1, 2, 3, 4})).as<Pairs>(),
              (Pairs{{1.f, 2.f}, {3.f, 4.f}}));
    EXPECT_EQ(valueOf(DType::Float32, {3, 2}, bytesOf<float>({1, 2, 3})).as<Pairs>(), (Pairs{{1.f, 2.f}}));
    // A shape[0] of 2^32 − 1 with no bytes yields an empty result: the count is bounded by the
    // bytes present.
    EXPECT_TRUE(valueOf(DType::Float32, {0xFFFFFFFFu, 2}, {}).as<Pairs>().empty());
}

// ---- asFloat ----

TEST(ValueAsFloatTest, EdgeCases) {
    // The first element is read according to dtype. Int8 and Char are signed (0xFF → −1, 0x80 →
    // −128), any nonzero Bool byte reads as 1, and a zero-length shape reads as 0.
    EXPECT_EQ(valueOf(DType::Int8, {}, {0xFF}).asFloat(), -1.0f);
    EXPECT_EQ(valueOf(DType::Char, {}, {0x80}).asFloat(), -128.0f);
    EXPECT_EQ(valueOf(DType::Bool, {}, {2}).asFloat(), 1.0f);
    EXPECT_EQ(valueOf(DType::Bool, {}, {0}).asFloat(), 0.0f);
    EXPECT_EQ(valueOf(DType::Float32, {0}, {}).asFloat(), 0.0f);
    // 0x3C00 is 1.0 and 0x0001 is the smallest subnormal, 2^−24.
    EXPECT_EQ(half(0x3C00).asFloat(), 1.0f);
    EXPECT_EQ(half(0x0001).asFloat(), std::ldexp(1.0f, -24));
    // big = 2^60 + 2^36 + 1. The expected 2^60 matches rounding through double first: the double
    // drops the +1, leaving 2^60 + 2^36, which is an exact float tie that rounds to the even 2^60.
    // Direct rounding to float would give 2^60 + 2^37.
    const int64_t big = (int64_t(1) << 60) + (int64_t(1) << 36) + 1;
    EXPECT_EQ(Value(big).asFloat(), std::ldexp(1.0f, 60));
    // Strings are not parsed: "3.5" reads as 0, as does an unknown dtype.
    EXPECT_EQ(Value("3.5").asFloat(), 0.0f);
    EXPECT_EQ(valueOf(static_cast<DType>(14), {}, {1, 2, 3, 4}).asFloat(), 0.0f);
}

TEST(ValueAsFloatTest, EveryElementType) {
    EXPECT_EQ(valueOf(DType::Int16, {}, bytesOf<int16_t>({-300})).asFloat(), -300.0f);
    // 16777217 = 2^24 + 1 lies midway between two floats and rounds to the even one, 2^24.
    EXPECT_EQ(valueOf(DType::Int32, {}, bytesOf<int32_t>({16777217})).asFloat(), 16777216.0f);
    EXPECT_EQ(valueOf(DType::Int32, {}, bytesOf<int32_t>({-2147483647 - 1})).asFloat(), -2147483648.0f);
    EXPECT_EQ(valueOf(DType::UInt8, {}, {0xFF}).asFloat(), 255.0f);
    EXPECT_EQ(valueOf(DType::UInt16, {}, bytesOf<uint16_t>({65535})).asFloat(), 65535.0f);
    // 2^32 − 1 and 2^64 − 1 are too wide for float and round up to 2^32 and 2^64.
    EXPECT_EQ(valueOf(DType::UInt32, {}, bytesOf<uint32_t>({4294967295u})).asFloat(), 4294967296.0f);
    EXPECT_EQ(valueOf(DType::UInt64, {}, bytesOf<uint64_t>({~uint64_t(0)})).asFloat(), 18446744073709551616.0f);
    EXPECT_EQ(Value(int64_t(-42)).asFloat(), -42.0f);
    EXPECT_EQ(Value(0.1).asFloat(), 0.1f);
    EXPECT_EQ(Value(2.5f).asFloat(), 2.5f);
    // 1e300 is beyond float range, so narrowing gives infinity.
    EXPECT_TRUE(std::isinf(Value(1e300).asFloat()));
    // The first element of a shaped value.
    EXPECT_EQ(Value(7.f, 8.f, 9.f).asFloat(), 7.0f);
    EXPECT_EQ(Value(std::vector<int64_t>{5, 6}).asFloat(), 5.0f);
    // Only the first element counts: 0xC000 is −2.0.
    EXPECT_EQ(halves({0xC000, 0x3C00}).asFloat(), -2.0f);
    // A zero dimension anywhere means no elements.
    EXPECT_EQ(valueOf(DType::Float32, {2, 0}, bytesOf<float>({3.f})).asFloat(), 0.0f);
}

TEST(ValueAsFloatTest, NeverReadsPastTheData) {
    // A first element with fewer bytes than its type needs reads as 0: an 8-byte double with zero
    // or four bytes, Int64 with three bytes, Bool with none, and a half with one byte of two.
    EXPECT_EQ(valueOf(DType::Float64, {}, {}).asFloat(), 0.0f);
    EXPECT_EQ(valueOf(DType::Float64, {}, bytesOf<float>({1.f})).asFloat(), 0.0f);
    EXPECT_EQ(valueOf(DType::Int64, {3}, {1, 2, 3}).asFloat(), 0.0f);
    EXPECT_EQ(valueOf(DType::Bool, {}, {}).asFloat(), 0.0f);
    EXPECT_EQ(valueOf(DType::Float16, {}, {0x00}).asFloat(), 0.0f);
}

// ---- binary16 ----

float halfReference(uint16_t h) {
    // Decodes a finite binary16 pattern arithmetically. Exponent 0 is subnormal, m·2^−24;
    // otherwise the value is (1024 + m)·2^(e−25). For example, 0x3C00 has e = 15 and m = 0, giving
    // 1024·2^−10 = 1. Exponent 31 (inf and NaN) is not handled, so callers skip it.
    const float sign = (h & 0x8000) ? -1.0f : 1.0f;
    const int e = (h >> 10) & 0x1F;
    const int m = h & 0x3FF;
    if (e == 0) return sign * std::ldexp(float(m), -24);
    return sign * std::ldexp(float(1024 + m), e - 25);
}

TEST(HalfTest, DecodeIsExactForEveryFiniteHalf) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
        // Patterns with exponent 31 are infinities and NaNs; DecodeSpecials covers them.
        if (((h >> 10) & 0x1F) == 31) continue;
        const float got = halfBitsToFloat(uint16_t(h));
        const float want = halfReference(uint16_t(h));
        // Compares bit patterns, so −0 and +0 are told apart. ASSERT stops at the first mismatch
        // instead of reporting thousands.
        ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << std::hex << h;
    }
}

TEST(HalfTest, DecodeSpecials) {
    EXPECT_EQ(std::bit_cast<uint32_t>(halfBitsToFloat(0x0000)), 0x00000000u);
    EXPECT_EQ(std::bit_cast<uint32_t>(halfBitsToFloat(0x8000)), 0x80000000u);
    // Half infinities become float infinities with the same sign.
    EXPECT_EQ(std::bit_cast<uint32_t>(halfBitsToFloat(0x7C00)), 0x7F800000u);
    EXPECT_EQ(std::bit_cast<uint32_t>(halfBitsToFloat(0xFC00)), 0xFF800000u);
    // NaN payloads move up by 13 bits.
    EXPECT_EQ(std::bit_cast<uint32_t>(halfBitsToFloat(0x7E00)), 0x7FC00000u);
    // The payload shifts by 23 − 10 = 13 bits: payload 1 becomes 0x2000 inside the all-ones float
    // exponent 0x7F800000.
    EXPECT_EQ(std::bit_cast<uint32_t>(halfBitsToFloat(0x7C01)), 0x7F802000u);
    EXPECT_EQ(std::bit_cast<uint32_t>(halfBitsToFloat(0xFFFF)), 0xFFFFE000u);
    EXPECT_EQ(halfBitsToFloat(0x3C00), 1.0f);
    // The largest finite half is 65504 (0x7BFF), the smallest normal is 2^−14 (0x0400) and the
    // largest subnormal is 1023·2^−24 (0x03FF).
    EXPECT_EQ(halfBitsToFloat(0x7BFF), 65504.0f);
    EXPECT_EQ(halfBitsToFloat(0x0400), std::ldexp(1.0f, -14));
    EXPECT_EQ(halfBitsToFloat(0x03FF), std::ldexp(1023.0f, -24));
    EXPECT_EQ(halfBitsToFloat(0x8001), -std::ldexp(1.0f, -24));
}

TEST(HalfTest, EncodeRoundTripsEveryHalf) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
        // Every non-NaN half survives decode then encode bit for bit. A NaN comes back as 0x7E00
        // with its original sign and without its payload.
        const bool nan = ((h >> 10) & 0x1F) == 31 && (h & 0x3FF) != 0;
        const uint16_t back = floatToHalfBits(halfBitsToFloat(uint16_t(h)));
        if (nan)
            ASSERT_EQ(back, uint16_t((h & 0x8000) | 0x7E00)) << std::hex << h;
        else
            ASSERT_EQ(back, h) << std::hex << h;
    }
}

TEST(HalfTest, EncodeRounding) {
    const float one = 1.0f;
    EXPECT_EQ(floatToHalfBits(one), 0x3C00);
    // Ties go away from zero, not to even.
    EXPECT_EQ(floatToHalfBits(1.0f + std::ldexp(1.0f, -11)), 0x3C01);
    // 1 + 3·2^−11 lies midway between 0x3C01 and 0x3C02 and goes up. The line before is the case
    // that separates this rule from ties-to-even, which would give 0x3C00.
    EXPECT_EQ(floatToHalfBits(1.0f + 3 * std::ldexp(1.0f, -11)), 0x3C02);
    EXPECT_EQ(floatToHalfBits(-(1.0f + std::ldexp(1.0f, -11))), 0xBC01);
    // The float just below the tie rounds down to 1.0.
    EXPECT_EQ(floatToHalfBits(std::nextafter(1.0f + std::ldexp(1.0f, -11), 0.0f)), 0x3C00);
    // Overflow: 65520 and up are infinity.
    EXPECT_EQ(floatToHalfBits(65504.0f), 0x7BFF);
    // 65520 is midway between 65504 and 65536, the next step, which has no finite half. Under ties
    // away from zero, 65520 itself overflows, while the float just below it stays 65504.
    EXPECT_EQ(floatToHalfBits(std::nextafter(65520.0f, 0.0f)), 0x7BFF);
    EXPECT_EQ(floatToHalfBits(65520.0f), 0x7C00);
    EXPECT_EQ(floatToHalfBits(-65520.0f), 0xFC00);
    EXPECT_EQ(floatToHalfBits(1e10f), 0x7C00);
    EXPECT_EQ(floatToHalfBits(std::numeric_limits<float>::infinity()), 0x7C00);
    EXPECT_EQ(floatToHalfBits(-std::numeric_limits<float>::infinity()), 0xFC00);
    // NaN becomes the one quiet NaN, sign kept.
    EXPECT_EQ(floatToHalfBits(std::bit_cast<float>(0x7FC00000u)), 0x7E00);
    EXPECT_EQ(floatToHalfBits(std::bit_cast<float>(0x7F800001u)), 0x7E00);
    EXPECT_EQ(floatToHalfBits(std::bit_cast<float>(0xFFC00000u)), 0xFE00);
    // Subnormal results, again with ties away from zero.
    EXPECT_EQ(floatToHalfBits(std::ldexp(1.0f, -24)), 0x0001);
    EXPECT_EQ(floatToHalfBits(std::ldexp(1.0f, -25)), 0x0001);
    EXPECT_EQ(floatToHalfBits(std::nextafter(std::ldexp(1.0f, -25), 0.0f)), 0x0000);
    EXPECT_EQ(floatToHalfBits(-std::ldexp(1.0f, -26)), 0x8000);
    // 3·2^−25 is 1.5 units of 2^−24 and rounds to 2. 1023.5 units round to 1024, which overflows
    // the 10-bit fraction into the smallest normal, 0x0400.
    EXPECT_EQ(floatToHalfBits(std::ldexp(3.0f, -25)), 0x0002);
    EXPECT_EQ(floatToHalfBits(std::ldexp(1023.5f, -24)), 0x0400);  // carry into the exponent
    EXPECT_EQ(floatToHalfBits(std::ldexp(1.0f, -14)), 0x0400);
    // Signed zeros and float subnormals.
    EXPECT_EQ(floatToHalfBits(0.0f), 0x0000);
    EXPECT_EQ(floatToHalfBits(-0.0f), 0x8000);
    // Float subnormals are far below half range and flush to zero, keeping their sign.
    EXPECT_EQ(floatToHalfBits(std::numeric_limits<float>::denorm_min()), 0x0000);
    EXPECT_EQ(floatToHalfBits(-std::numeric_limits<float>::denorm_min()), 0x8000);
}

// ---- lerp ----

TEST(ValueLerpTest, Float32) {
    // Computes a + (b − a)·t per element. t outside [0, 1] extrapolates: 0 + 10·1.5 = 15 and 0 +
    // 10·(−0.5) = −5.
    EXPECT_EQ(Value::lerp(Value(0.f), Value(10.f), 0.25), Value(2.5f));
    EXPECT_EQ(Value::lerp(Value(0.f), Value(10.f), 1.5), Value(15.f));
    EXPECT_EQ(Value::lerp(Value(0.f), Value(10.f), -0.5), Value(-5.f));
    EXPECT_EQ(Value::lerp(Value(3.f), Value(7.f), 0.0), Value(3.f));
    EXPECT_EQ(Value::lerp(Value(3.f), Value(7.f), 1.0), Value(7.f));
    EXPECT_EQ(Value::lerp(Value(1.f, 2.f, 3.f), Value(3.f, 6.f, 9.f), 0.5), Value(2.f, 4.f, 6.f));
    // t = 1/3 for Float32 gives exactly 1/3 narrowed to float.
    EXPECT_EQ(Value::lerp(Value(0.f), Value(1.f), 1.0 / 3.0), Value(float(1.0 / 3.0)));
    // The difference is taken in single precision: 1e-8 - 1 rounds to -1.
    EXPECT_EQ(Value::lerp(Value(1.f), Value(1e-8f), 1.0), Value(0.f));
}

TEST(ValueLerpTest, Float64) {
    EXPECT_EQ(Value::lerp(Value(0.0), Value(10.0), 0.25), Value(2.5));
    // So t = 1 need not return b exactly: 1 + (−1)·1 = 0, not 1e−17.
    EXPECT_EQ(Value::lerp(Value(1.0), Value(1e-17), 1.0), Value(0.0));  // 1e-17 - 1 rounds to -1
    // The product is rounded before the sum (no fused multiply-add).
    EXPECT_EQ(Value::lerp(Value(35.375), Value(110.625), 0.262), Value(55.090500000000006));
    const double third = 1.0 / 3.0;
    auto a = valueOf(DType::Float64, {2}, bytesOf<double>({0.0, 2.0}));
    auto b = valueOf(DType::Float64, {2}, bytesOf<double>({3.0, 4.0}));
    // The expected bytes repeat the same double arithmetic: 0 + 3·third, and 2 + (4 − 2)·third.
    EXPECT_EQ(Value::lerp(a, b, third).data, bytesOf<double>({3.0 * third, 2.0 * third + 2.0}));
}

TEST(ValueLerpTest, Float16) {
    // 1.0 and the next half above it: the midpoint is a tie, rounded away from zero.
    EXPECT_EQ(Value::lerp(half(0x3C00), half(0x3C01), 0.5), half(0x3C01));
    // 0x4900 is 10.0 and 0x4500 is 5.0. Element-wise, [0, 1] and [2, 2] meet at [1, 1.5]; 0x3E00
    // is 1.5.
    EXPECT_EQ(Value::lerp(half(0x0000), half(0x4900), 0.5), half(0x4500));  // 0..10 -> 5
    EXPECT_EQ(Value::lerp(halves({0x0000, 0x3C00}), halves({0x4000, 0x4000}), 0.5), halves({0x3C00, 0x3E00}));
    // NaN operand: the one quiet NaN, whatever the payload.
    for (uint16_t nan : {uint16_t(0x7E00), uint16_t(0x7C01), uint16_t(0xFE00)}) {
        // A NaN in either operand gives the quiet NaN. Only the low 15 bits are checked, so the
        // sign of the result is left open.
        const Value r = Value::lerp(half(nan), half(0x3C00), 0.5);
        ASSERT_EQ(r.data.size(), 2u);
        EXPECT_EQ(elem<uint16_t>(r, 0) & 0x7FFF, 0x7E00) << std::hex << nan;
        const Value r2 = Value::lerp(half(0x3C00), half(nan), 0.5);
        EXPECT_EQ(elem<uint16_t>(r2, 0) & 0x7FFF, 0x7E00) << std::hex << nan;
    }
    // 65472 + (65504 - 65472) * 1.5 = 65520 overflows.
    EXPECT_EQ(Value::lerp(half(0x7BFE), half(0x7BFF), 1.5), half(0x7C00));
    // 0 + 65504·2 = 131008 is past the half range and becomes infinity, with the sign of the
    // product.
    EXPECT_EQ(Value::lerp(half(0x0000), half(0x7BFF), 2.0), half(0x7C00));
    EXPECT_EQ(Value::lerp(half(0x0000), half(0xFBFF), 2.0), half(0xFC00));
    // Subnormal results.
    EXPECT_EQ(Value::lerp(half(0x0000), half(0x0001), 0.5), half(0x0001));
    EXPECT_EQ(Value::lerp(half(0x0000), half(0x0001), 0.25), half(0x0000));
    EXPECT_EQ(Value::lerp(half(0x8000), half(0x8001), 0.25), half(0x8000));
}

TEST(ValueLerpTest, OtherTypesAndMismatchesGiveTheFirstOperand) {
    const Value i1(int64_t(1)), i2(int64_t(100));
    // Int64 is not interpolated: for every t the result is exactly a. The lines after show the
    // same for shape or dtype mismatches, Bool, Str, Char, UInt32 and unknown codes.
    for (double t : {0.0, 0.5, 1.0, 2.0}) EXPECT_EQ(Value::lerp(i1, i2, t), i1);
    EXPECT_EQ(Value::lerp(Value(1.f, 2.f), Value(1.f, 2.f, 3.f), 0.5), Value(1.f, 2.f));
    EXPECT_EQ(Value::lerp(Value(1.f), Value(2.0), 0.5), Value(1.f));
    EXPECT_EQ(Value::lerp(Value(false), Value(true), 0.9), Value(false));
    EXPECT_EQ(Value::lerp(Value("a"), Value("b"), 0.5), Value("a"));
    const Value c1 = valueOf(DType::Char, {}, {10}), c2 = valueOf(DType::Char, {}, {20});
    EXPECT_EQ(Value::lerp(c1, c2, 0.5), c1);
    const Value u1 = valueOf(DType::UInt32, {2}, bytesOf<uint32_t>({1, 2}));
    const Value u2 = valueOf(DType::UInt32, {2}, bytesOf<uint32_t>({3, 4}));
    EXPECT_EQ(Value::lerp(u1, u2, 0.5), u1);
    const Value x1 = valueOf(static_cast<DType>(14), {}, {1, 2, 3, 4});
    const Value x2 = valueOf(static_cast<DType>(14), {}, {5, 6, 7, 8});
    EXPECT_EQ(Value::lerp(x1, x2, 0.5), x1);
    // Same element count, different shape.
    EXPECT_EQ(Value::lerp(valueOf(DType::Float32, {2, 2}, bytesOf<float>({1, 2, 3, 4})),
                          valueOf(DType::Float32, {4}, bytesOf<float>({5, 6, 7, 8})), 0.5),
              valueOf(DType::Float32, {2, 2}, bytesOf<float>({1, 2, 3, 4})));
    // A mismatched copy keeps all four fields of the first operand.
    Value odd = Value(1.f);
    // The extra string and the dtype mismatch with b both show that every field of a is returned.
    odd.strings = {"kept"};
    EXPECT_EQ(Value::lerp(odd, Value(2.0), 0.5), odd);
}

TEST(ValueLerpTest, ResultHasNoStrings) {
    Value a(0.f), b(10.f);
    // When lerp does interpolate, the result's strings are empty; a's stray string is not carried
    // over.
    a.strings = {"stray"};
    const Value r = Value::lerp(a, b, 0.5);
    EXPECT_TRUE(r.strings.empty());
    EXPECT_EQ(r.data, bytesOf<float>({5.f}));
}

TEST(ValueLerpTest, OnlyElementsBothOperandsHold) {
    // b is short: the third element keeps a's bytes.
    auto a = valueOf(DType::Float32, {3}, bytesOf<float>({0, 0, 7}));
    auto b = valueOf(DType::Float32, {3}, bytesOf<float>({2, 4}));
    EXPECT_EQ(Value::lerp(a, b, 0.5).data, bytesOf<float>({1, 2, 7}));
    // a is short: the result has a's bytes only.
    EXPECT_EQ(Value::lerp(b, a, 0.5).data, bytesOf<float>({1, 2}));
    // A partial trailing element is kept as it is.
    auto c = valueOf(DType::Float64, {2}, bytesOf<double>({0.0}));
    // c holds one double plus a stray byte, 9 bytes in all. The first element blends 0→8 at 0.25
    // to 2.0, and the trailing byte is copied unchanged.
    c.data.push_back(0xAB);
    auto d = valueOf(DType::Float64, {2}, bytesOf<double>({8.0, 8.0}));
    auto r = Value::lerp(c, d, 0.25);
    ASSERT_EQ(r.data.size(), 9u);
    EXPECT_EQ(elem<double>(r, 0), 2.0);
    EXPECT_EQ(r.data[8], 0xAB);
    // A shape that claims far more than the data holds.
    auto h1 = valueOf(DType::Float16, {0xFFFFFFFFu}, bytesOf<uint16_t>({0x0000}));
    auto h2 = valueOf(DType::Float16, {0xFFFFFFFFu}, {});
    EXPECT_EQ(Value::lerp(h1, h2, 0.5), h1);
    EXPECT_EQ(Value::lerp(h2, h1, 0.5), h2);
}

// ---- scalar comparison keys ----

TEST(ScalarKeyTest, OneInEveryElementType) {
    // The value 1 in every numeric dtype, including a Bool byte of 7 read as true, gives the same
    // key. Keys compare numbers across element types.
    const Value ones[] = {
        Value(int64_t(1)),
        valueOf(DType::UInt64, {}, bytesOf<uint64_t>({1})),
        valueOf(DType::UInt32, {}, bytesOf<uint32_t>({1})),
        valueOf(DType::Int32, {}, bytesOf<int32_t>({1})),
        valueOf(DType::Int16, {}, bytesOf<int16_t>({1})),
        valueOf(DType::UInt16, {}, bytesOf<uint16_t>({1})),
        valueOf(DType::Int8, {}, {1}),
        valueOf(DType::UInt8, {}, {1}),
        valueOf(DType::Char, {}, {1}),
        Value(true),
        valueOf(DType::Bool, {}, {7}),
        Value(1.0f),
        Value(1.0),
        half(0x3C00),
    };
    for (const Value& v : ones) {
        EXPECT_EQ(key(v), "n:i1") << dtypeToken(v.dtype);
        // scalarNumKey is the key without its "n:" prefix; integerOf gives the pair (negative,
        // magnitude).
        EXPECT_EQ(scalarNumKey(v), "i1");
        EXPECT_EQ(integerOf(v), std::make_pair(false, uint64_t(1)));
    }
}

TEST(ScalarKeyTest, KeyTable) {
    // Negative zero at every float width keys as integer 0, the same as false and an unsigned 0.
    EXPECT_EQ(key(Value(false)), "n:i0");
    EXPECT_EQ(key(Value(-0.0)), "n:i0");
    EXPECT_EQ(key(Value(-0.0f)), "n:i0");
    EXPECT_EQ(key(half(0x8000)), "n:i0");
    EXPECT_EQ(key(valueOf(DType::UInt8, {}, {0})), "n:i0");
    EXPECT_EQ(key(valueOf(DType::Int8, {}, {uint8_t(-5)})), "n:i-5");
    EXPECT_EQ(key(Value(-5.0)), "n:i-5");
    // Char is signed, so 0xFF keys as −1.
    EXPECT_EQ(key(valueOf(DType::Char, {}, {0xFF})), "n:i-1");
    // Integer keys span the full uint64 and int64 ranges.
    EXPECT_EQ(key(valueOf(DType::UInt64, {}, bytesOf<uint64_t>({18446744073709551615ull}))),
              "n:i18446744073709551615");
    EXPECT_EQ(key(Value(std::numeric_limits<int64_t>::min())), "n:i-9223372036854775808");
    // A float that is not integral gets "f" and a decimal text. Float 0.1 prints its exact widened
    // value, 0.10000000149011612. The digits match a %g form with up to 17 significant digits.
    // 2^64 does not fit uint64, so it stays "f".
    EXPECT_EQ(key(Value(0.5)), "n:f0.5");
    EXPECT_EQ(key(Value(1.5)), "n:f1.5");
    EXPECT_EQ(key(Value(0.1f)), "n:f0.10000000149011612");
    EXPECT_EQ(key(Value(0.1)), "n:f0.10000000000000001");
    EXPECT_EQ(key(Value(18446744073709551616.0)), "n:f1.8446744073709552e+19");
    // Infinities key as "inf" and "-inf" for double and half alike.
    EXPECT_EQ(key(Value(std::numeric_limits<double>::infinity())), "n:finf");
    EXPECT_EQ(key(Value(-std::numeric_limits<double>::infinity())), "n:f-inf");
    EXPECT_EQ(key(half(0x7C00)), "n:finf");
    EXPECT_EQ(key(half(0x3800)), "n:f0.5");
    EXPECT_EQ(key(Value("abc")), "s:abc");
    // The "s:" prefix keeps the string "1" from ever equalling the number 1; an empty string still
    // gets a key.
    EXPECT_EQ(key(Value("1")), "s:1");
    EXPECT_NE(key(Value("1")), key(Value(int64_t(1))));
    EXPECT_EQ(key(Value("")), "s:");
    EXPECT_EQ(key(valueOf(DType::Int16, {}, bytesOf<int16_t>({-32768}))), "n:i-32768");
    EXPECT_EQ(key(valueOf(DType::UInt16, {}, bytesOf<uint16_t>({65535}))), "n:i65535");
    EXPECT_EQ(key(valueOf(DType::Int32, {}, bytesOf<int32_t>({-2147483647 - 1}))), "n:i-2147483648");
    EXPECT_EQ(key(valueOf(DType::UInt32, {}, bytesOf<uint32_t>({4294967295u}))), "n:i4294967295");
}

TEST(ScalarKeyTest, NoKey) {
    // Only rank-zero values have keys: even a single float with shape {1} has none.
    EXPECT_FALSE(scalarKey(Value(1.f, 2.f)));
    EXPECT_FALSE(scalarKey(valueOf(DType::Int64, {3}, bytesOf<int64_t>({1, 2, 3}))));
    // A Str list built by hand from a default value, with or without strings, has no key.
    Value list;
    list.dtype = DType::Str;
    list.shape = {0};
    list.data.clear();
    EXPECT_FALSE(scalarKey(list));
    list.strings = {"a", "b"};
    EXPECT_FALSE(scalarKey(list));
    EXPECT_FALSE(scalarKey(valueOf(DType::Float32, {1}, bytesOf<float>({1.f}))));
    EXPECT_FALSE(scalarNumKey(valueOf(DType::Float32, {1}, bytesOf<float>({1.5f}))));
    EXPECT_FALSE(scalarKey(valueOf(DType::Str, {}, {})));  // a str scalar without its string
    EXPECT_FALSE(scalarNumKey(Value("1")));
    EXPECT_FALSE(integerOf(Value("1")));
    const Value bad = valueOf(static_cast<DType>(14), {}, bytesOf<double>({1.0}));
    EXPECT_FALSE(integerOf(bad));
    EXPECT_FALSE(scalarNumKey(bad));
    EXPECT_FALSE(scalarKey(bad));
}

TEST(ScalarKeyTest, DoubleBoundaries) {
    // 2^53 + 1 is held by the double 2^53.
    EXPECT_EQ(key(Value(double(9007199254740993LL))), "n:i9007199254740992");
    EXPECT_EQ(key(Value(int64_t(9007199254740993LL))), "n:i9007199254740993");
    // −2^63 is exactly the int64 minimum, so it keys as an integer. The next double below it is
    // 2048 lower, outside int64, so it keys as a float.
    EXPECT_EQ(key(Value(-9223372036854775808.0)), "n:i-9223372036854775808");
    const double below = std::nextafter(-9223372036854775808.0, -INFINITY);
    EXPECT_EQ(below, -9223372036854775808.0 - 2048.0);
    EXPECT_EQ(key(Value(below)), "n:f-9.2233720368547779e+18");
    // The largest double below 2^64 is 2^64 − 2048, which fits uint64 and keys as an integer; 2^64
    // itself does not.
    const double under64 = std::nextafter(18446744073709551616.0, 0.0);
    EXPECT_EQ(key(Value(under64)), "n:i18446744073709549568");
    EXPECT_EQ(key(Value(18446744073709551616.0)), "n:f1.8446744073709552e+19");
    EXPECT_EQ(key(Value(1e300)), "n:f1.0000000000000001e+300");
    EXPECT_EQ(key(Value(-std::numeric_limits<double>::max())), "n:f-1.7976931348623157e+308");
    EXPECT_EQ(key(Value(std::numeric_limits<double>::denorm_min())), "n:f4.9406564584124654e-324");
    // Integral float and half values, 2^24 and 65504, key as integers.
    EXPECT_EQ(key(Value(16777216.0f)), "n:i16777216");
    EXPECT_EQ(key(half(0x7BFF)), "n:i65504");
}

TEST(ScalarKeyTest, NaN) {
    const Value n64(std::numeric_limits<double>::quiet_NaN());
    // Any NaN payload keys as "nan", and a negative sign gives "-nan"; half 0xFC01 is a negative
    // NaN. integerOf refuses NaN.
    EXPECT_EQ(key(n64), "n:fnan");
    EXPECT_EQ(key(Value(std::bit_cast<double>(0x7FF8000000000123ull))), "n:fnan");
    EXPECT_EQ(key(Value(std::bit_cast<double>(0xFFF8000000000000ull))), "n:f-nan");
    EXPECT_EQ(key(Value(std::numeric_limits<float>::quiet_NaN())), "n:fnan");
    EXPECT_EQ(key(Value(std::bit_cast<float>(0xFFC00000u))), "n:f-nan");
    EXPECT_EQ(key(half(0x7E00)), "n:fnan");
    EXPECT_EQ(key(half(0xFC01)), "n:f-nan");
    EXPECT_FALSE(integerOf(n64));
}

TEST(ScalarKeyTest, IntegerOf) {
    using R = std::optional<std::pair<bool, uint64_t>>;
    // integerOf refuses fractions, infinities, 2^64, tiny values and non-scalars. −0.0 gives
    // (false, 0), so the sign flag is set only for nonzero negatives. Char 0x80 gives (true, 128),
    // and the int64 minimum's magnitude 2^63 fits unsigned.
    EXPECT_EQ(integerOf(Value(2.5f)), R{});
    EXPECT_EQ(integerOf(Value(-0.0f)), R({false, 0}));
    EXPECT_EQ(integerOf(valueOf(DType::Char, {}, {0x80})), R({true, 128}));
    EXPECT_EQ(integerOf(Value(std::numeric_limits<int64_t>::min())), R({true, 9223372036854775808ull}));
    EXPECT_EQ(integerOf(Value(-3.0f)), R({true, 3}));
    EXPECT_EQ(integerOf(Value(std::numeric_limits<double>::infinity())), R{});
    EXPECT_EQ(integerOf(Value(18446744073709551616.0)), R{});
    EXPECT_EQ(integerOf(Value(1e-300)), R{});
    // 0xC500 has exponent 17 and fraction 256, so it is −(1280·2^−8) = −5.
    EXPECT_EQ(integerOf(half(0xC500)), R({true, 5}));
    EXPECT_EQ(integerOf(half(0x3A00)), R{});  // 0.75
    EXPECT_EQ(integerOf(Value(1.f, 2.f)), R{});
    // Shape {1} is not a scalar, even with one element.
    EXPECT_EQ(integerOf(valueOf(DType::Int64, {1}, bytesOf<int64_t>({4}))), R{});
}

TEST(ScalarKeyTest, ShortDataReadsAsZero) {
    // For every known dtype except Str, a scalar with no bytes keys as 0. A multi-byte type given
    // one byte is still too short and keys as 0, not as a partial value.
    for (uint8_t code = 0; code <= kMaxDTypeCode; ++code) {
        const auto t = static_cast<DType>(code);
        if (t == DType::Str) continue;
        EXPECT_EQ(key(valueOf(t, {}, {})), "n:i0") << dtypeToken(t);
        if (dtypeSize(t) > 1) {
            EXPECT_EQ(key(valueOf(t, {}, {0x7F})), "n:i0") << dtypeToken(t);
        }
    }
}


// A value's shape and bytes are inline vectors (tested on their own in
// tests/core/util): values must copy and compare across the inline limit.
TEST(InlineVector, ValuesCopyAndCompareAcrossTheInlineLimit) {
    // Covers a scalar, a short array, a 128-byte spectrum, an int array and a Str value, so both
    // small and larger buffers are copied and compared.
    std::vector<Value> values = {Value(1.5f), Value(1.f, 2.f, 3.f), Value(std::array<float, 32>{}),
                                 Value(std::vector<int64_t>{1, 2, 3}), Value("text")};
    Value deep = Value(std::vector<float>(3, 1.f));
    // The data still holds three floats; only the shape grows to five dimensions.
    deep.shape = {1, 1, 1, 1, 3};  // more dimensions than are kept inline
    values.push_back(deep);
    for (const Value& v : values) {
        Value copy = v;
        EXPECT_EQ(copy, v);
        Value moved = std::move(copy);
        EXPECT_EQ(moved, v);
        // Only the value after assignment is checked, not the moved-from state.
        copy = moved;  // assigning into a moved-from value
        EXPECT_EQ(copy, v);
        // One extra byte must make the values unequal, so data length takes part in the
        // comparison.
        copy.data.push_back(0);
        EXPECT_NE(copy, v);
    }
}

}  // namespace
}  // namespace skelvane
