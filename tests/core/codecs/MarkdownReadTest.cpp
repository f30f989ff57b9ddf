#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/codecs/FileCodecs.h"
#include "core/codecs/MarkdownCodec.h"
#include "core/model/Document.h"
#include "tests/support/DocumentOutline.h"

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
        {"#  x", "heading(level=1){\" x\"}"},
        {"#Title", "paragraph{\"#Title\"}"},
        {"#", "paragraph{\"#\"}"},
        {"####### x", "paragraph{\"####### x\"}"},
        {"#\tx", "paragraph{\"#\tx\"}"},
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
        {"  lead", "paragraph{\"  lead\"}"},
        {"a\n---", "paragraph{\"a\"} thematicBreak"},
        {"* * *\n___\n-  -  -", "thematicBreak thematicBreak thematicBreak"},
        {"--- a", "paragraph{\"--- a\"}"},
        {"-*-", "paragraph{\"-*-\"}"},
        // A list marker behind white space starts nothing at the top level:
        // the line is paragraph text.
        {"  - x", "paragraph{\"  - x\"}"},
        {"a\n  - x\nb", "paragraph{\"a\"} paragraph{\"  - x\" \" \" \"b\"}"},
        {"\t1. x", "paragraph{\"\t1. x\"}"},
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
        {"1) a\n22. b", "list(ordered=true){item{paragraph{\"a\"}}} list(ordered=true){item{paragraph{\"b\"}}}"},
        {"* a\n\n* b\n22) c\n1) d", "list(ordered=false){item{paragraph{\"a\"}} item{paragraph{\"b\"}}} "
                                 "list(ordered=true){item{paragraph{\"c\"}} item{paragraph{\"d\"}}}"},
        {"- a\nb", "list(ordered=false){item{paragraph{\"a\"}}} paragraph{\"b\"}"},
        {"- a\n  b\n\n  c", "list(ordered=false){item{paragraph{\"a\" \" \" \"b\"} paragraph{\"c\"}}}"},
        {"- ", "list(ordered=false){item}"},
        {"-x\n1.x\n1.", "paragraph{\"-x\" \" \" \"1.x\" \" \" \"1.\"}"},
        {"12345678901234567890. big", "list(ordered=true){item{paragraph{\"big\"}}}"},
        // A marker indented past the content column is text inside the item.
        {"- a\n    - b", "list(ordered=false){item{paragraph{\"a\"} paragraph{\"  - b\"}}}"},
    });
}

TEST(MarkdownRead, BlockQuotes) {
    expectBlocks({
        {"> a\nb", "blockquote{paragraph{\"a\"}} paragraph{\"b\"}"},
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
    });
    for (const std::string input : {"```\nx", "> ```\nx", "> ```\n\n```", "~~~~\nx\n~~~", "- ```\nx\n```", "x\n```"}) {
        ParseError error{7, 7, ""};
        EXPECT_FALSE(codec.decode(input, &error).has_value()) << input;
        EXPECT_EQ(error.line, 0u);
        EXPECT_EQ(error.column, 0u);
        EXPECT_EQ(error.message, "unterminated fenced code block") << input;
        EXPECT_FALSE(codec.decode(input, nullptr).has_value());
    }
}

TEST(MarkdownRead, Tables) {
    const std::string twoRows =
        "table{tablerow(header=true){tablecell{\"a\"} tablecell{\"b\"}} tablerow{tablecell{\"1\"} tablecell{\"2\"}}}";
    expectBlocks({
        {"| a | b |\n|---|:-:|\n| 1 | 2 |", twoRows},
        {"a | b\n- | -\n1 | 2\n\ntext", twoRows + " paragraph{\"text\"}"},
        {"a|b\n-|-", "table{tablerow(header=true){tablecell{\"a\"} tablecell{\"b\"}}}"},
        {"| a \\| b | *c* |\n|-|-|", "table{tablerow(header=true){tablecell{\"a | b\"} tablecell{emphasis{\"c\"}}}}"},
        {"| |\n|-|", "table{tablerow(header=true){tablecell}}"},
        {"|a|\n|-|\n|1|2|3|\n# h |", "table{tablerow(header=true){tablecell{\"a\"}} tablerow{tablecell{\"1\"} tablecell{\"2\"} tablecell{\"3\"}}} heading(level=1){\"h |\"}"},
        {"p\na|b\n-|-", "paragraph{\"p\"} table{tablerow(header=true){tablecell{\"a\"} tablecell{\"b\"}}}"},
        {"a|b\nc", "paragraph{\"a|b\" \" \" \"c\"}"},
    });
}

TEST(MarkdownRead, Inlines) {
    expectBlocks({
        {"``a`", "paragraph{\"`\" code(text=\"a\")}"},
        {"`` a ``", "paragraph{code(text=\"a\")}"},
        {"`` ` ``", "paragraph{code(text=\"`\")}"},
        {"`  `", "paragraph{code(text=\"  \")}"},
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
        {"![*a*](`b`)", "paragraph{image(alt=\"*a*\" src=\"`b`\")}"},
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
        // An image's alt text is its bracket's text as written, less escapes.
        {"![a [b] \\] *c*](i.png)", "paragraph{image(alt=\"a [b] ] *c*\" src=\"i.png\")}"},
        {"![a [b](c) d](e)", "paragraph{image(alt=\"a [b](c) d\" src=\"e\")}"},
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
        {"[w](<a<b>)", "paragraph{\"[w](<a<b>)\"}"},
        {"[w](<>)", "paragraph{link(href=\"\"){\"w\"}}"},
        {"[w]()", "paragraph{link(href=\"\"){\"w\"}}"},
        // A title after white space is not part of the target.
        {"[w](u \"the title\")", "paragraph{link(href=\"u\"){\"w\"}}"},
        {"[w](u 'it''s')", "paragraph{\"[w](u 'it''s')\"}"},
        {"[w](u (paren \\( title))", "paragraph{link(href=\"u\"){\"w\"}}"},
        {"[w]( u\n\"t\" )", "paragraph{link(href=\"u\"){\"w\"}}"},
        {"[w](u\"t\")", "paragraph{link(href=\"u\"t\"\"){\"w\"}}"},
        {"[w](u \"t\" x)", "paragraph{\"[w](u \"t\" x)\"}"},
        {"[w](a b)", "paragraph{\"[w](a b)\"}"},
        // Long targets (read through the parenthesis tables) the same.
        {"[w](" + std::string(300, 'a') + "(b)c) x", "paragraph{link(href=\"" + std::string(300, 'a') + "(b)c\"){\"w\"} \" x\"}"},
        {"[w](" + std::string(300, 'a') + "(b c)", "paragraph{\"[w](" + std::string(300, 'a') + "(b c)\"}"},
        {"[w](" + std::string(300, 'a') + "(b) \"t\")", "paragraph{link(href=\"" + std::string(300, 'a') + "(b)\"){\"w\"}}"},
        // Images the same.
        {"![i](a_(b).png \"t\")", "paragraph{image(alt=\"i\" src=\"a_(b).png\")}"},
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

TEST(MarkdownRead, NestingIsBounded) {
    // One line of many quote markers: the levels past the limit are text.
    const Document quotes = decode(std::string(100000, '>') + " x");
    const auto& els = quotes.r().elements;
    ASSERT_EQ(els.size(), 1 + kMaxMarkdownDepth + 2);
    EXPECT_EQ(els[kMaxMarkdownDepth].type, "blockquote");
    EXPECT_EQ(els[kMaxMarkdownDepth + 1].type, "paragraph");
    EXPECT_EQ(els.back().properties.at("text").value.strings[0], std::string(100000 - kMaxMarkdownDepth, '>') + " x");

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

// The seconds of one read of `input`.
double readSeconds(const std::string& input) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(codec.decode(input, nullptr).has_value());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

TEST(MarkdownRead, BracketAndDelimiterShapesCostLinearTime) {
    // Each shape read at N and 4N pieces: the time grows about fourfold
    // (bounded at 10 for a loaded machine; a quadratic reading gives 16).
    const struct {
        const char* name;
        std::string (*make)(size_t);
    } shapes[] = {
        {"nested brackets", [](size_t n) { return std::string(n, '[') + "a" + std::string(n, ']') + "(u)"; }},
        {"nested parentheses", [](size_t n) { return "[a](" + std::string(n, '(') + "x" + std::string(n, ')') + ")"; }},
        {"targets without white space", [](size_t n) { return repeated("[a](x", n); }},
        {"unclosed angle targets", [](size_t n) { return repeated("[a](<x ", n); }},
        {"unclosed titles", [](size_t n) { return repeated("[a](x \"t ", n) + repeated("[b](y 't ", n); }},
        {"targets sharing an unclosed title", [](size_t n) { return repeated("[b](x", n) + " \"" + std::string(n, 'a'); }},
        {"links around a deep image", [](size_t n) { return std::string(n, '[') + "![a](b)" + repeated("](c)", n); }},
        {"openers then closers", [](size_t n) { return repeated("*a _b ", n) + repeated("c_ d*", n); }},
        {"mismatched run lengths", [](size_t n) { return repeated("*a **", n) + "b"; }},
        {"runs of three", [](size_t n) { return repeated("a***b ", n) + repeated("c*", n); }},
        {"underscores inside words", [](size_t n) { return repeated("a_b ", n) + "_c_"; }},
        {"deep spans", [](size_t n) { return repeated("*a _", n) + "b" + repeated("_ a*", n); }},
        {"escaped closers", [](size_t n) { return repeated("*a\\* [b\\] ", n); }},
    };
    constexpr size_t N = 5000;
    for (const auto& shape : shapes) {
        const std::string smallInput = shape.make(N), largeInput = shape.make(4 * N);
        // The fastest of five reads of each, taken in turn, so that a busy
        // machine slows both alike.
        double small = 1e9, large = 1e9;
        for (int i = 0; i < 5; ++i) {
            small = std::min(small, readSeconds(smallInput));
            large = std::min(large, readSeconds(largeInput));
        }
        EXPECT_LT(large, 10 * std::max(small, 2e-3)) << shape.name << ": " << small << " s, then " << large << " s";
    }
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
        // Every shorter tail of the run is tried; the last one closes.
        {"run closed by its last backtick", "a" + ticks + "x`", "paragraph{\"a" + ticks.substr(1) + "\" code(text=\"x\")}"},
        // The escape takes the first backtick; the rest of the run is tried.
        {"run after an escaped backtick", "\\" + ticks + "x`", "paragraph{\"" + ticks.substr(1) + "\" code(text=\"x\")}"},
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
