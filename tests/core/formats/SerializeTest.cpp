/*
 * Tests how raw bytes are told apart and loaded: detect sorts bytes into text, crate, package or
 * unknown by their header, and deserialize sends each input to the matching reader. A sample
 * document is written in every native form and loaded back. Each load must write again as exactly
 * the same text and must leave a passed ParseError untouched. Failures must reset the position to
 * 0:0 and give one fixed message per format. Text errors must match what the text reader reports
 * on its own.
 */
#include "core/formats/Serialize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/SerializeBinary.h"
#include "core/formats/SerializePackage.h"
#include "core/formats/SerializeTextWrite.h"
#include "core/formats/TextParser.h"

namespace skelvane {
namespace {

using namespace std::string_literals;

// The message deserialize gives when detect finds none of the three headers; FailureMessages
// expects it word for word, and the text-reader test expects anything but it.
constexpr const char* kUnrecognized =
    "unrecognized format (no '#quelma' / 'QELMC' / 'QELMZ' header)";

// Two nested elements, one with a bool property and one with a float property, so each format has
// a tree and values to carry.
Document sampleDoc() {
    Document d;
    d.append(Path("/world"), "xform").set("visible", Value(true));
    d.append(Path("/world/ball"), "sphere").set("radius", Value(2.5f));
    return d;
}

TEST(Serialize, Detect) {
    struct Case {
        std::string bytes;
        NativeEncoding want;
    };
    // A binary header must start at byte 0, in exact case, with its trailing NUL; the s suffix
    // keeps the embedded zeros in the string. The text header may follow only spaces, tabs, CR and
    // LF, so a form feed, a byte-order mark or a comment in front gives Unknown. detect does not
    // check the version, so '#quelma 9.9' is still Text.
    const std::vector<Case> cases = {
        {"QELMC\0"s, NativeEncoding::Crate},
        {"QELMZ\0"s, NativeEncoding::Package},
        {"QELMC\0\x04\0\0\0"s, NativeEncoding::Crate},
        {"QELMZ\0 anything"s, NativeEncoding::Package},
        {"QELMC", NativeEncoding::Unknown},
        {"QELMCx", NativeEncoding::Unknown},
        {"QELMX\0"s, NativeEncoding::Unknown},
        {"qelmc\0"s, NativeEncoding::Unknown},
        {"xQELMC\0"s, NativeEncoding::Unknown},
        {"#quelma", NativeEncoding::Text},
        {"#quelma 4.0\n", NativeEncoding::Text},
        {"#quelma 9.9", NativeEncoding::Text},
        {"\n\n#quelma 4.0", NativeEncoding::Text},
        {" \t\r\n#quelma", NativeEncoding::Text},
        {"#quelm", NativeEncoding::Unknown},
        {"", NativeEncoding::Unknown},
        {" \t\r\n", NativeEncoding::Unknown},
        {"\f#quelma", NativeEncoding::Unknown},
        {"\xEF\xBB\xBF#quelma", NativeEncoding::Unknown},
        {"# comment\n#quelma", NativeEncoding::Unknown},
        {"{}", NativeEncoding::Unknown},
        {"\0\0\0\0\0\0\0"s, NativeEncoding::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(detect(c.bytes), c.want) << c.bytes;
}

TEST(Serialize, LoadsEachNativeFormat) {
    const Document doc = sampleDoc();
    // The indent-4 text of the sample is the reference that every loaded form must write again
    // exactly.
    const std::string want = *serialize(doc, 4);
    AssetStore assets;
    assets.set(Path("/world"), "png", "image/png");
    // Both crate flags and both package flags are loaded, and so is text with leading blank lines;
    // the package's asset does not show in the reference text.
    const std::vector<std::string> inputs = {
        want,
        "\n\n" + want,
        serializeBinary(doc, false),
        serializeBinary(doc, true),
        *serializePackage(doc, assets, true),
        *serializePackage(doc, assets, false),
    };
    for (const std::string& in : inputs) {
        // Preset values that a successful load must not overwrite.
        ParseError err{7, 8, "untouched"};
        auto got = deserialize(in, &err);
        ASSERT_TRUE(got) << err.message;
        EXPECT_EQ(*serialize(*got, 4), want);
        EXPECT_EQ(err.line, 7u);
        EXPECT_EQ(err.column, 8u);
        EXPECT_EQ(err.message, "untouched");
    }
}

TEST(Serialize, FailureMessages) {
    const std::string crate = serializeBinary(sampleDoc(), false);
    const std::string pkg = *serializePackage(sampleDoc(), AssetStore(), true);
    struct Case {
        std::string bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"", kUnrecognized},
        {" \n\t\r ", kUnrecognized},
        {"{\"a\": 1}", kUnrecognized},
        {"QELMC", kUnrecognized},
        {"QELMC\0"s, "malformed binary crate (.quelm)"},
        {crate.substr(0, crate.size() - 1), "malformed binary crate (.quelm)"},
        {"QELMZ\0"s, "malformed package (QELMZ)"},
        {pkg.substr(0, pkg.size() - 1), "malformed package (QELMZ)"},
    };
    for (const Case& c : cases) {
        // Whatever the error held before, each failure must reset line and column to 0, because
        // the binary and unrecognized failures have no text position.
        ParseError err{5, 6, "old"};
        EXPECT_FALSE(deserialize(c.bytes, &err)) << c.bytes;
        EXPECT_EQ(err.line, 0u);
        EXPECT_EQ(err.column, 0u);
        EXPECT_EQ(err.message, c.message);
        // A null error pointer must be accepted and still report failure.
        EXPECT_FALSE(deserialize(c.bytes, nullptr));
    }
}

// A text header with an unknown version is the text reader's error, positioned.
TEST(Serialize, TextErrorsComeFromTheTextReader) {
    ParseError viaLoader, direct;
    EXPECT_FALSE(deserialize("#quelma 9.0\n", &viaLoader));
    EXPECT_FALSE(parseQuelmaText("#quelma 9.0\n", &direct));
    EXPECT_EQ(viaLoader.message, direct.message);
    EXPECT_NE(viaLoader.message, kUnrecognized);
    // The unknown version is reported at the header itself, 1:1, and the message is the text
    // reader's, not kUnrecognized.
    EXPECT_EQ(viaLoader.line, 1u);
    EXPECT_EQ(viaLoader.column, 1u);
}

}  // namespace
}  // namespace skelvane
