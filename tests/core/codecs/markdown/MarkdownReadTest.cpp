#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/codecs/FileCodecs.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/model/Document.h"
#include "core/util/PathBudget.h"
#include "tests/support/DeepPathShapes.h"
#include "tests/support/DocumentOutline.h"
#include "tests/support/MarkdownReadCost.h"

namespace {

using skelvane::CodecImpl;
using skelvane::Document;
using skelvane::ParseError;
using skelvane::Path;
using skelvane::codecs::kMaxMarkdownDepth;
using skelvane::codecs::MarkdownCodec;
using skelvane::test::outline;

const MarkdownCodec codec;

Document decode(const std::string& text) {
    ParseError error{7, 7, "untouched"};
    std::optional<Document> doc = codec.decode(text, &error);
    EXPECT_TRUE(doc.has_value()) << text << ": " << error.message;
    EXPECT_EQ(error.message, "untouched");  // a success leaves it alone
    return doc.value_or(Document());
}

// The blocks of the document read from `text`, as one line.
std::string blocks(const std::string& text) { return skelvane::test::tree(decode(text), Path("/document")); }

struct Case {
    std::string input;
    std::string blocks;
};

void expectBlocks(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(blocks(c.input), c.blocks) << "input: " << c.input;
}

TEST(MarkdownRead, NameAndDocumentShape) {
    const std::unique_ptr<CodecImpl> c = std::make_unique<MarkdownCodec>();
    EXPECT_EQ(c->name(), "markdown");
    // Every element is an anonymous child, numbered in reading order.
    EXPECT_EQ(outline(decode("# T\n\np *e*\n")), (std::vector<std::string>{
                                                     "/document document",
                                                     "/document/[0] heading level=1",
                                                     "/document/[0]/[0] text text=\"T\"",
                                                     "/document/[1] paragraph",
                                                     "/document/[1]/[0] text text=\"p \"",
                                                     "/document/[1]/[1] emphasis",
                                                     "/document/[1]/[1]/[0] text text=\"e\"",
                                                 }));
    for (const std::string empty : {"", "\n", "\n  \n\t\n", "\r\n"}) EXPECT_EQ(outline(decode(empty)), (std::vector<std::string>{"/document document"}));
}

TEST(MarkdownRead, Headings) {
    expectBlocks({
        {"# Title", "heading(level=1){\"Title\"}"},
        {"###### six", "heading(level=6){\"six\"}"},
        {"  ## indented  \t", "heading(level=2){\"indented\"}"},
        {"# ", "heading(level=1)"},
        {"#  x", "heading(level=1){\"x\"}"},
        {"#Title", "paragraph{\"#Title\"}"},
        {"#", "heading(level=1)"},
        {"####### x", "paragraph{\"####### x\"}"},
        {"#\tx", "heading(level=1){\"x\"}"},
        {"## T\n\np\n", "heading(level=2){\"T\"} paragraph{\"p\"}"},
        {"\\# x\n", "paragraph{\"# x\"}"},
    });
}

TEST(MarkdownRead, ParagraphsAndBreaks) {
    expectBlocks({
        {"a\nb", "paragraph{\"a\" \" \" \"b\"}"},
        {"a  \nb", "paragraph{\"a\" linebreak \"b\"}"},
        {"a  \r\nb\r\n", "paragraph{\"a\" linebreak \"b\"}"},
        {"a\r\nb", "paragraph{\"a\" \" \" \"b\"}"},
        {"a\n\nb", "paragraph{\"a\"} paragraph{\"b\"}"},
        {"  lead", "paragraph{\"lead\"}"},
        {"a\n\n---", "paragraph{\"a\"} thematicBreak"},
        {"* * *\n___\n-  -  -", "thematicBreak thematicBreak thematicBreak"},
        {"--- a", "paragraph{\"--- a\"}"},
        {"-*-", "paragraph{\"-*-\"}"},
        // A list marker behind up to three spaces starts a list; the line
        // after it goes on in the item's paragraph.
        {"  - x", "list(ordered=false){item{paragraph{\"x\"}}}"},
        {"a\n  - x\nb", "paragraph{\"a\"} list(ordered=false){item{paragraph{\"x\" \" \" \"b\"}}}"},
        {"\t1. x", "codeblock(language=\"\" text=\"1. x\")"},
    });
}

TEST(MarkdownRead, Lists) {
    expectBlocks({
        {"- a\n\n- b", "list(ordered=false){item{paragraph{\"a\"}} item{paragraph{\"b\"}}}"},
        {"1. a\n- b", "list(ordered=true){item{paragraph{\"a\"}}} list(ordered=false){item{paragraph{\"b\"}}}"},
        {"- a\n  - b", "list(ordered=false){item{paragraph{\"a\"} list(ordered=false){item{paragraph{\"b\"}}}}}"},
        // Another bullet, or the other of '.' and ')', starts a new list.
        {"* a\n+ b\n- c", "list(ordered=false){item{paragraph{\"a\"}}} list(ordered=false){item{paragraph{\"b\"}}} "
                         "list(ordered=false){item{paragraph{\"c\"}}}"},
        {"1) a\n22. b", "list(ordered=true){item{paragraph{\"a\"}}} list(ordered=true start=22){item{paragraph{\"b\"}}}"},
        {"* a\n\n* b\n22) c\n1) d", "list(ordered=false){item{paragraph{\"a\"}} item{paragraph{\"b\"}}} "
                                 "list(ordered=true start=22){item{paragraph{\"c\"}} item{paragraph{\"d\"}}}"},
        {"- a\n\nb", "list(ordered=false){item{paragraph{\"a\"}}} paragraph{\"b\"}"},
        {"- a\n  b\n\n  c", "list(ordered=false){item{paragraph{\"a\" \" \" \"b\"} paragraph{\"c\"}}}"},
        {"- ", "list(ordered=false){item}"},
        {"-x\n1.x\n1.", "paragraph{\"-x\" \" \" \"1.x\" \" \" \"1.\"}"},
        {"123456789. big", "list(ordered=true start=123456789){item{paragraph{\"big\"}}}"},
        {"1234567890. big", "paragraph{\"1234567890. big\"}"},
        // A marker indented past the content column nests a list.
        {"- a\n    - b", "list(ordered=false){item{paragraph{\"a\"} list(ordered=false){item{paragraph{\"b\"}}}}}"},
    });
}

TEST(MarkdownRead, BlockQuotes) {
    expectBlocks({
        {"> a\n\nb", "blockquote{paragraph{\"a\"}} paragraph{\"b\"}"},
        {"> a\n>b", "blockquote{paragraph{\"a\" \" \" \"b\"}}"},
        {"> a\n\n> b", "blockquote{paragraph{\"a\"}} blockquote{paragraph{\"b\"}}"},
        {">> x", "blockquote{blockquote{paragraph{\"x\"}}}"},
        {"> # h\n> - i", "blockquote{heading(level=1){\"h\"} list(ordered=false){item{paragraph{\"i\"}}}}"},
    });
}

TEST(MarkdownRead, CodeBlocks) {
    expectBlocks({
        {"```js\nx\n```", "codeblock(language=\"js\" text=\"x\")"},
        {"```  js x \t\n```", "codeblock(language=\"js x\" text=\"\")"},
        {"~~~\nx\n```\n~~~", "codeblock(language=\"\" text=\"x\n```\")"},
        {"```\n\n  a\n\n````  ", "codeblock(language=\"\" text=\"\n  a\n\")"},
        {"- ```\n  x\n  ```", "list(ordered=false){item{codeblock(language=\"\" text=\"x\")}}"},
        // A fence never closed runs to the end of its container: reading
        // does not fail.
        {"```\nx", "codeblock(language=\"\" text=\"x\")"},
        {"> ```\nx", "blockquote{codeblock(language=\"\" text=\"\")} paragraph{\"x\"}"},
        {"> ```\n\n```", "blockquote{codeblock(language=\"\" text=\"\")} codeblock(language=\"\" text=\"\")"},
        {"~~~~\nx\n~~~", "codeblock(language=\"\" text=\"x\n~~~\")"},
        {"- ```\nx\n```", "list(ordered=false){item{codeblock(language=\"\" text=\"\")}} paragraph{\"x\"} "
                           "codeblock(language=\"\" text=\"\")"},
        {"x\n```", "paragraph{\"x\"} codeblock(language=\"\" text=\"\")"},
        // Blank lines alone are the text's line feeds, one differing from
        // none.
        {"```\n```", "codeblock(language=\"\" text=\"\")"},
        {"```\n\n```", "codeblock(language=\"\" text=\"\n\")"},
        {"~~~\r\n\r\n\r\n~~~", "codeblock(language=\"\" text=\"\n\n\")"},
        {"> ```\n>\n> ```", "blockquote{codeblock(language=\"\" text=\"\n\")}"},
    });
}

TEST(MarkdownRead, Tables) {
    const std::string twoRows =
        "table{tablerow(header=true){tablecell{\"a\"} tablecell{\"b\"}} tablerow{tablecell{\"1\"} tablecell{\"2\"}}}";
    expectBlocks({
        {"| a | b |\n|---|:-:|\n| 1 | 2 |", twoRows},
        {"a | b\n--- | ---\n1 | 2\n\ntext", twoRows + " paragraph{\"text\"}"},
        {"a|b\n---|---", "table{tablerow(header=true){tablecell{\"a\"} tablecell{\"b\"}}}"},
        {"| a \\| b | *c* |\n|---|---|", "table{tablerow(header=true){tablecell{\"a | b\"} tablecell{emphasis{\"c\"}}}}"},
        {"| |\n|---|", "table{tablerow(header=true){tablecell}}"},
        // Rows have the header's number of cells: more are dropped, fewer
        // are made up with empty ones.
        {"|a|\n|---|\n|1|2|3|\n\n# h |", "table{tablerow(header=true){tablecell{\"a\"}} tablerow{tablecell{\"1\"}}} heading(level=1){\"h |\"}"},
        // A line that starts another block ends the table, '|' or not.
        {"|a|\n|---|\n# h |", "table{tablerow(header=true){tablecell{\"a\"}}} heading(level=1){\"h |\"}"},
        {"|a|b|\n|---|---|\n|1|", "table{tablerow(header=true){tablecell{\"a\"} tablecell{\"b\"}} tablerow{tablecell{\"1\"} tablecell}}"},
        {"p\n\na|b\n---|---", "paragraph{\"p\"} table{tablerow(header=true){tablecell{\"a\"} tablecell{\"b\"}}}"},
        // A delimiter cell of one dash is enough.
        {"a|b\n-|-", "table{tablerow(header=true){tablecell{\"a\"} tablecell{\"b\"}}}"},
        {"a|b\nc", "paragraph{\"a|b\" \" \" \"c\"}"},
        // An empty cell keeps its column; a '|' divides cells in a code span
        // too, unless a backslash escapes it.
        {"a|b|c\n-|-|-\n1||3", "table{tablerow(header=true){tablecell{\"a\"} tablecell{\"b\"} tablecell{\"c\"}} "
                               "tablerow{tablecell{\"1\"} tablecell tablecell{\"3\"}}}"},
        {"| a | b |\n|---|---|\n| `x|y` |\n| `x\\|y` |",
         "table{tablerow(header=true){tablecell{\"a\"} tablecell{\"b\"}} tablerow{tablecell{\"`x\"} tablecell{\"y`\"}} "
         "tablerow{tablecell{code(text=\"x|y\")} tablecell}}"},
    });
}

TEST(MarkdownRead, Inlines) {
    expectBlocks({
        {"``a`", "paragraph{\"``a`\"}"},
        {"`` a ``", "paragraph{code(text=\"a\")}"},
        {"`` ` ``", "paragraph{code(text=\"`\")}"},
        {"`  `", "paragraph{code(text=\"  \")}"},
        {"a `\n` b", "paragraph{\"a \" code(text=\" \") \" b\"}"},
        {"\\ ``\r\n``)", "paragraph{\"\\ \" code(text=\" \") \")\"}"},
        {"`a``b`", "paragraph{code(text=\"a``b\")}"},
        {"`x", "paragraph{\"`x\"}"},
        {"x``", "paragraph{\"x``\"}"},
        {"snake_case_name", "paragraph{\"snake_case_name\"}"},
        {"\\*x\\*", "paragraph{\"*x*\"}"},
        {"a\\", "paragraph{\"a\\\"}"},
        {"[a](b) and ![c](d)", "paragraph{link(href=\"b\"){\"a\"} \" and \" image(alt=\"c\" src=\"d\")}"},
        {"[*a*](u)", "paragraph{link(href=\"u\"){emphasis{\"a\"}}}"},
        {"[*a*](u v)", "paragraph{\"[\" emphasis{\"a\"} \"](u v)\"}"},
        {"![a](b", "paragraph{\"![a](b\"}"},
        {"[a]b(c)", "paragraph{\"[a]b(c)\"}"},
        {"![*a*](`b`)", "paragraph{image(alt=\"a\" src=\"`b`\")}"},
        {"*a*b*", "paragraph{emphasis{\"a\"} \"b*\"}"},
        {"**", "paragraph{\"**\"}"},
        {"**a** __b__", "paragraph{strong{\"a\"} \" \" strong{\"b\"}}"},
        {"***a***", "paragraph{emphasis{strong{\"a\"}}}"},
        {"a * b", "paragraph{\"a * b\"}"},
        {"**a*", "paragraph{\"*\" emphasis{\"a\"}}"},
        {"\xC3\xA9\xFF", "paragraph{\"\xC3\xA9\xFF\"}"},  // bytes pass unchanged
    });
}

TEST(MarkdownRead, LinkTexts) {
    expectBlocks({
        // Brackets nest; an escaped bracket is text.
        {"[a [b] c](u)", "paragraph{link(href=\"u\"){\"a [b] c\"}}"},
        {"[Dispatcher.close([callback])](Dispatcher.md#x)",
         "paragraph{link(href=\"Dispatcher.md#x\"){\"Dispatcher.close([callback])\"}}"},
        {"[a\\]b](u)", "paragraph{link(href=\"u\"){\"a]b\"}}"},
        {"[a\\](u)", "paragraph{\"[a](u)\"}"},
        // Code spans and images sit inside the text.
        {"[`[T; N]`](u)", "paragraph{link(href=\"u\"){code(text=\"[T; N]\")}}"},
        {"[![CI](badge.svg)](ci.html)", "paragraph{link(href=\"ci.html\"){image(alt=\"CI\" src=\"badge.svg\")}}"},
        {"x [![a](b) c](d) y", "paragraph{\"x \" link(href=\"d\"){image(alt=\"a\" src=\"b\") \" c\"} \" y\"}"},
        // A link holds no link: the inner one is made, the outer stays text.
        {"[a [b](c) d](e)", "paragraph{\"[a \" link(href=\"c\"){\"b\"} \" d](e)\"}"},
        // An image's alt text is the plain text of its content.
        {"![a [b] \\] *c*](i.png)", "paragraph{image(alt=\"a [b] ] c\" src=\"i.png\")}"},
        {"![a [b](c) d](e)", "paragraph{image(alt=\"a b d\" src=\"e\")}"},
        // Link text runs over a line end.
        {"see [our\ndocumentation](u) now",
         "paragraph{\"see \" link(href=\"u\"){\"our\" \" \" \"documentation\"} \" now\"}"},
        {"[a  \nb](u)", "paragraph{link(href=\"u\"){\"a\" linebreak \"b\"}}"},
        // Emphasis does not cross a link's brackets.
        {"*a [b* c](u)", "paragraph{\"*a \" link(href=\"u\"){\"b* c\"}}"},
        {"[a](u) ]", "paragraph{link(href=\"u\"){\"a\"} \" ]\"}"},
    });
}

TEST(MarkdownRead, LinkTargets) {
    expectBlocks({
        {"[w](https://en.wikipedia.org/wiki/Foo_(bar))",
         "paragraph{link(href=\"https://en.wikipedia.org/wiki/Foo_(bar)\"){\"w\"}}"},
        {"[w](a(b)c(d(e))f) x", "paragraph{link(href=\"a(b)c(d(e))f\"){\"w\"} \" x\"}"},
        {"[w](a(b) x", "paragraph{\"[w](a(b) x\"}"},
        {"[w](a\\(b)", "paragraph{link(href=\"a(b\"){\"w\"}}"},
        // In angle brackets a target may hold blanks and parentheses.
        {"[w](<a b)c>)", "paragraph{link(href=\"a b)c\"){\"w\"}}"},
        {"[w](<a\\>b>)", "paragraph{link(href=\"a>b\"){\"w\"}}"},
        {"[w](<a<b>)", "paragraph{\"[w](<a\" rawHtml(text=\"<b>\") \")\"}"},
        {"[w](<>)", "paragraph{link(href=\"\"){\"w\"}}"},
        {"[w]()", "paragraph{link(href=\"\"){\"w\"}}"},
        // A title after white space is not part of the target.
        {"[w](u \"the title\")", "paragraph{link(href=\"u\" title=\"the title\"){\"w\"}}"},
        {"[w](u 'it''s')", "paragraph{\"[w](u 'it''s')\"}"},
        {"[w](u (paren \\( title))", "paragraph{link(href=\"u\" title=\"paren ( title\"){\"w\"}}"},
        {"[w]( u\n\"t\" )", "paragraph{link(href=\"u\" title=\"t\"){\"w\"}}"},
        {"[w](u\"t\")", "paragraph{link(href=\"u\"t\"\"){\"w\"}}"},
        {"[w](u \"t\" x)", "paragraph{\"[w](u \"t\" x)\"}"},
        {"[w](a b)", "paragraph{\"[w](a b)\"}"},
        // Long targets (read through the parenthesis tables) the same.
        {"[w](" + std::string(300, 'a') + "(b)c) x", "paragraph{link(href=\"" + std::string(300, 'a') + "(b)c\"){\"w\"} \" x\"}"},
        {"[w](" + std::string(300, 'a') + "(b c)", "paragraph{\"[w](" + std::string(300, 'a') + "(b c)\"}"},
        {"[w](" + std::string(300, 'a') + "(b) \"t\")", "paragraph{link(href=\"" + std::string(300, 'a') + "(b)\" title=\"t\"){\"w\"}}"},
        // Images the same.
        {"![i](a_(b).png \"t\")", "paragraph{image(alt=\"i\" src=\"a_(b).png\" title=\"t\")}"},
        {"![i](<my pic.png>)", "paragraph{image(alt=\"i\" src=\"my pic.png\")}"},
    });
}

TEST(MarkdownRead, EmphasisByDelimiterRules) {
    expectBlocks({
        // An underscore between letters or digits is text; '*' is not.
        {"snake_case_name and _a_ b", "paragraph{\"snake_case_name and \" emphasis{\"a\"} \" b\"}"},
        {"1_000_000", "paragraph{\"1_000_000\"}"},
        {"a*b*c", "paragraph{\"a\" emphasis{\"b\"} \"c\"}"},
        {"__init__.py and __x__", "paragraph{strong{\"init\"} \".py and \" strong{\"x\"}}"},
        {"foo__bar__", "paragraph{\"foo__bar__\"}"},
        // A run followed by white space opens nothing; one preceded by
        // white space closes nothing.
        {"2 * 3 * 4", "paragraph{\"2 * 3 * 4\"}"},
        {"a * b*", "paragraph{\"a * b*\"}"},
        {"*a *", "paragraph{\"*a *\"}"},
        {"* a*", "list(ordered=false){item{paragraph{\"a*\"}}}"},
        // The searches pass over escaped characters.
        {"_a\\_b_", "paragraph{emphasis{\"a_b\"}}"},
        {"*a\\*b*", "paragraph{emphasis{\"a*b\"}}"},
        {"**a\\**", "paragraph{\"*\" emphasis{\"a*\"}}"},
        // Nesting and leftovers as CommonMark pairs them.
        {"*a **b** c*", "paragraph{emphasis{\"a \" strong{\"b\"} \" c\"}}"},
        {"**a *b* c**", "paragraph{strong{\"a \" emphasis{\"b\"} \" c\"}}"},
        {"*a _b_ c*", "paragraph{emphasis{\"a \" emphasis{\"b\"} \" c\"}}"},
        {"*a*b*", "paragraph{emphasis{\"a\"} \"b*\"}"},
        {"*a**b*", "paragraph{emphasis{\"a**b\"}}"},
        {"**a*", "paragraph{\"*\" emphasis{\"a\"}}"},
        {"*a**", "paragraph{emphasis{\"a\"} \"*\"}"},
        {"_a*", "paragraph{\"_a*\"}"},
        {"*(a)*", "paragraph{emphasis{\"(a)\"}}"},
        {"a*(b)*", "paragraph{\"a*(b)*\"}"},
        // Spans run over line ends.
        {"*a\nb*", "paragraph{emphasis{\"a\" \" \" \"b\"}}"},
        {"`a\nb`", "paragraph{code(text=\"a b\")}"},
    });
}

TEST(MarkdownRead, ReferenceLinks) {
    expectBlocks({
        // Definitions give no element; the links they name take their target
        // and title, whatever the case of the label.
        {"[docs][d] and [D][] and [d]\n\n[d]: https://e.org/x \"T\"",
         "paragraph{link(href=\"https://e.org/x\" title=\"T\"){\"docs\"} \" and \" "
         "link(href=\"https://e.org/x\" title=\"T\"){\"D\"} \" and \" link(href=\"https://e.org/x\" title=\"T\"){\"d\"}}"},
        {"[d]: <a b>\n![pic][d]", "paragraph{image(alt=\"pic\" src=\"a b\")}"},
        {"[d]: /u\n", ""},
        // A label no definition names stays text.
        {"[x][y] [z]", "paragraph{\"[x][y] [z]\"}"},
        // The first definition of a label wins.
        {"[a]\n\n[a]: /1\n[a]: /2", "paragraph{link(href=\"/1\"){\"a\"}}"},
    });
}

TEST(MarkdownRead, RawHtml) {
    expectBlocks({
        // An HTML block: its lines verbatim, up to the blank line.
        {"<div align=\"center\">\n  <img src=\"a.png\">\n</div>\n\ntext",
         "rawHtml(text=\"<div align=\"center\">\n  <img src=\"a.png\">\n</div>\") paragraph{\"text\"}"},
        {"<details>\n<summary>More</summary>\n\n*x*\n\n</details>",
         "rawHtml(text=\"<details>\n<summary>More</summary>\") paragraph{emphasis{\"x\"}} rawHtml(text=\"</details>\")"},
        {"<!-- note -->", "rawHtml(text=\"<!-- note -->\")"},
        // Inline HTML: one element per tag, comment or other construct,
        // over line ends too.
        {"a<br>b <kbd>Ctrl</kbd>", "paragraph{\"a\" rawHtml(text=\"<br>\") \"b \" rawHtml(text=\"<kbd>\") \"Ctrl\" "
                                    "rawHtml(text=\"</kbd>\")}"},
        {"x <span\n  title=\"t\">y</span>", "paragraph{\"x \" rawHtml(text=\"<span\ntitle=\"t\">\") \"y\" rawHtml(text=\"</span>\")}"},
        {"<b><i>z", "paragraph{rawHtml(text=\"<b>\") rawHtml(text=\"<i>\") \"z\"}"},
        {"a <!-- c\nd --> e", "paragraph{\"a \" rawHtml(text=\"<!-- c\nd -->\") \" e\"}"},
        {"# H<sub>2</sub>", "heading(level=1){\"H\" rawHtml(text=\"<sub>\") \"2\" rawHtml(text=\"</sub>\")}"},
        {"| <br> |\n|---|", "table{tablerow(header=true){tablecell{rawHtml(text=\"<br>\")}}}"},
        // Every heading tag begins an HTML block, as other block tags do.
        {"<h3>Use &lt;b&gt;</h3>\nmore", "rawHtml(text=\"<h3>Use &lt;b&gt;</h3>\nmore\")"},
        {"p\n<H6 id=\"x\">\n# in it", "paragraph{\"p\"} rawHtml(text=\"<H6 id=\"x\">\n# in it\")"},
        // Not HTML: text.
        {"a < b > c <3", "paragraph{\"a < b > c <3\"}"},
    });
}

TEST(MarkdownRead, SetextHeadings) {
    expectBlocks({
        {"Title\n=====", "heading(level=1){\"Title\"}"},
        {"Sub\n---\ntext", "heading(level=2){\"Sub\"} paragraph{\"text\"}"},
        {"Two\nlines\n=", "heading(level=1){\"Two\" \" \" \"lines\"}"},
        {"*a*\n===", "heading(level=1){emphasis{\"a\"}}"},
        // A break rather than an underline after a blank line.
        {"a\n\n---", "paragraph{\"a\"} thematicBreak"},
        {"- a\n---", "list(ordered=false){item{paragraph{\"a\"}}} thematicBreak"},
    });
}

TEST(MarkdownRead, IndentedCode) {
    expectBlocks({
        {"    C:\\Users\\x\n    >>> f(a_b)", "codeblock(language=\"\" text=\"C:\\Users\\x\n>>> f(a_b)\")"},
        {"    a\n\n\n      b\n\nc", "codeblock(language=\"\" text=\"a\n\n\n  b\") paragraph{\"c\"}"},
        // Four spaces after a paragraph line go on in the paragraph.
        {"p\n    q", "paragraph{\"p\" \" \" \"q\"}"},
        {"- a\n\n        code", "list(ordered=false){item{paragraph{\"a\"} codeblock(language=\"\" text=\"  code\")}}"},
    });
}

TEST(MarkdownRead, ListIndentation) {
    expectBlocks({
        {" - a\n  - b\n   - c", "list(ordered=false){item{paragraph{\"a\"}} item{paragraph{\"b\"}} item{paragraph{\"c\"}}}"},
        {"- a\n    - b\n        - c", "list(ordered=false){item{paragraph{\"a\"} list(ordered=false){item{paragraph{\"b\"} "
                                      "list(ordered=false){item{paragraph{\"c\"}}}}}}}"},
        {"1. a\n   * b", "list(ordered=true){item{paragraph{\"a\"} list(ordered=false){item{paragraph{\"b\"}}}}}"},
        {"5. five\n6. six", "list(ordered=true start=5){item{paragraph{\"five\"}} item{paragraph{\"six\"}}}"},
        {"0) zero", "list(ordered=true start=0){item{paragraph{\"zero\"}}}"},
        // An ordered list interrupts a paragraph only when it starts at 1.
        {"a\n5. b", "paragraph{\"a\" \" \" \"5. b\"}"},
        {"a\n1. b", "paragraph{\"a\"} list(ordered=true){item{paragraph{\"b\"}}}"},
    });
}

TEST(MarkdownRead, TightListItemsHoldParagraphs) {
    expectBlocks({
        // md4c gives a tight item's text without a paragraph: the item gets
        // one, around each run of inline content between its blocks.
        {"- a *b*\n- c", "list(ordered=false){item{paragraph{\"a \" emphasis{\"b\"}}} item{paragraph{\"c\"}}}"},
        {"- a\n  - b\n  c", "list(ordered=false){item{paragraph{\"a\"} list(ordered=false){item{paragraph{\"b\" \" \" \"c\"}}}}}"},
        {"- a\n  # h\n  b", "list(ordered=false){item{paragraph{\"a\"} heading(level=1){\"h\"} paragraph{\"b\"}}}"},
        {"- `x`\n- [l](u)", "list(ordered=false){item{paragraph{code(text=\"x\")}} item{paragraph{link(href=\"u\"){\"l\"}}}}"},
        {"- x <b>\n- ![i](s)", "list(ordered=false){item{paragraph{\"x \" rawHtml(text=\"<b>\")}} item{paragraph{image(alt=\"i\" src=\"s\")}}}"},
        {"- <b>\n- y", "list(ordered=false){item{rawHtml(text=\"<b>\")} item{paragraph{\"y\"}}}"},
        {"- a  \n  b", "list(ordered=false){item{paragraph{\"a\" linebreak \"b\"}}}"},
        {"- &amp;", "list(ordered=false){item{paragraph{\"&\"}}}"},
        {"-\n- x", "list(ordered=false){item item{paragraph{\"x\"}}}"},
    });
}

TEST(MarkdownRead, LazyContinuation) {
    expectBlocks({
        {"* a [units\nsubsection](#u).", "list(ordered=false){item{paragraph{\"a \" link(href=\"#u\"){\"units\" \" \" "
                                        "\"subsection\"} \".\"}}}"},
        {"> a [b\nc](u)", "blockquote{paragraph{\"a \" link(href=\"u\"){\"b\" \" \" \"c\"}}}"},
        {"> a\nb\n> c", "blockquote{paragraph{\"a\" \" \" \"b\" \" \" \"c\"}}"},
        // A line that starts a block ends the lazy paragraph.
        {"> a\n- b", "blockquote{paragraph{\"a\"}} list(ordered=false){item{paragraph{\"b\"}}}"},
    });
}

TEST(MarkdownRead, EscapesAndEntities) {
    expectBlocks({
        // A backslash escapes ASCII punctuation only; before anything else
        // it stays.
        {"\\n \\d+ \\\\ \\* \\\xC3\xA9", "paragraph{\"\\n \\d+ \\ * \\\xC3\xA9\"}"},
        {"C:\\Users\\x", "paragraph{\"C:\\Users\\x\"}"},
        {"a\\\nb", "paragraph{\"a\" linebreak \"b\"}"},
        // Named references with ';', and numeric ones.
        {"&amp; &copy; &#8212; &#x1F600; &ngE;",
         "paragraph{\"& \xC2\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80 \xE2\x89\xA7\xCC\xB8\"}"},
        {"&#0; &#xD800; &#1114112; &#128;", "paragraph{\"\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD \xC2\x80\"}"},
        // Unknown names, no ';' or escaped: text as written.
        {"&nosuch; &copy &amp \\&amp;", "paragraph{\"&nosuch; &copy &amp &amp;\"}"},
        {std::string("a\0z", 3), "paragraph{\"a\xEF\xBF\xBDz\"}"},
        // Escapes and entities in targets, titles and info texts.
        {"[a](/u\\*&amp;v \"t&quot;\\\"\")", "paragraph{link(href=\"/u*&v\" title=\"t\"\"\"){\"a\"}}"},
        {"``` c&#43;&#43; \\{x\\}\n```", "codeblock(language=\"c++ {x}\" text=\"\")"},
        // Not in code.
        {"`&amp; \\*`", "paragraph{code(text=\"&amp; \\*\")}"},
    });
}

TEST(MarkdownRead, Autolinks) {
    expectBlocks({
        {"<https://e.org/a?b=1>", "paragraph{link(href=\"https://e.org/a?b=1\"){\"https://e.org/a?b=1\"}}"},
        {"see <https://e.org/a?b&amp;c>.", "paragraph{\"see \" link(href=\"https://e.org/a?b&c\"){\"https://e.org/a?b&c\"} \".\"}"},
        {"<me@e.org>", "paragraph{link(href=\"mailto:me@e.org\"){\"me@e.org\"}}"},
        // Bare addresses are links, as GitHub reads them; escaped, and
        // strikethrough and task boxes, text.
        {"https://e.org www.e.org/a_b. a.b@e.org ~~s~~",
         "paragraph{link(href=\"https://e.org\"){\"https://e.org\"} \" \" "
         "link(href=\"http://www.e.org/a_b\"){\"www.e.org/a_b\"} \". \" "
         "link(href=\"mailto:a.b@e.org\"){\"a.b@e.org\"} \" ~~s~~\"}"},
        // GitHub finds email addresses in the text as read, escapes taken.
        {"https\\://e.org www\\.e.org a\\@e.org",
         "paragraph{\"https://e.org www.e.org \" link(href=\"mailto:a@e.org\"){\"a@e.org\"}}"},
        // A task list's check box is kept as the markup it is; escaped, it
        // is text.
        {"- [ ] task\n- [x] done\n- \\[ ] text",
         "list(ordered=false){item{paragraph{rawHtml(text=\"[ ]\") \" task\"}} "
         "item{paragraph{rawHtml(text=\"[x]\") \" done\"}} item{paragraph{\"[ ] text\"}}}"},
        {"x <https://e.org y>", "paragraph{\"x <\" link(href=\"https://e.org\"){\"https://e.org\"} \" y>\"}"},
    });
}

TEST(MarkdownRead, FencesAndTheirEnds) {
    expectBlocks({
        // A fence never closed runs to the end of its container.
        {"```js\nx\n\n# not a heading\n", "codeblock(language=\"js\" text=\"x\n\n# not a heading\")"},
        {"> ```\n> x\n\ny", "blockquote{codeblock(language=\"\" text=\"x\")} paragraph{\"y\"}"},
        {"- ```\n  x\n- y", "list(ordered=false){item{codeblock(language=\"\" text=\"x\")} item{paragraph{\"y\"}}}"},
        // Backticks after the info text make no fence: a code span.
        {"```make test```\n# h", "paragraph{code(text=\"make test\")} heading(level=1){\"h\"}"},
        {"```a`b\n```", "paragraph{\"```a`b\"} codeblock(language=\"\" text=\"\")"},
        // The whole info text, and a fence indented with its content.
        {"~~~ python title=\"x\"\n  a\n~~~", "codeblock(language=\"python title=\"x\"\" text=\"  a\")"},
        {"  ```\n  a\n   b\n  ```", "codeblock(language=\"\" text=\"a\n b\")"},
    });
}

TEST(MarkdownRead, LinkAndImageTitles) {
    expectBlocks({
        {"[a](u \"T\") [b](v 'S') [c](w (P)) [d](x \"\")",
         "paragraph{link(href=\"u\" title=\"T\"){\"a\"} \" \" link(href=\"v\" title=\"S\"){\"b\"} \" \" "
         "link(href=\"w\" title=\"P\"){\"c\"} \" \" link(href=\"x\"){\"d\"}}"},
        {"![i](s \"big &amp; red\")", "paragraph{image(alt=\"i\" src=\"s\" title=\"big & red\")}"},
        // An image's alt text is its content as plain text.
        {"![a *b* `c` [d](e) &amp; <x>\nf](s)", "paragraph{image(alt=\"a b c d & <x> f\" src=\"s\")}"},
        {"![o ![i](j) p](s)", "paragraph{image(alt=\"o i p\" src=\"s\")}"},
    });
}

TEST(MarkdownRead, NestingIsBounded) {
    // One line of many quote markers: the levels past the limit are not
    // built, their content goes into the deepest quote.
    const Document quotes = decode(std::string(100000, '>') + " x");
    const auto& els = quotes.r().elements;
    ASSERT_EQ(els.size(), 1 + kMaxMarkdownDepth + 2);
    EXPECT_EQ(els[kMaxMarkdownDepth].type, "blockquote");
    EXPECT_EQ(els[kMaxMarkdownDepth + 1].type, "paragraph");
    EXPECT_EQ(els.back().properties.at("text").value.strings[0], "x");

    std::string items;
    for (int i = 0; i < 50000; ++i) items += "- ";
    const Document lists = decode(items + "x");
    EXPECT_EQ(lists.r().elements.size(), 1 + 2 * kMaxMarkdownDepth + 2);

    std::string mixed;
    for (int i = 0; i < 20000; ++i) mixed += "> - ";
    // One quote holds one list of two items, each the start of its own chain
    // of alternating items and quotes down to the deepest level.
    const size_t chain = 1 + (kMaxMarkdownDepth - 2) / 2 * 3 + 2;
    EXPECT_EQ(decode(mixed + "x\n" + mixed + "y").r().elements.size(), 3 + 2 * chain);
}

TEST(MarkdownRead, LargeInputsStayLinear) {
    // Inputs on which searching the rest of the text from every position
    // would take quadratic time.
    const std::string brackets = std::string(200000, '[') + "](";
    EXPECT_EQ(blocks(brackets), "paragraph{\"" + brackets + "\"}");
    std::string runs;
    for (size_t k = 1; k <= 600; ++k) runs += std::string(k, '`') + ' ';
    runs.pop_back();
    EXPECT_EQ(blocks(runs), "paragraph{\"" + runs + "\"}");
    std::string images;
    for (int i = 0; i < 50000; ++i) images += "![a](";
    EXPECT_EQ(blocks(images), "paragraph{\"" + images + "\"}");
    const std::string stars = "**" + std::string(100000, 'a') + std::string(100000, '*');
    EXPECT_EQ(blocks(stars), "paragraph{strong{\"" + std::string(100000, 'a') + "\"} \"" + std::string(99998, '*') + "\"}");
}

std::string repeated(const std::string& piece, size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

using skelvane::test::CostShape;
using skelvane::test::expectLinearReadCost;

TEST(MarkdownRead, BracketAndDelimiterShapesCostLinearTime) {
    constexpr size_t N = 2000;
    const CostShape shapes[] = {
        {"nested brackets", N, [](size_t n) { return std::string(n, '[') + "a" + std::string(n, ']') + "(u)"; }},
        {"nested parentheses", N, [](size_t n) { return "[a](" + std::string(n, '(') + "x" + std::string(n, ')') + ")"; }},
        {"targets without white space", N, [](size_t n) { return repeated("[a](x", n); }},
        {"unclosed angle targets", N, [](size_t n) { return repeated("[a](<x ", n); }},
        {"unclosed titles", N, [](size_t n) { return repeated("[a](x \"t ", n) + repeated("[b](y 't ", n); }},
        {"targets sharing an unclosed title", N, [](size_t n) { return repeated("[b](x", n) + " \"" + std::string(n, 'a'); }},
        {"links around a deep image", N, [](size_t n) { return std::string(n, '[') + "![a](b)" + repeated("](c)", n); }},
        {"openers then closers", N, [](size_t n) { return repeated("*a _b ", n) + repeated("c_ d*", n); }},
        {"mismatched run lengths", N, [](size_t n) { return repeated("*a **", n) + "b"; }},
        {"runs of three", N, [](size_t n) { return repeated("a***b ", n) + repeated("c*", n); }},
        {"underscores inside words", N, [](size_t n) { return repeated("a_b ", n) + "_c_"; }},
        {"deep spans", N, [](size_t n) { return repeated("*a _", n) + "b" + repeated("_ a*", n); }},
        {"escaped closers", N, [](size_t n) { return repeated("*a\\* [b\\] ", n); }},
    };
    for (const CostShape& shape : shapes) expectLinearReadCost(shape);
}

// A table of a header row and one row, `n` columns wide.
std::string tableOfColumns(size_t n) {
    return repeated("|a", n) + "|\n" + repeated("|---", n) + "|\n" + repeated("|1", n) + "|\n";
}

TEST(MarkdownRead, BlockShapesCostLinearTime) {
    const CostShape shapes[] = {
        // md4c counts a table's columns in 16 bits: of 80,000 it reads
        // 14,464, so the second table stays below 65,536.
        {"table columns", 5000, tableOfColumns},
        {"table columns below 65,536", 4000, tableOfColumns},
        {"reference definitions and uses", 500,
         [](size_t n) {
             std::string uses, definitions;
             for (size_t i = 0; i < n; ++i) {
                 uses += "[l" + std::to_string(i) + "] ";
                 definitions += "[l" + std::to_string(i) + "]: /u" + std::to_string(i) + " \"t\"\n";
             }
             return uses + "\n\n" + definitions;
         }},
        {"uses of undefined references", 5000, [](size_t n) { return repeated("[a][b] [c] ", n) + "\n\n[d]: /u\n"; }},
        {"deep brackets", 5000, [](size_t n) { return std::string(n, '[') + "a" + repeated("](u)", n); }},
        {"deep quotes", 5000, [](size_t n) { return repeated("> ", n) + "x\n" + repeated(">", n) + "y\n"; }},
        {"deep lists", 5000, [](size_t n) { return repeated("- ", n) + "x\n" + repeated("1. ", n) + "y\n"; }},
        {"deep quotes and items", 2500, [](size_t n) { return repeated("> * ", n) + "x\n" + repeated("> * ", n) + "y\n"; }},
        {"deep emphasis", 5000, [](size_t n) { return repeated("*a _", n) + "b" + repeated("_ a*", n); }},
    };
    for (const CostShape& shape : shapes) expectLinearReadCost(shape);
}

TEST(MarkdownRead, HostileInlineShapesStayLinear) {
    // Shapes on which a scan that starts over from every position of the
    // line takes quadratic time: a run of a million backticks took minutes
    // when each of its backticks counted the rest of the run again, and so
    // did a shorter run inside a link or emphasis. The other shapes keep
    // every inline search linear.
    constexpr size_t N = 1000000, M = 200000;
    const std::string ticks(N, '`'), inner(2 * M, '`');
    const auto text = [](const std::string& s) { return "paragraph{\"" + s + "\"}"; };
    std::string distinct;  // runs of 1, 2, 3, ... backticks, none closed
    for (size_t k = 1; distinct.size() < M; ++k) distinct += std::string(k, '`') + ' ';
    distinct.pop_back();
    // Code spans with the text " " between them; the last space is the
    // line's trailing white space, stripped.
    constexpr size_t kSpans = 20000;
    const std::string spans = "paragraph{" + repeated("code(text=\"a\") \" \" ", kSpans - 1) + "code(text=\"a\")}";
    const std::string bars = std::string(M, '[') + std::string(M, ']');
    const struct {
        const char* name;
        std::string input;
        std::string blocks;
    } cases[] = {
        {"unclosed backtick run", "a" + ticks + "x", text("a" + ticks + "x")},
        // Only a run of the same length closes a run: the last backtick
        // closes nothing.
        {"run closed by nothing", "a" + ticks + "x`", text("a" + ticks + "x`")},
        // The escape takes the first backtick; the rest of the run is
        // closed by nothing either.
        {"run after an escaped backtick", "\\" + ticks + "x`", text(ticks + "x`")},
        {"runs of distinct lengths", distinct, text(distinct)},
        {"unclosed run inside emphasis", "*" + inner + "x*", "paragraph{emphasis{\"" + inner + "x\"}}"},
        {"unclosed run inside a link", "[" + inner + "x](u)", "paragraph{link(href=\"u\"){\"" + inner + "x\"}}"},
        {"many code spans", repeated("`a` ", kSpans), spans},
        {"brackets without parentheses", repeated("[a]", M), text(repeated("[a]", M))},
        {"links without closing parenthesis", repeated("[a](", M), text(repeated("[a](", M))},
        {"image openers", repeated("![", M), text(repeated("![", M))},
        {"nested brackets", bars, text(bars)},
        // The innermost bracket makes the link; a link holds no link, so
        // the brackets around it stay text.
        {"nested link openers", std::string(M, '[') + "a" + repeated("](b)", M),
         "paragraph{\"" + std::string(M - 1, '[') + "\" link(href=\"b\"){\"a\"} \"" + repeated("](b)", M - 1) + "\"}"},
        {"stars", "a" + std::string(M, '*'), text("a" + std::string(M, '*'))},
        {"underscores", "a" + std::string(M, '_'), text("a" + std::string(M, '_'))},
        {"angle brackets", std::string(M, '<'), text(std::string(M, '<'))},
        {"backslashes", std::string(2 * M, '\\'), text(std::string(M, '\\'))},
        {"exclamation marks", std::string(M, '!'), text(std::string(M, '!'))},
    };
    for (const auto& c : cases) {
        const std::string got = blocks(c.input);
        // Compared as a whole, reported cut short: the texts are long.
        EXPECT_TRUE(got == c.blocks) << c.name << ": " << got.substr(0, 200);
    }
}

}  // namespace

// Large inputs are parsed on a thread of their own while the calling thread
// builds the document: the document is the one that reading on one thread
// gives, and a refusal is the same too.
TEST(MarkdownRead, ParsingOnItsOwnThreadReadsTheSame) {
    using skelvane::codecs::markdown::read;
    const std::string sample =
        "Title\n=====\n\n# A [link](http://e.org \"T\") and ![img](i.png) &copy; &#8212; \\n\n"
        "- item *one*\n  lazy\n- item __two__ with `code`\n\n  1. nested\n\n> quote <kbd>x</kbd>\n"
        "continued<br>\n\n    indented code\n\n```c++ x\nint a;\n```\n\n<div align=\"center\">\n<img src=\"y\">\n"
        "</div>\n\n| a | b |\n|---|---|\n| 1 | [r][d] |\n\n[d]: https://e.org/r\n\n"
        "text with <https://auto.link> and a hard  \nbreak, 5. not a list\n\n5. a list\n6. going on\n\n"
        "<h3>Use &lt;b&gt;</h3>\nmore\n\n| `x|y` || z |\n|-|-|-|\n";
    // Far more than the size from which the parse runs on its own thread,
    // so that many chunks of callbacks pass between the threads.
    const std::string input = repeated(sample, 600);
    ParseError e1, e2;
    const std::optional<Document> one = read(input, &e1, false);
    const std::optional<Document> two = read(input, &e2, true);
    ASSERT_TRUE(one.has_value()) << e1.message;
    ASSERT_TRUE(two.has_value()) << e2.message;
    EXPECT_EQ(skelvane::test::tree(*two, Path("/document")), skelvane::test::tree(*one, Path("/document")));
    // Elements are found by path and id as in a document read on one thread.
    EXPECT_NE(two->element(Path("/document/[3999]")), nullptr);

    // An input whose paths pass the budget is refused whichever way it is read.
    const std::string deep = skelvane::test::deepMarkdown(7000);
    ParseError d1, d2;
    EXPECT_FALSE(read(deep, &d1, false).has_value());
    EXPECT_FALSE(read(deep, &d2, true).has_value());
    EXPECT_EQ(d1.message, skelvane::util::PathBudget::kMessage);
    EXPECT_EQ(d2.message, d1.message);
}

// Shapes that md4c hands over oddly: a span left twice where spans and a
// link overlap, or left where a mark in a target was taken for its opening, a NUL in a code or HTML block handed over twice, and "\|"
// in a code span or raw HTML of a table cell, which GitHub reads as '|'.
// Every NUL reads as U+FFFD, once.
TEST(MarkdownRead, OddCallbacksReadSoundly) {
    using namespace std::string_literals;
    expectBlocks({
        {"[_*_* **](_)_", "paragraph{link(href=\"_\"){emphasis{\"*\"} \"* **\"}}"},
        // A mark in a target that md4c pairs with one after the link: the
        // closing marks stay text.
        {"[a](http://x/_a) b_ c", "paragraph{link(href=\"http://x/_a\"){\"a\"} \" b_ c\"}"},
        {"[](**)x** d", "paragraph{link(href=\"**\") \"x** d\"}"},
        {"[](*)\x04*_*_", "paragraph{link(href=\"*\") \"\x04*\" emphasis{\"*\"}}"},
        // A NUL in a bare address's text, which md4c hands over as it is.
        {"http://\0 x"s, "paragraph{\"http://\xEF\xBF\xBD x\"}"},
        {"```\na\0b\n```\n"s, "codeblock(language=\"\" text=\"a\xEF\xBF\xBD" "b\")"},
        {"    a\0\0b\n"s, "codeblock(language=\"\" text=\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\")"},
        {"<div>a\0b\n"s, "rawHtml(text=\"<div>a\xEF\xBF\xBD" "b\")"},
        {"`c\0d` <x y=\"\0\">"s, "paragraph{code(text=\"c\xEF\xBF\xBD" "d\") \" \" rawHtml(text=\"<x y=\"\xEF\xBF\xBD\">\")}"},
        {"| a | `b\\|c` <i title=\"x\\|y\"> |\n|---|---|\n",
         "table{tablerow(header=true){tablecell{\"a\"} tablecell{code(text=\"b|c\") \" \" "
         "rawHtml(text=\"<i title=\"x|y\">\")}}}"},
    });
}

TEST(MarkdownRead, GithubReadings) {
    expectBlocks({
        // Inline HTML whose line ends in white space inside the tag is one
        // construct.
        {"a <i title=\"x \ny\">", "paragraph{\"a \" rawHtml(text=\"<i title=\"x \ny\">\")}"},
        // md4c pairs these marks; CommonMark leaves them text.
        {"The '*' glob; use '**' too.", "paragraph{\"The '*' glob; use '**' too.\"}"},
        {"*a '**' b*", "paragraph{emphasis{\"a '**' b\"}}"},
        {"p\n| a |\n|-|\n| 1 |\n<!-- c -->",
         "paragraph{\"p\"} table{tablerow(header=true){tablecell{\"a\"}} tablerow{tablecell{\"1\"}}} "
         "rawHtml(text=\"<!-- c -->\")"},
        {"| a | b |x\n|-|-|", "paragraph{\"| a | b |x\" \" \" \"|-|-|\"}"},
    });
}
