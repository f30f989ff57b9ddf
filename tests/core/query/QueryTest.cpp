/*
 * Checks Query, which selects a document's elements by an optional path pattern and a chain of
 * predicates. A query can then order them by a property or by type name, reverse them and cut them
 * to a limit. Builders return new queries and leave the original unchanged, and a query reads the
 * document only when it runs. The tests show that run, toList, count, any, first and paths agree,
 * and that first, any and one stop evaluating early. one ignores ordering and limits. A final test
 * checks stableMergeSort against std::stable_sort.
 */
#include "core/query/Query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/query/StableSort.h"
#include "tests/core/query/QueryDocs.h"

namespace skelvane {
namespace {

using test::addElement;
using test::i32;
using test::names;

// A query keeps a pointer to its document: it cannot come from a temporary.
template <class D>
concept Queryable = requires(D&& d) { static_cast<D&&>(d).query(""); };
// A query can be taken from an lvalue Document, const or not, but not from a temporary, which
// would leave the stored pointer dangling.
static_assert(Queryable<Document&>);
static_assert(Queryable<const Document&>);
static_assert(!Queryable<Document>);
static_assert(!Queryable<const Document>);

// n1..n4 with "z" 2, missing, 1, 3: ordered by z they come n3, n1, n4, n2.
Document fourNodes() {
    Document d;
    // The z keys are an int32, a float and an int64; ordering compares them as numbers across
    // element types.
    addElement(d, "/n1", "B", {{"z", i32(2)}});
    addElement(d, "/n2", "A");
    addElement(d, "/n3", "C", {{"z", Value(1.0f)}});
    addElement(d, "/n4", "A", {{"z", Value(int64_t{3})}});
    return d;
}

TEST(Query, OrderReverseAndLimit) {
    const Document d = fourNodes();
    const Query all = d.query();
    struct Case {
        const char* what;
        Query q;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"document order", all, {"n1", "n2", "n3", "n4"}},
        {"by z, missing last", all.orderBy("z"), {"n3", "n1", "n4", "n2"}},
        {"reversed: missing first, descending", all.orderBy("z").reverse(), {"n2", "n4", "n1", "n3"}},
        {"reversed twice", all.orderBy("z").reverse().reverse(), {"n3", "n1", "n4", "n2"}},
        {"limit after the sort", all.orderBy("z").limit(2), {"n3", "n1"}},
        {"limit after reversing", all.orderBy("z").reverse().limit(3), {"n2", "n4", "n1"}},
        {"reverse without order", all.reverse(), {"n4", "n3", "n2", "n1"}},
        {"a later limit replaces", all.limit(1).limit(3), {"n1", "n2", "n3"}},
        {"a later order replaces", all.orderBy("type").orderBy("z"), {"n3", "n1", "n4", "n2"}},
        {"by type name, stable", all.orderBy("type"), {"n2", "n4", "n1", "n3"}},
        {"limit 0", all.limit(0), {}},
        {"limit beyond", all.limit(10), {"n1", "n2", "n3", "n4"}},
        {"pattern", d.query("/n*").where(FieldRef{"z"}.exists()).limit(2), {"n1", "n3"}},
        {"pattern without match", d.query("/m*"), {}},
        {"bad pattern", d.query("/a//b"), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(c.q.run()), c.expected) << c.what;
        EXPECT_EQ(names(c.q.toList()), c.expected) << c.what;
        EXPECT_EQ(c.q.count(), c.expected.size()) << c.what;
        EXPECT_EQ(c.q.any(), !c.expected.empty()) << c.what;
        const Element* first = c.q.first();
        // first() returns null when nothing matches; the comparison maps that to "".
        EXPECT_EQ(first ? first->path.segments.back() : "", c.expected.empty() ? "" : c.expected.front()) << c.what;
        std::vector<std::string> paths;
        // substr(1) drops the leading "/" so the paths compare with the segment names.
        for (const Path& p : c.q.paths()) paths.push_back(p.str().substr(1));
        EXPECT_EQ(paths, c.expected) << c.what;
    }
}

TEST(Query, OrderByTypeReadsTheTypeNameNotAProperty) {
    Document d;
    addElement(d, "/a", "Z", {{"type", Value("a")}});
    addElement(d, "/b", "Y", {{"type", Value("b")}});
    // Ordering by "type" uses the type names Z and Y and puts /b first; the property named "type"
    // would give the reverse.
    EXPECT_EQ(names(d.query().orderBy("type").run()), (std::vector<std::string>{"b", "a"}));
    // A FieldRef named "type" reads the property.
    EXPECT_EQ(names(d.query().where(FieldRef{"type"}.eq(Value("a"))).run()), (std::vector<std::string>{"a"}));
}

TEST(Query, TextKeysSortByteWiseAndTiesKeepDocumentOrder) {
    Document d;
    addElement(d, "/a", "T", {{"k", Value("b")}});
    addElement(d, "/b", "T", {{"k", Value("\xC3\xA9")}});
    addElement(d, "/c", "T", {{"k", Value("ab")}});
    addElement(d, "/d", "T", {{"k", Value("b")}});
    addElement(d, "/e", "T", {{"k", Value(std::vector<int64_t>{1})}});  // a list: no key
    addElement(d, "/f", "T", {{"k", Value("a")}});
    // Texts compare byte by byte as unsigned, so the text with high bytes sorts after "b". Equal
    // keys "b" keep /a before /d, and the list with no key goes last.
    EXPECT_EQ(names(d.query().orderBy("k").run()), (std::vector<std::string>{"f", "c", "a", "d", "b", "e"}));
    // Reverse flips ties as well, so /d now precedes /a.
    EXPECT_EQ(names(d.query().orderBy("k").reverse().run()), (std::vector<std::string>{"e", "b", "d", "a", "c", "f"}));
}

TEST(Query, KeyframedTextOrderKeys) {
    Document d;
    addElement(d, "/a", "T", {{"k", Value("z")}});
    addElement(d, "/b", "T", {{"k", Value("q")}});
    Property& p = d.element(Path("/b"))->properties.at("k");
    p.samples.emplace();
    p.samples->set(0.0, Value("a"), Interp::Held);
    // /b's sample at time 0 reads "a", which sorts before /a's "z"; the plain "q" is not used.
    EXPECT_EQ(names(d.query().orderBy("k").run()), (std::vector<std::string>{"b", "a"}));
}

// NaN, texts, integers and lists are mixed under one key. Only the outcome is checked: every
// element comes out exactly once.
TEST(Query, MixedAndNaNKeysGiveAPermutation) {
    Document d;
    std::mt19937 rng(7);
    std::vector<std::string> all;
    for (int i = 0; i < 200; ++i) {
        const std::string name = "e" + std::to_string(i);
        all.push_back(name);
        Value v;
        switch (rng() % 4) {
            case 0: v = Value(std::nan("")); break;
            case 1: v = Value(std::to_string(rng() % 10)); break;
            case 2: v = Value(int64_t(rng() % 10)); break;
            default: v = Value(std::vector<int64_t>{1}); break;
        }
        addElement(d, ("/" + name).c_str(), "T", {{"k", v}});
    }
    std::vector<std::string> got = names(d.query().orderBy("k").run());
    std::sort(got.begin(), got.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(got, all);
}

TEST(Query, OneIgnoresOrderReverseAndLimit) {
    const Document d = fourNodes();
    // one() ignores limit(0), reverse and orderBy; it checks only that exactly one element passes
    // the filters.
    EXPECT_EQ(d.query().where(byType("C")).limit(0).reverse().orderBy("z").one().path.str(), "/n3");
    struct Case {
        const char* what;
        Query q;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"none", d.query().where(byType("D")), "Query::one(): no element matched"},
        {"two", d.query().where(byType("A")), "Query::one(): more than one element matched"},
        {"limited to 1", d.query().limit(1), "Query::one(): more than one element matched"},
        {"bad pattern", d.query("["), "Query::one(): no element matched"},
    };
    for (const Case& c : cases) {
        try {
            (void)c.q.one();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
}

TEST(Query, FirstAnyAndOneStopEarly) {
    const Document d = fourNodes();
    int calls = 0;
    const Query q = d.query().where([&calls](const Element&) {
        ++calls;
        return true;
    });
    // first() and any() stop after the first element that passes, so the predicate runs once.
    EXPECT_EQ(q.first()->path.str(), "/n1");
    EXPECT_EQ(calls, 1);
    calls = 0;
    EXPECT_TRUE(q.any());
    EXPECT_EQ(calls, 1);
    calls = 0;
    // one() must find a second match to report an error, so it runs the predicate twice.
    EXPECT_THROW((void)q.one(), std::invalid_argument);
    EXPECT_EQ(calls, 2);
    // Predicates run in order and stop at the first that fails.
    calls = 0;
    // byType("A") runs first and rejects the two other elements, so the later predicate sees only
    // the two type-A elements.
    EXPECT_EQ(d.query().where(byType("A")).where([&calls](const Element&) { return ++calls > 0; }).count(), 2u);
    EXPECT_EQ(calls, 2);
}

TEST(Query, BuildersCopyAndEmptyPredicatesPass) {
    const Document d = fourNodes();
    const Query base = d.query().where(byType("A"));
    const Query narrower = base.where(FieldRef{"z"}.exists());
    EXPECT_EQ(base.count(), 2u);
    EXPECT_EQ(narrower.count(), 1u);
    // A Pred without a function passes every element.
    EXPECT_EQ(base.where(Pred{}).count(), 2u);
    const Query empty = base.where(std::function<bool(const Element&)>{});
    // An empty std::function is different: calling it throws std::bad_function_call when the query
    // runs.
    EXPECT_THROW((void)empty.run(), std::bad_function_call);
}

TEST(Query, SeesTheDocumentAsItIsWhenRun) {
    Document d = fourNodes();
    const Query q = d.query().where(byType("A"));
    EXPECT_EQ(q.count(), 2u);
    addElement(d, "/n5", "A");
    // The query object was built before /n5 was added, yet it counts it, because it reads the
    // document at run time.
    EXPECT_EQ(q.count(), 3u);
}

// Random documents and predicates: run() equals a plain filter of the element
// list, and the counting operations agree with it.
TEST(Query, EqualsANaiveFilter) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 30; ++round) {
        Document d;
        const int n = int(rng() % 60);
        for (int i = 0; i < n; ++i) {
            // About half of the elements sit under one of /p0, /p1 or /p2, and each parent is
            // created the first time it is needed.
            const std::string parent = rng() % 2 ? "/p" + std::to_string(rng() % 3) : "";
            if (!parent.empty() && !d.has(Path(parent))) addElement(d, parent.c_str(), "G");
            test::Props props;
            if (rng() % 3) props.emplace_back("a", i32(int32_t(rng() % 5)));
            if (rng() % 3) props.emplace_back("b", Value(std::string(1, char('a' + rng() % 3))));
            addElement(d, (parent + "/e" + std::to_string(i)).c_str(), rng() % 2 ? "X" : "Y", props);
        }
        const int32_t a = int32_t(rng() % 5);
        const std::string b(1, char('a' + rng() % 3));
        const Pred p = (FieldRef{"a"}.ge(i32(a)) || !FieldRef{"b"}.eq(Value(b))) && !byType("G");
        const std::string pattern = rng() % 2 ? "/p1/**" : "";
        const Query q = d.query(pattern).where(p);

        std::vector<const Element*> expected;
        const auto pat = PathPattern::parse(pattern);
        for (const Element& e : d.r().elements) {
            // An empty pattern selects every element, so the pattern test applies only when one is
            // given.
            if (e.type == "G" || (pat && !pattern.empty() && !pat->matches(e.path))) continue;
            const auto* av = e.properties.find("a") == e.properties.end() ? nullptr : &e.properties.at("a").value;
            const auto* bv = e.properties.find("b") == e.properties.end() ? nullptr : &e.properties.at("b").value;
            // asFloat is exact here because "a" holds only 0 to 4.
            const bool ge = av && av->asFloat() >= float(a);
            // strings[0] is the single text stored for "b".
            const bool eqb = bv && bv->strings[0] == b;
            if (ge || !eqb) expected.push_back(&e);
        }
        EXPECT_EQ(q.run(), expected) << round;
        EXPECT_EQ(q.count(), expected.size());
        EXPECT_EQ(q.any(), !expected.empty());
        EXPECT_EQ(q.first(), expected.empty() ? nullptr : expected.front());
        const size_t cut = rng() % 5;
        // A limit cuts the count to min(cut, matches), e.g. a cut of 4 with 2 matches counts 2.
        EXPECT_EQ(q.limit(cut).count(), std::min(cut, expected.size()));
    }
}

TEST(StableSort, SortsStablyAndSurvivesInconsistentComparators) {
    std::mt19937 rng(99);
    // The sizes cover empty and single inputs, values near 16 and large inputs.
    for (size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 100u, 1000u}) {
        std::vector<std::pair<int, size_t>> items;
        for (size_t i = 0; i < n; ++i) items.emplace_back(int(rng() % 10), i);
        std::vector<std::pair<int, size_t>> expected = items;
        std::stable_sort(expected.begin(), expected.end(), [](auto& x, auto& y) { return x.first < y.first; });
        stableMergeSort(items, [](auto& x, auto& y) { return x.first < y.first; });
        EXPECT_EQ(items, expected) << n;

        // A comparator that answers at random: still a permutation.
        std::vector<size_t> idx(n);
        for (size_t i = 0; i < n; ++i) idx[i] = i;
        // A comparator that answers at random cannot be trusted for order, but the result must
        // still hold each index exactly once.
        stableMergeSort(idx, [&rng](size_t, size_t) { return rng() % 2 == 0; });
        std::sort(idx.begin(), idx.end());
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(idx[i], i);
    }
}

}  // namespace
}  // namespace skelvane
