/*
 * Checks the readings used by predicates, ordering and joins. numOf reads a scalar as a double,
 * strOf gives the first string of a Str scalar, and propValue and propAt read a property at time
 * 0. scalarKey and ScalarKeyView give a key under which equal scalars meet. valuesEqual compares
 * by that key, or else exactly, and valuesCompare gives a partial order across element types. A
 * final test checks that scalar reads and a query's equality scans allocate nothing.
 */
#include "core/query/Readings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <compare>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/model/TimeSamples.h"
#include "core/query/Query.h"
#include "tests/support/AllocationCount.h"
#include "tests/core/query/QueryDocs.h"


namespace skelvane {
namespace {

using test::bytesOf;
using test::i32;
using test::scalarOf;
using test::u64;
using test::u8;
using test::valueOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a float16 scalar from its raw bit pattern.
Value f16(uint16_t bits) { return scalarOf<uint16_t>(DType::Float16, bits); }
Value f32(float x) { return Value(x); }

TEST(Readings, NumberReadingOfEveryElementType) {
    struct Case {
        const char* what;
        Value v;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"bool true", Value(true), 1.0},
        {"bool byte 7", valueOf(DType::Bool, {}, {7}), 1.0},
        {"char", scalarOf<int8_t>(DType::Char, -3), -3.0},
        {"int8", scalarOf<int8_t>(DType::Int8, -128), -128.0},
        {"int16", scalarOf<int16_t>(DType::Int16, -300), -300.0},
        {"int32", i32(-70000), -70000.0},
        {"int64", Value(int64_t{-5}), -5.0},
        {"uint8", u8(255), 255.0},
        {"uint16", scalarOf<uint16_t>(DType::UInt16, 65535), 65535.0},
        {"uint32", scalarOf<uint32_t>(DType::UInt32, 4000000000u), 4000000000.0},
        {"uint64 max, no sign", u64(~uint64_t{0}), 18446744073709551615.0},
        {"float32", f32(2.5f), 2.5},
        {"float64", Value(0.1), 0.1},
        {"float16 1.5", f16(0x3E00), 1.5},
        {"short data", valueOf(DType::Int32, {}, {1, 2}), 0.0},
        {"str", Value("3"), std::nullopt},
        {"list", Value(std::vector<int64_t>{1}), std::nullopt},
        {"unknown code", valueOf(static_cast<DType>(14), {}, {1}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(numOf(c.v), c.expected) << c.what;
}

TEST(Readings, TextReadingOnlyForStrScalarsWithAString) {
    EXPECT_EQ(*strOf(Value("abc")), "abc");
    // With several strings the first is returned.
    EXPECT_EQ(*strOf(valueOf(DType::Str, {}, {}, {"x", "y"})), "x");
    // A Str scalar with no strings gives null, as does a Str with shape {1} or any non-text value.
    EXPECT_EQ(strOf(valueOf(DType::Str, {}, {}, {})), nullptr);
    EXPECT_EQ(strOf(valueOf(DType::Str, {1}, {}, {"x"})), nullptr);
    EXPECT_EQ(strOf(Value(1.0)), nullptr);
}

TEST(Readings, PropertyValueIsTheKeyframedValueAtZero) {
    Element e;
    e.properties["plain"].value = Value(int64_t{4});
    Property& animated = e.properties["animated"];
    animated.value = Value(100.0f);
    animated.samples.emplace();
    animated.samples->set(-1.0, Value(0.0f), Interp::Linear);
    animated.samples->set(1.0, Value(10.0f), Interp::Linear);

    EXPECT_EQ(propValue(e, "plain"), Value(int64_t{4}));
    // The samples are linear from 0 at time -1 to 10 at time 1, so time 0 gives 5; the plain value
    // 100 is ignored.
    EXPECT_EQ(propValue(e, "animated"), Value(5.0f));
    EXPECT_EQ(propValue(e, "missing"), std::nullopt);

    Value scratch;
    // For a plain property, propAt points into the element itself instead of copying into scratch.
    EXPECT_EQ(propAt(e, "plain", scratch), &e.properties.at("plain").value);  // read in place
}

// The values the key tests go through: every pair is checked against the
// texts of scalarKey.
std::vector<Value> keyedValues() {
    // The list mixes values that should share keys (1, true, 1.0) with ones that should not
    // (float32 0.1 and float64 0.1). It also has extremes around 2^64 and -2^63, NaNs, infinities,
    // texts, lists and malformed values.
    return {
        Value(true), Value(false), i32(1), i32(0), i32(-1), u8(1), u64(1), u64(~uint64_t{0}),
        Value(int64_t{std::numeric_limits<int64_t>::min()}), Value(1.0), Value(-0.0), Value(0.5),
        f32(0.5f), f32(0.1f), Value(0.1), Value(1e20), Value(18446744073709551616.0), Value(kNaN),
        Value(-kNaN), Value(kInf), Value(-kInf), f16(0x3C00), f16(0x7E00), Value("1"), Value("a"),
        Value(""), valueOf(DType::Str, {}, {}, {"a", "b"}), valueOf(DType::Str, {}, {}, {}),
        test::nullValue(), Value(std::vector<int64_t>{1}), Value(1.0f, 2.0f),
        valueOf(static_cast<DType>(20), {}, {1}), valueOf(DType::Int32, {}, {1, 2}), valueOf(DType::Float64, {}, {}),
        f32(3.0f), Value(3.0), Value(-9223372036854775808.0), Value(-18446744073709551616.0),
        Value(18446744073709549568.0), Value(int64_t{-3}), f32(-3.0f), f32(-2.5f), Value(-2.5),
    };
}

TEST(Readings, KeyViewsAreEqualExactlyWhenScalarKeyTextsAre) {
    const std::vector<Value> values = keyedValues();
    for (size_t i = 0; i < values.size(); ++i) {
        const auto ki = scalarKey(values[i]);
        // A view is present exactly when scalarKey yields a key.
        EXPECT_EQ(ScalarKeyView::of(values[i]).present(), ki.has_value()) << i;
        for (size_t j = 0; j < values.size(); ++j) {
            const auto kj = scalarKey(values[j]);
            if (!ki || !kj) continue;
            // Every pair of keyed values is compared both ways, so the view's equality must agree
            // with the key texts in all cases.
            EXPECT_EQ(ScalarKeyView::of(values[i]) == ScalarKeyView::of(values[j]), *ki == *kj)
                << *ki << " vs " << *kj;
        }
    }
}

TEST(Readings, ValuesEqualByKeyElseExactly) {
    struct Case {
        const char* what;
        Value a, b;
        bool equal;
    };
    const Case cases[] = {
        {"int32 1, float64 1.0", i32(1), Value(1.0), true},
        {"bool true, uint8 1", Value(true), u8(1), true},
        {"number 1, text 1", i32(1), Value("1"), false},
        {"float32 0.1, float64 0.1", f32(0.1f), Value(0.1), false},
        {"equal float32 lists", Value(std::vector<float>{1, 2}), Value(std::vector<float>{1, 2}), true},
        {"float32 list, float64 list", Value(1.0f, 2.0f), valueOf(DType::Float64, {2}, bytesOf<double>({1, 2})),
         false},
        {"list, its scalar", Value(std::vector<int64_t>{1}), Value(int64_t{1}), false},
        {"null markers", test::nullValue(), test::nullValue(), true},
        {"string lists", valueOf(DType::Str, {2}, {}, {"a", "b"}), valueOf(DType::Str, {2}, {}, {"a", "c"}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(valuesEqual(c.a, c.b), c.equal) << c.what;
        // Each case is checked in both argument orders to show the result is symmetric.
        EXPECT_EQ(valuesEqual(c.b, c.a), c.equal) << c.what;
    }
}

TEST(Readings, ValuesCompare) {
    using O = std::partial_ordering;
    constexpr int64_t kTwo53 = int64_t{1} << 53;
    struct Case {
        const char* what;
        Value a, b;
        O expected;
    };
    const Case cases[] = {
        {"2^53 + 1 against float 2^53: exact", Value(kTwo53 + 1), Value(double(kTwo53)), O::greater},
        {"-1 against uint64 max", i32(-1), u64(~uint64_t{0}), O::less},
        {"two negatives", i32(-3), Value(int64_t{-2}), O::less},
        {"bool against int", Value(true), i32(1), O::equivalent},
        {"1.5 against 2", Value(1.5), i32(2), O::less},
        {"NaN is equivalent to every number", Value(kNaN), i32(7), O::equivalent},
        {"infinity", Value(kInf), u64(~uint64_t{0}), O::greater},
        {"texts byte-wise, unsigned", Value("\xC3"), Value("z"), O::greater},
        {"prefix first", Value("ab"), Value("abc"), O::less},
        {"text against number", Value("1"), i32(1), O::unordered},
        {"number against text", i32(1), Value("1"), O::unordered},
        {"lists", Value(std::vector<int64_t>{1}), Value(std::vector<int64_t>{1}), O::unordered},
    };
    for (const Case& c : cases) EXPECT_EQ(valuesCompare(c.a, c.b), c.expected) << c.what;
}

TEST(Readings, ScalarReadingsAndEqualityScansDoNotAllocate) {
    Document d;
    for (int i = 0; i < 100; ++i)
        test::addElement(d, ("/e" + std::to_string(i)).c_str(), "T",
                         {{"v", Value(int64_t{i % 10})}, {"w", Value(0.5 * i)}, {"s", Value("t")}});
    const Query q = d.query().where(FieldRef{"v"}.eq(Value(3.0)) && FieldRef{"w"}.lt(i32(40)) &&
                                    FieldRef{"s"}.eq(Value("t")));
    const Element& e = d.r().elements[3];
    Value scratch;

    const size_t before = test::allocationCount();
    const Value* v = propAt(e, "v", scratch);
    const auto n = numOf(*v);
    const bool equal = valuesEqual(*v, e.properties.at("v").value);
    const auto order = valuesCompare(*v, scratch);
    // v == 3 holds for i = 3, 13, ..., 93. w < 40 needs i < 80, which leaves 3, 13, ..., 73, so
    // the count is 8.
    const size_t matches = q.count();
    // Reading the property in place, the number, equality, the comparison and the whole count must
    // make no heap allocation.
    EXPECT_EQ(test::allocationCount(), before);

    // Element index 3 holds v = 3.
    EXPECT_EQ(n, 3.0);
    EXPECT_TRUE(equal);
    // scratch is never written because "v" is read in place, and the test expects 3 to compare
    // greater than it.
    EXPECT_EQ(order, std::partial_ordering::greater);
    EXPECT_EQ(matches, 8u);
}

}  // namespace
}  // namespace skelvane
