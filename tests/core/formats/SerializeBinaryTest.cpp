/*
 * Checks the binary crate format. Expected bytes are built with a little-endian builder and
 * compared to what serializeBinary writes, then read back with deserializeBinary. A crate is a
 * 10-byte header followed by a body. The header holds six magic bytes, a u16 version and u16
 * flags, and flag bit 0 marks a compressed body. The body holds a string table, element records,
 * connections, deletions and connection deletions, then optional tagged sections for reorders and
 * glob links. Other tests cover refused input, crateWritable's reasons, how unwritable parts are
 * flattened or dropped, round trips of random and large documents, and the serial helpers
 * underneath.
 */
#include "core/formats/SerializeBinary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/formats/Compress.h"
#include "tests/support/Bytes.h"
#include "tests/support/Values.h"

namespace skelvane {
namespace {

using test::valueOf;

using Bytes = std::vector<uint8_t>;

Path P(const char* text) { return Path(text); }

// Little-endian byte builder for expected crates.
using B = test::ByteBuilder;

// Builds the 10-byte crate header: the six magic bytes with their trailing zero, then version and
// flags as little-endian u16s. The reader refuses versions 3 and 5, so 4 is the default here.
B header(uint16_t flags = 0, uint16_t version = 4) {
    B h;
    // The string_view is given an explicit length of 6 so the embedded zero byte is kept; built
    // from the bare literal it would stop at that zero.
    for (char c : std::string_view("QELMC\0", 6)) h.u8(static_cast<uint8_t>(c));
    return h.u16(version).u16(flags);
}

// Copies text into a byte vector so expectations compare element by element against a
// ByteBuilder's bytes.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A crate with the given body after an uncompressed header.
std::string crate(const B& body) { return header().bytes(body.b).s(); }

// The end of a body with no connections, deletions or connection deletions.
B& noEdits(B& b) { return b.u32(0).u32(0).u32(0); }

// Builds a Str value, which carries its elements in strings while data stays empty. Shape and
// string count need not agree, which lets tests hand the writer mismatched shapes.
Value strValue(std::vector<uint32_t> shape, std::vector<std::string> strings) {
    Value v;
    v.dtype = DType::Str;
    v.shape = std::move(shape);
    v.data.clear();
    v.strings = std::move(strings);
    return v;
}

// An element with only a path and a type. The type defaults to "X", so many expected tables hold
// "X" at index 1, right after the first path.
Element element(const char* path, std::string type = "X") {
    Element e;
    e.path = P(path);
    e.type = std::move(type);
    return e;
}

// Writes, reads and writes again; the result equals the first write when the crate is stable. On a
// failed read the EXPECT records the failure and an empty string is returned, so the caller's
// comparison fails too instead of dereferencing an empty optional.
std::string roundTrip(const Document& d, bool compressed) {
    const auto back = deserializeBinary(serializeBinary(d, compressed));
    EXPECT_TRUE(back.has_value());
    return back ? serializeBinary(*back, compressed) : std::string();
}

// ---------------------------------------------------------------------------
// Golden bytes

TEST(SerializeBinary, EmptyDocumentIs30Bytes) {
    // An empty document still writes the five body counts (strings, elements, connections,
    // deletions, connection deletions) as zero u32s: 10 header bytes plus 20 body bytes make 30.
    const std::string bytes = serializeBinary(Document(), false);
    const B expected = header().u32(0).u32(0).u32(0).u32(0).u32(0);
    EXPECT_EQ(bytesOf(bytes), expected.b);
    EXPECT_EQ(bytes.size(), 30u);
    const auto back = deserializeBinary(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->r().elements.empty());
    EXPECT_TRUE(back->r().connections.empty());
}

// With flag bit 0 set, the body is stored as a u64 of its uncompressed length (20 here) followed
// by the compressed stream, whose exact bytes are pinned below.
TEST(SerializeBinary, EmptyDocumentCompressed) {
    // The 20 zero bytes of the body: a literal 0, then a distance-1 match of 19.
    const B expected = header(1).u64(20).u8(0x02).u8(0).u8(0).u8(0).u8(19 - 4);
    const std::string bytes = serializeBinary(Document(), true);
    EXPECT_EQ(bytesOf(bytes), expected.b);
    const auto back = deserializeBinary(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->r().elements.empty());
}

// Strings enter the table the first time the writer needs them, path before type, element by
// element. "/a" is 0, "X" is 1 and "/a/b" is 2, and the second element reuses index 1 for its
// type.
TEST(SerializeBinary, StringTableInOrderOfFirstUse) {
    Document d;
    d.insert(element("/a"));
    d.insert(element("/a/b"));
    B body;
    body.strings({"/a", "X", "/a/b"}).u32(2);
    // Each element record holds a path index, a type index, the property count, the metadata
    // count, a u8 over flag, then the counts of unset property and unset metadata names. With all
    // of them empty, a record is 25 bytes.
    body.u32(0).u32(1).u32(0).u32(0).u8(0).u32(0).u32(0);
    body.u32(2).u32(1).u32(0).u32(0).u8(0).u32(0).u32(0);
    noEdits(body);
    EXPECT_EQ(bytesOf(serializeBinary(d, false)), bytesOf(crate(body)));
}

// Fills every part of the format once, so the expected body spells out each field in order. The
// table is in order of first use across elements, connections, deletions, reorders and glob links.
TEST(SerializeBinary, EverySection) {
    Document d;
    Element a = element("/a");
    a.properties["p"].value = Value(1.5f);
    a.metadata["k"] = "v";
    a.unsetProperties.insert("q");
    a.unsetMetadata.insert("m");
    d.insert(std::move(a));
    Element b = element("/a/b");
    b.over = true;
    d.insert(std::move(b));
    d.connect(P("/a.out"), P("/a/b.in"));
    d.addDeletion(P("/d"));
    d.addConnectionDeletion(P("/a/b.in"));
    d.addReorder(P("/a"), {P("/a/b")});
    d.addGlobLink(P("/a.out"), "/*.in");

    B body;
    body.strings({"/a", "X", "p", "k", "v", "q", "m", "/a/b", "/a.out", "/a/b.in", "/d", "/*.in"});
    body.u32(2);
    body.u32(0).u32(1).u32(1);                      // path, type, one property
    body.u32(2).u8(10).u8(0).f32(1.5f).u8(0).str("");  // p: float32 scalar, no keyframes, no alias
    body.u32(1).u32(3).u32(4);                      // metadata k = v
    body.u8(0).u32(1).u32(5).u32(1).u32(6);         // def, unset q, unset m
    // The second element: path "/a/b" (7), type "X" (1), no properties or metadata, over flag 1.
    body.u32(7).u32(1).u32(0).u32(0).u8(1).u32(0).u32(0);
    body.u32(1).u32(8).u32(9);   // connection
    body.u32(1).u32(10);         // deletion
    body.u32(1).u32(9);          // connection deletion
    body.u8(1).u32(1).u32(0).u32(1).u32(7);  // reorders
    body.u8(2).u32(1).u32(8).u32(11);        // glob links
    EXPECT_EQ(bytesOf(serializeBinary(d, false)), bytesOf(crate(body)));

    // Reading the golden body and writing it again gives the same bytes, and the slot lookup finds
    // the connection's source in what was read.
    const auto back = deserializeBinary(crate(body));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(serializeBinary(*back, false), crate(body));
    EXPECT_EQ(back->findIncoming(P("/a/b.in")), P("/a.out"));
    ASSERT_EQ(back->r().reorders.size(), 1u);
    EXPECT_EQ(back->r().reorders[0].order, std::vector<Path>{P("/a/b")});

    // The compressed crate holds the compressed form of the same body.
    const std::string packed = serializeBinary(d, true);
    // The compressed crate differs from the plain one only in flag 1 and in passing the same body
    // through compress.
    EXPECT_EQ(packed, header(1).s() + compress(body.s()));
    const auto back2 = deserializeBinary(packed);
    ASSERT_TRUE(back2.has_value());
    EXPECT_EQ(serializeBinary(*back2, false), crate(body));
}

// Covers keyframes with handles, a Str keyframe value, a Float16 value and a value with a zero
// dimension. The expected table lists property names as "s", "x", "z" although they were added as
// "x", "s", "z", so properties are written in name order.
TEST(SerializeBinary, KeyframesAndValueEncodings) {
    Document d;
    Element e = element("/e", "T");
    Property& p = e.properties["x"];
    p.value = Value(2.0);
    p.typeName = "vec3f";
    p.samples.emplace();
    p.samples->set(0.0, Value(0.0f), Interp::Held);
    // Free handles with one left pair and no right pair, attached to the keyframe at time 0 set
    // just above.
    p.samples->setHandles(0.0, HandleType::Free, {{-0.5, 1.0}}, {});
    p.samples->set(1.0, Value(std::string("hi")), Interp::Bezier);
    p.samples->setHandles(1.0, HandleType::Aligned, {}, {{0.25, std::numeric_limits<double>::quiet_NaN()}});
    // Four bytes for two Float16 elements, taken as raw bits.
    e.properties["s"].value = valueOf(DType::Float16, {2}, {0x00, 0x7E, 0x00, 0x3C});
    // A 0 x 4294967295 shape holds zero elements, so the data is empty even though the second
    // dimension is the u32 maximum.
    e.properties["z"].value = valueOf(DType::Int16, {0, 0xFFFFFFFFu}, {});
    d.insert(std::move(e));

    B body;
    // Table, one element, path 0, type 1 ("T"), three properties.
    body.strings({"/e", "T", "s", "x", "z"}).u32(1).u32(0).u32(1).u32(3);
    // "s": float16 bits kept as they are (a NaN included).
    body.u32(2).u8(13).u8(1).u32(2).u8(0x00).u8(0x7E).u8(0x00).u8(0x3C).u8(0).str("");
    // "x": float64 2.0 with two keyframes.
    body.u32(3).u8(11).u8(0).f64(2.0).u8(1).u32(2);
    // Keyframe at time 0: float32 0.0 (code 10, rank 0), interp 0 (Held), handle 3 (Free), one
    // left pair, no right pairs.
    body.f64(0.0).u8(10).u8(0).f32(0.0f).u8(0).u8(3).u32(1).f64(-0.5).f64(1.0).u32(0);
    // Keyframe at time 1: a Str scalar (code 12) "hi", interp 2 (Bezier), handle 2 (Aligned), no
    // left pairs, one right pair carrying the NaN.
    body.f64(1.0).u8(12).u8(0).str("hi").u8(2).u8(2).u32(0).u32(1).f64(0.25).f64(std::numeric_limits<double>::quiet_NaN());
    // After its keyframes, the property record closes with its type name, written with str like
    // the table's strings.
    body.str("vec3f");
    // "z": a value without elements.
    body.u32(4).u8(3).u8(2).u32(0).u32(0xFFFFFFFFu).u8(0).str("");
    // No metadata, over flag 0, no unset names.
    body.u32(0).u8(0).u32(0).u32(0);
    noEdits(body);
    EXPECT_EQ(bytesOf(serializeBinary(d, false)), bytesOf(crate(body)));

    const auto back = deserializeBinary(crate(body));
    ASSERT_TRUE(back.has_value());
    const Element* e2 = back->element(P("/e"));
    ASSERT_NE(e2, nullptr);
    // The Float16 bits come back untouched, the NaN pattern included.
    EXPECT_EQ(e2->properties.at("s").value.data, (Bytes{0x00, 0x7E, 0x00, 0x3C}));
    EXPECT_EQ(e2->properties.at("z").value.shape, (std::vector<uint32_t>{0, 0xFFFFFFFFu}));
    const Property& x = e2->properties.at("x");
    EXPECT_EQ(x.typeName, "vec3f");
    ASSERT_TRUE(x.samples.has_value());
    ASSERT_EQ(x.samples->keyframes.size(), 2u);
    EXPECT_EQ(x.samples->keyframes[0].handle, HandleType::Free);
    EXPECT_EQ(x.samples->keyframes[0].left, (Handles{{-0.5, 1.0}}));
    ASSERT_EQ(x.samples->keyframes[1].right.size(), 1u);
    EXPECT_EQ(x.samples->keyframes[1].right[0].first, 0.25);
    // isnan is used because a NaN never compares equal to itself.
    EXPECT_TRUE(std::isnan(x.samples->keyframes[1].right[0].second));
}

// Float32 and float64 elements and handles keep their bits: infinities, NaN
// payloads and the sign of zero. A keyframe time that is not finite (which
// the model never holds) is still written as 0.
TEST(SerializeBinary, FloatsKeepTheirBits) {
    const double inf = std::numeric_limits<double>::infinity();
    const double payload = std::bit_cast<double>(0xFFF0000000000123ull);  // a negative signalling NaN
    const std::vector<uint32_t> f32 = {0x3F800000u, 0x7FA00001u, 0xFF800000u, 0x80000000u, 0xFFC00000u};
    Document d;
    Element e = element("/e");
    // Five float32 bit patterns are given as u32s and turned into bytes, so the comparison is on
    // bits rather than on float equality.
    e.properties["f"].value = valueOf(DType::Float32, {5}, test::bytesOf(f32));
    e.properties["g"].value = Value(payload);
    e.properties["k"].value = Value(1.0f);
    // The keyframe's time is NaN. Its value and its left handle carry the NaN payload and an
    // infinity.
    e.properties["k"].samples.emplace().keyframes.push_back(
        Keyframe{std::numeric_limits<double>::quiet_NaN(), Value(payload), Interp::Linear, HandleType::Auto,
                 {{inf, payload}}, {}});
    d.insert(std::move(e));
    // Both the plain and the compressed crate must keep every bit.
    for (const bool packed : {false, true}) {
        const std::string bytes = serializeBinary(d, packed);
        const auto back = deserializeBinary(bytes);
        ASSERT_TRUE(back.has_value());
        const Element* e2 = back->element(P("/e"));
        ASSERT_NE(e2, nullptr);
        EXPECT_EQ(e2->properties.at("f").value, valueOf(DType::Float32, {5}, test::bytesOf(f32)));
        EXPECT_EQ(e2->properties.at("g").value, Value(payload));
        const Keyframe& k = e2->properties.at("k").samples->keyframes.at(0);
        EXPECT_EQ(k.time, 0.0);
        EXPECT_EQ(k.value, Value(payload));
        ASSERT_EQ(k.left.size(), 1u);
        EXPECT_EQ(k.left[0].first, inf);
        // Compared as bits, because NaN never equals itself and the payload is what is under test.
        EXPECT_EQ(std::bit_cast<uint64_t>(k.left[0].second), 0xFFF0000000000123ull);
        // Writing what was read gives identical bytes, so a NaN time stored as 0 stays 0.
        EXPECT_EQ(serializeBinary(*back, packed), bytes);
    }
}

// With only a glob link, the body holds the empty counts and then only a tag 2 section. No tag 1
// section appears, so a section with no entries is left out entirely.
TEST(SerializeBinary, SectionsOnlyWhenPresent) {
    Document d;
    d.addGlobLink(P("/s.out"), "/*.in");
    B body;
    body.strings({"/s.out", "/*.in"}).u32(0);
    noEdits(body).u8(2).u32(1).u32(0).u32(1);
    EXPECT_EQ(bytesOf(serializeBinary(d, false)), bytesOf(crate(body)));
}

// The same five connections, added forwards and in reverse, write identical crates, and the reader
// lists them by target path.
TEST(SerializeBinary, InsertionOrderOfConnectionsDoesNotMatter) {
    Document a, b;
    const std::vector<std::pair<const char*, const char*>> conns = {
        {"/x.o", "/b.i"}, {"/a.o", "/a.i"}, {"/z.o", "/a/b.i"}, {"/y.o", "/a.j"}, {"/ab.o", "/a_.i"}};
    for (const auto& [f, t] : conns) a.connect(P(f), P(t));
    for (auto it = conns.rbegin(); it != conns.rend(); ++it) b.connect(P(it->first), P(it->second));
    EXPECT_EQ(serializeBinary(a, false), serializeBinary(b, false));

    const auto back = deserializeBinary(serializeBinary(a, false));
    ASSERT_TRUE(back.has_value());
    std::vector<std::string> targets;
    for (const Connection& c : back->r().connections) targets.push_back(c.to.str());
    // Path order: segment by segment, shorter first; a property after none.
    EXPECT_EQ(targets, (std::vector<std::string>{"/a.i", "/a.j", "/a/b.i", "/a_.i", "/b.i"}));
}

// The first glob link that matches a slot feeds it, so the crate keeps the
// links in the document's order, and the reader adds them in file order
// (crates that hold them sorted by source read as they always did).
TEST(SerializeBinary, GlobLinksKeepTheirOrder) {
    using Links = std::vector<std::pair<const char*, const char*>>;
    // Each case is a list of (source, pattern) pairs added in that order. In the first two, source
    // order runs against insertion order one way and the other. The third mixes repeated and
    // different sources, and the fourth repeats one pair exactly.
    const Links cases[] = {
        {{"/master.out", "/lights/*.intensity"}, {"/fallback.out", "/**.intensity"}},  // sources sort the other way
        {{"/alpha.out", "/lights/*.intensity"}, {"/omega.out", "/**.intensity"}},      // sources sort this way
        {{"/s.o", "/b"}, {"/s.o", "/a\xff"}, {"/s.o", "/a"}, {"/r.o", "/z"}, {"/s.o", "/ab"}},
        {{"/s.o", "/*.i"}, {"/r.o", "/*.i"}, {"/s.o", "/*.i"}},  // a repeat keeps its place
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(k);
        const Links& links = cases[k];
        Document d;
        std::vector<GlobLink> want;
        for (const auto& [source, target] : links) {
            d.addGlobLink(P(source), target);
            want.push_back({P(source), target});
        }
        for (const bool packed : {false, true}) {
            const std::string bytes = serializeBinary(d, packed);
            const auto back = deserializeBinary(bytes);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(back->r().globLinks, want);
            // Both documents must pick the same feeding source for this slot, which depends on
            // link order.
            EXPECT_EQ(back->findIncoming(P("/lights/key.intensity")), d.findIncoming(P("/lights/key.intensity")));
            EXPECT_EQ(serializeBinary(*back, packed), bytes);
        }
    }

    // The bytes: texts in order of first use, the pairs as listed. The same
    // section with the pairs the other way round reads the other way round.
    Document d;
    d.addGlobLink(P("/master.out"), "/lights/*.intensity");
    d.addGlobLink(P("/fallback.out"), "/**.intensity");
    // Builds the glob-link body with the pairs as inserted (master first) or sorted by source
    // (fallback first). The table is the same in both; only the index pairs swap.
    const auto body = [](bool sorted) {
        B b;
        b.strings({"/master.out", "/lights/*.intensity", "/fallback.out", "/**.intensity"}).u32(0);
        noEdits(b).u8(2).u32(2);
        return sorted ? b.u32(2).u32(3).u32(0).u32(1) : b.u32(0).u32(1).u32(2).u32(3);
    };
    // The writer produces the insertion-order form.
    EXPECT_EQ(bytesOf(serializeBinary(d, false)), bytesOf(crate(body(false))));
    for (const bool sorted : {false, true}) {
        const auto back = deserializeBinary(crate(body(sorted)));
        ASSERT_TRUE(back.has_value());
        // Read in file order, the sorted body makes "/fallback.out" the first match, and the other
        // body makes it "/master.out".
        EXPECT_EQ(back->findIncoming(P("/lights/key.intensity")), P(sorted ? "/fallback.out" : "/master.out"));
        ASSERT_EQ(back->r().globLinks.size(), 2u);
        EXPECT_EQ(back->r().globLinks[0].source, P(sorted ? "/fallback.out" : "/master.out"));
    }
}

// Targets that share a long prefix and differ within their first 8 bytes
// after it, only after those, or by one being the start of another: the
// crate lists them in text order whatever the order of connecting.
TEST(SerializeBinary, ConnectionsWithSharedPrefixesAreInTextOrder) {
    // Twelve targets chosen around prefix ties: "node.in" against "node.inx", "node_1" against
    // "node_10", three names that tie for eight bytes past the shared prefix, and a shorter
    // "no.i".
    const std::vector<std::string> targets = {
        "/scene/group/node.in",         "/scene/group/node.inx",         "/scene/group/node_1.in",
        "/scene/group/node_10.in",      "/scene/group/node_2.in",        "/scene/group/nodeAAAAAAAA1.in",
        "/scene/group/nodeAAAAAAAA2.in", "/scene/group/nodeAAAAAAAA.in", "/scene/group/no.i",
        "/scene/group/node/x.in",       "/scene/group/nodf.in",
        "/scene/group/node_1/deeper_still.in"};
    // Five shuffles from a fixed seed. Sources cycle over three names, so the listed order cannot
    // come from the sources.
    std::vector<size_t> order(targets.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::mt19937 rng(3);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(order.begin(), order.end(), rng);
        Document d;
        for (size_t i : order) d.connect(Path("/src.o" + std::to_string(i % 3)), Path(targets[i]));
        const auto back = deserializeBinary(serializeBinary(d, false));
        ASSERT_TRUE(back.has_value());
        std::vector<std::string> read;
        for (const Connection& c : back->r().connections) read.push_back(c.to.str());
        std::vector<std::string> expected = targets;
        // std::sort on std::string gives plain byte order, which the crate must match.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(read, expected);
    }
}

// Many targets whose keys tie over several 8-byte steps (numbered groups and
// nodes of varying width under long names), connected in random order.
TEST(SerializeBinary, ManyConnectionsAreInTextOrder) {
    // 600 distinct targets from a fixed seed: group numbers 0-39, node numbers below either 10 or
    // 100000, some under a child, and one of two slot names.
    std::mt19937 rng(11);
    std::set<std::string> targets;
    while (targets.size() < 600) {
        std::string t = "/scene/group_" + std::to_string(rng() % 40) + "/node_with_a_long_name_" +
                        std::to_string(rng() % (rng() % 2 ? 10 : 100000));
        if (rng() % 3 == 0) t += "/child_" + std::to_string(rng() % 7);
        targets.insert(t + (rng() % 2 ? ".in" : ".input_slot"));
    }
    std::vector<std::string> shuffled(targets.begin(), targets.end());
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    Document d;
    for (size_t i = 0; i < shuffled.size(); ++i) d.connect(Path("/src.o" + std::to_string(i % 5)), Path(shuffled[i]));
    const auto back = deserializeBinary(serializeBinary(d, false));
    ASSERT_TRUE(back.has_value());
    std::vector<std::string> read;
    for (const Connection& c : back->r().connections) read.push_back(c.to.str());
    // The set iterates in byte order, the order expected from the reader.
    EXPECT_EQ(read, std::vector<std::string>(targets.begin(), targets.end()));
}

// Children lists in document order when the elements of parents interleave.
TEST(SerializeBinary, ReadBackChildrenOfInterleavedParents) {
    // Elements of /a, /b and their descendants interleave in insertion order, and the children
    // lists of both documents must agree for each parent.
    Document d;
    for (const char* p : {"/a", "/b", "/a/x", "/b/y", "/a/z", "/a/z/q", "/a/w", "/b/v", "/b/y/r", "/c"})
        d.insert(element(p));
    const auto back = deserializeBinary(serializeBinary(d, false));
    ASSERT_TRUE(back.has_value());
    for (const char* p : {"/", "/a", "/b", "/a/z", "/b/y", "/c"})
        EXPECT_EQ(back->children(Path(p)), d.children(Path(p))) << p;
    // Children of /a keep insertion order, not name order, since z comes before w.
    EXPECT_EQ(back->children(Path("/a")), (std::vector<Path>{Path("/a/x"), Path("/a/z"), Path("/a/w")}));
}

// The stored ids 40 and 7 are ignored: the reader numbers elements 1, 2, ... in crate order. A
// present but empty keyframe list reads back as no keyframes at all.
TEST(SerializeBinary, ReadBackNumbersElementsAndDropsEmptyKeyframeLists) {
    Document d;
    Element a = element("/a");
    a.id = 40;
    a.properties["p"].samples.emplace();  // present but empty
    d.insert(std::move(a));
    Element b = element("/b");
    b.id = 7;
    d.insert(std::move(b));
    const auto back = deserializeBinary(serializeBinary(d, false));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->r().elements[0].id, 1u);
    EXPECT_EQ(back->r().elements[1].id, 2u);
    EXPECT_FALSE(back->r().elements[0].properties.at("p").samples.has_value());
}

// ---------------------------------------------------------------------------
// Reader failures

// A body with one element "/a" of type "X" and one property "p" whose value
// and keyframes are `prop` (name index 2).
B oneProperty(const B& prop) {
    // Table "/a", "X", "p", then one element with path 0, type 1 and one property named 2 whose
    // encoded value and keyframes come from prop. After that come no metadata, over flag 0, no
    // unset names, and the three empty edit counts.
    B b;
    b.strings({"/a", "X", "p"}).u32(1).u32(0).u32(1).u32(1).u32(2).bytes(prop.b);
    b.u32(0).u8(0).u32(0).u32(0);
    return noEdits(b);
}

TEST(SerializeBinary, ReaderRefusesMalformedCrates) {
    // The five zero counts form the smallest body that reads; the section cases build on it.
    const B empty = B().u32(0).u32(0).u32(0).u32(0).u32(0);
    B keyframe;  // a float32 property with one keyframe at time 0; interp and handle follow
    // Code 10 scalar 1.0, then keyframe flag 1, one keyframe at time 0 holding a code 10 scalar
    // 2.0. Each case appends the interp, the handle, the two handle-pair counts and the type name.
    keyframe.u8(10).u8(0).f32(1).u8(1).u32(1).f64(0).u8(10).u8(0).f32(2);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case breaks one rule and must be refused. "9 bytes" stops inside the 10-byte header.
    // The string-index case points the type at index 1 of a one-string table. The dimension case
    // multiplies 0xFFFFFFFF by itself and by 3, which passes 2^64. The short-data case claims 100
    // elements but gives 4 bytes. The element-count case gives 31 bytes where two 25-byte records
    // are needed.
    const std::vector<Case> cases = {
        {"version 3", header(0, 3).bytes(empty.b).s()},
        {"version 5", header(0, 5).bytes(empty.b).s()},
        {"9 bytes", header().s().substr(0, 9)},
        {"header without body", header().s()},
        {"wrong magic", "QELMD" + header().s().substr(5) + empty.s()},
        {"magic without zero byte", "QELMCX" + header().s().substr(6) + empty.s()},
        {"tag 1 without count", crate(B(empty).u8(1))},
        {"tag 2 without count", crate(B(empty).u8(2))},
        {"tag 0", crate(B(empty).u8(0))},
        {"tag 3", crate(B(empty).u8(3).u32(0))},
        {"bytes after a section", crate(B(empty).u8(1).u32(0).u8(0xEE))},
        {"string index equal to the count", crate(noEdits(B().strings({"/a"}).u32(1).u32(0).u32(1)))},
        {"path that does not parse", crate(noEdits(B().strings({"a/b", "X"}).u32(1).u32(0).u32(1).u32(0).u32(0)
                                                       .u8(0).u32(0).u32(0)))},
        {"two elements with one path",
         crate(noEdits(B().strings({"/a", "X"}).u32(2).u32(0).u32(1).u32(0).u32(0).u8(0).u32(0).u32(0)
                           .u32(0).u32(1).u32(0).u32(0).u8(0).u32(0).u32(0)))},
        {"same element path with a property part",
         crate(noEdits(B().strings({"/a", "X", "/a.p"}).u32(2).u32(0).u32(1).u32(0).u32(0).u8(0).u32(0).u32(0)
                           .u32(2).u32(1).u32(0).u32(0).u8(0).u32(0).u32(0)))},
        {"interpolation 3", crate(oneProperty(B(keyframe).u8(3).u8(0).u32(0).u32(0).str("")))},
        {"handle type 4", crate(oneProperty(B(keyframe).u8(1).u8(4).u32(0).u32(0).str("")))},
        {"rank 17", crate(oneProperty(B().u8(6).u8(17).bytes(Bytes(17 * 4, 1)).u8(0).str("")))},
        {"element type 14", crate(oneProperty(B().u8(14).u8(0).u8(0).u8(0).str("")))},
        {"dimension product past 64 bits",
         crate(oneProperty(B().u8(6).u8(3).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(3).u8(0).str("")))},
        {"value bytes missing", crate(oneProperty(B().u8(4).u8(1).u32(100).u32(7)))},
        {"string count above its bound", crate(B().u32(1))},
        {"string longer than the rest", crate(B().u32(1).u32(100).u32(0).u32(0).u32(0))},
        {"element count above its bound", crate(B().u32(0).u32(2).bytes(Bytes(31, 0)))},
        {"property count above its bound",
         crate(B().strings({"/a", "X"}).u32(1).u32(0).u32(1).u32(3).bytes(Bytes(20, 0)))},
        {"compressed body that does not decompress", header(1).u64(100).u8(0).s()},
        {"compressed body with bytes missing", header(1).bytes(bytesOf(compress(empty.s()).substr(0, 10))).s()},
        {"deletion that does not parse", crate(B().strings({"x"}).u32(0).u32(0).u32(1).u32(0).u32(0))},
        {"connection index past the table", crate(B().strings({"/a.o"}).u32(0).u32(1).u32(0).u32(1).u32(0).u32(0))},
        {"glob-link source that does not parse",
         crate(B().strings({"a", "/b"}).u32(0).u32(0).u32(0).u32(0).u8(2).u32(1).u32(0).u32(1))},
        {"reorder child that does not parse",
         crate(B().strings({"/p", "c"}).u32(0).u32(0).u32(0).u32(0).u8(1).u32(1).u32(0).u32(1).u32(1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(deserializeBinary(c.bytes).has_value());
    }
    // The empty body itself reads, so each case fails for its own reason.
    EXPECT_TRUE(deserializeBinary(crate(empty)).has_value());
    // A keyframe with interp 2 and handle 3 reads, so the interp-3 and handle-4 cases are refused
    // only for those codes.
    EXPECT_TRUE(deserializeBinary(crate(oneProperty(B(keyframe).u8(2).u8(3).u32(0).u32(0).str("")))).has_value());
}

TEST(SerializeBinary, ReaderAcceptsWhatThePartAllows) {
    // Unused and repeated strings; a connection without property parts is
    // dropped; flag bits other than bit 0 are ignored; a second reorder
    // section adds entries and replaces one for the same parent.
    B body;
    // Indices 0 and 2 both hold "/a", and "unused" is never referenced.
    body.strings({"/a", "/b", "/a", "unused", "/p", "/q", "/a.o", "/b.i"}).u32(0);
    // Two connections: "/a" -> "/b", which has no property parts and is dropped by the reader, and
    // "/a.o" -> "/b.i".
    body.u32(2).u32(0).u32(1).u32(6).u32(7);
    // No deletions and no connection deletions.
    body.u32(0).u32(0);
    // First reorder section: "/p" ordered as ["/a"], and "/q" with no children.
    body.u8(1).u32(2).u32(4).u32(1).u32(0).u32(5).u32(0);
    // Second section: "/p" again, now with ["/b", "/a"]. This replaces the first order for "/p",
    // while "/q" stays second.
    body.u8(1).u32(1).u32(4).u32(2).u32(1).u32(2);
    // 0xFFFE sets every flag bit except bit 0, so the body is still read as uncompressed.
    for (uint16_t flags : {0, 0xFFFE}) {
        const auto d = deserializeBinary(header(flags).bytes(body.b).s());
        ASSERT_TRUE(d.has_value());
        ASSERT_EQ(d->r().connections.size(), 1u);
        EXPECT_EQ(d->r().connections[0].to, P("/b.i"));
        ASSERT_EQ(d->r().reorders.size(), 2u);
        EXPECT_EQ(d->r().reorders[0].parent, P("/p"));
        EXPECT_EQ(d->r().reorders[0].order, (std::vector<Path>{P("/b"), P("/a")}));
        EXPECT_EQ(d->r().reorders[1].parent, P("/q"));
    }
}

TEST(SerializeBinary, ARepeatedNameOrKeyKeepsTheLaterEntryWhole) {
    // Property "p" twice, first keyframed with a type name, then plain; key
    // "k" twice. Nothing of the earlier property survives into the later one.
    B body;
    // Two properties and two metadata pairs follow the element's path and type.
    body.strings({"/a", "X", "p", "k", "v1", "v2"}).u32(1).u32(0).u32(1).u32(2);
    // First "p": scalar 1.0 with one keyframe (interp 2, handle 3, no handles) and type name
    // "color3f".
    body.u32(2).u8(10).u8(0).f32(1).u8(1).u32(1).f64(0).u8(10).u8(0).f32(2).u8(2).u8(3).u32(0).u32(0).str("color3f");
    // Second "p": scalar 5.0, no keyframes, empty type name.
    body.u32(2).u8(10).u8(0).f32(5).u8(0).str("");
    // Metadata count 2: "k" = "v1", then "k" = "v2".
    body.u32(2).u32(3).u32(4).u32(3).u32(5);
    // Over flag 0 and no unset names.
    body.u8(0).u32(0).u32(0);
    const auto d = deserializeBinary(crate(noEdits(body)));
    ASSERT_TRUE(d.has_value());
    const Element& a = d->r().elements.at(0);
    ASSERT_EQ(a.properties.size(), 1u);
    const Property& p = a.properties.at("p");
    EXPECT_EQ(p.value, Value(5.f));
    EXPECT_FALSE(p.samples.has_value());
    EXPECT_EQ(p.typeName, "");
    EXPECT_EQ(a.metadata, (MetadataMap{{"k", "v2"}}));
}

// Each of the five body counts is set to 0xFFFFFFFF in turn while the rest stay zero. The body
// holds only 20 bytes, so every such crate must be refused.
TEST(SerializeBinary, ForgedCountsDoNotAllocate) {
    // Every count at its largest value in a tiny crate fails at once.
    for (int at = 0; at < 5; ++at) {
        B body;
        for (int k = 0; k < 5; ++k) body.u32(k == at ? 0xFFFFFFFFu : 0);
        EXPECT_FALSE(deserializeBinary(crate(body)).has_value()) << at;
    }
    // A str value claiming 2^32 - 1 strings, and a uint64 value of 2^40 elements.
    EXPECT_FALSE(deserializeBinary(crate(oneProperty(B().u8(12).u8(1).u32(0xFFFFFFFFu)))).has_value());
    // 2^20 by 2^20 gives 2^40 elements of 8 bytes each, far beyond the few bytes present.
    EXPECT_FALSE(deserializeBinary(crate(oneProperty(B().u8(9).u8(2).u32(1u << 20).u32(1u << 20)))).has_value());
}

TEST(SerializeBinary, TextCopiedFromTheTableIsBounded) {
    // One long text referenced by many metadata pairs: a 155 kB crate that
    // would copy 131 MB of text out of its table is refused; a moderate
    // reuse reads.
    auto crateWith = [](uint32_t textSize, uint32_t elements) {
        B b;
        b.u32(2 + elements).str(std::string(textSize, 'v')).str("k");
        for (uint32_t n = 0; n < elements; ++n) b.str("/e" + std::to_string(n));
        b.u32(elements);
        for (uint32_t n = 0; n < elements; ++n)
            b.u32(2 + n).u32(1).u32(0).u32(1).u32(1).u32(0).u8(0).u32(0).u32(0);
        return crate(noEdits(b));
    };
    // 64 KiB times 2000 references comes to about 131 MB of copied text from a crate of about 155
    // kB. It must be refused, and within the time bound.
    const std::string huge = crateWith(64 << 10, 2000);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(deserializeBinary(huge).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    // 1000 bytes times 2000 references is 2 MB, which is read.
    const auto ok = deserializeBinary(crateWith(1000, 2000));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->r().elements.size(), 2000u);
}

// Keyframe records, deletions and reorders out of order, repeated, and at
// non-finite times read as the document operations would leave them.
TEST(SerializeBinary, ReaderMatchesTheDocumentOperations) {
    // Eight keyframe records with repeated times (3 twice, and -0.0 against 0.0), a NaN time and a
    // huge finite time. The expected result is whatever set and setHandles build from the same
    // records in the same order.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Rec {
        double time;
        float value;
        uint8_t interp, handle;
        double dt;
    };
    const std::vector<Rec> recs = {{3, 1, 1, 0, 0.1}, {1, 2, 2, 3, 0.2},  {nan, 3, 0, 1, 0.3},
                                   {3, 4, 0, 2, 0.4}, {-0.0, 5, 1, 1, 0.5}, {0.0, 6, 2, 0, 0.6},
                                   {2, 7, 1, 0, 0.7}, {1e300, 8, 1, 0, 0.8}};
    B prop;
    prop.u8(10).u8(0).f32(0).u8(1).u32(static_cast<uint32_t>(recs.size()));
    TimeSamples expected;
    for (const Rec& r : recs) {
        // Each record holds a time, a float32 scalar value, the interp, the handle, one left pair
        // (dt, 1) and no right pairs.
        prop.f64(r.time).u8(10).u8(0).f32(r.value).u8(r.interp).u8(r.handle).u32(1).f64(r.dt).f64(1).u32(0);
        expected.set(r.time, Value(r.value), static_cast<Interp>(r.interp));
        expected.setHandles(r.time, static_cast<HandleType>(r.handle), {{r.dt, 1.0}}, {});
    }
    prop.str("");
    const auto d = deserializeBinary(crate(oneProperty(prop)));
    ASSERT_TRUE(d.has_value());
    const TimeSamples& got = *d->element(P("/a"))->properties.at("p").samples;
    EXPECT_EQ(got, expected);
    // Five keyframes remain, at times 3, 1, zero, 2 and 1e300 once each: the NaN record adds none,
    // and the repeated times merge.
    ASSERT_EQ(got.keyframes.size(), 5u);
    EXPECT_TRUE(std::signbit(got.keyframes[0].time));  // the first record's -0.0 stays

    // Deletions and connection deletions given in reverse, with repeats.
    B body;
    // Table "/c", "/b.x", "/a", "/b"; no elements and no connections.
    body.strings({"/c", "/b.x", "/a", "/b"}).u32(0).u32(0);
    // Five deletions: "/c", "/b.x", "/a", "/b", "/c". They read back sorted and without the
    // repeat, and "/b.x", which has a property part, is not among them.
    body.u32(5).u32(0).u32(1).u32(2).u32(3).u32(0);
    // Three connection deletions: "/b.x", "/c", "/b.x". They read back sorted, with the repeat
    // merged.
    body.u32(3).u32(1).u32(0).u32(1);
    const auto e = deserializeBinary(crate(body));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->r().deletions, (std::vector<Path>{P("/a"), P("/b"), P("/c")}));
    EXPECT_EQ(e->r().connectionDeletions, (std::vector<Path>{P("/b.x"), P("/c")}));
}

// Gives the reader input in descending and repeated order, at sizes where quadratic work would
// show, and bounds the whole test at 20 seconds.
TEST(SerializeBinary, HostileOrderDoesNotTakeQuadraticTime) {
    const auto t0 = std::chrono::steady_clock::now();
    // 100000 deletions in descending order.
    const uint32_t n = 100000;
    B dels;
    dels.u32(n);
    // Strings "/d100000" down to "/d1", each deleted once in table order.
    for (uint32_t k = 0; k < n; ++k) dels.str("/d" + std::to_string(n - k));
    dels.u32(0).u32(0).u32(n);
    for (uint32_t k = 0; k < n; ++k) dels.u32(k);
    dels.u32(0);
    const auto d = deserializeBinary(crate(dels));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->r().deletions.size(), n);
    EXPECT_TRUE(std::is_sorted(d->r().deletions.begin(), d->r().deletions.end()));

    // 50000 keyframes in descending time.
    B prop;
    prop.u8(10).u8(0).f32(0).u8(1).u32(n / 2);
    // Each keyframe has time n - k, a one-byte scalar of code 6 with value 1, interp 1, handle 0
    // and no handle pairs.
    for (uint32_t k = 0; k < n / 2; ++k) prop.f64(n - k).u8(6).u8(0).u8(1).u8(1).u8(0).u32(0).u32(0);
    prop.str("");
    const auto k = deserializeBinary(crate(oneProperty(prop)));
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->element(P("/a"))->properties.at("p").samples->keyframes.size(), n / 2);

    // 50000 connections into distinct slots, then 50000 more into the first.
    const uint32_t m = 50000;
    B conns;
    // Table: "/s.o", then "/t0.i" to "/t49999.i".
    conns.u32(m + 1).str("/s.o");
    for (uint32_t j = 0; j < m; ++j) conns.str("/t" + std::to_string(j) + ".i");
    // No elements, then 100000 connections.
    conns.u32(0).u32(2 * m);
    for (uint32_t j = 0; j < m; ++j) conns.u32(0).u32(1 + j);
    for (uint32_t j = 0; j < m; ++j) conns.u32(0).u32(1);
    // No deletions and no connection deletions.
    conns.u32(0).u32(0);
    const auto c = deserializeBinary(crate(conns));
    ASSERT_TRUE(c.has_value());
    ASSERT_EQ(c->r().connections.size(), m);
    // The repeats into "/t0.i" leave one connection for it, placed last. The others keep their
    // file order, so "/t1.i" comes first.
    EXPECT_EQ(c->r().connections.back().to, P("/t0.i"));
    EXPECT_EQ(c->r().connections.front().to, P("/t1.i"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

// ---------------------------------------------------------------------------
// What the writer cannot store as it is

TEST(SerializeBinary, StrValuesAreStoredAsTheListOfTheirStrings) {
    // Str values whose shapes don't match their string counts.
    Document d;
    Element e = element("/e");
    e.properties["lines"].value = strValue({0}, {"a", "", "ccc"});
    e.properties["none"].value = strValue({0}, {});
    e.properties["short"].value = strValue({2, 2}, {"x"});
    d.insert(std::move(e));
    std::string why;
    EXPECT_TRUE(crateWritable(d, &why)) << why;
    for (bool packed : {false, true}) {
        const auto back = deserializeBinary(serializeBinary(d, packed));
        ASSERT_TRUE(back.has_value());
        const Element* e2 = back->element(P("/e"));
        // Each value reads back as a one-dimensional list as long as its strings: {0} with three
        // strings becomes {3}, and {2, 2} with one string becomes {1}.
        EXPECT_EQ(e2->properties.at("lines").value, strValue({3}, {"a", "", "ccc"}));
        EXPECT_EQ(e2->properties.at("none").value, strValue({0}, {}));
        EXPECT_EQ(e2->properties.at("short").value, strValue({1}, {"x"}));
    }
}

TEST(SerializeBinary, HandleTypesOutsideTheListAreWrittenAsAuto) {
    Document d;
    Element e = element("/e");
    Keyframe k;
    // Handle codes 7 and -1 fall outside the four known handle types, yet crateWritable still
    // accepts the document.
    k.handle = static_cast<HandleType>(7);
    e.properties["p"].samples.emplace().keyframes.push_back(k);
    k.time = 1;
    k.handle = static_cast<HandleType>(-1);
    k.interp = static_cast<Interp>(9);  // written as Linear
    e.properties["p"].samples->keyframes.push_back(k);
    d.insert(std::move(e));
    EXPECT_TRUE(crateWritable(d, nullptr));
    const auto back = deserializeBinary(serializeBinary(d, false));
    ASSERT_TRUE(back.has_value());
    const auto& ks = back->element(P("/e"))->properties.at("p").samples->keyframes;
    ASSERT_EQ(ks.size(), 2u);
    EXPECT_EQ(ks[0].handle, HandleType::Auto);
    EXPECT_EQ(ks[1].handle, HandleType::Auto);
    EXPECT_EQ(ks[1].interp, Interp::Linear);
}

// Element paths are checked a few elements ahead of the rest; the reason
// given is still the one of the first element at fault, in document order.
TEST(SerializeBinary, WritabilityReportsTheFirstElementAtFault) {
    // Eight elements. The one at index bad gets a path segment with a blank. The one at faultAt
    // gets two data bytes for an Int8 scalar, so its data doesn't match its shape. A faultAt of 8
    // puts that mismatch on no element.
    auto withBadPathAt = [](size_t bad, size_t faultAt) {
        Document d;
        for (size_t k = 0; k < 8; ++k) {
            Element e = element(("/e" + std::to_string(k)).c_str());
            if (k == bad) e.path = Path({"e x"}, std::nullopt);
            if (k == faultAt) e.properties["p"].value = valueOf(DType::Int8, {}, {1, 2});
            d.insert(std::move(e));
        }
        return d;
    };
    const std::string badPath = "element path '/e x' is not a valid path";
    const std::string fault = "' property 'p': value data does not match its shape";
    struct Case {
        size_t bad, faultAt;
        std::string why;
    };
    // Whichever problem comes first in document order is reported. A bad path at 2 wins over a
    // data mismatch at 3, and a mismatch at 2 wins over a bad path at 3 or 6.
    const Case cases[] = {
        {0, 7, badPath},
        {2, 3, badPath},
        {3, 2, "element '/e2" + fault},
        {6, 2, "element '/e2" + fault},
        {7, 0, "element '/e0" + fault},
        {7, 8, badPath},  // no fault
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(crateWritable(withBadPathAt(c.bad, c.faultAt), &why));
        EXPECT_EQ(why, c.why) << c.bad << " " << c.faultAt;
    }
}

TEST(SerializeBinary, UnwritableDocumentsAreRefusedYetStillWriteLoadableCrates) {
    struct Case {
        const char* what;
        Document doc;
        const char* why;
    };
    // Builds "/e" with property "p", holding v as its value or as the value of its only keyframe,
    // followed by a plain "/f".
    auto withValue = [](Value v, bool inKeyframe = false) {
        Document d;
        Element e = element("/e");
        if (inKeyframe) {
            e.properties["p"].samples.emplace().set(0.0, std::move(v), Interp::Linear);
        } else {
            e.properties["p"].value = std::move(v);
        }
        d.insert(std::move(e));
        d.insert(element("/f"));
        return d;
    };
    std::vector<Case> cases;
    cases.push_back({"17 dimensions", withValue(valueOf(DType::UInt8, std::vector<uint32_t>(17, 1), {9})),
                     "element '/e' property 'p': value has more than 16 dimensions"});
    cases.push_back({"17 dimensions in a keyframe",
                     withValue(valueOf(DType::UInt8, std::vector<uint32_t>(17, 1), {9}), true),
                     "element '/e' property 'p': value has more than 16 dimensions"});
    cases.push_back({"element type 20", withValue(valueOf(static_cast<DType>(20), {}, {1, 2, 3})),
                     "element '/e' property 'p': value has an element type code above 13"});
    // Three Int32 elements need 12 bytes but get 4. In the next case, an Int8 scalar gets 2 bytes
    // for 1.
    cases.push_back({"data shorter than the shape", withValue(valueOf(DType::Int32, {3}, {1, 2, 3, 4})),
                     "element '/e' property 'p': value data does not match its shape"});
    cases.push_back({"data longer than the shape", withValue(valueOf(DType::Int8, {}, {1, 2})),
                     "element '/e' property 'p': value data does not match its shape"});
    {
        Document d;
        d.insert(element("/a"));
        d.insert(element("/b"));
        // A second "/a" with another type, inserted after "/b".
        d.insert(element("/a", "Y"));
        cases.push_back({"two elements with one path", d, "two elements have the path '/a'"});
    }
    {
        Document d;
        d.insert(element("/a"));
        Element e = element("/f");
        // The path "/a.p" has "/a" as its element part, so the duplicate check treats it as the
        // same path as "/a".
        e.path = Path({"a"}, std::string("p"));
        d.insert(std::move(e));
        cases.push_back({"one element path with a property part", d, "two elements have the path '/a'"});
    }
    {
        Document d;
        Element e;
        e.path = Path({"a b"}, std::nullopt);
        d.insert(std::move(e));
        d.insert(element("/f"));
        cases.push_back({"segment with a blank", d, "element path '/a b' is not a valid path"});
    }
    {
        Document d;
        Element e;
        e.path = Path({}, std::string("x"));
        d.insert(std::move(e));
        cases.push_back({"root with a property", d, "element path '.x' is not a valid path"});
    }
    {
        Document d;
        d.insert(element("/f"));
        // Pushing straight into the connections goes around connect, so the slot name "o-1"
        // reaches the writer.
        d.w().connections.push_back(Connection{Path({"a"}, std::string("o-1")), P("/b.i")});
        cases.push_back({"connection with a bad slot", d, "connection '/a.o-1' -> '/b.i' has an invalid path"});
    }
    {
        Document d;
        // The path {"a", ""} has an empty last segment.
        d.addDeletion(Path({"a", ""}, std::nullopt));
        cases.push_back({"empty segment in a deletion", d, "deletion '/a/' is not a valid path"});
    }
    {
        Document d;
        d.addReorder(P("/p"), {P("/p/a"), Path({"p", "[x]"}, std::nullopt)});
        cases.push_back({"bad reorder child", d, "reorder of '/p' has an invalid path"});
    }
    {
        Document d;
        d.addGlobLink(Path({"s/t"}, std::string("o")), "/*.i");
        cases.push_back({"bad glob-link source", d, "glob link source '/s/t.o' is not a valid path"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(crateWritable(c.doc, &why));
        EXPECT_EQ(why, c.why);
        EXPECT_FALSE(crateWritable(c.doc, nullptr));
        // Even a refused document writes a crate that reads, in either form, and that crate stays
        // the same through another write and read.
        for (bool packed : {false, true}) {
            const auto back = deserializeBinary(serializeBinary(c.doc, packed));
            ASSERT_TRUE(back.has_value());
            // What was written reads back to itself.
            EXPECT_EQ(serializeBinary(*back, packed), roundTrip(*back, packed));
        }
    }
}

// The document holds a 17-dimension value, Int16 data with an odd byte count, an unknown element
// type code, and a second "/e".
TEST(SerializeBinary, WhatCannotBeExpressedIsWrittenFlatOrLeftOut) {
    Document d;
    Element e = element("/e");
    e.properties["deep"].value = valueOf(DType::UInt8, std::vector<uint32_t>(17, 1), {9});
    e.properties["odd"].value = valueOf(DType::Int16, {4}, {1, 2, 3});
    e.properties["code"].value = valueOf(static_cast<DType>(99), {2}, {5, 6});
    d.insert(std::move(e));
    d.insert(element("/e", "Y"));
    const auto back = deserializeBinary(serializeBinary(d, false));
    ASSERT_TRUE(back.has_value());
    // Only one element is left of the two with the same path.
    ASSERT_EQ(back->r().elements.size(), 1u);
    const Element& e2 = back->r().elements[0];
    EXPECT_EQ(e2.type, "X");  // the first of the two
    // The 17 unit dimensions flatten to shape {1}, and the single byte is kept.
    EXPECT_EQ(e2.properties.at("deep").value, valueOf(DType::UInt8, {1}, {9}));
    // Three bytes hold one whole Int16 element, so the shape becomes {1} and the extra byte is
    // dropped.
    EXPECT_EQ(e2.properties.at("odd").value, valueOf(DType::Int16, {1}, {1, 2}));
    // The unknown code is written as UInt8, with the bytes and the shape kept.
    EXPECT_EQ(e2.properties.at("code").value, valueOf(DType::UInt8, {2}, {5, 6}));
}

TEST(SerializeBinary, ConnectionsWithUnwritablePathsAreLeftOutAndTheRestKept) {
    Document d;
    std::vector<Connection>& wires = d.w().connections;
    // The first connection's source slot "o-1" and the third connection's target, which has an
    // empty segment, are unwritable. The other two remain and are listed by target.
    wires.push_back(Connection{Path({"a"}, std::string("o-1")), P("/b.i1")});
    wires.push_back(Connection{P("/a.o"), P("/b.i2")});
    wires.push_back(Connection{P("/a.o"), Path({"b", ""}, std::string("i3"))});
    wires.push_back(Connection{P("/c.o"), P("/b.i4")});
    // Connections added through w() leave the incoming index out of date until it is rebuilt.
    Document::rebuildIncoming(d.w());
    const auto back = deserializeBinary(serializeBinary(d, false));
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->r().connections.size(), 2u);
    EXPECT_EQ(back->r().connections[0].from, P("/a.o"));
    EXPECT_EQ(back->r().connections[0].to, P("/b.i2"));
    EXPECT_EQ(back->r().connections[1].from, P("/c.o"));
    EXPECT_EQ(back->r().connections[1].to, P("/b.i4"));
}

TEST(SerializeBinary, AnElementPathWithAPropertyPartRoundTrips) {
    Document d;
    Element e = element("/a");
    e.path = P("/a.p");
    d.insert(std::move(e));
    d.insert(element("/b"));
    // A single element path with a property part is writable and keeps that part through a round
    // trip.
    EXPECT_TRUE(crateWritable(d, nullptr));
    const auto back = deserializeBinary(serializeBinary(d, false));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->r().elements[0].path, P("/a.p"));
}

// ---------------------------------------------------------------------------
// Round trips of generated documents

class Generator {
public:
    // Every choice comes from a 64-bit Mersenne Twister seeded here, so each seed gives one fixed
    // document.
    explicit Generator(uint64_t seed) : rng_(seed) {}

    // A new element goes under the root one time in four, or when none exists yet; otherwise it
    // goes under a random existing element. One time in five the child is a numeric index 0-29,
    // otherwise a name from a fixed list. A path that already exists is skipped, so fewer than
    // `elements` may be inserted. Connections, deletions, reorders and glob links use only the
    // paths of inserted elements.
    Document document(int elements) {
        Document d;
        std::vector<Path> paths;
        for (int n = 0; n < elements; ++n) {
            Path p = paths.empty() || pick(4) == 0 ? Path() : paths[pick(paths.size())];
            p = pick(5) == 0 ? p.child(static_cast<uint64_t>(pick(30))) : p.child(name());
            if (d.has(p)) continue;
            Element e;
            e.path = p;
            e.type = pick(3) == 0 ? "" : "T" + std::to_string(pick(6));
            e.over = pick(4) == 0;
            const int props = static_cast<int>(pick(5));
            for (int k = 0; k < props; ++k) e.properties[name()] = property();
            const int meta = static_cast<int>(pick(3));
            for (int k = 0; k < meta; ++k) e.metadata[name()] = text();
            if (pick(5) == 0) e.unsetProperties.insert(name());
            if (pick(7) == 0) e.unsetMetadata.insert(name());
            d.insert(std::move(e));
            paths.push_back(p);
        }
        if (paths.empty()) return d;
        // A slot is a random element path with a random property name, and the same slot may be
        // picked twice.
        auto slot = [&] { return paths[pick(paths.size())].appendingProperty(name()); };
        // Up to twice as many connections as elements, possibly repeating a target slot.
        for (size_t k = 0, n = pick(2 * paths.size()); k < n; ++k) d.connect(slot(), slot());
        for (size_t k = 0, n = pick(4); k < n; ++k) d.addDeletion(paths[pick(paths.size())]);
        for (size_t k = 0, n = pick(4); k < n; ++k) d.addConnectionDeletion(slot());
        for (size_t k = 0, n = pick(3); k < n; ++k) {
            std::vector<Path> order;
            for (size_t j = 0, m = pick(4); j < m; ++j) order.push_back(paths[pick(paths.size())]);
            d.addReorder(paths[pick(paths.size())], std::move(order));
        }
        for (size_t k = 0, n = pick(3); k < n; ++k) d.addGlobLink(slot(), "/**/" + name() + "." + name());
        return d;
    }

private:
    // Returns 0 for n == 0, so callers need no guard against a modulo by zero on an empty range.
    size_t pick(size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng_() % n); }

    std::string name() {
        static const char* names[] = {"a", "b", "pos", "radius", "color", "in", "out", "x_1", "2d", "Z"};
        return names[pick(std::size(names))];
    }

    std::string text() {
        std::string s;
        // Each char takes the low byte of a random number, so texts can hold any byte, zero
        // included.
        for (size_t k = 0, n = pick(12); k < n; ++k) s += static_cast<char>(rng_());
        return s;
    }

    Value value() {
        // One of the 14 element type codes 0-13, the range the writer accepts.
        const auto code = static_cast<DType>(pick(14));
        Value v;
        v.dtype = code;
        // Rank 0-3 with dimensions 0-3. A zero dimension makes count 0, and rank 0 leaves count 1
        // for a scalar.
        const size_t rank = pick(4);
        v.shape.clear();
        uint64_t count = 1;
        for (size_t k = 0; k < rank; ++k) {
            v.shape.push_back(static_cast<uint32_t>(pick(4)));
            count *= v.shape.back();
        }
        v.data.clear();
        if (code == DType::Str) {
            for (uint64_t k = 0; k < count; ++k) v.strings.push_back(text());
            return v;
        }
        const size_t size = dtypeSize(code);
        for (uint64_t k = 0; k < count; ++k) {
            if (code == DType::Float32) {
                // Multiples of 1/8 in [-125, 125], which float32 holds exactly.
                const float f = static_cast<float>(static_cast<int>(pick(2001)) - 1000) / 8.0f;
                const auto* p = reinterpret_cast<const uint8_t*>(&f);
                v.data.insert(v.data.end(), p, p + 4);
            } else if (code == DType::Float64) {
                // Thirds of integers below 1000000; their bytes are copied in host order.
                const double f = static_cast<double>(rng_() % 1000000) / 3.0;
                const auto* p = reinterpret_cast<const uint8_t*>(&f);
                v.data.insert(v.data.end(), p, p + 8);
            } else {
                // Other codes, Float16 included, get random bytes, so any bit pattern can occur.
                for (size_t b = 0; b < size; ++b) v.data.push_back(static_cast<uint8_t>(rng_()));
            }
        }
        return v;
    }

    Property property() {
        Property p;
        p.value = value();
        if (pick(3) == 0) p.typeName = "vec3f";
        if (pick(3) == 0) {
            TimeSamples& ts = p.samples.emplace();
            for (size_t k = 0, n = 1 + pick(4); k < n; ++k) {
                // Times are quarters from 0 to 24.75 and may repeat, in which case set merges
                // them. The interp is 0-2 and the handle type 0-3.
                const double t = static_cast<double>(pick(100)) / 4.0;
                ts.set(t, value(), static_cast<Interp>(pick(3)));
                Handles left, right;
                for (size_t j = 0, m = pick(3); j < m; ++j) left.emplace_back(-0.25 * static_cast<double>(j + 1), 1.5);
                for (size_t j = 0, m = pick(3); j < m; ++j) right.emplace_back(0.5, -2.0 * static_cast<double>(j));
                ts.setHandles(t, static_cast<HandleType>(pick(4)), left, right);
            }
        }
        return p;
    }

    std::mt19937_64 rng_;
};

// Compares the documents part by part. Element i must match with its id set to i + 1. Connections
// are compared after sorting by target, then source, and every other list in its own order. Each
// position in the first document's incoming index must resolve to the same source in the second.
void expectSameDocument(const Document& want, const Document& got) {
    const Document::Rep& a = want.r();
    const Document::Rep& b = got.r();
    ASSERT_EQ(a.elements.size(), b.elements.size());
    for (size_t i = 0; i < a.elements.size(); ++i) {
        Element x = a.elements[i];
        x.id = i + 1;
        EXPECT_EQ(x, b.elements[i]) << x.path.str();
    }
    std::vector<Connection> conns = a.connections;
    std::sort(conns.begin(), conns.end(), [](const Connection& p, const Connection& q) {
        // The crate lists connections by target, and the source breaks ties between equal targets.
        return std::tie(p.to, p.from) < std::tie(q.to, q.from);
    });
    EXPECT_EQ(conns, b.connections);
    EXPECT_EQ(a.globLinks, b.globLinks);
    EXPECT_EQ(a.deletions, b.deletions);
    EXPECT_EQ(a.connectionDeletions, b.connectionDeletions);
    EXPECT_EQ(a.reorders, b.reorders);
    a.incoming.forEachPosition(
        [&](uint32_t pos) { EXPECT_EQ(got.findIncoming(a.connections[pos].to), a.connections[pos].from); });
}

// Forty seeds, building seed times 5 elements each.
TEST(SerializeBinary, GeneratedDocumentsRoundTrip) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Generator g(seed);
        const Document d = g.document(static_cast<int>(seed * 5));
        std::string why;
        ASSERT_TRUE(crateWritable(d, &why)) << why;
        for (bool packed : {false, true}) {
            const std::string bytes = serializeBinary(d, packed);
            const auto back = deserializeBinary(bytes);
            ASSERT_TRUE(back.has_value());
            expectSameDocument(d, *back);
            EXPECT_EQ(serializeBinary(*back, packed), bytes);
        }
        // Compressed and plain crates differ only by the flag and the body form.
        const std::string plain = serializeBinary(d, false);
        // plain.substr(10) skips the header, leaving the plain body.
        EXPECT_EQ(serializeBinary(d, true), header(1).s() + compress(plain.substr(10)));
    }
}

// Documents past the writer's sample of 256 elements, whose later elements
// are much larger than the sampled ones (so the buffer grows after it was
// sized from the sample) or the same size, with a table of many long paths
// that goes in front of the records at the end.
TEST(SerializeBinary, LargeDocumentsRoundTrip) {
    // With growing false every element is small. With growing true, elements from index 256 on
    // grow with k.
    for (bool growing : {false, true}) {
        SCOPED_TRACE(growing);
        Document d;
        for (int k = 0; k < 3000; ++k) {
            // The size is 3 before index 256 or when not growing, and k otherwise. It sets the
            // length of the float vector and of the string, and, modulo 200, the padding of the
            // path.
            const size_t size = growing && k >= 256 ? static_cast<size_t>(k) : 3;
            Element e;
            // Groups /g0 to /g29 of 100 elements each.
            e.path = Path("/g" + std::to_string(k / 100)).child("n" + std::to_string(k) + std::string(size % 200, 'x'));
            e.type = "T" + std::to_string(k % 7);
            e.properties["v"].value = Value(std::vector<float>(size, 0.5f));
            e.properties["s"].value = Value(std::string(size, 's'));
            e.metadata["m"] = std::to_string(k % 5);
            // Each element at a positive multiple of 3 gets a connection from the previous
            // element's "o" slot to its own "i" slot.
            if (k % 3 == 0 && k > 0) d.connect(d.r().elements.back().path.appendingProperty("o"),
                                               e.path.appendingProperty("i"));
            d.insert(std::move(e));
        }
        const std::string bytes = serializeBinary(d, false);
        const auto back = deserializeBinary(bytes);
        ASSERT_TRUE(back.has_value());
        expectSameDocument(d, *back);
        EXPECT_EQ(serializeBinary(*back, false), bytes);
        // Indices on both sides of the 256 boundary, plus the last one. Each must be found with id
        // i + 1 and with 100 siblings.
        for (size_t i : {size_t{0}, size_t{255}, size_t{256}, size_t{2999}}) {
            const Path& p = d.r().elements[i].path;
            ASSERT_NE(back->element(p), nullptr) << p.str();
            EXPECT_EQ(back->elementId(p), i + 1);
            EXPECT_EQ(back->children(*p.parent()).size(), 100u);
        }
    }
}

TEST(SerializeBinary, TruncatedAndCorruptedCratesFailCleanly) {
    // Without the optional sections every strict prefix misses bytes.
    Generator g(2024);
    Document d = g.document(30);
    // Reorders and glob links are cleared because those trailing sections are optional, and a
    // prefix ending just before one would be a complete crate.
    d.w().reorders.clear();
    d.w().globLinks.clear();
    for (bool packed : {false, true}) {
        const std::string bytes = serializeBinary(d, packed);
        // Every cut up to 256 bytes, then every seventh, starting at 0 and stopping before the
        // full length.
        for (size_t cut = 0; cut < bytes.size(); cut += cut < 256 ? 1 : 7)
            ASSERT_FALSE(deserializeBinary(std::string_view(bytes).substr(0, cut)).has_value()) << cut;
        std::mt19937_64 rng(packed ? 1 : 2);
        for (int round = 0; round < 1000; ++round) {
            std::string bad = bytes;
            // Changes one byte past the 10-byte header; an XOR with 1-255 always changes it.
            bad[10 + rng() % (bad.size() - 10)] ^= static_cast<char>(1 + rng() % 255);
            const auto back = deserializeBinary(bad);
            // Whatever reads, writes and reads back to itself.
            if (back) {
                // Rewritten uncompressed, whichever form was corrupted.
                const std::string again = serializeBinary(*back, false);
                const auto twice = deserializeBinary(again);
                ASSERT_TRUE(twice.has_value());
                ASSERT_EQ(serializeBinary(*twice, false), again);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// serial helpers

TEST(SerializeBinary, TextsThatDifferInOneByteStayApart) {
    // Consecutive elements whose property names, metadata keys and values
    // have one length and differ in a single byte, at every position: the
    // writer reuses the index of the text last written in the same place
    // only when the texts are equal.
    Document d;
    // For each length from 1 to 20, one text with 'b' at each position plus the all-'a' text,
    // making 230 elements. Neighbouring texts differ in one byte.
    int n = 0;
    for (size_t len = 1; len <= 20; ++len) {
        const std::string base(len, 'a');
        for (size_t at = 0; at <= len; ++at) {
            std::string text = base;
            if (at < len) text[at] = 'b';
            Element e;
            e.path = Path("/e" + std::to_string(n++));
            // The same text serves as property name, metadata key and metadata value.
            e.properties[text].value = Value(1.0f);
            e.metadata[text] = text;
            d.insert(std::move(e));
        }
    }
    const std::optional<Document> back = deserializeBinary(serializeBinary(d, false));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->r().elements.size(), d.r().elements.size());
    for (size_t k = 0; k < d.r().elements.size(); ++k) {
        EXPECT_EQ(back->r().elements[k].properties, d.r().elements[k].properties);
        EXPECT_EQ(back->r().elements[k].metadata, d.r().elements[k].metadata);
    }
}

TEST(SerializeBinary, StringTableInternsOnce) {
    // Indices follow first use: "a" is 0, "" is 1, then many[k] is k + 2, so strings()[4001] is
    // many[3999].
    serial::StringTable t;
    EXPECT_EQ(t.intern("a"), 0u);
    EXPECT_EQ(t.intern(""), 1u);
    EXPECT_EQ(t.intern("a"), 0u);
    std::vector<std::string> many;
    for (int k = 0; k < 5000; ++k) many.push_back("text" + std::to_string(k) + std::string(k % 70, 'x'));
    // 5000 texts of varying lengths, and interning them again returns the same indices.
    for (int k = 0; k < 5000; ++k) ASSERT_EQ(t.intern(many[k]), static_cast<uint32_t>(k + 2));
    for (int k = 0; k < 5000; ++k) ASSERT_EQ(t.intern(many[k]), static_cast<uint32_t>(k + 2));
    EXPECT_EQ(t.strings()[4001], many[3999]);
    // find looks a text up without adding it.
    EXPECT_EQ(t.find("nope"), std::nullopt);
    EXPECT_EQ(t.find(""), 1u);
}

TEST(SerializeBinary, ReaderStopsAtTheEndForGood) {
    // Three bytes: a u16 fits, and a u32 after it does not.
    const std::string bytes = "\x01\x02\x03";
    serial::Reader r(bytes);
    uint16_t v16;
    uint8_t v8;
    EXPECT_TRUE(r.getU16(v16));
    // Little-endian, so bytes 01 02 read as 0x0201.
    EXPECT_EQ(v16, 0x0201);
    uint32_t v32;
    EXPECT_FALSE(r.getU32(v32));
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.getU8(v8));  // a byte remains, but the flag stays cleared
    Value target(5.0f);
    // Once the flag is cleared, getValue fails at once and leaves its target as it was.
    EXPECT_FALSE(r.getValue(target));
    EXPECT_EQ(target, Value(5.0f));
}

}  // namespace
}  // namespace skelvane
