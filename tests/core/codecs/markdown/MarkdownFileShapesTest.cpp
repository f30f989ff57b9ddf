// Shapes of real Markdown files: front matter, a byte-order mark, closing
// fences followed by white space, and tabs in code. Each shape is read,
// saved and exported, and compared with what GitHub's reader (cmark-gfm)
// shows for the source. A file's front matter is no Markdown to GitHub (it
// shows it as a table of its own) nor to a site generator: the save begins
// with it byte for byte, and what follows it shows the same as what follows
// it in the source (cmark-gfm's HTML of both, folded as foldedHtml folds
// it, code blocks byte for byte); the export shows what cmark-gfm shows
// after the source's front matter; a second save gives the bytes of the
// first.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/HtmlCodec.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/markdown/MarkdownFrontMatter.h"
#include "core/model/Document.h"
#include "tests/support/GithubRender.h"
#include "tests/support/MarkdownReadCost.h"
#include "tests/support/MarkdownRoundTrip.h"

namespace {

using skelvane::Document;
using skelvane::Path;
using skelvane::codecs::HtmlCodec;
using skelvane::codecs::MarkdownCodec;
using skelvane::codecs::markdown::frontMatterLength;
using skelvane::test::shownFeatures;

const MarkdownCodec markdown;
const HtmlCodec htmlCodec;

struct Shape {
    const char* name;
    const char* source;
    // The front matter the source begins with, byte for byte ("" for none).
    const char* frontMatter = "";
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

std::string shapeName(const testing::TestParamInfo<Shape>& info) { return info.param.name; }

const Shape kShapes[] = {
    // Front matter of each kind.
    {"YamlFrontMatter",
     "---\ntitle: Hello\ntags: [a, b]\nauthor: A <a@x.org>\nlist:\n  - x\n  - y\n---\n\n# Hello\n\nText.\n",
     "---\ntitle: Hello\ntags: [a, b]\nauthor: A <a@x.org>\nlist:\n  - x\n  - y\n---\n"},
    {"YamlEndedByDots", "---\na: 1\n...\nText *after*.\n", "---\na: 1\n...\n"},
    {"TomlFrontMatter", "+++\ntitle = \"x\"\ndate = 2024-01-01\n+++\n\nBody.\n",
     "+++\ntitle = \"x\"\ndate = 2024-01-01\n+++\n"},
    {"FrontMatterWithCrLf", "---\r\ntitle: x\r\n---\r\n\r\n# T\r\n", "---\r\ntitle: x\r\n---\r\n"},
    {"DelimitersEndingInWhiteSpace", "--- \na: b\n---\t\nx\n", "--- \na: b\n---\t\n"},
    {"EmptyFrontMatter", "---\n---\n# x\n", "---\n---\n"},
    {"FrontMatterAlone", "---\na: b\n---", "---\na: b\n---"},
    {"TomlFrontMatterAlone", "+++\n+++", "+++\n+++"},
    {"FrontMatterThenHeadingLine", "---\na: b\n---\n# x\n", "---\na: b\n---\n"},
    {"FrontMatterAfterByteOrderMark", "\xEF\xBB\xBF---\na: b\n---\n\n# x\n", "---\na: b\n---\n"},
    // What is no front matter reads as CommonMark reads it.
    {"UnclosedFrontMatter", "---\ntitle: x\n\n# Heading\n"},
    {"DashesLaterInTheFile", "Intro.\n\n---\na: b\n---\n\nEnd.\n"},
    {"FourDashes", "----\na: b\n----\n"},
    {"MixedDelimiters", "+++\na = 1\n---\n\nText.\n"},
    {"IndentedDelimiter", " ---\na: b\n---\n"},
    {"DelimiterFollowedByText", "--- x\na: b\n---\n"},
    {"BreaksAroundText", "***\n\nText.\n\n***\n"},
    {"PlusLinesAsText", "\\+++\n\nText.\n\n+++\n"},
    // The byte-order mark.
    {"ByteOrderMarkBeforeHeading", "\xEF\xBB\xBF# Title\n\nText.\n"},
    {"ByteOrderMarkBeforeList", "\xEF\xBB\xBF- a\n- b\n"},
    {"ByteOrderMarkAsText", " \xEF\xBB\xBF- a\n\n\xEF\xBB\xBF---\n"},
    // Closing fences followed by white space.
    {"ClosingFenceThenTab", "```\nx\n```\t\n\n# After\n"},
    {"ClosingFenceThenSpacesAndTabs", "~~~sh\nmake\n~~~ \t \n\nText.\n"},
    {"ClosingFenceThenTabInItem", "- a\n\n  ```\n  x\n  ```\t\n- b\n"},
    {"ClosingFenceThenTabInQuote", "> ```\n> x\n> ```\t\n\nOut.\n"},
    {"FenceLineWithTabAsCode", "~~~\n```\t\n~~~\n\nText.\n"},
    {"FenceLineWithTabInIndentedCode", "    ```\t\n    x\n\nText.\n"},
    // Tabs in code.
    {"TabsInFencedCode", "```make\nall:\n\tgcc -o x x.c\n\t\t@echo done\n```\n"},
    {"TabsInsideLines", "```\na\tb\t\nx \t y\n```\n"},
    {"TabsInFencedCodeInItem", "- a\n\n  ```go\n  \tx := 1\n\t\ty := 2\n  ```\n"},
    {"TabsInNestedItems", "1. a\n   - b\n\n     ```\n     \tdeep\n     ```\n"},
    {"TabsInFencedCodeInQuote", "> ```\n> \tx\n>\t\ty\n> ```\n"},
    {"TabsInIndentedCode", "Text.\n\n\t\tfoo\n\t  bar\n\tbaz\n"},
    {"TabsInIndentedCodeInItem", "- a\n\n\t\tfoo\n\t\t\tbar\n"},
    {"TabOnIndentedFence", "  ```\n\tx\n \ty\n  ```\n"},
    {"WhiteSpaceLinesInCode", "```\n\t\n \t \nx\n\t\n```\n"},
    {"TabsInCodeWithCrLf", "```\r\n\tx\r\n\t\r\n```\r\n"},
    {"WhiteSpaceInHtmlBlock", "<pre>\n\ta \n  b\t\n```\t\n</pre>\n\n- <pre>\n  \tc  \n  </pre>\n"},
    // Files in small.
    {"DocumentationPage",
     "---\nlayout: page\ntitle: \"Install: the short way\"\npermalink: /install/\nredirect_from:\n  - /setup/\n"
     "---\n\n# Install\n\nRun the script, then check:\n\n```sh\n./install.sh --prefix ~/.local\n```\n\n"
     "## Options\n\n- `--prefix` where to put it\n- `--quiet` no output\n\nSee [the FAQ](/faq/).\n",
     "---\nlayout: page\ntitle: \"Install: the short way\"\npermalink: /install/\nredirect_from:\n  - /setup/\n"
     "---\n"},
    {"MakefileNotes",
     "\xEF\xBB\xBF# Building\n\nThe rules:\n\n```makefile\nCC ?= cc\n\nall: app\n\napp: main.o util.o\n"
     "\t$(CC) -o $@ $^\n\n%.o: %.c\n\t$(CC) -c $< -o $@\n\nclean:\n\trm -f app *.o\n```\t\n\nThen run `make`.\n"},
    {"GoExample",
     "+++\ntitle = \"Servers\"\nweight = 3\n+++\n\n## A server\n\n1. Write it:\n\n   ```go\n   func main() {\n"
     "   \thttp.HandleFunc(\"/\", func(w http.ResponseWriter, r *http.Request) {\n"
     "   \t\tfmt.Fprintln(w, \"hi\")\n   \t})\n   \tlog.Fatal(http.ListenAndServe(\":8080\", nil))\n"
     "   }\n   ```\n\n2. Run it:\n\n\t\tgo run .\n",
     "+++\ntitle = \"Servers\"\nweight = 3\n+++\n"},
};

class FileShape : public testing::TestWithParam<Shape> {};

// The round trip of the shape, GitHub shown what follows the front matter;
// the save begins with the front matter, and so does the export read back
// by the HTML codec and saved as Markdown (or it has none, as the source).
TEST_P(FileShape, SavedAndExportedShowAsTheSourceAndKeepTheFrontMatter) {
    const Shape& shape = GetParam();
    skelvane::test::MarkdownRoundTripOptions options;
    options.afterFrontMatter = true;
    const skelvane::test::MarkdownRoundTrip trip =
        skelvane::test::checkMarkdownRoundTrip(shape.name, shape.source, options);
    ASSERT_TRUE(trip.saved && trip.exportedBack);
    EXPECT_TRUE(trip.saved->starts_with(shape.frontMatter)) << *trip.saved;
    const std::optional<std::string> saved = markdown.encode(*trip.exportedBack);
    ASSERT_TRUE(saved);
    if (*shape.frontMatter) EXPECT_TRUE(saved->starts_with(shape.frontMatter)) << *saved;
    else EXPECT_EQ(frontMatterLength(*saved), 0u) << *saved;
}

INSTANTIATE_TEST_SUITE_P(Shapes, FileShape, testing::ValuesIn(kShapes), shapeName);

std::string typeAt(const Document& doc, const char* path) {
    const auto* e = doc.element(Path(path));
    return e ? std::string(e->type) : std::string("(none)");
}

std::string textAt(const Document& doc, const char* path) {
    return skelvane::codecs::doc::getStr(doc, Path(path), "text", std::string("(none)"));
}

TEST(MarkdownFrontMatter, IsTheFirstBlockHoldingItsBytes) {
    for (const Shape& shape : kShapes) {
        const std::optional<Document> doc = markdown.decode(shape.source, nullptr);
        ASSERT_TRUE(doc) << shape.name;
        if (*shape.frontMatter) {
            EXPECT_EQ(typeAt(*doc, "/document/[0]"), "frontMatter") << shape.name;
            EXPECT_EQ(textAt(*doc, "/document/[0]"), shape.frontMatter) << shape.name;
            // Saved and read again, it holds them still.
            const std::optional<std::string> saved = markdown.encode(*doc);
            ASSERT_TRUE(saved) << shape.name;
            const std::optional<Document> again = markdown.decode(*saved, nullptr);
            ASSERT_TRUE(again) << shape.name;
            EXPECT_EQ(textAt(*again, "/document/[0]"), shape.frontMatter) << shape.name;
        } else {
            EXPECT_NE(typeAt(*doc, "/document/[0]"), "frontMatter") << shape.name;
        }
    }
    // The byte-order mark is no text: the heading after it is one.
    const std::optional<Document> marked = markdown.decode("\xEF\xBB\xBF# T\n", nullptr);
    ASSERT_TRUE(marked);
    EXPECT_EQ(typeAt(*marked, "/document/[0]"), "heading");
    EXPECT_EQ(textAt(*marked, "/document/[0]/[0]"), "T");
}

TEST(MarkdownFrontMatter, CodeKeepsTheTabsOfTheInput) {
    const struct {
        const char* source;
        const char* at;  // the code block
        const char* text;
    } cases[] = {
        {"```\n\tgcc\n\t\tx\n```\n", "/document/[0]", "\tgcc\n\t\tx"},
        {"- a\n\n  ```\n  \tgcc\n\t\tx\n  ```\n", "/document/[0]/[0]/[1]", "\tgcc\n  \tx"},
        {"\t\tfoo\n\t  bar\n", "/document/[0]", "\tfoo\n  bar"},
        {"```\n\t\n \t \nx\n```\n", "/document/[0]", "\t\n \t \nx"},
        {"~~~\n```\t\n~~~\n", "/document/[0]", "```\t"},
        {"> ```\n> \tx\n> ```\n", "/document/[0]/[0]", "\tx"},
    };
    for (const auto& c : cases) {
        const std::optional<Document> doc = markdown.decode(c.source, nullptr);
        ASSERT_TRUE(doc) << c.source;
        EXPECT_EQ(textAt(*doc, c.at), c.text) << c.source;
    }
}

// Front matter built by other means: written at the start of a file as it
// is, anywhere else (or when it is no front matter) as a code block of its
// text, which reads back with the text whole.
TEST(MarkdownFrontMatter, WrittenAsFrontMatterOnlyWhereItIsOne) {
    const auto build = [](bool paragraphFirst, const char* text) {
        skelvane::codecs::doc::Builder b;
        if (paragraphFirst) {
            const Path p = b.append(Path("/document"), "paragraph");
            b.setStr(b.append(p, "text"), "text", "Intro");
        }
        b.setStr(b.append(Path("/document"), "frontMatter"), "text", text);
        return b.doc;
    };
    EXPECT_EQ(markdown.encode(build(false, "---\na: b\n---\n")), "---\na: b\n---\n");
    for (const auto& [first, text] : {std::pair{true, "---\na: b\n---\n"}, std::pair{false, "a: b\n"},
                                      std::pair{false, "---\na: b\n---\nmore\n"}}) {
        const std::optional<std::string> md = markdown.encode(build(first, text));
        ASSERT_TRUE(md);
        EXPECT_EQ(frontMatterLength(*md), 0u) << *md;
        const std::optional<Document> back = markdown.decode(*md, nullptr);
        ASSERT_TRUE(back);
        const char* at = first ? "/document/[1]" : "/document/[0]";
        EXPECT_EQ(typeAt(*back, at), "codeblock") << *md;
        std::string expected = text;
        if (expected.back() == '\n') expected.pop_back();
        EXPECT_EQ(textAt(*back, at), expected + "\n") << *md;
    }
}

// Pages whose blocks would be written as lines "---" or "+++" first and
// later: written so that they open no front matter.
TEST(MarkdownFrontMatter, OtherBlocksAreNotWrittenAsFrontMatter) {
    const struct {
        const char* page;
        const char* types;  // of the blocks read back
    } cases[] = {
        {"<hr><p>x</p><hr>", "thematicBreak paragraph thematicBreak "},
        {"<p>---</p><p>x</p><p>---</p>", "paragraph paragraph paragraph "},
        {"<p>+++</p><p>x</p><p>+++</p>", "paragraph paragraph paragraph "},
        {"<p>+++<br>a = 1<br>+++</p>", "paragraph "},
    };
    for (const auto& c : cases) {
        const std::optional<Document> page = htmlCodec.decode(c.page, nullptr);
        ASSERT_TRUE(page) << c.page;
        const std::optional<std::string> md = markdown.encode(*page);
        ASSERT_TRUE(md) << c.page;
        const std::optional<Document> back = markdown.decode(*md, nullptr);
        ASSERT_TRUE(back) << *md;
        std::string types;
        for (const Path& p : skelvane::codecs::doc::orderedChildren(*back, Path("/document")))
            types += skelvane::codecs::doc::typeOf(*back, p) + " ";
        EXPECT_EQ(types, c.types) << *md;
        EXPECT_EQ(markdown.encode(*back), md);
    }
}

TEST(MarkdownFrontMatter, HtmlHidesItAndReadsItBack) {
    const std::string source = "---\r\na: <b> & \"c\"\r\n---\r\n\r\nText.\n";
    const std::optional<Document> doc = markdown.decode(source, nullptr);
    ASSERT_TRUE(doc);
    const std::optional<std::string> html = htmlCodec.encode(*doc);
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("<pre hidden class=\"front-matter\">"), std::string::npos) << *html;
    EXPECT_EQ(shownFeatures(*html), "text: Text.\n");
    const std::optional<Document> back = htmlCodec.decode(*html, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(typeAt(*back, "/document/[0]"), "frontMatter");
    EXPECT_EQ(textAt(*back, "/document/[0]"), "---\r\na: <b> & \"c\"\r\n---\r\n");
    // A hidden block of that class that holds no front matter, or one that
    // is not hidden, is a code block.
    for (const char* page : {"<pre hidden class=\"front-matter\"><code>a: b\n</code></pre>",
                             "<pre class=\"front-matter\"><code>---\na: b\n---\n</code></pre>"}) {
        const std::optional<Document> other = htmlCodec.decode(page, nullptr);
        ASSERT_TRUE(other);
        EXPECT_EQ(typeAt(*other, "/document/[0]"), "codeblock") << page;
    }
}

// A large input is parsed on a thread of its own: it reads as it does on
// the calling thread alone, tabs, trailing white space and front matter
// kept alike.
TEST(MarkdownFrontMatter, LargeInputsReadTheSameOnTwoThreads) {
    std::string input = "\xEF\xBB\xBF---\ntitle: x\n---\n\n";
    while (input.size() < 300 * 1024)
        input += "- a\n\n  ```\n  \tx\t\n\t\ty\n  ```\t\n\n<pre>\n\tz \n</pre>\n\n\t\tw\n\n";
    const std::optional<Document> one = skelvane::codecs::markdown::read(input, nullptr, false);
    const std::optional<Document> two = skelvane::codecs::markdown::read(input, nullptr, true);
    ASSERT_TRUE(one && two);
    const std::optional<std::string> written = markdown.encode(*one);
    ASSERT_TRUE(written);
    EXPECT_EQ(markdown.encode(*two), written);
    EXPECT_TRUE(written->starts_with("---\ntitle: x\n---\n\n- a\n\n  ```\n  \tx\t\n    \ty\n  ```\n")) << written->substr(0, 200);
    EXPECT_NE(written->find("<pre>\n\tz \n</pre>"), std::string::npos);
}

std::string repeated(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(MarkdownFrontMatter, ShapesCostLinearTime) {
    constexpr size_t N = 2000;
    const skelvane::test::CostShape shapes[] = {
        {"front matter never closed", N, [](size_t n) { return "---\n" + repeated("a: b\n", n); }},
        {"fences followed by tabs", N, [](size_t n) { return repeated("```\t\nx\t\n", n); }},
        {"code lines indented with tabs", N, [](size_t n) { return "- ```\n" + repeated("\t\t\tx\n", n) + "  ```\n"; }},
        {"white space lines before code", N, [](size_t n) { return "```\n" + repeated("\t\n", n) + "x\n```\n"; }},
        {"deep quote of tabbed code", N, [](size_t n) { return repeated(">\t\tx\n", n); }},
    };
    for (const auto& shape : shapes) skelvane::test::expectLinearReadCost(shape);
}

}  // namespace
