/*
 * Checks ColumnTable and column(), which read one property of an element as a flat column of
 * doubles. Each case wraps a value in a one-property element and compares row count, sum, min, max
 * and avg, with NaN meaning no value. Later tests cover missing tables, keyframed values, explicit
 * row lists, first-wins min and max, and IEEE comparisons in where.
 */
#include "core/query/Columnar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/Values.h"

using namespace skelvane;
using skelvane::test::bytesOf;
using skelvane::test::valueOf;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Element tableWith(const Value& v) {
    Element e;
    e.path = Path("/t");
    e.properties["c"].value = v;
    return e;
}

// NaN equals NaN here: the aggregates report "no value" as NaN.
void expectSame(double expected, double actual, const std::string& what) {
    // Plain EXPECT_EQ would fail here because NaN compares unequal to itself.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
    else
        EXPECT_EQ(expected, actual) << what;
}

struct ColumnCase {
    const char* name;
    Value value;
    size_t rows;
    double sum, min, max, avg;
};

}  // namespace

TEST(ColumnTable, ReadsEveryElementTypeAndShape) {
    const uint16_t halfInf = 0x7C00, halfOne = 0x3C00;
    // Shapes flatten row-major, and a zero dimension gives no rows; int8 reads 0xFB as -5, char
    // reads 0xFF as -1, and uint8 reads 0xFF as 255. The literal 18446744073709551615.0 rounds to
    // 2^64 as a double, which is also what UINT64_MAX converts to. Rows are capped by the whole
    // items in the data: five bytes of int32 hold one item, and a shape product of 2^65, past 64
    // bits, still yields the two items present.
    const ColumnCase cases[] = {
        {"float32 scalar", Value(2.5f), 1, 2.5, 2.5, 2.5, 2.5},
        {"int32 [3,2] row-major", valueOf(DType::Int32, {3, 2}, bytesOf<int32_t>({1, 2, 3, 4, 5, 6})), 6, 21, 1, 6,
         3.5},
        {"float32 [0]", valueOf(DType::Float32, {0}, {}), 0, kNaN, kNaN, kNaN, kNaN},
        {"int64 [2, 0, 3]", valueOf(DType::Int64, {2, 0, 3}, {}), 0, kNaN, kNaN, kNaN, kNaN},
        {"bool [3]", valueOf(DType::Bool, {3}, {1, 0, 1}), 3, 2, 0, 1, 2.0 / 3},
        {"uint64 max", valueOf(DType::UInt64, {1}, bytesOf<uint64_t>({UINT64_MAX})), 1, 18446744073709551615.0,
         18446744073709551615.0, 18446744073709551615.0, 18446744073709551615.0},
        {"float16 inf and 1", valueOf(DType::Float16, {2}, bytesOf<uint16_t>({halfInf, halfOne})), 2, kInf, 1, kInf,
         kInf},
        {"int8 signed", valueOf(DType::Int8, {2}, {0xFB, 0x02}), 2, -3, -5, 2, -1.5},
        {"char signed", valueOf(DType::Char, {1}, {0xFF}), 1, -1, -1, -1, -1},
        {"uint8 unsigned", valueOf(DType::UInt8, {1}, {0xFF}), 1, 255, 255, 255, 255},
        {"int16", valueOf(DType::Int16, {2}, bytesOf<int16_t>({-300, 100})), 2, -200, -300, 100, -100},
        {"uint16", valueOf(DType::UInt16, {1}, bytesOf<uint16_t>({65535})), 1, 65535, 65535, 65535, 65535},
        {"uint32", valueOf(DType::UInt32, {1}, bytesOf<uint32_t>({4000000000u})), 1, 4e9, 4e9, 4e9, 4e9},
        {"float64", valueOf(DType::Float64, {2}, bytesOf<double>({0.1, 0.2})), 2, 0.1 + 0.2, 0.1, 0.2,
         (0.1 + 0.2) / 2},
        // Data shorter than the shape claims: only the whole items present.
        {"short data", valueOf(DType::Float32, {4}, bytesOf<float>({1.0f, 2.0f})), 2, 3, 1, 2, 1.5},
        {"short odd bytes", valueOf(DType::Int32, {3}, {1, 0, 0, 0, 7}), 1, 1, 1, 1, 1},
        {"overflowing shape", valueOf(DType::Int16, {0x80000000u, 0x80000000u, 8}, bytesOf<int16_t>({4, 5})), 2,
         9, 4, 5, 4.5},
        {"str", Value("12"), 0, kNaN, kNaN, kNaN, kNaN},
        {"unknown dtype", valueOf(static_cast<DType>(14), {1}, {1, 2, 3, 4}), 0, kNaN, kNaN, kNaN, kNaN},
    };
    for (const ColumnCase& c : cases) {
        const Element e = tableWith(c.value);
        const ColumnTable t{&e};
        EXPECT_EQ(t.rows("c"), c.rows) << c.name;
        expectSame(c.sum, t.sum("c"), std::string(c.name) + " sum");
        expectSame(c.min, t.min("c"), std::string(c.name) + " min");
        expectSame(c.max, t.max("c"), std::string(c.name) + " max");
        expectSame(c.avg, t.avg("c"), std::string(c.name) + " avg");
        const std::optional<std::vector<double>> col = column(&e, "c");
        // column() gives a vector for any non-text dtype up to kMaxDTypeCode, and when it does,
        // the vector has one entry per row.
        EXPECT_EQ(col.has_value(), c.value.dtype != DType::Str && uint8_t(c.value.dtype) <= kMaxDTypeCode)
            << c.name;
        if (col) {
            EXPECT_EQ(col->size(), c.rows) << c.name;
        }
    }
}

TEST(ColumnTable, NoColumnWithoutTableOrProperty) {
    const Element e = tableWith(Value(1.0f));
    // A null table and a missing property behave alike: no rows, NaN aggregates and no matches.
    for (const ColumnTable& t : {ColumnTable{nullptr}, ColumnTable{&e}}) {
        EXPECT_EQ(t.rows("missing"), 0u);
        EXPECT_TRUE(std::isnan(t.sum("missing")));
        EXPECT_TRUE(std::isnan(t.avg("missing")));
        EXPECT_TRUE(std::isnan(t.max("missing")));
        EXPECT_TRUE(t.where("missing", Cmp::Ne, 0).empty());
    }
    EXPECT_FALSE(column(nullptr, "c"));
}

TEST(ColumnTable, ReadsKeyframesAtTimeZero) {
    // Keyframes take precedence over the static {100, 100}. At t = 0, linear halfway between t =
    // -1 and t = 1, the rows read (0 + 2) / 2 = 1 and (10 + 20) / 2 = 15, summing to 16.
    Element e = tableWith(Value(std::vector<float>{100, 100}));
    TimeSamples& ts = e.properties["c"].samples.emplace();
    ts.set(-1.0, Value(std::vector<float>{0, 10}), Interp::Linear);
    ts.set(1.0, Value(std::vector<float>{2, 20}), Interp::Linear);
    const ColumnTable t{&e};
    EXPECT_EQ(t.sum("c"), 16.0);
    EXPECT_EQ(column(&e, "c"), (std::vector<double>{1, 15}));
}

TEST(ColumnTable, RowLists) {
    const Element e = tableWith(Value(std::vector<float>{4, 1, 7}));
    const ColumnTable t{&e};
    struct Case {
        std::vector<size_t> rows;
        double sum, min, max, avg;
    };
    // With rows 4, 1, 7, indices past the end are skipped and repeats count again: {0, 0, 99} sums
    // 4 + 4 = 8 over two rows, for an average of 4. A list with no row in range sums to 0 and
    // gives NaN for the rest.
    const Case cases[] = {
        {{0, 0, 99}, 8, 4, 4, 4},
        {{2, 1}, 8, 1, 7, 4},
        {{99, 3}, 0, kNaN, kNaN, kNaN},
        {{}, 0, kNaN, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        const std::string what = "list of " + std::to_string(c.rows.size());
        expectSame(c.sum, t.sum("c", &c.rows), what + " sum");
        expectSame(c.min, t.min("c", &c.rows), what + " min");
        expectSame(c.max, t.max("c", &c.rows), what + " max");
        expectSame(c.avg, t.avg("c", &c.rows), what + " avg");
    }
    // No rows at all: NaN even for sum, whatever the list holds.
    const Element empty = tableWith(valueOf(DType::Float32, {0}, {}));
    const std::vector<size_t> list{0};
    EXPECT_TRUE(std::isnan(ColumnTable{&empty}.sum("c", &list)));
}

TEST(ColumnTable, MinAndMaxKeepTheFirstUnlessStrictlyBetter) {
    struct Case {
        std::vector<float> rows;
        double min, max;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A first NaN is kept, as no reading is strictly better than it, while later NaNs are passed
    // over. Neither -0 nor +0 is strictly better than the other, so -0, the first, is both min and
    // max.
    const Case cases[] = {
        {{nan, 1, 2}, kNaN, kNaN},
        {{1, nan, 0}, 0, 1},
        {{3, nan, 5}, 3, 5},
        {{-0.0f, 0.0f}, -0.0, -0.0},
    };
    for (const Case& c : cases) {
        const Element e = tableWith(Value(c.rows));
        const ColumnTable t{&e};
        expectSame(c.min, t.min("c"), "min");
        expectSame(c.max, t.max("c"), "max");
        // -0.0 == 0 holds too, so this sign check runs for both the {1, nan, 0} and the {-0, 0}
        // cases.
        if (c.min == 0) {
            EXPECT_EQ(std::signbit(t.min("c")), std::signbit(c.min));
        }
    }
}

TEST(ColumnTable, WhereComparesWithIeeeSemantics) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Element e = tableWith(Value(std::vector<float>{1, 2, nan, 2, 3}));
    const ColumnTable t{&e};
    struct Case {
        Cmp cmp;
        double x;
        std::vector<size_t> rows;
    };
    // Rows are 1, 2, NaN, 2, 3. Every ordered comparison with NaN is false, so row 2 matches only
    // Ne, and a NaN threshold matches nothing except under Ne, which matches all. Cmp values
    // outside the enumerators match no row.
    const Case cases[] = {
        {Cmp::Eq, 2, {1, 3}},       {Cmp::Ne, 2, {0, 2, 4}},       {Cmp::Lt, 2, {0}},
        {Cmp::Le, 2, {0, 1, 3}},    {Cmp::Gt, 2, {4}},             {Cmp::Ge, 2, {1, 3, 4}},
        {Cmp::Eq, kNaN, {}},        {Cmp::Ne, kNaN, {0, 1, 2, 3, 4}}, {Cmp::Lt, kNaN, {}},
        {Cmp::Ge, -kInf, {0, 1, 3, 4}}, {static_cast<Cmp>(6), 2, {}}, {static_cast<Cmp>(-1), 2, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.where("c", c.cmp, c.x), c.rows) << "cmp " << int(c.cmp) << " x " << c.x;
    const Element none = tableWith(valueOf(DType::Float32, {0}, {}));
    // With no rows there are no matches, even for Ne against NaN, which otherwise matches every
    // row.
    EXPECT_TRUE(ColumnTable{&none}.where("c", Cmp::Ne, kNaN).empty());
}
