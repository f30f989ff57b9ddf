// Codec and layer functions of the C interface: decode, encode, file load
// and save with a codec code, diff and overlay.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tests/support/CApi.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace skelvane::test {
namespace {

// Drives encode, decode, file save and file load with explicit codec codes, and checks the bytes
// through skelvane_detect_encoding and a decode back. Unknown codes fail with NULL or false and a
// zeroed length. The two JSON tests build documents with docWith. One expects every save with code
// 0 or 3, and every encode with code 3, to be refused and to leave an existing file byte for byte.
// The other reads a saved file back and compares each number's dtype, value and sign.
constexpr std::string_view kText = "#quelma 4.0\ndef Node \"a\" {\n    float x = 2\n}\n";

TEST(CCodecs, EncodeByCode) {
    DocPtr d = loadText(kText);
    // Codes 0 and 1 give text bytes (encoding 1), code 2 gives crate bytes (encoding 2) whether
    // compressed or not, and 9 and -1 fail.
    const struct {
        int codec;
        bool compress;
        bool ok;
        int encoding;  // skelvane_detect_encoding of the bytes
    } cases[] = {
        {0, false, true, 1}, {1, false, true, 1},  {2, false, true, 2},
        {2, true, true, 2},  {9, false, false, 0}, {-1, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.codec) + (c.compress ? " compressed" : ""));
        // len starts at 99, so a failure is seen to zero it.
        size_t len = 99;
        void* buffer = skelvane_encode(d.get(), c.codec, c.compress, &len);
        EXPECT_EQ(buffer != nullptr, c.ok);
        if (!c.ok) {
            EXPECT_EQ(len, 0u);
            continue;
        }
        const std::string bytes = takeBuffer(buffer, len);
        EXPECT_EQ(skelvane_detect_encoding(bytes.data(), bytes.size()), c.encoding);
        // Decode code 0 reads text, crate and compressed crate bytes alike.
        DocPtr back(skelvane_decode(bytes.data(), bytes.size(), 0));
        ASSERT_TRUE(back);
        EXPECT_TRUE(skelvane_document_has(back.get(), "/a"));
    }
    size_t len = 99;
    EXPECT_EQ(skelvane_encode(nullptr, 1, false, &len), nullptr);
    EXPECT_EQ(len, 0u);
    // The length output may be NULL.
    skelvane_free_buffer(skelvane_encode(d.get(), 1, false, nullptr));
}

TEST(CCodecs, EmptyResultIsANonNullBlock) {
    // The blob codec writes the bytes of "data" back: none here.
    DocPtr blob(skelvane_decode(nullptr, 0, 0));
    ASSERT_TRUE(blob);
    size_t len = 99;
    // Code 8 on that document gives a non-NULL buffer of length 0, so NULL stands only for
    // failure.
    void* buffer = skelvane_encode(blob.get(), 8, false, &len);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(len, 0u);
    skelvane_free_buffer(buffer);
    // NULL with a nonzero length fails, and so does decode code 99.
    EXPECT_EQ(skelvane_decode(nullptr, 4, 0), nullptr);
    EXPECT_EQ(skelvane_decode("x", 1, 99), nullptr);
}

TEST(CCodecs, FilesByCode) {
    TempDir dir;
    DocPtr d = loadText(kText);
    const std::string text = (dir / "doc.quelma").string(), crate = (dir / "doc.quelm").string();
    ASSERT_TRUE(skelvane_document_save(d.get(), text.c_str(), 0));
    ASSERT_TRUE(skelvane_document_save(d.get(), crate.c_str(), 2));
    // A missing directory fails, and so does code 9.
    EXPECT_FALSE(skelvane_document_save(d.get(), (dir / "none" / "x.quelma").c_str(), 0));
    EXPECT_FALSE(skelvane_document_save(d.get(), text.c_str(), 9));
    EXPECT_FALSE(skelvane_document_save(nullptr, text.c_str(), 0));
    EXPECT_FALSE(skelvane_document_save(d.get(), nullptr, 0));
    // The crate file loads with code 2 and with code 0, each giving x = 2.
    for (const auto& [path, codec] : {std::pair{text, 0}, std::pair{crate, 2}, std::pair{crate, 0}}) {
        SCOPED_TRACE(path + " " + std::to_string(codec));
        DocPtr back(skelvane_document_load_file(path.c_str(), codec));
        ASSERT_TRUE(back);
        float x = 0;
        EXPECT_TRUE(skelvane_element_get_float(back.get(), "/a", "x", &x, 0.0));
        EXPECT_EQ(x, 2.0f);
    }
    EXPECT_EQ(skelvane_document_load_file((dir / "missing.quelma").c_str(), 0), nullptr);
    // An unknown code fails even for a good file.
    EXPECT_EQ(skelvane_document_load_file(text.c_str(), 9), nullptr);
    EXPECT_EQ(skelvane_document_load_file(nullptr, 0), nullptr);
}

// JSON has no number for an infinity or NaN: a document holding one in a
// float property, as a value, an array item or a keyframe's value, is not
// exported as JSON, and a file already there keeps its bytes.
TEST(CCodecs, JsonRefusesInfinitiesAndNaN) {
    TempDir dir;
    const std::string file = (dir / "doc.json").string();
    const std::string before = "{\"kept\":true}";
    writeFileBytes(file, before);
    const float f32[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    const double f64[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    const uint16_t f16[] = {0x7C00, 0xFC00, 0x7E00};
    for (int which = 0; which < 3; ++which) {
        const uint32_t three[1] = {3};
        const float f32Items[3] = {1, 2, f32[which]};
        const double f64Items[3] = {1, 2, f64[which]};
        const uint16_t f16Items[3] = {0x3C00, 0x4000, f16[which]};
        const float f3[3] = {1, f32[which], 3};
        // Eight places for the special number: a scalar float, a scalar double, one 2-byte item
        // with no shape, three-item arrays of 4, 8 and 2 bytes per item (12, 24 and 6 bytes), a
        // float keyframe and a float3 keyframe.
        const std::function<void(skelvane_document*)> places[] = {
            [&](skelvane_document* d) { skelvane_element_set_float(d, "/e", "x", f32[which]); },
            [&](skelvane_document* d) { skelvane_element_set_double(d, "/e", "x", f64[which]); },
            [&](skelvane_document* d) { skelvane_element_set_array(d, "/e", "x", 13, nullptr, 0, &f16[which], 2); },
            [&](skelvane_document* d) { skelvane_element_set_array(d, "/e", "x", 10, three, 1, f32Items, 12); },
            [&](skelvane_document* d) { skelvane_element_set_array(d, "/e", "x", 11, three, 1, f64Items, 24); },
            [&](skelvane_document* d) { skelvane_element_set_array(d, "/e", "x", 13, three, 1, f16Items, 6); },
            [&](skelvane_document* d) {  // a keyframe's value, behind a finite static value
                skelvane_element_set_float(d, "/e", "x", 1);
                skelvane_element_set_float_sample(d, "/e", "x", 0.0, 1, 1);
                skelvane_element_set_float_sample(d, "/e", "x", 2.0, f32[which], 1);
            },
            [&](skelvane_document* d) { skelvane_element_set_float3_sample(d, "/e", "x", 1.0, f3, 1); },
        };
        for (size_t i = 0; i < std::size(places); ++i) {
            SCOPED_TRACE("number " + std::to_string(which) + ", place " + std::to_string(i));
            DocPtr d = docWith({"/e"});
            // fine is a finite double, so each document also holds a number without a special.
            skelvane_element_set_double(d.get(), "/e", "fine", 0.5);
            places[i](d.get());
            // Both save codes fail, the file keeps its bytes, and encoding with code 3 returns
            // NULL with len 0.
            EXPECT_FALSE(skelvane_document_save(d.get(), file.c_str(), 0));
            EXPECT_FALSE(skelvane_document_save(d.get(), file.c_str(), 3));
            EXPECT_EQ(fileBytes(file), before);
            size_t len = 99;
            EXPECT_EQ(skelvane_encode(d.get(), 3, false, &len), nullptr);
            EXPECT_EQ(len, 0u);
        }
    }
}

// Numbers come back from JSON as what they were: -0 with its sign, whole
// float64 values of 2^53 and more as float64 (not as the integer their
// digits spell), and 64-bit integers as int64, all read at full precision.
TEST(CCodecs, JsonKeepsZeroSignsAndLargeWholeNumbers) {
    TempDir dir;
    const std::string file = (dir / "numbers.json").string();
    DocPtr d = docWith({"/e"});
    // 2^53 + 2 is 9007199254740994, which a double holds exactly.
    const int64_t two53 = int64_t{1} << 53;
    skelvane_element_set_double(d.get(), "/e", "negzero", -0.0);
    skelvane_element_set_float(d.get(), "/e", "negzero32", -0.0f);
    skelvane_element_set_double(d.get(), "/e", "two53plus2", static_cast<double>(two53 + 2));
    skelvane_element_set_double(d.get(), "/e", "minus2to53", -static_cast<double>(two53));
    skelvane_element_set_double(d.get(), "/e", "e17", 1e17);
    skelvane_element_set_double(d.get(), "/e", "e16", 1e16);
    skelvane_element_set_float(d.get(), "/e", "whole32", 1e16f);
    skelvane_element_set_int(d.get(), "/e", "int", two53 + 2);
    ASSERT_TRUE(skelvane_document_save(d.get(), file.c_str(), 0));
    DocPtr back(skelvane_document_load_file(file.c_str(), 0));
    ASSERT_TRUE(back);
    // Every double and float property reads back as dtype 11, negzero32 and whole32 included; only
    // the int keeps dtype 5.
    const struct {
        const char* name;
        int dtype;
        double value;
    } cases[] = {
        {"negzero", 11, -0.0},
        {"negzero32", 11, -0.0},
        {"two53plus2", 11, 9007199254740994.0},
        {"minus2to53", 11, -9007199254740992.0},
        {"e17", 11, 1e17},
        {"e16", 11, 1e16},
        {"whole32", 11, static_cast<double>(1e16f)},
        {"int", 5, 9007199254740994.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int dtype = -1;
        // Read back, the element sits under /root, so it is addressed as /root/e.
        ASSERT_TRUE(skelvane_element_value_type(back.get(), "/root/e", c.name, &dtype, nullptr, 0, nullptr, 0.0));
        EXPECT_EQ(dtype, c.dtype);
        double out = 1;
        ASSERT_TRUE(skelvane_element_get_double(back.get(), "/root/e", c.name, &out, 0.0));
        EXPECT_EQ(out, c.value);
        // EXPECT_EQ counts -0 equal to 0, so the sign is checked on its own.
        EXPECT_EQ(std::signbit(out), std::signbit(c.value));
    }
    int64_t i = 0;
    EXPECT_TRUE(skelvane_element_get_int(back.get(), "/root/e", "int", &i, 0.0));
    EXPECT_EQ(i, two53 + 2);
}

}  // namespace
}  // namespace skelvane::test
