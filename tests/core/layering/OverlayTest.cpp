// overlay() and rebuildOrder().

#include "core/layering/Overlay.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/DocumentContent.h"
#include "tests/support/DocumentText.h"
#include "tests/support/DocumentLists.h"

namespace skelvane {
namespace {

using Strings = std::vector<std::string>;
using test::connections;
using test::elementPaths;

Document parse(const std::string& body) { return test::documentOf(body); }

// Sample scene: group /g with a float size and children x, y, z in that order, where only x has an
// input, plus a top-level light /sun with an output; the tests rely on that child order and on
// /sun lying outside /g.
const std::string kBase = R"(
def Group "g" {
    float size = 1
    def Item "x" {
        float in = 0
    }
    def Item "y" {
    }
    def Item "z" {
    }
}
def Light "sun" {
    float out = 1
}
)";

// Builds a bare element with only its path, override flag and type set; the empty default type is
// what the "override with an empty type" case uses.
Element element(const char* path, bool over, const char* type = "") {
    Element e;
    e.path = Path(path);
    e.over = over;
    e.type = type;
    return e;
}

TEST(Overlay, MergesElements) {
    const Document base = parse(kBase);
    struct Case {
        const char* name;
        Element e;
        bool adds;       // the result gains the element
        const char* type;  // type of /g afterwards
    };
    // An override that both sets size to 5 and lists size as unset; the check after the loop shows
    // the unset wins over the value set in the same element.
    Element setAndUnset = element("/g", true);
    setAndUnset.properties["size"].value = Value(5.0f);
    setAndUnset.unsetProperties.insert("size");
    // An override of a path the base lacks adds nothing, while a definition of it adds it; a
    // definition of /g replaces the type, and an override with an empty type keeps Group.
    const Case cases[] = {
        {"override of a missing element", element("/g/w", true, "New"), false, "Group"},
        {"definition of a missing element", element("/g/w", false, "New"), true, "Group"},
        {"definition of an existing element", element("/g", false, "Renamed"), false, "Renamed"},
        {"override with an empty type", element("/g", true), false, "Group"},
        {"set and unset", setAndUnset, false, "Group"},
    };
    // Each case overlays a one-element layer on the same base; /g must come out as a definition,
    // with over false, whatever flag the layer used.
    for (const Case& c : cases) {
        Document layer;
        layer.insert(c.e);
        const Document r = overlay(base, {layer});
        EXPECT_EQ(r.has(Path("/g/w")), c.adds) << c.name;
        EXPECT_EQ(r.element(Path("/g"))->type, c.type) << c.name;
        EXPECT_FALSE(r.element(Path("/g"))->over) << c.name;
    }
    // Checked outside the loop because Case has no field for properties; the base still holding
    // size afterwards shows overlay leaves its input unchanged.
    Document layer;
    layer.insert(setAndUnset);
    EXPECT_FALSE(overlay(base, {layer}).element(Path("/g"))->properties.contains("size"));
    EXPECT_TRUE(base.element(Path("/g"))->properties.contains("size"));  // the base is untouched
}

TEST(Overlay, EmptyListPrunesDanglingConnections) {
    Document base = parse(kBase);
    base.connect(Path("/sun.out"), Path("/g/x.in"));
    base.connect(Path("/missing.out"), Path("/g/y.in"));
    // Even with no layers the wire from the absent /missing is pruned, while the base keeps both
    // of its wires.
    const Document r = overlay(base, {});
    EXPECT_EQ(connections(r), Strings{"/sun.out -> /g/x.in"});
    EXPECT_EQ(connections(base).size(), 2u);
}

TEST(Overlay, DeletionsAndConnections) {
    Document base = parse(kBase);
    base.connect(Path("/sun.out"), Path("/g/x.in"));
    base.connect(Path("/g/x.out"), Path("/sun.in"));
    base.addGlobLink(Path("/g/y.out"), "/*.in");
    base.addGlobLink(Path("/sun.out"), "/g/*.in");

    Document layer;
    // Deleting /g/y also covers the path below it, and /nothing matches no element; neither extra
    // deletion may change the result.
    layer.addDeletion(Path("/g/y"));
    layer.addDeletion(Path("/g/y/deeper"));
    layer.addDeletion(Path("/nothing"));
    // Cuts whatever feeds /sun.in, so the base wire from /g/x.out goes although /g/x stays.
    layer.addConnectionDeletion(Path("/sun.in"));
    layer.connect(Path("/g.size"), Path("/g/z.in"));
    const Document r = overlay(base, {layer});
    EXPECT_EQ(elementPaths(r), (Strings{"/g", "/g/x", "/g/z", "/sun"}));
    EXPECT_EQ(connections(r), (Strings{"/sun.out -> /g/x.in", "/g.size -> /g/z.in"}));
    // The glob link sourced at the deleted /g/y is dropped; the one sourced at /sun.out remains.
    ASSERT_EQ(r.r().globLinks.size(), 1u);
    EXPECT_EQ(r.r().globLinks[0].source.str(), "/sun.out");
}

// Many connections, connection deletions and deletions in one layer are
// applied in one pass each; the result is the one the edits give one by one.
TEST(Overlay, ManyEditsAgreeWithOneByOne) {
    for (int n : {3, 40, 200}) {
        Document base;
        // A chain where each /ei.out feeds /e(i+1).in.
        for (int i = 0; i < n; ++i) base.append(Path("/e" + std::to_string(i)), "T");
        for (int i = 0; i + 1 < n; ++i)
            base.connect(Path("/e" + std::to_string(i) + ".out"), Path("/e" + std::to_string(i + 1) + ".in"));
        Document layer;
        // Deletes /e0, /e3, ... and cuts the inputs of /e1, /e4, ...; for n = 3 that is /e0 and
        // /e1.in.
        for (int i = 0; i < n; i += 3) layer.addDeletion(Path("/e" + std::to_string(i)));
        for (int i = 1; i < n; i += 3) layer.addConnectionDeletion(Path("/e" + std::to_string(i) + ".in"));
        // Each even i gets two wires into /ei.x, first from the mirrored /e(n-1-i) and then from
        // itself, so the layer feeds one slot twice.
        for (int i = 0; i < n; i += 2) {
            layer.connect(Path("/e" + std::to_string(n - 1 - i) + ".out"), Path("/e" + std::to_string(i) + ".x"));
            layer.connect(Path("/e" + std::to_string(i) + ".out"), Path("/e" + std::to_string(i) + ".x"));
        }
        // Slots the base feeds already (one of them for n = 3, many else),
        // and, as a reader may leave them, two wires into one slot and one
        // without a property part.
        for (int i = 2; i < n; i += 5) layer.connect(Path("/e1.out"), Path("/e" + std::to_string(i) + ".in"));
        // Pushed straight into the list without connect, giving two feeders of /e2.y and a target
        // with no property; rebuildIncoming then makes the layer's input index match the list.
        layer.w().connections.push_back({Path("/e1.out"), Path("/e2.y")});
        layer.w().connections.push_back({Path("/e2.out"), Path("/e2.y")});
        layer.w().connections.push_back({Path("/e1.out"), Path("/e2")});
        Document::rebuildIncoming(layer.w());
        // The expected document applies the layer's lists with single edits in the order
        // deletions, connection deletions, connections, then prunes wires whose ends are gone; the
        // has() guard skips deletions of elements already removed.
        Document expected = base;
        for (const Path& d : layer.r().deletions)
            if (expected.has(d)) expected.remove(d);
        for (const Path& s : layer.r().connectionDeletions) expected.disconnect(s);
        for (const Connection& c : layer.r().connections) expected.connect(c.from, c.to);
        expected.pruneDanglingConnections();
        const Document r = overlay(base, {layer});
        EXPECT_EQ(elementPaths(r), elementPaths(expected)) << n;
        EXPECT_EQ(connections(r), connections(expected)) << n;
    }
}

TEST(Overlay, ReordersOfLaterLayersWin) {
    const Document base = parse(kBase);
    Document first;
    // first puts y before x; z, which it does not name, follows after them.
    first.addReorder(Path("/g"), {Path("/g/y"), Path("/g/x")});
    Document second;
    // second names /g/z twice, a non-existent child and paths outside /g; the cases show that only
    // the first /g/z and /g/y take effect, with x appended after them.
    second.addReorder(Path("/g"), {Path("/g/z"), Path("/g/z"), Path("/g/elsewhere"), Path("/sun"), Path("/g/y")});
    struct Case {
        std::vector<Document> layers;
        Strings children;
    };
    // When both layers reorder /g, the later one decides the whole order with no merging: {second,
    // first} gives y, x, z, which is exactly first's result.
    const Case cases[] = {
        {{first}, {"/g/y", "/g/x", "/g/z"}},
        {{second}, {"/g/z", "/g/y", "/g/x"}},
        {{first, second}, {"/g/z", "/g/y", "/g/x"}},
        {{second, first}, {"/g/y", "/g/x", "/g/z"}},
    };
    for (const Case& c : cases) {
        Strings children;
        for (const Path& p : overlay(base, c.layers).children(Path("/g"))) children.push_back(p.str());
        EXPECT_EQ(children, c.children);
    }
}

// Rebuilding the child order keeps what it cannot reach from the root and
// everything besides the elements.
TEST(Overlay, ReorderKeepsUnrelatedData) {
    Document base = parse(kBase);
    // /bundle has no element, so /bundle/file and /bundle/other cannot be reached from the root
    // through parent elements.
    Element orphan = element("/bundle/file", false, "File");
    base.insert(orphan);
    base.insert(element("/bundle/file/line", false, "Line"));
    base.insert(element("/bundle/other", false, "File"));
    base.insert(element("/", false, "Stage"));
    base.addGlobLink(Path("/sun.out"), "/g/*.in");
    base.addDeletion(Path("/old"));
    base.addReorder(Path("/q"), {Path("/q/b")});
    base.connect(Path("/bundle/file.out"), Path("/g/x.in"));

    Document layer;
    layer.addReorder(Path("/g"), {Path("/g/z")});
    layer.addReorder(Path("/bundle"), {Path("/bundle/other")});
    const Document r = overlay(base, {layer});
    // Unreachable elements still get /bundle's reorder (other before file) and follow the
    // reachable tree, and the element at / itself comes last.
    EXPECT_EQ(elementPaths(r), (Strings{"/g", "/g/z", "/g/x", "/g/y", "/sun", "/bundle/other", "/bundle/file",
                                        "/bundle/file/line", "/"}));
    // The layer's reorders are applied to the elements but not added to the result's lists, which
    // equal the base's.
    EXPECT_EQ(r.r().globLinks, base.r().globLinks);
    EXPECT_EQ(r.r().deletions, base.r().deletions);
    EXPECT_EQ(r.r().reorders, base.r().reorders);
    EXPECT_EQ(connections(r), Strings{"/bundle/file.out -> /g/x.in"});
    // Every element keeps its id through the rebuild, reachable or not.
    for (const Element& e : base.r().elements) EXPECT_EQ(r.element(e.path)->id, e.id) << e.path.str();
}

TEST(Overlay, GlobLinksOfALayerApplyOnlyAfterTheMark) {
    Document base = parse(kBase);
    base.addGlobLink(Path("/sun.out"), "/g/*.in");
    Document plain;
    plain.addGlobLink(Path("/g.size"), "/*.in");
    // A layer's glob links without the mark leave the base's list as it is.
    EXPECT_EQ(overlay(base, {plain}).r().globLinks, base.r().globLinks);

    Document replacing;
    // With the mark as first entry, the links after it replace the base's list.
    replacing.w().globLinks = {globLinksReplacedMark(), GlobLink{Path("/g.size"), "/*.in"}};
    ASSERT_TRUE(replacesGlobLinks(replacing));
    EXPECT_EQ(overlay(base, {replacing}).r().globLinks, (std::vector<GlobLink>{{Path("/g.size"), "/*.in"}}));
    // Keeping only the mark replaces the base's links with none.
    replacing.w().globLinks.resize(1);
    EXPECT_TRUE(overlay(base, {replacing}).r().globLinks.empty());
}

TEST(RebuildOrder, DeepNestingNeedsNoDeepCallStack) {
    Document doc;
    Path p;
    // A single chain /n/n/... 1500 levels deep, each element inserted after its parent.
    for (int depth = 0; depth < 1500; ++depth) {
        p = p.child("n");
        Element e;
        e.path = p;
        doc.insert(e);
    }
    // The order map names only the root, with an empty list; the deepest element must come out
    // last.
    const Document r = rebuildOrder(doc, {{Path(), {}}});
    EXPECT_EQ(r.r().elements.size(), 1500u);
    EXPECT_EQ(r.r().elements.back().path, p);
}

TEST(RebuildOrder, PutsElementsInTreeOrder) {
    Document doc;
    for (const char* p : {"/a/c", "/b", "/a", "/a/c/d", "/b/e"}) doc.insert(element(p, false));
    // Root children listed /b then /a; each element is followed by its whole subtree before the
    // next sibling.
    const ChildOrders orders{{Path(), {Path("/b"), Path("/a")}}};
    EXPECT_EQ(elementPaths(rebuildOrder(doc, orders)), (Strings{"/b", "/b/e", "/a", "/a/c", "/a/c/d"}));
    // With no orders the same result comes out: /b was inserted before /a, so it leads, and /a/c
    // being inserted before /a does not matter.
    EXPECT_EQ(elementPaths(rebuildOrder(doc, {})), (Strings{"/b", "/b/e", "/a", "/a/c", "/a/c/d"}));
    EXPECT_EQ(elementPaths(doc), (Strings{"/a/c", "/b", "/a", "/a/c/d", "/b/e"}));  // unchanged
}

}  // namespace
}  // namespace skelvane
