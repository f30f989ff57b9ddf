/*
 * Checks the document-editing server's tool layer by calling each tool by name through a helper
 * and comparing the exact reply text, then looking at the session's document, properties,
 * connections and files. Most tests start from a small four-element session, run one tool after
 * another on it, and rely on each call's effect on the shared session state. Other tests call the
 * value conversion, text formatting, path and confinement helpers directly. The file tests work
 * inside temporary directories, and the session root decides where relative paths resolve and
 * which paths escape it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/codecs/JsonCodec.h"
#include "core/formats/Io.h"
#include "core/formats/Serialize.h"
#include "server/CommandLine.h"
#include "server/ElementTools.h"
#include "server/FilePaths.h"
#include "server/Message.h"
#include "server/Tools.h"
#include "server/ValueConvert.h"
#include "tests/support/Files.h"
#include "tests/support/Replies.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolRuns.h"
#include "tests/support/Values.h"

namespace {

using qserver::Session;
using qserver::ToolResult;
using skelvane::Document;
using skelvane::DType;
using skelvane::Element;
using skelvane::Path;
using skelvane::Value;
using skelvane::test::fileBytes;
using skelvane::test::TempDir;
namespace fs = std::filesystem;

// Passes straight to the shared test runner, so each test can name a tool and give its JSON
// arguments as a string; an empty string means no arguments at all.
ToolResult run(Session& s, const std::string& tool, const std::string& args = "") {
    return skelvane::test::runTool(s, tool, args);
}
using skelvane::test::expectFail;
using skelvane::test::expectOk;

// Looks up a property's value on an element, reporting a missing element or name as a non-fatal
// failure; EXPECT rather than ASSERT is needed because gtest's ASSERT macros only work in
// functions that return void.
const Value& prop(const Session& s, const char* path, const char* name) {
    const Element* e = s.doc.element(Path(path));
    EXPECT_TRUE(e) << path;
    // A function-local static gives the miss cases a reference that stays valid after return, so
    // callers can compare it without dangling.
    static const Value none;
    if (!e) return none;
    auto it = e->properties.find(name);
    EXPECT_NE(it, e->properties.end()) << name;
    return it == e->properties.end() ? none : it->second.value;
}

// Reads the first element of a value's raw bytes as T, returning a zero-initialised T when fewer
// than sizeof(T) bytes are stored.
template <class T>
T first(const Value& v) {
    T x{};
    // memcpy avoids reading the byte buffer through a mistyped, possibly misaligned pointer.
    if (v.data.size() >= sizeof x) std::memcpy(&x, v.data.data(), sizeof x);
    return x;
}

// A session holding /a with children /a/b and /a/b/c and the sibling /d.
Session sample() {
    // Parents are inserted before their children (/a before /a/b before /a/b/c), and every element
    // gets the type "node" that the describe and get_element replies print.
    Session s;
    for (const char* p : {"/a", "/a/b", "/a/b/c", "/d"}) {
        Element e;
        e.path = Path(p);
        e.type = "node";
        s.doc.insert(std::move(e));
    }
    return s;
}

// ---------------------------------------------------------------------------
// Reading tools

TEST(Tools, Describe) {
    // An empty session prints no path and an "(empty)" line instead of an element list.
    Session s;
    expectOk(run(s, "describe"), "document: (unsaved)\n(empty)\n");
    // Setting s.path directly is enough for describe to show it; the two properties make /a report
    // "2 props" while the others report 0.
    s = sample();
    s.path = "/x/doc.quelma";
    run(s, "set_property", R"({"path":"/a","name":"x","value":1})");
    run(s, "set_property", R"({"path":"/a","name":"y","value":2})");
    expectOk(run(s, "describe"),
             "document: /x/doc.quelma\n  /a  [node]  2 props\n  /a/b  [node]  0 props\n  /a/b/c  [node]  0 props\n"
             "  /d  [node]  0 props\n");
}

TEST(Tools, GetElement) {
    Session s = sample();
    run(s, "set_property", R"({"path":"/a","name":"n","value":2.5})");
    run(s, "set_property", R"({"path":"/a","name":"s","value":"hi"})");
    run(s, "set_property", R"({"path":"/a","name":"z","value":null})");
    run(s, "set_property", R"({"path":"/a","name":"v","value":[1,2,3]})");
    run(s, "set_metadata", R"({"path":"/a","key":"k","value":"v w"})");
    // Properties print sorted by name (n, s, v, z) although they were set as n, s, z, v; the
    // untyped list [1,2,3] becomes float32[3], and only the direct child /a/b is listed, not
    // /a/b/c.
    expectOk(run(s, "get_element", R"({"path":"/a"})"),
             "path: /a\ntype: node\nproperties:\n  n : float64 = 2.5\n  s : str = \"hi\"\n"
             "  v : float32[3] (3 elems)\n  z : null\nmetadata:\n  k = v w\nchildren:\n  /a/b\n");
    expectOk(run(s, "get_element", R"({"path":"/a/b/c"})"),
             "path: /a/b/c\ntype: node\nproperties:\nmetadata:\nchildren:\n");
    // A slot path names its element, which then lists no children.
    expectOk(run(s, "get_element", R"({"path":"/a/b.x"})"), "path: /a/b.x\ntype: node\nproperties:\nmetadata:\nchildren:\n");
    expectFail(run(s, "get_element", R"({"path":"/q"})"), "no element at /q");
    // A relative path, a trailing slash, an empty segment, an absent key and a wholly empty
    // argument string all give the same reply.
    for (const char* bad : {R"({"path":"a"})", R"({"path":"/a/"})", R"({"path":"/a//b"})", R"({})", ""}) {
        expectFail(run(s, "get_element", bad), "missing or invalid 'path'");
    }
    // A path of the wrong JSON type gets its own message naming the type it received.
    expectFail(run(s, "get_element", R"({"path":5})"), "'path' must be a string, not a number");
}

TEST(Tools, ValueText) {
    // rawScalar builds a scalar from a dtype and raw bytes, so these cases can store bit patterns
    // that no typed constructor would make; the bytes are read little-endian, as the expected
    // texts show.
    const auto scalar = skelvane::test::rawScalar;
    Value matrix(1.f, 2.f, 3.f, 4.f, 5.f, 6.f);
    Value odd;
    // 99 is not one of the named dtypes, so the text shows "?" but still prints the shape and
    // element count.
    odd.dtype = static_cast<DType>(99);
    odd.shape = {4};
    // 16777217 is 2^24 + 1, the first integer a 32-bit float cannot hold, so the text must come
    // from the integer bytes and not from a float.
    Value big(int64_t(16777217));
    const std::vector<std::pair<Value, std::string>> cases = {
        {skelvane::test::nullValue(), "null"},
        {Value(true), "bool = true"},
        {Value(false), "bool = false"},
        {scalar(DType::Char, {'q'}), "char = 'q'"},
        {Value(2.5f), "float32 = 2.5"},
        {Value(0.1), "float64 = 0.1"},
        {Value(1e20), "float64 = 1e+20"},
        {scalar(DType::Float64, {1, 2}), "float64 = 0"},
        {Value(std::string("x y")), "str = \"x y\""},
        {Value(int64_t(-7)), "int64 = -7"},
        // Integers with all their digits, beyond what a float or a double holds.
        {big, "int64 = 16777217"},
        {Value(int64_t(9007199254740993)), "int64 = 9007199254740993"},
        {Value(INT64_MIN), "int64 = -9223372036854775808"},
        {scalar(DType::UInt64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "uint64 = 18446744073709551615"},
        {scalar(DType::Int32, {0xFF, 0xFF, 0xFF, 0x7F}), "int32 = 2147483647"},
        {scalar(DType::UInt32, {0xFF, 0xFF, 0xFF, 0xFF}), "uint32 = 4294967295"},
        {scalar(DType::Int64, {1, 2, 3}), "int64 = 0"},  // fewer bytes than one element
        {scalar(DType::Int8, {0xFF}), "int8 = -1"},
        {scalar(DType::UInt8, {0xFF}), "uint8 = 255"},
        {scalar(DType::UInt16, {0x34, 0x12}), "uint16 = 4660"},
        {scalar(DType::Float16, {0x00, 0x3E}), "float16 = 1.5"},
        {matrix, "float32[2,3] (6 elems)"},
        {Value(std::vector<int64_t>{1, 2}), "int64[2] (2 elems)"},
        {odd, "?[4] (4 elems)"},
    };
    // Each case is checked on its own, so one mismatch does not hide the others.
    for (const auto& [v, text] : cases) EXPECT_EQ(qserver::valueText(v), text);
}

// ---------------------------------------------------------------------------
// Editing tools

TEST(Tools, DefineElement) {
    Session s;
    // The reply echoes the path and the type in brackets; an empty type prints as "[]".
    expectOk(run(s, "define_element", R"({"path":"/world","type":"group"})"), "defined /world [group]");
    expectOk(run(s, "define_element", R"({"path":"/world/[0]","type":""})"), "defined /world/[0] []");
    // Defining over an existing path is refused rather than replacing the element.
    expectFail(run(s, "define_element", R"({"path":"/world","type":"group"})"), "an element already exists at /world");
    expectFail(run(s, "define_element", R"({"path":"/x/y","type":"t"})"),
               "parent element of /x/y does not exist; create it first");
    // A hyphen is not accepted in a path segment, so the path counts as invalid.
    expectFail(run(s, "define_element", R"({"path":"/w-x","type":"t"})"), "missing or invalid 'path'");
    expectFail(run(s, "define_element", R"({"path":"/x","type":3})"), "'type' must be a string, not a number");
    // Neither the root nor a slot path can be an element.
    expectFail(run(s, "define_element", R"({"path":"/","type":"t"})"),
               "cannot define the root /; give an element path such as /world");
    expectFail(run(s, "define_element", R"({"path":"/world/z.p","type":"t"})"),
               "cannot define /world/z.p: an element path has no property part");
    // Only the two successful definitions added elements; every refused call left the document
    // alone.
    ASSERT_EQ(s.doc.r().elements.size(), 2u);
    const Element* e = s.doc.element(Path("/world"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, "group");
    // A newly defined element is a plain definition (over is false) and is given a non-zero id.
    EXPECT_FALSE(e->over);
    EXPECT_NE(e->id, 0u);
}

TEST(Tools, RemoveElement) {
    Session s = sample();
    // The connection leaves /a/b, so removing /a must also drop it.
    s.doc.connect(Path("/a/b.out"), Path("/d.in"));
    // The count covers /a and both descendants (3), leaving only /d.
    expectOk(run(s, "remove_element", R"({"path":"/a"})"), "removed 3 element(s) under /a");
    EXPECT_EQ(s.doc.r().elements.size(), 1u);
    EXPECT_TRUE(s.doc.r().connections.empty());
    expectFail(run(s, "remove_element", R"({"path":"/a"})"), "no element at /a");
    expectFail(run(s, "remove_element", R"({"path":"a"})"), "missing or invalid 'path'");
    // A slot path names its element, so this removes /d itself and reports 1.
    expectOk(run(s, "remove_element", R"({"path":"/d.x"})"), "removed 1 element(s) under /d.x");
}

TEST(Tools, RemoveElementTakesLargeSubtreeInOnePass) {
    Session s;
    Element top;
    top.path = Path("/top");
    s.doc.insert(top);
    // Even i go under /top and odd i under /other: 20000 each, plus the two parents, makes 20001
    // on each side.
    for (int i = 0; i < 40000; ++i) {
        Element e;
        e.path = Path(i % 2 ? "/other" : "/top").child("e" + std::to_string(i));
        // /other is inserted just before its first child (i == 1), so no child is inserted ahead
        // of its parent.
        if (i == 1) {
            Element other;
            other.path = Path("/other");
            s.doc.insert(other);
        }
        s.doc.insert(std::move(e));
    }
    const auto start = std::chrono::steady_clock::now();
    expectOk(run(s, "remove_element", R"({"path":"/top"})"), "removed 20001 element(s) under /top");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The two-second bound fails if the tool removes descendants one document call at a time
    // instead of in a single pass.
    EXPECT_LT(seconds, 2.0);  // one removal per descendant would take minutes
    // Only the /other subtree is left: 20000 children plus /other itself.
    EXPECT_EQ(s.doc.r().elements.size(), 20001u);
}

TEST(Tools, RenameElement) {
    Session s = sample();
    s.doc.connect(Path("/a/b.out"), Path("/d.in"));
    // Moving /a/b carries /a/b/c with it, and the connection's source is rewritten from /a/b.out
    // to /d/e.out.
    expectOk(run(s, "rename_element", R"({"from":"/a/b","to":"/d/e"})"), "renamed to /d/e");
    EXPECT_TRUE(s.doc.has(Path("/d/e/c")));
    EXPECT_EQ(s.doc.findIncoming(Path("/d.in")), Path("/d/e.out"));
    // After the first rename /a has no children, but moving it under its own path is still
    // refused.
    expectFail(run(s, "rename_element", R"({"from":"/a","to":"/a/x"})"),
               "rename rejected (cannot move /a under its own descendant)");
    // A slot path as the source: the element would move under itself.
    expectFail(run(s, "rename_element", R"({"from":"/a.x","to":"/a/b"})"),
               "rename rejected (cannot move /a.x under its own descendant)");
    // The refused renames left /a where it was.
    EXPECT_TRUE(s.doc.has(Path("/a")));
    expectFail(run(s, "rename_element", R"({"from":"/q","to":"/r"})"), "no element at /q");
    expectFail(run(s, "rename_element", R"({"from":"/a","to":"/d"})"), "an element already exists at /d");
    expectFail(run(s, "rename_element", R"({"from":"/a","to":"/q/r"})"),
               "parent element of /q/r does not exist; create it first");
    expectFail(run(s, "rename_element", R"({"from":"/a"})"), "missing or invalid 'from'/'to'");
    // The slot parts of both paths are dropped: /a is moved to /z, as the reply shows.
    expectOk(run(s, "rename_element", R"({"from":"/a.x","to":"/z.y"})"), "renamed to /z");
}

TEST(Tools, RenameRefusedWhenPathsBelowAreHeld) {
    // An element /t/c whose parent /t is missing: moving /a (with /a/c) to /t
    // would put two elements at /t/c.
    Session s;
    // Inserting directly into the document skips the parent check, which is how /t/c can exist
    // without /t.
    for (const char* p : {"/a", "/a/c", "/t/c"}) {
        Element e;
        e.path = Path(p);
        s.doc.insert(std::move(e));
    }
    expectFail(run(s, "rename_element", R"({"from":"/a","to":"/t"})"),
               "rename rejected (paths under /t are held by other elements)");
    // The refused rename leaves the source subtree in place.
    EXPECT_TRUE(s.doc.has(Path("/a/c")));
}

// One set_property case: the JSON value text, the dtype argument, and the dtype, bytes and text
// that the stored value is expected to have.
struct ScalarCase {
    const char* value;
    const char* dtype;  // null: no dtype
    DType type;
    std::vector<uint8_t> bytes;  // little-endian element; empty: not compared
    std::string text;            // valueText
};

// Splits x into n bytes, least significant first; for example, le(4464, 2) gives {0x70, 0x11},
// since 4464 is 0x1170.
std::vector<uint8_t> le(uint64_t x, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(x >> (8 * i));
    return out;
}

TEST(Tools, SetPropertyScalars) {
    // Integers round half away from zero (2.5 to 3, -2.5 to -3) and then keep their low bits: 300
    // as int8 is 300 - 256 = 44, and 70000 as uint16 is 70000 - 65536 = 4464.
    const std::vector<ScalarCase> cases = {
        {"2.5", "int32", DType::Int32, le(3, 4), "int32 = 3"},
        {"-2.5", "int", DType::Int64, le(uint64_t(-3), 8), "int64 = -3"},
        {"\"3\"", "int32", DType::Int32, le(0, 4), "int32 = 0"},
        {"300", "int8", DType::Int8, le(44, 1), "int8 = 44"},
        {"-1", "uint8", DType::UInt8, le(255, 1), "uint8 = 255"},
        {"70000", "uint16", DType::UInt16, le(4464, 2), "uint16 = 4464"},
        {"true", "str", DType::Str, {}, "str = \"\""},
        {"1", "string", DType::Str, {}, "str = \"\""},
        {"\"yes\"", "bool", DType::Bool, {0}, "bool = false"},
        {"\"true\"", "bool", DType::Bool, {1}, "bool = true"},
        {"0", "bool", DType::Bool, {0}, "bool = false"},
        {"-0.5", "bool", DType::Bool, {1}, "bool = true"},
        {"null", "bool", DType::Bool, {0}, "bool = false"},
        {"1", "weird", DType::Float64, {}, "float64 = 1"},
        {"1", nullptr, DType::Float64, {}, "float64 = 1"},
        {"\"s\"", nullptr, DType::Str, {}, "str = \"s\""},
        {"0.1", "float", DType::Float32, {}, "float32 = 0.1"},
        {"2", "double", DType::Float64, {}, "float64 = 2"},
        {"true", "float64", DType::Float64, {}, "float64 = 1"},
        // beyond the integer range: the nearest 64-bit integer saturates,
        // narrower types keep its low bits
        {"1e400", "int", DType::Int64, le(INT64_MAX, 8), "int64 = 9223372036854775807"},
        {"-1e400", "int64", DType::Int64, le(uint64_t(INT64_MIN), 8), "int64 = -9223372036854775808"},
        {"1e30", "int32", DType::Int32, le(0xFFFFFFFF, 4), "int32 = -1"},
        {"-1e30", "int16", DType::Int16, le(0, 2), "int16 = 0"},
        {"1e400", "uint64", DType::UInt64, le(UINT64_MAX, 8), "uint64 = 18446744073709551615"},
        {"1.5e19", "uint64", DType::UInt64, le(15000000000000000000ull, 8), "uint64 = 15000000000000000000"},
        {"-1e400", "uint32", DType::UInt32, le(0, 4), "uint32 = 0"},
    };
    // Each case starts from a fresh sample session, so a property left by one case cannot affect
    // the next.
    for (const ScalarCase& c : cases) {
        Session s = sample();
        std::string args = std::string(R"({"path":"/a","name":"p","value":)") + c.value;
        // Without a dtype the key is left out entirely; the two null-dtype cases expect a number
        // to become float64 and a string to stay a string.
        if (c.dtype) args += std::string(R"(,"dtype":")") + c.dtype + "\"";
        args += "}";
        expectOk(run(s, "set_property", args), "set /a.p");
        const Value& v = prop(s, "/a", "p");
        EXPECT_EQ(v.dtype, c.type) << args;
        EXPECT_TRUE(v.shape.empty()) << args;
        // Cases with no expected bytes check only the dtype, the shape and the text.
        if (!c.bytes.empty()) {
            EXPECT_EQ(v.data, c.bytes) << args;
        }
        if (!c.text.empty()) {
            EXPECT_EQ(qserver::valueText(v), c.text) << args;
        }
    }
}

TEST(Tools, SetPropertyNullAndReplace) {
    Session s = sample();
    skelvane::TimeSamples ts;
    ts.set(0.0, Value(1.0f), skelvane::Interp::Linear);
    // Gives /a.p time samples and a type name, so that the null write below must clear both and
    // not only the value.
    s.doc.element(Path("/a"))->properties["p"] = skelvane::Property{Value(1.0f), ts, "float"};
    expectOk(run(s, "set_property", R"({"path":"/a","name":"p","value":null})"), "set /a.p");
    const skelvane::Property& p = s.doc.element(Path("/a"))->properties.at("p");
    EXPECT_FALSE(p.samples);
    EXPECT_TRUE(p.typeName.empty());
    EXPECT_EQ(qserver::valueText(p.value), "null");
}

TEST(Tools, SetPropertyArrays) {
    Session s = sample();
    // An untyped three-number list is stored as a fixed three-float value, not as a
    // variable-length array.
    expectOk(run(s, "set_property", R"({"path":"/a","name":"v","value":[0,1,0]})"), "set /a.v (3 values)");
    EXPECT_TRUE((prop(s, "/a", "v").is<std::array<float, 3>>()));
    expectOk(run(s, "set_property", R"({"path":"/a","name":"v","value":[1,2],"dtype":"int[]"})"), "set /a.v (2 values)");
    EXPECT_EQ(prop(s, "/a", "v"), Value(std::vector<int64_t>{1, 2}));
    // The dtype "int" on a list gives int64 items rounded half away from zero: 1.5 to 2 and -2.5
    // to -3.
    expectOk(run(s, "set_property", R"({"path":"/a","name":"v","value":[1.5,-2.5],"dtype":"int"})"),
             "set /a.v (2 values)");
    EXPECT_EQ(prop(s, "/a", "v"), Value(std::vector<int64_t>{2, -3}));
    // Items pass through 32-bit floats; beyond their range they saturate.
    expectOk(run(s, "set_property", R"({"path":"/a","name":"v","value":[16777217,1e39,-1e39],"dtype":"int64"})"),
             "set /a.v (3 values)");
    // 16777217 becomes 16777216 as a float32; 1e39 is beyond float32's range and becomes infinity,
    // which saturates to INT64_MAX, and -1e39 to INT64_MIN.
    EXPECT_EQ(prop(s, "/a", "v"), Value(std::vector<int64_t>{16777216, INT64_MAX, INT64_MIN}));
    expectOk(run(s, "set_property", R"({"path":"/a","name":"v","value":["x",2,true,null]})"), "set /a.v (4 values)");
    // Items that are not numbers read as numbers: "x" as 0, true as 1, null as 0.
    EXPECT_EQ(prop(s, "/a", "v"), Value(std::vector<float>{0, 2, 1, 0}));
    expectOk(run(s, "set_property", R"({"path":"/a","name":"v","value":[1,2,3],"dtype":"float2"})"),
             "set /a.v (3 values)");
    // float2 keeps the first two of three items, though the reply still counts the three values
    // given.
    EXPECT_EQ(prop(s, "/a", "v"), Value(1.f, 2.f));
    expectOk(run(s, "set_property", R"({"path":"/a","name":"v","value":[4,5,6],"dtype":"float3"})"),
             "set /a.v (3 values)");
    EXPECT_EQ(prop(s, "/a", "v"), Value(4.f, 5.f, 6.f));
    // A nested list in the middle leaves a count of 1 in the reply; the call still succeeds.
    expectOk(run(s, "set_property", R"({"path":"/a","name":"v","value":[1,[2],3]})"), "set /a.v (1 values)");
    // An object with numeric keys is accepted as a two-value list.
    expectOk(run(s, "set_property", R"({"path":"/a","name":"v","value":{"0":7,"1":8}})"), "set /a.v (2 values)");

    // Too few numbers for a tuple are refused, not read past the list.
    expectFail(run(s, "set_property", R"({"path":"/a","name":"w","value":[1,2],"dtype":"float3"})"),
               "dtype float3 needs 3 numbers, got 2");
    expectFail(run(s, "set_property", R"({"path":"/a","name":"w","value":[1],"dtype":"float2"})"),
               "dtype float2 needs 2 numbers, got 1");
    for (const char* value : {"[]", "[[1,2]]", "{}"}) {
        expectFail(run(s, "set_property", std::string(R"({"path":"/a","name":"w","value":)") + value + "}"),
                   "missing 'value' (a JSON scalar or a numeric array)");
    }
    expectFail(run(s, "set_property", R"({"path":"/a","name":"w"})"),
               "missing 'value' (a JSON scalar or a numeric array)");
    // None of the refused calls created the property w.
    EXPECT_FALSE(s.doc.element(Path("/a"))->properties.contains("w"));
}

TEST(Tools, SetPropertyErrors) {
    Session s = sample();
    // Each check fails on the first problem found: a non-string path, a missing name, then an
    // element that does not exist.
    expectFail(run(s, "set_property", R"({"path":1,"name":"x","value":1})"), "'path' must be a string, not a number");
    expectFail(run(s, "set_property", R"({"path":"/a","value":1})"), "missing 'name'");
    expectFail(run(s, "set_property", R"({"path":"/q","name":"x","value":1})"), "no element at /q");
}

TEST(Tools, PropertyNamesSurviveSaveAndLoad) {
    // Every name that set_property accepts must come back from a saved text
    // file; names it cannot write readably are refused with a clear text.
    TempDir dir;
    // The list mixes ordinary names with ones the text format may not write back, such as control
    // characters, quotes, backslashes, an embedded NUL (built with an explicit length of 3), UTF-8
    // bytes and stray dots.
    const std::vector<std::string> names = {"x",    "timeSamples", "x.timeSamples", "a.b",  "a b",   "",
                                            "1a",   "def",         "string",        "unset", "x\ny", "q\"t",
                                            "b\\s", "\r",          std::string("n\0l", 3), "\x01", "\xC3\xA9",
                                            "a.",   ".a",          "a..b",          "{",    "x.timeSamples.y"};
    size_t accepted = 0;
    for (const std::string& name : names) {
        Session s = sample();
        const std::string quoted = skelvane::test::jsonQuote(name);
        const ToolResult r = run(s, "set_property", R"({"path":"/a","value":5,"name":)" + quoted + "}");
        // A refused name must be refused with exactly this message, quoting the name as given.
        if (!r.ok) {
            EXPECT_EQ(r.text, "property name \"" + name +
                                  "\" cannot be saved: the .quelma text format would not read it back");
            continue;
        }
        ++accepted;
        // Every accepted name is written to the same file, which is overwritten each time and then
        // loaded into a fresh session.
        const std::string file = (dir / "p.quelma").string();
        ASSERT_TRUE(run(s, "save", R"({"path":")" + file + "\"}").ok) << quoted;
        Session back;
        ASSERT_TRUE(run(back, "load", R"({"path":")" + file + "\"}").ok) << quoted;
        const Element* e = back.doc.element(Path("/a"));
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->properties.contains(name)) << quoted;
    }
    // At least six names must pass the round trip, so a check that refused everything would fail
    // here.
    EXPECT_GE(accepted, 6u);
    // These names must be storable however the loop above turns out, including the
    // reserved-looking ones.
    for (const char* name : {"x", "timeSamples", "def", "a b", "x.timeSamples"}) {
        EXPECT_TRUE(qserver::propertyNameStorable(name)) << name;
    }
}

TEST(Tools, RemovePropertyAndMetadata) {
    Session s = sample();
    run(s, "set_property", R"({"path":"/a","name":"x","value":1})");
    expectOk(run(s, "remove_property", R"({"path":"/a","name":"x"})"), "removed property x");
    // Removing a property that is already gone still succeeds with the same reply.
    expectOk(run(s, "remove_property", R"({"path":"/a","name":"x"})"), "removed property x");
    EXPECT_TRUE(s.doc.element(Path("/a"))->properties.empty());
    // Either key being absent gives one shared message.
    expectFail(run(s, "remove_property", R"({"path":"/a"})"), "missing 'path'/'name'");
    expectFail(run(s, "remove_property", R"({"name":"x"})"), "missing 'path'/'name'");
    expectFail(run(s, "remove_property", R"({"path":"/q","name":"x"})"), "no element at /q");

    expectOk(run(s, "set_metadata", R"({"path":"/a","key":"k","value":"1"})"), "set metadata k");
    expectOk(run(s, "set_metadata", R"({"path":"/a","key":"k","value":"2"})"), "set metadata k");
    // A second set_metadata for the same key replaces the value.
    EXPECT_EQ(s.doc.element(Path("/a"))->metadata.at("k"), "2");
    // Metadata values must be JSON strings; the number 2 is refused.
    expectFail(run(s, "set_metadata", R"({"path":"/a","key":"k","value":2})"), "'value' must be a string, not a number");
    expectFail(run(s, "set_metadata", R"({"path":"/q","key":"k","value":"2"})"), "no element at /q");
}

TEST(Tools, ConnectAndDisconnect) {
    Session s = sample();
    expectOk(run(s, "connect", R"({"source":"/a.out","target":"/d.in"})"), "connected /a.out -> /d.in");
    // A target holds one incoming connection, so connecting a new source to /d.in replaces the old
    // one instead of adding a second.
    expectOk(run(s, "connect", R"({"source":"/a/b.out","target":"/d.in"})"), "connected /a/b.out -> /d.in");
    EXPECT_EQ(s.doc.r().connections.size(), 1u);
    EXPECT_EQ(s.doc.findIncoming(Path("/d.in")), Path("/a/b.out"));
    // The reply says which end names a missing element.
    expectFail(run(s, "connect", R"({"source":"/q.out","target":"/d.in"})"), "no element at /q (source)");
    expectFail(run(s, "connect", R"({"source":"/a.out","target":"/q.in"})"), "no element at /q (target)");
    expectFail(run(s, "connect", R"({"source":"/a.out"})"), "missing or invalid 'source'/'target'");
    // Ends without a slot name change nothing, so the call fails.
    expectFail(run(s, "connect", R"({"source":"/a","target":"/d.in"})"),
               "cannot connect /a -> /d.in: both ends must be slots (/element.property)");
    expectFail(run(s, "connect", R"({"source":"/a.out","target":"/d"})"),
               "cannot connect /a.out -> /d: both ends must be slots (/element.property)");
    // The refused calls left the existing connection unchanged.
    EXPECT_EQ(s.doc.findIncoming(Path("/d.in")), Path("/a/b.out"));

    expectOk(run(s, "disconnect", R"({"target":"/d.in"})"), "disconnected /d.in");
    // A second disconnect of the same slot fails, since nothing feeds it any more.
    expectFail(run(s, "disconnect", R"({"target":"/d.in"})"), "no connection into /d.in");
    expectFail(run(s, "disconnect", R"({"target":"d.in"})"), "missing or invalid 'target'");

    // A slot fed only by a glob link: the feed stays, so the call fails.
    s.doc.addGlobLink(Path("/a.out"), "/*.gl");
    expectFail(run(s, "disconnect", R"({"target":"/d.gl"})"),
               "no connection into /d.gl (it is fed by a glob link from /a.out, which disconnect does not remove)");
    EXPECT_EQ(s.doc.findIncoming(Path("/d.gl")), Path("/a.out"));
}

TEST(Tools, UnknownAndUnavailable) {
    Session s;
    // Tool names are case-sensitive, and an empty name is unknown too.
    expectFail(run(s, "Describe"), "unknown tool: Describe");
    expectFail(run(s, ""), "unknown tool: ");
    // This build carries every tool.
    for (const qserver::Tool& tool : qserver::toolTable()) EXPECT_TRUE(tool.handler) << tool.name;
}

TEST(Tools, EveryCatalogEntryIsCallable) {
    // The one table lists the tools and runs them: every name it lists is
    // known to callTool, in catalog order.
    const std::vector<std::string> names = {
        "describe", "get_element", "define_element", "remove_element", "rename_element", "set_property",
        "remove_property", "set_metadata", "connect", "disconnect", "save", "load", "search", "compose",
        "import", "export", "commit"};
    std::vector<std::string> listed;
    for (const qserver::Tool& tool : qserver::toolTable()) {
        listed.push_back(tool.name);
        Session s;
        // Called with no arguments a tool may fail, but never as unknown, so every listed name is
        // wired to a handler.
        EXPECT_NE(run(s, tool.name).text, "unknown tool: " + std::string(tool.name));
    }
    EXPECT_EQ(listed, names);
}

// ---------------------------------------------------------------------------
// Conversions

TEST(Tools, Conversions) {
    // Halves round away from zero in both directions.
    EXPECT_EQ(qserver::roundSaturated(2.5), 3);
    EXPECT_EQ(qserver::roundSaturated(-2.5), -3);
    // The largest double below 0.5 must round to 0; adding 0.5 and flooring would give 1.
    EXPECT_EQ(qserver::roundSaturated(0.49999999999999994), 0);
    EXPECT_EQ(qserver::roundSaturated(std::nan("")), 0);
    // Infinities saturate; 9223372036854775807.0 is really 2^63 as a double, one beyond INT64_MAX,
    // so it saturates as well.
    EXPECT_EQ(qserver::roundSaturated(INFINITY), INT64_MAX);
    EXPECT_EQ(qserver::roundSaturated(-INFINITY), INT64_MIN);
    EXPECT_EQ(qserver::roundSaturated(9223372036854775807.0), INT64_MAX);
    EXPECT_EQ(qserver::roundSaturated(-9223372036854775808.0), INT64_MIN);

    // NaN coerced to int32 stores 0, matching roundSaturated.
    const Value nan = qserver::coerce(Value(std::nan("")), "int32");
    EXPECT_EQ(first<int32_t>(nan), 0);
    // A double beyond float32's range becomes float32 infinity instead of failing.
    EXPECT_EQ(qserver::coerce(Value(1e39), "float32"), Value(INFINITY));

    // Missing tuple components (never passed by the tool) read as zero.
    EXPECT_EQ(qserver::buildArrayValue({1}, "float3"), Value(1.f, 0.f, 0.f));
    // With no dtype, or with the scalar name "int32", the items stay float32.
    EXPECT_EQ(qserver::buildArrayValue({1, 2}, ""), Value(std::vector<float>{1, 2}));
    EXPECT_EQ(qserver::buildArrayValue({1, 2}, "int32"), Value(std::vector<float>{1, 2}));
    // "intArray" gives int64 items rounded half away from zero.
    EXPECT_EQ(qserver::buildArrayValue({1.5}, "intArray"), Value(std::vector<int64_t>{2}));
}

// ---------------------------------------------------------------------------
// Files

TEST(Tools, PathHelpers) {
    // The extension is taken from the last path component and lowercased; a dot in a directory
    // name or after a backslash does not count, a trailing dot gives none, and a name such as
    // ".quelm" counts as having one.
    const std::vector<std::pair<std::string, std::string>> ext = {
        {"a.QUELMA", "quelma"}, {"a.b.Md", "md"}, {"dir.x/file", ""}, {"a.", ""},
        {".quelm", "quelm"},     {"noext", ""},   {"d.x\\f", ""},       {"/p/q.Json", "json"},
    };
    for (const auto& [path, e] : ext) EXPECT_EQ(qserver::lowerExt(path), e) << path;
    // endsWith is case-sensitive and plain: an empty suffix always matches, and a string shorter
    // than the suffix never does.
    EXPECT_TRUE(qserver::endsWith("a.quelm", ".quelm"));
    EXPECT_FALSE(qserver::endsWith("a.QUELM", ".quelm"));
    EXPECT_TRUE(qserver::endsWith("x", ""));
    EXPECT_FALSE(qserver::endsWith("m", ".quelm"));
}

TEST(Tools, Confine) {
    TempDir dir;
    const std::string root = dir.str();
    fs::create_directory(root + "/sub");
    // out points at the file-system root and in points back inside root, so confine must resolve
    // links before checking.
    fs::create_directory_symlink("/", root + "/out");
    fs::create_directory_symlink(root + "/sub", root + "/in");

    // With an empty root nothing is confined, and the path comes back unchanged.
    EXPECT_EQ(qserver::confine("", "../x"), "../x");
    EXPECT_EQ(qserver::confine(root, "a.quelma"), root + "/a.quelma");
    EXPECT_EQ(qserver::confine(root, "."), root);
    EXPECT_EQ(qserver::confine(root, "sub/../b"), root + "/b");
    // An absolute path is read as relative to the root; a path already under the root is kept as
    // it is.
    EXPECT_EQ(qserver::confine(root, "/a"), root + "/a");
    EXPECT_EQ(qserver::confine(root, root + "/a"), root + "/a");
    // The link in is followed to its target sub.
    EXPECT_EQ(qserver::confine(root, "in/f"), root + "/sub/f");
    EXPECT_EQ(qserver::confine(root + "/sub/..", "f"), root + "/f");
    // Paths that leave the root by .., through the link out, or through an embedded NUL (the
    // string is built with an explicit length of 10) give nullopt.
    EXPECT_EQ(qserver::confine(root, "../x"), std::nullopt);
    EXPECT_EQ(qserver::confine(root, "sub/../../x"), std::nullopt);
    EXPECT_EQ(qserver::confine(root, "out/etc"), std::nullopt);
    EXPECT_EQ(qserver::confine(root, std::string("a\0/../../x", 10)), std::nullopt);
    // A sibling whose name extends the root's is outside it.
    EXPECT_EQ(qserver::confine(root + "/sub", "../sub2/x"), std::nullopt);
    // The file-system root holds everything.
    EXPECT_EQ(qserver::confine("/", "etc/x"), "/etc/x");
}

TEST(Tools, SaveAndLoad) {
    TempDir dir;
    Session s = sample();
    s.root = dir.str();
    // With no 'path' and no file loaded or saved yet, there is nowhere to write; an empty 'path'
    // counts as none.
    expectFail(run(s, "save"), "no path: pass 'path' or load a file first");
    expectFail(run(s, "save", R"({"path":""})"), "no path: pass 'path' or load a file first");
    expectFail(run(s, "save", R"({"path":"../x.quelma"})"), "../x.quelma: path escapes the document root");

    // The relative path resolves under s.root, and a successful save makes it the session's path.
    const ToolResult text = run(s, "save", R"({"path":"d.quelma"})");
    const std::string file = dir.str() + "/d.quelma";
    const std::string bytes = fileBytes(file);
    // The reply gives the exact byte count written, here checked against the file's real size.
    expectOk(text, "saved " + std::to_string(bytes.size()) + " bytes to " + file);
    EXPECT_EQ(bytes.rfind("#quelma 4.0", 0), 0u);
    EXPECT_EQ(s.path, file);

    const ToolResult crate = run(s, "save", R"({"path":"d.quelm"})");
    EXPECT_TRUE(crate.ok) << crate.text;
    // The .quelm suffix selects the binary crate format; dropping the last character of file names
    // d.quelm.
    EXPECT_EQ(fileBytes(file.substr(0, file.size() - 1)).substr(0, 6), std::string("QELMC\0", 6));
    // The suffix test is case-sensitive: this one is written as text.
    ASSERT_TRUE(run(s, "save", R"({"path":"u.QUELM"})").ok);
    EXPECT_EQ(fileBytes(dir / "u.QUELM").rfind("#quelma", 0), 0u);

    // Without a path the document's own file is written again.
    run(s, "define_element", R"({"path":"/e","type":"t"})");
    const std::string crateFile = dir.str() + "/d.quelm";
    // The last successful save, u.QUELM, became the session path, so a save with no path goes back
    // there.
    ASSERT_EQ(s.path, dir.str() + "/u.QUELM");
    ASSERT_TRUE(run(s, "save").ok);
    EXPECT_EQ(s.path, dir.str() + "/u.QUELM");

    Session t;
    t.root = dir.str();
    // The leading slash is read under t.root; the count is 5, the four sample elements plus /e
    // defined before the last save.
    expectOk(run(t, "load", R"({"path":"/u.QUELM"})"),
             "loaded " + dir.str() + "/u.QUELM (5 elements)");
    EXPECT_EQ(t.path, dir.str() + "/u.QUELM");
    // d.quelm was saved before /e was added, so it holds 4 elements.
    expectOk(run(t, "load", R"({"path":"d.quelm"})"), "loaded " + crateFile + " (4 elements)");
    EXPECT_EQ(t.doc.r().elements.size(), 4u);

    std::ofstream(dir / "bad.quelma") << "nope";
    const std::string bad = dir.str() + "/bad.quelma";
    // A file with no known header is refused, and the session keeps its previous path and
    // document.
    expectFail(run(t, "load", R"({"path":"bad.quelma"})"),
               bad + ": unrecognized format (no '#quelma' / 'QELMC' / 'QELMZ' header)");
    EXPECT_EQ(t.path, crateFile);
    EXPECT_EQ(t.doc.r().elements.size(), 4u);
    expectFail(run(t, "load", R"({"path":"none.quelma"})"),
               "cannot read " + dir.str() + "/none.quelma");
    expectFail(run(t, "load", R"({"path":"../x"})"), "../x: path escapes the document root");
    expectFail(run(t, "load"), "missing 'path'");
    // save does not create missing folders, and says so.
    expectFail(run(t, "save", R"({"path":"nodir/x.quelma"})"),
               "cannot write " + dir.str() + "/nodir/x.quelma: a folder on the path does not exist");
}

TEST(Tools, SaveWithoutPathWritesTheOpenedFile) {
    // The start-up document lies outside the launch root and is saved where
    // it was opened, not moved under the root.
    TempDir dir;
    fs::create_directory(dir / "root");
    // openSession opens the command line's document even though it lies outside root, and returns
    // 0 on success.
    qserver::CommandLine cl;
    cl.root = (dir / "root").string();
    cl.document = (dir / "doc.quelma").string();
    Session s;
    std::string message;
    ASSERT_EQ(qserver::openSession(s, cl, message), 0);
    run(s, "define_element", R"({"path":"/a","type":"t"})");
    ASSERT_TRUE(run(s, "save").ok);
    EXPECT_TRUE(fs::exists(dir / "doc.quelma"));
    // Nothing may be written under root at the document's absolute path, which would happen if a
    // save with no path confined it to root.
    EXPECT_FALSE(fs::exists((dir / "root").string() + dir.str()));
    // Reopening the file finds the element defined before the save.
    ASSERT_EQ(qserver::openSession(s, cl, message), 0);
    EXPECT_EQ(s.doc.r().elements.size(), 1u);
}

TEST(Tools, SaveRefusesWhatWouldNotLoadBack) {
    TempDir dir;
    Session s;
    // Two elements under one path: no file of them loads back as they are.
    for (int i = 0; i < 2; ++i) {
        Element e;
        e.path = Path("/a");
        e.type = "t";
        s.doc.insert(std::move(e));
    }
    Element odd;
    // Builds the path from raw segments, so a segment with a space gets in without being parsed.
    odd.path = Path(std::vector<std::string>{"bad name"}, std::nullopt);
    s.doc.insert(std::move(odd));

    const ToolResult crate = run(s, "save", R"({"path":")" + (dir / "x.quelm").string() + "\"}");
    EXPECT_FALSE(crate.ok);
    // The crate refusal reply must begin with this prefix, and no file may be created.
    EXPECT_EQ(crate.text.rfind("cannot save " + (dir / "x.quelm").string() + " as a binary crate: ", 0), 0u) << crate.text;
    EXPECT_FALSE(fs::exists(dir / "x.quelm"));

    // A text file is written only when its text loads.
    const ToolResult text = run(s, "save", R"({"path":")" + (dir / "x.quelma").string() + "\"}");
    // Either result is accepted here, but a written text file must load back, and a refused save
    // must leave no file behind.
    if (text.ok) {
        EXPECT_TRUE(skelvane::deserialize(fileBytes(dir / "x.quelma")));
    } else {
        EXPECT_EQ(text.text.rfind("cannot save " + (dir / "x.quelma").string() + ": its text form would not load back (", 0),
                  0u)
            << text.text;
        EXPECT_FALSE(fs::exists(dir / "x.quelma"));
    }
    // The test expects the session's path to be empty after these two saves.
    EXPECT_TRUE(s.path.empty());
}

TEST(Tools, Search) {
    TempDir dir;
    Session s;
    s.root = dir.str();
    const std::string root = dir.str();
    fs::create_directories(dir / "a/b");
    // Extensions are matched case-insensitively (two.QUELM counts), while .txt and .quelma.bak do
    // not.
    for (const char* f : {"a/one.quelma", "a/b/two.QUELM", "three.quelm", "x.txt", "a/b/four.quelma.bak"}) {
        std::ofstream(dir / f) << "#quelma 4.0\n";
    }
    fs::create_directory(dir / "c.quelma");  // a directory is no match
    ToolResult r = run(s, "search");
    ASSERT_TRUE(r.ok);
    // The list order is not fixed, so the test checks only the header line and that each file
    // appears.
    EXPECT_EQ(r.text.rfind("3 skelvane file(s) under " + root + ":\n", 0), 0u) << r.text;
    for (const char* f : {"/a/one.quelma\n", "/a/b/two.QUELM\n", "/three.quelm\n"}) {
        EXPECT_NE(r.text.find("  " + root + f), std::string::npos) << f;
    }
    // dir is resolved under root, and the query matches the file name.
    expectOk(run(s, "search", R"({"dir":"a","query":"two"})"),
             "1 skelvane file(s) under " + root + "/a matching \"two\":\n  " + root + "/a/b/two.QUELM\n");
    // Query matching is case-sensitive: "TWO" finds nothing, though the reply is still a success.
    expectOk(run(s, "search", R"({"query":"TWO"})"), "0 skelvane file(s) under " + root + " matching \"TWO\":\n");
    // A path that is a file and a path that does not exist get the same reply.
    expectFail(run(s, "search", R"({"dir":"x.txt"})"), root + "/x.txt: not a directory");
    expectFail(run(s, "search", R"({"dir":"missing"})"), root + "/missing: not a directory");
    expectFail(run(s, "search", R"({"dir":".."})"), "..: path escapes the document root");
}

TEST(Tools, SearchCapsAt500) {
    // 500 files already produce the cap line, as 600 do, so the cap does not tell whether more
    // files exist.
    for (int files : {500, 600}) {
        TempDir dir;
        Session s;
        s.root = dir.str();
        for (int i = 0; i < files; ++i) std::ofstream(dir / ("f" + std::to_string(i) + ".quelma"));
        const ToolResult r = run(s, "search");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.text.rfind("500 skelvane file(s) under ", 0), 0u);
        EXPECT_TRUE(r.text.ends_with("  \u2026(capped at 500)\n"));
        // 502 newlines: the header line, 500 file lines and the cap line.
        EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n'), 502);
    }
}

TEST(Tools, SearchWithoutRootWalksTheWorkingDirectory) {
    TempDir dir;
    const fs::path old = fs::current_path();
    // With no root set, search walks the working directory, so the test moves into the temp
    // directory for the call.
    fs::current_path(dir.str());
    std::ofstream("w.quelma");
    Session s;
    const ToolResult r = run(s, "search");
    // The old working directory is restored before checking, so the tests that follow run where
    // they started.
    fs::current_path(old);
    // Results are reported relative to ".", so paths start with "./".
    expectOk(r, "1 skelvane file(s) under .:\n  ./w.quelma\n");
}

}  // namespace
