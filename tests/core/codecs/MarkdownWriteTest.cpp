/*
 * Tests for the Markdown encoder, which build documents either by decoding Markdown through read
 * or by hand with Doc, encode them with write and compare the text exactly. Many cases also decode
 * the output again and compare the trees under "/document" through blocksOf, so each escape is
 * checked against what reading would take as markup. read and write record a failure when the
 * codec gives nothing, but return a fallback so the remaining checks still run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codecs/MarkdownCodec.h"
#include "core/model/Document.h"
#include "core/model/Value.h"
#include "tests/support/DocumentOutline.h"
#include "tests/support/Values.h"

namespace {

using skelvane::Document;
using skelvane::DType;
using skelvane::Path;
using skelvane::Value;
using skelvane::codecs::MarkdownCodec;
using skelvane::test::bytesOf;
using skelvane::test::rawScalar;
using skelvane::test::tree;

// One codec serves every test; only its const encode and decode are called.
const MarkdownCodec codec;

Document read(const std::string& text) {
    // A null error pointer asks for no error details; on failure an empty Document is returned, so
    // later comparisons fail instead of crashing.
    std::optional<Document> doc = codec.decode(text, nullptr);
    EXPECT_TRUE(doc.has_value()) << text;
    return doc.value_or(Document());
}

std::string write(const Document& doc) {
    std::optional<std::string> text = codec.encode(doc);
    EXPECT_TRUE(text.has_value());
    return text.value_or("<none>");
}

// Renders the subtree at "/document" as one string, so two documents compare by types, properties
// and nesting rather than by written text.
std::string blocksOf(const Document& doc) { return tree(doc, Path("/document")); }

// A document under "/document" built element by element.
class Doc {
public:
    // encode refuses a document whose "/document" root is missing or of another type (see
    // DocumentShape), so every Doc starts with that root.
    Doc() { doc.append(Path("/document"), "document"); }

    Path add(const Path& parent, const std::string& type) { return doc.addChild(parent, type); }
    Path add(const std::string& type) { return add(root, type); }
    // insert_or_assign replaces an earlier value of the same name; the Property's other two fields
    // are left empty.
    void set(const Path& p, const std::string& name, Value v) { doc.element(p)->properties.insert_or_assign(name, skelvane::Property{std::move(v), {}, {}}); }
    // Passing "code" or "rawHtml" as type makes a different leaf that still carries its string in
    // "text".
    Path text(const Path& parent, const std::string& s, const std::string& type = "text") {
        const Path t = add(parent, type);
        set(t, "text", Value(s));
        return t;
    }
    // A block of `type` holding one text.
    Path block(const std::string& type, const std::string& s, const Path& parent = Path("/document")) {
        const Path b = add(parent, type);
        text(b, s);
        return b;
    }

    Document doc;
    const Path root{"/document"};
};

// Stores i as a raw Int32 scalar, the form the writer reads heading levels and list flags from.
Value int32(int32_t i) { return rawScalar(DType::Int32, bytesOf({i})); }

TEST(MarkdownWrite, DocumentShape) {
    EXPECT_EQ(write(Doc().doc), "");
    Document wrongType;
    wrongType.append(Path("/document"), "text");
    EXPECT_FALSE(codec.encode(wrongType).has_value());
    EXPECT_FALSE(codec.encode(Document()).has_value());
    Doc hello;
    hello.block("paragraph", "Hello");
    EXPECT_EQ(write(hello.doc), "Hello\n");
}

TEST(MarkdownWrite, HeadingLevels) {
    struct Case {
        std::optional<Value> level;
        std::string hashes;
    };
    // An absent level or one below 1 writes one '#', and levels above 6 stop at six. As the case
    // comments say, the writer reads the first four bytes of any value, so Int64 5 gives "#####",
    // while a two-byte Int16 falls back to one '#'.
    const Case cases[] = {
        {std::nullopt, "#"},
        {int32(2), "##"},
        {int32(0), "#"},
        {int32(-5), "#"},
        {int32(7), "######"},  // no more than reading takes as a heading
        {int32(INT32_MAX), "######"},
        {Value(int64_t{5}), "#####"},              // the first four bytes, whatever the type
        {rawScalar(DType::Int16, bytesOf({int16_t{3}})), "#"},  // fewer than four bytes
    };
    for (const Case& c : cases) {
        Doc d;
        const Path h = d.block("heading", "T");
        if (c.level) d.set(h, "level", *c.level);
        d.block("paragraph", "p");
        // The paragraph after the heading checks that blocks are separated by one blank line.
        EXPECT_EQ(write(d.doc), c.hashes + " T\n\np\n");
    }
}

TEST(MarkdownWrite, Blocks) {
    struct Case {
        std::string markdown;
        std::string written;
    };
    // List items and quotes end each child block with a continuation line. For "- a" that line is
    // two spaces, the bullet's width, and after "1. " it is three. Tilde fences are rewritten with
    // backticks. A fence or code span delimiter is made longer than any backtick run it holds,
    // e.g. "````" around "a```b".
    const Case cases[] = {
        {"## T\n\np\n", "## T\n\np\n"},
        {"- a\n- b", "- a\n  \n- b\n  \n"},
        {"1. a\n2. b", "1. a\n   \n2. b\n   \n"},
        {"> q", "> q\n> \n"},
        {"> a\n>\n> > b", "> a\n> \n> > b\n> > \n> \n"},
        {"- > q", "- > q\n  > \n  \n"},
        {"***", "---\n"},
        {"~~~ js\nx\n\ny\n~~~", "```js\nx\n\ny\n```\n"},
        {"````\na```b\n````", "````\na```b\n````\n"},
        {"```\n```", "```\n```\n"},
        {"a|b\n-|-\n1|2", "| a | b |\n| --- | --- |\n| 1 | 2 |\n"},
        {"a\nb", "a b\n"},  // a soft break is a space
        {"a  \nb", "a  \nb\n"},
        {"`a` *b* **c** [d](e) ![f](g)", "`a` *b* **c** [d](e) ![f](g)\n"},
        {"``a`b``", "``a`b``\n"},
        {"`` `a ``", "`` `a ``\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(write(read(c.markdown)), c.written) << c.markdown;
}

TEST(MarkdownWrite, EscapesWhatReadingWouldTakeAsMarkup) {
    struct Case {
        std::string text;     // of a paragraph's one text element
        std::string written;  // without the final line feed
    };
    // Escapes go only where reading would see markup. At line start, after any spaces or tabs, a
    // backslash precedes '#', '-', '+', '>' or a fence. An ordered marker gets its '.' or ')'
    // escaped instead. Inline markup characters are escaped anywhere. "x # - 1. y" and "12" start
    // no block and stay unchanged.
    const Case cases[] = {
        {"# x", "\\# x"},
        {"1. x", "1\\. x"},
        {"2) x", "2\\) x"},
        {"a*b", "a\\*b"},
        {"- x", "\\- x"},
        {"+ x", "\\+ x"},
        {"> x", "\\> x"},
        {"~~~", "\\~~~"},
        {"---", "\\---"},
        {"  # x", "  \\# x"},
        // Reading skips tabs before a block marker too.
        {"\t# x", "\t\\# x"},
        {"\t~~~", "\t\\~~~"},
        {" \t- x", " \t\\- x"},
        {"\t12. x", "\t12\\. x"},
        {"\\`*_[]|", "\\\\\\`\\*\\_\\[\\]\\|"},
        {"x # - 1. y", "x # - 1. y"},
        {"12", "12"},
    };
    for (const Case& c : cases) {
        Doc d;
        d.block("paragraph", c.text);
        const std::string out = write(d.doc);
        EXPECT_EQ(out, c.written + "\n") << c.text;
        // Reading the output back must give the original text, so each escape has to be undone
        // exactly once.
        EXPECT_EQ(blocksOf(read(out)), blocksOf(d.doc)) << c.text;  // and it reads back
    }
}

TEST(MarkdownWrite, CodeSpanAtLineStartOpensNoFence) {
    Doc d;
    const Path p = d.add("paragraph");
    d.text(p, "a`b``c", "code");
    const std::string out = write(d.doc);
    // The text holds backtick runs of one and two, so the span uses three. Three backticks at line
    // start would open a fence, so the first backtick is escaped.
    EXPECT_EQ(out, "\\```a`b``c```\n");
    EXPECT_TRUE(codec.decode(out, nullptr).has_value());
}

// An emphasis opening a paragraph with a space would be read as a list item
// (and its text as the item's, here a fence that never closes): its '*' is
// escaped, so the text reads back, without the emphasis.
TEST(MarkdownWrite, EmphasisAtLineStartOpensNoListItem) {
    struct Case {
        std::string text, code;  // the emphasis holds the text, then the code span when not empty
        std::string written;
    };
    const Case cases[] = {
        {" ~~~", "", "\\* ~~~*\n"},
        {"\tx", "", "\\*\tx*\n"},
        {" ", "a``a", "\\* ```a``a```*\n"},
    };
    for (const Case& c : cases) {
        Doc d;
        const Path e = d.add(d.add("paragraph"), "emphasis");
        d.text(e, c.text);
        if (!c.code.empty()) d.text(e, c.code, "code");
        const std::string out = write(d.doc);
        EXPECT_EQ(out, c.written) << c.text;
        const std::optional<Document> back = codec.decode(out, nullptr);
        ASSERT_TRUE(back.has_value()) << out;
        // rfind(..., 0) == 0 checks that the outline starts with "paragraph{", meaning the output
        // reads back as a paragraph and not as a list item.
        EXPECT_EQ(blocksOf(*back).rfind("paragraph{", 0), 0u) << blocksOf(*back);
    }
}

TEST(MarkdownWrite, CodeBlockLanguageStartingWithBacktick) {
    const Document doc = read("~~~`x\ny\n~~~");
    const std::string out = write(doc);
    // The backtick fence gets a space before a language that starts with a backtick; reading it
    // back still gives the language "`x".
    EXPECT_EQ(out, "``` `x\ny\n```\n");
    EXPECT_EQ(blocksOf(read(out)), "codeblock(language=\"`x\" text=\"y\")");
}

TEST(MarkdownWrite, LineFeedsInHeadingsAndCells) {
    Doc d;
    const Path h = d.block("heading", "a\nb");
    d.set(h, "level", int32(2));
    d.add(h, "linebreak");
    d.text(h, "c");
    const Path table = d.add("table");
    const Path row = d.add(table, "tablerow");
    d.block("tablecell", "x\ny", row);
    const Path cell = d.add(row, "tablecell");
    d.text(cell, "p|q\nr", "code");
    const Path link = d.add(cell, "link");
    d.set(link, "href", Value("u|v"));
    d.text(link, "l");
    const std::string out = write(d.doc);
    // A line feed inside heading text or a cell is written as a space, so "a\nb" becomes "a b".
    // The hard break becomes trailing spaces followed by a space. Inside cells, '|' in code and in
    // an href is escaped, and the first row becomes the header, followed by a delimiter row.
    EXPECT_EQ(out, "## a b   c\n\n| x y | `p\\|q r`[l](u\\|v) |\n| --- | --- |\n");
    EXPECT_EQ(blocksOf(read(out)),
              "heading(level=2){\"a b   c\"} table{tablerow(header=true){tablecell{\"x y\"} "
              "tablecell{code(text=\"p|q r\") link(href=\"u|v\"){\"l\"}}}}");
}

TEST(MarkdownWrite, TablesWithoutRowsAndRaggedRows) {
    Doc empty;
    empty.add("table");
    // A table with no rows writes only a line feed.
    EXPECT_EQ(write(empty.doc), "\n");
    Doc ragged;
    const Path t = ragged.add("table");
    const Path r0 = ragged.add(t, "tablerow");
    ragged.block("tablecell", "a", r0);
    const Path r1 = ragged.add(t, "tablerow");
    ragged.block("tablecell", "1", r1);
    ragged.block("tablecell", "2", r1);
    ragged.add(r1, "tablecell");
    // The delimiter row follows the first row's cell count, one here. Later rows keep all their
    // cells, and an empty cell writes "|  |".
    EXPECT_EQ(write(ragged.doc), "| a |\n| --- |\n| 1 | 2 |  |\n");
}

TEST(MarkdownWrite, TypesOnlyOtherReadersProduce) {
    Doc d;
    const Path note = d.add("note");
    d.block("paragraph", "n", note);
    const Path dl = d.add("definitionList");
    d.block("term", "t", dl);
    const Path def = d.add(dl, "definition");
    d.block("paragraph", "def", def);
    d.block("caption", "ignored", dl);  // not a term or definition
    const Path fig = d.add("figure");
    d.block("paragraph", "f", fig);
    d.block("caption", "c", fig);
    d.text(d.root, "<b>raw</b>", "rawHtml");
    d.text(d.root, "", "rawHtml");
    d.block("emphasis", "inline at block level is skipped");
    const Path list = d.add("list");
    d.set(list, "ordered", int32(256));  // a number that is not zero: ordered
    d.block("paragraph", "x", d.add(list, "anything"));
    d.add(list, "item");  // an empty item writes nothing
    d.add("list");
    d.block("paragraph", "end");
    // A note is written as a quote, a term as strong text and a figure caption as emphasis. A
    // list's children are written as items whatever their type, and an empty item or list still
    // leaves its blank lines. Any other nonzero "ordered" value, here 256, makes the list ordered.
    EXPECT_EQ(write(d.doc), "> n\n> \n\n**t**\n\ndef\n\nf\n\n*c*\n\n<b>raw</b>\n\n\n1. x\n   \n\n\nend\n");
}

// Nesting far deeper than reading makes: figures, list items and quotes
// around a paragraph of nested emphasis, strong and links.
TEST(MarkdownWrite, WritesDeepNesting) {
    // 500 nested figures plus 500 nested inline elements, far deeper than any document reading
    // produces.
    constexpr int kDepth = 500;
    Doc d;
    Path p = d.root;
    for (int i = 0; i < kDepth; ++i) p = d.add(p, "figure");
    p = d.add(d.add(p, "list"), "item");
    p = d.add(d.add(p, "blockquote"), "paragraph");
    std::string opened, closed;
    for (int i = 0; i < kDepth; ++i) {
        static const char* const kTypes[] = {"emphasis", "strong", "link"};
        p = d.add(p, kTypes[i % 3]);
        if (i % 3 == 2) d.set(p, "href", Value("u"));
        opened += i % 3 == 0 ? "*" : i % 3 == 1 ? "**" : "[";
        // Each closer is inserted at the front, so the closers come out in reverse order of their
        // openers.
        closed.insert(0, i % 3 == 0 ? "*" : i % 3 == 1 ? "**" : "](u)");
    }
    d.text(p, "x");
    d.block("paragraph", "after");
    // The figures add no markup of their own, so only the list marker and the quote marker prefix
    // the paragraph.
    EXPECT_EQ(write(d.doc), "- > " + opened + "x" + closed + "\n  > \n  \n\nafter\n");
}

TEST(MarkdownWrite, ReadingBackGivesTheSameElements) {
    const std::string inputs[] = {
        "# Title\n\nSome *emphasis*, **strong**, `code` and [a link](http://x/y).\n",
        "- one\n- two\n  - nested\n    > quoted\n\n1. first\n2. second\n",
        "> quote\n> > deeper\n>\n> ```c\n> int x;\n>\n> y\n> ```\n",
        "| h1 | h2 |\n|----|----|\n| *a* | `b` |\n| c \\| d | |\n",
        "snake_case_name and 1\\. not a list\n\n\\# not a heading\n",
        "line one  \nline two\n\n---\n\n![img](src.png)\n",
        "\t\\# tab\n\n\t\\~~~\n\n  - not a list\n",
        "- ```\n  code in item\n\n  more\n  ```\n- ~~~ lang\n  ```\n  ~~~\n",
        "a \\\\ b \\` c \\* d \\_ e \\[ f \\] g \\| h\n",
        "``` `x\ny\n```\n\n`` ` `` ```a`b``c```\n",
    };
    for (const std::string& input : inputs) {
        const Document first = read(input);
        const std::string out = write(first);
        const Document second = read(out);
        EXPECT_EQ(blocksOf(second), blocksOf(first)) << input << "\n--- written as ---\n" << out;
        // Writing the second reading must reproduce the first output exactly, so the written form
        // is a fixed point of read then write.
        EXPECT_EQ(write(second), out);
    }
}

}  // namespace
