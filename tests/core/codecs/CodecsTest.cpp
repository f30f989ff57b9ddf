/*
 * Checks codec dispatch: the codec names, mapping a file extension to a codec, and decode and
 * encode by codec. With Codec::Auto, decode reads the native text format or crate only when their
 * header is present and treats anything else as a blob. On the Document side, toString,
 * loadString, save and load leave the document or file unchanged on failure. Save refuses depths
 * its own reader would reject, and load checks the file type and size before reading.
 */
#include "core/codecs/Codecs.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/formats/CrateWriter.h"
#include "core/formats/SerializeTextWrite.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace skelvane {
namespace {

// Two elements, "/a" with a float property and "/a/b", give a small native document that has no
// blob.
Document sample() {
    Document d;
    d.append(Path("/a"), "Group").set("x", Value(2.5f));
    d.append(Path("/a/b"), "Leaf");
    return d;
}

// A document under "/document" of type "blob" holding `bytes`.
std::string blobBytes(const Document& d) {
    // Reads the "data" bytes of a "blob" at "/document", or "<no blob>" when there is none, so
    // that auto-decoded bytes can be compared directly.
    const Element* e = d.element(Path("/document"));
    if (!e || e->type != "blob") return "<no blob>";
    const Value& v = e->properties.at("data").value;
    return std::string(reinterpret_cast<const char*>(v.data.data()), v.data.size());
}

TEST(Codecs, NamesAndNameLookup) {
    const char* names[] = {"auto", "quelma", "quelm", "json", "markdown", "html", "svg", "text", "blob"};
    // codecName follows the enum order from 0 to 8 and gives "?" for any value outside it,
    // including negative ones.
    for (int v = 0; v <= 8; ++v) EXPECT_STREQ(codecName(static_cast<Codec>(v)), names[v]);
    EXPECT_STREQ(codecName(static_cast<Codec>(9)), "?");
    EXPECT_STREQ(codecName(static_cast<Codec>(-1)), "?");

    // codecByName matches exact lower-case names and the short forms "md", "htm" and "txt". "auto"
    // and other spellings give nullopt.
    const std::pair<const char*, std::optional<Codec>> cases[] = {
        {"quelma", Codec::Quelma}, {"quelm", Codec::Quelm},  {"json", Codec::Json},
        {"md", Codec::Markdown},   {"markdown", Codec::Markdown}, {"htm", Codec::Html},
        {"html", Codec::Html},     {"svg", Codec::Svg},      {"txt", Codec::Text},
        {"text", Codec::Text},     {"blob", Codec::Blob},    {"auto", std::nullopt},
        {"Markdown", std::nullopt}, {"JSON", std::nullopt},  {"xml", std::nullopt},
        {"yaml", std::nullopt},    {"", std::nullopt},
    };
    for (const auto& [name, codec] : cases) EXPECT_EQ(codecByName(name), codec) << name;
}

TEST(Codecs, CodecForPath) {
    // Only the last dot in the final path component counts, and case is ignored. A dot in a
    // directory name under either separator, a trailing dot, "tar.gz", or an extension that merely
    // starts like a known one all give Blob. "yml", "xml", "rst" and "csv" map to Text.
    const std::pair<const char*, Codec> cases[] = {
        {"a.quelma", Codec::Quelma},     {".quelma", Codec::Quelma},   {"x/y.quelm", Codec::Quelm},
        {"data.JSON", Codec::Json},      {"r.md", Codec::Markdown},    {"r.markdown", Codec::Markdown},
        {"p.htm", Codec::Html},          {"p.HTML", Codec::Html},      {"i.svg", Codec::Svg},
        {"data.YML", Codec::Text},       {"a.xml", Codec::Text},       {"a.rst", Codec::Text},
        {"a.csv", Codec::Text},          {"docs.old/readme", Codec::Blob},
        {"docs.old\\readme", Codec::Blob}, {"name.", Codec::Blob},      {"archive.tar.gz", Codec::Blob},
        {"page.xhtml", Codec::Blob},     {"noext", Codec::Blob},       {"", Codec::Blob},
        {"a.markdownx", Codec::Blob},
    };
    for (const auto& [path, codec] : cases) EXPECT_EQ(codecForPath(path), codec) << path;
}

TEST(Codecs, AutoDecodeSniffsOnlyNativeHeaders) {
    const Document d = sample();
    const std::string text = *serialize(d, 4);
    const std::string crate = serializeBinary(d, false);

    // Leading whitespace before the text header is skipped.
    auto fromText = decode("\n \r\t" + text, Codec::Auto);
    ASSERT_TRUE(fromText);
    EXPECT_EQ(*serialize(*fromText, 4), text);
    auto fromCrate = decode(crate, Codec::Auto);
    ASSERT_TRUE(fromCrate);
    EXPECT_EQ(*serialize(*fromCrate, 4), text);

    // Everything else is bytes, never sniffed for a foreign format.
    for (std::string bytes : {std::string("{}"), std::string(), std::string("QELMC\x01rest"),
                              std::string("  #quelm"), std::string("<html></html>")}) {
        auto blob = decode(bytes, Codec::Auto);
        ASSERT_TRUE(blob) << bytes;
        EXPECT_EQ(blobBytes(*blob), bytes);
    }

    // A native header that fails to read is the answer: no fallback.
    ParseError e;
    EXPECT_FALSE(decode("#quelma 9.9\n", Codec::Auto, &e));
    EXPECT_EQ(e.line, 1u);
    EXPECT_FALSE(decode(std::string("QELMC\0garbage", 13), Codec::Auto));
}

// Both native codecs read both native forms, the text and a compressed crate.
TEST(Codecs, NativeValuesReadAnyNativeFormat) {
    const Document d = sample();
    const std::string text = *serialize(d, 4);
    for (Codec c : {Codec::Quelma, Codec::Quelm}) {
        auto a = decode(text, c);
        auto b = decode(serializeBinary(d, true), c);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*serialize(*a, 4), text);
        EXPECT_EQ(*serialize(*b, 4), text);
    }
}

// An unknown codec value fails everywhere: decode leaves the error object untouched, toString
// clears ok, and loadString keeps the old contents.
TEST(Codecs, UnknownValuesGiveNothingAndLeaveTheErrorAlone) {
    ParseError e{7, 8, "kept"};
    EXPECT_FALSE(decode("#quelma 4.0\n", static_cast<Codec>(99), &e));
    EXPECT_EQ(e.line, 7u);
    EXPECT_EQ(e.message, "kept");
    EXPECT_FALSE(encode(sample(), static_cast<Codec>(99)));
    Document d = sample();
    bool ok = true;
    EXPECT_EQ(d.toString(static_cast<Codec>(99), &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(d.loadString("x", static_cast<Codec>(99)));
    EXPECT_TRUE(d.has(Path("/a/b")));
}

TEST(Codecs, EncodeDispatch) {
    const Document d = sample();
    // Auto encodes as the native text format.
    EXPECT_EQ(encode(d, Codec::Auto), *serialize(d, 4));
    EXPECT_EQ(encode(d, Codec::Quelma), *serialize(d, 4));
    EXPECT_EQ(encode(d, Codec::Quelm, false), serializeBinary(d, false));
    EXPECT_EQ(encode(d, Codec::Quelm, true), serializeBinary(d, true));
    // A foreign codec may refuse a document without its shape.
    EXPECT_FALSE(encode(d, Codec::Html));
    EXPECT_FALSE(encode(d, Codec::Blob));
    EXPECT_TRUE(encode(d, Codec::Json));
}

// The ok flag separates a failed encode from a successful one with empty output. The sample has no
// blob, but an empty blob writes "".
TEST(Codecs, ToStringTellsFailureFromEmpty) {
    bool ok = true;
    EXPECT_EQ(sample().toString(Codec::Blob, &ok), "");
    EXPECT_FALSE(ok);

    auto empty = decode("", Codec::Blob);
    ASSERT_TRUE(empty);
    ok = false;
    EXPECT_EQ(empty->toString(Codec::Blob, &ok), "");
    EXPECT_TRUE(ok);
}

TEST(Codecs, LoadStringReplacesOnlyOnSuccess) {
    Document d = sample();
    const Document other = d;
    // Malformed JSON leaves the document alone; valid JSON replaces it, with the top value at
    // "/root".
    EXPECT_FALSE(d.loadString("{", Codec::Json));
    EXPECT_TRUE(d.has(Path("/a/b")));
    EXPECT_TRUE(d.loadString("{\"k\":1}", Codec::Json));
    EXPECT_TRUE(d.has(Path("/root")));
    EXPECT_FALSE(d.has(Path("/a")));
    // Other copies of the old document keep their contents.
    EXPECT_TRUE(other.has(Path("/a/b")));
}

// Each test gets its own temporary directory; at() joins a file name onto it.
class CodecFiles : public ::testing::Test {
protected:
    std::string at(const char* name) const { return (dir / name).string(); }
    test::TempDir dir{"skelvane-codecs"};
};

// Auto picks the format from the extension, crates are written uncompressed (the false flag), and
// an explicit codec overrides the extension.
TEST_F(CodecFiles, SaveChoosesByNameAndWritesCratesUncompressed) {
    const Document d = sample();
    ASSERT_TRUE(d.save(at("a.quelm"), Codec::Auto));
    EXPECT_EQ(test::fileBytes(at("a.quelm")), serializeBinary(d, false));
    ASSERT_TRUE(d.save(at("a.quelma"), Codec::Auto));
    EXPECT_EQ(test::fileBytes(at("a.quelma")), *serialize(d, 4));
    ASSERT_TRUE(d.save(at("any.bin"), Codec::Quelma));
    EXPECT_EQ(test::fileBytes(at("any.bin")), *serialize(d, 4));

    // No extension means Blob, which this document lacks: nothing written.
    EXPECT_FALSE(d.save(at("noext"), Codec::Auto));
    EXPECT_FALSE(std::filesystem::exists(at("noext")));
    // An unknown codec writes nothing and returns false.
    EXPECT_FALSE(d.save(at("x.quelma"), static_cast<Codec>(42)));
}

// `depth` nested elements, the first named `top`, the rest "n".
Document nested(size_t depth, const char* top = "n") {
    Document d;
    Path p = Path().child(top);
    d.append(p, "object");
    for (size_t i = 1; i < depth; ++i) d.append(p = p.child("n"), "object");
    return d;
}

// A save in a format whose reader would refuse the document fails and leaves
// the file as it was: the text format beyond 256 nested elements, JSON
// beyond a value 200 levels below the top one. The crate holds any depth.
TEST_F(CodecFiles, SaveRefusesWhatItsReaderWouldRefuse) {
    struct Case {
        Document doc;
        const char* file;
        bool ok;
        size_t loaded = 0;  // elements read back
    };
    // "/root" is the JSON text's top value; under another name the elements
    // sit one level lower, in an object that holds them (read back as
    // "/root").
    const Case cases[] = {
        {nested(256), "t.quelma", true, 256},
        {nested(257), "t.quelma", false},
        {nested(257), "t.quelm", true, 257},
        {nested(201, "root"), "j.json", true, 201},
        {nested(202, "root"), "j.json", false},
        {nested(200), "j.json", true, 201},
        {nested(201), "j.json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.doc.r().elements.size()));
        // Writing "old" first makes a failed save visible: the file must still hold it.
        test::writeFileBytes(at(c.file), "old");
        EXPECT_EQ(c.doc.save(at(c.file), Codec::Auto), c.ok);
        // ok starts opposite to the expected result, so the check proves toString sets it in both
        // directions.
        bool ok = !c.ok;
        const std::string bytes = c.doc.toString(codecForPath(c.file), &ok);
        EXPECT_EQ(ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(test::fileBytes(at(c.file)), "old");
            EXPECT_TRUE(bytes.empty());
            continue;
        }
        Document back;
        // The saved file is read back with Auto, and its element count shows how the depth was
        // kept.
        ASSERT_TRUE(back.load(at(c.file), Codec::Auto));
        EXPECT_EQ(back.r().elements.size(), c.loaded);
    }
}

// Load chooses the codec from the extension alone; a native text file with no extension comes back
// as a blob of its bytes.
TEST_F(CodecFiles, LoadChoosesByNameNeverByContent) {
    const Document d = sample();
    test::writeFileBytes(at("doc.quelma"), *serialize(d, 4));
    test::writeFileBytes(at("doc"), *serialize(d, 4));
    test::writeFileBytes(at("bad.json"), "{nope");

    Document loaded;
    ASSERT_TRUE(loaded.load(at("doc.quelma"), Codec::Auto));
    EXPECT_EQ(*serialize(loaded, 4), *serialize(d, 4));
    // Without an extension a native file is read as bytes.
    ASSERT_TRUE(loaded.load(at("doc"), Codec::Auto));
    EXPECT_EQ(blobBytes(loaded), *serialize(d, 4));

    // Failures leave the document as it was, and say why when asked.
    Document kept = sample();
    ParseError e;
    // Each failure fills in the ParseError message: bad content, an unreadable path, or a
    // directory.
    EXPECT_FALSE(kept.load(at("bad.json"), Codec::Auto, &e));
    EXPECT_EQ(e.message, "malformed JSON");
    EXPECT_FALSE(kept.load(at("missing.quelma"), Codec::Auto, &e));
    EXPECT_EQ(e.message, "file not found or not readable");
    EXPECT_FALSE(kept.load(dir.str(), Codec::Auto, &e));
    EXPECT_EQ(e.message, "not a regular file");
    EXPECT_TRUE(kept.has(Path("/a/b")));
}

// A FIFO with no writer, a device and an oversized file are each refused before reading. ftruncate
// makes the file one byte over kMaxLoadFileBytes without writing its data.
TEST_F(CodecFiles, LoadRefusesPipesDevicesAndHugeFilesWithoutReadingThem) {
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    const int fd = ::open(at("huge.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxLoadFileBytes + 1)), 0);
    ::close(fd);

    Document d = sample();
    ParseError e;
    EXPECT_FALSE(d.load(at("fifo"), Codec::Blob, &e));  // no writer: must not wait for one
    EXPECT_EQ(e.message, "not a regular file");
    EXPECT_FALSE(d.load("/dev/zero", Codec::Blob, &e));
    EXPECT_EQ(e.message, "not a regular file");
    // The size limit applies under Auto too, and the document keeps its contents after all three
    // failures.
    EXPECT_FALSE(d.load(at("huge.txt"), Codec::Auto, &e));
    EXPECT_EQ(e.message, "file too large");
    EXPECT_TRUE(d.has(Path("/a/b")));
}

}  // namespace
}  // namespace skelvane
