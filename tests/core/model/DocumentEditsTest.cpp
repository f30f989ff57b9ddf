/*
 * Unit tests for Document's structural edits: remove, removeAll, connect, disconnect,
 * disconnectAll, rename, extract and instantiate. Results are checked against the element list,
 * the connection list and lookups by id, path and input slot. expectConsistent then asserts that
 * the id map, path index, parent-to-children map and input index all agree with those lists.
 * Copies share one representation, read through r() and written through w(), and several tests
 * check that an edit gives the edited copy its own representation. Tests that fill the connection
 * list through w() call rebuildIncoming afterward so the input index matches the list.
 */
#include "core/model/Document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/DocumentLists.h"

namespace skelvane {
namespace {

Path P(const char* text) { return Path(text); }

using Strings = std::vector<std::string>;

Strings strs(const std::vector<Path>& paths) {
    Strings out;
    for (const Path& p : paths) out.push_back(p.str());
    return out;
}

using test::connections;
using test::elementPaths;

// Inserts each path as an element of type t in the given order; ids come from the document's
// counter, which the extract test relies on giving 1, 2, 3.
Document build(std::initializer_list<const char*> paths) {
    Document d;
    for (const char* p : paths) {
        Element e;
        e.path = P(p);
        e.type = "t";
        d.insert(std::move(e));
    }
    return d;
}

// Every index agrees with the element list.
void expectConsistent(const Document& d) {
    const Document::Rep& r = d.r();
    size_t listed = 0;
    for (uint64_t i = 0; i < r.elements.size(); ++i) {
        const Element& e = r.elements[i];
        // Every element must have a nonzero id, and the id map must give the element's position in
        // the list.
        EXPECT_NE(e.id, 0u);
        ASSERT_TRUE(r.ids.contains(e.id));
        EXPECT_EQ(*r.ids.find(e.id), i);
        // The path index is queried with the property part dropped.
        ASSERT_TRUE(r.index.contains(r.elements, e.path.elementPath()));
        // Only elements with a parent are expected in the children map, so an element at / is
        // never listed under one.
        if (e.path.parent()) ++listed;
    }
    EXPECT_EQ(r.ids.size(), r.elements.size());
    size_t inChildren = 0;
    // Each listed position must point at an element whose parent is the key, and the total must
    // equal the count of elements with a parent, so no element is listed twice or missing.
    for (const auto& [parent, positions] : r.children) {
        for (uint64_t pos : positions) EXPECT_EQ(*r.elements[pos].path.parent(), parent);
        inChildren += positions.size();
    }
    EXPECT_EQ(inChildren, listed);
    // One input entry per connection, each recording its connection's source; a list that feeds
    // one slot twice cannot pass this check.
    EXPECT_EQ(r.incoming.size(), r.connections.size());
    for (const Connection& c : r.connections) {
        const Path* source = r.incoming.source(r.connections, c.to);
        ASSERT_NE(source, nullptr) << c.to.str();
        EXPECT_EQ(*source, c.from);
    }
}

// ---------------------------------------------------------------------------
// remove

TEST(DocumentRemove, TakesTheSubtreeByPathPrefix) {
    struct Case {
        std::initializer_list<const char*> existing;
        const char* removed;
        Strings left;
    };
    // Removal is by element path: /a takes /a/b but not /ab, a property part is ignored, a missing
    // path removes nothing, and / removes everything.
    const Case cases[] = {
        {{"/a", "/a/b", "/ab"}, "/a", {"/ab"}},
        {{"/a", "/a/b", "/c"}, "/a.x", {"/c"}},
        {{"/a", "/a/b/c", "/d"}, "/a/b", {"/a", "/d"}},
        {{"/a", "/b"}, "/zz", {"/a", "/b"}},
        {{"/a", "/a/b"}, "/", {}},
    };
    for (const Case& c : cases) {
        Document d = build(c.existing);
        d.remove(P(c.removed));
        EXPECT_EQ(elementPaths(d), c.left) << c.removed;
        expectConsistent(d);
    }
}

TEST(DocumentRemove, DropsTouchingConnectionsAndGlobLinkSources) {
    Document d = build({"/a", "/a/b", "/c"});
    d.connect(P("/a/b.out"), P("/c.in"));
    d.connect(P("/c.out"), P("/a.in"));
    d.connect(P("/c.out"), P("/c.loop"));
    d.addGlobLink(P("/a.out"), "/*.x");
    d.addGlobLink(P("/c.out"), "/a/*.in");
    // Every connection with either end inside /a goes, as does the glob link sourced there; a glob
    // link that only names /a in its target text stays.
    d.remove(P("/a"));
    EXPECT_EQ(connections(d), Strings{"/c.out -> /c.loop"});
    ASSERT_EQ(d.r().globLinks.size(), 1u);
    EXPECT_EQ(d.r().globLinks[0].targetSpec, "/a/*.in");
    // The input index forgets /c.in as well.
    EXPECT_FALSE(d.findIncoming(P("/c.in")).has_value());
    expectConsistent(d);
}

TEST(DocumentRemove, RootKeepsLayerEditsAndIds) {
    Document d = build({"/a", "/b", "/c"});
    d.connect(P("/a.o"), P("/b.i"));
    d.addGlobLink(P("/a.o"), "/*.i");
    d.addDeletion(P("/x"));
    d.addConnectionDeletion(P("/x.i"));
    d.addReorder(P("/"), {P("/c")});
    const uint64_t idC = *d.elementId(P("/c"));
    // Removing a sibling shifts /c in the list, but its id still finds it.
    d.remove(P("/b"));
    EXPECT_EQ(*d.elementId(P("/c")), idC);
    EXPECT_EQ(d.elementById(idC)->path.str(), "/c");
    // Removing / clears elements, connections and glob links but keeps the layer edits: deletions,
    // connection deletions and reorders.
    d.remove(P("/"));
    EXPECT_TRUE(d.r().elements.empty());
    EXPECT_TRUE(d.r().connections.empty());
    EXPECT_TRUE(d.r().globLinks.empty());
    EXPECT_EQ(d.r().deletions.size(), 1u);
    EXPECT_EQ(d.r().connectionDeletions.size(), 1u);
    EXPECT_EQ(d.r().reorders.size(), 1u);
    // Ids handed out are never handed out again.
    EXPECT_EQ(*d.elementId(d.append(P("/n"), "t").path), 4u);
}

TEST(DocumentRemove, DetachesEvenWhenNothingIsRemoved) {
    Document a = build({"/a"});
    Document b = a;
    b.remove(P("/missing"));
    // b shared a's representation; even a remove that matches nothing gives b its own, so the
    // later real remove leaves a intact.
    EXPECT_NE(a.rep, b.rep);
    b.remove(P("/a"));
    EXPECT_EQ(elementPaths(a), Strings{"/a"});
}

TEST(DocumentRemoveAll, TakesEverySubtreeInOnePass) {
    struct Case {
        std::vector<const char*> removed;
        Strings left;
        Strings wires;
        size_t globLinks;
    };
    // Wires: /a/b feeds /c, /c feeds /ab, /ab feeds /d/e; glob links from /a
    // and from /d/e.
    const Case cases[] = {
        {{}, {"/a", "/a/b", "/ab", "/c", "/d", "/d/e"},
         {"/a/b.o -> /c.i", "/c.o -> /ab.i", "/ab.o -> /d/e.i"}, 2},
        {{"/a"}, {"/ab", "/c", "/d", "/d/e"}, {"/c.o -> /ab.i", "/ab.o -> /d/e.i"}, 1},
        // Unsorted, repeated, nested, with a property part, and missing.
        {{"/d/e.x", "/a/b", "/zz", "/a", "/a/b"}, {"/ab", "/c", "/d"}, {"/c.o -> /ab.i"}, 0},
        {{"/c", "/ab"}, {"/a", "/a/b", "/d", "/d/e"}, {}, 2},
        {{"/d/e/f", "/missing"}, {"/a", "/a/b", "/ab", "/c", "/d", "/d/e"},
         {"/a/b.o -> /c.i", "/c.o -> /ab.i", "/ab.o -> /d/e.i"}, 2},
        {{"/a", "/"}, {}, {}, 0},
    };
    // Each case starts from the same six elements and three wires; the glob links have element
    // paths as sources and go with their source's subtree.
    for (const Case& c : cases) {
        Document d = build({"/a", "/a/b", "/ab", "/c", "/d", "/d/e"});
        d.connect(P("/a/b.o"), P("/c.i"));
        d.connect(P("/c.o"), P("/ab.i"));
        d.connect(P("/ab.o"), P("/d/e.i"));
        d.addGlobLink(P("/a"), "/*.x");
        d.addGlobLink(P("/d/e"), "/*.y");
        std::vector<Path> removed;
        for (const char* r : c.removed) removed.push_back(P(r));
        d.removeAll(removed);
        const std::string name = ::testing::PrintToString(strs(removed));
        EXPECT_EQ(elementPaths(d), c.left) << name;
        EXPECT_EQ(connections(d), c.wires) << name;
        EXPECT_EQ(d.r().globLinks.size(), c.globLinks) << name;
        expectConsistent(d);
    }
}

TEST(DocumentRemoveAll, KeepsIdsChildOrderAndFreesNames) {
    Document d;
    for (int i = 0; i < 4; ++i) d.append(P("/p/n"), "t");  // /p/n, /p/n_1 .. /p/n_3
    const uint64_t id3 = *d.elementId(P("/p/n_3"));
    // Removed in reverse order; the survivors keep their sibling order and their ids.
    d.removeAll({P("/p/n_1"), P("/p/n")});
    EXPECT_EQ(strs(d.children(P("/p"))), (Strings{"/p/n_2", "/p/n_3"}));
    EXPECT_EQ(d.elementById(id3)->path.str(), "/p/n_3");
    // The freed names are found again.
    EXPECT_EQ(d.append(P("/p/n"), "t").path.str(), "/p/n");
    // With /p/n taken again and /p/n_2, /p/n_3 still held, the freed /p/n_1 is given out before
    // any higher suffix.
    EXPECT_EQ(d.append(P("/p/n"), "t").path.str(), "/p/n_1");
    expectConsistent(d);
}

TEST(DocumentRemoveAll, IndexesStayWholeOverManyRounds) {
    // Enough elements that removed entries sit inside long probe runs of the
    // path index; every round removes a scattered set of subtrees.
    Document d;
    // 40 groups /g, /g_1, ..., each with 50 children, 2040 elements in all.
    for (int g = 0; g < 40; ++g) {
        const Path group = d.append(P("/g"), "t").path;
        for (int i = 0; i < 50; ++i) d.append(group.child("n"), "t");
    }
    uint64_t seed = 7;
    for (int round = 0; round < 6; ++round) {
        const std::vector<Element>& es = d.r().elements;
        std::vector<Path> removed;
        for (size_t i = 0; i < es.size(); ++i) {
            // A 64-bit linear congruential step; the top four bits are zero about one time in
            // sixteen, so each round picks roughly 1/16 of the elements, parents and their
            // children among them.
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            if ((seed >> 60) == 0) removed.push_back(es[i].path);
        }
        const size_t before = es.size();
        d.removeAll(removed);
        // At least one element must go each round; every removed path, nested ones included, must
        // be gone.
        EXPECT_LT(d.r().elements.size(), before);
        for (const Path& p : removed) EXPECT_FALSE(d.has(p)) << p.str();
        expectConsistent(d);
    }
}

TEST(DocumentRemoveAll, RebuildsAnInputMapThatIsNotOneEntryPerConnection) {
    // Filled directly, as a reader may: two connections into one slot, the
    // later one feeding it.
    Document d = build({"/a", "/b", "/c"});
    Document::Rep& r = d.w();
    r.connections.push_back({P("/a.o"), P("/c.i")});
    r.connections.push_back({P("/b.o"), P("/c.i")});
    // Rebuilt from a list with two feeders of /c.i; the later one, /b.o, is recorded.
    Document::rebuildIncoming(r);
    d.removeAll({P("/b")});
    // Removing /b rebuilds the input from what is left, so /c.i falls back to /a.o rather than
    // losing its feeder.
    EXPECT_EQ(d.findIncoming(P("/c.i"))->str(), "/a.o");
    expectConsistent(d);
}

TEST(DocumentConnections, InputIndexFollowsEveryEditOverManyRounds) {
    // Enough connections that erased entries sit inside long probe runs of
    // the input index; each round connects, rewires, disconnects one slot
    // and several at once, and removes subtrees, against a plain list that
    // does what each edit is meant to do.
    Document d;
    for (int g = 0; g < 20; ++g) {
        const Path group = d.append(P("/g"), "t").path;
        for (int i = 0; i < 30; ++i) d.append(group.child("n"), "t");
    }
    std::vector<Connection> model;
    // Removes from the model each connection matching the predicate.
    const auto cut = [&](auto gone) { std::erase_if(model, gone); };
    uint64_t seed = 11;
    // Same generator as above, taking the bits from 33 up modulo n.
    const auto next = [&](size_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<size_t>((seed >> 33) % n);
    };
    for (int round = 0; round < 8; ++round) {
        const std::vector<Element>& es = d.r().elements;
        // Slots are properties of random existing elements, so a wire may run from an element into
        // itself.
        const auto slot = [&](const char* name) { return es[next(es.size())].path.appendingProperty(name); };
        for (int k = 0; k < 200; ++k) {
            const Path from = slot("out");
            const Path to = slot(k % 2 ? "in" : "other");
            // connect replaces any feeder of the same slot and appends the new wire last, so the
            // model drops connections into to before appending.
            d.connect(from, to);
            cut([&](const Connection& c) { return c.to == to; });
            model.push_back({from, to});
        }
        const Path one = model[next(model.size())].to;
        EXPECT_TRUE(d.disconnect(one));
        // A second disconnect of the same slot finds nothing and reports false.
        EXPECT_FALSE(d.disconnect(one));
        cut([&](const Connection& c) { return c.to == one; });
        // An unfed /nowhere.in and repeated picks are included; disconnectAll returns how many
        // connections it cut.
        std::vector<Path> many = {P("/nowhere.in")};
        for (int k = 0; k < 40; ++k) many.push_back(model[next(model.size())].to);
        const size_t before = model.size();
        cut([&](const Connection& c) { return std::find(many.begin(), many.end(), c.to) != many.end(); });
        EXPECT_EQ(d.disconnectAll(many), before - model.size());
        std::vector<Path> removed;
        for (int k = 0; k < 5; ++k) removed.push_back(es[next(es.size())].path);
        d.removeAll(removed);
        // A connection goes when either end lies at or under a removed path.
        cut([&](const Connection& c) {
            for (const Path& r : removed)
                if (r.isAncestorOf(c.from) || r.isAncestorOf(c.to)) return true;
            return false;
        });
        // The document's list must match the model exactly, in order.
        ASSERT_EQ(d.r().connections, model) << "round " << round;
        expectConsistent(d);
    }
}

TEST(DocumentConnections, DisconnectAllMatchesDisconnectOneByOne) {
    // Each case: the connections (a slot may be fed twice when the list is
    // filled directly) and the slots to cut, repeats and unfed ones included.
    struct Case {
        std::vector<std::pair<const char*, const char*>> wires;
        std::vector<const char*> slots;
    };
    // Case 0 cuts /c.i twice and the unfed /z.i; case 1 names an unfed slot and a bare element
    // path; cases 3 and 4 feed /c.i twice, then cut it or another slot.
    const std::vector<Case> cases = {
        {{{"/a.o", "/b.i"}, {"/a.o", "/c.i"}, {"/b.o", "/c.j"}}, {"/c.i", "/b.i", "/c.i", "/z.i"}},
        {{{"/a.o", "/b.i"}}, {"/b.j", "/b"}},
        {{}, {"/b.i"}},
        {{{"/a.o", "/c.i"}, {"/b.o", "/c.i"}, {"/a.o", "/b.i"}}, {"/c.i"}},
        {{{"/a.o", "/c.i"}, {"/b.o", "/c.i"}, {"/a.o", "/b.i"}}, {"/b.i"}},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        Document one = build({"/a", "/b", "/c"});
        Document::Rep& r = one.w();
        for (const auto& [from, to] : cases[n].wires) r.connections.push_back({P(from), P(to)});
        Document::rebuildIncoming(r);
        // all is copied before any cut, so one is cut slot by slot and all in a single call from
        // the same start.
        Document all = one;
        std::vector<Path> slots;
        size_t cutOne = 0;
        for (const char* s : cases[n].slots) {
            slots.push_back(P(s));
            cutOne += one.disconnect(P(s)) ? 1 : 0;
        }
        const size_t before = all.r().connections.size();
        const size_t cutAll = all.disconnectAll(slots);
        EXPECT_EQ(all.r().connections, one.r().connections) << "case " << n;
        EXPECT_EQ(cutAll, before - all.r().connections.size()) << "case " << n;
        // disconnect only reports whether it cut something, so only whether the totals are nonzero
        // is compared.
        EXPECT_EQ(cutAll > 0, cutOne > 0) << "case " << n;
        // The last connection into a slot feeds it.
        for (const Document* d : {&one, &all}) {
            const std::vector<Connection>& cs = d->r().connections;
            for (size_t i = 0; i < cs.size(); ++i) {
                bool last = true;
                for (size_t j = i + 1; j < cs.size(); ++j) last = last && !(cs[j].to == cs[i].to);
                if (!last) continue;
                EXPECT_EQ(d->findIncoming(cs[i].to), cs[i].from) << "case " << n;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// rename

TEST(DocumentRename, ResultsAndRefusals) {
    struct Case {
        std::initializer_list<const char*> existing;
        const char* from;
        const char* to;
        const char* result;
        Strings after;
    };
    // A taken destination gets a suffix (/b to /b_1), the moved element keeps its list position,
    // and / becomes /element or /element_1. A refusal returns the source as given, property part
    // included: into its own subtree, a missing source, or /a.p with no /a.
    const Case cases[] = {
        {{"/a", "/b"}, "/a", "/b", "/b_1", {"/b_1", "/b"}},
        {{"/a", "/b"}, "/a", "/a", "/a", {"/a", "/b"}},
        {{"/a"}, "/a.p", "/a.q", "/a", {"/a"}},
        {{"/a", "/a/k"}, "/a", "/a/c", "/a", {"/a", "/a/k"}},
        {{"/a"}, "/x", "/y", "/x", {"/a"}},
        {{"/b"}, "/a.p", "/c", "/a.p", {"/b"}},
        {{"/a"}, "/a", "/", "/element", {"/element"}},
        {{"/a", "/element"}, "/a", "/", "/element_1", {"/element_1", "/element"}},
        {{"/p/a", "/p/b"}, "/p/a.x", "/q/z.y", "/q/z", {"/q/z", "/p/b"}},
        // Only a parent that lies under the moved path is refused.
        {{"/a", "/ab"}, "/a", "/ab/c", "/ab/c", {"/ab/c", "/ab"}},
    };
    for (const Case& c : cases) {
        Document d = build(c.existing);
        EXPECT_EQ(d.rename(P(c.from), P(c.to)).str(), c.result) << c.from << " -> " << c.to;
        EXPECT_EQ(elementPaths(d), c.after) << c.from << " -> " << c.to;
        expectConsistent(d);
    }
}

TEST(DocumentRename, MovesTheSubtreeInPlaceWithItsWires) {
    Document d = build({"/a", "/a/k", "/b", "/b/z"});
    const uint64_t idK = *d.elementId(P("/a/k"));
    d.connect(P("/b/z.out"), P("/a/k.in"));
    d.connect(P("/a.out"), P("/b.in"));
    d.addGlobLink(P("/a/k.out"), "/a/*.in");
    d.addReorder(P("/"), {P("/a"), P("/b")});
    // The elements are renamed where they stand in the list, yet /b's children list /b/y first,
    // ahead of /b/z.
    EXPECT_EQ(d.rename(P("/a"), P("/b/y")).str(), "/b/y");
    EXPECT_EQ(elementPaths(d), (Strings{"/b/y", "/b/y/k", "/b", "/b/z"}));
    EXPECT_EQ(strs(d.children(P("/b"))), (Strings{"/b/y", "/b/z"}));
    EXPECT_EQ(strs(d.children(P("/b/y"))), Strings{"/b/y/k"});
    EXPECT_TRUE(d.children(P("/a")).empty());
    EXPECT_EQ(connections(d), (Strings{"/b/z.out -> /b/y/k.in", "/b/y.out -> /b.in"}));
    EXPECT_EQ(d.findIncoming(P("/b/y/k.in"))->str(), "/b/z.out");
    // Sources are rewritten, target texts and reorders are not: the glob link
    // still feeds the old place.
    EXPECT_EQ(d.findIncoming(P("/a/k.in"))->str(), "/b/y/k.out");
    EXPECT_EQ(d.r().globLinks[0].source.str(), "/b/y/k.out");
    EXPECT_EQ(d.r().globLinks[0].targetSpec, "/a/*.in");
    EXPECT_EQ(strs(d.r().reorders[0].order), (Strings{"/a", "/b"}));
    EXPECT_EQ(*d.elementId(P("/b/y/k")), idK);
    expectConsistent(d);
}

TEST(DocumentRename, RefusesWhenAPathBelowTheDestinationIsTaken) {
    // "/x" itself is free, but "/x/k" is held, so moving "/a" (with "/a/k")
    // there would give two elements "/x/k".
    Document d = build({"/a", "/a/k", "/x/k"});
    d.connect(P("/a/k.out"), P("/x/k.in"));
    const Document before = d;
    // Refused, so the source comes back with its .p and the elements and wires stay as before.
    EXPECT_EQ(d.rename(P("/a.p"), P("/x")).str(), "/a.p");
    EXPECT_EQ(elementPaths(d), elementPaths(before));
    EXPECT_EQ(connections(d), connections(before));
    expectConsistent(d);
}

TEST(DocumentRename, PathsFreedByTheMoveItselfDoNotCount) {
    // "/p/q" moves to "/p": its child "/p/q/q" lands on "/p/q", which the move
    // vacates.
    Document d = build({"/p/q", "/p/q/q"});
    // Result /p with child /p/q, which was the free name after /p/q itself moved away.
    EXPECT_EQ(d.rename(P("/p/q"), P("/p")).str(), "/p");
    EXPECT_EQ(elementPaths(d), (Strings{"/p", "/p/q"}));
    expectConsistent(d);
}

TEST(DocumentRename, DetachesEvenWhenRefused) {
    Document a = build({"/a"});
    Document b = a;
    // Refused, but b already has its own representation, so the rename that follows leaves a
    // untouched.
    EXPECT_EQ(b.rename(P("/missing"), P("/b")).str(), "/missing");
    EXPECT_NE(a.rep, b.rep);
    EXPECT_EQ(b.rename(P("/a"), P("/b")).str(), "/b");
    EXPECT_EQ(elementPaths(a), Strings{"/a"});
}

// ---------------------------------------------------------------------------
// extract

TEST(DocumentExtract, TakesTheSubtreeAndItsDirectFeeders) {
    Document d = build({"/a", "/a/b", "/a/b/c", "/x", "/y"});
    d.connect(P("/x.out"), P("/a/b/c.in"));
    d.connect(P("/a/b.out"), P("/y.in"));
    d.addGlobLink(P("/a/b.out"), "/*.in");
    d.addDeletion(P("/q"));
    const Document copy = d;
    // /a/b is re-rooted as /b and /x, which feeds into the subtree, comes along; /y, which the
    // subtree feeds, does not, and glob links and deletions are not copied.
    const Document out = d.extract(P("/a/b"));
    EXPECT_EQ(elementPaths(out), (Strings{"/b", "/b/c", "/x"}));
    EXPECT_EQ(connections(out), Strings{"/x.out -> /b/c.in"});
    EXPECT_TRUE(out.r().globLinks.empty());
    EXPECT_TRUE(out.r().deletions.empty());
    // The source is unchanged and still shared.
    EXPECT_EQ(d.rep, copy.rep);
    expectConsistent(out);
}

TEST(DocumentExtract, KeepsIdsAndStartsItsOwnCounter) {
    Document d = build({"/z", "/a", "/a/b"});  // ids 1, 2, 3
    Document out = d.extract(P("/a"));
    // Source ids are kept, but the counter starts at 1: the first append takes the free 1, and the
    // second skips 2 and 3 as held and takes 4.
    EXPECT_EQ(*out.elementId(P("/a")), 2u);
    EXPECT_EQ(*out.elementId(P("/a/b")), 3u);
    EXPECT_EQ(out.r().nextId, 1u);
    EXPECT_EQ(*out.elementId(out.append(P("/n"), "t").path), 1u);
    EXPECT_EQ(*out.elementId(out.append(P("/n"), "t").path), 4u);
}

TEST(DocumentExtract, FeedersCountOnlyForLaterConnections) {
    Document d = build({"/a", "/a/b", "/x", "/y"});
    d.connect(P("/y.out"), P("/x.in"));
    d.connect(P("/x.out"), P("/a/b.in"));
    // Feeders are gathered in connection-list order: /y's wire into /x comes before /x joins, so
    // /y stays out.
    EXPECT_EQ(elementPaths(d.extract(P("/a/b"))), (Strings{"/b", "/x"}));

    Document e = build({"/a", "/a/b", "/x", "/y"});
    e.connect(P("/x.out"), P("/a/b.in"));
    e.connect(P("/y.out"), P("/x.in"));
    const Document out = e.extract(P("/a/b"));
    // In this order /x has joined when /y's wire is seen, so /y and its wire come along.
    EXPECT_EQ(elementPaths(out), (Strings{"/b", "/x", "/y"}));
    EXPECT_EQ(connections(out), (Strings{"/x.out -> /b.in", "/y.out -> /x.in"}));
}

TEST(DocumentExtract, SiblingFeedersLoseTheParentToo) {
    Document d = build({"/a", "/a/b", "/a/s"});
    d.connect(P("/a/s.out"), P("/a/b.in"));
    const Document out = d.extract(P("/a/b"));
    // A sibling feeder under the same parent is re-rooted too, so /a/s becomes /s.
    EXPECT_EQ(elementPaths(out), (Strings{"/b", "/s"}));
    EXPECT_EQ(connections(out), Strings{"/s.out -> /b.in"});
}

TEST(DocumentExtract, FeederThatWouldCollideWithTheSubtreeIsLeftOut) {
    // Extracting "/a/b" turns it into "/b", where the outside feeder "/b"
    // keeps its path: the feeder and its wires are left out.
    Document d = build({"/a", "/a/b", "/a/b/c", "/b", "/f"});
    d.element(P("/a/b"))->type = "inner";
    d.connect(P("/b.out"), P("/a/b/c.in"));
    d.connect(P("/f.out"), P("/a/b.in"));
    const Document out = d.extract(P("/a/b"));
    EXPECT_EQ(elementPaths(out), (Strings{"/b", "/b/c", "/f"}));
    EXPECT_EQ(std::as_const(out).element(P("/b"))->type, "inner");
    EXPECT_EQ(connections(out), Strings{"/f.out -> /b.in"});
    // The wire from the left-out /b is gone, so /b/c.in has no feeder.
    EXPECT_FALSE(out.findIncoming(P("/b/c.in")).has_value());
    expectConsistent(out);

    // The same when the feeder's element does not exist: its wire would land
    // on the extracted "/b".
    Document e = build({"/a", "/a/b", "/a/b/c"});
    e.connect(P("/b.out"), P("/a/b/c.in"));
    const Document out2 = e.extract(P("/a/b"));
    EXPECT_EQ(elementPaths(out2), (Strings{"/b", "/b/c"}));
    EXPECT_TRUE(out2.r().connections.empty());
}

TEST(DocumentExtract, NothingThereGivesAnEmptyDocument) {
    Document d = build({"/a"});
    d.connect(P("/a.out"), P("/zz.in"));
    // No element at /zz, so even the wire that names /zz is not copied.
    const Document out = d.extract(P("/zz"));
    EXPECT_TRUE(out.r().elements.empty());
    EXPECT_TRUE(out.r().connections.empty());
}

// ---------------------------------------------------------------------------
// instantiate

TEST(DocumentInstantiate, PutsTopLevelElementsUnderFreeNames) {
    Document src = build({"/a", "/a/c", "/b"});
    src.connect(P("/a.out"), P("/b.in"));
    src.connect(P("/a/c.out"), P("/missing.in"));
    src.addGlobLink(P("/a.out"), "/*.in");
    Document d = build({"/u", "/u/a"});
    // Top-level elements go under /u with a suffix when the name is taken; the wire to /missing
    // and the glob link are dropped.
    EXPECT_EQ(strs(d.instantiate(src, P("/u"))), (Strings{"/u/a_1", "/u/b"}));
    EXPECT_EQ(elementPaths(d), (Strings{"/u", "/u/a", "/u/a_1", "/u/a_1/c", "/u/b"}));
    EXPECT_EQ(connections(d), Strings{"/u/a_1.out -> /u/b.in"});
    EXPECT_EQ(d.findIncoming(P("/u/b.in"))->str(), "/u/a_1.out");
    EXPECT_TRUE(d.r().globLinks.empty());
    // Source ids 1..3 are held by the receiver's 1..2, so those get fresh ids.
    EXPECT_EQ(*d.elementId(P("/u/a_1")), 3u);
    EXPECT_EQ(*d.elementId(P("/u/a_1/c")), 4u);
    EXPECT_EQ(*d.elementId(P("/u/b")), 5u);
    expectConsistent(d);

    // The second time both names are taken, giving a_2 and b_1.
    EXPECT_EQ(strs(d.instantiate(src, P("/u"))), (Strings{"/u/a_2", "/u/b_1"}));
    expectConsistent(d);
}

TEST(DocumentInstantiate, TwiceUnderTheSamePath) {
    const Document src = build({"/a"});
    Document d;
    EXPECT_EQ(strs(d.instantiate(src, P("/u"))), Strings{"/u/a"});
    EXPECT_EQ(strs(d.instantiate(src, P("/u"))), Strings{"/u/a_1"});
    // With no clash, source id 1 is kept; the second copy's element gets the next fresh id.
    EXPECT_EQ(*d.elementId(P("/u/a")), 1u);
    EXPECT_EQ(*d.elementId(P("/u/a_1")), 2u);
}

TEST(DocumentInstantiate, SkipsOrphansAndNamesTheRootElement) {
    Document src = build({"/o/p", "/", "/k"});
    Document d;
    // /o/p has no parent element in src and is skipped; the element at / becomes /u/element.
    EXPECT_EQ(strs(d.instantiate(src, P("/u"))), (Strings{"/u/element", "/u/k"}));
    EXPECT_EQ(elementPaths(d), (Strings{"/u/element", "/u/k"}));
}

TEST(DocumentInstantiate, ManyTopLevelElementsWithOneName) {
    Document src;
    // The same element inserted three times gives src three top-level /n entries.
    for (int i = 0; i < 3; ++i) src.insert(build({"/n"}).r().elements[0]);
    Document d = build({"/u/n_1"});
    // Names are given out one by one, skipping the held n_1: n, n_2, n_3.
    EXPECT_EQ(strs(d.instantiate(src, P("/u"))), (Strings{"/u/n", "/u/n_2", "/u/n_3"}));
    // Each top-level element lands at the path reported for it.
    EXPECT_EQ(elementPaths(d), (Strings{"/u/n_1", "/u/n", "/u/n_2", "/u/n_3"}));
}

TEST(DocumentInstantiate, IntoItselfWorksOnACopyOfTheSource) {
    Document d = build({"/a", "/a/b"});
    d.connect(P("/a.out"), P("/a/b.in"));
    // The source is /a and its child as they stood before the call, so the copy /a/a is not copied
    // into itself again and the inner wire is duplicated once.
    EXPECT_EQ(strs(d.instantiate(d, P("/a"))), Strings{"/a/a"});
    EXPECT_EQ(elementPaths(d), (Strings{"/a", "/a/b", "/a/a", "/a/a/b"}));
    EXPECT_EQ(connections(d), (Strings{"/a.out -> /a/b.in", "/a/a.out -> /a/a/b.in"}));
    expectConsistent(d);

    // A copy sharing the representation is the source as it was.
    Document e = d;
    EXPECT_EQ(strs(e.instantiate(e, P("/"))), Strings{"/a_1"});
    // e holds the four elements plus a copy of all four under /a_1, while d, which shared the
    // representation, keeps four.
    EXPECT_EQ(elementPaths(e).size(), 8u);
    EXPECT_EQ(elementPaths(d).size(), 4u);
    expectConsistent(e);
}

// ---------------------------------------------------------------------------
// Deep documents

TEST(DocumentEdits, DeepPathsNeedNoRecursion) {
    const int depth = 100000;
    std::vector<std::string> segs(depth, "s");
    Document d;
    Element deep;
    // A single element 100000 levels deep, built from a segment list with no property part.
    deep.path = Path(segs, std::nullopt);
    d.insert(deep);
    d.append(P("/s"), "t");
    Path slot = Path(segs, std::string("in"));
    d.connect(P("/s.out"), slot);
    // The deep element lies under /s, so extract takes both.
    EXPECT_EQ(d.extract(P("/s")).r().elements.size(), 2u);
    EXPECT_EQ(d.rename(P("/s"), P("/t")).str(), "/t");
    // The deep element stays first in the list after the rename and keeps all its segments.
    EXPECT_EQ(d.r().elements[0].path.segments.size(), static_cast<size_t>(depth));
    Document copy;
    copy.instantiate(d, P("/u"));
    EXPECT_EQ(copy.r().elements.size(), 2u);
    // /t covers both elements, so removing it empties the list.
    d.remove(P("/t"));
    EXPECT_TRUE(d.r().elements.empty());
}

}  // namespace
}  // namespace skelvane
