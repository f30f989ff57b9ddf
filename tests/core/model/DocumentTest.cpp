/*
 * Tests the Document model through its public calls: storing elements and giving them paths and
 * ids, lookups by path and id, connections and glob links between property slots, layer edits,
 * pattern search, and the PathIndex and IdIndex tables behind the lookups. Most tests build a
 * fresh Document, change it with add, append, insert, connect and similar calls, then read the
 * shared representation through r() to check the stored vectors and indexes. Copy-on-write is
 * checked by comparing the rep pointers of copies before and after writes. Table-driven tests loop
 * over Case arrays and stream the input into each failure message.
 */
#include "core/model/Document.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace skelvane {
namespace {

Path P(const char* text) { return Path(text); }

// Turns paths into strings so that EXPECT_EQ can compare them with string literals and print
// readable diffs.
std::vector<std::string> strs(const std::vector<Path>& paths) {
    std::vector<std::string> out;
    for (const Path& p : paths) out.push_back(p.str());
    return out;
}

// Lists element paths in the order the store holds them, which is the order add, append and insert
// put them in.
std::vector<std::string> elementPaths(const Document& d) {
    std::vector<std::string> out;
    for (const Element& e : d.r().elements) out.push_back(e.path.str());
    return out;
}

// The id defaults to 0, and the tests show that such an element is given the counter's next free
// id when stored.
Element makeElement(const char* path, uint64_t id = 0, std::string type = "t") {
    Element e;
    e.path = P(path);
    e.type = std::move(type);
    e.id = id;
    return e;
}

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Store, lookups and names

TEST(Document, NewDocumentIsEmpty) {
    const Document d;
    EXPECT_FALSE(d.has(P("/")));
    EXPECT_TRUE(d.children(P("/")).empty());
    EXPECT_EQ(d.elementById(0), nullptr);
    EXPECT_EQ(d.elementById(1), nullptr);
    // The counter starts at 1, so the first appended element gets id 1 and id 0 finds nothing.
    EXPECT_EQ(d.r().nextId, 1u);
    EXPECT_FALSE(d.child(P("/"), 0).has_value());
}

TEST(Document, RootIsPresentOnlyWhenAnElementHasTheRootPath) {
    Document d;
    // Appending under the root does not create a root element.
    d.append(P("/a"), "t");
    EXPECT_FALSE(d.has(P("/")));
    d.insert(makeElement("/"));
    EXPECT_TRUE(d.has(P("/")));
    // The root element has no parent, so it is nobody's child.
    EXPECT_EQ(strs(d.children(P("/"))), Strings{"/a"});
}

// Each case starts empty, inserts the existing paths as they are, then adds one element. A taken
// name gets the lowest free _N suffix, the bare root becomes /element, and any property part is
// dropped first.
TEST(Document, AddMakesThePathFree) {
    struct Case {
        std::vector<const char*> existing;
        const char* added;
        const char* stored;
    };
    const Case cases[] = {
        {{}, "/a/b", "/a/b"},
        {{"/a/b"}, "/a/b", "/a/b_1"},
        {{"/a/b", "/a/b_1"}, "/a/b", "/a/b_2"},
        {{}, "/", "/element"},
        {{"/element"}, "/", "/element_1"},
        {{}, "/a.x", "/a"},
        {{"/a"}, "/a.x", "/a_1"},
        // The test runs against element paths anywhere, not only siblings.
        {{"/q/a_1"}, "/q/a", "/q/a"},
    };
    for (const Case& c : cases) {
        Document d;
        for (const char* p : c.existing) d.insert(makeElement(p));
        const Path stored = d.add(makeElement(c.added));
        EXPECT_EQ(stored.str(), c.stored) << c.added;
        EXPECT_FALSE(stored.property.has_value());
        ASSERT_NE(d.element(stored), nullptr);
        // add stores the element at the end of the vector.
        EXPECT_EQ(d.r().elements.back().path, stored);
    }
}

// add changes nothing but the path. Id 9 survives because no other element holds it.
TEST(Document, AddKeepsEveryOtherField) {
    Document d;
    Element e = makeElement("/a", 9, "mesh");
    e.over = true;
    e.properties["r"].value = Value(2.5f);
    e.metadata["k"] = "v";
    e.unsetProperties.insert("p");
    e.unsetMetadata.insert("m");
    const Element original = e;
    d.add(std::move(e));
    const Element* stored = std::as_const(d).element(P("/a"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, original);
}

TEST(Document, AppendTwiceGivesTwoPaths) {
    Document d;
    ElementHandle h1 = d.append(P("/x/n"), "t");
    ElementHandle h2 = d.append(P("/x/n"), "t");
    EXPECT_EQ(h1.path.str(), "/x/n");
    // The second append finds /x/n taken and takes the first suffix.
    EXPECT_EQ(h2.path.str(), "/x/n_1");
    EXPECT_EQ(h1.doc, &d);
    const Element* e = std::as_const(d).element(h2.path);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, "t");
    EXPECT_FALSE(e->over);
}

// Five appends fill /a to /a_4.
TEST(Document, RepeatedAppendsFindTheLowestFreeSuffix) {
    Document d;
    for (int i = 0; i < 5; ++i) d.append(P("/a"), "t");
    EXPECT_EQ(elementPaths(d), (Strings{"/a", "/a_1", "/a_2", "/a_3", "/a_4"}));
    d.remove(P("/a_2"));
    // Removing /a_2 reopens it, so the next append takes it. The append after that finds a to a_4
    // taken and gets /a_5.
    EXPECT_EQ(d.append(P("/a"), "t").path.str(), "/a_2");
    EXPECT_EQ(d.append(P("/a"), "t").path.str(), "/a_5");
    // A name freed by a rename is found again too.
    EXPECT_EQ(d.rename(P("/a_1"), P("/b")).str(), "/b");
    // After this append a and a_1 to a_5 are all taken, so the const search below answers /a_6.
    EXPECT_EQ(d.append(P("/a"), "t").path.str(), "/a_1");
    // The const search sees the same free name as add.
    EXPECT_EQ(d.uniqueChildPath(P("/"), "a").str(), "/a_6");
}

// The new index starts at the parent's child count, so named children count too: x and y give [2].
// With [1] and [2] present, two children give [2], which is taken, and the result is [3].
TEST(Document, AddChildUsesTheNextFreeIndex) {
    struct Case {
        std::vector<const char*> existing;
        const char* parent;
        const char* added;
    };
    const Case cases[] = {
        {{"/p/[0]", "/p/[1]"}, "/p", "/p/[2]"},
        {{"/p/[1]", "/p/[2]"}, "/p", "/p/[3]"},
        {{"/p/x", "/p/y"}, "/p", "/p/[2]"},
        {{}, "/missing", "/missing/[0]"},
        {{"/a"}, "/", "/[1]"},
        // A parent with a property part lists no children and loses the part.
        {{"/p/[0]"}, "/p.x", "/p/[1]"},
    };
    for (const Case& c : cases) {
        Document d;
        for (const char* p : c.existing) d.insert(makeElement(p));
        const Path added = d.addChild(P(c.parent), "item");
        EXPECT_EQ(added.str(), c.added);
        const Element* e = std::as_const(d).element(added);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, "item");
    }
}

// Suffixes are tried in numeric order from _1, so the lowest gap wins (a_1 when only a_2 is
// taken). An empty base becomes element, and an index name such as [0] gets a plain suffix as
// well.
TEST(Document, UniqueName) {
    struct Case {
        const char* base;
        std::set<std::string> taken;
        const char* expected;
    };
    // Holds a and a_1 to a_9, so a numeric search moves past a_9 to a_10 rather than stopping at a
    // lexically smaller name.
    std::set<std::string> upTo9 = {"a"};
    for (int n = 1; n <= 9; ++n) upTo9.insert("a_" + std::to_string(n));
    const Case cases[] = {
        {"", {}, "element"},
        {"", {"element"}, "element_1"},
        {"a", {}, "a"},
        {"a", {"a", "a_1"}, "a_2"},
        {"a", {"a", "a_2"}, "a_1"},
        {"a", upTo9, "a_10"},
        {"[0]", {"[0]"}, "[0]_1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Document::uniqueName(c.base, c.taken), c.expected) << c.base;
}

TEST(Document, UniqueChildPath) {
    Document d;
    d.insert(makeElement("/p/a"));
    d.insert(makeElement("/p/a_1"));
    d.insert(makeElement("/p/[0]"));
    EXPECT_EQ(d.uniqueChildPath(P("/p"), "a").str(), "/p/a_2");
    EXPECT_EQ(d.uniqueChildPath(P("/p"), "").str(), "/p/element");
    EXPECT_EQ(d.uniqueChildPath(P("/p"), "[0]").str(), "/p/[0]_1");
    // The parent's property part is dropped, so the search runs under /p.
    EXPECT_EQ(d.uniqueChildPath(P("/p.x"), "b").str(), "/p/b");
    // An excluded path counts as free, even as a suffixed candidate.
    const Path first = P("/p/a");
    const Path second = P("/p/a_1");
    EXPECT_EQ(d.uniqueChildPath(P("/p"), "a", &first).str(), "/p/a");
    EXPECT_EQ(d.uniqueChildPath(P("/p"), "a", &second).str(), "/p/a_1");
}

// Appends take ids from the counter. Inserted ids are kept only when no element already holds
// them.
TEST(Document, IdsFollowTheCounter) {
    Document d;
    d.append(P("/a"), "t");
    d.append(P("/b"), "t");
    EXPECT_EQ(*d.elementId(P("/a")), 1u);
    EXPECT_EQ(*d.elementId(P("/b")), 2u);
    // Id 2 already belongs to /b, so insert replaces it with the counter's 3 and the counter moves
    // on to 4.
    d.insert(makeElement("/c", 2));  // taken
    EXPECT_EQ(*d.elementId(P("/c")), 3u);
    EXPECT_EQ(d.r().nextId, 4u);

    Document e;
    for (const char* p : {"/a", "/b"}) e.append(P(p), "t");
    e.insert(makeElement("/x", 7));  // free: kept, counter unchanged
    EXPECT_EQ(*e.elementId(P("/x")), 7u);
    EXPECT_EQ(e.r().nextId, 3u);
    std::vector<uint64_t> ids;
    // The counter skips 7, which /x holds, so the fifth append gets 8.
    for (int i = 0; i < 5; ++i) ids.push_back(*e.elementId(e.append(P("/n"), "t").path));
    EXPECT_EQ(ids, (std::vector<uint64_t>{3, 4, 5, 6, 8}));

    const Element* seven = e.elementById(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->path.str(), "/x");
    EXPECT_EQ(e.elementById(9), nullptr);
    EXPECT_FALSE(e.elementId(P("/missing")).has_value());
    // An id lookup uses the element part of a path that carries a property.
    EXPECT_EQ(*e.elementId(P("/x.prop")), 7u);
}

// insert stores paths as given, with no renaming.
TEST(Document, InsertKeepsDuplicatePaths) {
    Document d;
    d.insert(makeElement("/p/a", 0, "first"));
    d.insert(makeElement("/p/a", 0, "second"));
    EXPECT_EQ(d.r().elements.size(), 2u);
    // With a repeated path, the path lookup finds the later element.
    EXPECT_EQ(std::as_const(d).element(P("/p/a"))->type, "second");
    EXPECT_EQ(strs(d.children(P("/p"))), (Strings{"/p/a", "/p/a"}));
    // childNames is a set, so the repeated name shows once while children lists both elements.
    EXPECT_EQ(d.childNames(P("/p")), (std::set<std::string>{"a"}));
}

TEST(Document, LookupsUseTheElementPartButChildrenTheExactParent) {
    Document d;
    d.append(P("/a"), "t");
    d.addChild(P("/a"), "t");
    d.append(P("/a/n"), "t");
    // children and childNames match the parent path exactly, so a parent with a property part has
    // none.
    EXPECT_TRUE(d.children(P("/a.x")).empty());
    EXPECT_TRUE(d.childNames(P("/a.x")).empty());
    const Element* a = std::as_const(d).element(P("/a.x"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->path.str(), "/a");
    EXPECT_TRUE(d.has(P("/a.x")));
    // Children come in stored order. The index child made by addChild precedes /a/n because it was
    // added first.
    EXPECT_EQ(strs(d.children(P("/a"))), (Strings{"/a/[0]", "/a/n"}));
    EXPECT_EQ(d.child(P("/a"), 1)->str(), "/a/n");
    EXPECT_FALSE(d.child(P("/a"), 2).has_value());
    const Path excluded = P("/a/[0]");
    // The excluded path's name is left out of the set.
    EXPECT_EQ(d.childNames(P("/a"), &excluded), (std::set<std::string>{"n"}));
    EXPECT_EQ(d.childNames(P("/a")), (std::set<std::string>{"[0]", "n"}));
}

TEST(Document, IndexesFindEveryElementAcrossGrowthAndCopies) {
    // Ids that agree in their low bits (or differ only above them), paths
    // that carry a property part, and repeated paths, over many table
    // growths; then a copy that grows on its own.
    Document d;
    std::vector<std::pair<std::string, uint64_t>> expected;
    for (uint64_t k = 1; k <= 3000; ++k) {
        // Every third id is k shifted left by 32, so its low 32 bits are zero. When k % 3 == 1 the
        // ids share their low 20 bits (value 5). The rest are k times 2^18. For k = 1 the id is
        // 2^20 | 5, so 2^20 | 6 below is a near miss that must not be found.
        const uint64_t id = k % 3 == 0 ? k << 32 : k % 3 == 1 ? (k << 20) | 5 : k * 262144;
        // Spreads the paths over seven parents, /g0 to /g6.
        const std::string path = "/g" + std::to_string(k % 7) + "/n" + std::to_string(k);
        Element e = makeElement(path.c_str(), id);
        // Every fifth element is stored with a property part, but it is looked up below by its
        // element path.
        if (k % 5 == 0) e.path = e.path.appendingProperty("slot");
        d.insert(std::move(e));
        expected.emplace_back(path, id);
    }
    d.insert(makeElement("/g1/n1", 0, "again"));  // a repeated path: the later element wins
    // Checks both directions for every inserted element: path to id, and id back to an element
    // whose element part is the path.
    auto check = [&](const Document& doc) {
        for (const auto& [path, id] : expected) {
            SCOPED_TRACE(path);
            // The repeated path took the counter's first free id, 1.
            ASSERT_EQ(doc.elementId(P(path.c_str())), std::optional<uint64_t>(path == "/g1/n1" ? 1 : id));
            const Element* byId = doc.elementById(id);
            ASSERT_NE(byId, nullptr);
            EXPECT_EQ(byId->path.elementPath().str(), path);
        }
        EXPECT_FALSE(doc.has(P("/g1/n3001")));
        EXPECT_EQ(doc.elementById((uint64_t{1} << 20) | 6), nullptr);
    };
    check(d);
    EXPECT_EQ(std::as_const(d).element(P("/g1/n1"))->type, "again");

    // The copy shares the rep until its first append. It then grows by 3000 on its own, and d is
    // checked again to show its indexes were untouched.
    Document copy = d;
    for (int k = 0; k < 3000; ++k) copy.append(P("/more"), "t");
    check(d);
    check(copy);
    EXPECT_EQ(d.r().elements.size(), 3001u);
    EXPECT_TRUE(copy.has(P("/more_2999")));
    EXPECT_FALSE(d.has(P("/more_2999")));
}

// assign maps an element's path to a position in the elements vector and returns true on success.
TEST(Document, PathIndexRefusesPositionsPastItsWidthUnchanged) {
    // Positions are 32-bit; the last value marks a free slot.
    std::vector<Element> elements(1);
    elements[0].path = P("/a");
    PathIndex index;
    ASSERT_TRUE(index.assign(elements, 0));
    // Both refused positions throw std::length_error and leave the index holding only its first
    // entry.
    EXPECT_THROW(index.assign(elements, 0xFFFFFFFFu), std::length_error);
    EXPECT_THROW(index.assign(elements, uint64_t{1} << 32), std::length_error);
    EXPECT_EQ(index.size(), 1u);
    // find returns a pointer to the stored position, here 0, or null.
    const uint32_t* pos = index.find(elements, P("/a"));
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(*pos, 0u);
}

TEST(Document, CopyOnWrite) {
    Document a;
    a.append(P("/x"), "t");
    Document b = a;
    // A copy shares the same rep until one side writes.
    EXPECT_EQ(a.rep, b.rep);

    // Reading through a const handle never copies.
    const Document& cb = b;
    EXPECT_NE(cb.element(P("/x")), nullptr);
    EXPECT_EQ(cb.children(P("/")).size(), 1u);
    EXPECT_EQ(a.rep, b.rep);

    b.append(P("/y"), "t");
    // The first write gives b its own rep, and a keeps only /x.
    EXPECT_NE(a.rep, b.rep);
    EXPECT_EQ(elementPaths(a), Strings{"/x"});
    EXPECT_EQ(elementPaths(b), (Strings{"/x", "/y"}));
    EXPECT_EQ(a.uniqueChildPath(P("/"), "y").str(), "/y");

    // b now owns its rep alone, so a further write must not copy again.
    const Document::Rep* own = b.rep.get();
    b.append(P("/z"), "t");
    EXPECT_EQ(b.rep.get(), own);  // the second write works in place

    // The copy keeps the ids and the counter, so both copies hand out the same ids.
    EXPECT_EQ(*b.elementId(P("/x")), 1u);
    EXPECT_EQ(*a.elementId(a.append(P("/w"), "t").path), 2u);
    EXPECT_EQ(*b.elementId(P("/y")), 2u);

    // The writable lookup detaches even when the element is missing.
    Document c = a;
    // The non-const element() detaches before looking, so c stops sharing even though nothing is
    // found.
    EXPECT_EQ(c.element(P("/missing")), nullptr);
    EXPECT_NE(c.rep, a.rep);
}

TEST(Document, MovedFromHandleReadsAsEmptyAndCanBeWritten) {
    Document a;
    a.append(P("/x"), "t");
    // Moving leaves a with no rep contents: reads see an empty document and find returns nothing.
    Document b = std::move(a);
    EXPECT_EQ(elementPaths(b), Strings{"/x"});
    const Document& ca = a;  // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(ca.has(P("/x")));
    EXPECT_TRUE(ca.find("/**").empty());
    // A write on the moved-from handle starts a fresh document, so /y needs no suffix.
    EXPECT_EQ(a.append(P("/y"), "t").path.str(), "/y");
}

TEST(Document, ElementHandleSet) {
    Document d;
    ElementHandle h = d.append(P("/a"), "t");
    // set on a new property stores only the value, with no type name and no samples.
    h.set("fresh", Value(int64_t{3}));
    const Property& fresh = std::as_const(d).element(P("/a"))->properties.at("fresh");
    EXPECT_EQ(fresh.value, Value(int64_t{3}));
    EXPECT_TRUE(fresh.typeName.empty());
    EXPECT_FALSE(fresh.samples.has_value());

    // The non-const lookup allows a direct edit that adds a type name and one keyframe.
    Property& animated = d.element(P("/a"))->properties["anim"];
    animated.typeName = "float";
    animated.samples.emplace();
    animated.samples->set(0.0, Value(1.0f), Interp::Linear);
    // set on an existing property replaces only the static value and keeps its type name and
    // samples.
    h.set("anim", Value(9.0f));
    const Property& after = std::as_const(d).element(P("/a"))->properties.at("anim");
    EXPECT_EQ(after.value, Value(9.0f));
    EXPECT_EQ(after.typeName, "float");
    ASSERT_TRUE(after.samples.has_value());
    EXPECT_EQ(after.samples->keyframes.size(), 1u);

    // Through a copy, the write detaches.
    Document copy = d;
    // A hand-built handle that points at the copy writes through the copy, which detaches, so d
    // keeps 3.
    ElementHandle hc{&copy, P("/a")};
    hc.set("fresh", Value(int64_t{4}));
    EXPECT_EQ(std::as_const(d).element(P("/a"))->properties.at("fresh").value, Value(int64_t{3}));

    ElementHandle none;
    none.set("x", Value(1.0f));  // null document: nothing happens
    ElementHandle missing{&d, P("/missing")};
    missing.set("x", Value(1.0f));
    // Neither the null handle nor the missing path created an element.
    EXPECT_EQ(d.r().elements.size(), 1u);
}

TEST(Document, PropertyResolve) {
    Property p;
    EXPECT_EQ(p.value, Value());
    p.value = Value(5.0f);
    EXPECT_EQ(p.resolve(1.0), Value(5.0f));
    // Samples that are present but empty do not override the static value.
    p.samples.emplace();  // present but empty: the static value holds
    EXPECT_EQ(p.resolve(1.0), Value(5.0f));
    p.samples->set(0.0, Value(0.0f), Interp::Linear);
    p.samples->set(2.0, Value(2.0f), Interp::Linear);
    // Linear keys (0, 0) and (2, 2) resolve at time 1 to 1.
    EXPECT_EQ(p.resolve(1.0), Value(1.0f));
}

// ---------------------------------------------------------------------------
// Connections and glob links

TEST(DocumentConnections, ConnectStoresWithoutElements) {
    Document d;
    // connect checks no elements, so it succeeds in an empty document.
    EXPECT_TRUE(d.connect(P("/a.out"), P("/b.in")));
    ASSERT_EQ(d.r().connections.size(), 1u);
    EXPECT_EQ(d.findIncoming(P("/b.in"))->str(), "/a.out");
    // Neither /a nor /b is an element, so pruning removes the wire, and the return value counts
    // removed connections.
    EXPECT_EQ(d.pruneDanglingConnections(), 1u);
    EXPECT_TRUE(d.r().connections.empty());
    EXPECT_FALSE(d.findIncoming(P("/b.in")).has_value());
}

// Connecting /b.in again removes its old wire and appends the new one after /z.in. The incoming
// index keeps one entry per input slot.
TEST(DocumentConnections, ConnectingAnInputAgainReplacesItsWireAtTheEnd) {
    Document d;
    d.connect(P("/a.out"), P("/b.in"));
    d.connect(P("/a.out"), P("/z.in"));
    d.connect(P("/c.out"), P("/b.in"));
    const std::vector<Connection> expected = {{P("/a.out"), P("/z.in")}, {P("/c.out"), P("/b.in")}};
    EXPECT_EQ(d.r().connections, expected);
    EXPECT_EQ(d.findIncoming(P("/b.in"))->str(), "/c.out");
    EXPECT_EQ(d.r().incoming.size(), 2u);
}

// Both connect calls are refused because one side lacks a property part. A refusal is decided
// before any detach, so the rep stays shared.
TEST(DocumentConnections, ConnectNeedsPropertyPartsAndThenLeavesTheDocumentShared) {
    Document a;
    Document b = a;
    EXPECT_FALSE(b.connect(P("/a"), P("/b.in")));
    EXPECT_FALSE(b.connect(P("/a.out"), P("/b")));
    EXPECT_EQ(a.rep, b.rep);
    EXPECT_TRUE(b.r().connections.empty());
}

TEST(DocumentConnections, SlotsDifferByProperty) {
    Document d;
    d.connect(P("/a.out"), P("/b.in"));
    d.connect(P("/a.out"), P("/b.in2"));
    EXPECT_EQ(d.r().connections.size(), 2u);
}

TEST(DocumentConnections, Disconnect) {
    Document d;
    // disconnect returns false when the slot has no wire.
    EXPECT_FALSE(d.disconnect(P("/b.in")));
    d.connect(P("/a.out"), P("/b.in"));
    d.connect(P("/a.out"), P("/c.in"));
    EXPECT_TRUE(d.disconnect(P("/b.in")));
    EXPECT_FALSE(d.findIncoming(P("/b.in")).has_value());
    EXPECT_EQ(d.r().connections, (std::vector<Connection>{{P("/a.out"), P("/c.in")}}));
    EXPECT_FALSE(d.disconnect(P("/b.in")));
    // After a disconnect, connecting the slot again works as a fresh wire.
    EXPECT_TRUE(d.connect(P("/x.out"), P("/b.in")));
    EXPECT_EQ(d.findIncoming(P("/b.in"))->str(), "/x.out");
}

TEST(DocumentConnections, FindIncomingPrefersConnectionsOverGlobLinks) {
    Document d;
    d.connect(P("/a.out"), P("/b.in"));
    d.addGlobLink(P("/g.out"), "/*.in");
    d.addGlobLink(P("/h.out"), "/*.in");
    EXPECT_EQ(d.findIncoming(P("/b.in"))->str(), "/a.out");
    // The glob links are tried in the order they were added, and the first match supplies the
    // source.
    EXPECT_EQ(d.findIncoming(P("/c.in"))->str(), "/g.out");  // first link wins
    EXPECT_FALSE(d.findIncoming(P("/c.out")).has_value());
    EXPECT_FALSE(d.findIncoming(P("/c")).has_value());
    EXPECT_FALSE(d.findIncoming(P("/c/d.in")).has_value());
}

TEST(DocumentConnections, GlobLinkWithBadPatternFeedsNothingButStays) {
    Document d;
    d.append(P("/s"), "t");
    d.append(P("/x"), "t");
    // A pattern without a leading slash matches no absolute path. Pruning keeps the link anyway
    // because its source element /s exists.
    d.addGlobLink(P("/s.out"), "x/*.in");
    EXPECT_FALSE(d.findIncoming(P("/x/y.in")).has_value());
    EXPECT_TRUE(d.resolveLinkTargets(P("/s.out")).empty());
    EXPECT_EQ(d.pruneDanglingConnections(), 0u);
    EXPECT_EQ(d.r().globLinks.size(), 1u);
}

// The split happens at the first dot in the last path segment. Dots in earlier segments stay in
// the pattern, a trailing dot leaves an empty slot, and text with no slash splits at its first
// dot.
TEST(DocumentConnections, SplitTargetSpec) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* slot;
    };
    const Case cases[] = {
        {"/a/*.in", "/a/*", "in"},
        {"/x.y/*.in.z", "/x.y/*", "in.z"},
        {"/a/b", "/a/b", ""},
        {"x.y", "x", "y"},
        {"", "", ""},
        {"/a/b.", "/a/b", ""},
        {"/**.in", "/**", "in"},
    };
    for (const Case& c : cases) {
        const auto [pattern, slot] = splitTargetSpec(c.text);
        EXPECT_EQ(pattern, c.pattern) << c.text;
        EXPECT_EQ(slot, c.slot) << c.text;
    }
}

// Explicit wires from the source come first, in stored order. Glob matches follow, expanded over
// elements in document order. The /other.out link and the /s.out2 wire belong to other sources.
// The /q.out wire into /m/a.in does not keep the glob from listing that slot.
TEST(DocumentConnections, ResolveLinkTargets) {
    Document d;
    for (const char* p : {"/s", "/m/a", "/other", "/m/b"}) d.append(P(p), "t");
    d.addGlobLink(P("/s.out"), "/m/*.in");
    d.addGlobLink(P("/other.out"), "/*.in");
    d.connect(P("/s.out"), P("/z.in"));
    d.connect(P("/s.out2"), P("/y.in"));
    d.connect(P("/q.out"), P("/m/a.in"));
    EXPECT_EQ(strs(d.resolveLinkTargets(P("/s.out"))), (Strings{"/z.in", "/m/a.in", "/m/b.in"}));
    // A source without a property part resolves to nothing.
    EXPECT_TRUE(d.resolveLinkTargets(P("/s")).empty());
}

TEST(DocumentConnections, PruneDanglingConnections) {
    Document d;
    for (const char* p : {"/a", "/b"}) d.append(P(p), "t");
    d.connect(P("/a.out"), P("/b.in"));
    d.connect(P("/gone.out"), P("/b.x"));
    d.connect(P("/a.out"), P("/gone.in"));
    d.addGlobLink(P("/a.out"), "/*.q");
    d.addGlobLink(P("/gone.out"), "/*.q");
    EXPECT_EQ(d.pruneDanglingConnections(), 2u);
    EXPECT_EQ(d.r().connections, (std::vector<Connection>{{P("/a.out"), P("/b.in")}}));
    EXPECT_EQ(d.r().incoming.size(), 1u);
    EXPECT_FALSE(d.findIncoming(P("/b.x")).has_value());
    EXPECT_EQ(d.r().globLinks, (std::vector<GlobLink>{{P("/a.out"), "/*.q"}}));
}

TEST(DocumentConnections, PruneOfGlobLinkSourceOnlyLeavesIncomingAlone) {
    Document d;
    for (const char* p : {"/a", "/b"}) d.append(P(p), "t");
    d.connect(P("/a.out"), P("/b.in"));
    d.addGlobLink(P("/gone.out"), "/*.in");
    const auto before = d.r().incoming;
    // Removing a glob link whose source is gone leaves the incoming index exactly as it was.
    EXPECT_EQ(d.pruneDanglingConnections(), 0u);
    EXPECT_TRUE(d.r().globLinks.empty());
    EXPECT_EQ(d.r().incoming, before);
}

TEST(DocumentConnections, AddGlobLinkKeepsRepeats) {
    Document d;
    d.addGlobLink(P("/s.out"), "/*.in");
    d.addGlobLink(P("/s.out"), "/*.in");
    EXPECT_EQ(d.r().globLinks.size(), 2u);
    // addGlobLink adds no duplicates check and no incoming entries, because links are matched only
    // when a slot is asked about.
    EXPECT_TRUE(d.r().incoming.empty());
}

// ---------------------------------------------------------------------------
// Layer edits

TEST(DocumentLayerEdits, Deletions) {
    Document d;
    d.addDeletion(P("/a.x"));
    // Deletions are stored by element part, with no repeats, and kept sorted.
    EXPECT_EQ(strs(d.r().deletions), Strings{"/a"});
    d.addDeletion(P("/b"));
    d.addDeletion(P("/a"));
    d.addDeletion(P("/b"));
    d.addDeletion(P("/a/c"));
    EXPECT_EQ(strs(d.r().deletions), (Strings{"/a", "/a/c", "/b"}));
}

TEST(DocumentLayerEdits, ConnectionDeletionsKeepTheProperty) {
    Document d;
    d.addConnectionDeletion(P("/b.y"));
    d.addConnectionDeletion(P("/a.x"));
    d.addConnectionDeletion(P("/a"));
    d.addConnectionDeletion(P("/a.x"));
    // Connection deletions keep the property part, so /a and /a.x are distinct entries, still
    // sorted with no repeats.
    EXPECT_EQ(strs(d.r().connectionDeletions), (Strings{"/a", "/a.x", "/b.y"}));
}

TEST(DocumentLayerEdits, Reorders) {
    Document d;
    // Reorders are keyed by the parent's element part and sorted by it. A later call for a parent
    // replaces its entry, and the order is stored as given, even /nowhere outside the parent.
    d.addReorder(P("/q"), {P("/q/b"), P("/q/a")});
    d.addReorder(P("/p.x"), {P("/p/1")});
    d.addReorder(P("/p"), {P("/p/2"), P("/nowhere")});
    ASSERT_EQ(d.r().reorders.size(), 2u);
    EXPECT_EQ(d.r().reorders[0].parent.str(), "/p");
    EXPECT_EQ(strs(d.r().reorders[0].order), (Strings{"/p/2", "/nowhere"}));
    EXPECT_EQ(d.r().reorders[1].parent.str(), "/q");
}

// The bulk form leaves the list as the one-by-one calls in list order do:
// a later entry for a parent replaces an earlier one and an entry already
// held, parents are taken by their element part, the list stays sorted.
TEST(DocumentLayerEdits, ReordersInBulk) {
    Document one;
    one.addReorder(P("/q"), {P("/q/old")});
    one.addReorder(P("/m"), {P("/m/old")});
    Document bulk = one;
    // Traced against one-by-one calls: /q.x replaces the held /q entry, the second /a replaces the
    // first, /b keeps an empty order, and the held /m is untouched.
    const std::vector<Reorder> orders = {
        {P("/z"), {P("/z/1")}},  {P("/q.x"), {P("/q/new")}}, {P("/a"), {P("/a/1")}},
        {P("/a"), {P("/a/2")}},  {P("/b"), {}},
    };
    for (const Reorder& r : orders) one.addReorder(r.parent, r.order);
    bulk.addReorders(orders);
    EXPECT_EQ(bulk.r().reorders, one.r().reorders);
    Strings entries;
    for (const Reorder& r : bulk.r().reorders) {
        std::string e = r.parent.str() + ":";
        for (const std::string& c : strs(r.order)) e += " " + c;
        entries.push_back(e);
    }
    EXPECT_EQ(entries, (Strings{"/a: /a/2", "/b:", "/m: /m/old", "/q: /q/new", "/z: /z/1"}));
}

TEST(DocumentLayerEdits, EditsDetachASharedDocument) {
    Document a;
    Document b = a;
    // Each layer edit detaches b first, so a keeps none of them.
    b.addDeletion(P("/x"));
    b.addGlobLink(P("/s.o"), "/*.i");
    EXPECT_TRUE(a.r().deletions.empty());
    EXPECT_TRUE(a.r().globLinks.empty());
}

// ---------------------------------------------------------------------------
// Patterns

TEST(DocumentFind, FindsInDocumentOrder) {
    Document d;
    for (const char* p : {"/a", "/a/b", "/c"}) d.append(P(p), "t");
    // Inserted with a property part, so patterns reach it through its element path /c/d, while the
    // result keeps the full stored path.
    d.insert(makeElement("/c/d.prop"));
    auto paths = [](const std::vector<const Element*>& found) {
        Strings out;
        for (const Element* e : found) out.push_back(e->path.str());
        return out;
    };
    // Results come in document order. A single star matches one level and a double star matches
    // any depth.
    EXPECT_EQ(paths(d.find("/*")), (Strings{"/a", "/c"}));
    EXPECT_EQ(paths(d.find("/**")), (Strings{"/a", "/a/b", "/c", "/c/d.prop"}));
    EXPECT_EQ(paths(d.find(*PathPattern::parse("/c/*"))), Strings{"/c/d.prop"});
    // A relative pattern, a pattern with a property part and an empty pattern all yield nothing.
    EXPECT_TRUE(d.find("a").empty());
    EXPECT_TRUE(d.find("/a.b").empty());
    EXPECT_TRUE(d.find("").empty());
}

TEST(DocumentIdIndex, MillionsOfIdsOfAnyPatternInLinearTime) {
    // Sequential ids, as a document hands them out: blocks of 2^20 of them
    // once shared one run of slots, so that 5 million took minutes to index.
    // Ids alike in their low bits, and ids beyond 32 bits, spread as well.
    struct Case {
        const char* name;
        uint64_t first;
        uint64_t step;
        uint64_t count;
    };
    // The ids are first + i * step, so the first case counts up from 1, the second holds multiples
    // of 2^20, and the third starts beyond 32 bits.
    const Case cases[] = {
        {"sequential", 1, 1, 5'000'000},
        {"low bits alike", uint64_t{1} << 20, uint64_t{1} << 20, 200'000},
        {"beyond 32 bits", uint64_t{1} << 40, 1, 1'000'000},
    };
    for (const Case& c : cases) {
        IdIndex ids;
        // Each id is stored against its sequence number, which find must later return.
        for (uint64_t i = 0; i < c.count; ++i) ASSERT_TRUE(ids.insert(c.first + i * c.step, i)) << c.name;
        EXPECT_EQ(ids.size(), c.count) << c.name;
        // Samples the first, a middle and the last id. A second insert of a held id must return
        // false and leave the stored position alone.
        for (const uint64_t i : {uint64_t{0}, c.count / 3, c.count - 1}) {
            const uint32_t* pos = ids.find(c.first + i * c.step);
            ASSERT_NE(pos, nullptr) << c.name;
            EXPECT_EQ(*pos, i) << c.name;
            EXPECT_FALSE(ids.insert(c.first + i * c.step, 0)) << c.name;
        }
        // The id one step past the last inserted one must be absent.
        EXPECT_FALSE(ids.contains(c.first + c.count * c.step)) << c.name;
    }
}

}  // namespace
}  // namespace skelvane
