/*
 * Checks the joins that pair elements of two queries by equal property keys, the join of elements
 * to the sources connected to one of their ports, and FieldIndex, which groups a document's
 * elements by a scalar property key. Results are compared as pairs of last path segments, with "-"
 * for a side that has no element. Keys compare as numbers across element types, so an int32, a
 * float and a uint8 holding 2 are one key. Texts are separate keys, and lists have no key at all.
 */
#include "core/query/Join.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/query/FieldIndex.h"
#include "tests/core/query/QueryDocs.h"

namespace skelvane {
namespace {

using test::addElement;
using test::i32;
using test::u8;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Turns each pair into its two last path segments, writing "-" for a null side, so whole results
// compare as plain strings.
Pairs named(const JoinPairs& pairs) {
    Pairs out;
    for (const auto& [l, r] : pairs)
        out.emplace_back(l ? l->path.segments.back() : "-", r ? r->path.segments.back() : "-");
    return out;
}

// Left elements keyed 1, 2 and none; right elements keyed 2, 3 and none.
Document joinTable() {
    Document d;
    addElement(d, "/l1", "L", {{"k", i32(1)}});
    // The left key 2.0 is a double while the right key is a uint8 2; they still match because keys
    // compare by number.
    addElement(d, "/l2", "L", {{"k", Value(2.0)}});
    addElement(d, "/lnone", "L");
    addElement(d, "/r2", "R", {{"k", u8(2)}});
    addElement(d, "/r3", "R", {{"k", i32(3)}});
    // A list is not a scalar key, so /rnone appears in no result, not even Right or Full, while
    // /lnone, which lacks the property, stays in Left, Full and Anti.
    addElement(d, "/rnone", "R", {{"k", Value(std::vector<int64_t>{2})}});
    return d;
}

TEST(Join, TheFiveKinds) {
    const Document d = joinTable();
    const Query left = d.query().where(byType("L"));
    const Query right = d.query().where(byType("R"));
    struct Case {
        JoinType kind;
        Pairs expected;
    };
    // Left and Full list pairs in left order; Full then appends the unmatched right elements in
    // right order.
    const std::vector<Case> cases = {
        {JoinType::Inner, {{"l2", "r2"}}},
        {JoinType::Left, {{"l1", "-"}, {"l2", "r2"}, {"lnone", "-"}}},
        {JoinType::Right, {{"l2", "r2"}, {"-", "r3"}}},
        {JoinType::Full, {{"l1", "-"}, {"l2", "r2"}, {"lnone", "-"}, {"-", "r3"}}},
        {JoinType::Anti, {{"l1", "-"}, {"lnone", "-"}}},
        {static_cast<JoinType>(9), {{"l2", "r2"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(named(joinOn(left, "k", right, "k", c.kind)), c.expected) << static_cast<int>(c.kind);
}

TEST(Join, SeveralMatchesInRightOrderAndEmptySides) {
    Document d;
    addElement(d, "/a", "L", {{"k", Value("x")}});
    addElement(d, "/b", "L", {{"k", Value("y")}});
    addElement(d, "/r1", "R", {{"j", Value("x")}});
    addElement(d, "/r2", "R", {{"j", Value("x")}});
    addElement(d, "/r3", "R", {{"j", Value(true)}});
    const Query left = d.query().where(byType("L"));
    const Query right = d.query().where(byType("R"));
    // /a matches both r1 and r2, so it makes two pairs; r3 holds true, which no text key equals,
    // so Full ends with it unmatched.
    EXPECT_EQ(named(joinOn(left, "k", right, "j", JoinType::Full)),
              (Pairs{{"a", "r1"}, {"a", "r2"}, {"b", "-"}, {"-", "r3"}}));
    // Reversing the right query reverses the order in which /a's matches appear.
    EXPECT_EQ(named(joinOn(left, "k", right.reverse(), "j", JoinType::Inner)), (Pairs{{"a", "r2"}, {"a", "r1"}}));
    // A right side without results still gives the unmatched left pairs.
    EXPECT_EQ(named(joinOn(left, "k", d.query("["), "j", JoinType::Left)), (Pairs{{"a", "-"}, {"b", "-"}}));
    EXPECT_TRUE(joinOn(d.query("["), "k", right, "j", JoinType::Inner).empty());
}

TEST(Join, ByConnection) {
    Document d;
    addElement(d, "/src", "S");
    addElement(d, "/gone", "S");
    addElement(d, "/a", "T");
    addElement(d, "/b", "T");
    addElement(d, "/c", "T");
    addElement(d, "/d", "T");
    ASSERT_TRUE(d.connect(Path("/src.out"), Path("/a.in")));
    ASSERT_TRUE(d.connect(Path("/gone.out"), Path("/b.in")));
    ASSERT_TRUE(d.connect(Path("/src.out"), Path("/c.other")));
    d.addGlobLink(Path("/src.out"), "/d.in");
    d.remove(Path("/gone"));
    ASSERT_TRUE(d.connect(Path("/gone.out"), Path("/b.in")));  // to an element that no longer exists
    // /a and /d are joined to /src, /d through the glob link. /b is left out because its source
    // /gone was removed, even though the link was added again. /c is left out because its link
    // goes to port "other", not "in".
    EXPECT_EQ(named(joinByConnection(d, d.query().where(byType("T")), "in")), (Pairs{{"a", "src"}, {"d", "src"}}));
}

TEST(FieldIndex, LooksUpByScalarKey) {
    Document d;
    addElement(d, "/a", "T", {{"v", i32(2)}});
    addElement(d, "/b", "T", {{"v", Value("2")}});
    addElement(d, "/c", "T", {{"v", Value(2.0f)}});
    addElement(d, "/d", "T", {{"v", Value(std::vector<int64_t>{2})}});
    addElement(d, "/e", "T");
    // /a and /c share the numeric key 2, /b has the text key "2", /d's list and /e's missing
    // property add none, so there are two keys.
    const FieldIndex index(d, "v");
    EXPECT_EQ(index.field, "v");
    EXPECT_EQ(index.keyCount(), 2u);
    const auto at = [](const std::vector<const Element*>& es) {
        std::vector<std::string> out;
        for (const Element* e : es) out.push_back(e->path.str());
        return out;
    };
    // Matches come back in document order, and a float64 or uint8 probe finds the same numeric
    // key.
    EXPECT_EQ(at(index.equals(Value(2.0))), (std::vector<std::string>{"/a", "/c"}));
    EXPECT_EQ(at(index.equals(u8(2))), (std::vector<std::string>{"/a", "/c"}));
    EXPECT_EQ(at(index.equals(Value("2"))), (std::vector<std::string>{"/b"}));
    EXPECT_TRUE(index.equals(Value(std::vector<int64_t>{2})).empty());
    EXPECT_TRUE(index.equals(i32(3)).empty());

    // A field that no element has gives an empty index whose lookups return nothing.
    const FieldIndex nothing(d, "w");
    EXPECT_EQ(nothing.keyCount(), 0u);
    EXPECT_TRUE(nothing.equals(i32(2)).empty());
}

}  // namespace
}  // namespace skelvane
