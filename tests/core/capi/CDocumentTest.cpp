// Whole-document functions of the C interface: handles and sharing, native
// loading with and without a diagnostic, byte results and composition.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/capi/CData.h"
#include "core/util/Bytes.h"
#include "tests/support/CApi.h"
#include "tests/support/DeepPathDocuments.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace skelvane::test {
namespace {

// Exercises whole-document C functions and checks them against the handle's internals. Tests reach
// through the handle to doc.rep to see whether two handles share one representation, and through
// doc.r() to compare elements, so sharing and detaching are checked by pointer identity. Loading,
// diagnostics, encoding detection, byte saves, file saves, package saves and composition are each
// driven with good and bad input, and refused saves must leave an existing file's bytes.
// sameFloats compares float values bit for bit, letting NaN match NaN for the text forms.
constexpr std::string_view kText =
    "#quelma 4.0\n"
    "def Node \"a\" {\n"
    "    vec3f v = [1, 2, 3]\n"
    "    float x = 2\n"
    "    str s = \"t\"\n"
    "    string custom = \"m\"\n"
    "}\n";

TEST(CDocument, CopySharesUntilEitherSideWrites) {
    DocPtr a = loadText(kText);
    ASSERT_TRUE(a);
    DocPtr b(skelvane_document_copy(a.get()));
    ASSERT_TRUE(b);
    // Copying shares the representation: both handles point at the same rep.
    EXPECT_EQ(a->doc.rep.get(), b->doc.rep.get());

    ASSERT_TRUE(skelvane_element_set_float(b.get(), "/a", "x", 5.0f));
    // Each side writes once, b changing x and a adding y, and neither sees the other's write.
    ASSERT_TRUE(skelvane_element_set_float(a.get(), "/a", "y", 1.0f));
    float x = 0;
    ASSERT_TRUE(skelvane_element_get_float(a.get(), "/a", "x", &x, 0.0));
    EXPECT_EQ(x, 2.0f);
    ASSERT_TRUE(skelvane_element_get_float(b.get(), "/a", "x", &x, 0.0));
    EXPECT_EQ(x, 5.0f);
    EXPECT_FALSE(skelvane_element_get_float(b.get(), "/a", "y", &x, 0.0));
}

// Readers leave a shared document shared, so a pointer handed out earlier
// through one handle stays valid when the other handle goes.
TEST(CDocument, ReadersNeverDetachASharedDocument) {
    DocPtr a = loadText(kText);
    ASSERT_TRUE(a);
    // The type name pointer is taken before the copy and read again after b is gone.
    const char* typeName = skelvane_element_get_type_name(a.get(), "/a", "v");
    ASSERT_STREQ(typeName, "vec3f");
    DocPtr b(skelvane_document_copy(a.get()));
    const void* shared = a->doc.rep.get();

    float f[32];
    double d;
    int dtype;
    uint32_t dims[4];
    size_t rank;
    // Reads of every kind whose results are ignored; only whether rep moved matters.
    skelvane_element_get_float(a.get(), "/a", "x", f, 0.0);
    skelvane_element_get_float3(a.get(), "/a", "v", f, 0.0);
    skelvane_element_get_double(a.get(), "/a", "x", &d, 0.0);
    skelvane_element_get_float_array(a.get(), "/a", "v", f, 3, 0.0);
    skelvane_element_get_str(a.get(), "/a", "s", 0.0);
    skelvane_element_get_str_array_count(a.get(), "/a", "s", 0.0);
    skelvane_element_value_type(a.get(), "/a", "v", &dtype, dims, 4, &rank, 0.0);
    skelvane_element_get_array(a.get(), "/a", "v", &dtype, dims, 4, &rank, f, sizeof f, 0.0);
    skelvane_element_property_type(a.get(), "/a", "v");
    skelvane_element_metadata_count(a.get(), "/a");
    skelvane_element_metadata_key(a.get(), "/a", 0);
    skelvane_element_get_string(a.get(), "/a", "custom");
    skelvane_document_element_path(a.get(), 0);
    skelvane_document_child(a.get(), "/", 0);
    EXPECT_EQ(a->doc.rep.get(), shared);
    EXPECT_EQ(b->doc.rep.get(), shared);

    // With b released, a still holds the representation the pointer came from.
    b.reset();
    EXPECT_STREQ(typeName, "vec3f");
}

TEST(CDocument, WritersDetachOnlyWhenTheElementExists) {
    DocPtr a = loadText(kText);
    DocPtr b(skelvane_document_copy(a.get()));
    // A write to a missing element fails without detaching, while a successful write gives a its
    // own rep.
    EXPECT_FALSE(skelvane_element_set_float(a.get(), "/missing", "x", 1.0f));
    EXPECT_EQ(a->doc.rep.get(), b->doc.rep.get());
    EXPECT_TRUE(skelvane_element_set_float(a.get(), "/a", "x", 1.0f));
    EXPECT_NE(a->doc.rep.get(), b->doc.rep.get());
}

// One load attempt: the input bytes and length, the capacity passed to the loader, and the
// expected line, column and message.
struct DiagnosedCase {
    const char* name;
    const void* data;
    size_t len;
    size_t capacity;
    uint32_t line, column;
    const char* message;
};

TEST(CDocument, LoadDiagnosedReportsWhereAndWhy) {
    static const char kCrate[] = "QELMC\0garbage";
    // Every case fails; only the header without a version reports a place (1, 1), and its capacity
    // of 1 leaves an empty message.
    const DiagnosedCase cases[] = {
        {"null input", nullptr, 5, 64, 0, 0, "null input"},
        {"no version, message too small", "#quelma\n", 8, 1, 1, 1, ""},
        {"broken crate", kCrate, sizeof kCrate - 1, 64, 0, 0, "malformed binary crate (.quelm)"},
        {"foreign bytes", "hello", 5, 64, 0, 0,
         "unrecognized format (no '#quelma' / 'QELMC' / 'QELMZ' header)"},
        {"empty input", nullptr, 0, 64, 0, 0,
         "unrecognized format (no '#quelma' / 'QELMC' / 'QELMZ' header)"},
    };
    for (const DiagnosedCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t line = 99, column = 99;
        // message is 64 bytes whatever capacity is passed, and it starts as "before" so each case
        // shows it was overwritten.
        char message[64] = "before";
        EXPECT_EQ(skelvane_document_load_diagnosed(c.data, c.len, &line, &column, message, c.capacity),
                  nullptr);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(column, c.column);
        EXPECT_STREQ(message, c.message);
        // Every output may be left out.
        EXPECT_EQ(skelvane_document_load_diagnosed(c.data, c.len, nullptr, nullptr, nullptr, 0), nullptr);
    }

    uint32_t line = 99;
    char message[8] = "kept";
    // The column is left out on a successful load, and line and message are not written.
    DocPtr d(skelvane_document_load_diagnosed(kText.data(), kText.size(), &line, nullptr, message, 8));
    EXPECT_TRUE(d);
    EXPECT_EQ(line, 99u);
    EXPECT_STREQ(message, "kept");
}

TEST(CDocument, DetectEncoding) {
    const struct {
        std::string bytes;
        bool null;
        int code;
    } cases[] = {
        {"", true, 0},
        {std::string("QELMZ\0", 6), false, 3},
        {std::string("QELMC\0", 6), false, 2},
        {"  \n#quelma 4.0\n", false, 1},
        {"QELMZ", false, 0},
        {"{}", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(skelvane_detect_encoding(c.null ? nullptr : c.bytes.data(), c.bytes.size()), c.code);
    }
    EXPECT_EQ(skelvane_detect_encoding(nullptr, 3), 0);
}

TEST(CDocument, NativeBytesRoundTrip) {
    DocPtr d = loadText(kText);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        size_t len = 0;
        void* buffer = binary ? skelvane_document_save_binary(d.get(), &len)
                              : skelvane_document_save_text(d.get(), &len);
        ASSERT_NE(buffer, nullptr);
        const std::string bytes = takeBuffer(buffer, len);
        EXPECT_EQ(skelvane_detect_encoding(bytes.data(), bytes.size()), binary ? 2 : 1);
        DocPtr back = loadText(bytes);
        ASSERT_TRUE(back);
        // The reloaded document's elements must equal the original's.
        EXPECT_EQ(back->doc.r().elements, d->doc.r().elements);
        // The length output is optional.
        skelvane_free_buffer(binary ? skelvane_document_save_binary(d.get(), nullptr)
                                    : skelvane_document_save_text(d.get(), nullptr));
    }
    // A NULL document leaves len at 7.
    size_t len = 7;
    EXPECT_EQ(skelvane_document_save_text(nullptr, &len), nullptr);
    EXPECT_EQ(skelvane_document_save_binary(nullptr, &len), nullptr);
    EXPECT_EQ(len, 7u);
}

// A save gives no bytes, and leaves a file as it was, where the reader would
// refuse them for its path budget (deep-then-wide documents); one child or
// connection less saves and reads back.
TEST(CDocument, NativeSavesRefuseWhatTheReaderWouldRefuseForItsPathBudget) {
    TempDir dir;
    // shape builds a document of the given size; refused is the first size the reader refuses, so
    // refused - 1 is the largest it accepts.
    struct Case {
        bool binary;
        Document (*shape)(size_t);
        size_t refused;
    };
    for (const Case& c : {Case{false, deepThenWide, kDeepThenWideRefused},
                          Case{true, deepSourceWide, kDeepSourceWideRefused}}) {
        SCOPED_TRACE(c.binary ? "binary" : "text");
        const auto save = [&](const skelvane_document* d, size_t* len) {
            return c.binary ? skelvane_document_save_binary(d, len) : skelvane_document_save_text(d, len);
        };
        const std::string file = dir.str() + (c.binary ? "/w.quelm" : "/w.quelma");
        // The file is seeded with "kept" so a refused save is seen to leave it alone.
        writeFileBytes(file, "kept");
        DocPtr wide(capi::newHandle(c.shape(c.refused)));
        size_t len = 7;
        EXPECT_EQ(save(wide.get(), &len), nullptr);
        // Unlike a NULL handle, a refused document zeroes len.
        EXPECT_EQ(len, 0u);
        EXPECT_FALSE(skelvane_document_save(wide.get(), file.c_str(), 0));
        EXPECT_EQ(fileBytes(file), "kept");

        DocPtr narrow(capi::newHandle(c.shape(c.refused - 1)));
        void* buffer = save(narrow.get(), &len);
        ASSERT_NE(buffer, nullptr);
        DocPtr back = loadText(takeBuffer(buffer, len));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->doc.r().elements, narrow->doc.r().elements);
        // Connections are compared by count alongside the elements.
        EXPECT_EQ(back->doc.r().connections.size(), narrow->doc.r().connections.size());
        EXPECT_TRUE(skelvane_document_save(narrow.get(), file.c_str(), 0));
    }
}

TEST(CDocument, NativeTextIsTheSerializedForm) {
    DocPtr d = loadText(kText);
    size_t len = 0;
    void* buffer = skelvane_document_save_text(d.get(), &len);
    const std::string bytes = takeBuffer(buffer, len);
    EXPECT_NE(bytes.find("vec3f v = [1, 2, 3]"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.back(), '\n');
}

// The text forms hold what the text reader reads, 256 nested elements; with
// a 257th the text buffer, the text save and a package with a text scene
// fail (the file keeps its bytes), while the crate forms hold it.
TEST(CDocument, TextFormsRefuseNestingTheReaderRefuses) {
    TempDir dir;
    const std::string text = (dir / "d.quelma").string();
    const std::string crate = (dir / "d.quelm").string();
    for (int depth : {256, 257}) {
        SCOPED_TRACE(depth);
        // 256 levels are accepted, and 257 is one past what the text reader reads.
        const bool ok = depth == 256;
        DocPtr d(skelvane_document_new());
        std::string deepest;
        // Each level appends /n, and since every path is new, add_element writes the path back
        // unchanged; the 1024-byte buffer holds the 514 characters of depth 257.
        for (int i = 0; i < depth; ++i) {
            deepest += "/n";
            char added[1024];
            ASSERT_TRUE(skelvane_document_add_element(d.get(), deepest.c_str(), "x", added, sizeof added));
            ASSERT_EQ(added, deepest);
        }
        size_t len = 7;
        void* buffer = skelvane_document_save_text(d.get(), &len);
        EXPECT_EQ(buffer != nullptr, ok);
        DocPtr back = loadText(takeBuffer(buffer, len));
        EXPECT_EQ(back && skelvane_document_has(back.get(), deepest.c_str()), ok);

        // The file is first set to "old", which a refused save keeps.
        std::ofstream(text) << "old";
        EXPECT_EQ(skelvane_document_save(d.get(), text.c_str(), 0), ok);
        back.reset(skelvane_document_load_file(text.c_str(), 0));
        EXPECT_EQ(back && skelvane_document_has(back.get(), deepest.c_str()), ok);
        if (!ok) {
            std::ifstream in(text);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
        }

        // A text package fails at 257 levels, while a crate package holds them.
        for (bool asText : {true, false}) {
            len = 7;
            buffer = skelvane_document_save_package(d.get(), nullptr, asText, &len);
            EXPECT_EQ(buffer != nullptr, ok || !asText) << asText;
            const std::string package = takeBuffer(buffer, len);
            back.reset(skelvane_document_load_package(package.data(), package.size(), nullptr));
            EXPECT_EQ(back && skelvane_document_has(back.get(), deepest.c_str()), ok || !asText) << asText;
        }
        // The .quelm path with code 0 saves a crate, which reads back at either depth.
        ASSERT_TRUE(skelvane_document_save(d.get(), crate.c_str(), 0));
        back.reset(skelvane_document_load_file(crate.c_str(), 0));
        EXPECT_TRUE(back && skelvane_document_has(back.get(), deepest.c_str()));
    }
}

// Whether float values `a` and `b` hold the same elements bit for bit; with
// `anyNaN`, two NaN elements match whatever their bits.
bool sameFloats(const Value& a, const Value& b, bool anyNaN) {
    // Values match only with the same dtype, shape and byte count; the loop then steps one item of
    // dtypeSize bytes at a time.
    if (a.dtype != b.dtype || a.shape != b.shape || a.data.size() != b.data.size()) return false;
    const size_t size = dtypeSize(a.dtype);
    const auto isNaN = [&](const Value& v, size_t at) {
        const uint8_t* p = v.data.data() + at;
        // 2-byte items are widened with halfBitsToFloat before the NaN test; 4-byte items are read
        // as float and any other width as double.
        if (size == 2) return std::isnan(halfBitsToFloat(util::load<uint16_t>(p)));
        return size == 4 ? std::isnan(util::load<float>(p)) : std::isnan(util::load<double>(p));
    };
    // Bytes must match exactly, so -0 and +0 differ; a mismatch passes only when anyNaN is set and
    // both items are NaN, such as a quiet NaN against one with a payload.
    for (size_t at = 0; at < a.data.size(); at += size)
        if (std::memcmp(a.data.data() + at, b.data.data() + at, size) != 0 && !(anyNaN && isNaN(a, at) && isNaN(b, at)))
            return false;
    return true;
}

// Infinities, NaN and -0 of each float type the C interface sets, as a value,
// in an array and as a keyframe value, come back from every native save bit
// for bit: NaN as NaN (the text gives every NaN as the quiet NaN, the crate
// keeps its payload) and -0 with its sign.
TEST(CDocument, NativeSavesKeepInfinitiesNaNAndNegativeZero) {
    struct Special {
        const char* name;
        double x;
        uint16_t half;
    };
    const Special specials[] = {{"inf", std::numeric_limits<double>::infinity(), 0x7C00},
                                {"minus_inf", -std::numeric_limits<double>::infinity(), 0xFC00},
                                {"nan", std::numeric_limits<double>::quiet_NaN(), 0x7E00},
                                {"payload_nan", std::bit_cast<double>(0xFFF4000000000001ull), 0xFD01},
                                {"minus_zero", -0.0, 0x8000}};
    DocPtr d = docWith({"/e"});
    for (const Special& s : specials) {
        const std::string n = s.name;
        // Each special is stored under names suffixed with its own: as float, double and 2-byte
        // item, in three-item arrays of each width, and as float and float3 keyframes.
        const float f = static_cast<float>(s.x);
        const uint32_t three = 3;
        const float fs[3] = {1, f, 2};
        const double ds[3] = {1, s.x, 2};
        const uint16_t hs[3] = {0x3C00, s.half, 0x4000};
        ASSERT_TRUE(skelvane_element_set_float(d.get(), "/e", ("f_" + n).c_str(), f));
        ASSERT_TRUE(skelvane_element_set_double(d.get(), "/e", ("d_" + n).c_str(), s.x));
        ASSERT_TRUE(skelvane_element_set_array(d.get(), "/e", ("h_" + n).c_str(), 13, nullptr, 0, &s.half, 2));
        ASSERT_TRUE(skelvane_element_set_float_array(d.get(), "/e", ("fa_" + n).c_str(), fs, 3));
        ASSERT_TRUE(skelvane_element_set_array(d.get(), "/e", ("da_" + n).c_str(), 11, &three, 1, ds, sizeof ds));
        ASSERT_TRUE(skelvane_element_set_array(d.get(), "/e", ("ha_" + n).c_str(), 13, &three, 1, hs, sizeof hs));
        // Two keyframes per special: the special at 0.5 and 1.0 at 1.5.
        ASSERT_TRUE(skelvane_element_set_float_sample(d.get(), "/e", ("k_" + n).c_str(), 0.5, f, 1));
        ASSERT_TRUE(skelvane_element_set_float_sample(d.get(), "/e", ("k_" + n).c_str(), 1.5, 1.0f, 1));
        ASSERT_TRUE(skelvane_element_set_float3_sample(d.get(), "/e", ("k3_" + n).c_str(), 2, fs, 2));
    }
    // The one element, after all the writes, is what every save must give back.
    const Element& want = d->doc.r().elements.at(0);

    TempDir dir;
    // viaFile saves with code 0, and the Save table treats d.quelma as a text save and d.quelm as
    // a crate save.
    const auto viaFile = [&](const char* name) {
        const std::string file = (dir / name).string();
        EXPECT_TRUE(skelvane_document_save(d.get(), file.c_str(), 0)) << name;
        return fileBytes(file);
    };
    const auto encoded = [&](int codec, bool compress) {
        size_t len = 0;
        void* buffer = skelvane_encode(d.get(), codec, compress, &len);
        return takeBuffer(buffer, len);
    };
    const auto package = [&](bool asText) {
        size_t len = 0;
        void* buffer = skelvane_document_save_package(d.get(), nullptr, asText, &len);
        return takeBuffer(buffer, len);
    };
    struct Save {
        const char* name;
        std::string bytes;
        bool text;  // NaN payloads are not kept
    };
    const Save saves[] = {{"text", encoded(1, false), true},
                          {"text file", viaFile("d.quelma"), true},
                          {"crate", encoded(2, false), false},
                          {"compressed crate", encoded(2, true), false},
                          {"crate file", viaFile("d.quelm"), false},
                          {"package with text", package(true), true},
                          {"package with crate", package(false), false}};
    for (const Save& save : saves) {
        SCOPED_TRACE(save.name);
        // Every form, package bytes included, is read back through loadText.
        DocPtr back = loadText(save.bytes);
        ASSERT_TRUE(back);
        const Element& got = back->doc.r().elements.at(0);
        ASSERT_EQ(got.properties.size(), want.properties.size());
        for (const auto& [name, p] : want.properties) {
            SCOPED_TRACE(std::string(name.view()));
            const Property& q = got.properties.at(name);
            // save.text lets NaN match any NaN, because the text forms drop payloads.
            EXPECT_TRUE(sameFloats(p.value, q.value, save.text));
            ASSERT_EQ(p.samples.has_value(), q.samples.has_value());
            if (!p.samples) continue;
            ASSERT_EQ(p.samples->keyframes.size(), q.samples->keyframes.size());
            for (size_t i = 0; i < p.samples->keyframes.size(); ++i) {
                EXPECT_EQ(p.samples->keyframes[i].time, q.samples->keyframes[i].time);
                EXPECT_TRUE(sameFloats(p.samples->keyframes[i].value, q.samples->keyframes[i].value, save.text));
            }
        }
    }
}

TEST(CDocument, LoadRefusesWhatIsNoNativeDocument) {
    EXPECT_EQ(skelvane_document_load(nullptr, 0), nullptr);
    EXPECT_EQ(skelvane_document_load(nullptr, 4), nullptr);
    EXPECT_EQ(skelvane_document_load("   ", 3), nullptr);
    // The 21 bytes end inside an open brace, and that text is refused.
    EXPECT_EQ(skelvane_document_load("#quelma 4.0\ndef \"a\" {", 21), nullptr);
}

TEST(CDocument, ComposeFileGraftsReferences) {
    TempDir dir;
    std::ofstream(dir / "part.quelma") << "#quelma 4.0\ndef Leaf \"leaf\" {\n    float r = 1\n}\n";
    std::ofstream(dir / "main.quelma")
        << "#quelma 4.0\ndef Holder \"h\" {\n    string reference = \"part.quelma\"\n}\n";
    // Composition grafts the referenced file: /h keeps its name, loses its reference entry and
    // gains r = 1.
    DocPtr d(skelvane_compose_file((dir / "main.quelma").c_str()));
    ASSERT_TRUE(d);
    EXPECT_TRUE(skelvane_document_has(d.get(), "/h"));
    EXPECT_EQ(skelvane_element_get_string(d.get(), "/h", "reference"), nullptr);
    float r = 0;
    EXPECT_TRUE(skelvane_element_get_float(d.get(), "/h", "r", &r, 0.0));
    EXPECT_EQ(r, 1.0f);

    std::ofstream(dir / "broken.quelma")
        << "#quelma 4.0\ndef \"h\" {\n    string reference = \"none.quelma\"\n}\n";
    // A reference to a file that does not exist makes the whole composition fail, as do a missing
    // main file and a NULL path.
    EXPECT_EQ(skelvane_compose_file((dir / "broken.quelma").c_str()), nullptr);
    EXPECT_EQ(skelvane_compose_file((dir / "absent.quelma").c_str()), nullptr);
    EXPECT_EQ(skelvane_compose_file(nullptr), nullptr);
}

}  // namespace
}  // namespace skelvane::test
