#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codecs/HtmlCodec.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/model/Document.h"
#include "core/model/Value.h"
#include "tests/support/DocumentOutline.h"
#include "tests/support/ThreadTime.h"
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

const MarkdownCodec codec;

Document read(const std::string& text) {
    std::optional<Document> doc = codec.decode(text, nullptr);
    EXPECT_TRUE(doc.has_value()) << text;
    return doc.value_or(Document());
}

std::string write(const Document& doc) {
    std::optional<std::string> text = codec.encode(doc);
    EXPECT_TRUE(text.has_value());
    return text.value_or("<none>");
}

std::string blocksOf(const Document& doc) { return tree(doc, Path("/document")); }

// The same, neighbouring texts joined: reading gives a soft break as a text
// of its own.
std::string joinedOf(const Document& doc) { return tree(doc, Path("/document"), true); }

// A document under "/document" built element by element.
class Doc {
public:
    Doc() { doc.append(Path("/document"), "document"); }

    Path add(const Path& parent, const std::string& type) { return doc.addChild(parent, type); }
    Path add(const std::string& type) { return add(root, type); }
    void set(const Path& p, const std::string& name, Value v) {
        doc.element(p)->properties.insert_or_assign(name, skelvane::Property{std::move(v), {}, {}});
    }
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

// A link to `href` holding the text `text`.
void link(Doc& d, const Path& parent, const std::string& href, const std::string& text) {
    const Path l = d.add(parent, "link");
    d.set(l, "href", Value(href));
    d.text(l, text);
}

Value int32(int32_t i) { return rawScalar(DType::Int32, bytesOf({i})); }

// Markdown read, written: `written`, and that read back gives the same
// elements (neighbouring texts joined).
void expectWrittenAs(const std::string& markdown, const std::string& written) {
    const Document doc = read(markdown);
    const std::string out = write(doc);
    EXPECT_EQ(out, written) << markdown;
    EXPECT_EQ(joinedOf(read(out)), joinedOf(doc)) << markdown;
}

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
        EXPECT_EQ(write(d.doc), c.hashes + " T\n\np\n");
    }
}

TEST(MarkdownWrite, Blocks) {
    struct Case {
        std::string markdown;
        std::string written;
    };
    const Case cases[] = {
        {"## T\n\np\n", "## T\n\np\n"},
        {"- a\n- b", "- a\n\n- b\n"},
        {"1. a\n2. b", "1. a\n\n2. b\n"},
        {"> q", "> q\n>\n"},
        {"> a\n>\n> > b", "> a\n>\n> > b\n> >\n>\n"},
        {"- > q", "- > q\n  >\n"},
        {"***", "---\n"},
        {"~~~ js\nx\n\ny\n~~~", "```js\nx\n\ny\n```\n"},
        {"````\na```b\n````", "````\na```b\n````\n"},
        {"```\n```", "```\n```\n"},
        {"| a | b |\n|---|:-:|\n| 1 | 2 |", "| a | b |\n| --- | --- |\n| 1 | 2 |\n"},
        {"a\nb", "a b\n"},  // a soft break is a space
        {"a  \nb", "a  \nb\n"},
        {"`a` *b* **c** [d](e) ![f](g)", "`a` *b* **c** [d](e) ![f](g)\n"},
        {"``a`b``", "``a`b``\n"},
        {"`` `a ``", "`` `a ``\n"},
        // What reading takes in now: setext headings, indented code, lists
        // indented or starting past 1, reference links, autolinks, raw HTML,
        // titles, an unclosed fence.
        {"Title\n=====\n\nSub\n---", "# Title\n\n## Sub\n"},
        {"    C:\\Users\\x\n    >>> f(a_b)", "```\nC:\\Users\\x\n>>> f(a_b)\n```\n"},
        {" - a\n - b\n\n     - c", "- a\n\n- b\n\n  - c\n"},
        {"5. a\n6. b", "5. a\n\n6. b\n"},
        {"[docs][d] and ![i][d]\n\n[d]: https://e.org/x \"T\"",
         "[docs](https://e.org/x \"T\") and ![i](https://e.org/x \"T\")\n"},
        {"[a](<u v> 'say \"hi\"')", "[a](<u v> \"say \\\"hi\\\"\")\n"},
        {"<https://e.org/a_b> <a@b.org>", "https://e.org/a_b a@b.org\n"},
        {"see https://e.org/a; and http://localhost/ too", "see https://e.org/a; and http://localhost/ too\n"},
        // A backtick in a target or title is escaped: md4c would pair it
        // with a later one as a code span, and the link would be text.
        {"[e](\\`)[](\\` \"\\`\") `x`", "[e](\\`)[](\\` \"\\`\") `x`\n"},
        {"[x](<\\? >)[?>]() [y](<\\!-- a>)-->", "[x](<\\? >)[?>]() [y](<\\!-- a>)-->\n"},
        {"[x](a\\<b \"\\<!c d\") e>", "[x](a\\<b \"\\<!c d\") e>\n"},
        // Bare addresses stay bare where reading ends them where they end.
        {"(https://e.org/x), www.e.org/a_b. <https://e.org/y>x https://e.org/z*",
         "(https://e.org/x), www.e.org/a_b. <https://e.org/y>x <https://e.org/z>*\n"},
        {"<div align=\"center\">\n<img src=\"a.png\">\n</div>\n\ntext",
         "<div align=\"center\">\n<img src=\"a.png\">\n</div>\n\ntext\n"},
        {"a<br>b <kbd>C</kbd> <!-- x\ny -->", "a<br>b <kbd>C</kbd> <!-- x\ny -->\n"},
        {"```js\nunclosed", "```js\nunclosed\n```\n"},
        {"a\\\nb", "a  \nb\n"},
    };
    for (const Case& c : cases) expectWrittenAs(c.markdown, c.written);
}

// Text is escaped only where reading would take it as markup, and only
// before ASCII punctuation, where GitHub shows no backslash: a backslash
// before a letter, '~', "[ ]", '#' inside a line and bare URLs stay as they
// are.
TEST(MarkdownWrite, EscapesWhatReadingWouldTakeAsMarkup) {
    struct Case {
        std::string text;     // of a paragraph's one text element
        std::string written;  // without the final line feed
    };
    const Case cases[] = {
        // Line starts: headings, quotes, list items, breaks, fences.
        {"# x", "\\# x"},
        {"#x #5 ####### x", "#x #5 ####### x"},
        {"1. x", "1\\. x"},
        {"2) x", "2\\) x"},
        {"1234567890. x", "1234567890. x"},  // ten digits make no list item
        {"- x", "\\- x"},
        {"+ x", "\\+ x"},
        {"-x +y", "-x +y"},
        {"> x", "\\> x"},
        {"~~~", "\\~~~"},
        {"---", "\\---"},
        {"___", "\\___"},
        {"* * *", "\\* * *"},
        {"x # - 1. y", "x # - 1. y"},
        {"12", "12"},
        // Leading white space goes (reading drops it; four spaces would
        // make indented code).
        {"    # x", "\\# x"},
        {"\t12. x", "12\\. x"},
        // A line under another: no setext underline, no table delimiter row.
        {"Title\n===", "Title\n\\==="},
        {"Title\n--", "Title\n\\--"},
        {"a | b\n--- | ---", "a | b\n\\--- | ---"},
        {"a b\n:-:", "a b\n:-:"},
        {"x\n    code", "x\ncode"},
        // A link reference definition at a paragraph's start.
        {"[a]: b", "\\[a]: b"},
        {"[ ] task, [a] b", "[ ] task, [a] b"},
        // Inline constructs.
        {"a*b 2 * 3 a_b_c", "a\\*b 2 * 3 a_b_c"},
        {"_x_ *y*", "\\_x_ \\*y*"},
        {"\\`*_[]|", "\\\\\\`\\*\\_[]|"},
        {"[a](b) [c] (d) [#1](https://e.org/x", "[a]\\(b) [c] (d) [#1]\\(https\\://e.org/x"},
        {"C:\\Users\\x \\d+ \\n", "C:\\Users\\x \\d+ \\n"},
        {"a\\* b\\", "a\\\\* b\\\\"},
        {"&copy; &#123; &#x1F; &amp &x", "\\&copy; \\&#123; \\&#x1F; &amp &x"},
        // What would begin a bare address: the ':' of a URL's scheme, the
        // '.' of "www." (GitHub finds email addresses in the text as read,
        // escaped or not: see EmailAddressInTextReadsAsLink).
        {"<div>x</div> <https://e.org> <www.e.org> <!-- c -->",
         "\\<div>x\\</div> \\<https\\://e.org> \\<www\\.e.org> \\<!-- c -->"},
        {"a < b <= c", "a < b \\<= c"},
        {"<>l:> < l:> <\x0el:x> < b:", "\\<>l:> \\< l:> \\<\x0el:x> \\< b:"},
        {"~~x~~ ~y~ a~b", "~~x~~ ~y~ a~b"},
        {"http://` www.e.org http://localhost:80/ www.example HTTP://E.ORG",
         "http\\://\\` www\\.e.org http\\://localhost:80/ www\\.example HTTP\\://E.ORG"},
        {"see https://e.org/a_b_(c) www.e.org/_x xhttps://e.org (www.e.org",
         "see https\\://e.org/a_b_(c) www\\.e.org/\\_x xhttps://e.org (www\\.e.org"},
        // Unicode punctuation and letters beside a mark, as reading classes
        // them.
        {"a\u2014_b_ \u00e9_b_", "a\u2014\\_b_ \u00e9_b_"},
    };
    for (const Case& c : cases) {
        Doc d;
        d.block("paragraph", c.text);
        const std::string out = write(d.doc);
        EXPECT_EQ(out, c.written + "\n") << c.text;
        // It reads back, up to the white space that begins a line.
        std::string text = c.text;
        for (size_t at = 0; at != std::string::npos; at = text.find('\n', at + 1)) {
            const size_t from = text[at] == '\n' ? at + 1 : at;
            text.erase(from, std::min(text.find_first_not_of(" \t", from), text.size()) - from);
        }
        std::replace(text.begin(), text.end(), '\n', ' ');
        Doc back;
        back.block("paragraph", text);
        EXPECT_EQ(joinedOf(read(out)), joinedOf(back.doc)) << c.text;
    }
}

// GitHub finds email addresses in the text as read, escapes and entities
// decoded: a text that holds one comes back as a link, which Markdown cannot
// keep from it; in a link's text it stays text.
TEST(MarkdownWrite, EmailAddressInTextReadsAsLink) {
    Doc d;
    d.block("paragraph", "mail a.b@e.org now");
    const std::string out = write(d.doc);
    EXPECT_EQ(joinedOf(read(out)),
              "paragraph{\"mail \" link(href=\"mailto:a.b@e.org\"){\"a.b@e.org\"} \" now\"}");
    Doc inLink;
    link(inLink, inLink.add("paragraph"), "https://e.org", "mail a.b@e.org");
    EXPECT_EQ(joinedOf(read(write(inLink.doc))), joinedOf(inLink.doc));
}

// md4c takes '<', one byte and a scheme for an autolink, the '[' of a link
// too: a '<' that ends the text before a link is escaped.
TEST(MarkdownWrite, AngleBeforeLinkIsNoAutolink) {
    Doc d;
    const Path p = d.add("paragraph");
    d.text(p, "a <");
    link(d, p, "x", "l:>");
    const std::string out = write(d.doc);
    EXPECT_EQ(out, "a \\<[l:>](x)\n");
    EXPECT_EQ(joinedOf(read(out)), joinedOf(d.doc));
}

// A link whose text is its address is written as the bare address where
// GitHub takes it whole: not while a '[' written as text is open, nor where
// what follows would run on with it.
TEST(MarkdownWrite, BareAddressWhereGithubTakesItWhole) {
    struct Case {
        const char* before;
        const char* address;
        const char* after;
        const char* written;
    };
    const Case cases[] = {
        {"see ", "https://e.org/a", "; then", "see https://e.org/a; then\n"},
        {"see [1] ", "https://e.org/a", ".", "see [1] https://e.org/a.\n"},
        {"see [1 ", "https://e.org/a", "", "see [1 <https://e.org/a>\n"},
        {"see ", "http://localhost/", " now", "see http://localhost/ now\n"},
        {"(", "https://e.org/?a&b", "; c)", "([https\\://e.org/?a&b](https://e.org/?a&b); c)\n"},
        {"", "https://e.org/a;", "", "<https://e.org/a;>\n"},
    };
    for (const Case& c : cases) {
        Doc d;
        const Path p = d.add("paragraph");
        if (*c.before) d.text(p, c.before);
        link(d, p, c.address, c.address);
        if (*c.after) d.text(p, c.after);
        const std::string out = write(d.doc);
        EXPECT_EQ(out, c.written) << c.before << c.address;
        EXPECT_EQ(joinedOf(read(out)), joinedOf(d.doc)) << out;
    }
}

// A code span whose fence is three backticks, at the start of a line, opens
// no fenced code block: the rest of the line holds backticks, which the info
// text of such a fence may not.
TEST(MarkdownWrite, CodeSpanAtLineStartOpensNoFence) {
    for (const std::string lead : {"", "  ", "\t"}) {
        Doc d;
        const Path p = d.add("paragraph");
        if (!lead.empty()) d.text(p, lead);
        d.text(p, "a`b``c", "code");
        d.text(p, " x");
        const std::string out = write(d.doc);
        EXPECT_EQ(out, "```a`b``c``` x\n");
        EXPECT_EQ(joinedOf(read(out)), "paragraph{code(text=\"a`b``c\") \" x\"}");
    }
}

// An emphasis opening a paragraph with a space would be read as a list item
// when written "* " (and its text as the item's, here a fence): the space is
// written before the marks, where the paragraph's start drops it.
TEST(MarkdownWrite, EmphasisAtLineStartOpensNoListItem) {
    struct Case {
        std::string text, code;  // the emphasis holds the text, then the code span when not empty
        std::string written;
        bool same;  // reads back as written
    };
    const Case cases[] = {
        {" ~~~", "", "*~~~*\n", false},
        {"\tx", "", "*x*\n", false},
        {" ", "a``a", "*`a``a`*\n", false},
        {" a_b", "```", "*a_b` ``` `*\n", false},
        {"a", "", "*a*\n", true},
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
        EXPECT_EQ(blocksOf(*back).rfind("paragraph{", 0), 0u) << blocksOf(*back);
        if (c.same) {
            EXPECT_EQ(blocksOf(*back), blocksOf(d.doc));
        }
    }
}

TEST(MarkdownWrite, CodeBlockLanguageStartingWithBacktick) {
    const Document doc = read("~~~`x\ny\n~~~");
    const std::string out = write(doc);
    EXPECT_EQ(out, "~~~`x\ny\n~~~\n");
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
    EXPECT_EQ(out, "## a b   c\n\n| x y | `p\\|q r`[l](u\\|v) |\n| --- | --- |\n");
    EXPECT_EQ(blocksOf(read(out)),
              "heading(level=2){\"a b   c\"} table{tablerow(header=true){tablecell{\"x y\"} "
              "tablecell{code(text=\"p|q r\") link(href=\"u|v\"){\"l\"}}}}");
}

TEST(MarkdownWrite, TablesWithoutRowsAndRaggedRows) {
    Doc empty;
    empty.add("table");
    EXPECT_EQ(write(empty.doc), "");
    Doc ragged;
    const Path t = ragged.add("table");
    const Path r0 = ragged.add(t, "tablerow");
    ragged.block("tablecell", "a", r0);
    const Path r1 = ragged.add(t, "tablerow");
    ragged.block("tablecell", "1", r1);
    ragged.block("tablecell", "2", r1);
    ragged.add(r1, "tablecell");
    // The first row holds as many cells as the widest, which reading gives
    // every row.
    const std::string out = write(ragged.doc);
    EXPECT_EQ(out, "| a |  |  |\n| --- | --- | --- |\n| 1 | 2 |  |\n");
    EXPECT_EQ(blocksOf(read(out)), "table{tablerow(header=true){tablecell{\"a\"} tablecell tablecell} "
                                   "tablerow{tablecell{\"1\"} tablecell{\"2\"} tablecell}}");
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
    d.add(list, "item");  // an empty item writes its marker alone
    d.add("list");
    d.block("paragraph", "end");
    const std::string out = write(d.doc);
    EXPECT_EQ(out, "> n\n>\n\n**t**\n\ndef\n\nf\n\n*c*\n\n<b>raw</b>\n\n1. x\n\n2. \nend\n");
    EXPECT_EQ(joinedOf(read(out)), "blockquote{paragraph{\"n\"}} paragraph{strong{\"t\"}} paragraph{\"def\"} "
                                   "paragraph{\"f\"} paragraph{emphasis{\"c\"}} "
                                   "paragraph{rawHtml(text=\"<b>\") \"raw\" rawHtml(text=\"</b>\")} "
                                   "list(ordered=true){item{paragraph{\"x\"}} item} paragraph{\"end\"}");
}

// Nesting far deeper than reading makes: figures, list items and quotes
// around a paragraph of nested emphasis, strong and links. Each span opens
// with one mark (two for a strong) and closes with the same, in mirror order.
TEST(MarkdownWrite, WritesDeepNesting) {
    constexpr int kDepth = 500;
    static const char* const kTypes[] = {"emphasis", "strong", "link"};
    Doc d;
    Path p = d.root;
    for (int i = 0; i < kDepth; ++i) p = d.add(p, "figure");
    p = d.add(d.add(p, "list"), "item");
    p = d.add(d.add(p, "blockquote"), "paragraph");
    for (int i = 0; i < kDepth; ++i) {
        p = d.add(p, kTypes[i % 3]);
        if (i % 3 == 2) d.set(p, "href", Value("u"));
    }
    d.text(p, "x");
    d.block("paragraph", "after");
    const std::string out = write(d.doc);
    const std::string head = "- > ", tail = "\n  >\n\nafter\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    ASSERT_GE(out.size(), head.size() + tail.size());
    ASSERT_EQ(out.substr(out.size() - tail.size()), tail);
    const std::string spans = out.substr(head.size(), out.size() - head.size() - tail.size());
    const size_t x = spans.find('x');
    ASSERT_NE(x, std::string::npos);
    std::string closed;
    size_t at = 0;
    for (int i = 0; i < kDepth; ++i) {
        const size_t n = i % 3 == 2 ? 1 : i % 3 == 1 ? 2 : 1;
        ASSERT_LE(at + n, x);
        const std::string open = spans.substr(at, n);
        at += n;
        if (i % 3 == 2) {
            EXPECT_EQ(open, "[");
            closed.insert(0, "](u)");
        } else {
            EXPECT_TRUE(open == std::string(n, '*') || open == std::string(n, '_')) << i << ": " << open;
            closed.insert(0, open);
        }
    }
    EXPECT_EQ(at, x);
    EXPECT_EQ(spans.substr(x + 1), closed);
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
        EXPECT_EQ(joinedOf(second), joinedOf(first)) << input << "\n--- written as ---\n" << out;
        EXPECT_EQ(write(second), out);
    }
}

// Emphasis and strong are written with marks that reading gives back: a span
// inside another takes the other mark, an emphasis inside a strong the
// strong's own unless that ends the strong, and a span whose text holds a
// mark (escaped text, a code span, an image source) the other one.
TEST(MarkdownWrite, SpanMarksReadBack) {
    struct Case {
        std::string markdown, written;
    };
    const Case cases[] = {
        {"_**W**_: x", "*__W__*: x\n"},
        {"*a _b_ c*", "*a _b_ c*\n"},
        {"_x*y_", "*x\\*y*\n"},
        // A '*' in a target inside a span may pair with the span's marks.
        {"_a `*` b_ and _![i](a*b)_", "*a `*` b* and *![i](a\\*b)*\n"},
        {"_[a](u*v \"t*\") b_", "*[a](u\\*v \"t\\*\") b*\n"},
        {"**a *b* c**", "**a _b_ c**\n"},
        {"__a *b*__", "**a _b_**\n"},
        {"***x* y**", "**_x_ y**\n"},
        {"**a _b *c* d_ e**", "**a _b *c* d_ e**\n"},
        {"__x *a* **b** y__", "**x _a_ __b__ y**\n"},
        // Emphases side by side in a strong, and one in the strong holding
        // two side by side: none may put two of the strong's marks together.
        {"__*a**b* _*c**d*_ x__", "**_a\\*\\*b_ _*c\\*\\*d*_ x**\n"},
    };
    for (const Case& c : cases) expectWrittenAs(c.markdown, c.written);
}

// The first line of a list item is written behind the item's marker, and
// behind the markers of the items around it that open on the same line:
// each reader of a quote or item reads the line behind the markers inside
// it, so "*\t*" behind "- * " is read by the outer item as "*  *\t*", a
// thematic break. The marks of text are escaped, so such a line is text.
TEST(MarkdownWrite, ItemMarkersCountTowardRuleLikeLines) {
    struct Case {
        std::string markdown, written;
    };
    const Case cases[] = {
        {"- -  * *", "- * - * \n"},
        {"- - *\t*", "- * - * \n"},
        {"1. - - *\t*", "1. - * - * \n"},
        {"- - _ _", "- * _ _\n"},
        {"- - x\n\n  *\t*", "- * x\n\n  - * \n"},
        {"- *\t*", "- * - \n"},
        {"- > *\t*", "- > - * \n"},
        {"* - **", "- * \\**\n"},  // "* **" would be a break in the outer item
        {"- a\n  - b\n\n  c", "- a\n\n  - b\n\n  c\n"},
    };
    for (const Case& c : cases) {
        const Document doc = read(c.markdown);
        const std::string out = write(doc);
        EXPECT_EQ(out, c.written) << c.markdown;
        const Document back = read(out);
        EXPECT_EQ(tree(back, Path("/document"), true), tree(doc, Path("/document"), true))
            << c.markdown << "\n--- written as ---\n" << out;
        EXPECT_EQ(write(back), out) << c.markdown;
    }
}

// Built documents that the Markdown of the writer used to merge or split:
// neighbouring lists of one kind (the second takes the other marker of its
// kind), and a code span holding a line feed (written as a space: reading
// sees one line at a time).
TEST(MarkdownWrite, BuiltListsAndCodeSpans) {
    Doc d;
    for (int ordered : {0, 0, 0, 1, 1}) {
        const Path list = d.add("list");
        d.set(list, "ordered", Value(bool(ordered)));
        d.block("paragraph", std::to_string(ordered), d.add(list, "item"));
    }
    const Path p = d.add("paragraph");
    d.text(p, "a\nb", "code");
    d.text(p, " ");
    d.text(p, "\n`x", "code");
    const std::string out = write(d.doc);
    EXPECT_EQ(out, "- 0\n\n* 0\n\n- 0\n\n1. 1\n\n1) 1\n\n`a b` `` `x``\n");
    EXPECT_EQ(
        blocksOf(read(out)),
        "list(ordered=false){item{paragraph{\"0\"}}} list(ordered=false){item{paragraph{\"0\"}}} "
        "list(ordered=false){item{paragraph{\"0\"}}} list(ordered=true){item{paragraph{\"1\"}}} "
        "list(ordered=true){item{paragraph{\"1\"}}} paragraph{code(text=\"a b\") \" \" code(text=\" `x\")}");
}

// Code spans side by side: reading cannot tell where one ends and the next
// begins, so their texts are written in one span, which reads back holding
// them unchanged; empty code spans, and what writes nothing between them,
// are left out.
TEST(MarkdownWrite, CodeSpansSideBySideAreOneSpan) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> inlines;  // type, text
        std::string written;
        std::string readBack;
    };
    const Case cases[] = {
        {{{"code", "a"}, {"code", "b"}}, "`ab`", "code(text=\"ab\")"},
        {{{"code", "a`b"}, {"code", "`x"}}, "``a`b`x``", "code(text=\"a`b`x\")"},
        {{{"code", "a"}, {"text", ""}, {"code", ""}, {"emphasis", ""}, {"code", "b"}, {"text", "c"}},
         "`ab`c", "code(text=\"ab\") \"c\""},
        {{{"code", "`"}, {"code", "`"}}, "` `` `", "code(text=\"``\")"},
        {{{"text", "a"}, {"code", ""}}, "a", "\"a\""},
    };
    for (const Case& c : cases) {
        Doc d;
        const Path p = d.add("paragraph");
        for (const auto& [type, text] : c.inlines) {
            if (type == "emphasis") d.add(p, type);
            else d.text(p, text, type);
        }
        const std::string out = write(d.doc);
        EXPECT_EQ(out, c.written + "\n");
        EXPECT_EQ(tree(read(out), p), c.readBack) << out;
    }
}

// HTML read, written as Markdown and read back gives the same elements, the
// texts equal up to the white space that Markdown folds (a line feed reads
// back as a space); what Markdown cannot hold at all (an empty emphasis, a
// line break inside a span, a code block's language over two lines) comes
// back as near as it can.
TEST(MarkdownWrite, HtmlReadsBackAfterMarkdown) {
    struct Case {
        std::string html;
        std::string markdown;  // as written
        std::string readBack;  // the Markdown read back, neighbouring texts joined
    };
    const Case cases[] = {
        // Line feeds inside emphasis, strong and links: spans are read on
        // one line.
        {"<p><em>a\nb</em> c <strong>d\ne</strong> <a href=\"u\">f\ng</a></p>", "*a b* c **d e** [f g](u)",
         "paragraph{emphasis{\"a b\"} \" c \" strong{\"d e\"} \" \" link(href=\"u\"){\"f g\"}}"},
        {"<p>x <em>a\n<b>b\nc</b></em>\ny</p>", "x *a __b c__*\ny",
         "paragraph{\"x \" emphasis{\"a \" strong{\"b c\"}} \" y\"}"},
        // Spaces before a line feed of the text are no line break.
        {"<p>a  \nb</p>", "a\nb", "paragraph{\"a b\"}"},
        // An empty target before a title is written "<>", else reading
        // takes the title for the target.
        {"<p><a href=\"\" title=\"t\">l</a> <img src=\"\" alt=\"a\" title=\"u\"></p>",
         "[l](<> \"t\") ![a](<> \"u\")",
         "paragraph{link(href=\"\" title=\"t\"){\"l\"} \" \" image(alt=\"a\" src=\"\" title=\"u\")}"},
        {"<ul><li>a  \nb</li></ul>", "- a\n  b", "list(ordered=false){item{paragraph{\"a b\"}}}"},
        // Carriage returns and line feeds around an empty line: one paragraph.
        {"<p>a\r\n\r\nb</p>", "a\nb", "paragraph{\"a b\"}"},
        // A line break: in a paragraph it ends the line; in a span, a
        // heading or a cell it is a space.
        {"<p><em>a<br>b</em> c<br>d</p>", "*a b* c  \nd",
         "paragraph{emphasis{\"a b\"} \" c\" linebreak \"d\"}"},
        {"<h2>T<br>u </h2>", "## T   u", "heading(level=2){\"T   u\"}"},
        // White space right after a line break begins a line, which reading
        // takes it off.
        {"<p>T<br>\nx</p>", "T  \nx", "paragraph{\"T\" linebreak \"x\"}"},
        // White space before a line break reads as nothing. A line break
        // that begins a paragraph or follows another is a backslash alone on
        // its line.
        {"<p>\n<br>x</p>", "\\\nx", "paragraph{linebreak \"x\"}"},
        // A span inside a word within a span of its kind: the outer one
        // takes the other mark, so their marks do not pair up.
        {"<p><em>ab<em>cd</em>ef</em> <strong>x<strong>y</strong>z</strong></p>", "_ab*cd*ef_ __x**y**z__",
         "paragraph{emphasis{\"ab\" emphasis{\"cd\"} \"ef\"} \" \" strong{\"x\" strong{\"y\"} \"z\"}}"},
        {"<p><br>\u00a0t</p>", "\\\n\u00a0t", "paragraph{linebreak \"\u00a0t\"}"},
        // A span inside a word two spans deep: the marks of the spans around
        // it are chosen so that none of them pairs with its opening mark.
        {"<p>a <em>b <em>c<em>d</em> e</em> f</em></p>", "a _b _c*d* e_ f_",
         "paragraph{\"a \" emphasis{\"b \" emphasis{\"c\" emphasis{\"d\"} \" e\"} \" f\"}}"},
        // A span inside a word holding one of its kind right after a letter:
        // only '*' stands inside a word, and the inner '*' would close the
        // outer span. One of them is written as its text; a span that ends
        // a span of the other kind joins its closing run ("z***").
        {"<p>v<i>s<i>t</i>t</i></p>", "vs*t*t", "paragraph{\"vs\" emphasis{\"t\"} \"t\"}"},
        {"<p>v<b>s<b>t</b>t</b> <i>x<b>y<i>z</i></b></i></p>", "vs**t**t _x**y*z***_",
         "paragraph{\"vs\" strong{\"t\"} \"t \" emphasis{\"x\" strong{\"y\" emphasis{\"z\"}}}}"},
        // Beside another span, whose marks its own must differ from, such a
        // span may find no mark; the span before then finds none that may
        // close before a letter either: both are written as their text.
        {"<p><b>a</b><i>a</i><i>a<i>a</i>a</i></p>", "**a**aa*a*a",
         "paragraph{strong{\"a\"} \"aa\" emphasis{\"a\"} \"a\"}"},
        // White space that ends a span in a heading stays between it and
        // what follows.
        {"<h2><a href=w><em>g\n</em>x</a></h2>", "## [*g* x](w)",
         "heading(level=2){link(href=\"w\"){emphasis{\"g\"} \" x\"}}"},
        {"<p>a<br>\n<br>x</p>", "a  \n\\\nx", "paragraph{\"a\" linebreak linebreak \"x\"}"},
        // In a span a line break is a space: a backslash before it stays
        // as it would before a space.
        {"<p><em>a\\<br>b</em></p>", "*a\\ b*", "paragraph{emphasis{\"a\\ b\"}}"},
        // Spans side by side: the first takes '_', which a '_' inside a word
        // of its text cannot close, so that the second may take '*'.
        {"<p><em>y_v</em><strong>a</strong>a</p>", "_y_v_**a**a",
         "paragraph{emphasis{\"y_v\"} strong{\"a\"} \"a\"}"},
        {"<p><em>d_f</em><em>\u00e9</em>\u00e9</p>", "_d_f_*\u00e9*\u00e9",
         "paragraph{emphasis{\"d_f\"} emphasis{\"\u00e9\"} \"\u00e9\"}"},
        // White space at either end of a cell is left out: reading trims it.
        {"<table><tr><td> </td><td> a </td></tr></table>", "|  | a |\n| --- | --- |",
         "table{tablerow(header=true){tablecell tablecell{\"a\"}}}"},
        // Spans around white space alone, which would make a thematic break.
        {"<p><b> </b></p>", "", ""},
        // Spans that begin with white space and hold a '_': the white space
        // before the marks, where a line's start drops it.
        {"<p><em> my_var</em> is set</p>", "*my_var* is set", "paragraph{emphasis{\"my_var\"} \" is set\"}"},
        {"<p>x<em> my_var</em> is set</p>", "x *my_var* is set",
         "paragraph{\"x \" emphasis{\"my_var\"} \" is set\"}"},
        {"<p>a<em> </em>b <em>c </em>d</p>", "a b *c* d", "paragraph{\"a b \" emphasis{\"c\"} \" d\"}"},
        {"<p><em>\nmy_var</em> is set</p>", "*my_var* is set", "paragraph{emphasis{\"my_var\"} \" is set\"}"},
        {"<p><strong> my_var </strong>is set</p>", "**my_var** is set",
         "paragraph{strong{\"my_var\"} \" is set\"}"},
        {"<p>a<br><i>\tb_c</i> <em> d_e</em></p>", "a  \n*b_c*  *d_e*",
         "paragraph{\"a\" linebreak emphasis{\"b_c\"} \"  \" emphasis{\"d_e\"}}"},
        {"<ul><li><em> my_var</em></li></ul>", "- *my_var*",
         "list(ordered=false){item{paragraph{emphasis{\"my_var\"}}}}"},
        {"<figure><figcaption> a_b</figcaption></figure>", "*a_b*", "paragraph{emphasis{\"a_b\"}}"},
        // Item markers on the line of spans around white space.
        {"<ul><li><ul><li><p><em> </em></p></li></ul></li></ul>", "- * ",
         "list(ordered=false){item{list(ordered=false){item}}}"},
        {"<ul><li><ul><li><p><em>\t</em></p></li></ul></li></ul>", "- * ",
         "list(ordered=false){item{list(ordered=false){item}}}"},
        // Empty spans and code spans cannot be read back and are left out.
        {"<p>a<i></i>b<code></code><b><i></i></b></p>", "ab", "paragraph{\"ab\"}"},
        // Terms and captions: strong and emphasis spans, with what they hold
        // on one line; nothing when they hold nothing.
        {"<dl><dt>t\nu</dt><dd>d</dd></dl><figure><figcaption></figcaption></figure>", "**t u**\n\nd",
         "paragraph{strong{\"t u\"}} paragraph{\"d\"}"},
        {"<figure><figcaption>a <em>b</em></figcaption></figure>", "*a _b_*",
         "paragraph{emphasis{\"a \" emphasis{\"b\"}}}"},
        // Code blocks: every closing tag up to "</pre>" is skipped, a break
        // is a line feed; a language is one line.
        {"<div><pre>a<div>b</div>c</pre></div>", "```\na\nb\nc\n```",
         "codeblock(language=\"\" text=\"a\nb\nc\")"},
        {"<pre>a<br>b</pre>", "```\na\nb\n```", "codeblock(language=\"\" text=\"a\nb\")"},
        {"<pre><code class=\"language-a\nb\">x</code></pre>", "```a b\nx\n```",
         "codeblock(language=\"a b\" text=\"x\")"},
        // A code block in an item: a line of white space only keeps it, and
        // a tab that begins a line is kept past the item's indentation.
        {"<ul><li><pre>a\n \n\tb</pre></li></ul>", "- ```\n  a\n   \n  \tb\n  ```",
         "list(ordered=false){item{codeblock(language=\"\" text=\"a\n \n\tb\")}}"},
        // Lists with what writes nothing but blank lines between them: the
        // second takes the other marker, so that it does not go on with the
        // first.
        {"<ol><li>a</li></ol><ul></ul><table></table><dl></dl><figure></figure><ol><li>b</li></ol>",
         "1. a\n\n1) b",
         "list(ordered=true){item{paragraph{\"a\"}}} list(ordered=true){item{paragraph{\"b\"}}}"},
    };
    const skelvane::codecs::HtmlCodec html;
    for (const Case& c : cases) {
        const std::optional<Document> doc = html.decode(c.html, nullptr);
        ASSERT_TRUE(doc.has_value()) << c.html;
        const std::string out = write(*doc);
        EXPECT_EQ(out, c.markdown.empty() ? "" : c.markdown + "\n") << c.html;
        EXPECT_EQ(tree(read(out), Path("/document"), true), c.readBack) << c.html;
    }
}

// A table whose first row holds only '-', ':' and white space would be read
// as a paragraph; a '\' before its first '-' keeps it a row.
TEST(MarkdownWrite, HeaderRowOfDashes) {
    const Document doc = read("| \\- | :\\-: |\n|---|---|\n| 1 |");
    EXPECT_EQ(blocksOf(doc),
              "table{tablerow(header=true){tablecell{\"-\"} tablecell{\":-:\"}} tablerow{tablecell{\"1\"} "
              "tablecell}}");
    const std::string out = write(doc);
    EXPECT_EQ(out, "| \\- | :-: |\n| --- | --- |\n| 1 |  |\n");
    EXPECT_EQ(blocksOf(read(out)), blocksOf(doc));
}

// A code block text that ends in a line feed keeps it; other texts are
// written as before.
TEST(MarkdownWrite, CodeBlockTextEndingInLineFeed) {
    struct Case {
        std::string text, written;
    };
    const Case cases[] = {
        {"x\n", "```\nx\n\n```\n"},
        {"x\n\n", "```\nx\n\n\n```\n"},
        {"\n", "```\n\n```\n"},  // line feeds alone are blank lines
        {"\n\n", "```\n\n\n```\n"},
        {"\r", "```\n\n```\n"},
        {"x", "```\nx\n```\n"},
        {"", "```\n```\n"},
        {"x\r\ny\r", "```\nx\ny\n\n```\n"},  // a carriage return ends a line as a line feed does
    };
    for (const Case& c : cases) {
        Doc d;
        const Path b = d.add("codeblock");
        d.set(b, "text", Value(c.text));
        d.set(b, "language", Value(std::string()));
        const std::string out = write(d.doc);
        EXPECT_EQ(out, c.written);
        Doc back;
        const Path b2 = back.add("codeblock");
        std::string text = c.text;
        for (size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', cr)) {
            if (cr + 1 < text.size() && text[cr + 1] == '\n') text.erase(cr, 1);
            else text[cr] = '\n';
        }
        back.set(b2, "text", Value(text));
        back.set(b2, "language", Value(std::string()));
        EXPECT_EQ(blocksOf(read(out)), blocksOf(back.doc)) << out;
    }
}

// Markdown of the constructs above, and of others that reading makes but the
// writer used to lose: written and read back, it gives the same elements
// (neighbouring texts compared joined, as a soft break is written as a
// space), and written again the same text.
// What the earlier reading could not take back now reads back: targets
// with parentheses or blanks, brackets in link texts and alt texts, marks
// inside spans and text, linked images; and trailing blanks of a paragraph
// are left out rather than written as lines of carriage returns.
TEST(MarkdownWrite, WrittenInlinesReadBack) {
    struct Case {
        const char* name;
        void (*build)(Doc&, const Path&);
        std::string written;
    };
    const Case cases[] = {
        {"target with ')'", [](Doc& d, const Path& p) { link(d, p, "x)y", "p"); }, "[p](<x)y>)\n"},
        {"target with a blank", [](Doc& d, const Path& p) { link(d, p, "a b", "p"); }, "[p](<a b>)\n"},
        {"target with balanced parentheses", [](Doc& d, const Path& p) { link(d, p, "Foo_(bar)", "w"); },
         "[w](Foo_(bar))\n"},
        {"target with angle brackets and a backslash",
         [](Doc& d, const Path& p) { link(d, p, "<a\\b>", "w"); }, "[w](<\\<a\\b\\>>)\n"},
        {"link text with ']'", [](Doc& d, const Path& p) { link(d, p, "u", "a]b[c"); }, "[a\\]b\\[c](u)\n"},
        {"image alt with ']' and source with '('",
         [](Doc& d, const Path& p) {
             const Path i = d.add(p, "image");
             d.set(i, "alt", Value("a]b`c\\d"));
             d.set(i, "src", Value("x(y.png"));
         },
         "![a\\]b\\`c\\d](<x(y.png>)\n"},
        {"linked image",
         [](Doc& d, const Path& p) {
             const Path l = d.add(p, "link");
             d.set(l, "href", Value("ci.html"));
             const Path i = d.add(l, "image");
             d.set(i, "alt", Value("CI"));
             d.set(i, "src", Value("badge.svg"));
         },
         "[![CI](badge.svg)](ci.html)\n"},
        {"emphasis holding both marks", [](Doc& d, const Path& p) { d.text(d.add(p, "emphasis"), "a_b*"); },
         "*a_b\\**\n"},
        {"strong inside a word",
         [](Doc& d, const Path& p) {
             d.text(p, "a");
             d.text(d.add(p, "strong"), "b");
             d.text(p, "c");
         },
         "a**b**c\n"},
        {"text with marks", [](Doc& d, const Path& p) { d.text(p, "snake_case * 2 * 3 **x**"); },
         "snake_case * 2 * 3 \\*\\*x**\n"},
    };
    for (const Case& c : cases) {
        Doc d;
        c.build(d, d.add("paragraph"));
        const std::string out = write(d.doc);
        EXPECT_EQ(out, c.written) << c.name;
        EXPECT_EQ(blocksOf(read(out)), blocksOf(d.doc)) << c.name << "\n--- written as ---\n" << out;
    }
    // Blank text at a paragraph's end, or lines of it inside, write no
    // carriage return; reading folds them as the writer leaves them.
    const struct {
        std::string text, written, readBack;
    } blanks[] = {
        {"a    ", "a\n", "paragraph{\"a\"}"},
        {"a  \n\n \t\nb", "a\nb\n", "paragraph{\"a b\"}"},
        {"\n\nb", "b\n", "paragraph{\"b\"}"},
        {"a\r# b\r\n- c", "a\n\\# b\n\\- c\n", "paragraph{\"a # b - c\"}"},
    };
    for (const auto& b : blanks) {
        Doc d;
        d.block("paragraph", b.text);
        const std::string out = write(d.doc);
        EXPECT_EQ(out, b.written) << b.text;
        EXPECT_EQ(out.find('\r'), std::string::npos);
        EXPECT_EQ(joinedOf(read(out)), b.readBack) << b.text;
    }
    // A carriage return that ends a span's text is white space to the
    // delimiter rules: it goes after the closing marks, so they close.
    Doc d;
    const Path p = d.add("paragraph");
    d.text(p, "a ");
    d.text(d.add(p, "strong"), "b\r");
    d.text(p, "c");
    const std::string out = write(d.doc);
    EXPECT_EQ(out, "a **b** c\n");
    EXPECT_EQ(joinedOf(read(out)), "paragraph{\"a \" strong{\"b\"} \" c\"}");
}

// Documents holding what reading now gives, and text that would read as a
// construct: written, and read back as the same elements.
TEST(MarkdownWrite, ConstructsReadBack) {
    struct Case {
        const char* name;
        void (*build)(Doc&);
        std::string written;
    };
    const Case cases[] = {
        {"link and image titles",
         [](Doc& d) {
             const Path p = d.add("paragraph");
             const Path l = d.add(p, "link");
             d.set(l, "href", Value("u"));
             d.set(l, "title", Value("a \"q\" \\*&amp;"));
             d.text(l, "t");
             d.text(p, " ");
             const Path i = d.add(p, "image");
             d.set(i, "alt", Value("a*b"));
             d.set(i, "src", Value("s"));
             d.set(i, "title", Value("T"));
         },
         "[t](u \"a \\\"q\\\" \\\\\\*&amp;amp;\") ![a\\*b](s \"T\")\n"},
        {"autolink",
         [](Doc& d) {
             link(d, d.add("paragraph"), "https://e.org/a_b", "https://e.org/a_b");
             link(d, d.add("paragraph"), "https://e.org/a_", "https://e.org/a_");
             link(d, d.add("paragraph"), "http://www.e.org", "www.e.org");
             link(d, d.add("paragraph"), "https://www.e.org", "www.e.org");
         },
         "https://e.org/a_b\n\n<https://e.org/a_>\n\nwww.e.org\n\n[www\\.e.org](https://www.e.org)\n"},
        {"list start",
         [](Doc& d) {
             for (int32_t start : {5, 0, 1, 999999999}) {
                 const Path l = d.add("list");
                 d.set(l, "ordered", Value(true));
                 if (start != 1) d.set(l, "start", int32(start));
                 d.block("paragraph", "a", d.add(l, "item"));
                 d.block("paragraph", "b", d.add(l, "item"));
             }
         },
         "5. a\n\n6. b\n\n0) a\n\n1) b\n\n1. a\n\n2. b\n\n999999999) a\n\n999999999) b\n"},
        {"task-like item",
         [](Doc& d) {
             const Path l = d.add("list");
             d.set(l, "ordered", Value(false));
             d.block("paragraph", "[ ] todo", d.add(l, "item"));
         },
         // GitHub would show a check box.
         "- \\[ ] todo\n"},
        {"break first in an item of an item",
         [](Doc& d) {
             const Path outer = d.add("list");
             d.set(outer, "ordered", Value(false));
             const Path inner = d.add(d.add(outer, "item"), "list");
             d.set(inner, "ordered", Value(false));
             const Path item = d.add(inner, "item");
             d.add(item, "thematicBreak");
             d.block("paragraph", "x", item);
         },
         "- * \n    ---\n    x\n"},
        {"raw HTML, block and inline",
         [](Doc& d) {
             d.text(d.root, "<details>\n<summary>S</summary>\n\n- x\n</details>", "rawHtml");
             const Path p = d.add("paragraph");
             d.text(p, "a");
             d.text(p, "<span\nclass=\"x\">", "rawHtml");
             d.text(p, "b");
             d.text(p, "</span>", "rawHtml");
         },
         "<details>\n<summary>S</summary>\n\n- x\n</details>\n\na<span\nclass=\"x\">b</span>\n"},
        {"heading ending in '#'",
         [](Doc& d) {
             d.set(d.block("heading", "a #"), "level", int32(1));
             d.set(d.block("heading", "#"), "level", int32(1));
         },
         "# a \\#\n\n# \\#\n"},
        {"code block info with a backtick and an entity",
         [](Doc& d) {
             const Path b = d.add("codeblock");
             d.set(b, "language", Value("a`b &amp;"));
             d.set(b, "text", Value("~~~\nx"));
         },
         "~~~~a`b &amp;amp;\n~~~\nx\n~~~~\n"},
    };
    for (const Case& c : cases) {
        Doc d;
        c.build(d);
        const std::string out = write(d.doc);
        EXPECT_EQ(out, c.written) << c.name;
        const Document back = read(out);
        if (std::string(c.name) == "raw HTML, block and inline") {
            // The block reads back as the HTML block it is, the inline
            // markup as itself.
            EXPECT_EQ(
                joinedOf(back),
                "rawHtml(text=\"<details>\n<summary>S</summary>\") "
                "list(ordered=false){item{paragraph{\"x\"}}} "
                "rawHtml(text=\"</details>\") paragraph{\"a\" rawHtml(text=\"<span\nclass=\"x\">\") \"b\" "
                "rawHtml(text=\"</span>\")}")
                << out;
            continue;
        }
        EXPECT_EQ(joinedOf(back), joinedOf(d.doc)) << c.name << "\n--- written as ---\n" << out;
        EXPECT_EQ(write(back), out) << c.name;
    }
}

// Two code spans that end up side by side when the marks of a span between
// them are left out read back as two: the spans at the edges of that span
// are written plain first, so that it keeps its marks.
TEST(MarkdownWrite, CodeSpansMadeAdjacentStayApart) {
    const skelvane::codecs::HtmlCodec html;
    const std::optional<Document> doc =
        html.decode("<p><em><strong><em>#</em><code>a</code></strong><code>b</code></em></p>", nullptr);
    ASSERT_TRUE(doc.has_value());
    const std::string out = write(*doc);
    EXPECT_EQ(out, "_**#`a`**`b`_\n");
    EXPECT_EQ(joinedOf(read(out)), "paragraph{emphasis{strong{\"#\" code(text=\"a\")} code(text=\"b\")}}");
}

TEST(MarkdownWrite, RoundTripFixtures) {
    const std::string inputs[] = {
        "_**W**_: x\n\n*a _b_ c*\n\n_x*y_ `a*b` __c *d*__\n",
        "| \\- |\n|---|\n| 1 |\n",
        "```\nx\n\n```\n\n```\na\r\r\n\r\r\n```\n",
        "- a\n\n* b\n+ c\n\n1. d\n1) e\n",
        "- * * *\n- - ___\n",                // breaks inside items
        "- - * * \n\n+ - - x\n",               // items that open on one line
        "- \n\n>\n\n1. \n",                 // an empty item, an empty quote
        "10. a\n   x\n\n- b\n x\n",          // a paragraph after a list, indented
        "`  a  ` `a``b`\n\n`a``b` c\n",       // spaces inside a code span; a short fence at a line start
        "x\\![a](b) \\![c](d)\n",
        "| \\ 0 | \\\t1 |\n|---|---|\n",     // white space that begins a cell
        "*\tx* y\n\n  * x* y\n",               // an emphasis at a line start that is no list item
        "a\n\\* b* c\n",
        "# *a* __b__ `c`\n\n> - [*l*](u*v) ![i](s_t)\n",
        "**a _b*c*  d_ e'*\n",                // a span inside a word, two spans deep
        "_[_*_*_*]()_\n",                     // spans inside a link inside a span
        std::string("_`*a*\0_\n", 8),           // a span's text that begins with a NUL byte after a span
        // Found by the fuzz target:
        "** \t_*_*_*_*\n",                    // spans side by side before text of a mark
        "* - **\n\n- - _c _\n",               // item markers and rule-like text
        "**a***a***a**a**\n",                 // a strong and an emphasis side by side
        "* - \n  \n  ```\n  x\n  ```\n",      // an empty nested item, then a block in the item
        "*L*a***a**m[a }***a**\n",             // text ending in a mark right before a span
        "x*\xa3*y\n",                          // a span holding a byte of no UTF-8 sequence
    };
    for (const std::string& input : inputs) {
        const Document first = read(input);
        const std::string out = write(first);
        const Document second = read(out);
        EXPECT_EQ(tree(second, Path("/document"), true), tree(first, Path("/document"), true))
            << input << "\n--- written as ---\n" << out;
        EXPECT_EQ(write(second), out) << input;
    }
}

}  // namespace

namespace {

// The thread's seconds for one save of `doc`, repeated until 50 ms have
// passed (the clock counts in ticks of a few milliseconds).
double saveSeconds(const Document& doc) {
    const double start = skelvane::test::threadUserSeconds();
    double spent = 0;
    int saves = 0;
    do {
        EXPECT_TRUE(codec.encode(doc).has_value());
        ++saves;
        spent = skelvane::test::threadUserSeconds() - start;
    } while (spent < 0.05);
    return spent / saves;
}

// Strong elements nested deep around next to no text, whose marks cannot
// all read back, are tried again within a budget that counts the spans
// walked again, not only the bytes written: saving them costs about what
// saving as many strong elements side by side does (it took thousands of
// times as long when a try again of an outer span walked all the spans
// inside it for a few bytes).
TEST(MarkdownWrite, DeeplyNestedSpansCostLikeFlatOnes) {
    const skelvane::codecs::HtmlCodec html;
    constexpr int kDepth = 180;
    std::string nested = "<p><a href=\"\">x<b>\xC3\x9D>";
    for (int i = 0; i < kDepth; ++i) nested += i == 60 ? "<b>+" : "<b>";
    nested += "</a></p>";
    std::string flat = "<p><a href=\"\">x";
    for (int i = 0; i < kDepth; ++i) flat += "<b>a</b>";
    flat += "</a></p>";
    const std::optional<Document> deep = html.decode(nested, nullptr), wide = html.decode(flat, nullptr);
    ASSERT_TRUE(deep && wide);
    double deepSeconds = 1e9, wideSeconds = 1e9;
    for (int i = 0; i < 3; ++i) {
        deepSeconds = std::min(deepSeconds, saveSeconds(*deep));
        wideSeconds = std::min(wideSeconds, saveSeconds(*wide));
    }
    EXPECT_LT(deepSeconds, 30 * wideSeconds) << deepSeconds << " s nested, " << wideSeconds << " s side by side";
}

}  // namespace
