/*
 * Tests validate(), which checks each element of a Document against the TypeRule whose name equals
 * the element's type and returns Violations, each holding a path and a message. The helpers build
 * field rules, scalars and elements, and flatten violations into (path, message) pairs so that a
 * test can compare a whole result, order included. The cases cover the message forms for a wrong
 * element type, a missing required property and a duplicate unique value, and the order of
 * reports. They also cover which rule wins for a repeated type, how keyframed properties are read
 * at time zero, which values take part in uniqueness, and that validating a shared copy leaves its
 * storage shared.
 */
#include "core/model/Schema.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Document.h"
#include "core/model/TimeSamples.h"

namespace skelvane {
namespace {

// Fills FieldRule in member order: property name, expected element type, whether the property must
// be present, and whether its value must differ between elements of the rule's type.
FieldRule field(std::string property, DType dtype, bool required, bool unique) {
    return FieldRule{std::move(property), dtype, required, unique};
}

Value i64(int64_t v) { return Value(v); }

// A scalar of any element type code, holding zero bytes.
Value ofCode(uint8_t code) {
    // Eight zero bytes cover every numeric code up to 64 bits wide, so one buffer serves all of
    // them; the string code instead holds one string and no bytes.
    Value v;
    // The cast takes any byte, so codes with no named DType (14 and 255 below) also reach
    // validate.
    v.dtype = static_cast<DType>(code);
    v.data.assign(8, 0);
    if (code == static_cast<uint8_t>(DType::Str)) {
        v.data.clear();
        v.strings = {"s"};
    }
    return v;
}

// Adds an element of `type` at `path` with the given properties.
void add(Document& doc, const char* path, const char* type,
         std::vector<std::pair<std::string, Value>> props = {}) {
    // The document must give the new element the path that was asked for; an ASSERT failure in
    // this void helper returns only from the helper, and the calling test goes on.
    ElementHandle h = doc.append(Path(path), type);
    ASSERT_EQ(h.path.str(), path);
    // Properties are moved into the element through the handle, in list order.
    for (auto& [name, value] : props) h.set(name, std::move(value));
}

// Turns each violation into its path text and message so that a whole result, order included, is
// checked with one EXPECT_EQ.
std::vector<std::pair<std::string, std::string>> texts(const std::vector<Violation>& vs) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Violation& v : vs) out.emplace_back(v.path.str(), v.message);
    return out;
}

using Texts = std::vector<std::pair<std::string, std::string>>;

// Nothing is reported with no elements, with no rules, or with a rule that lists no fields.
TEST(Schema, EmptyDocumentOrEmptySchemaGivesNothing) {
    Schema schema{{TypeRule{"Mesh", {field("x", DType::Int64, true, true)}}}};
    // A default Document has no elements, so the Mesh rule's required unique x is never checked.
    EXPECT_TRUE(validate(Document(), schema).empty());

    Document doc;
    add(doc, "/a", "Mesh");
    EXPECT_TRUE(validate(doc, Schema{}).empty());
    EXPECT_TRUE(validate(doc, Schema{{TypeRule{"Mesh", {}}}}).empty());
}

TEST(Schema, MessagesInDocumentAndFieldOrder) {
    Document doc;
    add(doc, "/a", "Mesh", {{"x", i64(1)}, {"name", Value("n")}});
    add(doc, "/a/b", "Light", {{"x", Value(2.0f)}});
    add(doc, "/c", "Mesh", {{"x", Value(1.0f)}});
    add(doc, "/d", "Mesh", {{"x", i64(1)}, {"name", Value("n")}});
    add(doc, "/e", "Other", {});
    // /a is clean; /a/b is a Light with a float x and no radius; /c has the wrong type and lacks
    // name; /d repeats /a's x and name, but name is not unique; /e has no rule; opt is absent
    // everywhere, and an optional unique field that is absent gives nothing.
    Schema schema{{
        TypeRule{"Mesh",
                 {field("x", DType::Int64, true, true), field("name", DType::Str, true, false),
                  field("opt", DType::Float32, false, true)}},
        TypeRule{"Light", {field("x", DType::Int64, false, false), field("radius", DType::Float32, true, false)}},
    }};
    // Reports follow document order (/a/b comes right after /a) and, within one element, the
    // rule's field order; the duplicate names the element that held the value first.
    EXPECT_EQ(texts(validate(doc, schema)),
              (Texts{
                  {"/a/b", "property 'x' is f32, expected i64"},
                  {"/a/b", "missing required property 'radius'"},
                  {"/c", "property 'x' is f32, expected i64"},
                  {"/c", "missing required property 'name'"},
                  {"/d", "duplicate value for unique property 'x' (also at /a)"},
              }));
}

TEST(Schema, ShortNamesOfElementTypes) {
    // Codes 14 and 255 have no known name and print as '?'.
    const std::vector<std::pair<uint8_t, const char*>> names = {
        {0, "bool"}, {1, "char"},  {2, "i8"},   {3, "i16"},  {4, "i32"},   {5, "i64"},
        {6, "u8"},   {7, "u16"},   {8, "u32"},  {9, "u64"},  {10, "f32"},  {11, "f64"},
        {12, "str"}, {13, "f16"},  {14, "?"},   {255, "?"},
    };
    for (const auto& [code, name] : names) {
        Document doc;
        add(doc, "/a", "T", {{"p", ofCode(code)}});
        // The rule wants another element type, so the value's name shows.
        const DType other = code == 0 ? DType::Char : DType::Bool;
        Schema schema{{TypeRule{"T", {field("p", other, true, false)}}}};
        EXPECT_EQ(texts(validate(doc, schema)),
                  (Texts{{"/a", std::string("property 'p' is ") + name + ", expected " +
                                    (code == 0 ? "char" : "bool")}}))
            << int(code);
        // And the rule's name, with the value of type bool.
        Document b;
        add(b, "/b", "T", {{"p", Value(true)}});
        // Now the expected type comes from the code, so its short name follows 'expected'; for
        // code 0 the rule wants bool, the value is bool, and nothing is reported.
        Schema want{{TypeRule{"T", {field("p", static_cast<DType>(code), true, false)}}}};
        const auto found = texts(validate(b, want));
        if (code == 0) {
            EXPECT_TRUE(found.empty());
        } else {
            EXPECT_EQ(found, (Texts{{"/b", std::string("property 'p' is bool, expected ") + name}})) << int(code);
        }
    }
}

TEST(Schema, PropertyNameIsInsertedUnchanged) {
    Document doc;
    add(doc, "/a", "T");
    // The name goes between single quotes exactly as given; its own quotes are not escaped.
    Schema schema{{TypeRule{"T", {field("it's \"odd\"", DType::Int64, true, false)}}}};
    EXPECT_EQ(texts(validate(doc, schema)), (Texts{{"/a", "missing required property 'it's \"odd\"'"}}));
}

TEST(Schema, LaterRuleForSameTypeReplacesEarlier) {
    Document doc;
    add(doc, "/a", "T", {{"y", Value(1.0f)}});
    // Only the last T rule applies: x is no longer required, and y is reported for being float32;
    // the U rule in between does not touch T.
    Schema schema{{
        TypeRule{"T", {field("x", DType::Int64, true, false)}},
        TypeRule{"U", {field("z", DType::Int64, true, false)}},
        TypeRule{"T", {field("y", DType::Int64, true, false)}},
    }};
    EXPECT_EQ(texts(validate(doc, schema)), (Texts{{"/a", "property 'y' is f32, expected i64"}}));
}

TEST(Schema, RequiredButWrongTypeGivesOnlyTypeMessage) {
    Document doc;
    add(doc, "/a", "T", {{"x", Value("one")}});
    add(doc, "/b", "T");
    // /a's x is present with the wrong type and is reported once, for its type and not as missing;
    // /b lacks x; the optional unique opt is absent on both and gives nothing.
    Schema schema{{TypeRule{"T", {field("x", DType::Int64, true, true), field("opt", DType::Int64, false, true)}}}};
    EXPECT_EQ(texts(validate(doc, schema)), (Texts{{"/a", "property 'x' is str, expected i64"},
                                                   {"/b", "missing required property 'x'"}}));
}

TEST(Schema, ShapeIsNotChecked) {
    Document doc;
    add(doc, "/a", "T", {{"v", Value(1.0f, 2.0f, 3.0f)}, {"w", Value(std::vector<int64_t>{1, 2})}});
    // Only the element type is compared: a three-float vector passes a float32 rule, and a
    // two-item int64 array passes an int64 rule.
    Schema schema{{TypeRule{"T", {field("v", DType::Float32, true, false), field("w", DType::Int64, true, false)}}}};
    EXPECT_TRUE(validate(doc, schema).empty());
}

TEST(Schema, TypeNamesMatchExactlyAndEmptyNameHasItsRule) {
    Document doc;
    add(doc, "/a", "mesh");
    add(doc, "/b", "");
    add(doc, "/c", "Mesh ");
    // Type names match case and trailing spaces exactly, so 'mesh' and 'Mesh ' have no rule; the
    // empty type name is an ordinary key, matched by the '' rule.
    Schema schema{{TypeRule{"Mesh", {field("x", DType::Int64, true, false)}},
                   TypeRule{"", {field("y", DType::Int64, true, false)}}}};
    EXPECT_EQ(texts(validate(doc, schema)), (Texts{{"/b", "missing required property 'y'"}}));
}

TEST(Schema, KeyframedPropertyIsCheckedAtTimeZero) {
    Document doc;
    add(doc, "/a", "T", {{"x", i64(5)}});
    add(doc, "/b", "T", {{"x", Value(2.0f)}});
    add(doc, "/c", "T", {{"x", i64(5)}});
    // '/a': static int64, but its keyframes (from time 1) resolve to float32.
    TimeSamples a;
    a.set(1.0, Value(3.0f), Interp::Linear);
    a.set(2.0, Value(4.0f), Interp::Linear);
    // add created the property entry, so only its samples are filled in here.
    doc.element(Path("/a"))->properties["x"].samples = a;
    // '/b': static float32, but its only keyframe (before time 0) holds int64 7.
    TimeSamples b;
    b.set(-1.0, i64(7), Interp::Held);
    doc.element(Path("/b"))->properties["x"].samples = b;
    // '/c': an empty keyframe list leaves the static value in force.
    doc.element(Path("/c"))->properties["x"].samples = TimeSamples{};
    add(doc, "/d", "T", {{"x", Value(0.0f)}});
    TimeSamples d;
    d.set(3.0, i64(7), Interp::Linear);  // first keyframe's value holds at time 0
    doc.element(Path("/d"))->properties["x"].samples = d;

    // Each property is taken as it resolves at time 0: /a gives float32 3 from its first key, /b
    // int64 7 from its earlier key, /c its static 5, and /d 7 from its first key.
    Schema schema{{TypeRule{"T", {field("x", DType::Int64, true, true)}}}};
    // /a is reported for its float32 value, and /d duplicates /b because both resolve to int64 7;
    // /c's static 5 clashes with nothing.
    EXPECT_EQ(texts(validate(doc, schema)),
              (Texts{{"/a", "property 'x' is f32, expected i64"},
                     {"/d", "duplicate value for unique property 'x' (also at /b)"}}));
}

TEST(Schema, ThreeEqualValuesGiveTwoDuplicatesNamingTheFirst) {
    Document doc;
    add(doc, "/p", "T", {{"id", i64(2)}});
    add(doc, "/a", "T", {{"id", i64(1)}});
    add(doc, "/a/b", "T", {{"id", i64(1)}});
    add(doc, "/c", "T", {{"id", i64(1)}});
    add(doc, "/s1", "T", {{"id", i64(3)}, {"tag", Value("x")}});
    add(doc, "/s2", "T", {{"id", i64(4)}, {"tag", Value("x")}});
    add(doc, "/s3", "T", {{"id", i64(5)}, {"tag", Value("1")}});
    Schema schema{{TypeRule{"T", {field("id", DType::Int64, true, true), field("tag", DType::Str, false, true)}}}};
    // /a/b and /c both name /a, the first holder, not the duplicate seen before them; tag clashes
    // only where the strings are equal, so /s3's '1' stays apart.
    EXPECT_EQ(texts(validate(doc, schema)),
              (Texts{{"/a/b", "duplicate value for unique property 'id' (also at /a)"},
                     {"/c", "duplicate value for unique property 'id' (also at /a)"},
                     {"/s2", "duplicate value for unique property 'tag' (also at /s1)"}}));
}

TEST(Schema, ValuesWithoutKeyTakeNoPartInUniqueness) {
    Document doc;
    Value emptyList;
    emptyList.dtype = DType::Str;
    // shape {0} makes emptyList an empty list; noStrings keeps the shape it was constructed with
    // and holds no strings.
    emptyList.shape = {0};
    Value noStrings;
    noStrings.dtype = DType::Str;
    for (const char* p : {"/a", "/b"}) {
        add(doc, p, "T",
            {{"arr", Value(std::vector<int64_t>{1, 2})},
             {"vec", Value(1.0f, 2.0f)},
             {"list", emptyList},
             {"none", noStrings}});
    }
    Schema schema{{TypeRule{"T",
                            {field("arr", DType::Int64, true, true), field("vec", DType::Float32, true, true),
                             field("list", DType::Str, true, true), field("none", DType::Str, true, true)}}}};
    // Each of these values is equal on /a and /b, yet no duplicate is reported, so none of these
    // kinds takes part in uniqueness.
    EXPECT_TRUE(validate(doc, schema).empty());
}

TEST(Schema, KeysAreHeldPerTypeAndProperty) {
    Document doc;
    add(doc, "/a", "T", {{"x", i64(1)}, {"y", i64(1)}});
    add(doc, "/b", "U", {{"x", i64(1)}});
    Schema schema{{TypeRule{"T", {field("x", DType::Int64, true, true), field("y", DType::Int64, true, true)}},
                   TypeRule{"U", {field("x", DType::Int64, true, true)}}}};
    // The value 1 under x and under y, and under x for both T and U, is no clash: seen values are
    // kept per pair of type and property.
    EXPECT_TRUE(validate(doc, schema).empty());
}

TEST(Schema, NumbersCompareByKeyWithinTheRuleType) {
    // Float32 1.0 and 1.0000001 differ; -0.0 and 0.0 are one value.
    Document doc;
    add(doc, "/a", "T", {{"x", Value(1.0f)}});
    add(doc, "/b", "T", {{"x", Value(1.0000001f)}});
    add(doc, "/c", "T", {{"x", Value(0.0f)}});
    add(doc, "/d", "T", {{"x", Value(-0.0f)}});
    Schema schema{{TypeRule{"T", {field("x", DType::Float32, true, true)}}}};
    // Only /d is reported: the two floats near 1 differ, and -0.0 matches the earlier 0.0.
    EXPECT_EQ(texts(validate(doc, schema)), (Texts{{"/d", "duplicate value for unique property 'x' (also at /c)"}}));
}

TEST(Schema, OverridesAreCheckedToo) {
    Document doc;
    Element e;
    e.path = Path("/o");
    e.type = "T";
    e.over = true;
    // An element flagged as over and inserted directly is validated like any appended one.
    doc.insert(std::move(e));
    Schema schema{{TypeRule{"T", {field("x", DType::Int64, true, false)}}}};
    EXPECT_EQ(texts(validate(doc, schema)), (Texts{{"/o", "missing required property 'x'"}}));
}

// A rule that lists a unique property twice checks each element twice; the
// second check must not find the element itself as the first owner.
TEST(Schema, NeverReportsAnElementAsDuplicateOfItself) {
    Document doc;
    add(doc, "/a", "T", {{"x", i64(1)}});
    add(doc, "/b", "T", {{"x", i64(2)}});
    // x is listed twice, and both listings are unique, so every element is checked for uniqueness
    // twice.
    Schema schema{{TypeRule{"T", {field("x", DType::Int64, true, true), field("x", DType::Int64, true, true)}}}};
    EXPECT_TRUE(validate(doc, schema).empty());

    // A real duplicate is still reported by both checks, naming the other element.
    add(doc, "/c", "T", {{"x", i64(1)}});
    // /c is reported once for each listing of x, and both reports name /a.
    EXPECT_EQ(texts(validate(doc, schema)),
              (Texts{{"/c", "duplicate value for unique property 'x' (also at /a)"},
                     {"/c", "duplicate value for unique property 'x' (also at /a)"}}));

    // Both checks of a repeated field still report what they find.
    Document absent;
    add(absent, "/a", "T");
    EXPECT_EQ(texts(validate(absent, schema)),
              (Texts{{"/a", "missing required property 'x'"}, {"/a", "missing required property 'x'"}}));
}

TEST(Schema, RepeatedPropertyWithOneUniqueCheck) {
    Document doc;
    add(doc, "/a", "T", {{"x", i64(1)}});
    add(doc, "/b", "T", {{"x", i64(1)}});
    // Only the second listing of x is unique, so the clash at /b is reported once.
    Schema schema{{TypeRule{"T", {field("x", DType::Int64, true, false), field("x", DType::Int64, true, true)}}}};
    EXPECT_EQ(texts(validate(doc, schema)), (Texts{{"/b", "duplicate value for unique property 'x' (also at /a)"}}));
}

// Elements that share a path (possible through insert) are still two elements.
TEST(Schema, DistinctElementsSharingAPathAreDuplicates) {
    Document doc;
    for (int i = 0; i < 2; ++i) {
        Element e;
        e.path = Path("/a");
        e.type = "T";
        e.properties["x"].value = i64(1);
        doc.insert(std::move(e));
    }
    Schema schema{{TypeRule{"T", {field("x", DType::Int64, true, true)}}}};
    // The second /a names the first, which prints the same path; the two are still counted as
    // separate holders of the value.
    EXPECT_EQ(texts(validate(doc, schema)), (Texts{{"/a", "duplicate value for unique property 'x' (also at /a)"}}));
}

TEST(Schema, ViolationPathHasNoPropertyPart) {
    Document doc;
    Element e;
    // The element's path has a property part, .slot, which the violation path must drop.
    e.path = Path("/a.slot");
    e.type = "T";
    doc.insert(std::move(e));
    Schema schema{{TypeRule{"T", {field("x", DType::Int64, true, false)}}}};
    const std::vector<Violation> vs = validate(doc, schema);
    ASSERT_EQ(vs.size(), 1u);
    EXPECT_EQ(vs[0].path, Path("/a"));
    EXPECT_FALSE(vs[0].path.property.has_value());
}

TEST(Schema, ValidateDoesNotDetachASharedDocument) {
    Document doc;
    add(doc, "/a", "T");
    // Copying shares rep, as the last check relies on; validating the const copy must not make it
    // take its own rep.
    const Document copy = doc;
    Schema schema{{TypeRule{"T", {field("x", DType::Int64, true, false)}}}};
    EXPECT_EQ(validate(copy, schema).size(), 1u);
    EXPECT_EQ(doc.rep.get(), copy.rep.get());
}

}  // namespace
}  // namespace skelvane
