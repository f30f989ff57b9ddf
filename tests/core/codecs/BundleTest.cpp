/*
 * Checks the bundle helpers, which keep a tree of folders and files inside a Document below
 * root(), shown at "/bundle". addFile and addFolder turn a name into a free path segment and keep
 * the name whole in a "name" property. addFile decodes the bytes with a codec chosen from the
 * name, or stores them as a "blob" when decoding fails. materializeFile writes a file back with
 * the writer its current name selects. entries, isFile, isFolder and fileName read the structure
 * so that decoded content never counts as folders or files, and fileName withholds names that
 * could leave a directory.
 */
#include "core/codecs/Bundle.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/codecs/HtmlCodec.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/SvgCodec.h"
#include "tests/support/DeepPathShapes.h"

namespace skelvane::codecs {
namespace {

using bundle::root;

std::string nameProp(const Document& d, const Path& p) {
    const Element* e = d.element(p);
    if (!e) return "<missing>";
    auto it = e->properties.find("name");
    if (it == e->properties.end() || it->second.value.strings.empty()) return "<none>";
    return it->second.value.strings[0];
}

// Turns paths into strings so that whole vectors can be compared and printed by EXPECT_EQ.
std::vector<std::string> strs(const std::vector<Path>& paths) {
    std::vector<std::string> out;
    for (const Path& p : paths) out.push_back(p.str());
    return out;
}

// Each byte of the name that is not a letter or digit in these cases becomes "_", so "my notes.md"
// gives "my_notes_md". A taken segment gets a suffix that counts up from "_2".
TEST(Bundle, SegmentsAreMadeFromNamesAndKeptFree) {
    Document d;
    EXPECT_EQ(bundle::addFile(d, root(), "my notes.md", "# T\n").str(), "/bundle/my_notes_md");
    EXPECT_EQ(bundle::addFile(d, root(), "a.b", "1").str(), "/bundle/a_b");
    EXPECT_EQ(bundle::addFile(d, root(), "a.b", "2").str(), "/bundle/a_b_2");
    EXPECT_EQ(bundle::addFile(d, root(), "a.b", "3").str(), "/bundle/a_b_3");
    // An empty folder name falls back to the segment "f". The second one becomes "f_2", just as
    // the second "a.b" became "a_b_2".
    EXPECT_EQ(bundle::addFolder(d, root(), "").str(), "/bundle/f");
    EXPECT_EQ(bundle::addFolder(d, root(), "").str(), "/bundle/f_2");
    // Every byte of a multi-byte character becomes its own "_".
    EXPECT_EQ(bundle::addFile(d, root(), "\xC3\xA9\xC3\xA9.txt", "").str(), "/bundle/_____txt");
    // The name itself is kept exactly.
    EXPECT_EQ(nameProp(d, Path("/bundle/my_notes_md")), "my notes.md");
    EXPECT_EQ(bundle::fileName(d, Path("/bundle/my_notes_md")), "my notes.md");
}

TEST(Bundle, FilesOfEveryKindComeBackAsTheirBytes) {
    // Canonical inputs: each codec writes them back exactly.
    const std::string html = HtmlCodec().encode(*HtmlCodec().decode("<p>hi <b>there</b></p>", nullptr)).value();
    const std::string md = MarkdownCodec().encode(*MarkdownCodec().decode("# T\n\np\n", nullptr)).value();
    const std::string svg = SvgCodec().encode(*SvgCodec().decode(
        "<svg name=\"own\" width=\"3\"><rect x=\"1\"/>text</svg>", nullptr)).value();
    // The explicit length of 7 keeps the bytes after the leading NUL, which would otherwise end
    // the literal.
    const std::string bin("\0\x01\xFF raw", 7);

    Document d;
    const Path f = bundle::addFolder(d, root(), "site");
    // The upper-case extension still selects the HTML codec; the element's type "document" below
    // shows it was decoded rather than stored as bytes.
    const Path ph = bundle::addFile(d, f, "index.HTML", html);
    const Path pm = bundle::addFile(d, f, "readme.md", md);
    const Path ps = bundle::addFile(d, f, "logo.svg", svg);
    const Path pb = bundle::addFile(d, f, "data.bin", bin);
    // A name with no extension and empty content still makes a file, and it gives back "".
    const Path pe = bundle::addFile(d, f, "empty", "");

    EXPECT_EQ(d.element(ph)->type, "document");
    EXPECT_EQ(d.element(pb)->type, "blob");
    EXPECT_EQ(bundle::materializeFile(d, ph), html);
    EXPECT_EQ(bundle::materializeFile(d, pm), md);
    EXPECT_EQ(bundle::materializeFile(d, pb), bin);
    EXPECT_EQ(bundle::materializeFile(d, pe), "");
    // The file's name displaces the root's own "name" attribute while the
    // file is in the bundle; the file is written back with its own.
    EXPECT_EQ(bundle::materializeFile(d, ps), svg);
    EXPECT_EQ(nameProp(d, ps), "logo.svg");
    EXPECT_EQ(bundle::fileName(d, ps), "logo.svg");

    // Only files materialize; a folder and a path with no element both give nullopt.
    EXPECT_EQ(bundle::materializeFile(d, f), std::nullopt);
    EXPECT_EQ(bundle::materializeFile(d, Path("/bundle/missing")), std::nullopt);
}

// The writer is chosen from the name at write time, not when the file was added. The ".md" file
// comes back through the HTML writer once its name says ".html".
TEST(Bundle, TheCurrentNameChoosesTheWriter) {
    Document d;
    const Path p = bundle::addFile(d, root(), "r.md", "para\n");
    const std::string asMd = bundle::materializeFile(d, p).value();
    // Rewriting the "name" property directly, without going through the bundle helpers, is enough
    // to change the writer.
    d.element(p)->properties.insert_or_assign(std::string("name"), Property{Value(std::string("r.html")), {}, {}});
    const std::string asHtml = bundle::materializeFile(d, p).value();
    EXPECT_NE(asMd, asHtml);
    EXPECT_NE(asHtml.find("<p>"), std::string::npos);
    EXPECT_EQ(bundle::fileName(d, p), "r.html");
}

// Content that a codec cannot decode is stored as a "blob" and comes back unchanged. Here that is
// SVG text with no root element, and Markdown nested too deeply for the reader.
TEST(Bundle, UndecodableBytesAreKeptAsABlob) {
    Document d;
    const std::string noRoot = "just text, no element";
    // Markdown whose paths pass the reader's budget.
    const std::string deep = test::deepMarkdown(7000);
    const Path s = bundle::addFile(d, root(), "bad.svg", noRoot);
    const Path m = bundle::addFile(d, root(), "bad.md", deep);
    EXPECT_TRUE(bundle::isFile(d, s));
    EXPECT_EQ(d.element(s)->type, "blob");
    EXPECT_EQ(bundle::materializeFile(d, s), noRoot);
    EXPECT_EQ(d.element(m)->type, "blob");
    EXPECT_EQ(bundle::materializeFile(d, m), deep);
}

TEST(Bundle, DecodedContentIsNeverTakenForBundleStructure) {
    // Tags named like the bundle's own kinds, and a root tag other than svg.
    const std::string svg =
        "<folder name=\"x\"><document/><svg/><blob/><folder name=\"inner\"/></folder>";
    Document d;
    // The root tag is "folder" rather than "svg", yet the ".svg" name alone makes this a file.
    const Path p = bundle::addFile(d, root(), "tricky.svg", svg);
    EXPECT_TRUE(bundle::isFile(d, p));
    EXPECT_FALSE(bundle::isFolder(d, p));
    // The root lists only the file; nothing inside it counts as an entry, even children whose
    // types are "folder" or "blob".
    EXPECT_EQ(strs(bundle::entries(d, root())), std::vector<std::string>{p.str()});
    EXPECT_TRUE(bundle::entries(d, p).empty());
    // Every decoded child fails both isFile and isFolder and has no file name.
    for (const Path& c : d.children(p)) {
        EXPECT_FALSE(bundle::isFile(d, c)) << c.str();
        EXPECT_FALSE(bundle::isFolder(d, c)) << c.str();
        EXPECT_EQ(bundle::fileName(d, c), "");
    }
    const std::string back = bundle::materializeFile(d, p).value();
    // Calling rfind with position 0 tests for a prefix: the written text starts with the original
    // root tag and its attribute.
    EXPECT_EQ(back.rfind("<folder name=\"x\">", 0), 0u) << back;
}

// entries lists only the folder's direct folders and files, ordered by the raw bytes of their
// names. "B" (0x42) sorts before "a" (0x61), and "a" before "ab" before "b".
TEST(Bundle, EntriesAreDirectChildrenSortedByBytes) {
    Document d;
    const Path f = bundle::addFolder(d, root(), "dir");
    bundle::addFile(d, f, "b", "");
    bundle::addFile(d, f, "a", "");
    bundle::addFile(d, f, "B", "");
    bundle::addFolder(d, f, "ab");
    // This file sits one level down, so it must not show up among the entries of "dir".
    bundle::addFile(d, Path("/bundle/dir/ab"), "deep", "");
    d.append(Path("/bundle/dir/plain"), "folder");  // no name: sorts first
    d.append(Path("/bundle/dir/para"), "paragraph");  // no folder or file
    EXPECT_EQ(strs(bundle::entries(d, f)),
              (std::vector<std::string>{"/bundle/dir/plain", "/bundle/dir/B", "/bundle/dir/a", "/bundle/dir/ab",
                                        "/bundle/dir/b"}));
    // This path shares the text "/bundle/dir" but names no element, so it lists nothing.
    EXPECT_TRUE(bundle::entries(d, Path("/bundle/dir.x")).empty());
    EXPECT_EQ(strs(bundle::entries(d, root())), std::vector<std::string>{"/bundle/dir"});
}

// fileName gives "" for ".", "..", an empty name, or any name containing "/", "\" or a NUL. "..x"
// passes because it is neither of the two dot names and has no separator.
TEST(Bundle, FileNameRefusesNamesThatLeaveADirectory) {
    Document d;
    const std::pair<std::string, std::string> cases[] = {
        {"../../x", ""}, {"..", ""}, {".", ""}, {"a/b", ""}, {"a\\b", ""},
        {std::string("a\0b", 3), ""}, {"", ""}, {"ok name.txt", "ok name.txt"}, {"..x", "..x"},
    };
    for (const auto& [name, expected] : cases) {
        // Refused names are still added as files; only fileName holds them back.
        const Path p = bundle::addFile(d, root(), name, "bytes");
        EXPECT_EQ(bundle::fileName(d, p), expected) << p.str();
        // The stored name is kept whole all the same.
        EXPECT_EQ(nameProp(d, p), name);
    }
}

// A bundle laid out by hand as folders and files with their types and
// "name" properties, without the metadata addFile leaves, is read the same.
TEST(Bundle, ReadsABundleLaidOutByTypeAndName) {
    // Each element gets only a type and a "name" property. That proves the helpers recognise
    // folders and files by these two things alone.
    const auto named = [](Document& d, const std::string& path, const std::string& type, const std::string& name) {
        d.append(Path(path), type).set("name", Value(name));
    };
    Document d;
    named(d, "/bundle/docs", "folder", "docs");
    named(d, "/bundle/docs/readme", "document", "README.md");
    d.append(Path("/bundle/docs/readme/[0]"), "paragraph");
    d.append(Path("/bundle/docs/readme/[0]/[0]"), "text").set("text", Value("hello"));
    named(d, "/bundle/docs/logo", "svg", "logo.svg");
    d.append(Path("/bundle/docs/logo/0"), "folder");  // content of the file, not a folder
    named(d, "/bundle/docs/logo/1", "blob", "inner");  // nor a file
    // A blob's bytes are a one-dimensional UInt8 "data" property; with shape {2} they give back
    // exactly "hi".
    Value bytes;
    bytes.dtype = DType::UInt8;
    bytes.shape = {2};
    bytes.data = {'h', 'i'};
    named(d, "/bundle/docs/data", "blob", "data.bin");
    d.element(Path("/bundle/docs/data"))->properties.insert_or_assign(std::string("data"), Property{bytes, {}, {}});

    EXPECT_TRUE(bundle::isFolder(d, Path("/bundle/docs")));
    EXPECT_EQ(strs(bundle::entries(d, root())), std::vector<std::string>{"/bundle/docs"});
    // The order follows the name bytes: "README.md" ('R', 0x52), then "data.bin" ('d', 0x64), then
    // "logo.svg" ('l').
    EXPECT_EQ(strs(bundle::entries(d, Path("/bundle/docs"))),
              (std::vector<std::string>{"/bundle/docs/readme", "/bundle/docs/data", "/bundle/docs/logo"}));
    EXPECT_EQ(bundle::fileName(d, Path("/bundle/docs/readme")), "README.md");
    // The hand-built paragraph and text come back through the Markdown writer as "hello\n".
    EXPECT_EQ(bundle::materializeFile(d, Path("/bundle/docs/readme")), "hello\n");
    EXPECT_EQ(bundle::materializeFile(d, Path("/bundle/docs/data")), "hi");
    // The svg-typed file is written as an <svg> element. Its "folder" and "blob" children are
    // written as content tags, and the blob keeps its name attribute.
    EXPECT_EQ(bundle::materializeFile(d, Path("/bundle/docs/logo")), "<svg><folder/><blob name=\"inner\"/></svg>");
    // Elements inside files stay content whatever their type or name.
    for (const char* inner : {"/bundle/docs/logo/0", "/bundle/docs/logo/1", "/bundle/docs/readme/[0]"}) {
        EXPECT_FALSE(bundle::isFile(d, Path(inner))) << inner;
        EXPECT_FALSE(bundle::isFolder(d, Path(inner))) << inner;
        EXPECT_EQ(bundle::fileName(d, Path(inner)), "") << inner;
    }
    EXPECT_TRUE(bundle::entries(d, Path("/bundle/docs/logo")).empty());
    // The name decides the writer here too.
    d.element(Path("/bundle/docs/readme"))->properties.insert_or_assign(std::string("name"),
                                                                         Property{Value(std::string("r.HTML")), {}, {}});
    EXPECT_EQ(bundle::materializeFile(d, Path("/bundle/docs/readme")), "<p>hello</p>\n");
}

// A file never lands on a path that is taken, nor puts its content where
// elements already stand (below a free path, say, whose element is gone).
TEST(Bundle, AFileLandsOnlyWhereItsWholeSubtreeIsFree) {
    // Elements are placed below the segments the names would take, while the segments themselves
    // stay free, to check that addFile looks at the whole subtree.
    Document d;
    d.append(Path("/bundle/x_html/[0]"), "paragraph");     // what "x.html" decodes to
    d.append(Path("/bundle/y_md/[0]/[0]/[0]"), "text");     // deeper in "y.md"
    d.append(Path("/bundle/z_bin/q"), "note");              // directly below "z.bin"
    const Path x = bundle::addFile(d, root(), "x.html", "<p>a</p>");
    const Path y = bundle::addFile(d, root(), "y.md", "- a\n");
    const Path z = bundle::addFile(d, root(), "z.bin", "z");
    const Path w = bundle::addFile(d, root(), "w.svg", "<svg><g/></svg>");
    // Each blocked name moves to its "_2" segment; "w_svg" has nothing below it and is used as is.
    EXPECT_EQ(x.str(), "/bundle/x_html_2");
    EXPECT_EQ(y.str(), "/bundle/y_md_2");
    EXPECT_EQ(z.str(), "/bundle/z_bin_2");
    EXPECT_EQ(w.str(), "/bundle/w_svg");
    std::set<Path> paths;
    // No two elements share a path, so no decoded content was merged into the pre-placed elements.
    for (const Element& e : d.r().elements) EXPECT_TRUE(paths.insert(e.path).second) << e.path.str();
    EXPECT_EQ(bundle::materializeFile(d, x), "<p>a</p>\n");
    // Only the four added files are listed, ordered "w.svg", "x.html", "y.md", "z.bin"; the
    // hand-appended elements are not among them.
    EXPECT_EQ(strs(bundle::entries(d, root())), (std::vector<std::string>{w.str(), x.str(), y.str(), z.str()}));
}

}  // namespace
}  // namespace skelvane::codecs
