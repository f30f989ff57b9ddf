// Property readers of the C interface: each accepts only its exact element
// type and shape, reads keyframes at the time, and writes nothing on failure.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/capi/CData.h"
#include "tests/support/CApi.h"

namespace skelvane::test {
namespace {

// One element /e holding a property of every kind the cases below need.
DocPtr fixture() {
    // No write's return value is checked, so a failed write here shows up only as a failing read
    // in the tests.
    DocPtr d = docWith({"/e"});
    skelvane_document* p = d.get();
    const float f3[3] = {1, 2, 3}, f2[2] = {4, 5}, m[6] = {1, 2, 3, 4, 5, 6}, pairs[4] = {1, 2, 3, 4};
    const uint32_t s13[2] = {1, 3}, s0[1] = {0}, s2[1] = {2}, s4[1] = {4};
    const double f64[2] = {0.1, 0.2};
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // big is 2^24+1 = 16777217, the first integer that float32 cannot hold. huge is 2^53+2, which
    // is even and so exact in a double. Together they show whether a reader goes through single
    // precision.
    const int64_t big = (int64_t{1} << 24) + 1, huge = (int64_t{1} << 53) + 2;
    const uint64_t u64 = ~uint64_t{0};
    // The same 16777217 again, stored as a 32-bit integer array rather than through set_int.
    const int32_t i32 = (1 << 24) + 1;
    const char* strs[2] = {"x", "y"};
    float spectrum[32];
    // Spectrum slot i holds i/2, so slot 31 holds 15.5.
    for (int i = 0; i < 32; ++i) spectrum[i] = static_cast<float>(i) / 2;
    skelvane_element_set_float3(p, "/e", "f3", f3);
    skelvane_element_set_float2(p, "/e", "f2", f2);
    skelvane_element_set_float(p, "/e", "f", 1.5f);
    skelvane_element_set_matrix(p, "/e", "m", m);
    skelvane_element_set_spectrum(p, "/e", "spec", spectrum);
    skelvane_element_set_float2_array(p, "/e", "pairs", pairs, 2);
    skelvane_element_set_int(p, "/e", "i", 7);
    skelvane_element_set_int(p, "/e", "big", big);
    skelvane_element_set_int(p, "/e", "huge", huge);
    // These are rank-0 arrays with no dims, holding one 8-byte value for u64 and one 4-byte value
    // for i32.
    skelvane_element_set_array(p, "/e", "u64", 9, nullptr, 0, &u64, 8);
    skelvane_element_set_array(p, "/e", "i32", 4, nullptr, 0, &i32, 4);
    skelvane_element_set_bool(p, "/e", "b", true);
    skelvane_element_set_double(p, "/e", "d", 0.1);
    skelvane_element_set_str_array(p, "/e", "strs", strs, 2);
    skelvane_element_set_str_array(p, "/e", "nostr", nullptr, 0);
    // f13 has dims {1, 3} and reuses f3's three floats, giving a two-dimensional array that the
    // one-dimensional readers must refuse.
    skelvane_element_set_array(p, "/e", "f13", 10, s13, 2, f3, 12);
    // empty has one dimension of length zero and no data at all.
    skelvane_element_set_array(p, "/e", "empty", 10, s0, 1, nullptr, 0);
    skelvane_element_set_array(p, "/e", "d2", 11, s2, 1, f64, 16);
    skelvane_element_set_array(p, "/e", "u8", 6, s4, 1, bytes, 4);
    // There are two samples, 0 at time 0 and 10 at time 10; a read at time 5 gives 5.
    skelvane_element_set_float_sample(p, "/e", "k", 0.0, 0.0f, 1);
    skelvane_element_set_float_sample(p, "/e", "k", 10.0, 10.0f, 1);
    // typed holds the same twelve bytes as f3 under the type name vec3f, and the float3 reader
    // accepts it too.
    skelvane_element_set_typed(p, "/e", "typed", "vec3f", f3, 12);
    return d;
}

// Which fixed-size readers accept which property: every pairing is tried,
// and a refused read leaves the output alone.
TEST(CReaders, FixedReadersAcceptOnlyTheirExactShape) {
    DocPtr d = fixture();
    using Reader = bool (*)(skelvane_document*, const char*, const char*, float*, double);
    const struct {
        const char* name;
        Reader read;
        const char* one;      // a property it reads
        const char* accepts;  // every property it reads
    } readers[] = {
        {"float", skelvane_element_get_float, "f", "f"},
        {"float2", skelvane_element_get_float2, "f2", "f2"},
        {"float3", skelvane_element_get_float3, "f3", "f3 typed"},
        {"matrix", skelvane_element_get_matrix, "m", "m"},
        {"spectrum", skelvane_element_get_spectrum, "spec", "spec"},
    };
    // The list holds every fixture property plus one that does not exist, so each reader meets
    // every stored shape once.
    const char* properties[] = {"f", "f2", "f3",   "typed", "m",     "spec", "pairs", "i",
                                "b", "d",  "strs", "f13",   "empty", "d2",   "u8",    "missing"};
    for (const auto& r : readers) {
        for (const char* prop : properties) {
            SCOPED_TRACE(std::string(r.name) + " of " + prop);
            // Padding both the list and the name with spaces makes this a whole-word match: " f "
            // is not found in " f3 typed ", so the float reader is expected to refuse f3.
            const std::string accepts = std::string(" ") + r.accepts + " ";
            const bool expected = accepts.find(std::string(" ") + prop + " ") != std::string::npos;
            float out[32];
            // Filling with -1 lets a refused read be told apart from one that wrote a value.
            std::fill(std::begin(out), std::end(out), -1.0f);
            EXPECT_EQ(r.read(d.get(), "/e", prop, out, 0.0), expected);
            if (!expected) {
                EXPECT_EQ(out[0], -1.0f);
            }
        }
        float out[32];
        // The reader accepts the path /e.any as well as /e.
        EXPECT_TRUE(r.read(d.get(), "/e.any", r.one, out, 0.0));
        // Each call below drops one requirement in turn: output buffer, document, path, leading
        // slash, property name, existing element. Each one must fail.
        EXPECT_FALSE(r.read(d.get(), "/e", r.one, nullptr, 0.0));
        EXPECT_FALSE(r.read(nullptr, "/e", r.one, out, 0.0));
        EXPECT_FALSE(r.read(d.get(), nullptr, r.one, out, 0.0));
        EXPECT_FALSE(r.read(d.get(), "e", r.one, out, 0.0));
        EXPECT_FALSE(r.read(d.get(), "/e", nullptr, out, 0.0));
        EXPECT_FALSE(r.read(d.get(), "/none", r.one, out, 0.0));
    }
}

TEST(CReaders, ValuesRead) {
    DocPtr d = fixture();
    float f[32];
    // The time of 99 makes no difference for a property without keyframes.
    ASSERT_TRUE(skelvane_element_get_float3(d.get(), "/e", "f3", f, 99.0));
    EXPECT_EQ(std::vector<float>(f, f + 3), (std::vector<float>{1, 2, 3}));
    ASSERT_TRUE(skelvane_element_get_matrix(d.get(), "/e", "m", f, 0.0));
    EXPECT_EQ(std::vector<float>(f, f + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // Slot 31 of the spectrum holds 31/2.
    ASSERT_TRUE(skelvane_element_get_spectrum(d.get(), "/e", "spec", f, 0.0));
    EXPECT_EQ(f[31], 15.5f);
    ASSERT_TRUE(skelvane_element_get_float(d.get(), "/e", "k", f, 5.0));
    EXPECT_EQ(f[0], 5.0f);  // keyframes at the time

    int64_t i = 0;
    EXPECT_TRUE(skelvane_element_get_int(d.get(), "/e", "i", &i, 0.0));
    EXPECT_EQ(i, 7);
    // The integer and bool readers refuse each other's property, with no conversion between the
    // two.
    EXPECT_FALSE(skelvane_element_get_int(d.get(), "/e", "b", &i, 0.0));
    bool b = false;
    EXPECT_TRUE(skelvane_element_get_bool(d.get(), "/e", "b", &b, 0.0));
    EXPECT_TRUE(b);
    EXPECT_FALSE(skelvane_element_get_bool(d.get(), "/e", "i", &b, 0.0));
    EXPECT_FALSE(skelvane_element_get_bool(d.get(), "/e", "b", nullptr, 0.0));
}

TEST(CReaders, DoubleReadsEveryValue) {
    DocPtr d = fixture();
    const struct {
        const char* name;
        double value;
    } cases[] = {
        {"d", 0.1},   // float64 at full precision
        {"d2", 0.1},  // first element
        {"f3", 1.0},  // float32 widened
        {"i", 7.0},
        {"big", 16777217.0},  // integers at full precision, not through single precision
        {"huge", 9007199254740994.0},
        {"u64", 18446744073709551615.0},  // the nearest double
        {"i32", 16777217.0},
        {"b", 1.0},
        {"strs", 0.0},
        {"empty", 0.0},
        {"k", 5.0},
    };
    // Every case is read at time 5, which matters only for the keyframed k. The string and
    // empty-array cases succeed with 0.0 rather than failing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double out = -1;
        ASSERT_TRUE(skelvane_element_get_double(d.get(), "/e", c.name, &out, 5.0));
        EXPECT_EQ(out, c.value);
    }
    double out = -1;
    // A missing property and a null output both fail, and out keeps its -1.
    EXPECT_FALSE(skelvane_element_get_double(d.get(), "/e", "missing", &out, 0.0));
    EXPECT_FALSE(skelvane_element_get_double(d.get(), "/e", "d", nullptr, 0.0));
    EXPECT_EQ(out, -1);
}

TEST(CReaders, ArraysReturnTheFullCountAndCopyWhatFits) {
    DocPtr d = fixture();
    const struct {
        const char* reader;
        const char* name;
        size_t capacity;
        size_t count;
        std::vector<float> copied;
    } cases[] = {
        {"float", "f3", 2, 3, {1, 2}},    {"float", "f3", 0, 3, {}},
        {"float", "spec", 1, 32, {0}},    {"float", "empty", 4, 0, {}},
        {"float", "f13", 4, 0, {}},  // two dimensions
        {"float", "f", 4, 0, {}},    // scalar
        {"float", "d2", 4, 0, {}},   // float64
        {"pairs", "pairs", 1, 2, {1, 2}}, {"pairs", "pairs", 5, 2, {1, 2, 3, 4}},
        {"pairs", "f13", 5, 0, {}},  // second dimension is not 2
        {"pairs", "f2", 5, 0, {}},
    };
    // The returned count is the full length whatever the capacity, only min(capacity, count) items
    // are copied, and the slot after them keeps its -1. For example, f3 with capacity 2 returns 3,
    // copies {1, 2}, and leaves out[2] at -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reader) + " " + c.name + " cap " + std::to_string(c.capacity));
        std::vector<float> out(16, -1.0f);
        // The pairs reader counts capacity in pairs, not floats: capacity 1 copies two floats, and
        // capacity 5 copies all four floats of the two stored pairs.
        const bool pairs = std::string(c.reader) == "pairs";
        const size_t n =
            pairs ? skelvane_element_get_float2_array(d.get(), "/e", c.name, out.data(), c.capacity, 0.0)
                  : skelvane_element_get_float_array(d.get(), "/e", c.name, out.data(), c.capacity, 0.0);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + static_cast<long>(c.copied.size())),
                  c.copied);
        EXPECT_EQ(out[c.copied.size()], -1.0f);
        // A null buffer still returns the full count, so a caller can size a buffer before
        // copying.
        EXPECT_EQ(pairs ? skelvane_element_get_float2_array(d.get(), "/e", c.name, nullptr, 9, 0.0)
                        : skelvane_element_get_float_array(d.get(), "/e", c.name, nullptr, 9, 0.0),
                  c.count);
    }

    const int64_t items[3] = {-1, 0, 1};
    ASSERT_TRUE(skelvane_element_set_int_array(d.get(), "/e", "ints", items, 3));
    int64_t out[3] = {9, 9, 9};
    // Capacity 2 on a three-item array returns 3 and leaves out[2] at 9.
    EXPECT_EQ(skelvane_element_get_int_array(d.get(), "/e", "ints", out, 2, 0.0), 3u);
    EXPECT_EQ(std::vector<int64_t>(out, out + 3), (std::vector<int64_t>{-1, 0, 9}));
    // A scalar int is not an array, so the array reader returns 0.
    EXPECT_EQ(skelvane_element_get_int_array(d.get(), "/e", "i", out, 2, 0.0), 0u);
}

TEST(CReaders, Strings) {
    DocPtr d = fixture();
    // Reading a string array as a single string gives its first item.
    EXPECT_EQ(text(skelvane_element_get_str(d.get(), "/e", "strs", 0.0)), "x");
    EXPECT_EQ(skelvane_element_get_str_array_count(d.get(), "/e", "strs", 0.0), 2u);
    EXPECT_EQ(text(skelvane_element_get_str_array_item(d.get(), "/e", "strs", 1, 0.0)), "y");
    // Index 2 is past the two items, so the item reader returns null.
    EXPECT_EQ(skelvane_element_get_str_array_item(d.get(), "/e", "strs", 2, 0.0), nullptr);
    EXPECT_EQ(skelvane_element_get_str(d.get(), "/e", "nostr", 0.0), nullptr);
    EXPECT_EQ(skelvane_element_get_str_array_count(d.get(), "/e", "nostr", 0.0), 0u);
    EXPECT_EQ(skelvane_element_get_str(d.get(), "/e", "f", 0.0), nullptr);
    EXPECT_EQ(skelvane_element_get_str_array_count(d.get(), "/e", "f", 0.0), 0u);

    int dtype = -1;
    uint32_t dims[2] = {9, 9};
    size_t rank = 9;
    unsigned char data[4] = {};
    // The raw array reader does not serve string values: it returns 0 and leaves dtype and rank
    // untouched, while value_type below still describes them.
    EXPECT_EQ(skelvane_element_get_array(d.get(), "/e", "strs", &dtype, dims, 2, &rank, data, 4, 0.0), 0u);
    EXPECT_EQ(dtype, -1);  // a str value writes no output at all
    EXPECT_EQ(rank, 9u);
    ASSERT_TRUE(skelvane_element_value_type(d.get(), "/e", "strs", &dtype, dims, 2, &rank, 0.0));
    EXPECT_EQ(dtype, 12);
    EXPECT_EQ(rank, 1u);
    EXPECT_EQ(dims[0], 2u);
}

TEST(CReaders, RawArrayAndValueType) {
    DocPtr d = fixture();
    int dtype = -1;
    uint32_t dims[2] = {9, 9};
    size_t rank = 9;
    unsigned char data[4] = {0, 0, 0, 0};
    // The return is the full size in bytes, 4, while only the 2 bytes that fit are copied, leaving
    // data[2] and data[3] at 0.
    EXPECT_EQ(skelvane_element_get_array(d.get(), "/e", "u8", &dtype, dims, 2, &rank, data, 2, 0.0), 4u);
    EXPECT_EQ(dtype, 6);
    EXPECT_EQ(rank, 1u);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(std::vector<int>(data, data + 4), (std::vector<int>{1, 2, 0, 0}));
    // With every output null the call only reports size: two float64 values make 16 bytes.
    EXPECT_EQ(skelvane_element_get_array(d.get(), "/e", "d2", nullptr, nullptr, 0, nullptr, nullptr, 0, 0.0),
              16u);

    // dims has room for one entry here, so rank 2 is reported but only dims[0] is written, and
    // dims[1] keeps the 9 set on this line.
    dims[1] = 9;
    ASSERT_TRUE(skelvane_element_value_type(d.get(), "/e", "f13", &dtype, dims, 1, &rank, 0.0));
    EXPECT_EQ(dtype, 10);
    EXPECT_EQ(rank, 2u);
    EXPECT_EQ(dims[0], 1u);
    EXPECT_EQ(dims[1], 9u);
    // A null dtype pointer is accepted; only the outputs that are given get written.
    ASSERT_TRUE(skelvane_element_value_type(d.get(), "/e", "empty", nullptr, dims, 2, &rank, 0.0));
    EXPECT_EQ(rank, 1u);
    EXPECT_EQ(dims[0], 0u);
    // A scalar reports rank 0, so no dims buffer is needed.
    ASSERT_TRUE(skelvane_element_value_type(d.get(), "/e", "b", &dtype, nullptr, 0, &rank, 0.0));
    EXPECT_EQ(dtype, 0);
    EXPECT_EQ(rank, 0u);
    EXPECT_FALSE(skelvane_element_value_type(d.get(), "/e", "missing", &dtype, dims, 2, &rank, 0.0));
}

TEST(CReaders, KindsAndTypeNames) {
    DocPtr d = fixture();
    const struct {
        const char* name;
        int kind;
    } cases[] = {
        {"f", 0},    {"i", 1},     {"b", 2},     {"f2", 3},   {"f3", 4},     {"typed", 4}, {"m", 5},
        {"spec", 6}, {"pairs", 7}, {"f13", 255}, {"d2", 255}, {"strs", 255}, {"k", 0},     {"missing", 255},
    };
    // Kinds follow the stored shape: typed counts as float3 like f3, keyframed k counts as float
    // like f, and anything with no fixed-reader kind gives 255, including a missing property.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(skelvane_element_property_type(d.get(), "/e", c.name), c.kind);
    }
    EXPECT_STREQ(skelvane_element_get_type_name(d.get(), "/e", "typed"), "vec3f");
    // The type name is never null: an untyped property, a missing one and a null document all give
    // the empty string.
    EXPECT_STREQ(skelvane_element_get_type_name(d.get(), "/e", "f"), "");
    const char* missing = skelvane_element_get_type_name(d.get(), "/e", "missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing, "");
    EXPECT_STREQ(skelvane_element_get_type_name(nullptr, "/e", "typed"), "");
}

// A type name read through a copy stays readable whatever the handles that
// shared the document do afterwards. The reader writes elsewhere first, so
// it gets a private representation and the other handle keeps the shared
// one alone; releasing that handle, or editing the property through it,
// freed the text (heap use-after-free under AddressSanitizer) while it lay
// in the shared representation.
TEST(CReaders, TypeNameOutlivesWhatOtherHandlesDo) {
    const float f3[3] = {1, 2, 3};
    struct Case {
        const char* name;
        bool readFromCopy;  // else read from the original
        bool editOther;     // edit /e.t through the other handle before releasing it
    };
    const Case cases[] = {
        {"read from the copy, original released", true, false},
        {"read from the copy, original edits the property", true, true},
        {"read from the original, copy released", false, false},
        {"read from the original, copy edits the property", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // /f exists so the reader has a second element to write to without touching /e.t.
        DocPtr d = docWith({"/e", "/f"});
        ASSERT_TRUE(skelvane_element_set_typed(d.get(), "/e", "t", "vec3f", f3, sizeof f3));
        DocPtr copy(skelvane_document_copy(d.get()));
        DocPtr& reader = c.readFromCopy ? copy : d;
        DocPtr& other = c.readFromCopy ? d : copy;
        // The caller does not free tn; the checks below rely on it staying valid across the writes
        // and the release.
        const char* tn = skelvane_element_get_type_name(reader.get(), "/e", "t");
        EXPECT_STREQ(tn, "vec3f");
        EXPECT_EQ(copy->doc.rep, d->doc.rep);  // the reader did not detach
        // This write gives the reader its own representation, leaving the shared one to the other
        // handle alone.
        ASSERT_TRUE(skelvane_element_set_float(reader.get(), "/f", "x", 1.0f));
        if (c.editOther) {
            // Changing the type name through the other handle must leave the text at tn unchanged.
            ASSERT_TRUE(skelvane_element_set_typed(other.get(), "/e", "t", "color3f", f3, sizeof f3));
            EXPECT_STREQ(tn, "vec3f");
        }
        // The reader no longer shares this handle's representation after its write, so releasing
        // the handle must not touch tn.
        other.reset();
        EXPECT_STREQ(tn, "vec3f");
        // A second read of the same name gives the same text.
        EXPECT_EQ(skelvane_element_get_type_name(reader.get(), "/e", "t"), tn);
    }
}

}  // namespace
}  // namespace skelvane::test
