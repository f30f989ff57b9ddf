/*
 * Tests the JSON codec in both directions: decoding turns each object or array into an element
 * under "/root" in pre-order, with scalar members as properties, and encoding writes a Document
 * back as JSON. The helpers `encode` and `decode` call the one shared codec and turn a refusal
 * into a test failure. `decode` also checks that a success leaves the ParseError as it was. The
 * tests cover normalized round trips, refused keys and malformed text, sparse arrays, shaped
 * values of every dtype, large integers that keep their digits, non-finite floats, the 200-level
 * depth limit in both directions, and linear running time. `onSmallStack` runs encoding on a 512
 * KiB stack to show that very deep input does not exhaust it.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/codecs/FileCodecs.h"
#include "core/codecs/Json.h"
#include "core/codecs/JsonCodec.h"
#include "core/model/Document.h"
#include "core/model/Value.h"
#include "tests/support/ThreadTime.h"
#include "tests/support/Values.h"

namespace {

using skelvane::test::bytesOf;
using skelvane::test::valueOf;

using skelvane::CodecImpl;
using skelvane::Document;
using skelvane::DType;
using skelvane::Element;
using skelvane::ParseError;
using skelvane::Path;
using skelvane::Property;
using skelvane::Value;
using skelvane::codecs::JsonCodec;

// The exact message decode stores when a key whose value is an object or array cannot become an
// element name; it is compared verbatim, and scalar members are exempt from this rule.
const char* const kKeyMessage =
    "object/array key is not a representable element name (letters, digits, underscore)";

// One instance serves every test; encode and decode are called on it as const.
const JsonCodec codec;

std::string encode(const Document& doc) {
    auto text = codec.encode(doc);
    EXPECT_TRUE(text.has_value());
    return text.value_or("<none>");
}

// The error is pre-filled with 7, 7 and "untouched" so that a successful decode that wrote into it
// would be caught; on failure an empty Document is returned.
Document decode(std::string_view text) {
    ParseError error{7, 7, "untouched"};
    auto doc = codec.decode(text, &error);
    EXPECT_TRUE(doc.has_value()) << text << ": " << error.message;
    EXPECT_EQ(error.message, "untouched");  // a success leaves it alone
    return doc.value_or(Document());
}

// Tests compare this with the codec's normalized text, which can differ from the input in key
// order and number format.
std::string roundTrip(std::string_view text) { return encode(decode(text)); }

// A document with one element "/root" of the given type and properties.
Document rootWith(const std::string& type, std::vector<std::pair<std::string, Value>> props) {
    // Each property is moved in through the handle that append returns for "/root".
    Document doc;
    auto h = doc.append(Path("/root"), type);
    for (auto& [name, v] : props) h.set(name, std::move(v));
    return doc;
}

// Runs `f` on a thread with a small stack, so that recursion per nesting
// level would overflow it.
void onSmallStack(const std::function<void()>& f) {
    // Default thread stacks are usually far larger; at 512 KiB, recursion of one frame per level
    // over thousands of levels would overflow.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create needs; the
    // argument is the address of `f`, called back through the cast.
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // The const_cast exists only because pthread_create takes a void pointer; the function object
    // is only called, never changed.
    ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&f)), 0);
    // Joining before returning keeps `f`, a reference to the caller's object, alive for the
    // thread's whole run, and makes the caller's writes visible afterwards.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Uses the codec only through the CodecImpl base pointer: its name, the text of an empty Document,
// and destruction through the base.
TEST(JsonCodec, NameAndDestructionThroughTheInterface) {
    std::unique_ptr<CodecImpl> c = std::make_unique<JsonCodec>();
    EXPECT_EQ(c->name(), "json");
    EXPECT_EQ(c->encode(Document()), "{}");
    c.reset();
}

// A single request line decodes into four elements in pre-order, /root and one per nested object
// or array, while scalars become properties of their container and numbers become Float64 (7 reads
// as 7.0). On encoding, each object writes its properties in name order (id, jsonrpc, method)
// before its child elements, so "name" and "path" come before the array "value".
TEST(JsonCodec, RequestLineExample) {
    const std::string line =
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"set_property","arguments":{"path":"/a","name":"x","value":[1,2.5]}}})";
    const Document doc = decode(line);
    const auto& elements = doc.r().elements;
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].path.str(), "/root");
    EXPECT_EQ(elements[1].path.str(), "/root/params");
    EXPECT_EQ(elements[2].path.str(), "/root/params/arguments");
    EXPECT_EQ(elements[3].path.str(), "/root/params/arguments/value");
    EXPECT_EQ(elements[0].type, "object");
    EXPECT_EQ(elements[3].type, "array");
    EXPECT_EQ(elements[0].properties.at("id").value, Value(7.0));
    EXPECT_EQ(elements[0].properties.at("jsonrpc").value, Value("2.0"));
    EXPECT_EQ(elements[0].properties.at("method").value, Value("tools/call"));
    // Only three properties, because "params" holds an object and so became the child element
    // /root/params.
    EXPECT_EQ(elements[0].properties.size(), 3u);
    EXPECT_EQ(elements[1].properties.at("name").value, Value("set_property"));
    EXPECT_EQ(elements[2].properties.at("path").value, Value("/a"));
    EXPECT_EQ(elements[3].properties.at("0").value, Value(1.0));
    EXPECT_EQ(elements[3].properties.at("1").value, Value(2.5));
    // Decoding fills none of the other fields: no samples, no typeName, no over flag and no
    // metadata.
    for (const Element& e : elements) {
        EXPECT_FALSE(e.over);
        EXPECT_TRUE(e.metadata.empty());
        for (const auto& [name, p] : e.properties) {
            EXPECT_FALSE(p.samples.has_value());
            EXPECT_TRUE(p.typeName.empty());
        }
    }
    EXPECT_EQ(encode(doc),
              R"({"id":7,"jsonrpc":"2.0","method":"tools/call","params":{"name":"set_property","arguments":{"name":"x","path":"/a","value":[1,2.5]}}})");
}

// A text that is neither object nor array becomes /root of type "value" with the scalar in
// property "value", and encoding writes it back bare, not wrapped in an object.
TEST(JsonCodec, ScalarTextsBecomeARootValue) {
    const Document five = decode("5");
    ASSERT_EQ(five.r().elements.size(), 1u);
    const Element& e = five.r().elements[0];
    EXPECT_EQ(e.path.str(), "/root");
    EXPECT_EQ(e.type, "value");
    EXPECT_EQ(e.properties.at("value").value, Value(5.0));
    EXPECT_EQ(encode(five), "5");

    // null is kept as a Str value of shape {0} with no strings and no data, and that marker
    // encodes as null again.
    const Document null = decode("null");
    const Value& marker = null.r().elements[0].properties.at("value").value;
    EXPECT_EQ(marker.dtype, DType::Str);
    EXPECT_EQ(marker.shape, std::vector<uint32_t>{0});
    EXPECT_TRUE(marker.data.empty());
    EXPECT_TRUE(marker.strings.empty());
    EXPECT_EQ(encode(null), "null");

    EXPECT_EQ(decode("true").r().elements[0].properties.at("value").value, Value(true));
    EXPECT_EQ(decode("\"s\\n\"").r().elements[0].properties.at("value").value, Value("s\n"));
    EXPECT_EQ(roundTrip(" \"s\\u00e9\" "), "\"s\xC3\xA9\"");
}

// Each case shows one normalization. Object properties come in name order before children, so
// "a":{} moves after b and c. 1.0 and 1e2 become 1 and 100, and 0.1 gets 17 significant digits. A
// whole number past 2^53 keeps ".0" so that it reads back as a double. For a repeated key the
// later value wins, so "b":1 gives way to the object.
TEST(JsonCodec, RoundTrips) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    const Case cases[] = {
        {"{}", "{}"},
        {"[]", "[]"},
        {R"({"b":1,"a":{},"c":2})", R"({"b":1,"c":2,"a":{}})"},
        {"[1.0,1e2,0.1,-0,9007199254740994.0]", "[1,100,0.10000000000000001,-0,9007199254740994.0]"},
        {"[[1,2],[3]]", "[[1,2],[3]]"},
        {R"([1,{"k":2}])", R"([1,{"k":2}])"},
        {R"([null,true,"x",[],{}])", R"([null,true,"x",[],{}])"},
        {R"({"z":null,"":1,"b-c":"x","a b":false})", R"({"":1,"a b":false,"b-c":"x","z":null})"},
        {R"({"a":{"b-c":1}})", R"({"a":{"b-c":1}})"},
        {R"({"k":[{"x":[[]]},{}],"j":{"k":1}})", R"({"k":[{"x":[[]]},{}],"j":{"k":1}})"},
        {R"({"b":1,"a":2,"b":{}})", R"({"a":2,"b":{}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(roundTrip(c.text), c.encoded) << c.text;
}

// Containers become elements in pre-order with index or key segments; scalars inside an array are
// properties named by their index, so the root's fourth item 5 is property "3".
TEST(JsonCodec, ContainersLayOutInPreOrder) {
    const Document doc = decode("[[1,2],[3],{\"k\":{\"q\":[4]}},5]");
    std::vector<std::string> paths;
    for (const Element& e : doc.r().elements) paths.push_back(e.path.str() + " " + e.type);
    EXPECT_EQ(paths, (std::vector<std::string>{"/root array", "/root/0 array", "/root/1 array", "/root/2 object",
                                               "/root/2/k object", "/root/2/k/q array"}));
    const Element& root = doc.r().elements[0];
    ASSERT_EQ(root.properties.size(), 1u);
    EXPECT_EQ(root.properties.at("3").value, Value(5.0));
    // A list of numbers stays one property per item.
    EXPECT_EQ(doc.r().elements[1].properties.size(), 2u);
    EXPECT_EQ(doc.r().elements[1].properties.at("1").value, Value(2.0));
}

TEST(JsonCodec, KeysThatCannotNameElementsAreRefused) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"a":{"b-c":1}})", true},  {R"({"a":{"b-c":{}}})", false}, {R"({"":1})", true},
        {R"({"":[]})", false},          {R"({"a b":[]})", false},       {R"([{"x":{"y.z":[]}}])", false},
        {R"({"_A9":{}})", true},        {"{\"\xC3\xA9\":{}}", false},   {R"({"ok":{},"bad/":[]})", false},
    };
    for (const Case& c : cases) {
        ParseError error{5, 5, "untouched"};
        auto doc = codec.decode(c.text, &error);
        EXPECT_EQ(doc.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(error.message, "untouched");
        } else {
            EXPECT_EQ(error.line, 0u);
            EXPECT_EQ(error.column, 0u);
            EXPECT_EQ(error.message, kKeyMessage) << c.text;
        }
    }
    // With no error to fill, a refusal still returns nullopt.
    EXPECT_FALSE(codec.decode(R"({"a":{"b-c":{}}})", nullptr));
}

// Empty or blank text, trailing commas, a leading byte order mark, a cut-off literal and content
// after the value are all refused alike with "malformed JSON" at 0, 0.
TEST(JsonCodec, MalformedJsonIsRefused) {
    for (const char* text : {"", " ", "[1,]", "{\"a\":1,}", "\xEF\xBB\xBF{}", "tru", "{} x"}) {
        ParseError error{5, 5, "untouched"};
        EXPECT_FALSE(codec.decode(text, &error)) << text;
        EXPECT_EQ(error.line, 0u);
        EXPECT_EQ(error.column, 0u);
        EXPECT_EQ(error.message, "malformed JSON");
        EXPECT_FALSE(codec.decode(text, nullptr));
    }
    // 201 opening brackets put the number 201 levels below the top array, one more than the reader
    // takes.
    std::string deep(201, '[');
    deep += "1" + std::string(201, ']');
    ParseError error;
    EXPECT_FALSE(codec.decode(deep, &error));
    EXPECT_EQ(error.message, "malformed JSON");
}

// With no elements the output is "{}". A lone element not named root, or root beside others, is
// wrapped in an object keyed by element name.
TEST(JsonCodec, TopLevelElements) {
    EXPECT_EQ(encode(Document()), "{}");

    Document one;
    one.append(Path("/scene"), "object").set("x", Value(1.0));
    EXPECT_EQ(encode(one), R"({"scene":{"x":1}})");

    Document rootAndMore;
    rootAndMore.append(Path("/root"), "array").set("0", Value(true));
    rootAndMore.append(Path("/other"), "value").set("value", Value("v"));
    EXPECT_EQ(encode(rootAndMore), R"({"root":[true],"other":"v"})");

    // The bare root is written by its type, whatever that is.
    Document doc;
    // /root alone is written bare as the top value; here its type "document" writes as an object,
    // with property "title" before child "body".
    doc.append(Path("/root"), "document").set("title", Value("t"));
    doc.append(Path("/root/body"), "array");
    EXPECT_EQ(encode(doc), R"({"title":"t","body":[]})");
}

// Properties named by decimal indices go to those positions, and gaps become nulls: {0, 5} gives
// four nulls between. Index 4096 is still filled densely, so the length is "[1,2]" plus 4095 times
// the five bytes of "null,". Past that, as with 5000 or the 18-digit name, items are written in
// index order without nulls. Names such as "x", "-1", "1.5" and the 19-digit one are left out.
TEST(JsonCodec, ArrayElementsDenseAndSparse) {
    EXPECT_EQ(encode(rootWith("array", {{"0", Value(1.0)}, {"5", Value(2.0)}})), "[1,null,null,null,null,2]");
    EXPECT_EQ(encode(rootWith("array", {{"0", Value(1.0)}, {"5000", Value(2.0)}})), "[1,2]");
    EXPECT_EQ(encode(rootWith("array", {{"0", Value(1.0)}, {"4096", Value(2.0)}})).size(),
              std::string("[1,2]").size() + 4095 * 5);
    EXPECT_EQ(encode(rootWith("array", {{"7", Value(1.0)}, {"999999999999999999", Value(2.0)}})), "[1,2]");
    EXPECT_EQ(encode(rootWith("array", {{"x", Value(1.0)}, {"-1", Value(2.0)}, {"1.5", Value(3.0)},
                                        {"1", Value(4.0)}, {"1234567890123456789", Value(5.0)}})),
              "[null,4]");
    EXPECT_EQ(encode(rootWith("array", {{"x", Value(1.0)}})), "[]");

    // A property wins over a child of the same name; children fill the gaps.
    Document doc = rootWith("array", {{"2", Value("prop")}});
    doc.append(Path("/root/2"), "object").set("c", Value(1.0));
    doc.append(Path("/root/0"), "array").set("0", Value(9.0));
    doc.append(Path("/root/name"), "object");
    EXPECT_EQ(encode(doc), R"([[9],null,"prop"])");
}

// Child x takes property x's place as [3] instead of adding a second key, and the other child "a"
// follows the properties.
TEST(JsonCodec, ObjectChildNamedLikeAPropertyTakesItsPlace) {
    Document doc = rootWith("object", {{"x", Value(1.0)}, {"y", Value(2.0)}});
    doc.append(Path("/root/x"), "array").set("0", Value(3.0));
    doc.append(Path("/root/a"), "object");
    EXPECT_EQ(encode(doc), R"({"x":[3],"y":2,"a":{}})");
}

// Elements are found as a look-up by path finds them: of several elements with
// one path the last counts, and elements under a missing parent are not reached.
TEST(JsonCodec, ElementsAreFoundByPath) {
    Document doc = rootWith("object", {});
    const auto insert = [&](const char* path, const char* type, double x) {
        Element e;
        e.path = Path(path);
        e.type = type;
        // An x of 0 means no property, so /root/a/b and /root/q.p carry none.
        if (x != 0) e.properties["x"].value = Value(x);
        doc.insert(std::move(e));
    };
    insert("/root/a", "object", 1);
    insert("/root/a/b", "array", 0);
    // This second /root/a, with x = 2, is the one written, and the child b under that path still
    // appears in it.
    insert("/root/a", "object", 2);  // the same path again
    // Its parent /root/missing does not exist, so encoding never reaches it and it is not written.
    insert("/root/missing/c", "object", 3);
    // It is written under key "q", and as a value element without a "value" property it writes
    // null.
    insert("/root/q.p", "value", 0);
    EXPECT_EQ(encode(doc), R"({"a":{"x":2,"b":[]},"q":null})");
}

// A value element writes its "value" property in place of an object, so child "hidden" is never
// written; without that property it writes null.
TEST(JsonCodec, ValueElements) {
    Document doc = rootWith("object", {});
    doc.append(Path("/root/v"), "value").set("value", Value(int64_t(3)));
    doc.append(Path("/root/v/hidden"), "object");
    doc.append(Path("/root/w"), "value");  // no "value" property
    EXPECT_EQ(encode(doc), R"({"v":3,"w":null})");
}

TEST(JsonCodec, ShapedValues) {
    const auto f32 = [](std::initializer_list<float> xs) { return bytesOf<float>(xs); };
    struct Case {
        Value value;
        const char* json;
    };
    // A Str value writes its strings only when their count matches the shape: two strings under
    // shape {0}, or none under a scalar shape, write null.
    Value strList = valueOf(DType::Str, {0}, {});
    strList.strings = {"line 1", "line 2"};
    Value strPair = valueOf(DType::Str, {2}, {});
    strPair.strings = {"a", "b"};
    Value strNone = valueOf(DType::Str, {}, {});
    std::vector<uint8_t> oddBytes = f32({1, 2});
    // The ninth byte is no whole float, so the 2x2 shape gets two floats and its second row is all
    // null.
    oddBytes.push_back(9);  // a partial element does not count
    const Case cases[] = {
        {Value(1, 2, 3, 4, 5, 6), "[[1,2,3],[4,5,6]]"},
        {valueOf(DType::Float32, {2, 0}, {}), "[[],[]]"},
        {valueOf(DType::Float32, {3}, f32({1, 2})), "[1,2,null]"},
        {valueOf(DType::Float32, {3}, f32({1, 2, 3, 4, 5})), "[1,2,3]"},
        {valueOf(DType::Float32, {0}, {}), "[]"},
        {valueOf(DType::Float32, {2, 2}, oddBytes), "[[1,2],[null,null]]"},
        {strList, "null"},
        {strPair, R"(["a","b"])"},
        {strNone, "null"},
        {valueOf(DType::Char, {2}, {'a', 'b'}), R"(["a","b"])"},
        {valueOf(DType::Char, {}, {0}), R"("\u0000")"},
        {valueOf(DType::Float64, {}, {}), "null"},
        {valueOf(static_cast<DType>(200), {}, {1, 2, 3, 4}), "null"},
        {valueOf(static_cast<DType>(200), {2}, {1, 2, 3, 4}), "[null,null]"},
    };
    // Each value sits under key "v" of a root object, so the expected text is the case's JSON
    // wrapped in {"v":...}.
    for (const Case& c : cases)
        EXPECT_EQ(encode(rootWith("object", {{"v", c.value}})), std::string("{\"v\":") + c.json + "}");
}

// Each dtype writes its items as JSON. Any nonzero Bool is true, and Int8 0xFF reads as -1. UInt64
// max keeps all its digits. A float32 is widened to double and written with 17 significant digits,
// so 0.1f shows its float error. The Char byte 0xE9 is written raw, with no escape and no
// re-encoding.
TEST(JsonCodec, LeavesOfEveryElementType) {
    struct Case {
        Value value;
        const char* json;
    };
    const Case cases[] = {
        {valueOf(DType::Bool, {3}, {0, 1, 2}), "[false,true,true]"},
        {valueOf(DType::Int8, {2}, {0xFF, 0x7F}), "[-1,127]"},
        {valueOf(DType::Int16, {1}, bytesOf<int16_t>({-300})), "[-300]"},
        {valueOf(DType::Int32, {}, bytesOf<int32_t>({-70000})), "-70000"},
        {valueOf(DType::Int64, {}, bytesOf<int64_t>({-(int64_t(1) << 60)})), "-1152921504606846976"},
        {valueOf(DType::UInt8, {2}, {0, 255}), "[0,255]"},
        {valueOf(DType::UInt16, {}, bytesOf<uint16_t>({65535})), "65535"},
        {valueOf(DType::UInt32, {}, bytesOf<uint32_t>({4000000000u})), "4000000000"},
        {valueOf(DType::UInt64, {}, bytesOf<uint64_t>({~uint64_t(0)})), "18446744073709551615"},
        {Value(0.1f), "0.10000000149011612"},
        {Value(-0.0f), "-0"},
        {Value(1e16f), "10000000272564224.0"},  // a whole float32 reads back as a double
        {Value(0.25), "0.25"},
        {valueOf(DType::Float16, {4}, bytesOf<uint16_t>({0x3C00, 0xC000, 0x0001, 0x7BFF})),
         "[1,-2,5.9604644775390625e-08,65504]"},
        {valueOf(DType::Float16, {}, bytesOf<uint16_t>({0x8000})), "-0"},
        {valueOf(DType::Char, {}, {0xE9}), "\"\xE9\""},
        {Value(true), "true"},
        {Value(int64_t(1) << 52), "4503599627370496"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode(rootWith("value", {{"value", c.value}})), c.json);
}

// An integer literal of 2^53 or more in magnitude that fits in 64 bits becomes
// an Int64 (UInt64 above the int64 range), whether or not a double holds it,
// and is written back digit for digit; every other number stays a Float64
// written as before.
TEST(JsonCodec, LargeIntegerLiteralsKeepTheirDigits) {
    struct Case {
        const char* text;
        Value value;
        const char* encoded;
    };
    // Cases go up to the int64 and uint64 limits; past 2^64 and for non-integer literals the value
    // is the nearest double.
    const int64_t two53 = int64_t(1) << 53;
    const auto uint64 = [](uint64_t u) { return valueOf(DType::UInt64, {}, bytesOf<uint64_t>({u})); };
    // For example, "9007199254740993.0" has a fraction, so it is a Float64; 2^53 + 1 has no
    // double, so it becomes 2^53 and is written as "9007199254740992.0", whose ".0" keeps it a
    // double when read again.
    const Case cases[] = {
        {"9007199254740992", Value(two53), "9007199254740992"},
        {"-9007199254740992", Value(-two53), "-9007199254740992"},
        {"9007199254740993", Value(two53 + 1), "9007199254740993"},
        {"-9007199254740993", Value(-two53 - 1), "-9007199254740993"},
        {"505874924095815681", Value(int64_t(505874924095815681)), "505874924095815681"},
        {"9223372036854775807", Value(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
        {"-9223372036854775807", Value(-std::numeric_limits<int64_t>::max()), "-9223372036854775807"},
        {"9223372036854775809", uint64((uint64_t(1) << 63) + 1), "9223372036854775809"},
        {"18446744073709551615", uint64(~uint64_t(0)), "18446744073709551615"},
        // A double holds these, and they are integers all the same.
        {"-9223372036854775808", Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {"100000000000000000", Value(int64_t(100000000000000000)), "100000000000000000"},
        {"1734567890000000000", Value(int64_t(1734567890000000000)), "1734567890000000000"},
        {"9223372036854775808", uint64(uint64_t(1) << 63), "9223372036854775808"},
        // Below 2^53: a Float64, written as its digits all the same.
        {"9007199254740991", Value(9007199254740991.0), "9007199254740991"},
        {"-9007199254740991", Value(-9007199254740991.0), "-9007199254740991"},
        {"7", Value(7.0), "7"},
        {"-0", Value(-0.0), "-0"},
        // Beyond 64 bits, or not an integer literal: the nearest double,
        // written so that it reads back as a double.
        {"18446744073709551616", Value(18446744073709551616.0), "1.8446744073709552e+19"},
        {"-9223372036854775809", Value(-9223372036854775808.0), "-9.2233720368547758e+18"},
        {"1e17", Value(1e17), "1e+17"},
        {"100000000000000000.0", Value(1e17), "1e+17"},
        {"1.73456789e18", Value(1.73456789e18), "1.73456789e+18"},
        {"9007199254740993.0", Value(9007199254740992.0), "9007199254740992.0"},
        {"09007199254740993", Value(9007199254740992.0), "9007199254740992.0"},
        {"9007199254740994.0", Value(9007199254740994.0), "9007199254740994.0"},
        {"-1e16", Value(-1e16), "-1e+16"},
        {"0100000000000000000", Value(1e17), "1e+17"},
    };
    for (const Case& c : cases) {
        // Each literal is tried bare, as member "id" and as array item "0", so the rule holds
        // alike for a root value, a member and an item.
        const std::string texts[] = {c.text, std::string("{\"id\":") + c.text + "}",
                                     std::string("[") + c.text + "]"};
        const std::string encoded[] = {c.encoded, std::string("{\"id\":") + c.encoded + "}",
                                       std::string("[") + c.encoded + "]"};
        const char* const names[] = {"value", "id", "0"};
        for (int i = 0; i < 3; ++i) {
            const Document doc = decode(texts[i]);
            // None of the three texts holds a nested container, so each decodes to the single
            // element /root.
            ASSERT_EQ(doc.r().elements.size(), 1u);
            EXPECT_EQ(doc.r().elements[0].properties.at(names[i]).value, c.value) << texts[i];
            const std::string once = encode(doc);
            EXPECT_EQ(once, encoded[i]);
            // What is written reads back as the same value, of the same type.
            EXPECT_EQ(decode(once).r().elements[0].properties.at(names[i]).value, c.value) << once;
            EXPECT_EQ(roundTrip(once), once);  // and a fixed point from then on
        }
    }
}

// 505864943636197376 is a multiple of 2^12 that a double holds exactly: an
// Int64 all the same, written as its digits.
TEST(JsonCodec, TwitterLikeIdsKeepTheirDigits) {
    const char* const text =
        R"({"statuses":[{"id":505874924095815681,"id_str":"505874924095815681","in_reply_to_status_id":null,)"
        R"("user":{"id":1186275104,"followers_count":262,"ratio":0.5},"retweeted_status":{"id":505864943636197376},)"
        R"("entities":{"user_mentions":[{"id":2343157806,"indices":[3,14]}]}}],)"
        R"("search_metadata":{"max_id":505874924095815681,"since_id":0,"max_id_str":"505874924095815681",)"
        R"("next_results":"?max_id=505874664556351487&q=x","count":100}})";
    // In pre-order, /root, /root/statuses and /root/statuses/0 are the first three elements, so
    // elements[2] is the first status.
    const Document doc = decode(text);
    const auto& elements = doc.r().elements;
    ASSERT_EQ(elements[2].path.str(), "/root/statuses/0");
    EXPECT_EQ(elements[2].properties.at("id").value, Value(int64_t(505874924095815681)));
    EXPECT_EQ(elements[2].properties.at("id_str").value, Value("505874924095815681"));
    const Element* retweeted = doc.element(Path("/root/statuses/0/retweeted_status"));
    ASSERT_NE(retweeted, nullptr);
    EXPECT_EQ(retweeted->properties.at("id").value, Value(int64_t(505864943636197376)));
    // Properties come out in name order in each object (followers_count before id, count first in
    // search_metadata), while children keep their decode order after them.
    EXPECT_EQ(encode(doc),
              R"({"statuses":[{"id":505874924095815681,"id_str":"505874924095815681","in_reply_to_status_id":null,)"
              R"("user":{"followers_count":262,"id":1186275104,"ratio":0.5},"retweeted_status":{"id":505864943636197376},)"
              R"("entities":{"user_mentions":[{"id":2343157806,"indices":[3,14]}]}}],)"
              R"("search_metadata":{"count":100,"max_id":505874924095815681,"max_id_str":"505874924095815681",)"
              R"("next_results":"?max_id=505874664556351487&q=x","since_id":0}})");
}

// Int64 and UInt64 values, scalar or shaped, write every digit. Decoding that text and encoding
// again gives the same text, even where the type read back differs, as small items like 5 and 4
// come back as Float64.
TEST(JsonCodec, SixtyFourBitValuesWriteTheirDigits) {
    struct Case {
        Value value;
        const char* json;
    };
    const int64_t two53 = int64_t(1) << 53;
    const Case cases[] = {
        {Value(two53), "9007199254740992"},
        {Value(two53 + 1), "9007199254740993"},
        {Value(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
        {Value(two53 - 1), "9007199254740991"},
        {Value(-two53), "-9007199254740992"},
        {Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},  // a double holds these
        {Value(int64_t(100000000000000000)), "100000000000000000"},
        {Value(int64_t(1734567890000000000)), "1734567890000000000"},
        {Value(std::vector<int64_t>{two53 + 1, -two53 - 3, 5}), "[9007199254740993,-9007199254740995,5]"},
        {valueOf(DType::UInt64, {2}, bytesOf<uint64_t>({~uint64_t(0), uint64_t(1) << 63})),
         "[18446744073709551615,9223372036854775808]"},
        {valueOf(DType::UInt64, {2, 1}, bytesOf<uint64_t>({uint64_t(two53) + 1, 4})), "[[9007199254740993],[4]]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(rootWith("value", {{"value", c.value}})), c.json);
        // Read back, each integer has the same value, in one type or another.
        const Document back = decode(c.json);
        EXPECT_EQ(encode(back), c.json);
    }
}

// Every 64-bit integer of 2^53 or more in magnitude, as Int64 or UInt64,
// is written as its digits and read back as the same integer: an Int64 up to
// 2^63 - 1, a UInt64 above.
TEST(JsonCodec, SixtyFourBitValuesRoundTrip) {
    // A fixed seed makes every run draw the same 5000 numbers, so a failure repeats.
    std::mt19937_64 rng(5);
    const uint64_t two53 = uint64_t(1) << 53;
    const uint64_t int64Max = uint64_t(std::numeric_limits<int64_t>::max());
    for (int i = 0; i < 5000; ++i) {
        // u lies in [2^53, 2^64 - 1]; dividing the offset by a random power of two up to 2^10
        // makes many draws land nearer 2^53 as well as near the top.
        const uint64_t u = two53 + rng() % (~uint64_t(0) - two53 + 1) / (uint64_t(1) << (rng() % 11));
        Value written;
        Value read;
        std::string digits;
        // 0 - u wraps modulo 2^64, so the cast gives -u, down to -2^63 when u is 2^63.
        if (i % 3 == 0 && u <= int64Max + 1) {  // negative, down to -2^63
            const auto v = static_cast<int64_t>(0 - u);
            written = Value(v);
            read = written;
            digits = std::to_string(v);
        } else if (i % 3 == 1 && u <= int64Max) {
            written = Value(static_cast<int64_t>(u));
            read = written;
            digits = std::to_string(u);
        } else {
            written = valueOf(DType::UInt64, {}, bytesOf<uint64_t>({u}));
            read = u <= int64Max ? Value(static_cast<int64_t>(u)) : written;
            digits = std::to_string(u);
        }
        // The encoded object must hold exactly the decimal digits of the integer, and decoding it
        // must give `read`.
        const std::string text = encode(rootWith("object", {{"n", written}}));
        ASSERT_EQ(text, "{\"n\":" + digits + "}");
        EXPECT_EQ(decode(text).r().elements[0].properties.at("n").value, read) << text;
    }
}

// Long runs of digits, and many large integers, cost time in proportion to
// their length: four times the text takes about four times as long.
TEST(JsonCodec, LongNumbersDecodeInLinearTime) {
    const auto seconds = [](const std::string& text) {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            // Thread CPU time rather than wall time, so other work on the machine weighs less; the
            // best of three runs is kept.
            const double start = skelvane::test::threadCpuSeconds();
            const std::optional<Document> doc = codec.decode(text, nullptr);
            best = std::min(best, skelvane::test::threadCpuSeconds() - start);
            EXPECT_TRUE(doc.has_value());
        }
        return best;
    };
    const auto repeated = [](std::string_view piece, size_t times) {
        std::string s;
        s.reserve(piece.size() * times + 2);
        for (size_t i = 0; i < times; ++i) s += piece;
        return s;
    };
    constexpr size_t N = 1 << 18;
    // Each shape builds a text of about n bytes from one kind of long number or many large
    // integers, and every text must decode.
    const struct {
        const char* name;
        std::function<std::string(size_t)> text;
    } shapes[] = {
        {"integer digits", [&](size_t n) { return "1" + repeated("0", n); }},
        {"leading zeros", [&](size_t n) { return "-" + repeated("0", n) + "9007199254740993"; }},
        {"fraction digits", [&](size_t n) { return "9007199254740993." + repeated("7", n); }},
        {"exponent digits", [&](size_t n) { return "1e-" + repeated("9", n); }},
        {"large integers",
         [&](size_t n) { return "[" + repeated("-9223372036854775808,18446744073709551615,", n / 40) + "0]"; }},
        {"large integer members",
         [&](size_t n) { return "[{\"a\":" + repeated("9007199254740993},{\"a\":", n / 25) + "0}]"; }},
    };
    for (const auto& s : shapes) {
        // N is 2^18, so the second text is four times the first; a bound of 12 times plus 0.1 s
        // allows noise but not quadratic growth.
        const double t1 = seconds(s.text(N));
        const double t4 = seconds(s.text(4 * N));
        // Four times the work, with room for a loaded machine; the square
        // would be sixteen times.
        EXPECT_LT(t4, 12 * t1 + 0.1) << s.name << ": " << t1 << " s, then " << t4 << " s";
    }
}

// Only the static value is written: samples, typeName, metadata and the over flag leave the output
// at {"p":1}.
TEST(JsonCodec, OnlyStaticValuesAreWritten) {
    Document doc = rootWith("object", {{"p", Value(1.0)}});
    Element* root = doc.element(Path("/root"));
    root->properties["p"].samples.emplace();
    root->properties["p"].typeName = "double";
    root->metadata["note"] = "m";
    root->over = true;
    EXPECT_EQ(encode(doc), R"({"p":1})");
}

// JSON has no number for an infinity or NaN: a document holding one in any
// float property, as a value, an item or a keyframe's value (which JSON does
// not write), even where the mapping reaches no element, is not written, and
// the reason names the element and property.
TEST(JsonCodec, NonFiniteFloatsAreNotWritten) {
    const float f32Inf = std::numeric_limits<float>::infinity();
    const double f64Inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* word;
        // Float16 bit patterns labelled inf, -inf and nan, beside float32 and float64 values of
        // the same kind.
        Value f16, f32, f64;
    } numbers[] = {
        {"inf", valueOf(DType::Float16, {}, bytesOf<uint16_t>({0x7C00})), Value(f32Inf), Value(f64Inf)},
        {"-inf", valueOf(DType::Float16, {}, bytesOf<uint16_t>({0xFC00})), Value(-f32Inf), Value(-f64Inf)},
        {"nan", valueOf(DType::Float16, {}, bytesOf<uint16_t>({0x7E01})),
         Value(std::numeric_limits<float>::quiet_NaN()), Value(-std::numeric_limits<double>::quiet_NaN())},
    };
    // Where the number goes: a scalar, the last item of an array, or a
    // keyframe at time 2 behind a finite static value.
    enum Place { AsValue, AsItem, AsKeyframe, Unreached };
    // Builds a root with the finite property "ok" and an element e whose property x holds the
    // number in the chosen place.
    const auto place = [](const Value& scalar, Place where) {
        Document doc = rootWith("object", {{"ok", Value(1.5)}});
        Property p;
        p.value = scalar;
        // Two zero items come before the number, so the check must scan the whole array and not
        // only its first item.
        if (where == AsItem) {
            p.value.shape = {3};
            const size_t size = scalar.data.size();
            std::vector<uint8_t> items(2 * size, 0);
            items.insert(items.end(), scalar.data.begin(), scalar.data.end());
            p.value.data = items;
        } else if (where == AsKeyframe) {
            p.value.data.assign(scalar.data.size(), 0);
            p.samples.emplace();
            p.samples->set(0.0, p.value, skelvane::Interp::Linear);
            p.samples->set(2.0, scalar, skelvane::Interp::Linear);
        }
        const char* path = where == Unreached ? "/root/missing/e" : "/root/e";
        // Inserted under a parent that does not exist, so encoding never reaches it, yet its
        // property is still checked.
        if (where == Unreached) {
            Element e;
            e.path = Path(path);
            e.type = "object";
            doc.insert(std::move(e));
        } else {
            doc.append(Path(path), "object");
        }
        doc.element(Path(path))->properties["x"] = p;
        return doc;
    };
    for (const auto& n : numbers) {
        for (const Value* v : {&n.f16, &n.f32, &n.f64}) {
            for (const Place where : {AsValue, AsItem, AsKeyframe, Unreached}) {
                SCOPED_TRACE(std::string(n.word) + " dtype " + std::to_string(int(v->dtype)) + " place " +
                             std::to_string(int(where)));
                const Document doc = place(*v, where);
                std::string why = "unset";
                // Both overloads refuse; the one with a reason fills it.
                EXPECT_FALSE(codec.encode(doc, &why));
                EXPECT_FALSE(codec.encode(doc));
                // The reason names the element path and property, says "keyframe at time 2" or
                // "value", and gives the word for the number.
                EXPECT_EQ(why, std::string("element '") + (where == Unreached ? "/root/missing/e" : "/root/e") +
                                   "' property 'x': " + (where == AsKeyframe ? "keyframe at time 2" : "value") +
                                   " holds " + n.word + ", which JSON has no number for");
            }
        }
    }
    // The same documents with finite numbers are written.
    EXPECT_EQ(encode(place(Value(2.5f), AsKeyframe)), R"({"ok":1.5,"e":{"x":0}})");
    // The same places with finite numbers are written, and the keyframe case writes its zero
    // static value.
    EXPECT_EQ(encode(place(Value(2.5), AsItem)), R"({"ok":1.5,"e":{"x":[0,0,2.5]}})");
    // The reason for a document nested too deep.
    Document deep;
    Path p("/root");
    deep.append(p, "array");
    // /root plus 201 nested arrays puts the innermost empty array 201 levels below the top value,
    // one past the limit.
    for (int i = 0; i < 201; ++i) deep.append(p = p.child("0"), "array");
    std::string why;
    EXPECT_FALSE(codec.encode(deep, &why));
    EXPECT_EQ(why, "values nest more than 200 levels below the top value, deeper than JSON is read");
    // A number that reads as infinity decodes, and is not written again.
    EXPECT_FALSE(codec.encode(decode("[1,1e400]"), &why));
    EXPECT_EQ(why, "element '/root' property '1': value holds inf, which JSON has no number for");
}

// A value whose shape asks for billions of positions that its data does not
// hold is written as null at once.
TEST(JsonCodec, ShapesBeyondTheirDataAreBounded) {
    const auto start = std::chrono::steady_clock::now();
    // Shapes of billions of positions, even with a zero last dimension or with two bytes of data,
    // write null at once instead of that many nulls or empty arrays.
    EXPECT_EQ(encode(rootWith("value", {{"value", valueOf(DType::Float32, {4294967295u, 0}, {})}})), "null");
    EXPECT_EQ(encode(rootWith("value", {{"value", valueOf(DType::Float32, {4294967295u}, {})}})), "null");
    EXPECT_EQ(encode(rootWith("value", {{"value", valueOf(DType::UInt8, {65536, 65536, 65536}, {1, 2})}})),
              "null");
    // 5000 positions with no data exceed the bound, so the value writes null.
    EXPECT_EQ(encode(rootWith("value", {{"value", valueOf(DType::Float64, {5000}, {})}})), "null");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Up to 4096 missing positions are still written as nulls.
    EXPECT_EQ(encode(rootWith("value", {{"value", valueOf(DType::Float64, {4096}, {})}})).size(), 4096u * 5 + 1);
    // 3000 empty rows give 3000 times "[]" plus a separator, after the opening "[", 3000 * 3 + 1
    // bytes.
    EXPECT_EQ(encode(rootWith("value", {{"value", valueOf(DType::UInt8, {3000, 0}, {})}})).size(), 3000u * 3 + 1);
}

TEST(JsonCodec, DeepDocumentsEncodeWithoutRecursion) {
    // Elements nested 3000 deep and a value nested 100000 deep, far deeper
    // than the reader takes: nothing is written, and building the value,
    // looking at its depth and releasing it all run on a 512 KiB stack.
    const int depth = 3000;
    Document doc;
    std::vector<std::string> segs{"root"};
    for (int i = 0; i < depth; ++i) {
        Element e;
        // Paths are built from segments, alternating object key "k" and array index "0", so each
        // element nests one level below the last.
        e.path = Path(segs, std::nullopt);
        e.type = i % 2 ? "array" : "object";
        doc.insert(std::move(e));
        segs.push_back(i % 2 ? "0" : "k");
    }
    Element leaf;
    leaf.path = Path(segs, std::nullopt);
    leaf.type = "value";
    // One byte under 100000 dimensions of size 1 is a single number nested 100000 levels deep.
    leaf.properties["value"].value = valueOf(DType::UInt8, std::vector<uint32_t>(100000, 1), {7});
    doc.insert(std::move(leaf));

    // Preset to a string so that an empty result proves encode returned nullopt rather than never
    // running.
    std::optional<std::string> text = std::string("unset");
    onSmallStack([&] { text = codec.encode(doc); });
    EXPECT_FALSE(text);
    // The deep value alone is refused too.
    const Document value = rootWith("value", {{"value", valueOf(DType::UInt8, std::vector<uint32_t>(100000, 1), {7})}});
    text = std::string("unset");
    onSmallStack([&] { text = codec.encode(value); });
    EXPECT_FALSE(text);
}

// What the writer writes the reader reads: a value may lie 200 levels below
// the top value, whether the levels are elements or dimensions of a
// property's shape; one level more and nothing is written.
TEST(JsonCodec, EncodesOnlyWhatTheReaderTakes) {
    // "/root" and `arrays` - 1 nested arrays below it; the innermost holds
    // property "0" of the given shape when `shape` is set.
    auto chain = [](size_t arrays, std::optional<std::vector<uint32_t>> shape) {
        Document doc;
        Path p("/root");
        doc.append(p, "array");
        for (size_t i = 1; i < arrays; ++i) doc.append(p = p.child("0"), "array");
        if (shape) doc.element(p)->properties["0"].value = valueOf(DType::Float64, *shape, {0, 0, 0, 0, 0, 0, 0, 0});
        return doc;
    };
    struct Case {
        size_t arrays;
        std::optional<std::vector<uint32_t>> shape;
        bool ok;
    };
    // With 201 arrays the innermost empty one is 200 below the top. With 200, the scalar property
    // is an item 200 below. A shape {1} adds one level to 199 arrays.
    const Case cases[] = {
        {201, std::nullopt, true},            // the innermost, empty, 200 below
        {202, std::nullopt, false},
        {200, std::vector<uint32_t>{}, true},  // a number 200 below
        {201, std::vector<uint32_t>{}, false},
        {199, std::vector<uint32_t>{1}, true},  // [1] puts its number 200 below
        {199, std::vector<uint32_t>{1, 1}, false},
        {199, std::vector<uint32_t>{0, 1}, true},  // an empty array 199 below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.arrays) + " arrays, rank " + std::to_string(c.shape ? c.shape->size() : 0));
        const std::optional<std::string> text = codec.encode(chain(c.arrays, c.shape));
        ASSERT_EQ(text.has_value(), c.ok);
        if (text) {
            // Whatever is written must parse with the reader, so writer and reader agree on the
            // limit.
            EXPECT_TRUE(skelvane::codecs::Json::parse(*text)) << *text;
        }
    }
    // The deepest text the reader takes comes back unchanged.
    const std::string deepest = std::string(201, '[') + std::string(201, ']');
    // 201 brackets is the deepest the reader takes, and it round-trips unchanged.
    EXPECT_EQ(roundTrip(deepest), deepest);
}

TEST(JsonCodec, WideElementsEncodeInLinearTime) {
    // 100000 properties and as many children, every second one named like a
    // property: a linear member search would take minutes.
    const int n = 100000;
    Document doc;
    Element root;
    root.path = Path("/root");
    root.type = "object";
    // Properties p0 to p99999; children with odd i are named like a property, p1, p3 and so on,
    // and the even ones c0, c2 and so on are not.
    for (int i = 0; i < n; ++i) root.properties["p" + std::to_string(i)].value = Value(double(i));
    doc.insert(std::move(root));
    for (int i = 0; i < n; ++i) {
        Element e;
        e.path = Path(std::vector<std::string>{"root", (i % 2 ? "p" : "c") + std::to_string(i)}, std::nullopt);
        e.type = "array";
        doc.insert(std::move(e));
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string text = encode(doc);
    // A quadratic search over 100000 members would take minutes; the bound allows 30 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    // p1's child array takes the property's place as [], and since properties are in name order,
    // p99999 is last before the non-colliding children c0, c2 and on.
    EXPECT_EQ(text.substr(0, 16), R"({"p0":0,"p1":[],)");
    EXPECT_NE(text.find(R"("p99999":[],"c0":[],"c2":[],)"), std::string::npos);
}

}  // namespace
