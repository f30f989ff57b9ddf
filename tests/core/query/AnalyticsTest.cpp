/*
 * Checks Query's statistics, distinct counts, grouping and per-key aggregates, plus the key texts
 * they group by. Documents are built with the shared test helpers and checked against case tables,
 * and a Stat member pointer lets one table drive every statistic. Readings mix numbers, bools,
 * texts, lists and missing properties, so the expectations also fix which of these count as
 * numbers.
 */
#include "core/query/Analytics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/query/Query.h"
#include "tests/core/query/QueryDocs.h"

namespace skelvane {
namespace {

using test::addElement;
using test::i32;
using test::names;
using test::valueOf;

using Stat = std::optional<double> (Query::*)(const std::string&) const;

// "x" holds 1, 3, 2, 4 on n1..n4; n5 holds a text, n6 a list, n7 nothing.
Document numbers() {
    // Types alternate A and B from n1, and g is p on n1 and n3, q on n2 and n5, and absent on n4,
    // n6 and n7; the grouping tests rest on this layout.
    Document d;
    addElement(d, "/n1", "A", {{"x", i32(1)}, {"g", Value("p")}});
    addElement(d, "/n2", "B", {{"x", Value(3.0)}, {"g", Value("q")}});
    addElement(d, "/n3", "A", {{"x", Value(true)}, {"g", Value("p")}});
    addElement(d, "/n4", "B", {{"x", Value(int64_t{4})}});
    addElement(d, "/n5", "A", {{"x", Value("7")}, {"g", Value("q")}});
    addElement(d, "/n6", "B", {{"x", Value(std::vector<int64_t>{9})}});
    addElement(d, "/n7", "A");
    return d;
}

TEST(Analytics, Statistics) {
    const Document d = numbers();
    // all is const and reused by every case, so where, limit, orderBy and reverse each return a
    // new Query and leave all unfiltered.
    const Query all = d.query();
    // The bool true reads as 1: the readings are 1, 3, 1, 4.
    struct Case {
        const char* what;
        Query q;
        Stat stat;
        std::optional<double> expected;
    };
    // Sorted 1, 1, 3, 4 gives median (1 + 3) / 2 = 2, and variance (1.5625 + 0.5625 + 1.5625 +
    // 3.0625) / 4 = 1.6875 divides by the count. The B readings are 3, 4 and a list, so a limited
    // sum of 4 means the kept two are 4 and the list.
    const std::vector<Case> cases = {
        {"sum", all, &Query::sum, 9.0},
        {"avg", all, &Query::avg, 2.25},
        {"min", all, &Query::min, 1.0},
        {"max", all, &Query::max, 4.0},
        {"median, even count", all, &Query::median, 2.0},
        {"variance", all, &Query::variance, 1.6875},
        {"stddev", all, &Query::stddev, std::sqrt(1.6875)},
        {"limit 2 sees n1, n2", all.limit(2), &Query::sum, 4.0},
        {"order decides what the limit keeps", all.where(byType("B")).orderBy("x").reverse().limit(2), &Query::sum, 4.0},
        {"texts and lists give no number", all.where(nameIs("n5") || nameIs("n6")), &Query::sum, std::nullopt},
        {"no results", all.where(byType("C")), &Query::avg, std::nullopt},
        {"no results: variance", all.where(byType("C")), &Query::variance, std::nullopt},
        {"no results: stddev", all.where(byType("C")), &Query::stddev, std::nullopt},
        {"no results: median", all.where(byType("C")), &Query::median, std::nullopt},
        {"no results: min", all.where(byType("C")), &Query::min, std::nullopt},
        {"bad pattern", d.query("]"), &Query::sum, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ((c.q.*c.stat)("x"), c.expected) << c.what;
}

// A document whose "x" holds the given numbers, in order.
Document withReadings(const std::vector<double>& xs) {
    Document d;
    for (size_t i = 0; i < xs.size(); ++i)
        addElement(d, ("/e" + std::to_string(i)).c_str(), "T", {{"x", Value(xs[i])}});
    return d;
}

// A statistic of "x" over a document whose elements hold `xs`.
std::optional<double> statOf(Stat stat, const std::vector<double>& xs) {
    const Document d = withReadings(xs);
    return (d.query().*stat)("x");
}

TEST(Analytics, MedianVarianceAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An even count averages the two middle readings, so sorted 1, 2, 3, 4 gives 2.5.
    EXPECT_EQ(statOf(&Query::median, {1, 3, 2, 4}), 2.5);
    EXPECT_EQ(statOf(&Query::median, {5}), 5.0);
    EXPECT_EQ(statOf(&Query::median, {3, 1, 2}), 2.0);
    // {2, 4} has mean 3 and variance (1 + 1) / 2 = 1.
    EXPECT_EQ(statOf(&Query::variance, {2, 4}), 1.0);
    EXPECT_EQ(statOf(&Query::variance, {2}), 0.0);
    // min and max: a NaN counts only as the first reading.
    EXPECT_EQ(statOf(&Query::min, {2, nan, 1}), 1.0);
    EXPECT_TRUE(std::isnan(*statOf(&Query::max, {nan, 1, 5})));
    // NaNs sort after the numbers, within the list.
    EXPECT_EQ(statOf(&Query::median, {nan, 3, nan, 1, 2}), 3.0);
    // 34 of the 100 readings, those with i divisible by 3, are NaN; only that a median comes back
    // is checked.
    std::vector<double> many;
    for (int i = 0; i < 100; ++i) many.push_back(i % 3 == 0 ? nan : double(i));
    EXPECT_TRUE(statOf(&Query::median, many).has_value());
}

TEST(Analytics, Nunique) {
    Document d;
    const Value vals[] = {i32(1), Value(true), Value(1.0), Value("1"), Value(2.5),
                          Value(std::vector<int64_t>{1}), test::nullValue()};
    for (size_t i = 0; i < std::size(vals); ++i) addElement(d, ("/e" + std::to_string(i)).c_str(), "T", {{"x", vals[i]}});
    addElement(d, "/none", "T");
    EXPECT_EQ(d.query().nunique("x"), 3u);  // 1, "1", 2.5
    EXPECT_EQ(d.query().where(byType("U")).nunique("x"), 0u);
}

TEST(Analytics, KeyTexts) {
    Element e;
    e.type = "Mesh";
    struct Case {
        const char* what;
        Value v;
        const char* key;
    };
    // Numbers of every kind share a key with a text of the same digits, and integral floats drop
    // their fraction; -0.0 gives "0" but -1e-7 keeps its sign as "-0", and lists, text lists and
    // the null marker give the empty key, like a missing property.
    const Case cases[] = {
        {"int32", i32(3), "3"},
        {"negative", Value(int64_t{-12}), "-12"},
        {"zero", i32(0), "0"},
        {"bool", Value(true), "1"},
        {"integral float", Value(3.0), "3"},
        {"negative zero", Value(-0.0), "0"},
        {"text", Value("3"), "3"},
        {"2.50", Value(2.50), "2.5"},
        {"0.1", Value(0.1), "0.1"},
        {"tiny", Value(1e-7), "0"},
        {"tiny negative", Value(-1e-7), "-0"},
        {"above 2^64", Value(1e25), "10000000000000000905969664"},
        {"NaN", Value(std::nan("")), "nan"},
        {"infinity", Value(-std::numeric_limits<double>::infinity()), "-inf"},
        {"list", Value(1.0f, 2.0f), ""},
        {"text list", valueOf(DType::Str, {1}, {}, {"a"}), ""},
        {"null marker", test::nullValue(), ""},
    };
    for (const Case& c : cases) {
        e.properties["x"].value = c.v;
        EXPECT_EQ(keyAt(e, "x"), c.key) << c.what;
    }
    EXPECT_EQ(keyAt(e, "missing"), "");
    // No property named type exists here, so this key comes from the element's own type.
    EXPECT_EQ(keyAt(e, "type"), "Mesh");

    e.properties.clear();
    e.properties["b"].value = i32(7);
    // Parts join with the 0x1F separator, and the missing a gives an empty part; the literal is
    // split because "\x1F7" would be read as one hex escape.
    EXPECT_EQ(compositeKeyAt(e, {"a", "b"}), "\x1F" "7");
    e.properties["a"].value = Value("x");
    EXPECT_EQ(compositeKeyAt(e, {"a", "b"}), "x\x1F" "7");
    EXPECT_EQ(compositeKeyAt(e, {"b"}), "7");
    EXPECT_EQ(compositeKeyAt(e, {}), "");
}

TEST(Analytics, GroupBy) {
    const Document d = numbers();
    using Groups = std::map<std::string, std::vector<std::string>>;
    const auto groups = [](const std::map<std::string, std::vector<const Element*>>& m) {
        Groups out;
        for (const auto& [k, v] : m) out[k] = names(v);
        return out;
    };
    EXPECT_EQ(groups(d.query().groupBy("type")),
              (Groups{{"A", {"n1", "n3", "n5", "n7"}}, {"B", {"n2", "n4", "n6"}}}));
    // Elements keep the query's order within a group: reversed type order is n6, n4, n2, n7, n5,
    // n3, n1.
    EXPECT_EQ(groups(d.query().orderBy("type").reverse().groupBy("g")),
              (Groups{{"", {"n6", "n4", "n7"}}, {"p", {"n3", "n1"}}, {"q", {"n2", "n5"}}}));
    // An empty result gives an empty map without the string check, so x, which is rejected below,
    // passes here.
    EXPECT_TRUE(d.query().where(byType("C")).groupBy("x").empty());
    try {
        (void)d.query().groupBy("x");
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Query::groupBy(): 'x' is not a string property");
    }
}

TEST(Analytics, AggregateBy) {
    const Document d = numbers();
    using M = std::map<std::string, double>;
    struct Case {
        const char* what;
        Query::Agg agg;
        M expected;
    };
    // By "g": p holds 1 and true, q holds 3.0 and a text, "" holds 4, a list
    // and a missing value.
    const std::vector<Case> byG = {
        {"count counts every result", Query::Agg::Count, {{"", 3}, {"p", 2}, {"q", 2}}},
        {"sum", Query::Agg::Sum, {{"", 4}, {"p", 2}, {"q", 3}}},
        {"avg", Query::Agg::Avg, {{"", 4}, {"p", 1}, {"q", 3}}},
        {"min", Query::Agg::Min, {{"", 4}, {"p", 1}, {"q", 3}}},
        {"max", Query::Agg::Max, {{"", 4}, {"p", 1}, {"q", 3}}},
        {"unknown aggregate", static_cast<Query::Agg>(5), {}},
        {"negative aggregate", static_cast<Query::Agg>(-1), {}},
    };
    // Count takes every element of a key, the other aggregates only numeric readings: p's 1 and
    // true sum to 2 and average 1, and q keeps only 3. Agg values outside the enumerators give an
    // empty map.
    for (const Case& c : byG) EXPECT_EQ(d.query().aggregateBy("g", "x", c.agg), c.expected) << c.what;

    // Keys whose results hold no number: in a sum at 0, absent otherwise.
    Document t;
    // The double 2.0 and the int 2 share the key "2", so it sums 5 + 1 = 6 and averages 3, while
    // "s" holds only the text "no".
    addElement(t, "/a", "T", {{"k", Value("s")}, {"v", Value("no")}});
    addElement(t, "/b", "T", {{"k", Value(2.0)}, {"v", i32(5)}});
    addElement(t, "/c", "T", {{"k", i32(2)}, {"v", i32(1)}});
    // Query::sum over only non-numbers gives nullopt, but here a key without numbers sums to 0.
    EXPECT_EQ(t.query().aggregateBy("k", "v", Query::Agg::Sum), (M{{"2", 6}, {"s", 0}}));
    EXPECT_EQ(t.query().aggregateBy("k", "v", Query::Agg::Avg), (M{{"2", 3}}));
    EXPECT_EQ(t.query().aggregateBy("k", "v", Query::Agg::Min), (M{{"2", 1}}));
    EXPECT_EQ(t.query().aggregateBy("k", "v", Query::Agg::Max), (M{{"2", 5}}));
    EXPECT_EQ(t.query().aggregateBy(std::vector<std::string>{"type", "k"}, "v", Query::Agg::Count),
              (M{{"T\x1F" "2", 2}, {"T\x1F" "s", 1}}));
    EXPECT_TRUE(t.query("[").aggregateBy("k", "v", Query::Agg::Count).empty());
}

}  // namespace
}  // namespace skelvane
