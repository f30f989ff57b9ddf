/*
 * Tests the package format, which bundles one serialized document (text or binary crate form) and
 * any number of assets behind a table of named, typed rows pointing into a trailing data region.
 * Small helpers build packages by hand: header writes the fixed prefix, package appends table rows
 * and then raw data, and tableEnd says where data starts so offsets can be set right or broken on
 * purpose. Tests compare writer output with hand-built goldens, round-trip both scene forms
 * through deserializePackage, and feed truncated, malformed and nested inputs that must be
 * rejected. They also check that packageWritable agrees with serializePackage, including the text
 * format's nesting limit.
 */
#include "core/formats/SerializePackage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/Serialize.h"
#include "core/formats/SerializeBinary.h"
#include "core/formats/SerializeTextWrite.h"
#include "tests/support/Bytes.h"

namespace skelvane {
namespace {

using B = test::ByteBuilder;

// Builds the fixed 14-byte header: six magic bytes, a 16-bit version, a 16-bit reserved word and a
// 32-bit entry count; the defaults give a header the reader accepts.
B header(uint32_t count, uint16_t version = 4, uint16_t reserved = 0) {
    B h;
    h.raw(std::string_view("QELMZ\0", 6)).u16(version).u16(reserved).u32(count);
    return h;
}

// A hand-made entry: offsets are given explicitly so that tests can break them.
struct Entry {
    std::string name;
    // The writer emits kind 0 for a text scene, 1 for a crate scene and 2 for an asset; the reader
    // accepts either scene kind for either form and skips other values.
    uint8_t kind;
    std::string media;
    // Absolute offset from the start of the package, not from the start of the data region.
    uint64_t offset;
    uint64_t size;
};

// Writes rows in the given order with the caller's offsets untouched, so a test can produce
// overlaps, gaps or out-of-range entries that the writer never emits.
std::string package(const std::vector<Entry>& entries, std::string_view data,
                    uint16_t reserved = 0) {
    B p = header(static_cast<uint32_t>(entries.size()), 4, reserved);
    for (const Entry& e : entries)
        p.str(e.name).u8(e.kind).str(e.media).u64(e.offset).u64(e.size);
    p.raw(data);
    return p.s();
}

// Only names and media affect the result, never offsets or sizes, so callers pass placeholder
// zeros. Example: one "scene" row with empty media gives 14 + 25 + 5 = 44.
size_t tableEnd(const std::vector<Entry>& entries) {
    size_t n = 14;
    // The 25 fixed bytes are the kind byte, two 64-bit numbers and eight bytes left for the two
    // string length prefixes.
    for (const Entry& e : entries) n += 25 + e.name.size() + e.media.size();
    return n;
}

Document sampleDoc() {
    Document d;
    d.append(Path("/world"), "xform").set("visible", Value(true));
    d.append(Path("/world/ball"), "sphere").set("radius", Value(2.5f));
    d.connect(Path("/world.visible"), Path("/world/ball.visible"));
    return d;
}

// Serialized once and reused both as the expected scene bytes and as the payload of hand-made
// packages.
const std::string kText = *serialize(Document(), 4);

TEST(SerializePackage, EmptyDocumentGolden) {
    for (bool text : {true, false}) {
        const std::string scene = text ? kText : serializeBinary(Document(), false);
        B want = header(1);
        // Offset 44 is the header plus this single row, so the scene bytes follow the table
        // directly.
        want.str("scene").u8(text ? 0 : 1).str("").u64(44).u64(scene.size());
        ASSERT_EQ(want.b.size(), 44u);
        want.raw(scene);
        EXPECT_EQ(*serializePackage(Document(), AssetStore(), text), want.s()) << text;
    }
}

TEST(SerializePackage, SceneFormByFlag) {
    const Document doc = sampleDoc();
    const std::string asText = *serializePackage(doc, AssetStore(), true);
    const std::string asCrate = *serializePackage(doc, AssetStore(), false);
    // The prefix is 44 bytes in both forms because every row field but the strings has a fixed
    // width.
    EXPECT_EQ(asText.substr(44), *serialize(doc, 4));
    EXPECT_TRUE(asText.substr(44).starts_with("#quelma"));
    EXPECT_EQ(asCrate.substr(44), serializeBinary(doc, false));
    // Crate magic, version 4, flags word 0 (uncompressed).
    EXPECT_EQ(asCrate.substr(44, 10), std::string("QELMC\0\x04\0\0\0", 10));
}

TEST(SerializePackage, EntriesSortedByNameWithContiguousData) {
    AssetStore assets;
    assets.set(Path("/b"), "BBB", "text/plain");
    assets.set(Path("/a/img"), "IMGDATA", "image/png");
    const std::string pkg = *serializePackage(Document(), assets, true);

    // Row sizes: "/a/img" with "image/png" is 25+6+9 = 40, "/b" with "text/plain" is 25+2+10 = 37,
    // and "scene" is 25+5 = 30, giving 14+40+37+30 = 121.
    const size_t table = 14 + (25 + 6 + 9) + (25 + 2 + 10) + (25 + 5);
    B want = header(3);
    // Rows come out in byte order of name ('/' sorts before 's'), and each range starts where the
    // previous one ended: 7 bytes, then 3, then the scene.
    want.str("/a/img").u8(2).str("image/png").u64(table).u64(7);
    want.str("/b").u8(2).str("text/plain").u64(table + 7).u64(3);
    want.str("scene").u8(0).str("").u64(table + 10).u64(kText.size());
    ASSERT_EQ(want.b.size(), table);
    want.raw("IMGDATA").raw("BBB").raw(kText);
    EXPECT_EQ(pkg, want.s());
}

TEST(SerializePackage, RoundTripBothForms) {
    const Document doc = sampleDoc();
    AssetStore assets;
    // The embedded zero byte must survive the round trip, so asset data cannot be cut at the first
    // zero.
    assets.set(Path("/world"), std::string("\0\xff\x01", 3), "application/octet-stream");
    assets.set(Path("/world/ball"), "", "");  // empty media type and bytes
    assets.set(Path("/"), "root", "x");
    for (bool text : {true, false}) {
        auto back = deserializePackage(*serializePackage(doc, assets, text));
        ASSERT_TRUE(back) << text;
        // Documents are compared through their text form rather than field by field.
        EXPECT_EQ(*serialize(back->first, 4), *serialize(doc, 4)) << text;
        ASSERT_EQ(back->second.assets.size(), assets.assets.size());
        for (const auto& [path, asset] : assets.assets) {
            const Asset* got = back->second.get(path);
            ASSERT_NE(got, nullptr) << path.str();
            EXPECT_EQ(got->bytes, asset.bytes);
            EXPECT_EQ(got->mimeType, asset.mimeType);
        }
    }
}

TEST(SerializePackage, TruncatedPackagesFail) {
    AssetStore assets;
    assets.set(Path("/a"), "abc", "m");
    const std::string pkg = *serializePackage(sampleDoc(), assets, true);
    // The uncut package must load, so each failure below comes from the cut alone.
    ASSERT_TRUE(deserializePackage(pkg));
    // Every cut lands in the header, the table or the data of the last entry.
    for (size_t n = 0; n < pkg.size(); ++n)
        EXPECT_FALSE(deserializePackage(pkg.substr(0, n))) << n;
}

// Hand-made packages, each checked against the expected outcome.
TEST(SerializePackage, MalformedAndOddPackages) {
    // Table ends for the three shapes the cases use: a lone scene, scene plus "/a", and scene plus
    // "/a" and "/b".
    const size_t t1 = tableEnd({{"scene", 0, "", 0, 0}});
    const size_t tSceneA = tableEnd({{"scene", 0, "", 0, 0}, {"/a", 2, "", 0, 0}});
    const size_t tSceneAB =
        tableEnd({{"scene", 0, "", 0, 0}, {"/a", 2, "", 0, 0}, {"/b", 2, "", 0, 0}});
    const uint64_t n = kText.size();
    const std::string crate = serializeBinary(Document(), false);
    const std::string innerPkg = *serializePackage(Document(), AssetStore(), true);

    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
    };
    // The cases pin down these rules: a document row is required and only one is allowed, under
    // any name; a name without a leading slash is refused for an asset; ranges must lie past the
    // table and inside the file; nonempty ranges may not overlap, while touching or empty ones
    // may; unknown kinds are skipped but still range-checked; scene bytes must load as text or
    // crate, and a package is not accepted as one.
    const std::vector<Case> cases = {
        {"plain", package({{"scene", 0, "", t1, n}}, kText), true},
        {"reserved word ignored", package({{"scene", 0, "", t1, n}}, kText, 0xBEEF), true},
        {"bad magic", "QELMY" + package({{"scene", 0, "", t1, n}}, kText).substr(5), false},
        {"version 3",
         [&] {
             std::string p = package({{"scene", 0, "", t1, n}}, kText);
             // Byte 6 is the first byte of the version field, right after the six magic bytes.
             p[6] = 3;
             return p;
         }(),
         false},
        {"header only, no entries", header(0).s(), false},
        {"count 1 in 38 bytes", header(1).s() + std::string(24, '\0'), false},
        {"count above bound", header(2).s() + package({{"scene", 0, "", t1, n}}, kText).substr(14),
         false},
        {"name runs past end", header(1).s() + B().u32(1000).s() + std::string(40, 'x'), false},
        {"only an asset", package({{"/a", 2, "", tableEnd({{"/a", 2, "", 0, 0}}), 1}}, "x"),
         false},
        {"two documents",
         package({{"scene", 0, "", tSceneA, n}, {"/a", 1, "", tSceneA + n, 0}}, kText), false},
        {"document under another name",
         package({{"doc", 0, "", tableEnd({{"doc", 0, "", 0, 0}}), n}}, kText), true},
        {"crate bytes with kind 0", package({{"scene", 0, "", t1, crate.size()}}, crate), true},
        {"text bytes with kind 1", package({{"scene", 1, "", t1, n}}, kText), true},
        {"document does not load", package({{"scene", 0, "", t1, 9}}, "#quelmaXX"), false},
        {"foreign document bytes", package({{"scene", 0, "", t1, 3}}, "abc"), false},
        {"offset into the table", package({{"scene", 0, "", t1 - 1, n}}, "\n" + kText), false},
        {"range one past the end", package({{"scene", 0, "", t1, n + 1}}, kText), false},
        {"offset past the end", package({{"scene", 0, "", t1 + n + 1, 0}}, kText), false},
        {"huge size", package({{"scene", 0, "", t1, ~0ull}}, kText), false},
        {"overlap by one byte",
         package({{"scene", 0, "", tSceneA, n}, {"/a", 2, "", tSceneA + n - 1, 2}}, kText + "x"),
         false},
        {"touching ranges",
         package({{"scene", 0, "", tSceneA, n}, {"/a", 2, "", tSceneA + n, 1}}, kText + "x"),
         true},
        {"empty ranges share an offset",
         package({{"scene", 0, "", tSceneAB, n}, {"/a", 2, "", tSceneAB + n, 0},
                  {"/b", 2, "", tSceneAB + n, 0}},
                 kText),
         true},
        {"empty range at the start of another",
         package({{"scene", 0, "", tSceneA, n}, {"/a", 2, "", tSceneA, 0}}, kText), true},
        {"gaps and uncovered bytes",
         package({{"scene", 0, "", tSceneA + 3, n}, {"/a", 2, "", tSceneA + n + 5, 1}},
                 "gap" + kText + "..x.."),
         true},
        {"asset name without slash",
         package({{"scene", 0, "", tableEnd({{"scene", 0, "", 0, 0}, {"img", 2, "", 0, 0}}), n},
                  {"img", 2, "", 0, 0}},
                 kText),
         false},
        {"unknown kind ignored",
         package({{"scene", 0, "", tSceneA, n}, {"/a", 7, "", tSceneA + n, 1}}, kText + "x"),
         true},
        {"unknown kind still range-checked",
         package({{"scene", 0, "", tSceneA, n}, {"/a", 7, "", tSceneA + n, 2}}, kText + "x"),
         false},
        {"package as the document", package({{"scene", 0, "", t1, innerPkg.size()}}, innerPkg),
         false},
    };
    // Only success or failure is compared; the label names the failing case.
    for (const Case& c : cases) EXPECT_EQ(deserializePackage(c.bytes).has_value(), c.ok) << c.what;
}

TEST(SerializePackage, AssetEntriesStoredByElementPath) {
    const std::vector<Entry> shape = {
        {"scene", 0, "", 0, 0}, {"/a.x", 2, "m1", 0, 0}, {"/b", 2, "m2", 0, 0}, {"/b", 2, "m3", 0, 0}};
    const size_t t = tableEnd(shape);
    const uint64_t n = kText.size();
    // "/a.x" names a property, so the reader files it under its element "/a"; the two "/b" rows
    // show which duplicate is kept.
    const std::string pkg = package({{"scene", 0, "", t, n},
                                     {"/a.x", 2, "m1", t + n, 1},
                                     {"/b", 2, "m2", t + n + 1, 2},
                                     {"/b", 2, "m3", t + n + 3, 3}},
                                    kText + "A" + "BB" + "CCC");
    auto back = deserializePackage(pkg);
    ASSERT_TRUE(back);
    const AssetStore& s = back->second;
    // Two paths remain because the duplicate "/b" rows collapse into one.
    ASSERT_EQ(s.assets.size(), 2u);
    ASSERT_TRUE(s.assets.count(Path("/a")));
    EXPECT_EQ(s.assets.at(Path("/a")).bytes, "A");
    EXPECT_EQ(s.assets.at(Path("/a")).mimeType, "m1");
    // A later entry for the same path wins.
    EXPECT_EQ(s.assets.at(Path("/b")).bytes, "CCC");
    EXPECT_EQ(s.assets.at(Path("/b")).mimeType, "m3");
}

// Deeply nested packages are refused at the first level, without recursion.
TEST(SerializePackage, NestedPackagesRefused) {
    std::string pkg = *serializePackage(sampleDoc(), AssetStore(), true);
    ASSERT_TRUE(deserializePackage(pkg));
    // Each pass wraps the previous package as the scene of a new one-entry package, giving 2000
    // levels around the loadable original.
    for (int depth = 0; depth < 2000; ++depth) {
        const size_t t = tableEnd({{"scene", 0, "", 0, 0}});
        pkg = package({{"scene", 0, "", t, pkg.size()}}, pkg);
    }
    EXPECT_FALSE(deserializePackage(pkg));
    // The general deserialize entry point also recognizes the package prefix and reports it as
    // malformed, rather than trying another format.
    ParseError err;
    EXPECT_FALSE(deserialize(pkg, &err));
    EXPECT_EQ(err.message, "malformed package (QELMZ)");
}

TEST(SerializePackage, PackageWritable) {
    const Document doc = sampleDoc();
    AssetStore assets;
    assets.set(Path("/world"), "x", "m");
    std::string why;
    EXPECT_TRUE(packageWritable(doc, assets, false, &why));
    EXPECT_TRUE(packageWritable(doc, assets, true, &why));

    // A crate cannot hold two elements with one path.
    Document dup = doc;
    // A second element with the path already used by "/world", added through insert.
    Element e;
    e.path = Path("/world");
    e.type = "xform";
    dup.insert(e);
    EXPECT_FALSE(packageWritable(dup, AssetStore(), false, &why));
    EXPECT_FALSE(why.empty());

    // An asset path whose text does not parse back.
    AssetStore bad;
    // The path is built from a raw segment containing a space, without parsing; the last check
    // shows the writer still emits it but the reader refuses it.
    bad.assets[Path({"a b"}, std::nullopt)] = Asset{"m", "x"};
    why.clear();
    EXPECT_FALSE(packageWritable(doc, bad, true, &why));
    EXPECT_NE(why.find("a b"), std::string::npos);
    EXPECT_FALSE(deserializePackage(*serializePackage(doc, bad, true)));
}

// A chain of `depth` nested elements under "/n".
Document nested(size_t depth) {
    Document d;
    Path p;
    // Each step assigns the child back to p, so paths grow as /n, /n/n, /n/n/n and depth counts
    // levels.
    for (size_t i = 0; i < depth; ++i) d.append(p = p.child("n"), "x");
    return d;
}

// A text scene holds 256 levels of elements, as the text reader does; one
// more fails the package with the text writer's reason instead of storing a
// scene that would not load, while a crate scene holds it.
TEST(SerializePackage, TextSceneNestedDeeperThanTheReaderTakesFails) {
    // The asset sits on "/n", the top element, which exists at every depth.
    AssetStore assets;
    assets.set(Path("/n"), "bytes", "application/octet-stream");
    for (size_t depth : {size_t(256), size_t(257)}) {
        SCOPED_TRACE(depth);
        const Document doc = nested(depth);
        std::string why;
        const std::optional<std::string> asText = serializePackage(doc, assets, true, &why);
        // packageWritable, given no reason pointer, must agree with whether serializePackage
        // succeeds.
        EXPECT_EQ(asText.has_value(), depth == 256);
        EXPECT_EQ(packageWritable(doc, assets, true, nullptr), depth == 256);
        if (asText) {
            EXPECT_TRUE(why.empty());
            const auto back = deserializePackage(*asText);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->first.r().elements.size(), depth);
            EXPECT_EQ(back->second.assets.size(), 1u);
        } else {
            EXPECT_EQ(why, "elements nest 257 levels deep, more than the 256 levels the text format holds");
        }
        // The crate form has no such limit, so both depths write and load.
        const std::optional<std::string> asCrate = serializePackage(doc, assets, false);
        ASSERT_TRUE(asCrate);
        const auto back = deserializePackage(*asCrate);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->first.r().elements.size(), depth);
    }
}

}  // namespace
}  // namespace skelvane
