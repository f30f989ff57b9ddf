// Property writers and keyframe writers of the C interface.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/capi/CData.h"
#include "tests/support/CApi.h"
#include "tests/support/TempDir.h"

namespace skelvane::test {
namespace {

// Inputs of the writers below that take pointers.
constexpr float kF[32] = {};
// kF above holds 32 zeros, so one array serves every fixed-size writer up to the 32-float
// spectrum. These one-item arrays match the count of 1 the writers are given below.
constexpr int64_t kI[1] = {0};
const char* const kS[1] = {"x"};
// One dimension of size 1, paired below with 4 bytes of data.
constexpr uint32_t kShape[1] = {1};

// Looks up a property on /e, the element every test here creates. It returns NULL if the element
// or the property is missing.
const Property* property(const DocPtr& d, const char* name) {
    // The test reads the C++ document behind the handle directly, so the checks do not rely on the
    // C getters.
    const Element* e = d->doc.element(Path("/e"));
    if (!e) return nullptr;
    const auto it = e->properties.find(name);
    return it == e->properties.end() ? nullptr : &it->second;
}

// A value of `dtype` and `shape` with the given bytes, for comparisons.
Value valueOf(DType dtype, std::vector<uint32_t> shape, std::vector<uint8_t> bytes) {
    // The Value is built field by field for expectations no constructor gives, such as an empty
    // array of shape {0, 2}.
    Value v;
    v.dtype = dtype;
    v.shape.assign(shape.begin(), shape.end());
    v.data.assign(bytes.begin(), bytes.end());
    return v;
}

TEST(CWriters, ValueWritersStoreTheirElementTypeAndShape) {
    DocPtr d = docWith({"/e"});
    skelvane_document* p = d.get();
    // Only the first six floats are set; the spectrum writer reads all 32, the rest being zero.
    const float f[32] = {1, 2, 3, 4, 5, 6};
    const int64_t ints[2] = {-1, 1};
    // The NULL entry of the string array is stored as the empty text, as strList below expects.
    const char* strs[3] = {"a", nullptr, "c"};
    ASSERT_TRUE(skelvane_element_set_bool(p, "/e", "bool", true));
    ASSERT_TRUE(skelvane_element_set_int(p, "/e", "int", -5));
    ASSERT_TRUE(skelvane_element_set_float(p, "/e", "float", 2.5f));
    ASSERT_TRUE(skelvane_element_set_double(p, "/e", "double", 0.25));
    ASSERT_TRUE(skelvane_element_set_float2(p, "/e", "float2", f));
    ASSERT_TRUE(skelvane_element_set_float3(p, "/e", "float3", f));
    ASSERT_TRUE(skelvane_element_set_matrix(p, "/e", "matrix", f));
    ASSERT_TRUE(skelvane_element_set_spectrum(p, "/e", "spectrum", f));
    // A count of 3 makes the float2 writer read six floats: (1, 2), (3, 4) and (5, 6).
    ASSERT_TRUE(skelvane_element_set_float2_array(p, "/e", "pairs", f, 3));
    ASSERT_TRUE(skelvane_element_set_int_array(p, "/e", "ints", ints, 2));
    // A count of 5 takes the first five floats.
    ASSERT_TRUE(skelvane_element_set_float_array(p, "/e", "floats", f, 5));
    ASSERT_TRUE(skelvane_element_set_str(p, "/e", "str", "hi"));
    ASSERT_TRUE(skelvane_element_set_str_array(p, "/e", "strs", strs, 3));

    std::array<float, 32> spectrum{};
    std::copy(f, f + 32, spectrum.begin());
    // A string list is built by hand with shape {3}, no bytes in data, and its texts in strings.
    Value strList;
    strList.dtype = DType::Str;
    strList.data.clear();
    strList.shape = {3};
    strList.strings = {"a", "", "c"};
    const struct {
        const char* name;
        Value value;
    } cases[] = {
        {"bool", Value(true)},
        {"int", Value(int64_t{-5})},
        {"float", Value(2.5f)},
        {"double", Value(0.25)},
        {"float2", Value(1.0f, 2.0f)},
        {"float3", Value(1.0f, 2.0f, 3.0f)},
        {"matrix", Value(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f)},
        {"spectrum", Value(spectrum)},
        {"pairs", Value(std::vector<std::array<float, 2>>{{1, 2}, {3, 4}, {5, 6}})},
        {"ints", Value(std::vector<int64_t>{-1, 1})},
        {"floats", Value(std::vector<float>{1, 2, 3, 4, 5})},
        {"str", Value(std::string("hi"))},
        {"strs", strList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Property* prop = property(d, c.name);
        ASSERT_NE(prop, nullptr);
        // Plain writers store a static value only, with no keyframes and no type name.
        EXPECT_EQ(prop->value, c.value);
        EXPECT_FALSE(prop->samples);
        EXPECT_TRUE(prop->typeName.empty());
    }
}

TEST(CWriters, ZeroCountsGiveEmptyArrays) {
    DocPtr d = docWith({"/e"});
    // NULL data is accepted when the count is 0.
    ASSERT_TRUE(skelvane_element_set_float2_array(d.get(), "/e", "pairs", nullptr, 0));
    ASSERT_TRUE(skelvane_element_set_int_array(d.get(), "/e", "ints", nullptr, 0));
    ASSERT_TRUE(skelvane_element_set_float_array(d.get(), "/e", "floats", nullptr, 0));
    ASSERT_TRUE(skelvane_element_set_str_array(d.get(), "/e", "strs", nullptr, 0));
    // Empty float2 arrays keep their inner dimension: the shape is {0, 2}, not {0}.
    EXPECT_EQ(property(d, "pairs")->value, valueOf(DType::Float32, {0, 2}, {}));
    EXPECT_EQ(property(d, "ints")->value, valueOf(DType::Int64, {0}, {}));
    EXPECT_EQ(property(d, "floats")->value, valueOf(DType::Float32, {0}, {}));
    EXPECT_EQ(property(d, "strs")->value, valueOf(DType::Str, {0}, {}));
}

// Every writer refuses a null handle, name or path, a malformed path, a
// missing element and its own null inputs, and then changes nothing.
TEST(CWriters, RefusalsLeaveTheDocumentAlone) {
    DocPtr d = docWith({"/e"});
    using Write = bool (*)(skelvane_document*, const char*, const char*);
    // Every writer is wrapped to the same signature so one loop runs the same refusal checks over
    // all of them. The name also serves as the property written by the final successful call.
    const struct {
        const char* name;
        Write write;
    } writers[] = {
        {"bool", [](skelvane_document* p, const char* e,
                    const char* n) { return skelvane_element_set_bool(p, e, n, true); }},
        {"int", [](skelvane_document* p, const char* e,
                   const char* n) { return skelvane_element_set_int(p, e, n, 1); }},
        {"float", [](skelvane_document* p, const char* e,
                     const char* n) { return skelvane_element_set_float(p, e, n, 1); }},
        {"double", [](skelvane_document* p, const char* e,
                      const char* n) { return skelvane_element_set_double(p, e, n, 1); }},
        {"float2", [](skelvane_document* p, const char* e,
                      const char* n) { return skelvane_element_set_float2(p, e, n, kF); }},
        {"float3", [](skelvane_document* p, const char* e,
                      const char* n) { return skelvane_element_set_float3(p, e, n, kF); }},
        {"matrix", [](skelvane_document* p, const char* e,
                      const char* n) { return skelvane_element_set_matrix(p, e, n, kF); }},
        {"spectrum", [](skelvane_document* p, const char* e,
                        const char* n) { return skelvane_element_set_spectrum(p, e, n, kF); }},
        {"pairs", [](skelvane_document* p, const char* e,
                     const char* n) { return skelvane_element_set_float2_array(p, e, n, kF, 1); }},
        {"ints", [](skelvane_document* p, const char* e,
                    const char* n) { return skelvane_element_set_int_array(p, e, n, kI, 1); }},
        {"floats", [](skelvane_document* p, const char* e,
                      const char* n) { return skelvane_element_set_float_array(p, e, n, kF, 1); }},
        {"str", [](skelvane_document* p, const char* e,
                   const char* n) { return skelvane_element_set_str(p, e, n, "x"); }},
        {"strs", [](skelvane_document* p, const char* e,
                    const char* n) { return skelvane_element_set_str_array(p, e, n, kS, 1); }},
        {"array", [](skelvane_document* p, const char* e,
                     const char* n) { return skelvane_element_set_array(p, e, n, 10, kShape, 1, kF, 4); }},
        {"typed", [](skelvane_document* p, const char* e,
                     const char* n) { return skelvane_element_set_typed(p, e, n, "vec2f", kF, 8); }},
        {"sample", [](skelvane_document* p, const char* e,
                      const char* n) { return skelvane_element_set_float_sample(p, e, n, 1, 1, 1); }},
        {"sample3", [](skelvane_document* p, const char* e,
                       const char* n) { return skelvane_element_set_float3_sample(p, e, n, 1, kF, 1); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        // The whole document is copied before the refused calls so it can be compared afterwards.
        const Document before = d->doc;
        EXPECT_FALSE(w.write(nullptr, "/e", "x"));
        EXPECT_FALSE(w.write(d.get(), nullptr, "x"));
        EXPECT_FALSE(w.write(d.get(), "/e", nullptr));
        EXPECT_FALSE(w.write(d.get(), "e", "x"));
        EXPECT_FALSE(w.write(d.get(), "/missing", "x"));
        // Only the elements are compared, and the refused calls must leave them equal.
        EXPECT_EQ(d->doc.r().elements, before.r().elements);
        // The slot path /e.slot writes to the element /e, and the property takes the writer's
        // name, so each pass leaves exactly one new property.
        EXPECT_TRUE(w.write(d.get(), "/e.slot", w.name));
    }
    // No writer created an element, so /e is still the only one.
    EXPECT_EQ(skelvane_document_element_count(d.get()), 1u);

    // This copy holds all 17 properties written by the loop.
    const Document all = d->doc;
    EXPECT_FALSE(skelvane_element_set_float2(d.get(), "/e", "n", nullptr));
    EXPECT_FALSE(skelvane_element_set_float3(d.get(), "/e", "n", nullptr));
    EXPECT_FALSE(skelvane_element_set_matrix(d.get(), "/e", "n", nullptr));
    EXPECT_FALSE(skelvane_element_set_spectrum(d.get(), "/e", "n", nullptr));
    EXPECT_FALSE(skelvane_element_set_str(d.get(), "/e", "n", nullptr));
    // NULL data with a nonzero count is refused, unlike the count-0 case above.
    EXPECT_FALSE(skelvane_element_set_float2_array(d.get(), "/e", "n", nullptr, 3));
    EXPECT_FALSE(skelvane_element_set_int_array(d.get(), "/e", "n", nullptr, 3));
    EXPECT_FALSE(skelvane_element_set_float_array(d.get(), "/e", "n", nullptr, 3));
    EXPECT_FALSE(skelvane_element_set_str_array(d.get(), "/e", "n", nullptr, 3));
    EXPECT_FALSE(skelvane_element_set_float3_sample(d.get(), "/e", "n", 1, nullptr, 1));
    EXPECT_EQ(d->doc.r().elements, all.r().elements);
}

// Counts that do not fit one 32-bit dimension, or whose byte size would
// overflow, are refused before any item is read.
TEST(CWriters, HugeCountsAreRefused) {
    DocPtr d = docWith({"/e"});
    const float f[1] = {0};
    const int64_t i[1] = {0};
    const char* s[1] = {"x"};
    // 1<<32 does not fit one 32-bit dimension. (1<<62)+1 times 4 bytes is 2^64 + 4, which would
    // wrap to 4 in a 64-bit size_t. The maximum overflows both ways.
    const size_t huge[] = {size_t{1} << 32, (size_t{1} << 62) + 1, std::numeric_limits<size_t>::max()};
    for (size_t count : huge) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(skelvane_element_set_float2_array(d.get(), "/e", "n", f, count));
        EXPECT_FALSE(skelvane_element_set_int_array(d.get(), "/e", "n", i, count));
        EXPECT_FALSE(skelvane_element_set_float_array(d.get(), "/e", "n", f, count));
        EXPECT_FALSE(skelvane_element_set_str_array(d.get(), "/e", "n", s, count));
    }
    // The product of three 0xFFFFFFFF dimensions is near 2^96, far beyond 64 bits, so the call is
    // refused at rank 4 and at rank 3 alike.
    const uint32_t shape[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 2};
    EXPECT_FALSE(skelvane_element_set_array(d.get(), "/e", "n", 5, shape, 4, f, 8));
    EXPECT_FALSE(skelvane_element_set_array(d.get(), "/e", "n", 5, shape, 3, f, 8));
    // None of the refused calls left a property named n.
    EXPECT_EQ(property(d, "n"), nullptr);
}

TEST(CWriters, SetArrayChecksTypeAndByteCount) {
    DocPtr d = docWith({"/e"});
    // 16 bytes, the size the 2x2 cases with code 4 expect.
    const uint8_t bytes[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    // s05 has a zero dimension, so the case that uses it needs no data and passes NULL.
    const uint32_t s22[2] = {2, 2}, s05[2] = {0, 5};
    const struct {
        const char* what;
        int dtype;
        const uint32_t* shape;
        size_t rank;
        const void* data;
        size_t nbytes;
        bool ok;
    } cases[] = {
        {"int32 2x2", 4, s22, 2, bytes, 16, true},       {"short", 4, s22, 2, bytes, 12, false},
        {"long", 4, s22, 2, bytes, 17, false},           {"str", 12, s22, 2, bytes, 16, false},
        {"code 14", 14, s22, 2, bytes, 16, false},       {"negative code", -1, s22, 2, bytes, 16, false},
        {"scalar", 9, nullptr, 0, bytes, 8, true},       {"empty 0x5", 10, s05, 2, nullptr, 0, true},
        {"null shape", 4, nullptr, 2, bytes, 16, false}, {"null data", 4, s22, 2, nullptr, 16, false},
        {"float16", 13, s22, 2, bytes, 8, true},         {"bool", 0, s22, 2, bytes, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            skelvane_element_set_array(d.get(), "/e", c.what, c.dtype, c.shape, c.rank, c.data, c.nbytes),
            c.ok);
        const Property* p = property(d, c.what);
        // A refused write adds no property; an accepted one keeps the code, shape and bytes
        // exactly as given.
        ASSERT_EQ(p != nullptr, c.ok);
        if (!p) continue;
        EXPECT_EQ(static_cast<int>(p->value.dtype), c.dtype);
        EXPECT_EQ(std::vector<uint32_t>(p->value.shape.begin(), p->value.shape.end()),
                  std::vector<uint32_t>(c.shape, c.shape + c.rank));
        EXPECT_EQ(p->value.data.size(), c.nbytes);
    }
}

// What a save reports as written loads back the same: the native formats hold
// values of up to 16 dimensions, so the setter takes no more, and a document
// that holds one anyway (made through the library) is refused by every save
// and encoder, the file left unwritten.
TEST(CWriters, ValuesOfMoreThanSixteenDimensions) {
    TempDir dir;
    DocPtr d = docWith({"/e"});
    const uint32_t ones[17] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const uint8_t byte[1] = {7};
    // 17 dimensions are refused at the setter, while 16 ones with a single byte are accepted.
    EXPECT_FALSE(skelvane_element_set_array(d.get(), "/e", "x", 2, ones, 17, byte, 1));
    EXPECT_EQ(property(d, "x"), nullptr);
    ASSERT_TRUE(skelvane_element_set_array(d.get(), "/e", "x", 2, ones, 16, byte, 1));
    for (const char* name : {"ok.quelma", "ok.quelm"}) {
        SCOPED_TRACE(name);
        // Each file name is saved and loaded back, and the value must come back with rank 16 and
        // its byte.
        const std::string path = (dir / name).string();
        ASSERT_TRUE(skelvane_document_save(d.get(), path.c_str(), 0));
        DocPtr back(skelvane_document_load_file(path.c_str(), 0));
        ASSERT_TRUE(back);
        int dtype = -1;
        // dims has room for 20 entries, more than the 16 expected, so none are cut off.
        uint32_t dims[20] = {};
        size_t rank = 0;
        uint8_t got = 0;
        EXPECT_EQ(skelvane_element_get_array(back.get(), "/e", "x", &dtype, dims, 20, &rank, &got, 1, 0.0), 1u);
        EXPECT_EQ(dtype, 2);
        EXPECT_EQ(rank, 16u);
        EXPECT_EQ(got, 7);
    }

    for (bool keyframe : {false, true}) {
        SCOPED_TRACE(keyframe);
        // A 17-dimension value is placed through the C++ document directly, since the C setter
        // refuses it. One pass uses it as the static value, the other as a keyframe.
        Value v = valueOf(DType::Int8, std::vector<uint32_t>(17, 1), {7});
        Property& p = d->doc.element(Path("/e"))->properties["y"];
        if (keyframe) {
            p.value = Value(1.0f);
            // samples.emplace() creates the keyframe container before set adds one at time 0.5.
            p.samples.emplace();
            p.samples->set(0.5, std::move(v), Interp::Linear);
        } else {
            p.value = std::move(v);
        }
        for (const char* name : {"deep.quelma", "deep.quelm"}) {
            SCOPED_TRACE(name);
            const std::string path = (dir / name).string();
            EXPECT_FALSE(skelvane_document_save(d.get(), path.c_str(), 0));
            // A refused save leaves no file behind.
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        // len is preset to 99 so the test sees it reset to 0 on failure.
        size_t len = 99;
        EXPECT_EQ(skelvane_document_save_text(d.get(), &len), nullptr);
        EXPECT_EQ(len, 0u);
        len = 99;
        EXPECT_EQ(skelvane_document_save_binary(d.get(), &len), nullptr);
        EXPECT_EQ(len, 0u);
        // Codecs 0 to 2 all refuse as well.
        for (int codec : {0, 1, 2}) EXPECT_EQ(skelvane_encode(d.get(), codec, false, nullptr), nullptr) << codec;
        // y is erased at the end of each pass, so the next pass starts without it.
        d->doc.element(Path("/e"))->properties.erase("y");
    }
}

TEST(CWriters, SetTypedRecordsTheAlias) {
    DocPtr d = docWith({"/e"});
    const float f3[3] = {1, 2, 3};
    // A keyframe is set first so the test can check that set_typed keeps it.
    ASSERT_TRUE(skelvane_element_set_float_sample(d.get(), "/e", "v", 0.0, 1.0f, 1));
    // vec3f takes exactly 12 bytes, the three floats of f3.
    ASSERT_TRUE(skelvane_element_set_typed(d.get(), "/e", "v", "vec3f", f3, 12));
    const Property* p = property(d, "v");
    EXPECT_EQ(p->value, Value(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(p->typeName, "vec3f");
    ASSERT_TRUE(p->samples);
    EXPECT_EQ(p->samples->keyframes.size(), 1u);  // keyframes stay

    // 8 bytes is short of the alias size, alias names are case-sensitive, and NULL alias or data
    // is refused; none of these leave a property w.
    EXPECT_FALSE(skelvane_element_set_typed(d.get(), "/e", "w", "vec3f", f3, 8));
    EXPECT_FALSE(skelvane_element_set_typed(d.get(), "/e", "w", "Vec3f", f3, 12));
    EXPECT_FALSE(skelvane_element_set_typed(d.get(), "/e", "w", nullptr, f3, 12));
    EXPECT_FALSE(skelvane_element_set_typed(d.get(), "/e", "w", "vec3f", nullptr, 12));
    EXPECT_EQ(property(d, "w"), nullptr);

    // Other writers keep the type name and keyframes; they replace the value.
    ASSERT_TRUE(skelvane_element_set_str(d.get(), "/e", "v", "s"));
    EXPECT_EQ(property(d, "v")->typeName, "vec3f");
    EXPECT_EQ(property(d, "v")->value, Value(std::string("s")));
}

TEST(CWriters, StaticWritesLeaveKeyframedReadsAlone) {
    DocPtr d = docWith({"/e"});
    // Two keyframes come first, then a static write. A read at time 5 still interpolates midway
    // between 0 and 10, giving 5, while the stored static value is 2.
    ASSERT_TRUE(skelvane_element_set_float_sample(d.get(), "/e", "k", 0.0, 0.0f, 1));
    ASSERT_TRUE(skelvane_element_set_float_sample(d.get(), "/e", "k", 10.0, 10.0f, 1));
    ASSERT_TRUE(skelvane_element_set_float(d.get(), "/e", "k", 2.0f));
    float out = 0;
    ASSERT_TRUE(skelvane_element_get_float(d.get(), "/e", "k", &out, 5.0));
    EXPECT_EQ(out, 5.0f);
    EXPECT_EQ(property(d, "k")->value, Value(2.0f));
}

TEST(CWriters, FloatSamples) {
    DocPtr d = docWith({"/e"});
    // An interpolation code of 7 falls back to linear. The first keyframe's value also becomes the
    // static value.
    ASSERT_TRUE(skelvane_element_set_float_sample(d.get(), "/e", "a", 1.0, 4.0f, 7));
    const Property* a = property(d, "a");
    EXPECT_EQ(a->value, Value(4.0f));
    ASSERT_TRUE(a->samples);
    ASSERT_EQ(a->samples->keyframes.size(), 1u);
    EXPECT_EQ(a->samples->keyframes[0].time, 1.0);
    EXPECT_EQ(a->samples->keyframes[0].interp, Interp::Linear);

    const struct {
        int code;
        Interp interp;
    } interps[] = {{0, Interp::Held},
                   {1, Interp::Linear},
                   {2, Interp::Bezier},
                   {3, Interp::Linear},
                   {-1, Interp::Linear}};
    for (const auto& c : interps) {
        SCOPED_TRACE(c.code);
        // Two writes at the same time leave one keyframe, which holds the second value and the
        // interpolation of the last call.
        ASSERT_TRUE(skelvane_element_set_float_sample(d.get(), "/e", "b", 2.0, 1.0f, c.code));
        ASSERT_TRUE(skelvane_element_set_float_sample(d.get(), "/e", "b", 2.0, 2.0f, c.code));
        const Property* b = property(d, "b");
        ASSERT_EQ(b->samples->keyframes.size(), 1u);
        EXPECT_EQ(b->samples->keyframes[0].value, Value(2.0f));
        EXPECT_EQ(b->samples->keyframes[0].interp, c.interp);
        EXPECT_EQ(b->value, Value(1.0f));  // the value of the first write stays static
    }

    // A NaN time adds no keyframe, yet the samples container is created, and 3.0 becomes the
    // static value that reads back.
    ASSERT_TRUE(skelvane_element_set_float_sample(d.get(), "/e", "nan", std::nan(""), 3.0f, 1));
    const Property* n = property(d, "nan");
    ASSERT_TRUE(n->samples);
    EXPECT_TRUE(n->samples->empty());
    float out = 0;
    EXPECT_TRUE(skelvane_element_get_float(d.get(), "/e", "nan", &out, 0.0));
    EXPECT_EQ(out, 3.0f);

    const float f3[3] = {1, 2, 3};
    // Code 0 is accepted for float3 keyframes as well.
    ASSERT_TRUE(skelvane_element_set_float3_sample(d.get(), "/e", "c", 0.0, f3, 0));
    EXPECT_EQ(property(d, "c")->samples->keyframes[0].value, Value(1.0f, 2.0f, 3.0f));
    // NULL data is refused before any property is created.
    EXPECT_FALSE(skelvane_element_set_float3_sample(d.get(), "/e", "none", 0.0, nullptr, 0));
    EXPECT_EQ(property(d, "none"), nullptr);
}

// Keyframes of one property share one element type and shape: interpolation
// reads every keyframe with the layout of the others.
TEST(CWriters, KeyframesOfAnotherKindAreRefused) {
    DocPtr d = docWith({"/e"});
    const float f3[3] = {1, 2, 3};
    ASSERT_TRUE(skelvane_element_set_float_sample(d.get(), "/e", "k", 0.0, 1.0f, 1));
    // A float3 keyframe is refused on a float track both at a new time and at the existing time 0,
    // so it cannot replace the float keyframe either.
    EXPECT_FALSE(skelvane_element_set_float3_sample(d.get(), "/e", "k", 1.0, f3, 1));
    EXPECT_FALSE(skelvane_element_set_float3_sample(d.get(), "/e", "k", 0.0, f3, 1));
    ASSERT_TRUE(skelvane_element_set_float3_sample(d.get(), "/e", "k3", 0.0, f3, 1));
    // The reverse is refused too: a float keyframe on a float3 track.
    EXPECT_FALSE(skelvane_element_set_float_sample(d.get(), "/e", "k3", 1.0, 1.0f, 1));
    EXPECT_EQ(property(d, "k")->samples->keyframes.size(), 1u);
    EXPECT_EQ(property(d, "k3")->samples->keyframes.size(), 1u);

    float out = 0;
    // With a single keyframe of 1.0, a read at 0.5 gives 1.0.
    EXPECT_TRUE(skelvane_element_get_float(d.get(), "/e", "k", &out, 0.5));
    EXPECT_EQ(out, 1.0f);
}

// A property without keyframes refuses a keyframe whose element type or
// shape differs from its static value, and stays readable by its own kind;
// a keyframe of its own kind is taken.
TEST(CWriters, KeyframesOfAnotherKindThanTheStaticValueAreRefused) {
    const float f3[3] = {1, 2, 3};
    static constexpr double kF64[3] = {1, 2, 3};
    static constexpr uint32_t kShape13[2] = {1, 3};
    static constexpr uint32_t kShape3[1] = {3};
    using Set = bool (*)(skelvane_document*);
    // Each case sets a static value, then records which keyframe kinds it accepts. Only a matching
    // element type and shape is taken, so a double, a str, or float arrays of shape {1, 3} or of
    // another type take neither kind.
    const struct {
        const char* name;
        Set set;
        bool floatSample;   // a float keyframe is taken
        bool float3Sample;  // a float3 keyframe is taken
    } cases[] = {
        {"float3", [](skelvane_document* p) { return skelvane_element_set_float3(p, "/e", "v", kF); }, false, true},
        {"str", [](skelvane_document* p) { return skelvane_element_set_str(p, "/e", "v", "text"); }, false, false},
        {"float", [](skelvane_document* p) { return skelvane_element_set_float(p, "/e", "v", 2.0f); }, true, false},
        {"double", [](skelvane_document* p) { return skelvane_element_set_double(p, "/e", "v", 2.0); }, false,
         false},
        {"float32 {1, 3}",
         [](skelvane_document* p) { return skelvane_element_set_array(p, "/e", "v", 10, kShape13, 2, kF, 12); },
         false, false},
        {"float64 {3}",
         [](skelvane_document* p) { return skelvane_element_set_array(p, "/e", "v", 11, kShape3, 1, kF64, 24); },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document per case keeps a keyframe accepted in one case from affecting the next.
        DocPtr d = docWith({"/e"});
        ASSERT_TRUE(c.set(d.get()));
        const Value before = property(d, "v")->value;
        EXPECT_EQ(skelvane_element_set_float_sample(d.get(), "/e", "v", 1.0, 1.0f, 1), c.floatSample);
        EXPECT_EQ(skelvane_element_set_float3_sample(d.get(), "/e", "v", 1.0, f3, 1), c.float3Sample);
        const Property* p = property(d, "v");
        // The static value is unchanged whether the keyframe was taken or refused.
        EXPECT_EQ(p->value, before);
        // One keyframe is expected if either kind was taken, else none; a missing samples
        // container counts as zero.
        EXPECT_EQ(p->samples ? p->samples->keyframes.size() : 0u, size_t(c.floatSample || c.float3Sample));
    }
    // After a refused float keyframe, a float3 and a str property still
    // read at every time.
    DocPtr d = docWith({"/e"});
    ASSERT_TRUE(skelvane_element_set_float3(d.get(), "/e", "c", f3));
    ASSERT_TRUE(skelvane_element_set_str(d.get(), "/e", "s", "text"));
    EXPECT_FALSE(skelvane_element_set_float_sample(d.get(), "/e", "c", 0.0, 1.0f, 1));
    EXPECT_FALSE(skelvane_element_set_float_sample(d.get(), "/e", "s", 0.0, 1.0f, 1));
    // Times before, at and after the refused keyframe's time.
    for (double t : {-1.0, 0.0, 5.0}) {
        float out[3] = {};
        EXPECT_TRUE(skelvane_element_get_float3(d.get(), "/e", "c", out, t));
        EXPECT_EQ(out[2], 3.0f);
        EXPECT_EQ(text(skelvane_element_get_str(d.get(), "/e", "s", t)), "text");
    }
}

}  // namespace
}  // namespace skelvane::test
