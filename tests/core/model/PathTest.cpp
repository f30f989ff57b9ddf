/*
 * Tests the Path value type: parsing text into segments plus an optional property, printing it
 * back with str(), the navigation helpers, the total order, hashing and the PathView probes.
 * Well-formed text is checked to survive a parse and print round trip. Paths built straight from
 * segment vectors skip validation, yet still print and hash. The hash is held to a byte-wise
 * FNV-1a over the printed text, so two paths that print alike hash alike even when their segments
 * differ.
 */
#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model/Path.h"

using skelvane::Path;
using skelvane::pathHash;
using skelvane::PathHash;
using skelvane::PathView;

namespace {

// Reference FNV-1a over a printed text, with the path hash's own basis.
uint64_t fnv1a(std::string_view text) {
    // Starts from the basis the path hash uses, then for each byte XORs it in and multiplies by
    // the 64-bit FNV prime, so running this over str() must reproduce pathHash for any path.
    uint64_t h = 0x14650FB0739D0383ULL;
    for (char c : text) {
        // The unsigned char cast makes a byte such as 0xFF mix in as 255 instead of a
        // sign-extended negative value, which would change every later step.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ULL;
    }
    return h;
}

// Records a failure on bad text but still returns the root, so the calling test goes on and
// reports its other checks.
Path P(std::string_view text) {
    auto p = Path::parse(text);
    EXPECT_TRUE(p.has_value()) << "should parse: " << text;
    return p ? *p : Path();
}

using Segs = std::vector<std::string>;

}  // namespace

// ---------------------------------------------------------------- parsing

TEST(PathParse, RootParses) {
    auto p = Path::parse("/");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->isRoot());
    EXPECT_TRUE(p->segments.empty());
    EXPECT_FALSE(p->property);
    // A parsed "/" must equal a default-constructed Path, with no segments and no property.
    EXPECT_EQ(*p, Path());
}

TEST(PathParse, MalformedBasics) {
    // Covers a missing leading slash, a trailing slash, empty segments, spaces, hyphens, non-ASCII
    // bytes, "." and ".." segments, and leading or trailing whitespace.
    for (std::string_view t : {"", "a", "a/b", "/a/", "//", "/a//b", "/a b", "/a-b", "/\xC3\xA9", " /a",
                               "/a ", "/.", "/..", "/a/.", "/a/..", "/./a", "///", "/a\t"}) {
        EXPECT_FALSE(Path::parse(t)) << "should be malformed: '" << t << "'";
    }
}

TEST(PathParse, PropertyPart) {
    auto p = Path::parse("/a/b.c");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->segments, (Segs{"a", "b"}));
    ASSERT_TRUE(p->property);
    EXPECT_EQ(*p->property, "c");

    // A property may follow only the last segment, only once, and must be a nonempty name, so
    // "/a.b/c", "/a.b.c" and "/a." all fail.
    for (std::string_view t : {"/a.b/c", "/a.b.c", "/a.", "/.x", "/a/.x", "/a.b/", "/a.b-c", "/a.b c",
                               "/a.\xC3\xA9", "/a..b", ".", ".x"}) {
        EXPECT_FALSE(Path::parse(t)) << "should be malformed: '" << t << "'";
    }
}

TEST(PathParse, AnonymousSegments) {
    auto a = Path::parse("/[3]");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->segments, (Segs{"[3]"}));
    EXPECT_FALSE(a->property);

    auto b = Path::parse("/list/[03].x");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->segments, (Segs{"list", "[03]"}));
    ASSERT_TRUE(b->property);
    EXPECT_EQ(*b->property, "x");

    EXPECT_TRUE(Path::parse("/[007]/[12]/a"));

    // An anonymous segment must be the whole segment, with only digits inside the brackets, and
    // can never be a property; "/list/[1].[2]" fails for that reason.
    for (std::string_view t : {"/[]", "/[x]", "/[-1]", "/a[1]", "/list/[1].[2]", "/[1", "/1]", "/[1]]",
                               "/[[1]", "/[1]a", "/[ 1]", "/a.[1]"}) {
        EXPECT_FALSE(Path::parse(t)) << "should be malformed: '" << t << "'";
    }
}

TEST(PathParse, NamesMayStartWithDigitOrBeUnderscore) {
    auto p = Path::parse("/9/_/x9");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->segments, (Segs{"9", "_", "x9"}));
    EXPECT_FALSE(p->property);
    EXPECT_TRUE(Path::parse("/0"));
    EXPECT_TRUE(Path::parse("/_x"));
    EXPECT_TRUE(Path::parse("/2d"));
    EXPECT_TRUE(Path::parse("/a._"));
    EXPECT_TRUE(Path::parse("/a.9"));
}

TEST(PathParse, HighBytesAndNulAreMalformed) {
    // An explicit length keeps the embedded NUL in the view; as a C string the text would end
    // early and parse as "/a".
    EXPECT_FALSE(Path::parse(std::string_view("/a\0b", 4)));
    EXPECT_FALSE(Path::parse(std::string_view("/a.b\0", 5)));
    EXPECT_FALSE(Path::parse("/a\x80"));
    EXPECT_FALSE(Path::parse("/a.\xFF"));
    EXPECT_FALSE(Path::parse("/[1\xB9]"));
}

TEST(PathParse, ConstructorFromTextParses) {
    Path p("/a/b.c");
    EXPECT_EQ(p.segments, (Segs{"a", "b"}));
    EXPECT_EQ(p.property, std::optional<std::string>("c"));
    EXPECT_EQ(Path(std::string("/x")), P("/x"));
    EXPECT_EQ(Path(std::string_view("/")), Path());
}

TEST(PathParse, ConstructorFromTextThrowsWithExactMessage) {
    EXPECT_THROW(Path("a/b"), std::invalid_argument);
    try {
        Path p("a/b");
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& e) {
        // The message quotes the raw input with no escaping, as the third case shows: the embedded
        // quotes appear as they are.
        EXPECT_STREQ(e.what(), "skelvane::Path: malformed path \"a/b\"");
    }
    try {
        Path p(std::string_view(""));
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "skelvane::Path: malformed path \"\"");
    }
    try {
        Path p(std::string("/a \"q\""));
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "skelvane::Path: malformed path \"/a \"q\"\"");
    }
}

TEST(PathParse, DeepPathsAtEveryDepth) {
    // Depths around and far past the parser's inline segment buffer.
    for (size_t depth : {1u, 2u, 15u, 16u, 17u, 18u, 33u, 100u}) {
        std::string text;
        Segs segs;
        for (size_t i = 0; i < depth; ++i) {
            std::string seg = (i % 3 == 2) ? "[" + std::to_string(i) + "]" : "s" + std::to_string(i);
            text += "/" + seg;
            segs.push_back(seg);
        }
        auto p = Path::parse(text);
        ASSERT_TRUE(p) << text;
        EXPECT_EQ(p->segments, segs);
        EXPECT_FALSE(p->property);
        EXPECT_EQ(p->str(), text);

        auto q = Path::parse(text + ".prop");
        ASSERT_TRUE(q) << text;
        EXPECT_EQ(q->segments, segs);
        EXPECT_EQ(q->property, std::optional<std::string>("prop"));

        // A fault at the very end refuses the whole path, however deep.
        EXPECT_FALSE(Path::parse(text + "/")) << depth;
        EXPECT_FALSE(Path::parse(text + "/a-b")) << depth;
        EXPECT_FALSE(Path::parse(text + ".p.q")) << depth;
        EXPECT_FALSE(Path::parse(text + ".")) << depth;
        EXPECT_FALSE(Path::parse(text + "//x")) << depth;
    }
}

TEST(PathParse, ParsedPathHoldsNoSpareCapacity) {
    auto p = Path::parse("/a/b/c.d");
    ASSERT_TRUE(p);
    // The capacity equals the number of segments, three here; the property "d" is held apart and
    // does not count.
    EXPECT_EQ(p->segments.capacity(), 3u);
}

// --------------------------------------------------------------- printing

TEST(PathStr, Basics) {
    EXPECT_EQ(Path().str(), "/");
    // A path with no segments but a property prints ".x", and that text does not parse, so str()
    // round-trips only for well-formed paths.
    EXPECT_EQ(Path(Segs{}, std::string("x")).str(), ".x");
    EXPECT_FALSE(Path::parse(Path(Segs{}, std::string("x")).str()));
    EXPECT_EQ(P("/a/b.c").str(), "/a/b.c");
    EXPECT_EQ(P("/list/[2].value").str(), "/list/[2].value");
}

TEST(PathStr, RoundTripsWellFormedText) {
    for (std::string_view t : {"/", "/a", "/a/b", "/a/b.c", "/[3]", "/list/[03].x", "/9/_/x9",
                               "/world/geo/mesh_01/[12].points", "/A/Zz/_0.__"}) {
        auto p = Path::parse(t);
        ASSERT_TRUE(p) << t;
        EXPECT_EQ(p->str(), t);
        EXPECT_EQ(Path::parse(p->str()), p);
    }
}

TEST(PathStr, UnvalidatedPartsPrintAnyway) {
    // Parts that were never validated print raw. A single empty segment prints "/", the same text
    // as the root.
    EXPECT_EQ(Path(Segs{"a b", "c.d"}, std::string("")).str(), "/a b/c.d.");
    EXPECT_EQ(Path(Segs{""}, std::nullopt).str(), "/");
    EXPECT_EQ(Path(Segs{}, std::string("")).str(), ".");
}

// ------------------------------------------------------------- navigation

TEST(PathNav, ParentAndName) {
    // parent() drops the property. It yields nothing for the root and for a property-only path,
    // which both have zero segments.
    EXPECT_EQ(P("/a").parent(), Path());
    auto par = P("/a/b.c").parent();
    ASSERT_TRUE(par);
    EXPECT_EQ(par->segments, (Segs{"a"}));
    EXPECT_FALSE(par->property);
    EXPECT_FALSE(Path().parent());
    EXPECT_FALSE(Path(Segs{}, std::string("x")).parent());

    EXPECT_EQ(P("/a/b.c").name(), std::optional<std::string>("b"));
    EXPECT_FALSE(Path().name());
}

TEST(PathNav, AnonymousChecks) {
    EXPECT_TRUE(Path::isAnonymousSegment("[0]"));
    EXPECT_TRUE(Path::isAnonymousSegment("[007]"));
    EXPECT_FALSE(Path::isAnonymousSegment("[]"));
    EXPECT_FALSE(Path::isAnonymousSegment("[x]"));
    EXPECT_FALSE(Path::isAnonymousSegment("0"));
    EXPECT_FALSE(Path::isAnonymousSegment(""));
    EXPECT_FALSE(Path::isAnonymousSegment("[1"));
    EXPECT_FALSE(Path::isAnonymousSegment("a[1]"));

    // leafIsAnonymous looks only at the last segment and ignores any property; the root has no
    // leaf and gives false.
    EXPECT_TRUE(P("/a/[4]").leafIsAnonymous());
    EXPECT_TRUE(P("/a/[4].p").leafIsAnonymous());
    EXPECT_FALSE(P("/[4]/a").leafIsAnonymous());
    EXPECT_FALSE(Path().leafIsAnonymous());
}

TEST(PathNav, ChildAndProperty) {
    EXPECT_EQ(Path().child("x"), P("/x"));
    // child() drops the receiver's property. A numeric child prints in decimal inside brackets, so
    // UINT64_MAX gives all twenty digits.
    EXPECT_EQ(P("/a.p").child(uint64_t{0}), P("/a/[0]"));
    EXPECT_EQ(P("/a").child(uint64_t{1234}).str(), "/a/[1234]");
    EXPECT_EQ(Path().child(UINT64_MAX).str(), "/[18446744073709551615]");
    EXPECT_EQ(P("/a.p").child("b"), P("/a/b"));
    // appendingProperty replaces an existing property rather than stacking a second one.
    EXPECT_EQ(P("/a.p").appendingProperty("q"), P("/a.q"));
    EXPECT_EQ(P("/a").appendingProperty("q"), P("/a.q"));

    // Not validated: an empty property is present and prints as a bare dot.
    Path e = P("/a").appendingProperty("");
    ASSERT_TRUE(e.property);
    EXPECT_EQ(e.str(), "/a.");
    EXPECT_EQ(Path().child("a b").str(), "/a b");

    EXPECT_EQ(P("/a/b.c").elementPath(), P("/a/b"));
    EXPECT_EQ(Path(Segs{}, std::string("x")).elementPath(), Path());
}

TEST(PathNav, IsAncestorOf) {
    // The comparison is segment by segment and ignores both properties, so the relation is
    // reflexive and "/a" is no ancestor of "/ab".
    EXPECT_TRUE(P("/a").isAncestorOf(P("/a")));
    EXPECT_FALSE(P("/a").isAncestorOf(P("/ab")));
    EXPECT_TRUE(P("/a").isAncestorOf(P("/a.x")));
    EXPECT_TRUE(P("/a.y").isAncestorOf(P("/a.x")));
    EXPECT_TRUE(P("/a").isAncestorOf(P("/a/b")));
    EXPECT_FALSE(P("/a/b").isAncestorOf(P("/a")));
    EXPECT_FALSE(P("/a/b").isAncestorOf(P("/a/c/d")));
    EXPECT_TRUE(Path().isAncestorOf(P("/q/r.s")));
    EXPECT_TRUE(Path().isAncestorOf(Path()));
    EXPECT_FALSE(P("/a").isAncestorOf(Path()));
}

TEST(PathNav, Reparented) {
    // The leading segments of from are swapped for those of to: "/a/b/c.x" with from "/a" and to
    // "/z/y" becomes "/z/y/b/c.x". A path outside from comes back unchanged.
    EXPECT_EQ(P("/a/b/c.x").reparented(P("/a"), P("/z/y")), P("/z/y/b/c.x"));
    EXPECT_EQ(P("/q").reparented(P("/a"), P("/z")), P("/q"));
    EXPECT_EQ(P("/a").reparented(P("/a"), P("/z")), P("/z"));
    // Properties of from and to play no part; the receiver's carries over.
    EXPECT_EQ(P("/a/b").reparented(P("/a.p"), P("/z.q")), P("/z/b"));
    EXPECT_EQ(P("/a.p").reparented(P("/a"), P("/z")), P("/z.p"));
    // Root as from or to.
    EXPECT_EQ(P("/a/b").reparented(Path(), P("/r")), P("/r/a/b"));
    EXPECT_EQ(P("/a/b").reparented(P("/a"), Path()), P("/b"));
    // With the root as the target, "/a.p" loses every segment and keeps only its property.
    EXPECT_EQ(P("/a.p").reparented(P("/a"), Path()), Path(Segs{}, std::string("p")));
}

// ------------------------------------------------------ equality and order

TEST(PathOrder, Equality) {
    EXPECT_EQ(P("/a/b.c"), Path(Segs{"a", "b"}, std::string("c")));
    EXPECT_NE(P("/a/b"), P("/a/b.c"));
    EXPECT_NE(P("/a.c"), P("/a.d"));
    EXPECT_NE(P("/a/b"), P("/a"));
    // An empty property still counts as present, so it differs from the root, whose property is
    // absent.
    EXPECT_NE(Path(), Path(Segs{}, std::string("")));
    EXPECT_EQ(P("/a/b") <=> P("/a/b"), std::strong_ordering::equal);
    EXPECT_EQ(P("/a.x") <=> P("/a.x"), std::strong_ordering::equal);
}

TEST(PathOrder, Chain) {
    // Segments compare first, one by one, with a shorter list first on a common prefix; only then
    // do properties compare, with absent first. That is why "/a.y" precedes "/a/b", and why '['
    // sorts before letters.
    const std::vector<Path> chain = {
        Path(),    Path(Segs{}, std::string("x")),
        P("/[1]"), P("/a"),
        P("/a.x"), P("/a.y"),
        P("/a/b"), P("/a_b"),
        P("/ab"),
    };
    // Checking every ordered pair, not just neighbours, tests both antisymmetry and the chain's
    // transitivity.
    for (size_t i = 0; i < chain.size(); ++i) {
        for (size_t j = 0; j < chain.size(); ++j) {
            const auto c = chain[i] <=> chain[j];
            if (i < j)
                EXPECT_EQ(c, std::strong_ordering::less) << chain[i].str() << " vs " << chain[j].str();
            else if (i > j)
                EXPECT_EQ(c, std::strong_ordering::greater) << chain[i].str() << " vs " << chain[j].str();
            else
                EXPECT_EQ(c, std::strong_ordering::equal) << chain[i].str();
        }
    }
}

TEST(PathOrder, UnsignedBytesAndLength) {
    // High bytes sort after ASCII (unsigned comparison), never before.
    Path hi(Segs{"\xC3"}, std::nullopt);
    // Byte 0xC3 exceeds 'z' (0x7A) only under unsigned comparison; a signed char would put it
    // first.
    EXPECT_LT(P("/z"), hi);
    // Common prefix, then the shorter segment first.
    EXPECT_LT(P("/ab"), P("/abc"));
    // The first segment decides: "ab" is a prefix of "abc" and sorts first, so the later "z" is
    // never compared.
    EXPECT_LT(P("/ab/z"), P("/abc"));
    // Properties compare like segments.
    EXPECT_LT(P("/a.b"), P("/a.bc"));
    // 'Z' (0x5A) is below 'a' (0x61), so the order is case-sensitive by byte value.
    EXPECT_LT(P("/a.Z"), P("/a.a"));
}

TEST(PathOrder, SortedContainerFollowsOrder) {
    // std::set orders by the same comparison, so iteration must follow the order shown in the
    // chain test.
    std::set<Path> s = {P("/ab"), P("/a/b"), P("/a_b"), P("/a.x"), P("/a"), Path(), P("/[1]")};
    std::vector<std::string> got;
    for (const Path& p : s) got.push_back(p.str());
    EXPECT_EQ(got, (std::vector<std::string>{"/", "/[1]", "/a", "/a.x", "/a/b", "/a_b", "/ab"}));
}

// ------------------------------------------------------------------- hash

TEST(PathHash, RootIsOneFnvStep) {
    // 0x2F is '/', the root's whole printed text, so its hash is exactly one FNV step.
    const uint64_t expected = (0x14650FB0739D0383ULL ^ 0x2FULL) * 0x100000001B3ULL;
    EXPECT_EQ(pathHash(Path()), expected);
    // std::hash<Path> returns the 64-bit path hash narrowed to size_t.
    EXPECT_EQ(std::hash<Path>{}(Path()), static_cast<size_t>(expected));
    EXPECT_EQ(pathHash(Path()), fnv1a("/"));
}

TEST(PathHash, MultiSegmentWithPropertyMatchesPrintedText) {
    const Path p = P("/world/geo/[12]/mesh_01.points");
    EXPECT_EQ(pathHash(p), fnv1a("/world/geo/[12]/mesh_01.points"));
    EXPECT_EQ(pathHash(p), fnv1a(p.str()));
    EXPECT_EQ(std::hash<Path>{}(p), static_cast<size_t>(fnv1a(p.str())));
}

TEST(PathHash, AgreesWithPrintedTextInEveryCase) {
    // Includes paths that could never parse, such as empty segments, a NUL and 0xFF byte, and a
    // "/" property; the hash must still follow str().
    const std::vector<Path> paths = {
        Path(),
        Path(Segs{}, std::string("x")),
        Path(Segs{}, std::string("")),
        P("/a"),
        P("/a.b"),
        P("/a/b/c"),
        P("/list/[03].x"),
        Path(Segs{""}, std::nullopt),
        Path(Segs{"", ""}, std::string("")),
        Path(Segs{"a b", "c.d", std::string("\0\xFF", 2)}, std::string("/")),
    };
    for (const Path& p : paths) EXPECT_EQ(pathHash(p), fnv1a(p.str())) << p.str();
}

TEST(PathHash, EqualPathsHashAlikeAndPrintAlikeHashAlike) {
    EXPECT_EQ(pathHash(P("/a/b.c")), pathHash(Path(Segs{"a", "b"}, std::string("c"))));
    // Different structure, same text: the hash follows the text.
    EXPECT_EQ(pathHash(Path(Segs{"a/b"}, std::nullopt)), pathHash(P("/a/b")));
    EXPECT_NE(pathHash(P("/a")), pathHash(P("/b")));
    // The root and ".x" print differently, so their hashes are expected to differ.
    EXPECT_NE(pathHash(Path()), pathHash(Path(Segs{}, std::string("x"))));
}

TEST(PathHash, UsableAsUnorderedKey) {
    std::unordered_map<Path, int> m;
    m[P("/a")] = 1;
    m[P("/a.x")] = 2;
    m[Path()] = 3;
    EXPECT_EQ(m.at(P("/a")), 1);
    // A key inserted through parsing is found again with a Path built from segments, since the
    // hash and equality agree.
    EXPECT_EQ(m.at(Path(Segs{"a"}, std::string("x"))), 2);
    EXPECT_EQ(m.at(Path()), 3);
    EXPECT_EQ(m.count(P("/b")), 0u);
}

// Path-keyed maps probe with views of a path's parts; a view must hash and
// compare exactly like the path it stands for, or lookups silently miss.
TEST(PathView, HashAndEqualityMatchTheBuiltPath) {
    const std::vector<std::string> texts = {"/", "/a", "/a/b", "/world/[3]/x_1", "/a/b.c", "/9/_/x9.slot"};
    for (const std::string& text : texts) {
        const Path p(text);
        // The element view drops the property, so for "/a/b.c" it stands for "/a/b". childOf
        // stands for p.child("kid"), which also drops it.
        const PathView element = PathView::elementOf(p);
        EXPECT_EQ(pathHash(element), std::hash<Path>{}(p.elementPath())) << text;
        EXPECT_TRUE(element == p.elementPath()) << text;
        EXPECT_EQ(element.path(), p.elementPath()) << text;
        const PathView child = PathView::childOf(p, "kid");
        EXPECT_EQ(pathHash(child), std::hash<Path>{}(p.child("kid"))) << text;
        EXPECT_TRUE(child == p.child("kid")) << text;
        EXPECT_FALSE(child == p.elementPath()) << text;
        // The root has no parent, so parentOf is exercised only for deeper paths.
        if (!p.isRoot()) {
            const PathView parent = PathView::parentOf(p);
            EXPECT_EQ(pathHash(parent), std::hash<Path>{}(*p.parent())) << text;
            EXPECT_TRUE(parent == *p.parent()) << text;
        }
        // A single PathHash object must give the same value for a Path and for a view of it, so a
        // map can be probed with either.
        PathHash h;
        EXPECT_EQ(h(p.elementPath()), h(element)) << text;
    }
}

TEST(PathWellFormed, MatchesWhetherTheTextParsesBack) {
    const std::vector<Path> paths = {
        Path(), Path("/a/b.c"), Path("/[2]"),
        Path({"a/b"}, std::nullopt), Path({""}, std::nullopt), Path({"a"}, std::string("x.y")),
        Path({}, std::string("x")), Path({"a"}, std::string("")), Path({"[x]"}, std::nullopt),
        Path({"ok", "b\xC3\xA9"}, std::nullopt), Path({"ok", "[12]", "tail"}, std::string("p_1")),
        Path({"a", "[]"}, std::nullopt), Path({"longer_segment_name_0123456789"}, std::string("a-b")),
    };
    for (const Path& p : paths) {
        // isWellFormed must equal the parse of str() giving back the same path. {"a/b"} prints
        // "/a/b" but parses as two segments, so it is not well formed.
        const std::optional<Path> back = Path::parse(p.str());
        EXPECT_EQ(p.isWellFormed(), back.has_value() && *back == p) << p.str();
        // The checking writer appends the same text and gives the same answer.
        std::string text = "prefix";
        // The text is appended even when the answer is false; every case expects "prefix" followed
        // by str().
        EXPECT_EQ(p.appendTextIfWellFormed(text), p.isWellFormed()) << p.str();
        EXPECT_EQ(text, "prefix" + p.str());
    }
    EXPECT_TRUE(Path::isNamedSegment("_x9"));
    // An empty name, a bracketed segment and a hyphen are all rejected; letters, digits and
    // underscores pass.
    EXPECT_FALSE(Path::isNamedSegment(""));
    EXPECT_FALSE(Path::isNamedSegment("[1]"));
    EXPECT_FALSE(Path::isNamedSegment("a-b"));
}
