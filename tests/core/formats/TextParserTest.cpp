/*
 * Exercises parseQuelmaText, which reads text that starts with a "#quelma <version>" header into a
 * Document, or leaves the optional empty and fills a ParseError with the first error's line,
 * column and message. The Document holds elements with properties and metadata, plus connections,
 * glob links, deletions, connection deletions and reorders. The helpers feed each case through the
 * parser: parseOk and parseErr state whether the parse must succeed; el and prop look up results
 * without crashing when something is absent; valueOf reduces a case to one property line; elems
 * reads a Value's raw bytes back as typed numbers. Each test builds input from the shared header H
 * and compares either the resulting document or the reported error.
 */
#include "core/formats/TextParser.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace skelvane {
namespace {

const std::string H = "#quelma 4.0\n";

Document parseOk(const std::string& text) {
    // Sentinel values that the parser should never produce, so the checks below can tell whether a
    // successful parse wrote anything into the error object.
    ParseError e{7, 7, "untouched"};
    std::optional<Document> d = parseQuelmaText(text, &e);
    // On failure the message carries the reported line, column and message, so a broken case shows
    // where parsing stopped.
    EXPECT_TRUE(d.has_value()) << text << "\n-> " << e.line << ":" << e.column << " " << e.message;
    // A successful load leaves the error object alone.
    EXPECT_EQ(e.line, 7u);
    EXPECT_EQ(e.column, 7u);
    EXPECT_EQ(e.message, "untouched");
    // A failed parse yields an empty Document, so later lookups record "no element" failures
    // instead of dereferencing an empty optional.
    return d ? *d : Document();
}

// Starts from a default ParseError and returns whatever the parser wrote, expecting the optional
// to be empty.
ParseError parseErr(const std::string& text) {
    ParseError e;
    std::optional<Document> d = parseQuelmaText(text, &e);
    EXPECT_FALSE(d.has_value()) << text;
    return e;
}

// Looks up an element by path. When it is absent, it records a failure and returns a
// function-local static default Element, so callers can read .type or .properties without a null
// check.
const Element& el(const Document& d, const char* path) {
    const Element* e = d.element(Path(path));
    if (!e) {
        ADD_FAILURE() << "no element " << path;
        static const Element none;
        return none;
    }
    return *e;
}

const Property& prop(const Document& d, const char* path, const std::string& name) {
    const Element& e = el(d, path);
    auto it = e.properties.find(name);
    if (it == e.properties.end()) {
        ADD_FAILURE() << "no property " << name << " on " << path;
        static const Property none;
        return none;
    }
    return it->second;
}

// The value of property x of "/a" declared by one line.
Value valueOf(const std::string& line) {
    // Wraps the line in an element named "a" with the line on a line of its own. The returned
    // value belongs to property x, so every caller must name its property x. If the parse fails,
    // prop returns a default Property's value.
    const Document d = parseOk(H + "def \"a\" {\n" + line + "\n}\n");
    return prop(d, "/a", "x").value;
}

// Reinterprets a Value's byte buffer as elements of T. The count is the byte size divided by
// sizeof(T), truncated; for example, 8 bytes read as float give 2 elements.
template <class T>
std::vector<T> elems(const Value& v) {
    std::vector<T> out(v.data.size() / sizeof(T));
    // memcpy copies out of the uint8_t buffer into properly typed storage. The copy is skipped for
    // an empty result, where data() may be null.
    if (!out.empty()) std::memcpy(out.data(), v.data.data(), out.size() * sizeof(T));
    return out;
}

// Paths in the order the document stores its elements; the structure tests rely on this order
// following the reading order of the input.
std::vector<std::string> elementPaths(const Document& d) {
    std::vector<std::string> out;
    for (const Element& e : d.r().elements) out.push_back(e.path.str());
    return out;
}

// ---------------------------------------------------------------------------
// Header

TEST(TextParserHeader, Variants) {
    struct Case {
        std::string text;
        bool ok;
    };
    // The header may follow blank space (space, tab, CR, LF) but not a comment. The version must
    // sit on the header's own line and be spelled exactly as one of 1.0 to 4.0. Anything after the
    // version on that line is ignored.
    const Case cases[] = {
        {"#quelma 4.0", true},
        {"#quelma 4.0\n", true},
        {"#quelma 1.0\n", true},
        {"#quelma 2.0\n", true},
        {"#quelma 3.0\n", true},
        {"\n\r\n \t#quelma 4.0\n", true},       // blank lines before the header
        {"#quelma4.0\n", true},                 // no blank before the version
        {"#quelma \t 4.0\n", true},
        {"#quelma 4.0\r\n", true},              // CR LF
        {"#quelma 4.0 whatever { here\n", true},  // rest of the line ignored
        {"", false},
        {"   ", false},
        {"#quelma", false},
        {"#quelma ", false},
        {"#quelma \n4.0\n", false},
        {"#quelm 4.0\n", false},
        {"#QUELMA 4.0\n", false},
        {"#quelma 5.0\n", false},
        {"#quelma 4.00\n", false},
        {"#quelma 4.0x\n", false},
        {"#quelma 4\n", false},
        {"# comment\n#quelma 4.0\n", false},
        {"def \"a\" {}\n", false},
    };
    for (const Case& c : cases) {
        ParseError e;
        std::optional<Document> d = parseQuelmaText(c.text, &e);
        EXPECT_EQ(d.has_value(), c.ok) << '"' << c.text << '"';
        // A header with nothing after it gives a document without elements. Every header failure
        // reports 1:1 and the same message, wherever the text actually went wrong.
        if (d) {
            EXPECT_TRUE(d->r().elements.empty());
        } else {
            EXPECT_EQ(e.line, 1u);
            EXPECT_EQ(e.column, 1u);
            EXPECT_EQ(e.message, "missing or unsupported '#quelma <version>' header");
        }
    }
}

// Passing no error object is accepted for header failures, body failures and success alike; only
// the returned optional carries the outcome.
TEST(TextParserHeader, NullErrorPointerIsAllowed) {
    EXPECT_FALSE(parseQuelmaText("nope", nullptr).has_value());
    EXPECT_FALSE(parseQuelmaText(H + "def {", nullptr).has_value());
    EXPECT_TRUE(parseQuelmaText(H, nullptr).has_value());
}

// ---------------------------------------------------------------------------
// Error messages and positions

TEST(TextParserErrors, MessagesAndPositions) {
    struct Case {
        std::string text;
        uint64_t line, column;
        std::string message;
    };
    // Messages reused by several cases below.
    const std::string top = "expected 'def', 'over', or 'delete' at the top level";
    const std::string eq = "expected '=' after the property name";
    const std::string bad = "invalid value for its declared type";
    // Columns are 1-based byte offsets on the line. Most errors point just past the offending
    // token: in "delete 5" the 5 occupies column 8, so column 9 is reported. Top-level errors
    // point where the peek began, right after the previous token and before blank space. So "def
    // {}\n  = 1" reports 2:7, the end of "def {}", not the '=' on the next line.
    const Case cases[] = {
        // top level: reported where the peek began
        {H + "foo", 2, 1, top},
        {H + "def {}\n  = 1", 2, 7, top},
        {H + "{", 2, 1, top},
        {H + "unset x", 2, 1, top},
        {"\n\n#quelma 4.0\nfoo", 4, 1, top},
        {H + "$", 2, 1, "malformed token"},
        {H + "  \"open", 2, 8, "malformed token"},
        {H + "1e", 2, 3, "malformed token"},
        // deletions
        {H + "delete 5", 2, 9, "expected a quoted path after 'delete'"},
        {H + "delete \"a\"", 2, 11, "invalid path in 'delete'"},
        {H + "disconnect x", 2, 13, "expected a quoted target slot after 'disconnect'"},
        {H + "disconnect \"/a/\"", 2, 17, "invalid path in 'disconnect'"},
        // connections
        {H + "connect 5", 2, 10, "expected a slot name or <path> after 'connect'"},
        {H + "connect </a/>", 2, 14, "invalid connect target path"},
        {H + "connect x </a.b>", 2, 17, "expected '=' in a connect directive"},
        {H + "connect x = y", 2, 14, "expected a <source> path in a connect directive"},
        {H + "connect x = <a>", 2, 16, "invalid connect source path"},
        // child order
        {H + "reorder x", 2, 10, "expected a quoted parent path after 'reorder'"},
        {H + "reorder \"a\"", 2, 12, "invalid parent path in 'reorder'"},
        {H + "reorder \"/a\" [", 2, 15, "expected '=' after the reorder parent"},
        {H + "reorder \"/a\" = (", 2, 17, "expected '[' to open the reorder child list"},
        {H + "reorder \"/a\" = [ x", 2, 19, "expected a quoted child path in 'reorder'"},
        {H + "reorder \"/a\" = [\"b\"]", 2, 20, "invalid child path in 'reorder'"},
        {H + "reorder \"/a\" = [\"/b\"", 2, 21, "expected a quoted child path in 'reorder'"},
        // element heads
        {H + "def 5", 2, 6, "expected an element type, a quoted name, or '{'"},
        {H + "def X =", 2, 6, "expected a quoted element name or '{' after the element type"},
        {H + "def \"a\" =", 2, 10, "expected '{' to open the element body"},
        {H + "def X \"a\" =", 2, 12, "expected '{' to open the element body"},
        {H + "def \"a\" {}\nover \"a\" {}", 3, 11, "duplicate element path"},
        {H + "def \"a\" { def \"b\" {} def X \"b\" {} }", 2, 33, "duplicate element path"},
        // body items
        {H + "def \"x\" { $ }", 2, 11, "syntax error"},
        {H + "def \"x\" {\n  string a = \"unterminated", 3, 27, "syntax error"},
        {H + "def \"x\" {", 2, 10, "syntax error"},
        {H + "def \"x\" { = }", 2, 12, "syntax error"},
        {H + "def \"a\" { unset 5 }", 2, 18, "expected a name after 'unset'"},
        {H + "def \"a\" { unset string = }", 2, 25, "expected a name after 'unset'"},
        {H + "def \"a\" { string 5 }", 2, 19, "expected a metadata key"},
        {H + "def \"a\" { string k 5 }", 2, 21, eq},
        {H + "def \"a\" { string k = 5 }", 2, 23, "syntax error"},
        {H + "def \"a\" { reference 5 }", 2, 22, "expected '=' after the property name"},
        {H + "def \"a\" { reference = \"f\" }", 2, 22, "unknown type or untyped property"},
        // property lines
        {H + "def \"a\" { float = 1 }", 2, 18, "expected a property name"},
        {H + "def \"a\" { float x 1 }", 2, 20, eq},
        {H + "def \"a\" { foo = 1 }", 2, 16, "unknown type or untyped property"},
        {H + "def \"a\" { foo.bar.timeSamples = {} }", 2, 32, "unknown type or untyped property"},
        {H + "def \"a\" { foo x = 1 }", 2, 16, eq},
        {H + "def \"a\" { float x = true }", 2, 25, bad},
        {H + "def \"a\" {\n  float x = true\n}", 3, 17, bad},
        {H + "def \"a\" { float x. = 1 }", 2, 21, "syntax error"},
        {H + "def \"a\" { float3[] x = [] }", 2, 18, "syntax error"},
        {H + "def \"a\" { float[ x = [] }", 2, 19, "syntax error"},
        {H + "def \"a\" { int32[2,] x = [1, 2] }", 2, 20, "syntax error"},
        {H + "def \"a\" { int32[-1] x = [] }", 2, 19, "syntax error"},
        {H + "def \"a\" { int32[4294967296] x = [] }", 2, 27, "syntax error"},
        // element count above the bytes left after the dimension list
        {H + "def \"a\" { float32[1000] x = [1] }", 2, 24, "syntax error"},
        {H + "def \"a\" { vec3f[2] x = [1, 2, 3] }", 2, 17, "expected a property name"},
        {H + "def \"a\" { int32[2] x = [1 2] }", 2, 28, bad},
        {H + "def \"a\" { int32[2] x = [1, 2, 3] }", 2, 32, bad},
        {H + "def \"a\" { int32[2] x = [1] }", 2, 27, bad},
        {H + "def \"a\" { float3 x = (1, 2) }", 2, 28, bad},
        {H + "def \"a\" { float3 x = (1, 2, 3, 4) }", 2, 33, bad},
        {H + "def \"a\" { float[] x = [1,,] }", 2, 27, bad},
        // time samples
        {H + "def \"a\" { float x.timeSamples = 1 }", 2, 34, "syntax error"},
        {H + "def \"a\" { float x.timeSamples = { a: 1 } }", 2, 36, "syntax error"},
        {H + "def \"a\" { float x.timeSamples = { 0 1 } }", 2, 38, "syntax error"},
        {H + "def \"a\" { float x.timeSamples = { 0: true } }", 2, 42, bad},
        {H + "def \"a\" { float x.timeSamples = { 0: 1 (interp linear) } }", 2, 54, eq},
        {H + "def \"a\" { float x.timeSamples = { 0: 1 (interp = slow) } }", 2, 54, "syntax error"},
        {H + "def \"a\" { float x.timeSamples = { 0: 1 (handle = free) } }", 2, 47, "syntax error"},
        {H + "def \"a\" { float x.timeSamples = { 0: 1 (interp = held, ease = 1) } }", 2, 62,
         "syntax error"},
        {H + "def \"a\" { float x.timeSamples = { 0: 1 (interp = held, left = [x]) } }", 2, 65,
         "syntax error"},
        {H + "def \"a\" { float \"x\".foo = 1 }", 2, 24, eq},
    };
    // Each case checks the message first, so a wrong message shows up before any mismatch in
    // position.
    for (const Case& c : cases) {
        const ParseError e = parseErr(c.text);
        EXPECT_EQ(e.message, c.message) << c.text;
        EXPECT_EQ(e.line, c.line) << c.text;
        EXPECT_EQ(e.column, c.column) << c.text;
    }
}

// Even though an element and a connection were read before "bogus", the call returns nothing at
// all.
TEST(TextParserErrors, FirstErrorWinsAndNothingPartialIsReturned) {
    ParseError e;
    // The element and the connection before the error are dropped with the call.
    EXPECT_FALSE(parseQuelmaText(H + "def \"a\" { float x = 1 }\nconnect </a.y> = </a.x>\nbogus", &e));
    // Reported where the peek for the next statement began: the end of line 3.
    EXPECT_EQ(e.line, 3u);
    // "connect </a.y> = </a.x>" is 23 bytes long, so the peek starts at column 24, before the line
    // break and the following line are skipped.
    EXPECT_EQ(e.column, 24u);
    EXPECT_EQ(e.message, "expected 'def', 'over', or 'delete' at the top level");
}

// ---------------------------------------------------------------------------
// Lexer

TEST(TextParserLexer, StringsCharsAndComments) {
    // The input mixes a comment containing a brace, a comment after '{', a string with a raw line
    // break, and a comment glued to the final '}' with no blank before it.
    const Document d = parseOk(H +
                               "# a comment { not a block\n"
                               "def \"a\" { # trailing comment\n"
                               "  string s1 = \"q\\\"b\\\\n\\n t\\tx\\y\"\n"
                               "  string s2 = \"line\nbreak\"\n"
                               "  char[] c = ['a', '\\n', '\\t', '\\'', '\\\\', '\\z', '#']\n"
                               "}# end");
    const Element& a = el(d, "/a");
    EXPECT_EQ(a.metadata.at("s1"), "q\"b\\n\n t\txy");
    EXPECT_EQ(a.metadata.at("s2"), "line\nbreak");
    // A char[] value stores one byte per character. '\z' gives z, and a '#' inside quotes stays a
    // character instead of starting a comment.
    EXPECT_EQ(a.properties.at("c").value.data, (std::vector<uint8_t>{'a', '\n', '\t', '\'', '\\', 'z', '#'}));
}

TEST(TextParserLexer, NumberShapes) {
    // 1. and +.5 are numbers; .5 is a dot followed by 5; 1x is 1 then x.
    EXPECT_EQ(valueOf("float64[] x = [1., +.5, -0.5, 2e-3, 3E+2]"), [] {
        // Builds the expected Float64 value by hand: the Value starts from an empty float vector,
        // then gets dtype Float64 and shape {5}, and the 8 native bytes of each double are
        // appended in order. 3E+2 becomes 300.
        Value v(std::vector<float>{});
        v.dtype = DType::Float64;
        v.shape = {5};
        v.data.clear();
        for (double x : {1.0, 0.5, -0.5, 2e-3, 300.0}) {
            const size_t at = v.data.size();
            v.data.resize(at + 8);
            std::memcpy(v.data.data() + at, &x, 8);
        }
        return v;
    }());
    // ".5" is read as '.' followed by 5, so the value slot sees a dot and the type check fails.
    EXPECT_EQ(parseErr(H + "def \"a\" { float x = .5 }").message, "invalid value for its declared type");
    // 1x is the number 1 and the word x, which then starts a line of its own.
    EXPECT_EQ(parseErr(H + "def \"a\" { float x = 1x }").message, "expected '=' after the property name");
    // A lone sign, a sign with only a dot, or an exponent without digits is a malformed number
    // token, which a float value rejects.
    for (const char* bad : {"1e", "1e+", "-", "+", "-.", "1e-x"}) {
        const ParseError e = parseErr(H + "def \"a\" { float x = " + bad + " }");
        EXPECT_EQ(e.message, "invalid value for its declared type") << bad;
    }
    // Control bytes other than TAB, LF and CR are not blank space.
    EXPECT_EQ(parseErr(H + "def \"a\" {\f}").message, "syntax error");
    // The length 11 is given explicitly so the string keeps its NUL byte instead of ending there.
    EXPECT_EQ(parseErr(H + std::string("def \"a\" {\0}", 11)).message, "syntax error");
}

// ---------------------------------------------------------------------------
// Document structure

TEST(TextParserStructure, WriterWorkedExample) {
    const std::string text =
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
        "reorder \"/world\" = [ \"/world/sphere\" ]\n";
    // The text covers metadata, nested elements, a keyframe block, connections inside and outside
    // elements, a deletion, a glob target and a reorder, all in one parse.
    const Document d = parseOk(text);
    EXPECT_EQ(elementPaths(d), (std::vector<std::string>{"/world", "/world/sphere"}));
    EXPECT_EQ(el(d, "/world").type, "Group");
    EXPECT_EQ(el(d, "/world").metadata.at("note"), "hi");
    // A plain "float" property gives a single float32 Value.
    EXPECT_EQ(prop(d, "/world", "size").value, Value(2.5f));
    const Property& r = prop(d, "/world/sphere", "radius");
    // The property holds both a plain value and keyframes; neither line replaces the other.
    EXPECT_EQ(r.value, Value(1.0f));
    ASSERT_TRUE(r.samples.has_value());
    ASSERT_EQ(r.samples->keyframes.size(), 2u);
    EXPECT_EQ(r.samples->keyframes[0].time, 0.0);
    // A keyframe without options defaults to Linear interpolation.
    EXPECT_EQ(r.samples->keyframes[0].interp, Interp::Linear);
    EXPECT_EQ(r.samples->keyframes[1].value, Value(3.0f));
    EXPECT_EQ(r.samples->keyframes[1].interp, Interp::Held);
    ASSERT_EQ(d.r().connections.size(), 1u);
    // The connect inside the sphere's body names only the slot "radius", so its target takes the
    // enclosing element's path: /world/sphere.radius.
    EXPECT_EQ(d.r().connections[0].from, Path("/a.out"));
    EXPECT_EQ(d.r().connections[0].to, Path("/world/sphere.radius"));
    // A deletion is recorded even though no element /a exists in the document.
    EXPECT_EQ(d.r().deletions, (std::vector<Path>{Path("/a")}));
    // A target containing "*" is stored as a glob link with the spec kept as raw text, not as a
    // connection.
    ASSERT_EQ(d.r().globLinks.size(), 1u);
    EXPECT_EQ(d.r().globLinks[0].targetSpec, "/world/*.size");
    EXPECT_EQ(d.r().globLinks[0].source, Path("/a.out"));
    ASSERT_EQ(d.r().reorders.size(), 1u);
    EXPECT_EQ(d.r().reorders[0].parent, Path("/world"));
    EXPECT_EQ(d.r().reorders[0].order, (std::vector<Path>{Path("/world/sphere")}));
    // Ids are given in reading order.
    EXPECT_EQ(el(d, "/world").id, 1u);
    EXPECT_EQ(el(d, "/world/sphere").id, 2u);
}

TEST(TextParserStructure, HeadForms) {
    // A lone quoted string becomes the element's name only when it is a valid name; otherwise it
    // becomes the type, and the element is unnamed. Unnamed elements get the path "[i]", where i
    // is their position among all siblings.
    const Document d = parseOk(H +
                               "def {}\n"
                               "def {}\n"
                               "def Mesh {}\n"
                               "def \"plain_1\" {}\n"
                               "def \"has space\" {}\n"
                               "def \"\" {}\n"
                               "over T \"named\" { def {} def {} }\n"
                               "def \"T2\" \"n2\" {}\n");
    // /plain_1 takes sibling position 3, so the next unnamed element is [4]. Children of /named
    // count from 0 again.
    EXPECT_EQ(elementPaths(d), (std::vector<std::string>{"/[0]", "/[1]", "/[2]", "/plain_1", "/[4]", "/[5]",
                                                         "/named", "/named/[0]", "/named/[1]", "/n2"}));
    EXPECT_EQ(el(d, "/[0]").type, "");
    EXPECT_EQ(el(d, "/[2]").type, "Mesh");
    EXPECT_EQ(el(d, "/plain_1").type, "");
    EXPECT_EQ(el(d, "/[4]").type, "has space");
    EXPECT_EQ(el(d, "/[5]").type, "");
    EXPECT_TRUE(el(d, "/named").over);
    EXPECT_FALSE(el(d, "/n2").over);
    EXPECT_EQ(el(d, "/named").type, "T");
    EXPECT_EQ(el(d, "/n2").type, "T2");
}

TEST(TextParserStructure, InvalidElementNamesAreRefused) {
    // Each of these names would make a path that prints as another path or
    // cannot be read back.
    struct Case {
        std::string text;
        uint64_t column;
    };
    // The column points at the opening quote of the rejected name, for example 7 in "def X
    // \"a/b\"". With two blanks before the name it is 8.
    const Case cases[] = {
        {"def X \"a/b\" {}", 7},
        {"def X \"\" {}", 7},
        {"def \"T\" \"\" {}", 9},
        {"def X \"a.b\" {}", 7},
        {"def X \"a b\" {}", 7},
        {"def X \"a\\\"b\" {}", 7},
        {"def X \"\xc3\xa9\" {}", 7},
        {"def X \"[x]\" {}", 7},
        {"def X  \"/\"", 8},
    };
    // An empty name is refused after a type, while the lone "\"\"" in HeadForms is read as an
    // empty type instead.
    for (const Case& c : cases) {
        const ParseError e = parseErr(H + c.text);
        EXPECT_EQ(e.message, "invalid element name") << c.text;
        EXPECT_EQ(e.line, 2u) << c.text;
        EXPECT_EQ(e.column, c.column) << c.text;
    }
    // Accepted names read back as the same path.
    const Document d = parseOk(H + "def X \"ok_9\" { def Y \"[7]\" {} }\ndef \"T\" \"9lives\" {}");
    // Printing each path and parsing the text back must give an equal Path.
    for (const Element& e : d.r().elements) {
        std::optional<Path> back = Path::parse(e.path.str());
        ASSERT_TRUE(back.has_value()) << e.path.str();
        EXPECT_EQ(*back, e.path);
    }
    EXPECT_TRUE(d.has(Path("/ok_9/[7]")));
}

TEST(TextParserStructure, NestingLimit) {
    // Builds n nested "def {" heads with no blanks between them, followed by n closing braces.
    auto nested = [](int n) {
        std::string s = H;
        for (int i = 0; i < n; ++i) s += "def {";
        for (int i = 0; i < n; ++i) s += "}";
        return s;
    };
    const Document d = parseOk(nested(256));
    EXPECT_EQ(d.r().elements.size(), 256u);
    // The innermost element's path has one segment per level, all of them unnamed "[0]" forms.
    EXPECT_EQ(d.r().elements.back().path.segments.size(), 256u);
    const ParseError e = parseErr(nested(257));
    EXPECT_EQ(e.message, "element nesting too deep");
    EXPECT_EQ(e.line, 2u);
    // Each "def {" is 5 bytes, so the 257th head's keyword starts at byte offset 1280, which is
    // column 1281.
    EXPECT_EQ(e.column, 256u * 5 + 1);  // where the 257th block's keyword was peeked
    // Far deeper input fails the same way without exhausting the stack.
    EXPECT_EQ(parseErr(nested(100000)).message, "element nesting too deep");
}

TEST(TextParserStructure, BodyItems) {
    // "string key = value" writes metadata, and a later line for the same key overwrites the
    // earlier one. "unset" of one name twice leaves one entry. A quoted name after unset is a
    // property name, even when it spells "string". "unset string" targets metadata keys instead.
    const Document d = parseOk(H +
                               "def \"a\" {\n"
                               "  string k = \"v1\"\n"
                               "  string \"odd key\" = \"v\"\n"
                               "  string k = \"v2\"\n"
                               "  unset p\n"
                               "  unset p\n"
                               "  unset \"string\"\n"
                               "  unset string m\n"
                               "  unset string \"m 2\"\n"
                               "  reference \"file.quelma\" \"/x\"\n"
                               "  delete \"/gone.prop\"\n"
                               "  disconnect \"/a.in\"\n"
                               "}\n"
                               "over \"b\" { reference \"other.quelma\" }\n");
    const Element& a = el(d, "/a");
    EXPECT_EQ(a.metadata.at("k"), "v2");
    EXPECT_EQ(a.metadata.at("odd key"), "v");
    // The two-argument reference form stores the file under "reference" and the path under
    // "referencePath". The one-argument form in /b sets only "reference".
    EXPECT_EQ(a.metadata.at("reference"), "file.quelma");
    EXPECT_EQ(a.metadata.at("referencePath"), "/x");
    EXPECT_EQ(a.unsetProperties, (std::set<std::string>{"p", "string"}));
    EXPECT_EQ(a.unsetMetadata, (std::set<std::string>{"m", "m 2"}));
    const Element& b = el(d, "/b");
    EXPECT_EQ(b.metadata.at("reference"), "other.quelma");
    EXPECT_FALSE(b.metadata.contains("referencePath"));
    // A delete inside an element body goes to the document-wide deletions list, with its property
    // part removed: "/gone.prop" becomes /gone.
    EXPECT_EQ(d.r().deletions, (std::vector<Path>{Path("/gone")}));
    EXPECT_EQ(d.r().connectionDeletions, (std::vector<Path>{Path("/a.in")}));
}

TEST(TextParserStructure, LayerEdits) {
    const Document d = parseOk(H +
                               "delete \"/b\"\ndelete \"/a\"\ndelete \"/b/c\"\ndelete \"/a.x\"\n"
                               "disconnect \"/z.in\"\ndisconnect \"/y\"\ndisconnect \"/z.in\"\n"
                               "reorder \"/p\" = [ \"/p/b\" \"/p/a.x\", ]\n"
                               "reorder \"/q\" = []\n"
                               "reorder \"/p\" = [\"/p/c\"]\n");
    // Deletions come out sorted and without duplicates, and their property parts are removed.
    // "/a.x" therefore becomes /a, which merges with the existing "/a".
    EXPECT_EQ(d.r().deletions, (std::vector<Path>{Path("/a"), Path("/b"), Path("/b/c")}));
    // Connection deletions keep their full paths but are likewise sorted and deduplicated, so the
    // repeated "/z.in" appears once, after /y.
    EXPECT_EQ(d.r().connectionDeletions, (std::vector<Path>{Path("/y"), Path("/z.in")}));
    ASSERT_EQ(d.r().reorders.size(), 2u);
    EXPECT_EQ(d.r().reorders[0].parent, Path("/p"));
    // A second reorder for /p replaces the first, so only one entry per parent remains.
    EXPECT_EQ(d.r().reorders[0].order, (std::vector<Path>{Path("/p/c")}));  // the later entry wins
    EXPECT_EQ(d.r().reorders[1].parent, Path("/q"));
    EXPECT_TRUE(d.r().reorders[1].order.empty());
    const Document d2 = parseOk(H + "reorder \"/p\" = [ \"/p/b\" \"/p/a.x\", ]\n");
    // Child entries need no commas, accept a trailing comma, and lose their property part:
    // "/p/a.x" becomes /p/a.
    EXPECT_EQ(d2.r().reorders[0].order, (std::vector<Path>{Path("/p/b"), Path("/p/a")}));
}

TEST(TextParserStructure, Connections) {
    const Document d = parseOk(H +
                               "def \"a\" {\n"
                               "  connect in = </later.out>\n"   // names an element defined below
                               "  connect </b.y> = </a.out>\n"   // a target path ignores the context
                               "  connect </b> = </a.out>\n"     // no property part: dropped
                               "  connect in = </a.other>\n"     // replaces the first wire into a.in
                               "}\n"
                               "def \"later\" {}\n"
                               "connect </*/x.in> = </a.out>\n"
                               "connect top = </a.out>\n");
    const auto& c = d.r().connections;
    // Of the five connect lines, the one targeting an element without a property is dropped, the
    // glob goes to globLinks, and the repeated slot "in" keeps only its later source. That leaves
    // three connections.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].to, Path("/b.y"));
    // The surviving wire into /a.in is the replacement, and it is listed after /b.y.
    EXPECT_EQ(c[1].to, Path("/a.in"));
    EXPECT_EQ(c[1].from, Path("/a.other"));
    // A top-level connect that names only a slot has no element context, so its target prints as
    // the bare property ".top".
    EXPECT_EQ(c[2].to.str(), ".top");
    ASSERT_EQ(d.r().globLinks.size(), 1u);
    EXPECT_EQ(d.r().globLinks[0].targetSpec, "/*/x.in");
}

// ---------------------------------------------------------------------------
// Property values

TEST(TextParserValues, TypedKinds) {
    // Named kinds map to fixed encodings: float to float32, int to int64, float2 and float3 to
    // float tuples that accept a trailing comma, matrix to six floats and spectrum to exactly 32
    // floats.
    EXPECT_EQ(valueOf("float x = 2.5"), Value(2.5f));
    EXPECT_EQ(valueOf("int x = -7"), Value(int64_t(-7)));
    EXPECT_EQ(valueOf("bool x = true"), Value(true));
    EXPECT_EQ(valueOf("bool x = false"), Value(false));
    EXPECT_EQ(valueOf("float2 x = (1, 2,)"), Value(1.0f, 2.0f));
    EXPECT_EQ(valueOf("float3 x = (1, 2, 3,)"), Value(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(valueOf("matrix x = (1, 2, 3, 4, 5, 6)"), Value(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f));
    std::array<float, 32> sp{};
    std::string lit = "[";
    // Builds the literal "[0, 1, ..., 31]" together with the matching expected array.
    for (int i = 0; i < 32; ++i) {
        sp[size_t(i)] = float(i);
        lit += std::to_string(i) + (i < 31 ? ", " : "]");
    }
    EXPECT_EQ(valueOf("spectrum x = " + lit), Value(sp));
    EXPECT_EQ(valueOf("float2[] x = [(1, 2), (3, 4),]"),
              Value(std::vector<std::array<float, 2>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(valueOf("float2[] x = []"), Value(std::vector<std::array<float, 2>>{}));
    EXPECT_EQ(valueOf("int[] x = [1, -2, 3]"), Value(std::vector<int64_t>{1, -2, 3}));
    EXPECT_EQ(valueOf("float[] x = [0.5]"), Value(std::vector<float>{0.5f}));
    EXPECT_EQ(valueOf("float[] x = []"), Value(std::vector<float>{}));
    EXPECT_EQ(valueOf("float[] x = [1, 2,]"), Value(std::vector<float>{1, 2}));
    // The named float[] list requires commas between items, unlike the int16[] form in
    // GeneralShapes. A bool accepts only true or false, not 1.
    EXPECT_EQ(parseErr(H + "def \"a\" { float[] x = [1 2] }").message, "invalid value for its declared type");
    EXPECT_EQ(parseErr(H + "def \"a\" { bool x = 1 }").message, "invalid value for its declared type");
}

TEST(TextParserValues, IntegerAndFloatConversions) {
    // Integers take only the leading digits, the way strtoll reads them. So 1.9 gives 1 and 1e5
    // gives 1, while +.5 gives 0.
    EXPECT_EQ(valueOf("int x = 1.9"), Value(int64_t(1)));
    EXPECT_EQ(valueOf("int x = 1e5"), Value(int64_t(1)));
    // Values beyond the int64 range saturate at the nearest bound, in both directions.
    EXPECT_EQ(valueOf("int x = 99999999999999999999"), Value(std::numeric_limits<int64_t>::max()));
    EXPECT_EQ(valueOf("int x = -99999999999999999999"), Value(std::numeric_limits<int64_t>::min()));
    EXPECT_EQ(valueOf("int x = -9223372036854775808"), Value(std::numeric_limits<int64_t>::min()));
    EXPECT_EQ(valueOf("int x = +.5"), Value(int64_t(0)));
    // Narrow types keep the low bits of the 64-bit result: 300 - 256 = 44, and -129 + 256 = 127.
    // For int16, 70000 - 65536 = 4464.
    EXPECT_EQ(elems<int8_t>(valueOf("int8[3] x = [300, -129, 127]")), (std::vector<int8_t>{44, 127, 127}));
    EXPECT_EQ(elems<int16_t>(valueOf("int16 x = 70000")), (std::vector<int16_t>{4464}));
    EXPECT_EQ(elems<uint8_t>(valueOf("uint8[2] x = [-1, 256]")), (std::vector<uint8_t>{255, 0}));
    // uint64 follows strtoull: -1 wraps to the maximum, a value that is too large saturates at the
    // maximum, and -18446744073709551615 negates to 1.
    EXPECT_EQ(elems<uint64_t>(valueOf("uint64[4] x = [-1, 18446744073709551615, 18446744073709551616, "
                                      "-18446744073709551615]")),
              (std::vector<uint64_t>{UINT64_MAX, UINT64_MAX, UINT64_MAX, 1}));
    // 4294967297 is 2^32 + 1, so uint32 keeps 1.
    EXPECT_EQ(elems<uint32_t>(valueOf("uint32 x = 4294967297")), (std::vector<uint32_t>{1}));
    // Double overflow gives 0; a finite double beyond float32 gives infinity.
    EXPECT_EQ(valueOf("float x = 1e400"), Value(0.0f));
    // Negative double overflow also gives +0.0, not -0.0.
    EXPECT_EQ(valueOf("float x = -1e400"), Value(0.0f));
    EXPECT_EQ(valueOf("float x = 1e300"), Value(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(elems<double>(valueOf("float64 x = 1e400")), (std::vector<double>{0.0}));
}

TEST(TextParserValues, NumbersMatchStrtod) {
    const char* nums[] = {
        "0", "-0", "1.", "+.5", "0.1", "0.30000000000000004", "2e-3", "1E+308", "1.7976931348623157e308",
        "1.7976931348623159e308", "4.9e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
        "-1e-400", "1e-400", "123456789012345678901234567890", "9007199254740993",
        "0.000000000000000000000000000000000000000000001", "3.4028235677973366e38",
        "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203126",
    };
    // The list ends with ", " before "]", so it relies on a trailing comma being accepted.
    std::string line = "float64[] x = [";
    for (const char* n : nums) line += std::string(n) + ", ";
    line += "]";
    const std::vector<double> got = elems<double>(valueOf(line));
    ASSERT_EQ(got.size(), std::size(nums));
    for (size_t i = 0; i < got.size(); ++i) {
        double want = std::strtod(nums[i], nullptr);
        // The test is true for an infinite strtod result; such a value is replaced by 0, matching
        // the overflow rule shown in IntegerAndFloatConversions.
        if (!(std::fabs(want) <= std::numeric_limits<double>::max())) want = 0.0;
        // Comparing bytes with memcmp tells -0 from 0 and catches any difference in the last bit
        // of rounding.
        EXPECT_EQ(std::memcmp(&got[i], &want, sizeof want), 0) << nums[i] << ": " << got[i] << " vs " << want;
    }
}

// inf, -inf (and +inf) and nan are numbers wherever a number of a float type
// is read, and -0 keeps its sign; everywhere else they stay what they were:
// names where names are read, and no integer.
TEST(TextParserValues, InfinitiesNaNAndNegativeZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf64 = std::numeric_limits<double>::infinity();
    const double nan64 = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string line;
        Value want;  // compared by its bytes: NaN is the quiet NaN
    };
    const Case cases[] = {
        {"float x = inf", Value(inf)},
        {"float x = -inf", Value(-inf)},
        {"float x = +inf", Value(inf)},
        {"float x = nan", Value(nan)},
        {"float x = -0", Value(-0.0f)},
        {"float3 x = (nan, -inf, -0,)", Value(nan, -inf, -0.0f)},
        {"float2[] x = [(inf, -0), (nan, 1)]", Value(std::vector<std::array<float, 2>>{{inf, -0.0f}, {nan, 1}})},
        {"float[] x = [nan, -inf, -0]", Value(std::vector<float>{nan, -inf, -0.0f})},
        {"float64 x = -inf", Value(-inf64)},
        {"float64 x = nan", Value(nan64)},
        {"float64 x = -0", Value(-0.0)},
    };
    // Comparing dtype and raw bytes, rather than the values themselves, lets a NaN expectation
    // match a NaN result.
    for (const Case& c : cases) {
        const Value got = valueOf(c.line);
        EXPECT_EQ(got.dtype, c.want.dtype) << c.line;
        EXPECT_EQ(got.data, c.want.data) << c.line;
    }
    // The nested form [[..], [..]] matches shape [2,2], and the special words work at every depth.
    const Value f64 = valueOf("float64[2,2] x = [[inf, nan], [-inf, -0]]");
    const std::vector<double> d = elems<double>(f64);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0], inf64);
    EXPECT_TRUE(std::isnan(d[1]));
    EXPECT_EQ(d[2], -inf64);
    // A zero test alone cannot tell -0 from 0, so the sign bit is checked separately.
    EXPECT_TRUE(d[3] == 0 && std::signbit(d[3]));
    // float16 results are compared as raw 16-bit patterns.
    EXPECT_EQ(elems<uint16_t>(valueOf("float16[] x = [inf, -inf, nan, -0]")),
              (std::vector<uint16_t>{0x7C00, 0xFC00, 0x7E00, 0x8000}));
    // The vec2f alias also reads the special words, here in square-bracket form.
    EXPECT_EQ(elems<float>(valueOf("vec2f x = [inf, -inf]")), (std::vector<float>{inf, -inf}));

    // Handles too; a time that is not finite is refused.
    const Document k = parseOk(H + "def \"a\" { float x.timeSamples = {\n"
                                   "  1: nan (interp = bezier, handle = free, left = [-inf, nan], right = [inf -0]),\n} }");
    // The keyframe value is NaN. Its left handle holds a NaN, and its right handle, written
    // without a comma, holds -0 with its sign intact.
    const Keyframe& key = prop(k, "/a", "x").samples->keyframes.at(0);
    EXPECT_EQ(key.value.data, Value(nan).data);
    ASSERT_EQ(key.left.size(), 1u);
    EXPECT_EQ(key.left[0].first, -inf64);
    EXPECT_TRUE(std::isnan(key.left[0].second));
    EXPECT_EQ(key.right, (Handles{{inf64, -0.0}}));
    EXPECT_TRUE(std::signbit(key.right[0].second));
    const std::string finite = "a keyframe time must be a finite number";
    for (const char* time : {"inf", "-inf", "nan"}) {
        const ParseError e = parseErr(H + "def \"a\" { float x.timeSamples = { " + time + ": 1 } }");
        EXPECT_EQ(e.message, finite) << time;
        // "def \"a\" { float x.timeSamples = { " is 34 bytes, so the time token starts at column
        // 35. The error is reported just past it, at 35 plus the token's length, before the colon.
        EXPECT_EQ(e.column, 35u + std::strlen(time)) << time;
    }

    // No integer, count or other type takes them.
    const std::string bad = "invalid value for its declared type";
    // Every integer width, bool, str and char refuses inf, -inf and nan.
    for (const char* line : {"int x = nan", "int x = -inf", "int[] x = [inf]", "int64 x = inf", "uint8 x = nan",
                             "bool x = nan", "str x = inf", "char x = nan"})
        EXPECT_EQ(parseErr(H + "def \"a\" { " + line + " }").message, bad) << line;
    // A dimension count cannot be inf; a bad count gives the generic syntax error.
    EXPECT_EQ(parseErr(H + "def \"a\" { float[inf] x = [] }").message, "syntax error");
    EXPECT_EQ(parseErr(H + "def \"a\" { float x = infinity }").message, bad);
    // At the top level, "-inf" is a signed-infinity token rather than a keyword, so the statement
    // check fails.
    EXPECT_EQ(parseErr(H + "-inf").message, "expected 'def', 'over', or 'delete' at the top level");

    // As names they are names.
    const Document n = parseOk(H + "def inf \"nan\" {\n"
                                   "  float inf = nan\n"
                                   "  float nan.inf = -inf\n"
                                   "  int \"-inf\" = 1\n"
                                   "  string inf = \"m\"\n"
                                   "  unset nan\n"
                                   "  connect inf = </b.out>\n"
                                   "  float inf.timeSamples = { 0: inf }\n"
                                   "}\n");
    const Element& e = el(n, "/nan");
    EXPECT_EQ(e.type, "inf");
    EXPECT_TRUE(std::isnan(prop(n, "/nan", "inf").value.asFloat()));
    // Within the keyframe block named "inf", the value "inf" is still read as infinity.
    EXPECT_EQ(prop(n, "/nan", "inf").samples->keyframes.at(0).value, Value(inf));
    EXPECT_EQ(prop(n, "/nan", "nan.inf").value, Value(-inf));
    EXPECT_EQ(prop(n, "/nan", "-inf").value, Value(int64_t(1)));
    EXPECT_EQ(e.metadata.at("inf"), "m");
    EXPECT_TRUE(e.unsetProperties.contains("nan"));
    ASSERT_EQ(n.r().connections.size(), 1u);
    // The connect slot "inf" resolves against the element /nan, giving /nan.inf.
    EXPECT_EQ(n.r().connections[0].to.str(), "/nan.inf");
}

TEST(TextParserValues, Float16Edges) {
    // Conversions near the top and bottom of the half-precision range, and of small exact values,
    // compared as raw 16-bit patterns.
    EXPECT_EQ(elems<uint16_t>(valueOf("float16[6] x = [65519, 65520, 2.98e-8, -2, 1, 6e-8]")),
              (std::vector<uint16_t>{0x7BFF, 0x7C00, 0x0000, 0xC000, 0x3C00, 0x0001}));
}

TEST(TextParserValues, GeneralShapes) {
    // Nested rows must match the shape [2,3]. The elements are stored flat in row-major order, and
    // a trailing comma after the last row is accepted.
    Value v = valueOf("int32[2,3] x = [[1, 2, 3], [4, 5, 6],]");
    EXPECT_EQ(v.dtype, DType::Int32);
    EXPECT_EQ(v.shape, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(elems<int32_t>(v), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));

    // A zero-length dimension keeps its shape but stores no bytes.
    v = valueOf("float64[2,0] x = [[], []]");
    EXPECT_EQ(v.shape, (std::vector<uint32_t>{2, 0}));
    EXPECT_TRUE(v.data.empty());

    v = valueOf("int16[] x = [1 2, 3]");  // a dynamic list needs no commas
    EXPECT_EQ(v.shape, (std::vector<uint32_t>{3}));
    EXPECT_EQ(elems<int16_t>(v), (std::vector<int16_t>{1, 2, 3}));

    // bool elements take one byte each, 1 for true and 0 for false.
    v = valueOf("bool[3] x = [true, false, true]");
    EXPECT_EQ(v.dtype, DType::Bool);
    EXPECT_EQ(v.data, (std::vector<uint8_t>{1, 0, 1}));
    v = valueOf("bool[] x = [false]");
    EXPECT_EQ(v.shape, (std::vector<uint32_t>{1}));
    EXPECT_EQ(valueOf("bool x = true"), Value(true));

    // A scalar of a sized type has an empty shape and stores exactly one element.
    v = valueOf("uint16 x = 7");
    EXPECT_TRUE(v.shape.empty());
    EXPECT_EQ(v.dtype, DType::UInt16);
    EXPECT_EQ(elems<uint16_t>(v), (std::vector<uint16_t>{7}));
    EXPECT_EQ(valueOf("float32 x = 1.5"), Value(1.5f));
    EXPECT_EQ(valueOf("float64 x = 0.1"), Value(0.1));
    EXPECT_EQ(valueOf("char x = 'q'").data, (std::vector<uint8_t>{'q'}));
}

TEST(TextParserValues, Aliases) {
    // Alias names such as vec3f and matrix2d are stored in typeName; the built-in float3 leaves
    // typeName empty.
    const Document d = parseOk(H +
                               "def \"a\" {\n"
                               "  vec3f p = [1, 2, 3]\n"
                               "  matrix2d m = [[1, 0], [0, 1]]\n"
                               "  float3 q = (1, 2, 3)\n"
                               "  float3 p = (4, 5, 6)\n"  // replaces the value, keeps the alias
                               "}\n");
    const Property& p = prop(d, "/a", "p");
    EXPECT_EQ(p.typeName, "vec3f");
    EXPECT_EQ(p.value, Value(4.0f, 5.0f, 6.0f));
    const Property& m = prop(d, "/a", "m");
    EXPECT_EQ(m.typeName, "matrix2d");
    // matrix2d is stored as float64, with its 2x2 literal flattened to four doubles.
    EXPECT_EQ(m.value.dtype, DType::Float64);
    EXPECT_EQ(elems<double>(m.value), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(prop(d, "/a", "q").typeName, "");
}

TEST(TextParserValues, StringValues) {
    EXPECT_EQ(valueOf("str x = \"hi\""), Value("hi"));
    // The list form (shape [0]) holds any number of strings.
    Value v = valueOf("str[0] x = [\"a\", \"b\" \"c\"]");
    EXPECT_EQ(v.shape, (std::vector<uint32_t>{0}));
    EXPECT_EQ(v.strings, (std::vector<std::string>{"a", "b", "c"}));
    v = valueOf("str[] x = [\"a\", \"b\", \"c\",]");
    EXPECT_EQ(v.shape, (std::vector<uint32_t>{3}));
    EXPECT_EQ(v.strings.size(), 3u);
    v = valueOf("str[2] x = [\"a\", \"b\"]");
    EXPECT_EQ(v.shape, (std::vector<uint32_t>{2}));
    // Two dimensions: flat, or nested by the shape as the writer writes it.
    v = valueOf("str[2,2] x = [\"a\", \"b\", \"c\", \"d\"]");
    EXPECT_EQ(v.strings, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(valueOf("str[2,2] x = [[\"a\", \"b\"], [\"c\", \"d\"]]"), v);
    EXPECT_EQ(valueOf("str[2,0] x = [[], []]").shape, (std::vector<uint32_t>{2, 0}));
    // A fixed shape must hold exactly its element count.
    for (const char* bad : {"str[2] x = [\"a\"]", "str[2] x = [\"a\", \"b\", \"c\"]", "str[1,2] x = []",
                            "str[2,2] x = [[\"a\", \"b\"], [\"c\"]]", "str x = [\"a\"]"}) {
        EXPECT_EQ(parseErr(H + "def \"a\" { " + bad + " }").message, "invalid value for its declared type")
            << bad;
    }
}

TEST(TextParserValues, DimensionLimit) {
    auto dims = [](int n) {
        std::string t = "int8[";
        for (int i = 0; i < n; ++i) t += i ? ",1" : "1";
        return t + "]";
    };
    // Wraps the single element 5 in n levels of brackets, so an n-dimensional shape of all ones
    // has exactly one element.
    auto literal = [](int n) { return std::string(size_t(n), '[') + "5" + std::string(size_t(n), ']'); };
    // Sixteen dimensions are the most accepted.
    const Value v = valueOf(dims(16) + " x = " + literal(16));
    EXPECT_EQ(v.shape.size(), 16u);
    EXPECT_EQ(v.data, (std::vector<uint8_t>{5}));
    EXPECT_EQ(parseErr(H + "def \"a\" { " + dims(17) + " x = " + literal(17) + " }").message,
              "invalid value for its declared type");
    // A hundred thousand dimensions fail without deep recursion.
    const ParseError e = parseErr(H + "def \"a\" { " + dims(100000) + " x = " + literal(100000) + " }");
    EXPECT_EQ(e.message, "invalid value for its declared type");
    // "def \"a\" { " is 10 bytes, so the dimensions start at column 16. The first "1" takes 1 byte
    // and each ",1" takes 2, so after 17 dimensions the position is 16 + 1 + 2 * 16 = 49, which is
    // 11 + 5 + 34 - 1.
    EXPECT_EQ(e.column, 11u + 5 + 2 * 17 - 1);  // just past the 17th dimension
    // Dynamic lists and the count check bound the rest.
    EXPECT_EQ(parseErr(H + "def \"a\" { float32[] x = [" + std::string(100000, '[') + " }").message,
              "invalid value for its declared type");
}

TEST(TextParserValues, PropertyNamesAndRedeclaration) {
    // Property names can be dotted or quoted, including the empty quoted name. A later line for
    // the same name replaces the value.
    const Document d = parseOk(H +
                               "def \"a\" {\n"
                               "  float a.b.c = 1\n"
                               "  float \"has space\" = 2\n"
                               "  float \"\" = 3\n"
                               "  int n = 1\n"
                               "  int n = 2\n"
                               "}\n");
    EXPECT_EQ(prop(d, "/a", "a.b.c").value, Value(1.0f));
    EXPECT_EQ(prop(d, "/a", "has space").value, Value(2.0f));
    EXPECT_EQ(prop(d, "/a", "").value, Value(3.0f));
    EXPECT_EQ(prop(d, "/a", "n").value, Value(int64_t(2)));
}

// Statements of many properties and metadata keys, in descending or
// ascending order of their names, with redeclarations (some right away, some
// after all others), keyframe blocks and a child element among them.
// Statements of one name keep their relative order, so both orders describe
// the same element.
std::string manyNamesText(bool descending) {
    constexpr int kCount = 20000;
    std::string body;
    for (int n = 0; n < kCount; ++n) {
        // n walks the same index range either upward or downward, so both texts declare the same
        // statements in reverse order.
        const int i = descending ? kCount - 1 - n : n;
        char name[8];
        // Zero-padding to five digits makes the names sort in the same order as the numbers. The
        // 8-byte buffer fits five digits plus the terminator.
        std::snprintf(name, sizeof name, "%05d", i);
        body += "  float p" + std::string(name) + " = " + std::to_string(i) + "\n";
        body += "  string k" + std::string(name) + " = \"v" + std::to_string(i) + "\"\n";
        // For every hundredth index, the text adds a keyframe block for pNNNNN, a vec2f block for
        // a new pNNNNNb, then redeclares pNNNNN and kNNNNN after them.
        if (i % 100 == 0) {
            body += "  float p" + std::string(name) + ".timeSamples = { 1: " + std::to_string(-i) + " }\n";
            body += "  vec2f p" + std::string(name) + "b.timeSamples = { 0: [1, 2] }\n";
            body += "  float p" + std::string(name) + " = 0.5\n";
            body += "  string k" + std::string(name) + " = \"w\"\n";
        }
        // Halfway through, a child element and a reference line are inserted among the names.
        if (n == kCount / 2) body += "  def \"kid\" { float q = 1 }\n  reference \"r.quelm\" \"/x\"\n";
    }
    // The first names of either order, declared again after many others.
    body += "  int p00000 = 7\n  int p19999 = 7\n  string k00000 = \"last\"\n  string k19999 = \"last\"\n";
    return H + "def \"a\" {\n" + body + "}\n";
}

// Names given far out of order (each one would go before all the others) read
// as the same element as names given in order, without taking time quadratic
// in their number.
TEST(TextParserStructure, ManyNamesInEitherOrder) {
    const Document down = parseOk(manyNamesText(true));
    const Document up = parseOk(manyNamesText(false));
    const Element& a = el(down, "/a");
    EXPECT_EQ(a.properties, el(up, "/a").properties);
    EXPECT_EQ(a.metadata, el(up, "/a").metadata);
    // 20000 p properties plus 200 pNNNNNb properties, one for each index divisible by 100, make
    // 20200.
    EXPECT_EQ(a.properties.size(), 20200u);
    // 20000 k keys plus "reference" and "referencePath" make 20002.
    EXPECT_EQ(a.metadata.size(), 20002u);
    const Property& p0 = prop(down, "/a", "p00000");
    // The final "int p00000 = 7" changes the value and its type, but the keyframes from the
    // earlier block stay.
    EXPECT_EQ(p0.value, Value(int64_t(7)));
    ASSERT_TRUE(p0.samples.has_value());
    EXPECT_EQ(p0.samples->keyframes.size(), 1u);
    EXPECT_EQ(prop(down, "/a", "p19900b").typeName, "vec2f");
    EXPECT_EQ(prop(down, "/a", "p19999").value, Value(int64_t(7)));
    // p19998 is not a multiple of 100 and never redeclared, so it keeps its float value.
    EXPECT_EQ(prop(down, "/a", "p19998").value, Value(19998.0f));
    EXPECT_EQ(a.metadata.at("k00000"), "last");
    EXPECT_EQ(a.metadata.at("k19999"), "last");
    // k00100 was overwritten with "w" because 100 is divisible by 100, while k00101 keeps its
    // first value.
    EXPECT_EQ(a.metadata.at("k00100"), "w");
    EXPECT_EQ(a.metadata.at("k00101"), "v101");
    EXPECT_EQ(a.metadata.at("referencePath"), "/x");
    EXPECT_EQ(prop(down, "/a/kid", "q").value, Value(1.0f));
}

// ---------------------------------------------------------------------------
// Time samples

TEST(TextParserSamples, BlocksAndOptions) {
    // Keyframes may be separated by commas or by line breaks alone. Handle lists are given as flat
    // number lists; left and right may differ in length.
    const Document d = parseOk(H +
                               "def \"a\" {\n"
                               "  float x.timeSamples = {\n"
                               "    0: 1,\n"
                               "    1: 2 (interp = bezier, handle = aligned, left = [0.1, 2, 0.5], "
                               "right = [1 2 3 4]),\n"
                               "    2: 3 (interp = held)\n"
                               "    1e400: 9\n"  // an infinite time is ignored
                               "  }\n"
                               "  float x = 5\n"
                               "  matrix m.timeSamples = {}\n"
                               "  vec2f v.timeSamples = { 0: [1, 2] }\n"
                               "  str[] s.timeSamples = { 0: [\"a\"] }\n"
                               "  str[2] t.timeSamples = {}\n"
                               "}\n");
    const Property& x = prop(d, "/a", "x");
    // The value is 5 from the plain line that follows the block.
    EXPECT_EQ(x.value, Value(5.0f));  // the plain line keeps the keyframes
    ASSERT_TRUE(x.samples.has_value());
    const auto& k = x.samples->keyframes;
    ASSERT_EQ(k.size(), 3u);
    EXPECT_EQ(k[1].interp, Interp::Bezier);
    EXPECT_EQ(k[1].handle, HandleType::Aligned);
    EXPECT_EQ(k[1].left, (Handles{{0.1, 2.0}}));  // the odd 0.5 is dropped
    // Four numbers give two (time, value) pairs.
    EXPECT_EQ(k[1].right, (Handles{{1, 2}, {3, 4}}));
    EXPECT_EQ(k[2].interp, Interp::Held);
    // A keyframe without a handle option gets Auto.
    EXPECT_EQ(k[2].handle, HandleType::Auto);

    const Property& m = prop(d, "/a", "m");
    EXPECT_EQ(m.value, Value(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f));  // identity
    // An empty block creates the property with its type's zero value but no samples.
    EXPECT_FALSE(m.samples.has_value());
    const Property& v = prop(d, "/a", "v");
    EXPECT_EQ(v.typeName, "vec2f");
    // The vec2f zero value is two float zeros, 8 bytes in all.
    EXPECT_EQ(v.value.data, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(v.samples->keyframes[0].value, Value(1.0f, 2.0f));
    EXPECT_EQ(prop(d, "/a", "s").value.shape, (std::vector<uint32_t>{0}));
    // A fixed str[2] gets two empty strings as its zero value, while str[] gets shape [0].
    EXPECT_EQ(prop(d, "/a", "t").value.strings, (std::vector<std::string>{"", ""}));
}

TEST(TextParserSamples, PlainLineBeforeBlockKeepsValue) {
    // Two statements on one line need no separator; the later keyframe block leaves the plain
    // value 4 as it was.
    const Document d = parseOk(H + "def \"a\" { int n = 4 int n.timeSamples = { 3: 5 } }");
    const Property& n = prop(d, "/a", "n");
    EXPECT_EQ(n.value, Value(int64_t(4)));
    ASSERT_EQ(n.samples->keyframes.size(), 1u);
    EXPECT_EQ(n.samples->keyframes[0].time, 3.0);
}

TEST(TextParserSamples, ZeroValuesAreBoundedByTheInputSize) {
    // Each line alone passes the dimension check, but together the zero values
    // of the created properties would claim many times the input's size.
    std::string text = H + "def \"a\" {\n";
    // Each of the 20 lines creates an 800-byte zero value (100 doubles), far more in total than
    // the text that declares them.
    for (int i = 0; i < 20; ++i) text += "  float64[100] x" + std::to_string(i) + ".timeSamples = {}\n";
    text += "}\n";
    const ParseError e = parseErr(text);
    EXPECT_EQ(e.message, "invalid value for its declared type");
    // The error is reported on a later line, so the first lines were accepted before the limit was
    // reached.
    EXPECT_GT(e.line, 3u);
    // One such line is fine.
    EXPECT_EQ(prop(parseOk(H + "def \"a\" {\n  float64[100] x.timeSamples = {}\n" + std::string(200, ' ') + "}"),
                   "/a", "x")
                  .value.data.size(),
              800u);
}

TEST(TextParserSamples, QuotedNameTakesTimeSamplesSuffix) {
    // As the writer gives a keyframed property whose name must be quoted.
    const Document d = parseOk(H +
                               "def \"a\" {\n"
                               "    float \"my prop\" = 1\n"
                               "    float \"my prop\".timeSamples = {\n"
                               "        0: 1,\n"
                               "        2: 3 (interp = held),\n"
                               "    }\n"
                               "}\n");
    // The quoted name with the .timeSamples suffix writes to the same property as the quoted plain
    // line, so both the value and the keyframes sit on "my prop".
    const Property& p = prop(d, "/a", "my prop");
    EXPECT_EQ(p.value, Value(1.0f));
    ASSERT_TRUE(p.samples.has_value());
    EXPECT_EQ(p.samples->keyframes.size(), 2u);
}

// Samples out of time order and at repeated times come out as set() and
// setHandles() leave them one sample at a time: sorted, the first one's time
// (0 and -0 are one time), the last one's value and interp, the handles of
// the last one that gives any; a second block merges into the first.
TEST(TextParserSamples, UnorderedAndRepeatedTimes) {
    // For x at time 2, the first sample brings Held, Free and a left handle, and the later "2: 3"
    // brings value 3 with the default Linear. The result is 3, Linear, Free and [1, 2]. Times -0
    // and 0 merge at the first one's -0 with the last one's value 6 and Bezier, and 1e400 is
    // dropped.
    const Document d = parseOk(H +
                               "def \"a\" {\n"
                               "  float x.timeSamples = {\n"
                               "    2: 1 (interp = held, handle = free, left = [1, 2]),\n"
                               "    1: 5, 2: 3, -0: 4, 1e400: 8, 0: 6 (interp = bezier)\n"
                               "  }\n"
                               "  float y.timeSamples = { 0: 1 (interp = held, handle = vector), 5: 2, 9: 4 }\n"
                               "  float y.timeSamples = { 3: 7, 0: 9, 9: 5 (interp = linear, handle = auto, right = [1, 1]) }\n"
                               "}\n");
    struct Want {
        double time;
        float value;
        Interp interp;
        HandleType handle;
        Handles left, right;
    };
    const std::vector<Want> x = {{-0.0, 6, Interp::Bezier, HandleType::Auto, {}, {}},
                                 {1, 5, Interp::Linear, HandleType::Auto, {}, {}},
                                 {2, 3, Interp::Linear, HandleType::Free, {{1, 2}}, {}}};
    // y's second block merges into the first. At time 0, value 9 and Linear come from the later
    // sample, but handle Vector remains because that sample gives no handles. At time 9 the later
    // sample's right handle replaces nothing and is kept.
    const std::vector<Want> y = {{0, 9, Interp::Linear, HandleType::Vector, {}, {}},
                                 {3, 7, Interp::Linear, HandleType::Auto, {}, {}},
                                 {5, 2, Interp::Linear, HandleType::Auto, {}, {}},
                                 {9, 5, Interp::Linear, HandleType::Auto, {}, {{1, 1}}}};
    for (const auto& [name, want] : {std::pair{"x", x}, std::pair{"y", y}}) {
        SCOPED_TRACE(name);
        const std::vector<Keyframe>& k = prop(d, "/a", name).samples->keyframes;
        ASSERT_EQ(k.size(), want.size());
        for (size_t i = 0; i < k.size(); ++i) {
            EXPECT_EQ(k[i].time, want[i].time);
            // The sign check proves that the kept time is the first sample's -0, not the later 0.
            EXPECT_EQ(std::signbit(k[i].time), std::signbit(want[i].time));
            EXPECT_EQ(k[i].value, Value(want[i].value));
            EXPECT_EQ(k[i].interp, want[i].interp);
            EXPECT_EQ(k[i].handle, want[i].handle);
            EXPECT_EQ(k[i].left, want[i].left);
            EXPECT_EQ(k[i].right, want[i].right);
        }
    }
}

// 200,000 samples in falling time order (2.4 MB): each was inserted at the
// front of the sorted keyframes, minutes of moving; now one sort.
TEST(TextParserSamples, ManySamplesInFallingOrder) {
    constexpr int kSamples = 200000;
    std::string text = H + "def \"a\" {\n  float x.timeSamples = {\n";
    // Times fall from 199999 to 0, each with value t mod 1000, and every line ends in a comma,
    // including the last.
    for (int t = kSamples - 1; t >= 0; --t) text += std::to_string(t) + ": " + std::to_string(t % 1000) + ",\n";
    text += "  }\n}\n";
    const Document d = parseOk(text);
    const std::vector<Keyframe>& k = prop(d, "/a", "x").samples->keyframes;
    ASSERT_EQ(k.size(), size_t(kSamples));
    // ASSERT stops at the first wrong keyframe, so a broken order reports one failure instead of
    // thousands.
    for (int t = 0; t < kSamples; ++t) {
        ASSERT_EQ(k[t].time, double(t));
        ASSERT_EQ(k[t].value, Value(float(t % 1000)));
    }
}

TEST(TextParserStructure, GlobMarkedConnect) {
    // "glob" before a path literal makes a glob link of any target text, one
    // without a "*" included; "glob" as a slot name still connects.
    const Document d = parseOk(H +
                               "def \"a\" {\n"
                               "  connect glob </a.in> = </s.out>\n"
                               "  connect glob = </s.out>\n"
                               "}\n"
                               "connect glob <> = </s.out>\n"
                               "connect glob </*/b.c.d> = </t.out>\n");
    // Both targets prefixed with glob, including the one without "*" and the empty "<>", become
    // glob links.
    ASSERT_EQ(d.r().globLinks.size(), 3u);
    EXPECT_EQ(d.r().globLinks[0].targetSpec, "/a.in");
    EXPECT_EQ(d.r().globLinks[0].source, Path("/s.out"));
    EXPECT_EQ(d.r().globLinks[1].targetSpec, "");
    EXPECT_EQ(d.r().globLinks[2].targetSpec, "/*/b.c.d");
    EXPECT_EQ(d.r().globLinks[2].source, Path("/t.out"));
    ASSERT_EQ(d.r().connections.size(), 1u);
    // Without a path literal after it, "glob" is an ordinary slot name resolved against /a.
    EXPECT_EQ(d.r().connections[0].to, Path("/a.glob"));
    // A glob connect still needs its '='.
    EXPECT_EQ(parseErr(H + "connect glob </a.in> </s.out>\n").message, "expected '=' in a connect directive");
}

}  // namespace
// A repeated connect into one slot, after another connection, keeps both
// real connections intact (a self-move once emptied the first one).
TEST(TextParserConnections, RepeatedConnectKeepsEarlierConnections) {
    ParseError err;
    // "def{" needs no blank before the brace. Inside one unnamed element, slot y is connected
    // twice after slot x is connected once.
    auto doc = parseQuelmaText("#quelma 4.0\ndef{connect x=</a.t>\nconnect y=</a.t>\nconnect y=</a.t>}\n", &err);
    ASSERT_TRUE(doc) << err.message;
    // The repeated connect into y replaces the earlier one, leaving one wire each for x and y.
    ASSERT_EQ(doc->r().connections.size(), 2u);
    for (const Connection& c : doc->r().connections) {
        EXPECT_EQ(c.from.str(), "/a.t");
        // Both connections keep their source and their property part.
        EXPECT_TRUE(c.to.property.has_value());
    }
}

}  // namespace skelvane
