// conflicts(), merge(), compact() and renames().

#include "core/layering/Merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/layering/Diff.h"
#include "core/layering/Overlay.h"
#include "tests/support/DocumentContent.h"
#include "tests/support/DocumentText.h"
#include "tests/support/RandomDocuments.h"

namespace skelvane {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using test::contentDifference;

// Builds a layer or base Document from scene text through the test support helper.
Document parse(const std::string& body) { return test::documentOf(body); }

// Conflicts as a sorted list of (path, text): groups that follow hash
// iteration compare as sets.
Pairs asSet(const std::vector<Conflict>& cs) {
    Pairs out;
    for (const Conflict& c : cs) out.emplace_back(c.path.str(), c.what);
    // Pairs sort by path and then by text, so the order in which conflicts() reports them no
    // longer matters.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Conflicts, Table) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        Pairs expected;
    };
    // Values compare bit for bit, so 0 against -0 conflicts; a change on one side only, or the
    // same change, deletion, disconnection or reorder on both sides, does not conflict; a side
    // that disconnects and connects the same source agrees with a plain connect.
    const Case cases[] = {
        {"equal values", R"(over "e" { float p = 1 })", R"(over "e" { float p = 1 })", {}},
        {"zero against negative zero", R"(over "e" { float p = 0 })", R"(over "e" { float p = -0.0 })",
         {{"/e", "property 'p'"}}},
        {"only one side", R"(over "e" { float p = 1 })", R"(over "e" { float q = 1 })", {}},
        {"remove vs edit", R"(over "e" { unset p })", R"(over "e" { float p = 1 })",
         {{"/e", "property 'p' (remove vs edit)"}}},
        {"edit vs remove", R"(over "e" { float p = 1 })", R"(over "e" { unset p })",
         {{"/e", "property 'p' (edit vs remove)"}}},
        {"metadata", R"(over "e" { string k = "x" })", R"(over "e" { string k = "y" })",
         {{"/e", "metadata 'k'"}}},
        {"metadata remove vs edit", R"(over "e" { unset string k })", R"(over "e" { string k = "y" })",
         {{"/e", "metadata 'k' (remove vs edit)"}}},
        {"metadata edit vs remove", R"(over "e" { string k = "y" })", R"(over "e" { unset string k })",
         {{"/e", "metadata 'k' (edit vs remove)"}}},
        {"type names", R"(def A "e" { })", R"(def B "e" { })", {{"/e", "type name"}}},
        {"one type name", R"(def A "e" { })", R"(over "e" { })", {}},
        {"delete vs edits", R"(delete "/s")", R"(over "s" { over "t" { } } over "u" { })",
         {{"/s", "delete vs edit"}, {"/s/t", "delete vs edit"}}},
        {"delete in both", R"(delete "/s")", R"(delete "/s")", {}},
        {"delete vs connection", R"(def X "u" { connect in = </s/t.out> })", R"(delete "/s")",
         {{"/u.in", "delete vs connection"}}},
        {"disconnect in both", R"(disconnect "/u.in")", R"(disconnect "/u.in")", {}},
        {"connect vs disconnect", R"(over "u" { connect in = </a.out> })", R"(disconnect "/u.in")",
         {{"/u.in", "connection"}}},
        {"connect and disconnect vs connect", R"(over "u" { connect in = </a.out> }
disconnect "/u.in")",
         R"(over "u" { connect in = </a.out> })", {}},
        {"different sources", R"(over "u" { connect in = </a.out> })", R"(over "u" { connect in = </b.out> })",
         {{"/u.in", "connection"}}},
        {"reorders", R"(reorder "/p" = ["/p/a", "/p/b"])", R"(reorder "/p" = ["/p/b", "/p/a"])",
         {{"/p", "reorder"}}},
        {"equal reorders", R"(reorder "/p" = ["/p/a"])", R"(reorder "/p" = ["/p/a"])", {}},
    };
    // Each case passes a as the first side and b as the second, so the remove/edit wording follows
    // that order.
    for (const Case& c : cases) {
        const Document a = parse(c.a);
        const Document b = parse(c.b);
        EXPECT_EQ(asSet(conflicts(a, b)), c.expected) << c.name;
    }
}

TEST(Conflicts, GroupsComeInOrder) {
    // Every group is present: p and k differ, /d is deleted here and edited in b, /u.in has two
    // sources and /p two orders.
    const Document a = parse(R"(over "e" { float p = 1
string k = "x" }
over "u" { connect in = </a.out> }
delete "/d"
reorder "/p" = ["/p/a"])");
    const Document b = parse(R"(over "e" { float p = 2
string k = "y" }
over "d" { }
over "u" { connect in = </b.out> }
reorder "/p" = ["/p/b"])");
    std::vector<std::string> texts;
    for (const Conflict& c : conflicts(a, b)) texts.push_back(c.what);
    // Groups come out as properties, metadata, deletions, connections and reorders, whatever their
    // order in the input.
    EXPECT_EQ(texts, (std::vector<std::string>{"property 'p'", "metadata 'k'", "delete vs edit", "connection",
                                               "reorder"}));
}

TEST(Merge, AppliesBothLayersOrRefuses) {
    const Document base = parse(R"(def T "e" { float p = 0
float q = 0 })");
    const Document ours = parse(R"(over "e" { float p = 1 })");
    const Document theirs = parse(R"(def U "e" { float q = 2 })");
    // ours edits p and theirs redefines e with type U and sets q, so nothing clashes; merged
    // equals base overlaid with ours and then theirs.
    const MergeResult ok = merge(base, ours, theirs);
    ASSERT_TRUE(ok.ok);
    EXPECT_TRUE(ok.conflicts.empty());
    EXPECT_EQ(contentDifference(ok.merged, overlay(base, {ours, theirs})), "");
    EXPECT_EQ(ok.merged.element(Path("/e"))->type, "U");

    // clash removes the p that ours edits, so the merge refuses, reports the conflict and leaves
    // merged without elements.
    const Document clash = parse(R"(over "e" { unset p })");
    const MergeResult refused = merge(base, ours, clash);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(asSet(refused.conflicts), (Pairs{{"/e", "property 'p' (edit vs remove)"}}));
    EXPECT_TRUE(refused.merged.r().elements.empty());
}

// Layers made by diff() record a change of glob links as a replacement of
// the whole list; two sides that replace it differently conflict, since the
// merge would keep only the second list.
TEST(Merge, GlobLinkChanges) {
    const Document base = parse(R"(def T "a" { float out = 0 }
def T "b" { float out = 0 })");
    using Links = std::vector<GlobLink>;
    const GlobLink fromA{Path("/a.out"), "/*.in"};
    const GlobLink fromB{Path("/b.out"), "/*.in"};
    // A side that touches no glob link changes a property instead.
    auto side = [&](const Links* links) {
        Document d = base;
        // Links are added in the given order, so their order is part of the list each side
        // replaces.
        if (links)
            for (const GlobLink& g : *links) d.addGlobLink(g.source, g.targetSpec);
        else
            d.element(Path("/b"))->properties["out"].value = Value(1.0f);
        return diff(base, d);
    };
    struct Case {
        const char* name;
        std::optional<Links> ours;
        std::optional<Links> theirs;
        bool ok;
        Links merged;
    };
    // A list changed by one side alone, or changed the same way by both, is kept; different lists,
    // even the same links in another order, conflict at the root path.
    const Case cases[] = {
        {"ours alone", Links{fromA}, std::nullopt, true, {fromA}},
        {"theirs alone", std::nullopt, Links{fromB}, true, {fromB}},
        {"both the same", Links{fromA}, Links{fromA}, true, {fromA}},
        {"both different", Links{fromA}, Links{fromB}, false, {}},
        {"same links, other order", Links{fromA, fromB}, Links{fromB, fromA}, false, {}},
    };
    for (const Case& c : cases) {
        const Document ours = side(c.ours ? &*c.ours : nullptr);
        const Document theirs = side(c.theirs ? &*c.theirs : nullptr);
        const MergeResult r = merge(base, ours, theirs);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.merged.r().globLinks, c.merged) << c.name;
        if (c.ok) {
            EXPECT_TRUE(r.conflicts.empty()) << c.name;
            EXPECT_EQ(contentDifference(r.merged, overlay(base, {ours, theirs})), "") << c.name;
        } else {
            EXPECT_EQ(asSet(r.conflicts), (Pairs{{"/", "glob links"}})) << c.name;
            // A refused merge returns a merged document without elements.
            EXPECT_TRUE(r.merged.r().elements.empty()) << c.name;
        }
    }
    // Glob links that a layer holds without replacing the list are not
    // applied, so they conflict with nothing.
    Document own;
    own.addGlobLink(fromA.source, fromA.targetSpec);
    const Links onlyB{fromB};
    // Checked with each side first, since conflicts takes an ordered pair of sides.
    EXPECT_TRUE(conflicts(own, side(&onlyB)).empty());
    EXPECT_TRUE(conflicts(side(&onlyB), own).empty());
}

// A glob link that one side adds from an element the other side deletes
// would be dropped by the merge with the deleted element: the merge refuses,
// in either order, as it does for a connection. A link from an element both
// keep merges cleanly.
TEST(Merge, GlobLinkFromADeletedElementConflicts) {
    Document base;
    base.append(Path("/w"), "");
    base.append(Path("/w/a"), "");
    base.append(Path("/w/c1"), "");
    Document deleted = base;
    deleted.remove(Path("/w/a"));
    // ours deletes /w/a, taking its subtree with it.
    const Document ours = diff(base, deleted);
    struct Case {
        const char* source;
        bool ok;
    };
    // Sources at /w/a itself or below it lie in the deleted subtree and conflict; a link from
    // /w/c1 merges.
    for (const Case c : {Case{"/w/a.out", false}, Case{"/w/a/deep.out", false}, Case{"/w/c1.out", true}}) {
        Document linked = base;
        linked.addGlobLink(Path(c.source), "/w/c*.in");
        const Document theirs = diff(base, linked);
        for (const bool oursFirst : {true, false}) {
            // Both argument orders are tried, so the refusal does not depend on which side comes
            // first.
            const MergeResult r = oursFirst ? merge(base, ours, theirs) : merge(base, theirs, ours);
            EXPECT_EQ(r.ok, c.ok) << c.source << oursFirst;
            if (c.ok) {
                EXPECT_TRUE(r.conflicts.empty()) << c.source << oursFirst;
                ASSERT_EQ(r.merged.r().globLinks.size(), 1u) << c.source << oursFirst;
                EXPECT_EQ(r.merged.r().globLinks[0], (GlobLink{Path(c.source), "/w/c*.in"}));
                // Keeping the link still lets the deletion of /w/a through.
                EXPECT_FALSE(r.merged.has(Path("/w/a")));
            } else {
                EXPECT_EQ(asSet(r.conflicts), (Pairs{{"/", "glob links"}})) << c.source << oursFirst;
                EXPECT_TRUE(r.merged.r().elements.empty()) << c.source << oursFirst;
            }
        }
    }
}

// Two layers that each set 160,000 properties of one element, interleaved
// by name, merge in one pass per layer (one entry at a time, each moved the
// rest of the array: minutes); a third layer unsetting all of them leaves
// the element's own.
TEST(Merge, ManyInterleavedPropertiesOnOneElement) {
    constexpr int kCount = 160'000;
    // Padding i with 1,000,000 gives every name equal digits, e.g. i = 5 gives p1000005a, so
    // sorted a and b names alternate by index.
    auto name = [](int i, char side) { return "p" + std::to_string(1'000'000 + i) + side; };
    Document base;
    // base's own property, which neither layer touches and which must survive the unset layer
    // later.
    base.append(Path("/e"), "T").set("own", Value(int64_t{-1}));
    Element a;
    Element b;
    a.path = b.path = Path("/e");
    a.over = b.over = true;
    std::vector<std::pair<SharedString, Property>> as, bs;
    for (int i = 0; i < kCount; ++i) {
        as.emplace_back(name(i, 'a'), Property{});
        as.back().second.value = Value(int64_t{i});
        bs.emplace_back(name(i, 'b'), Property{});
        bs.back().second.value = Value(int64_t{-i});
    }
    // The map is built from the whole list at once; every name here is distinct, so
    // KeepRepeated::First drops nothing.
    a.properties = PropertyMap::fromEntries(std::move(as), KeepRepeated::First);
    b.properties = PropertyMap::fromEntries(std::move(bs), KeepRepeated::First);
    Document ours;
    Document theirs;
    ours.insert(std::move(a));
    theirs.insert(std::move(b));
    const MergeResult r = merge(base, ours, theirs);
    ASSERT_TRUE(r.ok);
    const Element* e = r.merged.element(Path("/e"));
    ASSERT_TRUE(e);
    // Both layers' 160,000 properties plus own: 2 × 160,000 + 1 = 320,001.
    ASSERT_EQ(e->properties.size(), size_t{2} * kCount + 1);
    // A step of 7919 samples 21 indices, 0 to 158,380, across the range.
    for (int i = 0; i < kCount; i += 7919) {
        EXPECT_EQ(e->properties.at(name(i, 'a')).value, Value(int64_t{i}));
        EXPECT_EQ(e->properties.at(name(i, 'b')).value, Value(int64_t{-i}));
    }
    Element u;
    u.path = Path("/e");
    u.over = true;
    // Every name but own goes into the unset list, so the overlay removes all merged properties.
    for (const auto& entry : e->properties)
        if (entry.first != "own") u.unsetProperties.emplaceLast(std::string(entry.first));
    Document unsetAll;
    unsetAll.insert(std::move(u));
    const Document cleared = overlay(r.merged, {unsetAll});
    const Element* left = cleared.element(Path("/e"));
    ASSERT_TRUE(left);
    ASSERT_EQ(left->properties.size(), 1u);
    EXPECT_EQ(left->properties.at("own").value, Value(int64_t{-1}));
}

TEST(Compact, FoldsOldLayers) {
    const Document base = parse(R"(def T "e" { float p = 0 })");
    std::vector<Document> layers;
    for (int i = 1; i <= 3; ++i) layers.push_back(parse("over \"e\" { float p = " + std::to_string(i) + " }"));
    struct Case {
        uint64_t keep;
        size_t left;
        float p;
    };
    // keep is how many of the newest layers stay unfolded: 0 folds all three and p becomes 3, 1
    // folds two and p becomes 2, and 3 or more folds none, leaving p at 0.
    for (const Case& c : {Case{0, 0, 3.0f}, Case{1, 1, 2.0f}, Case{3, 3, 0.0f}, Case{7, 3, 0.0f}}) {
        const Compacted r = compact(base, layers, c.keep);
        ASSERT_EQ(r.layers.size(), c.left) << c.keep;
        EXPECT_EQ(r.base.element(Path("/e"))->properties.at("p").value, Value(c.p)) << c.keep;
        // The kept layers are the last c.left of the input, e.g. keep 1 leaves layers[2], and they
        // are the same objects.
        for (size_t i = 0; i < c.left; ++i) EXPECT_EQ(r.layers[i].rep, layers[3 - c.left + i].rep);
    }
    EXPECT_EQ(compact(base, layers, 3).base.rep, base.rep);  // shared, not copied
}

// A connection into an element that only a later layer adds is pruned when
// the layers are applied one at a time; compaction agrees with that.
TEST(Compact, AgreesWithApplyingLayersOneAtATime) {
    const Document base;
    const Document wire = parse(R"(def X "a" { float out = 1 }
over "b" { connect in = </a.out> })");
    const Document add = parse(R"(def Y "b" { float in = 0 })");
    // Folding both layers must match applying wire and then add; no connection survives, since /b
    // was missing when wire was applied.
    const Compacted r = compact(base, {wire, add}, 0);
    const Document oneByOne = overlayLayer(overlayLayer(base, wire), add);
    EXPECT_EQ(contentDifference(r.base, oneByOne), "");
    EXPECT_TRUE(r.base.r().connections.empty());

    for (uint64_t seed = 0; seed < 300; ++seed) {
        test::RandomDocuments gen(seed);
        std::vector<Document> layers;
        // Each layer is the diff of two unrelated generated documents, so it touches much of the
        // document.
        for (int i = 0; i < 4; ++i) layers.push_back(diff(gen.document(), gen.document()));
        const Document start = gen.document();
        Document expected = start;
        // The expectation applies the layers one at a time, as the earlier example does.
        for (const Document& l : layers) expected = overlayLayer(expected, l);
        ASSERT_EQ(contentDifference(compact(start, layers, 0).base, expected), "") << seed;
    }
}

TEST(Renames, FindsMovedElementsById) {
    Document a;
    Element e;
    e.path = Path("/p/x");
    e.id = 7;
    a.insert(e);
    e.path = Path("/q");
    e.id = 8;
    a.insert(e);
    e.path = Path("/gone");
    e.id = 9;
    a.insert(e);

    Document b;
    e.path = Path("/r/x");  // moved
    e.id = 7;
    b.insert(e);
    e.path = Path("/q");  // stayed
    e.id = 8;
    b.insert(e);
    e.path = Path("/new");  // made anew elsewhere, with another id
    e.id = 10;
    b.insert(e);
    // Only id 7 changed its path; id 8 stayed, id 9 vanished and id 10 is new, and none of these
    // counts as a move.
    EXPECT_EQ(renames(a, b), (std::vector<Move>{{7, Path("/p/x"), Path("/r/x")}}));
}

}  // namespace
}  // namespace skelvane
