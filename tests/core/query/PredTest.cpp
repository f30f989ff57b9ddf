/*
 * Checks the predicates that queries filter with. These are comparisons on a property through
 * FieldRef and tests on metadata, type, name and place in the path tree, and they combine with &&,
 * || and !. Property comparisons read a keyframed property at time 0 and compare numbers exactly
 * across element types. Texts compare only with texts, and a missing property satisfies neither eq
 * nor ne. Each case runs a query with one predicate and compares the last path segments of the
 * matches in document order.
 */
#include "core/query/Pred.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model/TimeSamples.h"
#include "core/query/Query.h"
#include "tests/core/query/QueryDocs.h"

namespace skelvane {
namespace {

using test::addElement;
using test::i32;
using test::names;
using test::u8;

// Elements whose property "v" holds values of different kinds.
Document kinds() {
    // The property "v" holds an int32, a uint8, a bool, doubles, texts and a float list; /none has
    // no "v".
    Document d;
    addElement(d, "/i1", "N", {{"v", i32(1)}});
    addElement(d, "/u1", "N", {{"v", u8(1)}});
    addElement(d, "/t", "N", {{"v", Value(true)}});
    addElement(d, "/d1", "N", {{"v", Value(1.0)}});
    addElement(d, "/d2", "N", {{"v", Value(2.5)}});
    addElement(d, "/s1", "S", {{"v", Value("1")}});
    addElement(d, "/sab", "S", {{"v", Value("abc")}});
    addElement(d, "/list", "L", {{"v", Value(std::vector<float>{1})}});
    addElement(d, "/none", "X");
    return d;
}

TEST(Pred, PropertyPredicates) {
    const Document d = kinds();
    const FieldRef v{"v"};
    struct Case {
        const char* what;
        Pred p;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"eq 1 across element types", v.eq(i32(1)), {"i1", "u1", "t", "d1"}},
        {"eq text", v.eq(Value("1")), {"s1"}},
        {"eq list by type, shape and bytes", v.eq(Value(std::vector<float>{1})), {"list"}},
        {"ne skips missing", v.ne(i32(1)), {"d2", "s1", "sab", "list"}},
        {"lt 2: numbers only", v.lt(i32(2)), {"i1", "u1", "t", "d1"}},
        {"le 2.5", v.le(Value(2.5)), {"i1", "u1", "t", "d1", "d2"}},
        {"gt 1", v.gt(Value(1.0f)), {"d2"}},
        {"ge text", v.ge(Value("1")), {"s1", "sab"}},
        {"lt text: no numbers", v.lt(Value("b")), {"s1", "sab"}},
        {"in", v.in({Value("abc"), Value(2.5)}), {"d2", "sab"}},
        {"in empty", v.in({}), {}},
        {"contains", v.contains("bc"), {"sab"}},
        {"contains empty: text properties", v.contains(""), {"s1", "sab"}},
        {"startsWith", v.startsWith("ab"), {"sab"}},
        {"startsWith longer", v.startsWith("abcd"), {}},
        {"startsWith empty", v.startsWith(""), {"s1", "sab"}},
        {"exists", v.exists(), {"i1", "u1", "t", "d1", "d2", "s1", "sab", "list"}},
        {"notNull", v.notNull(), {"i1", "u1", "t", "d1", "d2", "s1", "sab", "list"}},
        {"isNull", v.isNull(), {"none"}},
        {"byType", byType("S"), {"s1", "sab"}},
        {"nameIs", nameIs("t"), {"t"}},
    };
    for (const Case& c : cases) EXPECT_EQ(names(d.query().where(c.p).run()), c.expected) << c.what;
}

TEST(Pred, BigIntegersCompareExactly) {
    Document d;
    // 2^53 + 1 has no exact double, so converting it would make it equal 2^53.
    const int64_t two53 = int64_t{1} << 53;
    addElement(d, "/big", "N", {{"v", Value(two53 + 1)}});
    const FieldRef v{"v"};
    // The comparison is exact, so 2^53 + 1 is greater than, and not equal to, the double 2^53.
    EXPECT_FALSE(d.query().where(v.lt(Value(double(two53)))).any());
    EXPECT_TRUE(d.query().where(v.gt(Value(double(two53)))).any());
    EXPECT_FALSE(d.query().where(v.eq(Value(double(two53)))).any());
}

TEST(Pred, KeyframedPropertyIsJudgedAtTimeZero) {
    Document d;
    // The plain value 100 is ignored once samples exist; the held sample at time 0 gives 3.
    addElement(d, "/a", "N", {{"x", Value(100.0f)}});
    Property& p = d.element(Path("/a"))->properties.at("x");
    p.samples.emplace();
    p.samples->set(0.0, Value(3.0f), Interp::Held);
    p.samples->set(5.0, Value(9.0f), Interp::Held);
    EXPECT_TRUE(d.query().where(FieldRef{"x"}.eq(i32(3))).any());
    EXPECT_FALSE(d.query().where(FieldRef{"x"}.eq(i32(100))).any());
}

// under() matches strict descendants only: /a itself and /ab, which shares the text prefix but not
// the segment, are left out.
TEST(Pred, MetadataTypeNameAndPlace) {
    Document d;
    addElement(d, "/a", "T");
    addElement(d, "/a/b", "T");
    addElement(d, "/a/b/c", "U");
    addElement(d, "/ab", "U");
    d.element(Path("/a/b"))->metadata["role"] = "x";
    d.element(Path("/ab"))->metadata["role"] = "xy";
    struct Case {
        const char* what;
        Pred p;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"MetaRef eq", MetaRef{"role"}.eq("x"), {"b"}},
        {"hasMeta", hasMeta("role"), {"b", "ab"}},
        {"under /a", under("/a"), {"b", "c"}},
        {"under ignores the property", under("/a.x"), {"b", "c"}},
        {"under the root", under("/"), {"a", "b", "c", "ab"}},
        {"under a non-path", under("a//"), {}},
        {"nameIs", nameIs("ab"), {"ab"}},
    };
    for (const Case& c : cases) EXPECT_EQ(names(d.query().where(c.p).run()), c.expected) << c.what;

    Document rooted;
    Element root;
    root.type = "R";
    rooted.insert(root);  // an element at the root path "/"
    // The root element's path has no segments, and nameIs("") does not match it.
    EXPECT_FALSE(rooted.query().where(nameIs("")).any());
}

TEST(Pred, BuildersCopyTheirArguments) {
    Document d;
    addElement(d, "/a", "T", {{"v", Value("x")}});
    std::string text = "x";
    FieldRef ref{"v"};
    // The predicate copies the field name and the value, so changing ref and text afterwards
    // leaves it unchanged.
    const Pred p = ref.eq(Value(text));
    ref.field = "w";
    text = "y";
    EXPECT_TRUE(d.query().where(p).any());
}

// A predicate that counts its calls and answers `result`.
Pred counted(int& calls, bool result) {
    // The lambda holds calls by reference, so the counter must outlive every predicate made from
    // it.
    return Pred{[&calls, result](const Document&, const Element&) {
        ++calls;
        return result;
    }};
}

TEST(Pred, CombinatorsAndEmptyOperands) {
    Document d;
    addElement(d, "/a", "T");
    const auto holds = [&d](const Pred& p) { return d.query().where(p).any(); };
    int calls = 0;
    // empty is a Pred without a function; the cases show how each combinator treats it.
    const Pred yes = counted(calls, true), no = counted(calls, false), empty;

    struct Case {
        const char* what;
        Pred p;
        bool holds;
        int calls;
    };
    const std::vector<Case> cases = {
        {"false && stops", no && yes, false, 1},
        {"true && b", yes && no, false, 2},
        {"a && empty is a", yes && empty, true, 1},
        {"empty && b is b", empty && no, false, 1},
        {"true || stops", yes || no, true, 1},
        {"false || b", no || yes, true, 2},
        {"empty || stops", empty || no, true, 0},
        {"false || empty", no || empty, true, 1},
        {"!false", !no, true, 1},
        {"!empty", !empty, false, 0},
    };
    for (const Case& c : cases) {
        calls = 0;
        EXPECT_EQ(holds(c.p), c.holds) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
    }
    // Combined predicates are never empty.
    EXPECT_TRUE(static_cast<bool>((empty && empty).fn));
}

}  // namespace
}  // namespace skelvane
