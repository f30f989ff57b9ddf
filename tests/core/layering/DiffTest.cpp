// diff(): what a layer records, and the round trip overlay(a, diff(a, b)) == b.

#include "core/layering/Diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/layering/Overlay.h"
#include "tests/support/DocumentContent.h"
#include "tests/support/DocumentText.h"
#include "tests/support/DocumentLists.h"
#include "tests/support/RandomDocuments.h"

namespace skelvane {
namespace {

using Strings = std::vector<std::string>;
using test::contentDifference;
using test::elementPaths;
using test::pruned;

// Builds a Document from scene text through the test support helper, so each test can state its
// input inline.
Document parse(const std::string& body) { return test::documentOf(body); }

// Turns paths into their string form, keeping their order, so expectations compare as plain string
// lists and a change of order fails them too.
Strings texts(const std::vector<Path>& paths) {
    Strings out;
    for (const Path& p : paths) out.push_back(p.str());
    return out;
}

// True only when the layer holds no element records, connections, deletions, connection deletions,
// reorders or glob links.
bool emptyLayer(const Document& l) {
    const Document::Rep& r = l.r();
    return r.elements.empty() && r.connections.empty() && r.deletions.empty() && r.connectionDeletions.empty() &&
           r.reorders.empty() && r.globLinks.empty();
}

// overlay(a, {diff(a, b)}) holds what b holds (after pruning).
void expectRoundTrip(const Document& a, const Document& b, const std::string& what) {
    // The layer is applied alone on top of a; contentDifference gives an empty string when both
    // sides hold the same content, otherwise a description that is printed together with what.
    const Document layer = diff(a, b);
    const Document result = overlay(a, {layer});
    EXPECT_EQ(contentDifference(result, pruned(b)), "") << what;
}

// Two top-level elements with nested children: /world has two children, so child order and subtree
// removal can be exercised, and /sun.out and /world/cube.in serve as connection ends.
const std::string kScene = R"(
def Group "world" {
    float size = 2.5
    string note = "hi"
    def Sphere "sphere" {
        float radius = 1
    }
    def Cube "cube" {
        float in = 0
    }
}
def Light "sun" {
    float out = 1
    def Probe "probe" {
    }
}
)";

TEST(Diff, OfADocumentWithItselfIsEmpty) {
    Document a = parse(kScene);
    // A connection and a glob link are added so that the self-diff covers those lists as well as
    // the elements.
    a.connect(Path("/sun.out"), Path("/world/cube.in"));
    a.addGlobLink(Path("/sun.out"), "/world/*.in");
    // NaN keyframe times and handles compare by their bits.
    Property& radius = a.element(Path("/world/sphere"))->properties["radius"];
    TimeSamples s;
    Keyframe k;
    // If these times compared with ==, NaN would differ from itself and diff(a, a) would record a
    // change.
    k.time = std::numeric_limits<double>::quiet_NaN();
    k.left = {{std::numeric_limits<double>::quiet_NaN(), 1.0}};
    s.keyframes.push_back(k);
    radius.samples = s;
    EXPECT_TRUE(emptyLayer(diff(a, a)));
    // A second Document built from a is diffed as well, so the result does not hinge on diffing
    // the very same object.
    EXPECT_TRUE(emptyLayer(diff(a, Document(a))));
}

TEST(Diff, RecordsOnlyTheTopmostDeletionOfARemovedSubtree) {
    const Document a = parse(kScene);
    struct Case {
        const char* removed;
        Strings deletions;
    };
    // Removing an element takes its subtree along; only the removed root is expected, e.g.
    // removing /world yields just /world and not /world/sphere or /world/cube, and no element
    // records.
    const Case cases[] = {
        {"/sun", {"/sun"}},
        {"/world/sphere", {"/world/sphere"}},
        {"/world", {"/world"}},
    };
    for (const Case& c : cases) {
        Document b = a;
        b.remove(Path(c.removed));
        const Document l = diff(a, b);
        EXPECT_EQ(texts(l.r().deletions), c.deletions) << c.removed;
        EXPECT_TRUE(l.r().elements.empty()) << c.removed;
    }
}

TEST(Diff, TypeNameChanges) {
    const Document a = parse(kScene);
    Document b = a;
    // Only the type name changes, so the record is an over that carries the new type and no
    // properties, metadata or unset entries.
    b.element(Path("/world/sphere"))->type = "Ball";
    const Document changed = diff(a, b);
    ASSERT_EQ(changed.r().elements.size(), 1u);
    const Element& w = changed.r().elements[0];
    EXPECT_EQ(w.path.str(), "/world/sphere");
    EXPECT_EQ(w.type, "Ball");
    EXPECT_TRUE(w.over);
    EXPECT_TRUE(w.properties.empty() && w.metadata.empty() && w.unsetProperties.empty());

    // An emptied type name is recorded: the element is made anew, with its
    // subtree, and the round trip holds.
    Document c = a;
    c.element(Path("/world"))->type = "";
    const Document emptied = diff(a, c);
    EXPECT_EQ(texts(emptied.r().deletions), Strings{"/world"});
    EXPECT_EQ(elementPaths(emptied), (Strings{"/world", "/world/sphere", "/world/cube"}));
    // Overlaying the layer gives the empty type back, not a's Group.
    EXPECT_EQ(overlay(a, {emptied}).element(Path("/world"))->type, "");
    expectRoundTrip(a, c, "emptied type");
}

TEST(Diff, PropertyValuesCompareBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Setting the lowest mantissa bit of the quiet NaN gives another NaN with a different bit
    // pattern.
    const float otherNan = std::bit_cast<float>(std::bit_cast<uint32_t>(nan) | 1u);
    struct Case {
        float before, after;
        bool recorded;
    };
    // 0 and -0 are equal under == yet differ in their bits, so the change is recorded; identical
    // NaNs are not recorded although NaN != NaN; NaNs with different bits are recorded.
    const Case cases[] = {
        {0.0f, -0.0f, true},
        {nan, nan, false},
        {nan, otherNan, true},
        {1.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        Document a = parse(kScene);
        // The value is set in a before copying, so a and b differ only in /sun's out.
        a.element(Path("/sun"))->properties["out"].value = Value(c.before);
        Document b = a;
        b.element(Path("/sun"))->properties["out"].value = Value(c.after);
        // A recorded change is exactly one element record, the one for /sun.
        EXPECT_EQ(diff(a, b).r().elements.size(), c.recorded ? 1u : 0u) << c.before << " -> " << c.after;
    }
}

TEST(Diff, OverridesCarryChangedAndUnsetEntries) {
    const Document a = parse(kScene);
    Document b = a;
    Element& world = *b.element(Path("/world"));
    world.properties.erase("size");
    world.properties["extra"].value = Value(3.0f);
    world.metadata["note"] = "changed";
    world.metadata["added"] = "1";
    // Unchanged properties are left out of the record, so properties holds only extra; the erased
    // size appears as an unset entry, and both metadata entries are carried.
    const Document l = diff(a, b);
    ASSERT_EQ(l.r().elements.size(), 1u);
    const Element& w = l.r().elements[0];
    // The type name did not change, so the override leaves it empty.
    EXPECT_TRUE(w.type.empty());
    EXPECT_TRUE(w.properties.contains("extra"));
    EXPECT_EQ(w.properties.size(), 1u);
    EXPECT_TRUE(w.unsetProperties.contains("size"));
    EXPECT_EQ(w.metadata.at("note"), "changed");
    EXPECT_EQ(w.metadata.at("added"), "1");
    expectRoundTrip(a, b, "entries");
}

TEST(Diff, ChildOrder) {
    const Document a = parse(kScene);
    struct Case {
        const char* name;
        std::vector<const char*> order;  // /world's children in b, a new child "/world/new"
        Strings reorders;
    };
    // Appending keeps the old children's relative order, so no reorder is recorded; inserting in
    // front or swapping is recorded; removing a child leaves the rest in order, so again no
    // reorder.
    const Case cases[] = {
        {"append", {"/world/sphere", "/world/cube", "/world/new"}, {}},
        {"insert before", {"/world/new", "/world/sphere", "/world/cube"}, {"/world"}},
        {"swap", {"/world/cube", "/world/sphere"}, {"/world"}},
        {"remove one", {"/world/cube"}, {}},
    };
    for (const Case& c : cases) {
        // b is built from scratch because insertion order sets the child order; /world goes in
        // first so its children have a parent.
        Document b;
        b.insert(*a.element(Path("/world")));
        for (const char* p : c.order) {
            Element e;
            // A path that a lacks, here /world/new, becomes a default element at that path.
            if (const Element* old = a.element(Path(p))) e = *old;
            e.path = Path(p);
            b.insert(e);
        }
        // /sun and its child are copied unchanged, so only /world's children differ.
        for (const char* p : {"/sun", "/sun/probe"}) b.insert(*a.element(Path(p)));
        const Document l = diff(a, b);
        Strings parents;
        for (const Reorder& r : l.r().reorders) parents.push_back(r.parent.str());
        EXPECT_EQ(parents, c.reorders) << c.name;
        if (!l.r().reorders.empty()) {
            // The reorder holds b's full child list for /world, the new child included.
            EXPECT_EQ(l.r().reorders[0].order, b.children(Path("/world"))) << c.name;
        }
        expectRoundTrip(a, b, c.name);
    }
}

// Many parents whose children change order: the reorders are gathered and
// sorted once, not inserted one by one into the sorted list. (Round trips of
// reorders are checked by ChildOrder.)
TEST(Diff, ManyReorderedParents) {
    // Indices 0, 3, ..., 119997 are the 40,000 parents kept in order; the other 80,000 have their
    // two children swapped.
    constexpr int kParents = 120000;  // 80,000 of them reordered
    Document a;
    Document b;
    std::vector<Path> moved;  // the parents whose children b swaps
    for (int i = 0; i < kParents; ++i) {
        const Path parent("/p" + std::to_string(i));
        const Path first = parent.child("a");
        const Path second = parent.child("b");
        a.append(parent, "Group");
        a.append(first, "Item");
        a.append(second, "Item");
        b.append(parent, "Group");
        if (i % 3 == 0) {  // kept in order, a child appended: no reorder
            b.append(first, "Item");
            b.append(second, "Item");
            b.append(parent.child("c"), "Item");
        } else {
            b.append(second, "Item");
            b.append(first, "Item");
            moved.push_back(parent);
        }
    }
    // Sorted with Path's ordering so it lines up index for index with the reorders the diff
    // returns.
    std::sort(moved.begin(), moved.end());
    const Document l = diff(a, b);
    const std::vector<Reorder>& reorders = l.r().reorders;
    ASSERT_EQ(reorders.size(), moved.size());
    for (size_t k = 0; k < moved.size(); ++k) {
        ASSERT_EQ(reorders[k].parent, moved[k]) << k;
        // Each reorder holds b's order, child b before child a.
        ASSERT_EQ(reorders[k].order, (std::vector<Path>{moved[k].child("b"), moved[k].child("a")})) << k;
    }
}

TEST(Diff, Connections) {
    Document a = parse(kScene);
    a.connect(Path("/sun.out"), Path("/world/cube.in"));
    a.connect(Path("/sun.out"), Path("/world/sphere.radius"));

    // /world/cube.in gets a new source; the layer holds only the new connection and no
    // disconnection, so a connection set on an input already fed takes its place.
    Document rewired = a;
    rewired.connect(Path("/world.size"), Path("/world/cube.in"));
    const Document l1 = diff(a, rewired);
    EXPECT_EQ(test::connections(l1), Strings{"/world.size -> /world/cube.in"});
    EXPECT_TRUE(l1.r().connectionDeletions.empty());

    Document cut = a;
    cut.disconnect(Path("/world/cube.in"));
    // Disconnecting records the input path in connectionDeletions.
    EXPECT_EQ(texts(diff(a, cut).r().connectionDeletions), Strings{"/world/cube.in"});

    // The target element is gone: its deletion takes the connection along.
    Document gone = a;
    gone.remove(Path("/world/cube"));
    EXPECT_TRUE(diff(a, gone).r().connectionDeletions.empty());
    // All three edits must also hold over the round trip.
    for (const Document* b : {&rewired, &cut, &gone}) expectRoundTrip(a, *b, "connections");
}

// The faults a diff used to have, each by name.
TEST(Diff, GlobLinkChangesAreRecorded) {
    Document a = parse(kScene);
    a.addGlobLink(Path("/sun.out"), "/world/*.in");
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links;
    };
    const Case cases[] = {
        {"removed", {}},
        {"added", {{"/sun.out", "/world/*.in"}, {"/world.size", "/**.x"}}},
        {"changed", {{"/sun.out", "/*.in"}}},
    };
    for (const Case& c : cases) {
        Document b = parse(kScene);
        for (const auto& [source, target] : c.links) b.addGlobLink(Path(source), target);
        const Document l = diff(a, b);
        // Even when b has no links at all, the layer holds one entry, so in each case globLinks
        // counts b's links plus one.
        ASSERT_TRUE(replacesGlobLinks(l)) << c.name;
        EXPECT_EQ(l.r().globLinks.size(), c.links.size() + 1) << c.name;
        expectRoundTrip(a, b, c.name);
    }
}

TEST(Diff, ElementsWithoutParentAreDeleted) {
    Document a;
    Element orphan;
    orphan.path = Path("/bundle/file/line");  // parent missing in both documents
    a.insert(orphan);
    orphan.path = Path("/bundle/file/line/word");
    a.insert(orphan);
    const Document b;
    const Document l = diff(a, b);
    // Only the topmost orphan is deleted; its descendant goes with it, and the overlay ends with
    // no elements.
    EXPECT_EQ(texts(l.r().deletions), Strings{"/bundle/file/line"});
    EXPECT_TRUE(overlay(a, {l}).r().elements.empty());
}

TEST(Diff, ElementAtTheRootPathThatGoesLeavesTheRestInPlace) {
    Document a = parse(kScene);
    // An element at the root path Path(), typed Stage, that exists only in a.
    Element root;
    root.type = "Stage";
    a.insert(root);
    Document b = parse(kScene);
    // b also gains a connection, so the layer carries more than the removal of the root element.
    b.connect(Path("/sun.out"), Path("/world/cube.in"));
    expectRoundTrip(a, b, "root element removed");
    const Document result = overlay(a, {diff(a, b)});
    EXPECT_FALSE(result.has(Path()));
    EXPECT_TRUE(result.has(Path("/world/sphere")));
}

TEST(Diff, ChildKeptUnderARemovedParent) {
    const Document a = parse(kScene);
    Document b;  // "/world" goes, its children stay
    for (const Element& e : a.r().elements) {
        if (e.path != Path("/world")) b.insert(e);
    }
    // The kept child also changes a value, so the layer must both drop /world and keep /world/cube
    // with the new value.
    b.element(Path("/world/cube"))->properties["in"].value = Value(5.0f);
    const Document result = overlay(a, {diff(a, b)});
    EXPECT_FALSE(result.has(Path("/world")));
    ASSERT_TRUE(result.has(Path("/world/cube")));
    EXPECT_EQ(result.element(Path("/world/cube"))->properties.at("in").value, Value(5.0f));
    expectRoundTrip(a, b, "kept child");
}

// The property: overlay(a, diff(a, b)) holds b for generated pairs, edits of
// one another and unrelated documents alike.
TEST(Diff, OverlayOfTheDiffGivesTheSecondDocument) {
    for (uint64_t seed = 0; seed < 3000; ++seed) {
        test::RandomDocuments gen(seed);
        const Document a = gen.document();
        // Every fourth seed pairs two unrelated documents; the others compare a with an edit of
        // itself.
        const Document b = seed % 4 == 0 ? gen.document() : gen.edited(a);
        const Document layer = diff(a, b);
        const Document result = overlay(a, {layer});
        ASSERT_EQ(contentDifference(result, pruned(b)), "") << "seed " << seed;
        // The self-diff of each generated b must be empty as well.
        ASSERT_TRUE(emptyLayer(diff(b, b))) << "seed " << seed;
    }
}

}  // namespace
}  // namespace skelvane
