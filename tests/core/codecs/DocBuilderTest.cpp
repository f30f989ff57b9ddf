/*
 * Tests the helpers that build and read documents for the codecs. A Builder starts from a Document
 * holding only the "/document" root, appends children named by their index under the parent, and
 * writes whole properties with put, setStr and setBool. A Sink builds the same element list
 * through numeric positions, and take() hands back an indexed Document. orderedChildren, typeOf,
 * getBool and getStr are checked against Builder documents, including missing elements and
 * properties. Each test makes its own Builder, so the tests share no state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/model/Document.h"
#include "core/model/Path.h"
#include "core/model/TimeSamples.h"
#include "core/model/Value.h"
#include "tests/support/Values.h"

namespace {

using skelvane::Document;
using skelvane::DType;
using skelvane::Element;
using skelvane::Path;
using skelvane::Property;
using skelvane::Value;
using skelvane::SharedString;
using skelvane::codecs::doc::Builder;
using skelvane::codecs::doc::Sink;
using skelvane::codecs::doc::getBool;
using skelvane::codecs::doc::getStr;
using skelvane::codecs::doc::orderedChildren;
using skelvane::codecs::doc::strValue;
using skelvane::codecs::doc::typeOf;
using skelvane::test::bytesOf;
using skelvane::test::rawScalar;
using skelvane::test::valueOf;

// The root path that each Builder starts with; appends under it give "/document/[n]".
const Path kDoc("/document");

TEST(DocBuilder, StartsWithTheDocumentRootAndAppendsAnonymousChildren) {
    Builder b;
    // A fresh Builder holds exactly one element, so index 0 is the root.
    ASSERT_EQ(b.doc.r().elements.size(), 1u);
    const Element& root = b.doc.r().elements[0];
    EXPECT_EQ(root.path, kDoc);
    EXPECT_EQ(root.type, "document");
    EXPECT_FALSE(root.over);
    EXPECT_TRUE(root.properties.empty());
    EXPECT_TRUE(root.metadata.empty());
    // The root gets an id when the Builder is made, and that id is not zero.
    EXPECT_NE(root.id, 0u);

    // Names count from zero for each parent, not across the document: the list's first item is
    // "[0]" again, although it is the third append.
    const Path p0 = b.append(kDoc, "paragraph");
    const Path p1 = b.append(kDoc, "list");
    const Path item = b.append(p1, "item");
    EXPECT_EQ(p0.str(), "/document/[0]");
    EXPECT_EQ(p1.str(), "/document/[1]");
    EXPECT_EQ(item.str(), "/document/[1]/[0]");
    // Only direct children are listed, in append order; the item under p1 is not.
    EXPECT_EQ(orderedChildren(b.doc, kDoc), (std::vector<Path>{p0, p1}));
    EXPECT_EQ(typeOf(b.doc, p1), "list");
    // A path with no element yields an empty type instead of failing.
    EXPECT_EQ(typeOf(b.doc, Path("/document/[7]")), "");
}

// A Sink makes the document a Builder makes for the same calls, indexed:
// parents revisited after their children, two-digit child numbers and a deep
// chain.
TEST(DocBuilder, SinkBuildsWhatTheBuilderBuildsAndIndexesIt) {
    Builder b;
    Sink sink(4, 0);  // fewer than it gets: the lists grow
    // paths and positions run in parallel: entry k is the same element as the Builder and the Sink
    // see it, with the root at 0.
    std::vector<Path> paths{kDoc};
    std::vector<size_t> positions{Sink::root()};
    const SharedString types[] = {"list", "item", "text"};
    // Appends one element of types[type] to both builders under the element at index parent, gives
    // it the same "text" on both, and returns its index so that calls can nest.
    const auto add = [&](size_t parent, size_t type) {
        paths.push_back(b.append(paths[parent], types[type].str()));
        positions.push_back(sink.append(positions[parent], types[type]));
        // Odd ones long enough to leave the string's own buffer, and set
        // from a view.
        std::string text = "t" + std::to_string(paths.size());
        // With 3 entries the new text is "t3" followed by 40 'x'; with 2 entries it stays "t2".
        if (paths.size() % 2) text += std::string(40, 'x');
        b.setStr(paths.back(), "text", text);
        // Odd counts go through setStrCopy and even counts through setStr, so both Sink setters
        // are compared against the Builder.
        if (paths.size() % 2) sink.setStrCopy(positions.back(), types[2], text);
        else sink.setStr(positions.back(), types[2], text);
        return paths.size() - 1;
    };
    // The list is index 1, the root's child "[0]".
    const size_t list = add(0, 0);
    // Twelve items, each holding a text, take the list's children up to "[11]". The list is
    // appended to again after each item's child has been added.
    for (int i = 0; i < 12; ++i) add(add(list, 1), 2);
    // A root item followed by 40 nested items makes a chain 41 levels below the root.
    size_t deep = add(0, 1);
    for (int i = 0; i < 40; ++i) deep = add(deep, 1);
    // A thirteenth item, "[12]", is added to the list after the deep chain.
    add(list, 1);
    // The root's third child, "[2]", is added last, after every other descendant.
    add(0, 2);

    const Document doc = sink.take();
    // The element vectors are compared in order, so the Sink must keep append order and the same
    // names.
    EXPECT_EQ(doc.r().elements, b.doc.r().elements);
    for (const Element& e : doc.r().elements) {
        // Lookup by path and by id must return the stored element itself, not an equal copy.
        EXPECT_EQ(doc.element(e.path), &e) << e.path.str();
        EXPECT_EQ(doc.children(e.path), b.doc.children(e.path)) << e.path.str();
        EXPECT_EQ(doc.elementById(e.id), &e) << e.path.str();
    }
    // The empty path is queried too, so the Sink's index must agree with the Builder above the
    // root.
    EXPECT_EQ(doc.children(Path()), b.doc.children(Path()));
    EXPECT_EQ(paths[list].child(11).str(), "/document/[0]/[11]");
    EXPECT_NE(doc.element(paths[list].child(11)), nullptr);
}

// A str value made from a view is the value made from a string.
TEST(DocBuilder, StrValueCopiesTheView) {
    // The NUL case gives its length, 10, explicitly so the string does not stop at the NUL; the
    // 100-byte case is too long for a short-string buffer.
    const std::string cases[] = {"", "a", std::string("nul\0inside", 10), std::string(100, 'z')};
    for (const std::string& text : cases) {
        const Value v = strValue(text);
        EXPECT_EQ(v, Value(text)) << text;
        // A plain str value holds exactly one string.
        ASSERT_EQ(v.strings.size(), 1u);
        EXPECT_EQ(v.strings[0], text);
    }
}

TEST(DocBuilder, PutSetsWholePropertiesOnExistingElementsOnly) {
    Builder b;
    const Path a = b.append(kDoc, "heading");
    const Path c = b.append(kDoc, "paragraph");
    // put finds the element by path, so it can target one other than the last one appended.
    b.put(a, "level", Value(int64_t{2}));  // not the last element added
    b.setStr(c, "id", "x");
    b.setBool(c, "flag", true);
    // No element has this path, so put adds nothing and the count stays at the root plus two.
    b.put(Path("/document/[9]"), "level", Value(1.0f));  // no element: nothing
    EXPECT_EQ(b.doc.r().elements.size(), 3u);

    const Element* ea = b.doc.element(a);
    ASSERT_NE(ea, nullptr);
    EXPECT_EQ(ea->properties.at("level").value, Value(int64_t{2}));
    const Element* ec = b.doc.element(c);
    ASSERT_NE(ec, nullptr);
    EXPECT_EQ(ec->properties.at("id").value, Value(std::string("x")));
    const Value& flag = ec->properties.at("flag").value;
    // setBool stores a scalar with one data byte of 1.
    EXPECT_EQ(flag.dtype, DType::Bool);
    EXPECT_TRUE(flag.shape.empty());
    ASSERT_EQ(flag.data.size(), 1u);
    EXPECT_EQ(flag.data[0], 1);

    // A put over a keyframed, aliased property leaves a plain one.
    Element* w = b.doc.element(c);
    // The element is reached through its mutable pointer to give "id" keyframes and a type name
    // directly.
    Property& keyed = w->properties["id"];
    keyed.samples.emplace().set(1.0, Value(std::string("k")), skelvane::Interp::Held);
    keyed.typeName = "token";
    // setStr replaces the whole Property, not just its value.
    b.setStr(c, "id", "y");
    const Property& now = b.doc.element(c)->properties.at("id");
    EXPECT_FALSE(now.samples.has_value());
    EXPECT_TRUE(now.typeName.empty());
    EXPECT_EQ(now.value, Value(std::string("y")));
}

TEST(DocBuilder, OrderedChildrenUsesTheElementPart) {
    Builder b;
    const Path a = b.append(kDoc, "paragraph");
    const Path t = b.append(a, "text");
    // The ".text" part is ignored, so the children listed are those of "/document/[0]".
    EXPECT_EQ(orderedChildren(b.doc, Path("/document/[0].text")), std::vector<Path>{t});
    // "/" has the document root as its only child.
    EXPECT_EQ(orderedChildren(b.doc, Path("/")), std::vector<Path>{kDoc});
    EXPECT_TRUE(orderedChildren(b.doc, Path("/missing")).empty());
}

TEST(DocBuilder, GetBoolConvertsByElementType) {
    // Named floats so that bytesOf can take their bytes.
    const float one = 1.0f, half = 0.5f, zero = 0.0f;
    const double tiny = 1e-300;
    struct Case {
        const char* what;
        Value value;
        bool expected;
    };
    // A nonzero value of any numeric width counts as true; 256 proves that more than the low byte
    // is read. Data shorter than the dtype, an empty value and a str value give false.
    const Case cases[] = {
        {"bool 1", Value(true), true},
        {"bool 0", Value(false), false},
        {"int32 256", rawScalar(DType::Int32, bytesOf({int32_t{256}})), true},
        {"int32 1", rawScalar(DType::Int32, bytesOf({int32_t{1}})), true},
        {"int32 0", rawScalar(DType::Int32, bytesOf({int32_t{0}})), false},
        {"int64 2^40", Value(int64_t{1} << 40), true},
        {"float 1.0", rawScalar(DType::Float32, bytesOf({one})), true},
        {"float 0.5", rawScalar(DType::Float32, bytesOf({half})), true},
        {"float 0.0", rawScalar(DType::Float32, bytesOf({zero})), false},
        {"double 1e-300", Value(tiny), true},
        {"float16 1.0", rawScalar(DType::Float16, bytesOf({uint16_t{0x3C00}})), true},
        {"float16 -0.0", rawScalar(DType::Float16, bytesOf({uint16_t{0x8000}})), false},
        {"int32 short data", rawScalar(DType::Int32, {1, 0}), false},
        {"empty uint8", valueOf(DType::UInt8, {0}, {}), false},
        {"str", Value(std::string("true")), false},
    };
    for (const Case& c : cases) {
        Builder b;
        const Path p = b.append(kDoc, "list");
        b.put(p, "ordered", c.value);
        // The default passed is the opposite of the expected result, so falling back to the
        // default cannot pass by accident.
        EXPECT_EQ(getBool(b.doc, p, "ordered", !c.expected), c.expected) << c.what;
    }
    Builder b;
    const Path p = b.append(kDoc, "list");
    // With no "ordered" property, the default is returned either way.
    EXPECT_TRUE(getBool(b.doc, p, "ordered", true));  // missing property
    EXPECT_FALSE(getBool(b.doc, p, "ordered", false));
    EXPECT_TRUE(getBool(b.doc, Path("/nothing"), "ordered", true));  // missing element
}

TEST(DocBuilder, GetStrTakesTheFirstStringOfAStrValue) {
    Builder b;
    const Path p = b.append(kDoc, "link");
    b.setStr(p, "href", "a.html");
    // getStr returns the first of several strings.
    b.put(p, "list", valueOf(DType::Str, {0}, {}, {"first", "second"}));
    // A Str value with no strings falls back to the default, as a non-str value does.
    b.put(p, "none", valueOf(DType::Str, {0}, {}));
    b.put(p, "number", Value(1.0f));
    EXPECT_EQ(getStr(b.doc, p, "href", "d"), "a.html");
    EXPECT_EQ(getStr(b.doc, p, "list", "d"), "first");
    EXPECT_EQ(getStr(b.doc, p, "none", "d"), "d");
    EXPECT_EQ(getStr(b.doc, p, "number", "d"), "d");
    EXPECT_EQ(getStr(b.doc, p, "missing", "d"), "d");
    EXPECT_EQ(getStr(b.doc, Path("/nothing"), "href", "d"), "d");
}

}  // namespace
