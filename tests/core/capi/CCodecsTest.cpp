// Codec and layer functions of the C interface: decode, encode, file load
// and save with a codec code, diff and overlay.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CApi.h"
#include "tests/support/TempDir.h"

namespace skelvane::test {
namespace {

constexpr std::string_view kText = "#quelma 4.0\ndef Node \"a\" {\n    float x = 2\n}\n";

TEST(CCodecs, EncodeByCode) {
    DocPtr d = loadText(kText);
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
        size_t len = 99;
        void* buffer = skelvane_encode(d.get(), c.codec, c.compress, &len);
        EXPECT_EQ(buffer != nullptr, c.ok);
        if (!c.ok) {
            EXPECT_EQ(len, 0u);
            continue;
        }
        const std::string bytes = takeBuffer(buffer, len);
        EXPECT_EQ(skelvane_detect_encoding(bytes.data(), bytes.size()), c.encoding);
        DocPtr back(skelvane_decode(bytes.data(), bytes.size(), 0));
        ASSERT_TRUE(back);
        EXPECT_TRUE(skelvane_document_has(back.get(), "/a"));
    }
    size_t len = 99;
    EXPECT_EQ(skelvane_encode(nullptr, 1, false, &len), nullptr);
    EXPECT_EQ(len, 0u);
    skelvane_free_buffer(skelvane_encode(d.get(), 1, false, nullptr));
}

TEST(CCodecs, EmptyResultIsANonNullBlock) {
    // The blob codec writes the bytes of "data" back: none here.
    DocPtr blob(skelvane_decode(nullptr, 0, 0));
    ASSERT_TRUE(blob);
    size_t len = 99;
    void* buffer = skelvane_encode(blob.get(), 8, false, &len);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(len, 0u);
    skelvane_free_buffer(buffer);
    EXPECT_EQ(skelvane_decode(nullptr, 4, 0), nullptr);
    EXPECT_EQ(skelvane_decode("x", 1, 99), nullptr);
}

TEST(CCodecs, FilesByCode) {
    TempDir dir;
    DocPtr d = loadText(kText);
    const std::string text = (dir / "doc.quelma").string(), crate = (dir / "doc.quelm").string();
    ASSERT_TRUE(skelvane_document_save(d.get(), text.c_str(), 0));
    ASSERT_TRUE(skelvane_document_save(d.get(), crate.c_str(), 2));
    EXPECT_FALSE(skelvane_document_save(d.get(), (dir / "none" / "x.quelma").c_str(), 0));
    EXPECT_FALSE(skelvane_document_save(d.get(), text.c_str(), 9));
    EXPECT_FALSE(skelvane_document_save(nullptr, text.c_str(), 0));
    EXPECT_FALSE(skelvane_document_save(d.get(), nullptr, 0));
    for (const auto& [path, codec] : {std::pair{text, 0}, std::pair{crate, 2}, std::pair{crate, 0}}) {
        SCOPED_TRACE(path + " " + std::to_string(codec));
        DocPtr back(skelvane_document_load_file(path.c_str(), codec));
        ASSERT_TRUE(back);
        float x = 0;
        EXPECT_TRUE(skelvane_element_get_float(back.get(), "/a", "x", &x, 0.0));
        EXPECT_EQ(x, 2.0f);
    }
    EXPECT_EQ(skelvane_document_load_file((dir / "missing.quelma").c_str(), 0), nullptr);
    EXPECT_EQ(skelvane_document_load_file(text.c_str(), 9), nullptr);
    EXPECT_EQ(skelvane_document_load_file(nullptr, 0), nullptr);
}

}  // namespace
}  // namespace skelvane::test
