// "import" and "export": the codec each format chooses and the exact reports.

#include "server/ExchangeTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/formats/CrateWriter.h"
#include "core/formats/Serialize.h"
#include "core/formats/SerializeTextWrite.h"
#include "core/util/PathBudget.h"
#include "server/FilePaths.h"
#include "tests/support/DeepPathShapes.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolRuns.h"

namespace {

namespace fs = std::filesystem;
using skelvane::Document;
using skelvane::Path;
using skelvane::test::expectFail;
using skelvane::test::expectOk;
using skelvane::test::fileBytes;
using skelvane::test::runTool;
using skelvane::test::TempDir;
using skelvane::test::writeFileBytes;

// A native text document with one element "a" and no type name, so importing it gives the root
// "/a"; the native import cases and the native export cases both start from it.
const std::string kNative = "#quelma 4.0\ndef \"a\" {\n    int v = 1\n}\n";

// Each test gets a fresh temporary folder as the session's root, so the relative names passed to
// "import" and "export" resolve inside that folder.
class Exchange : public ::testing::Test {
protected:
    // The root must be set before any tool runs, otherwise relative names have nothing to resolve
    // against and "../x.md" has nothing to escape.
    void SetUp() override { s.root = dir.str(); }
    // The absolute path the tools print in their reports; for example, at("missing.md") is the
    // folder followed by "/missing.md", as in the "cannot read" reply.
    std::string at(const std::string& name) const { return dir.str() + "/" + name; }
    // Builds the tool's JSON arguments and leaves out "format" when it is empty, so the tool picks
    // by extension; args("bad", "svg") gives {"path":"bad","format":"svg"}. Both values are
    // inserted unescaped, so they must hold no quote or backslash.
    std::string args(const std::string& path, const std::string& format = "") const {
        std::string a = R"({"path":")" + path + "\"";
        if (!format.empty()) a += R"(,"format":")" + format + "\"";
        return a + "}";
    }
    TempDir dir{"skelvane-exchange"};
    qserver::Session s;
};

// Each file name picks its codec by its lower-cased extension; the type of
// the root the codec makes shows which one read it.
TEST_F(Exchange, ImportChoosesTheCodecByExtension) {
    // shownFormat is the name the reply uses; rootPath and rootType identify which codec built the
    // document.
    struct Case {
        std::string file, bytes, shownFormat, rootPath, rootType;
    };
    // "a.MD" is reported as "md" because the extension is lower-cased, and "noext" falls back to
    // the native reader and is reported as "quelma".
    const Case cases[] = {
        {"a.json", R"({"k":1})", "json", "/root", "object"},
        {"a.MD", "# Title\n\ntext\n", "md", "/document", "document"},
        {"a.markdown", "para\n", "markdown", "/document", "document"},
        {"a.html", "<p>hi</p>", "html", "/document", "document"},
        {"a.htm", "<p>hi</p>", "htm", "/document", "document"},
        {"a.svg", "<svg width=\"1\"><rect/></svg>", "svg", "/svg", "svg"},
        {"a.xml", "<x/>", "xml", "/document", "text"},
        {"a.csv", "1,2\n3,4\n", "csv", "/document", "text"},
        {"a.txt", "one\ntwo", "txt", "/document", "text"},
        {"a.png", "\x89PNG", "png", "/document", "blob"},
        {"a.quelma", kNative, "quelma", "/a", "def"},
        {"a.quelm", kNative, "quelm", "/a", "def"},
        {"noext", kNative, "quelma", "/a", "def"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFileBytes(at(c.file), c.bytes);
        // The open file's path is reset on every pass, so the check below shows that this import
        // left it unchanged.
        s.path = "/kept/path.quelma";
        const qserver::ToolResult r = runTool(s, "import", args(c.file));
        ASSERT_TRUE(r.ok) << r.text;
        // The element count is read from the document after the import, so the reply must match
        // whatever the codec actually produced.
        EXPECT_EQ(r.text, "imported " + c.file + " as " + c.shownFormat + " (" +
                              std::to_string(s.doc.r().elements.size()) + " elements)");
        const skelvane::Element* root = s.doc.element(Path(c.rootPath));
        ASSERT_TRUE(root);
        // Native reads check only that "/a" exists, since kNative gives its element no type name.
        if (c.rootType != "def") {
            EXPECT_EQ(root->type, c.rootType);
        }
        // The open file stays the one that was open.
        EXPECT_EQ(s.path, "/kept/path.quelma");
    }
}

// A file whose elements lie deep below long names and spread wide is refused
// by its reader's path budget, named in the reply, and the open document
// stays; each would have taken about a gigabyte of paths. (Every reader's
// refusal is tested with the budget.)
TEST_F(Exchange, ImportRefusesPathsPastTheReadersBudget) {
    // Both files are built deep enough to cross their reader's path budget.
    const struct {
        std::string file, bytes, shownFormat;
    } cases[] = {
        {"deep.quelma", skelvane::test::deepQuelma(20000), "quelma"},
        {"deep.json", skelvane::test::deepJson(25000), "json"},
    };
    // A small JSON document is opened first, so there is a "/root" to confirm that each refused
    // import left it in place.
    writeFileBytes(at("a.json"), R"({"k":1})");
    ASSERT_TRUE(runTool(s, "import", args("a.json")).ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeFileBytes(at(c.file), c.bytes);
        expectFail(runTool(s, "import", args(c.file)), "cannot import " + c.file + " as " + c.shownFormat + ": " +
                                                           skelvane::util::PathBudget::kMessage);
        EXPECT_TRUE(s.doc.has(Path("/root")));
    }
}

TEST_F(Exchange, ImportFailuresNameTheFormat) {
    // "{" cuts the JSON off unfinished.
    writeFileBytes(at("bad.json"), "{");
    writeFileBytes(at("bad"), "not native");
    expectFail(runTool(s, "import", args("bad.json")), "cannot import bad.json as json: malformed JSON");
    // A file with no extension is read as native, so the failure is reported as a quelma header
    // error.
    expectFail(runTool(s, "import", args("bad")),
               "cannot import bad as quelma: unrecognized format (no '#quelma' / 'QELMC' / 'QELMZ' header)");
    // An explicit format overrides the missing extension.
    expectFail(runTool(s, "import", args("bad", "svg")), "cannot import bad as svg: no root element");
    // A file that does not exist fails while being read, before any format is named, and the reply
    // gives its absolute path.
    expectFail(runTool(s, "import", args("missing.md")), "cannot read " + at("missing.md"));
    expectFail(runTool(s, "import", "{}"), "missing 'path'");
    // Root confinement is checked before any read.
    expectFail(runTool(s, "import", args("../x.md")), "../x.md: path escapes the document root");
}

// Every format writes exactly what its codec (or the native writer) makes.
TEST_F(Exchange, ExportWritesEachFormat) {
    struct Case {
        std::string file, format, source;  // source: bytes imported first, in the file's format
    };
    const Case cases[] = {
        {"o.json", "", R"({"k":[1,2]})"},
        {"o.md", "", "# T\n\npara *em*\n"},
        {"o.markdown", "", "- a\n- b\n"},
        {"o.html", "", "<h2>x</h2><p>y</p>"},
        {"o.svg", "", "<svg><g id=\"a\"><rect/></g>t</svg>"},
        {"o.txt", "", "l1\nl2\n"},
        {"o.bin", "", std::string("\0\1\2", 3)},
        {"o.quelma", "", kNative},
        {"o.QUELM", "", kNative},
        {"any.name", "json", R"({"z":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The extension is lower-cased unless a format is given, so "o.QUELM" gives "quelm" and
        // "any.name" uses "json".
        const std::string format = c.format.empty() ? qserver::lowerExt(c.file) : c.format;
        // The source is imported as "in.<format>", so the document comes from that same codec;
        // "o.bin" imports "in.bin" and gets a blob.
        writeFileBytes(at("in." + format), c.source);
        ASSERT_TRUE(runTool(s, "import", args("in." + format)).ok);
        // A null codec means a native format: "quelm" uses the binary crate writer and every other
        // native name uses the text writer.
        const skelvane::CodecImpl* codec = qserver::codecFor(format);
        const std::string expected = codec ? codec->encode(s.doc).value()
                                           : format == "quelm" ? skelvane::serializeBinary(s.doc, true)
                                                               : *skelvane::serialize(s.doc, 4);
        // The reply states the byte count of the expected output, so it must match the written
        // size exactly.
        expectOk(runTool(s, "export", args(c.file, c.format)),
                 "exported as " + format + " to " + at(c.file) + " (" + std::to_string(expected.size()) +
                     " bytes)");
        EXPECT_EQ(fileBytes(at(c.file)), expected);
    }
    // A foreign format read back gives the document that was written.
    writeFileBytes(at("round.md"), "# T\n\npara\n");
    ASSERT_TRUE(runTool(s, "import", args("round.md")).ok);
    const std::string once = qserver::codecFor("md")->encode(s.doc).value();
    ASSERT_TRUE(runTool(s, "export", args("again.md")).ok);
    ASSERT_TRUE(runTool(s, "import", args("again.md")).ok);
    EXPECT_EQ(qserver::codecFor("md")->encode(s.doc).value(), once);
}

TEST_F(Exchange, ExportRefusalsLeaveTheFileAlone) {
    writeFileBytes(at("in.quelma"), kNative);
    ASSERT_TRUE(runTool(s, "import", args("in.quelma")).ok);
    // The file is filled with "old" beforehand, so the checks below can tell that a refused export
    // neither truncates nor replaces it.
    writeFileBytes(at("old.json"), "old");
    // The format argument is taken as written: JSON is no known name, so the
    // blob codec is asked and cannot write this document.
    expectFail(runTool(s, "export", args("old.json", "JSON")),
               "cannot export the document as JSON (the document can't be represented in that format)");
    // The native document cannot be written as HTML, and no "o.html" file is created.
    expectFail(runTool(s, "export", args("o.html")),
               "cannot export the document as html (the document can't be represented in that format)");
    EXPECT_EQ(fileBytes(at("old.json")), "old");
    EXPECT_FALSE(fs::exists(at("o.html")));
    expectFail(runTool(s, "export", "{}"), "missing 'path'");
    // JSON has no number for an infinity: the refusal names where it is.
    writeFileBytes(at("far.quelma"), "#quelma 4.0\ndef Camera \"cam\" {\n    float far = inf\n}\n");
    ASSERT_TRUE(runTool(s, "import", args("far.quelma")).ok);
    expectFail(runTool(s, "export", args("old.json")),
               "cannot export the document as json (element '/cam' property 'far': value holds inf, which JSON "
               "has no number for)");
    EXPECT_EQ(fileBytes(at("old.json")), "old");
}

// Each format name maps to the name of the codec it gets; upper-case or unknown names such as
// "JSON" and "yaml" fall back to blob.
TEST(ExchangeFormats, CodecForTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"json", "json"}, {"md", "markdown"}, {"markdown", "markdown"}, {"html", "html"}, {"htm", "html"},
        {"svg", "svg"},   {"txt", "text"},    {"text", "text"},         {"csv", "text"}, {"xml", "text"},
        {"JSON", "blob"}, {"png", "blob"},    {"yaml", "blob"},
    };
    for (const auto& [format, name] : cases) {
        const skelvane::CodecImpl* c = qserver::codecFor(format);
        ASSERT_TRUE(c) << format;
        EXPECT_EQ(c->name(), name) << format;
    }
    // The native names and the empty string get no codec, which leaves them to the native writer.
    for (const char* native : {"quelma", "quelm", ""}) EXPECT_EQ(qserver::codecFor(native), nullptr);
    // "md" and "markdown" share one codec object, not two equal ones.
    EXPECT_EQ(qserver::codecFor("md"), qserver::codecFor("markdown"));
}

}  // namespace
