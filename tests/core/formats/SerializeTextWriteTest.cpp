/*
 * Tests the text writer serialize(document, indent, why) through exact expected output and through
 * round trips via parseQuelmaText. The helpers build one-property documents, cut out the written
 * property line or its literal, and compare a read-back document with the original as far as the
 * text format keeps it. The exact-output tests fix block layout, quoting, literals, keyframes,
 * connections, layer edits, and which records are left out or refused. The random tests check
 * numbers against snprintf and round-trip generated documents, some with parents removed so that
 * orphans arise. Each refusal must give a reason that names the depth or property at fault.
 */
#include "core/formats/SerializeTextWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/formats/SerializeBinary.h"
#include "core/formats/TextParser.h"
#include "core/model/TypeAliases.h"
#include "tests/support/Values.h"

namespace skelvane {
namespace {

using test::bytesOf;
using test::valueOf;

// ---------------------------------------------------------------------------
// Helpers

Element makeElement(const std::string& path, std::string type = {}, bool over = false) {
    // The type defaults to empty and the element is not an over, which gives a plain 'def' block
    // with no type.
    Element e;
    e.path = Path(path);
    e.type = std::move(type);
    e.over = over;
    return e;
}

// The document with one element "/e" holding `value` as property "p".
Document withProperty(const Value& value, const std::string& typeName = {}) {
    Document d;
    Element e = makeElement("/e");
    // No keyframes (nullopt); an empty typeName means no alias, so the line is declared by the
    // value's kind.
    e.properties["p"] = Property{value, std::nullopt, typeName};
    d.insert(e);
    return d;
}

// The property line of withProperty(value), without indent and line feed.
std::string propertyLine(const Value& value, const std::string& typeName = {}) {
    // Indent 0 so the line has no leading spaces; this relies on the property line coming right
    // after the head line of the /e block.
    const std::string text = *serialize(withProperty(value, typeName), 0);
    // Starts just past the line feed that ends 'def "e" {'; if /e got a type, metadata sorted
    // first or a second property, this would pick the wrong line.
    const size_t start = text.find('\n', text.find("def \"e\" {")) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

// The literal after " = " of the property line.
std::string literal(const Value& value) {
    const std::string line = propertyLine(value);
    // The + 3 skips ' = ', so the line 'float p = 2.5' gives '2.5'.
    return line.substr(line.find(" = ") + 3);
}

// The first line of every written text, and all of the text for an empty document.
std::string header() { return "#quelma 4.0\n"; }

Document parse(const std::string& text) {
    ParseError err;
    std::optional<Document> d = parseQuelmaText(text, &err);
    // A failed parse fails the test with line, column, message and the text itself, but the caller
    // still gets an empty Document, so the comparison that follows reports what is missing instead
    // of crashing.
    EXPECT_TRUE(d.has_value()) << err.line << ":" << err.column << " " << err.message << "\n" << text;
    return d ? std::move(*d) : Document();
}

std::string describe(const Value& v) {
    // A dump for failure messages: the dtype as its integer code, the shape, every data byte and
    // only the count of strings.
    std::string s = "dtype " + std::to_string(int(v.dtype)) + " shape [";
    for (uint32_t d : v.shape) s += std::to_string(d) + " ";
    s += "] bytes";
    for (uint8_t b : v.data) s += " " + std::to_string(b);
    s += " strings " + std::to_string(v.strings.size());
    return s;
}

std::vector<Connection> sortedConnections(const Document& d) {
    std::vector<Connection> cs = d.r().connections;
    // Orders by target, then by source, so the order of connections, which the text does not keep,
    // drops out of the comparison.
    std::sort(cs.begin(), cs.end(), [](const Connection& a, const Connection& b) {
        return a.to != b.to ? a.to < b.to : a.from < b.from;
    });
    return cs;
}

// Equal documents as the text format keeps them: elements in order with
// everything but their ids, connections in any order, the layer edits.
// Elements of `back` that `original` lacks must be empty "over" blocks (the
// missing ancestors of elements whose parent is not in the document).
void expectSameDocument(const Document& original, const Document& back, const std::string& text) {
    const Document::Rep& a = original.r();
    const Document::Rep& b = back.r();
    size_t j = 0;
    // Read-back elements must follow the original's order; an element the original lacks must be
    // an empty over block, is checked as such, and does not advance j.
    for (const Element& e : b.elements) {
        if (!original.has(e.path)) {
            EXPECT_TRUE(e.over && e.type.empty() && e.properties.empty() && e.metadata.empty() &&
                        e.unsetProperties.empty() && e.unsetMetadata.empty())
                << "unexpected element " << e.path.str() << "\n" << text;
            continue;
        }
        ASSERT_LT(j, a.elements.size()) << text;
        Element x = a.elements[j++];
        Element y = e;
        // Ids are numbers within each document and are not written, so they are zeroed to let the
        // two sides compare field by field.
        x.id = y.id = 0;
        EXPECT_EQ(x.path, y.path) << text;
        EXPECT_EQ(x.type, y.type) << x.path.str() << "\n" << text;
        EXPECT_EQ(x.over, y.over) << x.path.str();
        EXPECT_EQ(x.metadata, y.metadata) << x.path.str();
        EXPECT_EQ(x.unsetProperties, y.unsetProperties) << x.path.str();
        EXPECT_EQ(x.unsetMetadata, y.unsetMetadata) << x.path.str();
        EXPECT_EQ(x.properties.size(), y.properties.size()) << x.path.str() << "\n" << text;
        for (const auto& [name, p] : x.properties) {
            auto it = y.properties.find(name);
            if (it == y.properties.end()) {
                ADD_FAILURE() << "missing property " << name << " of " << x.path.str() << "\n" << text;
                continue;
            }
            const Property& q = it->second;
            const std::string where = "property " + name + " of " + x.path.str();
            // Values are compared with ==; on a mismatch, describe shows both sides byte by byte
            // next to the text.
            EXPECT_TRUE(p.value == q.value) << where << ": " << describe(p.value) << " read back as "
                                            << describe(q.value) << "\n" << text;
            EXPECT_EQ(p.typeName, q.typeName) << where;
            // Keyframes that are there but empty are written as none.
            EXPECT_EQ(p.samples && !p.samples->empty(), q.samples.has_value()) << where;
            if (p.samples && q.samples) {
                EXPECT_TRUE(*p.samples == *q.samples) << where << "\n" << text;
            }
        }
    }
    // Each original element must have been matched, not just a prefix.
    EXPECT_EQ(j, a.elements.size()) << text;
    EXPECT_EQ(sortedConnections(original), sortedConnections(back)) << text;
    // Unlike connections, the layer-edit records are compared as stored, without sorting.
    EXPECT_EQ(a.deletions, b.deletions);
    EXPECT_EQ(a.connectionDeletions, b.connectionDeletions);
    EXPECT_EQ(a.reorders, b.reorders);
    EXPECT_EQ(a.globLinks, b.globLinks);
}

void expectRoundTrip(const Document& d) {
    // Indent 4 is used for every round trip; the text goes along so a failure can show it.
    const std::string text = *serialize(d, 4);
    expectSameDocument(d, parse(text), text);
}

// ---------------------------------------------------------------------------
// Exact output

TEST(SerializeTextWrite, WorkedExample) {
    Document d;
    Element world = makeElement("/world", "Group");
    world.properties["size"] = Property{Value(2.5f), std::nullopt, {}};
    world.metadata["note"] = "hi";
    d.insert(world);
    Element sphere = makeElement("/world/sphere", "Sphere");
    // radius holds both a static value and keyframes; the writer emits the static line first and
    // then a .timeSamples block declared with the same kind.
    Property radius{Value(1.0f), TimeSamples{}, {}};
    // A linear keyframe is written bare; held gets '(interp = held)', as the expected text shows.
    radius.samples->set(0.0, Value(1.0f), Interp::Linear);
    radius.samples->set(2.0, Value(3.0f), Interp::Held);
    sphere.properties["radius"] = radius;
    d.insert(sphere);
    // The target element /world/sphere is in the document, so the connection is written inside
    // that block as 'connect radius'.
    d.connect(Path("/a.out"), Path("/world/sphere.radius"));
    d.addDeletion(Path("/a"));
    // The target holds '*', so the glob link is written after the tree with no glob mark.
    d.addGlobLink(Path("/a.out"), "/world/*.size");
    d.addReorder(Path("/world"), {Path("/world/sphere")});

    // Inside a block, properties and metadata come before connect lines, and those come before
    // child blocks; after the tree come deletions, then glob links, then reorders.
    EXPECT_EQ(*serialize(d, 4),
              "#quelma 4.0\n"
              "def Group \"world\" {\n"
              "    float size = 2.5\n"
              "    string note = \"hi\"\n"
              "    def Sphere \"sphere\" {\n"
              "        float radius = 1\n"
              "        float radius.timeSamples = {\n"
              "            0: 1,\n"
              "            2: 3 (interp = held),\n"
              "        }\n"
              "        connect radius = </a.out>\n"
              "    }\n"
              "}\n"
              "delete \"/a\"\n"
              "connect </world/*.size> = </a.out>\n"
              "reorder \"/world\" = [ \"/world/sphere\" ]\n");
    expectRoundTrip(d);
}

TEST(SerializeTextWrite, NumberTable) {
    struct Case {
        Value value;
        const char* text;
    };
    // Each expected string equals what printfNumber gives for floats at 9 digits with limit 1e16,
    // and for doubles at 17 digits with limit 1e15. Integral values below the limit are written
    // without a point; the rest use %g, so 0.1f gives 0.100000001 and 1e20f gives 1.00000002e+20.
    // NaN loses its sign, while -0 and -inf keep theirs.
    const Case cases[] = {
        {Value(2.5f), "2.5"},
        {Value(2.5), "2.5"},
        {Value(-3.0f), "-3"},
        {Value(-3.0), "-3"},
        {Value(0.1f), "0.100000001"},
        {Value(0.1), "0.10000000000000001"},
        {Value(1e15), "1000000000000000"},
        {Value(1e20f), "1.00000002e+20"},
        {Value(0.0f), "0"},
        {Value(-0.0f), "-0"},
        {Value(std::numeric_limits<float>::quiet_NaN()), "nan"},
        {Value(-std::numeric_limits<float>::quiet_NaN()), "nan"},
        {Value(std::numeric_limits<float>::infinity()), "inf"},
        {Value(-std::numeric_limits<double>::infinity()), "-inf"},
        {Value(-0.0), "-0"},
        {Value(999999999999999.0), "999999999999999"},
        {Value(1e15 + 2), "1000000000000002"},
        {Value(int64_t(-9223372036854775807 - 1)), "-9223372036854775808"},
    };
    for (const Case& c : cases) EXPECT_EQ(literal(c.value), c.text);

    // Doubles through fmtScalar: keyframe times.
    Document d;
    Element e = makeElement("/e");
    Property p{Value(0.0f), TimeSamples{}, {}};
    // Keyframe times come out in ascending order. 9999999999999998 is integral and below 1e16, so
    // it is written whole, while 1e16 reaches the limit and takes the exponent form.
    for (double t : {1e16, 9999999999999998.0, -2.5}) p.samples->set(t, Value(0.0f), Interp::Linear);
    e.properties["p"] = p;
    d.insert(e);
    EXPECT_NE(serialize(d, 0)->find("float p.timeSamples = {\n-2.5: 0,\n9999999999999998: 0,\n1e+16: 0,\n}\n"),
              std::string::npos)
        << *serialize(d, 0);
}

TEST(SerializeTextWrite, EmptyDocumentAndLayerEditsOnly) {
    // No blank line or trailing text follows the header of an empty document.
    EXPECT_EQ(*serialize(Document(), 4), header());

    Document d;
    d.addReorder(Path("/p"), {Path("/p/b"), Path("/p/a")});
    // An empty reorder list is still written, as '[]'.
    d.addReorder(Path("/q"), {});
    d.addGlobLink(Path("/s.out"), "/**.in");
    d.addConnectionDeletion(Path("/x.in"));
    d.addDeletion(Path("/b"));
    d.addDeletion(Path("/a/[2]"));
    // The deletions come out as '/a/[2]' before '/b', although they were added the other way
    // round. Then come disconnects, glob links and reorders in that order, each record with its
    // path quoted.
    EXPECT_EQ(*serialize(d, 4), header() +
                                   "delete \"/a/[2]\"\n"
                                   "delete \"/b\"\n"
                                   "disconnect \"/x.in\"\n"
                                   "connect </**.in> = </s.out>\n"
                                   "reorder \"/p\" = [ \"/p/b\", \"/p/a\" ]\n"
                                   "reorder \"/q\" = []\n");
    expectRoundTrip(d);
}

TEST(SerializeTextWrite, IndentAndRootBlocks) {
    Document d;
    d.insert(makeElement("/a"));
    d.insert(makeElement("/a/b"));
    // The type T stands between def and the quoted name.
    d.insert(makeElement("/c", "T"));
    Element leaf = makeElement("/a/b/x");
    leaf.properties["v"] = Property{Value(int64_t(7)), std::nullopt, {}};
    d.insert(leaf);
    // With indent 0, only the braces show nesting. A blank line separates top-level blocks but not
    // nested ones.
    const std::string flat = header() +
                             "def \"a\" {\n"
                             "def \"b\" {\n"
                             "def \"x\" {\n"
                             "int v = 7\n"
                             "}\n"
                             "}\n"
                             "}\n"
                             "\n"
                             "def T \"c\" {\n"
                             "}\n";
    EXPECT_EQ(*serialize(d, 0), flat);
    // A negative indent writes the same as 0.
    EXPECT_EQ(*serialize(d, -3), flat);
    // Indent 2 adds two spaces per level to both the head line and the closing brace.
    EXPECT_EQ(*serialize(d, 2), header() +
                                   "def \"a\" {\n"
                                   "  def \"b\" {\n"
                                   "    def \"x\" {\n"
                                   "      int v = 7\n"
                                   "    }\n"
                                   "  }\n"
                                   "}\n"
                                   "\n"
                                   "def T \"c\" {\n"
                                   "}\n");
}

TEST(SerializeTextWrite, HeadLines) {
    Document d;
    d.addChild(Path(), "");            // /[0]
    d.addChild(Path(), "Mesh");        // /[1]
    d.insert(makeElement("/n"));       // untyped, named
    d.insert(makeElement("/m", "T", true));
    Element quoted = makeElement("/[4]");
    quoted.type = "my type";           // quoted type of an anonymous element
    d.insert(quoted);
    Element digit = makeElement("/[5]");
    digit.type = "3d";                 // would read back as a name on its own
    d.insert(digit);
    Element named = makeElement("/q");
    named.type = "a\"b";
    d.insert(named);
    d.insert(makeElement("/[9]", "T"));  // index 7 reads back as [7]: named
    d.insert(makeElement("/[10]"));
    // An unnamed element whose index equals its place among its siblings is written with no name.
    // Others keep their quoted name, and an untyped one gets the empty type "" in front so that
    // the lone string is not taken for a type. A type that is no plain identifier is quoted and
    // escaped.
    EXPECT_EQ(*serialize(d, 0), header() +
                                   "def {\n}\n\n"
                                   "def Mesh {\n}\n\n"
                                   "def \"n\" {\n}\n\n"
                                   "over T \"m\" {\n}\n\n"
                                   "def \"my type\" {\n}\n\n"
                                   "def \"3d\" \"[5]\" {\n}\n\n"
                                   "def \"a\\\"b\" \"q\" {\n}\n\n"
                                   "def T \"[9]\" {\n}\n\n"
                                   "def \"\" \"[10]\" {\n}\n");
    expectRoundTrip(d);
}

TEST(SerializeTextWrite, ElementNamesAreQuoted) {
    // Names that are no path segment cannot be read back, but the text stays
    // well formed: the name is one escaped string.
    Document d;
    Element a;
    a.path = Path({"a\"b\\c\n"}, std::nullopt);
    a.type = "T";
    d.insert(a);
    Element b;
    b.path = Path({"x y"}, std::nullopt);
    d.insert(b);
    // Quote, backslash and newline in the name are escaped, and the untyped element 'x y' gets ""
    // as its type so that the name stays in the name position.
    EXPECT_EQ(*serialize(d, 0), header() + "def T \"a\\\"b\\\\c\\n\" {\n}\n\ndef \"\" \"x y\" {\n}\n");
}

TEST(SerializeTextWrite, PropertyNamesMetadataAndUnsets) {
    Document d;
    Element e = makeElement("/e");
    e.properties["inputs.color"] = Property{Value(1.0f), std::nullopt, {}};
    e.properties["with blank"] = Property{Value(1.0f), std::nullopt, {}};
    e.properties["a.5"] = Property{Value(1.0f), std::nullopt, {}};
    e.properties["x.timeSamples"] = Property{Value(1.0f), std::nullopt, {}};
    e.properties["timeSamples"] = Property{Value(1.0f), std::nullopt, {}};
    e.properties[""] = Property{Value(1.0f), std::nullopt, {}};
    // Metadata values are strings, written as 'string key = "value"'.
    e.metadata["plain"] = "v";
    // The expected text escapes tab, quote, backslash and newline but keeps the CR as a raw byte.
    e.metadata["with blank"] = "tab\there \"q\" back\\slash\nline\r";
    e.metadata["a.b"] = "";
    // When both reference and referencePath are present, they merge into a single 'reference
    // "file" "path"' line in place of two string entries.
    e.metadata["reference"] = "file.quelma";
    e.metadata["referencePath"] = "/x";
    // A property unset is written 'unset name', and a metadata unset 'unset string name'. A
    // property unset named "string" is therefore quoted, so it cannot be read as the metadata
    // form.
    e.unsetProperties = {"string", "u v", "w"};
    e.unsetMetadata = {"string", "k.k"};
    d.insert(e);
    Element lone = makeElement("/r");
    lone.metadata["referencePath"] = "/only";
    d.insert(lone);
    // Properties come out sorted by name. Names that are not dotted identifiers are quoted: the
    // empty name, names with a blank, a digit after the dot, or a .timeSamples suffix after
    // another part. A bare 'timeSamples' stays unquoted.
    EXPECT_EQ(*serialize(d, 0), header() +
                                   "def \"e\" {\n"
                                   "float \"\" = 1\n"
                                   "float \"a.5\" = 1\n"
                                   "float inputs.color = 1\n"
                                   "float timeSamples = 1\n"
                                   "float \"with blank\" = 1\n"
                                   "float \"x.timeSamples\" = 1\n"
                                   "reference \"file.quelma\" \"/x\"\n"
                                   "string \"a.b\" = \"\"\n"
                                   "string plain = \"v\"\n"
                                   "string \"with blank\" = \"tab\\there \\\"q\\\" back\\\\slash\\nline\r\"\n"
                                   "unset \"string\"\n"
                                   "unset \"u v\"\n"
                                   "unset w\n"
                                   "unset string \"k.k\"\n"
                                   "unset string string\n"
                                   "}\n"
                                   "\n"
                                   "def \"r\" {\n"
                                   "string referencePath = \"/only\"\n"
                                   "}\n");
    expectRoundTrip(d);
}

TEST(SerializeTextWrite, TypedLiterals) {
    // A 32-float array; its Value kind is written as 'spectrum', with the integral entries printed
    // without a point.
    std::array<float, 32> spectrum{};
    for (size_t i = 0; i < 32; ++i) spectrum[i] = float(i);
    std::string spectrumText = "[";
    for (size_t i = 0; i < 32; ++i) spectrumText += (i ? ", " : "") + std::to_string(i);
    spectrumText += "]";
    struct Case {
        Value value;
        const char* line;
    };
    // Each typed Value has its own keyword: float, int and bool scalars; two and three floats as
    // float2 and float3 in parentheses; six floats as matrix; lists in brackets. An empty list
    // still carries its element kind.
    const Case cases[] = {
        {Value(1.5f), "float p = 1.5"},
        {Value(int64_t(-42)), "int p = -42"},
        {Value(true), "bool p = true"},
        {Value(false), "bool p = false"},
        {Value(1.0f, -2.5f), "float2 p = (1, -2.5)"},
        {Value(1.0f, 2.0f, 3.0f), "float3 p = (1, 2, 3)"},
        {Value(1.0f, 0.0f, 0.0f, 1.0f, 5.0f, 6.0f), "matrix p = (1, 0, 0, 1, 5, 6)"},
        {Value(std::vector<std::array<float, 2>>{{1, 2}, {3, 4}}), "float2[] p = [(1, 2), (3, 4)]"},
        {Value(std::vector<std::array<float, 2>>{}), "float2[] p = []"},
        {Value(std::vector<int64_t>{1, -2, 3}), "int[] p = [1, -2, 3]"},
        {Value(std::vector<int64_t>{}), "int[] p = []"},
        {Value(std::vector<float>{0.5f}), "float[] p = [0.5]"},
        {Value(std::vector<float>{}), "float[] p = []"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(propertyLine(c.value), c.line);
        expectRoundTrip(withProperty(c.value));
    }
    // The expected list is built from std::to_string of 0 to 31, which holds only because every
    // entry is integral.
    EXPECT_EQ(propertyLine(Value(spectrum)), "spectrum p = " + spectrumText);

    // Values shorter than their kind: every number 0.
    Value shortMatrix(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f);
    // 20 bytes hold five of the six floats, yet all six come out as 0.
    shortMatrix.data.resize(20);
    EXPECT_EQ(propertyLine(shortMatrix), "matrix p = (0, 0, 0, 0, 0, 0)");
    Value emptyBool(true);
    // No bytes at all give false.
    emptyBool.data.clear();
    EXPECT_EQ(propertyLine(emptyBool), "bool p = false");
    Value emptyInt(int64_t(5));
    // Three bytes are fewer than an int64 needs, so the value is written as 0.
    emptyInt.data.resize(3);
    EXPECT_EQ(propertyLine(emptyInt), "int p = 0");
}

TEST(SerializeTextWrite, GeneralLiterals) {
    struct Case {
        Value value;
        const char* line;
    };
    // A general value is written as its dtype name, then its shape as [d1,d2,...], then nested
    // brackets in row-major order; an empty shape is a scalar with no brackets. Int8 0xFF prints
    // as -1 and UInt8 0xFF as 255. Char escapes tab, newline, quote and backslash but not the
    // double quote. Float32 of shape [0] becomes 'float[]'; other dtypes keep '[0]'. Shape [2,0]
    // gives two empty rows, and [0,2] gives one empty list.
    const Case cases[] = {
        {valueOf(DType::Int32, {2, 3}, bytesOf(std::vector<int32_t>{1, 2, 3, 4, 5, 6})),
         "int32[2,3] p = [[1, 2, 3], [4, 5, 6]]"},
        {valueOf(DType::Bool, {3}, {1, 0, 1}), "bool[3] p = [true, false, true]"},
        {valueOf(DType::Int32, {}, bytesOf(std::vector<int32_t>{-7})), "int32 p = -7"},
        {valueOf(DType::Int8, {2}, {0xFF, 0x7F}), "int8[2] p = [-1, 127]"},
        {valueOf(DType::UInt8, {2}, {0xFF, 0}), "uint8[2] p = [255, 0]"},
        {valueOf(DType::Int16, {1}, bytesOf(std::vector<int16_t>{-300})), "int16[1] p = [-300]"},
        {valueOf(DType::UInt16, {1}, bytesOf(std::vector<uint16_t>{65535})), "uint16[1] p = [65535]"},
        {valueOf(DType::UInt32, {1}, bytesOf(std::vector<uint32_t>{4294967295u})), "uint32[1] p = [4294967295]"},
        {valueOf(DType::UInt64, {1}, bytesOf(std::vector<uint64_t>{18446744073709551615ull})),
         "uint64[1] p = [18446744073709551615]"},
        {valueOf(DType::Int64, {2, 1}, bytesOf(std::vector<int64_t>{5, 6})), "int64[2,1] p = [[5], [6]]"},
        {valueOf(DType::Float64, {2}, bytesOf(std::vector<double>{0.1, 1e300})),
         "float64[2] p = [0.10000000000000001, 1.0000000000000001e+300]"},
        {valueOf(DType::Float16, {2}, bytesOf(std::vector<uint16_t>{0x3C00, 0x3800})), "float16[2] p = [1, 0.5]"},
        {valueOf(DType::Float32, {2, 2, 1}, bytesOf(std::vector<float>{1, 2, 3, 4})),
         "float32[2,2,1] p = [[[1], [2]], [[3], [4]]]"},
        {valueOf(DType::Char, {5}, {'a', '\t', '\n', '\'', '\\'}),
         "char[5] p = ['a', '\\t', '\\n', '\\'', '\\\\']"},
        {valueOf(DType::Char, {}, {'"'}), "char p = '\"'"},
        {valueOf(DType::Str, {}, {}, {"a\"b"}), "str p = \"a\\\"b\""},
        {valueOf(DType::Str, {2}, {}, {"x", "y"}), "str[2] p = [\"x\", \"y\"]"},
        {valueOf(DType::Str, {2, 2}, {}, {"a", "b", "c", "d"}), "str[2,2] p = [[\"a\", \"b\"], [\"c\", \"d\"]]"},
        {valueOf(DType::Float32, {0}, {}), "float[] p = []"},
        {valueOf(DType::Int32, {0}, {}), "int32[0] p = []"},
        {valueOf(DType::Int32, {2, 0}, {}), "int32[2,0] p = [[], []]"},
        {valueOf(DType::Int32, {0, 2}, {}), "int32[0,2] p = []"},
        {valueOf(DType::Str, {0}, {}), "str[0] p = []"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(propertyLine(c.value), c.line);
        expectRoundTrip(withProperty(c.value));
    }
}

TEST(SerializeTextWrite, StrListFormKeepsItsStrings) {
    // A Str of shape [0] holding strings is the list form: the shape gives no count, and every
    // string is written, empty ones included.
    const Value lines = valueOf(DType::Str, {0}, {}, {"first", "", "third \"line\"\n"});
    EXPECT_EQ(propertyLine(lines), "str[0] p = [\"first\", \"\", \"third \\\"line\\\"\\n\"]");
    expectRoundTrip(withProperty(lines));
}

TEST(SerializeTextWrite, MalformedGeneralValues) {
    // Too few elements: padded by the shape; a str scalar without strings
    // is an empty string, the one thing a str scalar can read back as.
    EXPECT_EQ(propertyLine(valueOf(DType::Int32, {2, 2}, bytesOf(std::vector<int32_t>{1}))),
              "int32[2,2] p = [[1, 0], [0, 0]]");
    // Shape [3] with one string: the two missing entries are written as empty strings.
    EXPECT_EQ(propertyLine(valueOf(DType::Str, {3}, {}, {"a"})), "str[3] p = [\"a\", \"\", \"\"]");
    EXPECT_EQ(propertyLine(valueOf(DType::Str, {}, {})), "str p = \"\"");
    // An Int32 scalar with no bytes is written as 0.
    EXPECT_EQ(propertyLine(valueOf(DType::Int32, {}, {})), "int32 p = 0");
    // Too many: only what the shape holds.
    EXPECT_EQ(propertyLine(valueOf(DType::Int32, {1}, bytesOf(std::vector<int32_t>{1, 2}))), "int32[1] p = [1]");
    // A dtype code that names no element type.
    EXPECT_EQ(propertyLine(valueOf(static_cast<DType>(200), {2}, {1, 2, 3})), "float32[2] p = [0, 0]");
    // A shape far beyond the data is not padded out: the elements held are
    // written as a plain list.
    EXPECT_EQ(propertyLine(valueOf(DType::Int32, {4000000000u, 4000000000u}, bytesOf(std::vector<int32_t>{3, 4}))),
              "int32[] p = [3, 4]");
    // The huge first dimension is not padded out; with a zero dimension there are no elements, so
    // the plain list is empty.
    EXPECT_EQ(propertyLine(valueOf(DType::Float32, {4000000000u, 0}, {})), "float32[] p = []");
    // One string against a four-billion shape: only the string held is written, as the list form.
    EXPECT_EQ(propertyLine(valueOf(DType::Str, {4000000000u}, {}, {"s"})), "str[] p = [\"s\"]");
}

TEST(SerializeTextWrite, TypeAliases) {
    const Value v3 = valueOf(DType::Float32, {3}, bytesOf(std::vector<float>{1, 2, 3}));
    // An alias name whose dtype and shape match the value takes the place of the kind keyword, and
    // the literal uses the general bracket form.
    EXPECT_EQ(propertyLine(v3, "vec3f"), "vec3f p = [1, 2, 3]");
    const Value m2 = valueOf(DType::Float64, {2, 2}, bytesOf(std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(propertyLine(m2, "matrix2d"), "matrix2d p = [[1, 0], [0, 1]]");
    expectRoundTrip(withProperty(v3, "color3f"));
    expectRoundTrip(withProperty(m2, "matrix2d"));

    // An alias name over a value of another type still reads back: the value
    // by its kind, the name from an empty keyframe block declared with it.
    const std::string text = *serialize(withProperty(Value(5.0f), "vec3f"), 0);
    // The float line comes first, and the block right after it, with nothing between its braces,
    // carries the alias name.
    EXPECT_EQ(text, header() + "def \"e\" {\nfloat p = 5\nvec3f p.timeSamples = {\n}\n}\n");
    // The round trip also shows that the empty block gives no samples: expectSameDocument requires
    // q.samples to be absent when the original had none.
    expectRoundTrip(withProperty(Value(5.0f), "vec3f"));
    // A type name that is no alias cannot be declared: the value by its kind.
    EXPECT_EQ(propertyLine(Value(5.0f), "float"), "float p = 5");
}

TEST(SerializeTextWrite, Keyframes) {
    Document d;
    Element e = makeElement("/e");
    Property p{Value(1.0f), TimeSamples{}, {}};
    p.samples->set(0.0, Value(1.0f), Interp::Linear);
    p.samples->set(1.0, Value(2.0f), Interp::Bezier);
    p.samples->set(2.0, Value(3.0f), Interp::Linear);
    // The two left handles flatten to one list of four numbers, pair by pair; an empty right list
    // is not written.
    p.samples->setHandles(2.0, HandleType::Auto, {{-0.5, 0.25}, {1, 2}}, {});
    // Code 9 names no Interp value; the expected text writes it as an explicit 'interp = linear'.
    p.samples->set(3.0, Value(4.0f), static_cast<Interp>(9));
    p.samples->set(4.0, Value(5.0f), Interp::Held);
    p.samples->setHandles(4.0, HandleType::Free, {{-1, 0}}, {{1, 0.5}});
    p.samples->set(5.0, Value(6.0f), Interp::Held);
    // Code 7 names no HandleType; it is written as 'handle = auto', and with both lists empty no
    // left or right follows.
    p.samples->setHandles(5.0, static_cast<HandleType>(7), {}, {});
    e.properties["p"] = p;
    Property quoted{Value(0.0f), TimeSamples{}, {}};
    // 1/24 needs all 17 digits, 0.041666666666666664, to read back as the same double.
    quoted.samples->set(1.0 / 24.0, Value(0.5f), Interp::Linear);
    e.properties["a b"] = quoted;
    d.insert(e);
    // Sorting puts "a b" before p; the quotes cover only the name, with .timeSamples after them.
    // After the first keyframe's bare form, any keyframe with a note states its interp explicitly.
    EXPECT_EQ(*serialize(d, 2), header() +
                                   "def \"e\" {\n"
                                   "  float \"a b\" = 0\n"
                                   "  float \"a b\".timeSamples = {\n"
                                   "    0.041666666666666664: 0.5,\n"
                                   "  }\n"
                                   "  float p = 1\n"
                                   "  float p.timeSamples = {\n"
                                   "    0: 1,\n"
                                   "    1: 2 (interp = bezier),\n"
                                   "    2: 3 (interp = linear, handle = auto, left = [-0.5, 0.25, 1, 2]),\n"
                                   "    3: 4 (interp = linear),\n"
                                   "    4: 5 (interp = held, handle = free, left = [-1, 0], right = [1, 0.5]),\n"
                                   "    5: 6 (interp = held, handle = auto),\n"
                                   "  }\n"
                                   "}\n");
    // The out-of-range codes come back as linear and auto.
    Document back = parse(*serialize(d, 2));
    const TimeSamples& ks = *back.element(Path("/e"))->properties.at("p").samples;
    EXPECT_EQ(ks.keyframes[3].interp, Interp::Linear);
    EXPECT_EQ(ks.keyframes[5].handle, HandleType::Auto);
    // Before the round trip, the original is set to what the reader returns, because the
    // out-of-range codes cannot come back as written.
    p.samples->keyframes[3].interp = Interp::Linear;
    p.samples->keyframes[5].handle = HandleType::Auto;
    d.element(Path("/e"))->properties["p"] = p;
    expectRoundTrip(d);
}

// Infinities and NaN as the words inf, -inf and nan, and -0 with its sign,
// wherever a number of a float type is written; they read back as written.
TEST(SerializeTextWrite, InfinitiesNaNAndNegativeZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf64 = std::numeric_limits<double>::infinity();
    const double nan64 = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Value value;
        const char* typeName;
        const char* line;
    };
    // The words inf, -inf, nan and -0 in every literal form: tuples, matrix, lists, float64,
    // float16, and a value declared by an alias.
    const Case cases[] = {
        {Value(nan, -inf, -0.0f), "", "float3 p = (nan, -inf, -0)"},
        {Value(inf, -0.0f, nan, 1, 2, -inf), "", "matrix p = (inf, -0, nan, 1, 2, -inf)"},
        {Value(std::vector<std::array<float, 2>>{{nan, inf}}), "", "float2[] p = [(nan, inf)]"},
        {Value(std::vector<float>{inf, -0.0f, 1, 2}), "", "float[] p = [inf, -0, 1, 2]"},
        {valueOf(DType::Float64, {3}, bytesOf(std::vector<double>{-inf64, nan64, -0.0})), "",
         "float64[3] p = [-inf, nan, -0]"},
        {valueOf(DType::Float16, {4}, bytesOf(std::vector<uint16_t>{0x7C00, 0xFC00, 0x7E00, 0x8000})), "",
         "float16[4] p = [inf, -inf, nan, -0]"},
        {valueOf(DType::Float32, {3}, bytesOf(std::vector<float>{-inf, nan, -0.0f})), "vec3f",
         "vec3f p = [-inf, nan, -0]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(propertyLine(c.value, c.typeName), c.line);
        expectRoundTrip(withProperty(c.value, c.typeName));
    }

    // Keyframe values, times and handles.
    Document d;
    Element e = makeElement("/e");
    Property p{Value(nan), TimeSamples{}, {}};
    // Time -0 and a right handle of -0 must keep their sign. == cannot tell -0 from 0, so signbit
    // checks them after reading.
    p.samples->set(-0.0, Value(-inf), Interp::Bezier);
    p.samples->setHandles(-0.0, HandleType::Free, {{-inf64, 1}}, {{inf64, -0.0}});
    p.samples->set(1.0, Value(nan), Interp::Linear);
    e.properties["p"] = p;
    d.insert(e);
    const std::string text = *serialize(d, 0);
    EXPECT_EQ(text, header() +
                        "def \"e\" {\n"
                        "float p = nan\n"
                        "float p.timeSamples = {\n"
                        "-0: -inf (interp = bezier, handle = free, left = [-inf, 1], right = [inf, -0]),\n"
                        "1: nan,\n"
                        "}\n"
                        "}\n");
    const Document read = parse(text);
    expectSameDocument(d, read, text);
    const Keyframe& back = read.element(Path("/e"))->properties.at("p").samples->keyframes.at(0);
    // keyframes.at(0) is the -0 keyframe, because it sorts before time 1.
    EXPECT_TRUE(std::signbit(back.time));
    EXPECT_TRUE(std::signbit(back.right.at(0).second));
}

TEST(SerializeTextWrite, KeyframesOfAnotherKindGetTheirOwnBlock) {
    Document d;
    Element e = makeElement("/e");
    Property p{Value(0.0f), TimeSamples{}, {}};
    p.samples->set(0.0, Value(1.0f, 2.0f, 3.0f), Interp::Linear);
    p.samples->set(1.0, Value(4.0f, 5.0f, 6.0f), Interp::Linear);
    p.samples->set(2.0, Value(int64_t(7)), Interp::Linear);
    p.samples->set(3.0, Value(8.0f, 9.0f, 1.0f), Interp::Linear);
    e.properties["p"] = p;
    d.insert(e);
    // A sample whose kind differs from the one before it opens a new .timeSamples block declared
    // with its own kind. The return to float3 at time 3 opens a third block instead of joining the
    // first. The static value keeps its own kind, float.
    EXPECT_EQ(*serialize(d, 0), header() +
                                   "def \"e\" {\n"
                                   "float p = 0\n"
                                   "float3 p.timeSamples = {\n0: (1, 2, 3),\n1: (4, 5, 6),\n}\n"
                                   "int p.timeSamples = {\n2: 7,\n}\n"
                                   "float3 p.timeSamples = {\n3: (8, 9, 1),\n}\n"
                                   "}\n");
    expectRoundTrip(d);
}

TEST(SerializeTextWrite, ConnectionsInsideTheirTargetBlock) {
    Document d;
    d.insert(makeElement("/a"));
    d.insert(makeElement("/a/b"));
    d.connect(Path("/x.out"), Path("/a/b.in"));
    d.connect(Path("/x.out"), Path("/a.first"));
    d.connect(Path("/y.o"), Path("/a.5th"));          // no identifier: written as a path
    d.connect(Path("/q.out"), Path("/missing.in"));   // target element not in the document
    d.connect(Path("/q.out"), Path({}, std::string("top")));  // a slot of the root, ".top"
    Connection dotted{Path("/x.out"), Path({"a"}, std::string("in.dot"))};
    d.w().connections.push_back(dotted);              // a slot name no text can hold
    // The push_back bypasses connect, so the incoming index is rebuilt by hand before the writer
    // looks up connections per element.
    Document::rebuildIncoming(d.w());
    // A connection whose target element is written sits inside that block, before the child
    // blocks, with its slot as a bare identifier. The others follow the tree with the full target
    // path. A root slot is written bare at the top level. The dotted slot appears nowhere.
    EXPECT_EQ(*serialize(d, 4), header() +
                                   "def \"a\" {\n"
                                   "    connect first = </x.out>\n"
                                   "    connect </a.5th> = </y.o>\n"
                                   "    def \"b\" {\n"
                                   "        connect in = </x.out>\n"
                                   "    }\n"
                                   "}\n"
                                   "connect </missing.in> = </q.out>\n"
                                   "connect top = </q.out>\n");
    // The unwritable connection is taken out before the round trip, since it cannot read back.
    d.w().connections.pop_back();
    Document::rebuildIncoming(d.w());
    expectRoundTrip(d);
}

TEST(SerializeTextWrite, OrphansAreWrittenBelowOverBlocks) {
    // A layer as diff makes it: overrides deep in a tree whose upper elements
    // it does not hold, with a connection into one of them.
    Document d;
    d.insert(makeElement("/top", "T"));
    d.insert(makeElement("/top/m/n"));
    Element deep = makeElement("/a/b/c", "", true);
    deep.properties["x"] = Property{Value(1.0f), std::nullopt, {}};
    d.insert(deep);
    d.insert(makeElement("/a/b/c/d", "Leaf"));
    d.insert(makeElement("/a/[1]"));
    d.connect(Path("/top.out"), Path("/a/b/c.x"));
    // The missing ancestors /top/m, /a and /a/b are written as empty over blocks to give the
    // deeper elements a place. /a/[1] is second among /a's children, after b, so its block has no
    // name.
    const std::string text = *serialize(d, 2);
    EXPECT_EQ(text, header() +
                        "def T \"top\" {\n"
                        "  over \"m\" {\n"
                        "    def \"n\" {\n"
                        "    }\n"
                        "  }\n"
                        "}\n"
                        "\n"
                        "over \"a\" {\n"
                        "  over \"b\" {\n"
                        "    over \"c\" {\n"
                        "      float x = 1\n"
                        "      connect x = </top.out>\n"
                        "      def Leaf \"d\" {\n"
                        "      }\n"
                        "    }\n"
                        "  }\n"
                        "  def {\n"
                        "  }\n"
                        "}\n");
    // Reading back adds the empty overrides of the missing ancestors and
    // changes nothing else.
    Document back = parse(text);
    expectSameDocument(d, back, text);
    // Five elements were inserted; the reader adds the three ancestors /a, /a/b and /top/m.
    EXPECT_EQ(back.r().elements.size(), 8u);
    EXPECT_TRUE(back.element(Path("/a"))->over);
    EXPECT_TRUE(back.element(Path("/a/b"))->over);
    EXPECT_TRUE(back.element(Path("/top/m"))->over);
}

TEST(SerializeTextWrite, OrphanBlocksFollowDocumentOrder) {
    Document d;
    d.insert(makeElement("/p"));
    d.insert(makeElement("/p/z/one"));  // below the missing /p/z
    d.insert(makeElement("/p/k"));
    d.insert(makeElement("/p/z/two"));
    d.insert(makeElement("/q/r"));      // below the missing /q
    d.insert(makeElement("/s"));
    // /p/z/two joins the over block opened for /p/z/one instead of getting a second /p/z block,
    // and that block stands where its first descendant came, ahead of /p/k.
    EXPECT_EQ(*serialize(d, 0), header() +
                                   "def \"p\" {\n"
                                   "over \"z\" {\ndef \"one\" {\n}\ndef \"two\" {\n}\n}\n"
                                   "def \"k\" {\n}\n"
                                   "}\n\n"
                                   "over \"q\" {\ndef \"r\" {\n}\n}\n\n"
                                   "def \"s\" {\n}\n");
}

TEST(SerializeTextWrite, SharedPathsAndRootElement) {
    // Of elements sharing a path only the one the path leads to is written
    // (the reader refuses a second block of the same path); an element at the
    // root path itself has no block.
    Document d;
    Element first = makeElement("/a", "First");
    d.insert(first);
    d.insert(makeElement("/a/c"));
    Element second = makeElement("/a", "Second");
    d.insert(second);
    Element root;
    root.type = "Root";
    d.insert(root);
    // Both /a elements are inserted, but the output shows only 'Second', and /a/c still nests
    // under it. The root-path element with type Root writes nothing.
    EXPECT_EQ(*serialize(d, 0), header() + "def Second \"a\" {\ndef \"c\" {\n}\n}\n");
}

TEST(SerializeTextWrite, UnwritablePathsAreLeftOut) {
    // Paths whose text would not parse back make the reader refuse the whole
    // text; the records holding them are left out.
    Document d;
    // The blank in the segment makes every path built on it unwritable as a path literal.
    const Path bad({"a b"}, std::string("x"));
    d.insert(makeElement("/e"));
    d.connect(bad, Path("/e.in"));
    d.connect(Path("/e.out"), bad);
    d.addDeletion(Path({"a b"}, std::nullopt));
    d.addConnectionDeletion(bad);
    d.addGlobLink(bad, "/*.in");
    d.addGlobLink(Path("/s.o"), "/*>.in");    // ends the path literal early
    // Only the bad entry leaves the reorder list; the reorder itself stays, with '/e/k' alone.
    d.addReorder(Path("/e"), {Path({"e", "x y"}, std::nullopt), Path("/e/k")});
    // A reorder of a bad parent is dropped whole.
    d.addReorder(bad, {});
    const std::string text = *serialize(d, 0);
    // None of the bad connections, the deletion, the disconnect or either glob link remains.
    EXPECT_EQ(text, header() + "def \"e\" {\n}\nreorder \"/e\" = [ \"/e/k\" ]\n");
    // Called for the failure check inside parse: the trimmed text must read back.
    parse(text);
}

// A chain of `depth` nested elements named "n", the deepest holding a
// property; with `gap`, the element at that depth is left out (the writer
// then writes an "over" block in its place).
Document chain(size_t depth, size_t gap = 0) {
    Document d;
    Path p;
    for (size_t i = 1; i <= depth; ++i) {
        // The path grows at every level, the gap included, so the elements below the gap keep
        // their full depth.
        p = p.child("n");
        // The level left out turns its descendants into orphans, whose missing ancestor the writer
        // fills with an over block.
        if (i == gap) continue;
        Element e;
        e.path = p;
        // Only the deepest element holds a property, so the innermost line is 'int x = 1'.
        if (i == depth) e.properties["x"] = Property{Value(int64_t(1)), std::nullopt, {}};
        d.insert(std::move(e));
    }
    return d;
}

// The reader takes 256 nested blocks; the writer writes what it takes and
// refuses one level more, saying how deep the document is, however the
// levels come about.
TEST(SerializeTextWrite, NestingDeeperThanTheReaderTakesIsRefused) {
    // Gap 0 matches no level because i starts at 1, so that chain is complete; gap 100 checks that
    // an over block counts as a level.
    for (size_t gap : {size_t(0), size_t(100)}) {
        SCOPED_TRACE(gap);
        std::string why = "untouched";
        // A successful write must leave the reason string as it was.
        const std::optional<std::string> text = serialize(chain(kMaxTextNesting, gap), 0, &why);
        ASSERT_TRUE(text);
        EXPECT_EQ(why, "untouched");
        EXPECT_TRUE(textWritable(chain(kMaxTextNesting, gap), nullptr));
        std::string expected = header();
        // kMaxTextNesting head lines, with the gap level as over, then the property, then as many
        // closing braces, all at indent 0.
        for (int i = 1; i <= kMaxTextNesting; ++i) expected += i == int(gap) ? "over \"n\" {\n" : "def \"n\" {\n";
        expected += "int x = 1\n";
        for (int i = 0; i < kMaxTextNesting; ++i) expected += "}\n";
        EXPECT_EQ(*text, expected);
        ParseError error;
        const std::optional<Document> back = parseQuelmaText(*text, &error);
        ASSERT_TRUE(back) << error.message;
        // With the gap, 255 elements are inserted and the reader adds the over for the missing
        // one, so both cases hold kMaxTextNesting elements.
        EXPECT_EQ(back->r().elements.size(), size_t(kMaxTextNesting));

        // One more level; the expected reason gives 257 against the limit of 256.
        const Document deep = chain(kMaxTextNesting + 1, gap);
        EXPECT_FALSE(serialize(deep, 4, &why));
        EXPECT_EQ(why, "elements nest 257 levels deep, more than the 256 levels the text format holds");
        why.clear();
        // textWritable gives the same verdict and the same reason as serialize, without writing.
        EXPECT_FALSE(textWritable(deep, &why));
        EXPECT_EQ(why, "elements nest 257 levels deep, more than the 256 levels the text format holds");
        // Without a reason pointer the write still fails.
        EXPECT_FALSE(serialize(deep, 4));  // the reason is optional
    }
}

// One element 100,000 levels deep with every ancestor missing, as a crate
// may hold it: refused at once, where each missing ancestor was built (and
// its path copied and hashed) before the depth was checked, gigabytes and
// minutes.
TEST(SerializeTextWrite, DeepElementWithoutAncestorsIsRefusedAtOnce) {
    // A single element whose path is 100000 segments 'a', with none of its ancestors inserted.
    constexpr size_t kLevels = 100000;
    Document d;
    Element e;
    e.path = Path(std::vector<std::string>(kLevels, "a"), std::nullopt);
    e.properties["x"] = Property{Value(int64_t(1)), std::nullopt, {}};
    d.insert(std::move(e));
    // The same document also after a crate write and read.
    const std::optional<Document> loaded = deserializeBinary(serializeBinary(d, true));
    ASSERT_TRUE(loaded);
    const std::string deep = "elements nest 100000 levels deep, more than the 256 levels the text format holds";
    const Document* const docs[] = {&d, &*loaded};
    for (const Document* doc : docs) {
        // The reason gives the element's full depth, 100000, not the first level past the limit.
        std::string why;
        EXPECT_FALSE(serialize(*doc, 4, &why));
        EXPECT_EQ(why, deep);
        why.clear();
        EXPECT_FALSE(textWritable(*doc, &why));
        EXPECT_EQ(why, deep);
    }
}

TEST(SerializeTextWrite, DeepDocumentWithoutRecursion) {
    // 3000 levels: refused at the first level too deep, and the reason
    // names the deepest element.
    std::string why;
    // The expected reason carries 3000, the depth of the deepest element; indent 1 does not change
    // the verdict.
    EXPECT_FALSE(serialize(chain(3000), 1, &why));
    EXPECT_EQ(why, "elements nest 3000 levels deep, more than the 256 levels the text format holds");
}

TEST(SerializeTextWrite, ManySiblingsWriteAsEachAlone) {
    // Siblings are looked ahead of in batches; the text of each must not
    // depend on its neighbours, on where a batch ends, or on positions in the
    // child index that lead nowhere (a damaged index), which are skipped.
    constexpr int kKids = 75;
    // Each child differs by i: Mesh unless i % 3 == 0, a 'v' property on odd i, keyframes every
    // fifth, and a label unless i % 4 == 0. So neighbours differ in layout, and a batch boundary
    // anywhere would show.
    auto child = [](int i) {
        Element e = makeElement("/p/c" + std::to_string(i), i % 3 ? "Mesh" : "");
        e.properties["r"] = Property{Value(float(i) / 8), std::nullopt, {}};
        if (i % 2) e.properties["v"] = Property{Value(float(i), 1.0f, 2.0f), std::nullopt, {}};
        if (i % 5 == 0) {
            Property k{Value(0.0f), TimeSamples{}, {}};
            k.samples->set(i, Value(float(i)), Interp::Bezier);
            e.properties["k"] = std::move(k);
        }
        if (i % 4) e.metadata["label"] = "child number " + std::to_string(i) + " of many";
        return e;
    };
    const std::string open = header() + "def \"p\" {\n";
    Document d;
    d.insert(makeElement("/p"));
    std::string expected = open;
    for (int i = 0; i < kKids; ++i) {
        d.insert(child(i));
        // Each child takes a connection from the next, the last from c0, so every child block
        // holds a connect line whose source lies elsewhere.
        d.connect(Path("/p/c" + std::to_string((i + 1) % kKids) + ".out"), Path("/p/c" + std::to_string(i) + ".in"));
        // The same child alone under /p gives the text it must also have among its 74 siblings.
        Document alone;
        alone.insert(makeElement("/p"));
        alone.insert(child(i));
        alone.connect(Path("/p/c" + std::to_string((i + 1) % kKids) + ".out"), Path("/p/c" + std::to_string(i) + ".in"));
        const std::string text = *serialize(alone, 2);
        ASSERT_EQ(text.compare(0, open.size(), open), 0) << text;
        // Cuts off the header and the 'def "p" {' line in front and the closing '}' with its line
        // feed, two characters, behind, which leaves just the child's indented block.
        expected += text.substr(open.size(), text.size() - open.size() - 2);
    }
    expected += "}\n";
    EXPECT_EQ(*serialize(d, 2), expected);
    expectRoundTrip(d);

    // Writes straight into /p's child index. Ids 1000 + position match no element and go in at 70,
    // 40, 31, 16 and 0, highest first, so each insert leaves the lower positions unshifted.
    ChildIndex::List& kids = *d.w().children.find(Path("/p"));
    for (size_t at : {size_t(70), size_t(40), size_t(31), size_t(16), size_t(0)}) {
        const uint64_t missing = 1000 + at;
        kids.insert(kids.begin() + std::ptrdiff_t(at), &missing, &missing + 1);
    }
    // The output must be unchanged, so the stray ids are skipped.
    EXPECT_EQ(*serialize(d, 2), expected);
}

// ---------------------------------------------------------------------------
// Numbers against the C library

std::string printfNumber(double v, double limit, int precision) {
    char buf[64];
    // The reference form the writer must match: nan with no sign, zero and inf with their sign,
    // integral values below limit through %lld, and all the rest through %g at precision digits.
    if (std::isnan(v)) return "nan";
    if (v == 0 || std::isinf(v)) return (std::signbit(v) ? "-" : "") + std::string(v == 0 ? "0" : "inf");
    if (std::fabs(v) < limit && std::floor(v) == v) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    } else {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    }
    return buf;
}

std::vector<std::string> splitList(const std::string& lit) {
    std::vector<std::string> out;
    // Starts past '[' and stops before ']', splitting at ', '. '[1, 2]' gives "1" and "2", and
    // '[]' gives no entries.
    size_t start = 1;
    while (start < lit.size() - 1) {
        size_t end = lit.find(", ", start);
        if (end == std::string::npos) end = lit.size() - 1;
        out.push_back(lit.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

TEST(SerializeTextWrite, NumbersMatchPrintf) {
    // A fixed seed, so any mismatch can be reproduced.
    std::mt19937_64 rng(20240611);
    constexpr size_t kCount = 400000;
    std::vector<float> floats;
    std::vector<double> doubles;
    // Four sources: any bit pattern, so NaN, infinities and subnormals too; a 53-bit integer
    // scaled by 2^-60 to 2^59; thousandths within ±1000; and integers up to about 2^72.
    auto randomDouble = [&] {
        switch (rng() % 4) {
            case 0: { double d; uint64_t b = rng(); std::memcpy(&d, &b, 8); return d; }
            case 1: return std::ldexp(double(int64_t(rng() >> 11)) , int(rng() % 120) - 60);
            case 2: return double(int64_t(rng() % 2000001) - 1000000) / 1000.0;
            default: return std::round(std::ldexp(double(rng() >> 11), int(rng() % 20)));
        }
    };
    for (size_t i = 0; i < kCount; ++i) {
        const double d = randomDouble();
        doubles.push_back(d);
        // Half the floats are random bit patterns and half are the double narrowed to float.
        if (rng() % 2) {
            uint32_t b = uint32_t(rng());
            float f;
            std::memcpy(&f, &b, 4);
            floats.push_back(f);
        } else {
            floats.push_back(float(d));
        }
    }
    // All 400000 floats go through one list literal, and each entry is compared with printfNumber
    // at 9 digits below 1e16. ASSERT stops at the first mismatch.
    const std::vector<std::string> fs = splitList(literal(Value(floats)));
    ASSERT_EQ(fs.size(), kCount);
    for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(fs[i], printfNumber(floats[i], 1e16, 9)) << floats[i];

    // Doubles need a general Float64 value, checked at 17 digits below 1e15.
    const std::vector<std::string> ds =
        splitList(literal(valueOf(DType::Float64, {uint32_t(kCount)}, bytesOf(doubles))));
    ASSERT_EQ(ds.size(), kCount);
    for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(ds[i], printfNumber(doubles[i], 1e15, 17)) << doubles[i];
}

TEST(SerializeTextWrite, NumbersMatchPrintfAtTheEdges) {
    // Ties at the ninth digit, powers of ten and their neighbours, the ends
    // of the float range and the switch between fixed and exponent forms.
    std::vector<float> floats = {1234567.125f, 1234567.375f, 0.5f, 1e-5f, 1e-4f, 9.99999975e-5f, 1e8f, 1e9f,
                                 999999999.0f, 1e15f, 1e16f, 1e17f, 3.40282347e38f, 1.17549435e-38f, 1e-45f,
                                 123456.125f, 0.000123456789f, 16777216.5f, 33554436.0f, 0.1f, 0.3f};
    // Each power of ten from 1e-45 to 1e38, its neighbours on both sides, and its negative.
    for (int e = -45; e <= 38; ++e) {
        const float p = std::pow(10.0f, float(e));
        floats.insert(floats.end(), {p, std::nextafter(p, 0.0f), std::nextafter(p, std::numeric_limits<float>::infinity()), -p});
    }
    // 1.5 times each power of two from 2^-149 to 2^127, through the subnormal range to the top
    // exponent.
    for (int e = -149; e <= 127; ++e) floats.push_back(std::ldexp(1.0f, e) * 1.5f);
    const std::vector<std::string> fs = splitList(literal(Value(floats)));
    ASSERT_EQ(fs.size(), floats.size());
    for (size_t i = 0; i < floats.size(); ++i) EXPECT_EQ(fs[i], printfNumber(floats[i], 1e16, 9)) << floats[i];

    // Doubles through "%.9g": keyframe times with at most nine digits.
    std::mt19937_64 rng(99);
    Document d;
    Element e = makeElement("/e");
    Property p{Value(0.0f), TimeSamples{}, {}};
    for (int i = 0; i < 3000; ++i) {
        char buf[64];
        // Each time is built from a decimal of one to nine significant digits, followed by an
        // exponent from -30 to 29, so nine digits suffice to give it back. The expected text is
        // formed at 9 digits, so the writer must choose that form here.
        std::snprintf(buf, sizeof buf, "%.*ge%d", int(1 + rng() % 9), double(rng() % 1000000000) / 1e8 + 0.001,
                      int(rng() % 60) - 30);
        p.samples->set(std::strtod(buf, nullptr), Value(0.0f), Interp::Linear);
    }
    std::string expected = "float p.timeSamples = {\n";
    // The expected times are taken from the keyframes in stored order, which is the order the
    // writer follows.
    for (const Keyframe& k : p.samples->keyframes) expected += printfNumber(k.time, 1e16, 9) + ": 0,\n";
    e.properties["p"] = p;
    d.insert(e);
    const std::string text = *serialize(d, 0);
    EXPECT_NE(text.find(expected + "}\n"), std::string::npos);
}

TEST(SerializeTextWrite, KeyframeTimesComeBackExactly) {
    std::mt19937_64 rng(7);
    Document d;
    Element e = makeElement("/e");
    Property p{Value(0.0f), TimeSamples{}, {}};
    for (int i = 0; i < 2000; ++i) {
        // Random 53-bit mantissas scaled by 2^-70 to 2^9, of either sign, so most times need 17
        // digits. The handles are derived from t, so their numbers go through the same path.
        const double t = std::ldexp(double(rng() >> 11), int(rng() % 80) - 70) * (rng() % 2 ? 1 : -1);
        p.samples->set(t, Value(1.0f), Interp::Bezier);
        p.samples->setHandles(t, HandleType::Free, {{t / 3, -t / 7}}, {});
    }
    e.properties["p"] = p;
    d.insert(e);
    expectRoundTrip(d);
}

// ---------------------------------------------------------------------------
// Round trip over generated documents

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    // pick(4) gives zero to three top-level subtrees. subtree fills paths_, and connections and
    // edits draw their slots from paths_, so this order is required.
    Document document() {
        Document d;
        const size_t tops = pick(4);
        for (size_t i = 0; i < tops; ++i) subtree(d, Path(), 0);
        connections(d);
        edits(d);
        return d;
    }

    // Removes some elements that have children, leaving those below them
    // without a parent in the document.
    void dropParents(Document& d) {
        std::vector<uint8_t> drop;
        // The flags are taken in element order so that they line up with index i below. Only
        // elements with children can drop, each with a chance of one in four.
        for (const Element& e : d.r().elements) drop.push_back(pick(4) == 0 && !d.children(e.path).empty());
        std::vector<Element> kept;
        std::vector<Element>& es = d.w().elements;
        for (size_t i = 0; i < es.size(); ++i)
            if (!drop[i]) kept.push_back(std::move(es[i]));
        es = std::move(kept);
        // The element vector was replaced by hand, so the document's lookups are rebuilt.
        Document::reindex(d.w());
    }

private:
    // pick(0) returns 0 instead of taking a remainder by zero.
    size_t pick(size_t n) { return n == 0 ? 0 : size_t(rng_() % n); }
    bool chance(int percent) { return int(rng_() % 100) < percent; }

    std::string word() {
        // Includes the format's own words def, string and over, so generated names and types meet
        // them.
        static const char* words[] = {"a", "b", "size", "x_1", "_u", "Mesh", "def", "string", "over", "T9"};
        return words[pick(std::size(words))];
    }

    std::string anyText() {
        std::string s;
        const size_t n = pick(8);
        for (size_t i = 0; i < n; ++i) {
            switch (pick(6)) {
                // Any byte value, zero and high bytes included.
                case 0: s.push_back(char(rng_())); break;
                case 1: s.push_back("\"\\\n\t\r\0<>*."[pick(11)]); break;
                default: s.push_back(char('a' + pick(26))); break;
            }
        }
        return s;
    }

    std::string typeName() {
        switch (pick(5)) {
            case 0: return {};
            case 1: return anyText();
            // Names such as '42d' start with a digit, like the '3d' case in HeadLines.
            case 2: return std::to_string(pick(100)) + "d";
            default: return word();
        }
    }

    std::string propName() {
        switch (pick(6)) {
            case 0: return anyText();
            // Dotted names and a .timeSamples suffix exercise the quoting of property names.
            case 1: return word() + "." + word();
            case 2: return word() + ".timeSamples";
            default: return word();
        }
    }

    // Each branch gives a finite value: integers within ±1000, wide-range positives, negatives
    // scaled by 2^-20 to 2^19, and eighths below 125.
    double number() {
        switch (pick(4)) {
            case 0: return double(int64_t(pick(2001)) - 1000);
            case 1: return std::ldexp(double(rng_() >> 11), int(pick(100)) - 80);
            case 2: return -std::ldexp(double(1 + (rng_() >> 20)), int(pick(40)) - 20);
            default: return double(pick(1000)) / 8;
        }
    }

    // Random bits, drawn again until finite; a zero of either sign returns +0, so -0 never
    // appears.
    float finiteFloat() {
        for (;;) {
            uint32_t b = uint32_t(rng_());
            float f;
            std::memcpy(&f, &b, 4);
            if (std::isfinite(f) && f != 0) return f;
            if (f == 0) return 0.0f;
        }
    }

    Value value() {
        // Cases 0 to 8 are the typed kinds; the three remaining draws of twelve, a quarter, go to
        // general values.
        switch (pick(12)) {
            case 0: return Value(finiteFloat());
            case 1: return Value(int64_t(rng_()));
            case 2: return Value(chance(50));
            case 3: return Value(finiteFloat(), finiteFloat());
            case 4: return Value(finiteFloat(), finiteFloat(), finiteFloat());
            case 5: return Value(finiteFloat(), 1, 2, 3, 4, finiteFloat());
            case 6: {
                std::vector<std::array<float, 2>> v(pick(4));
                for (auto& a : v) a = {finiteFloat(), finiteFloat()};
                return Value(v);
            }
            case 7: {
                std::vector<float> v(pick(6));
                for (float& f : v) f = finiteFloat();
                return Value(v);
            }
            case 8: {
                std::vector<int64_t> v(pick(5));
                for (int64_t& i : v) i = int64_t(rng_());
                return Value(v);
            }
            default: return generalValue();
        }
    }

    Value generalValue() {
        Value v;
        v.data.clear();
        v.dtype = static_cast<DType>(pick(14));
        const size_t rank = pick(4);
        uint64_t count = 1;
        for (size_t i = 0; i < rank; ++i) {
            // One time in five, pick(1) forces a first dimension of 0; otherwise each dimension is
            // 0 to 3, and count is their product.
            v.shape.push_back(uint32_t(pick(i == 0 && chance(20) ? 1 : 4)));
            count *= v.shape.back();
        }
        if (v.dtype == DType::Str) {
            // A Str of shape [0] is the list form: its string count is free, 0 to 3, instead of
            // the product 0.
            if (v.shape.size() == 1 && v.shape[0] == 0) count = pick(4);  // the list form
            for (uint64_t i = 0; i < count; ++i) v.strings.push_back(anyText());
            return v;
        }
        for (uint64_t i = 0; i < count; ++i) {
            switch (v.dtype) {
                case DType::Bool: v.data.push_back(uint8_t(pick(2))); break;
                case DType::Float32: {
                    const float f = finiteFloat();
                    const auto* b = reinterpret_cast<const uint8_t*>(&f);
                    v.data.insert(v.data.end(), b, b + 4);
                    break;
                }
                case DType::Float64: {
                    const double x = number();
                    const auto* b = reinterpret_cast<const uint8_t*>(&x);
                    v.data.insert(v.data.end(), b, b + 8);
                    break;
                }
                case DType::Float16: {
                    uint16_t h = uint16_t(rng_());
                    if ((h & 0x7C00) == 0x7C00 || h == 0x8000) h = 0x3C00;
                    v.data.push_back(uint8_t(h));
                    v.data.push_back(uint8_t(h >> 8));
                    break;
                }
                default:
                    for (size_t k = 0; k < dtypeSize(v.dtype); ++k) v.data.push_back(uint8_t(rng_()));
                    break;
            }
        }
        return v;
    }

    Property property() {
        Property p;
        p.value = value();
        if (chance(30)) {
            // Takes the first alias, in aliasNames order, that matches both dtype and shape and
            // wins a coin flip, so an alias only ever declares a value it fits.
            const std::vector<std::string_view>& names = aliasNames();
            for (std::string_view n : names) {
                std::optional<TypeAlias> a = aliasFromName(n);
                if (a->dtype == p.value.dtype && a->shape == p.value.shape && chance(50)) {
                    p.typeName = std::string(n);
                    break;
                }
            }
        }
        if (chance(30)) {
            p.samples.emplace();
            // One to four keyframes; 70% reuse the static value, and the rest get a fresh value of
            // any kind, which exercises the split into blocks per kind.
            const size_t n = 1 + pick(4);
            for (size_t i = 0; i < n; ++i) {
                const double t = number();
                p.samples->set(t, chance(70) ? p.value : value(), static_cast<Interp>(pick(3)));
                if (chance(40)) {
                    Handles l, r;
                    for (size_t k = pick(3); k > 0; --k) l.emplace_back(number(), number());
                    for (size_t k = pick(3); k > 0; --k) r.emplace_back(number(), number());
                    p.samples->setHandles(t, static_cast<HandleType>(pick(4)), l, r);
                }
            }
        }
        return p;
    }

    void subtree(Document& d, const Path& parent, size_t depth) {
        // index is the number of children so far, the place this element takes; case 0 matches it
        // and case 1 lies past it.
        const size_t index = d.children(parent).size();
        Element e;
        switch (pick(4)) {
            case 0: e.path = parent.child(uint64_t(index)); break;               // reads back unnamed
            case 1: e.path = parent.child(uint64_t(index + 1 + pick(3))); break; // needs its name
            default: e.path = parent.child(word() + std::to_string(pick(1000))); break;
        }
        // A path already drawn skips this subtree, so the document never holds two elements of one
        // path.
        if (d.has(e.path)) return;
        e.type = typeName();
        e.over = chance(30);
        for (size_t i = pick(4); i > 0; --i) e.properties[propName()] = property();
        for (size_t i = pick(3); i > 0; --i) {
            const size_t k = pick(4);
            // reference and referencePath are drawn often, to exercise the merged reference line.
            e.metadata[k == 0 ? "reference" : k == 1 ? "referencePath" : anyText()] = anyText();
        }
        // "string" is drawn often because it collides with the keyword of metadata unsets.
        for (size_t i = pick(3); i > 0; --i) e.unsetProperties.insert(chance(30) ? "string" : propName());
        for (size_t i = pick(2); i > 0; --i) e.unsetMetadata.insert(chance(30) ? "string" : anyText());
        const Path path = e.path;
        d.insert(std::move(e));
        // Every inserted path is recorded for slot() to draw connection endpoints from.
        paths_.push_back(path);
        // The depth stays at 5 or below, far under the nesting limit of the text.
        if (depth < 5)
            for (size_t i = pick(4); i > 0; --i) subtree(d, path, depth + 1);
    }

    // A slot of a generated element, or of an element not in the document.
    Path slot() {
        const Path p = !paths_.empty() && chance(70) ? paths_[pick(paths_.size())] : Path("/nowhere");
        // One time in five the slot name starts with a digit, such as '3in'; that is no
        // identifier, so it is written as a full path.
        return p.appendingProperty(chance(20) ? std::to_string(pick(9)) + "in" : word());
    }

    void connections(Document& d) {
        for (size_t i = pick(6); i > 0; --i) d.connect(slot(), slot());
    }

    void edits(Document& d) {
        // elementPath drops the slot, which gives element paths for deletions and reorder parents.
        for (size_t i = pick(3); i > 0; --i) d.addDeletion(slot().elementPath());
        for (size_t i = pick(3); i > 0; --i) d.addConnectionDeletion(slot());
        // Each generated glob target holds '*', so none of them needs the glob mark.
        for (size_t i = pick(3); i > 0; --i) d.addGlobLink(slot(), "/*/" + word() + "*." + word());
        for (size_t i = pick(3); i > 0; --i) {
            std::vector<Path> order;
            for (size_t k = pick(4); k > 0; --k) order.push_back(slot().elementPath());
            d.addReorder(slot().elementPath(), order);
        }
    }

    std::mt19937_64 rng_;
    std::vector<Path> paths_;
};

TEST(SerializeTextWrite, RoundTripOfGeneratedDocuments) {
    // 400 seeds, with a trace naming the seed; the loop stops at the first fatal failure so one
    // broken case does not flood the log.
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(seed);
        Generator g(seed);
        Document d = g.document();
        expectRoundTrip(d);
        if (HasFatalFailure()) return;
    }
}

TEST(SerializeTextWrite, RoundTripOfGeneratedLayersWithOrphans) {
    for (uint64_t seed = 1000; seed <= 1300; ++seed) {
        SCOPED_TRACE(seed);
        Generator g(seed);
        Document d = g.document();
        // Dropping parents after generation leaves orphans that the writer covers with over blocks
        // and the reader fills back in. expectSameDocument accepts only those added elements, and
        // only if they are empty.
        g.dropParents(d);
        expectRoundTrip(d);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace skelvane

namespace skelvane {
namespace {

// A glob link's target is kept whatever it holds: one without a "*" is
// marked "glob" (unmarked it would read back as a plain connection), also
// after a crate, which keeps any target.
TEST(SerializeTextWriteGlobLinks, TargetsWithoutStarReadBack) {
    Document d;
    d.insert(makeElement("/s"));
    // A target with no '*' is written as 'connect glob', or it would read back as a plain
    // connection.
    d.addGlobLink(Path("/s.o"), "/a.in");
    d.addGlobLink(Path("/s.o"), "/*.in");
    // Even an empty target is kept and written as '<>' with the glob mark.
    d.addGlobLink(Path("/s.o"), "");
    d.addGlobLink(Path("/s.p"), "/a/b");
    d.addGlobLink(Path("/s.o"), "/a.in");  // repeats are kept
    // Glob links follow the tree in insertion order, repeats included.
    const std::string text = *serialize(d, 0);
    EXPECT_EQ(text, header() +
                        "def \"s\" {\n}\n"
                        "connect glob </a.in> = </s.o>\n"
                        "connect </*.in> = </s.o>\n"
                        "connect glob <> = </s.o>\n"
                        "connect glob </a/b> = </s.p>\n"
                        "connect glob </a.in> = </s.o>\n");
    ParseError error;
    const std::optional<Document> back = parseQuelmaText(text, &error);
    ASSERT_TRUE(back) << error.message;
    EXPECT_EQ(back->r().globLinks, d.r().globLinks);
    // No glob link may read back as an ordinary connection.
    EXPECT_TRUE(back->r().connections.empty());

    // After a crate write and read all five links remain, and the text written from that document
    // reads back to the same list.
    const std::optional<Document> crate = deserializeBinary(serializeBinary(d, false));
    ASSERT_TRUE(crate);
    ASSERT_EQ(crate->r().globLinks.size(), 5u);
    const std::optional<Document> again = parseQuelmaText(*serialize(*crate, 4), &error);
    ASSERT_TRUE(again) << error.message;
    EXPECT_EQ(again->r().globLinks, crate->r().globLinks);
    EXPECT_TRUE(again->r().connections.empty());
}

// A value of more dimensions than the reader takes (17) is refused with the
// place that holds it, as a static value or a keyframe; 16 read back.
TEST(SerializeTextWriteValues, MoreThanSixteenDimensionsAreRefused) {
    // An int8 value of rank dimensions, each of size 1, holding the single element 5.
    auto ones = [](size_t rank) {
        Value v;
        v.dtype = DType::Int8;
        v.shape.assign(rank, 1u);
        v.data.assign(1, uint8_t(5));
        return v;
    };
    Document ok;
    Element e = makeElement("/e");
    e.properties["x"] = Property{ones(16), std::nullopt, {}};
    ok.insert(e);
    const std::optional<std::string> text = serialize(ok, 4);
    ASSERT_TRUE(text);
    EXPECT_TRUE(textWritable(ok, nullptr));
    ParseError error;
    const std::optional<Document> back = parseQuelmaText(*text, &error);
    ASSERT_TRUE(back) << error.message;
    // Sixteen dimensions read back equal to what was written.
    EXPECT_EQ(back->r().elements[0].properties.find("x")->second.value, ones(16));

    // The reason names the element and the property, and is the same whether a static value or a
    // keyframe holds the 17 dimensions.
    const std::string why17 = "element '/e' property 'y': value has more than 16 dimensions";
    for (bool keyframed : {false, true}) {
        SCOPED_TRACE(keyframed);
        Document d;
        Element f = makeElement("/e");
        f.properties["x"] = Property{ones(16), std::nullopt, {}};
        // When keyframed, the static value and the first keyframe are fine, and only the keyframe
        // at time 1 has 17 dimensions.
        Property y{keyframed ? Value(1.0f) : ones(17), std::nullopt, {}};
        if (keyframed) {
            y.samples.emplace();
            y.samples->set(0, Value(2.0f), Interp::Linear);
            y.samples->set(1, ones(17), Interp::Linear);
        }
        f.properties["y"] = std::move(y);
        d.insert(f);
        std::string why;
        EXPECT_FALSE(serialize(d, 4, &why));
        EXPECT_EQ(why, why17);
        why.clear();
        EXPECT_FALSE(textWritable(d, &why));
        EXPECT_EQ(why, why17);
        // The crate check refuses this document as well.
        EXPECT_FALSE(crateWritable(d, nullptr));
    }
}

}  // namespace
}  // namespace skelvane
