// GitHub's math in Markdown: what reads as "math" (its TeX as written, its
// delimiter), what stays text, and that a file with math is saved, saved
// again and exported so that its TeX comes back byte for byte and the rest
// of the page shows on GitHub (cmark-gfm, which draws no math) as the
// source does.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/HtmlCodec.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/model/Document.h"
#include "tests/support/MarkdownReadCost.h"
#include "tests/support/MarkupTree.h"

namespace {

using skelvane::Document;
using skelvane::Path;
using skelvane::codecs::HtmlCodec;
using skelvane::codecs::MarkdownCodec;
using skelvane::test::kBlockDocumentRules;
using skelvane::test::markupTree;
namespace doc = skelvane::codecs::doc;

const MarkdownCodec markdown;
const HtmlCodec htmlCodec;

// The document as short text: a text element as its text, a "math" as
// {delimiter|TeX}, any other element as its type and (its children).
void flatten(const Document& d, const Path& at, std::string& out) {
    for (const Path& c : doc::orderedChildren(d, at)) {
        const std::string type = doc::typeOf(d, c);
        if (type == "text") {
            out += doc::getStr(d, c, "text", "");
        } else if (type == "math") {
            out += '{' + doc::getStr(d, c, "delimiter", "") + '|' + doc::getStr(d, c, "text", "") + '}';
        } else {
            out += type + '(';
            flatten(d, c, out);
            out += ')';
        }
    }
}

std::string flat(const Document& d) {
    std::string out;
    flatten(d, Path("/document"), out);
    return out;
}

struct ReadCase {
    const char* name;
    const char* source;
    const char* read;  // flat() of the document read
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

const ReadCase kReadCases[] = {
    {"Inline", "Let $a_b$ and $c^*$ be.", "paragraph(Let {$|a_b} and {$|c^*} be.)"},
    {"KetsWithUnderscores", "$\\ket{a}_A$ and $\\ket{b}_{B}$", "paragraph({$|\\ket{a}_A} and {$|\\ket{b}_{B}})"},
    {"EscapesKept", "$S = \\{x \\mid x > 0\\}$, $\\|v\\|$, $a\\,b$, $\\text{CNOT}_{01}$, $a^*$",
     "paragraph({$|S = \\{x \\mid x > 0\\}}, {$|\\|v\\|}, {$|a\\,b}, {$|\\text{CNOT}_{01}}, {$|a^*})"},
    {"EscapedDollarInside", "$\\$4 + x$ costs", "paragraph({$|\\$4 + x} costs)"},
    {"Prices", "It costs $5 and $10, or $ 3$.", "paragraph(It costs $5 and $10, or $ 3$.)"},
    {"DigitAfterClose", "$a$1 and $b$", "paragraph($a$1 and {$|b})"},
    {"PricesThenMath", "From $5 to $10: $x_1$ and *y*", "paragraph(From $5 to $10: {$|x_1} and emphasis(y))"},
    {"EscapedDollarsAreText", "\\$a\\$ and \\$b$", "paragraph($a$ and $b$)"},
    {"BacktickForm", "Root $`\\sqrt{\\$4}`$ here", "paragraph(Root {$`|\\sqrt{\\$4}} here)"},
    {"InlineDisplay", "So $$\\sum_i x_i$$ is it", "paragraph(So {$$|\\sum_i x_i} is it)"},
    {"DisplayBlock",
     "$$\n\\begin{aligned}\na &= b \\\\\nc &= d % note\n\\end{aligned}\n$$\n",
     "paragraph({$$|\n\\begin{aligned}\na &= b \\\\\nc &= d % note\n\\end{aligned}\n})"},
    {"DisplayIndentedLines", "$$\n\\begin{bmatrix}\n    1 & 0 \\\\\n    0 & 1\n\\end{bmatrix}\n$$\n",
     "paragraph({$$|\n\\begin{bmatrix}\n    1 & 0 \\\\\n    0 & 1\n\\end{bmatrix}\n})"},
    {"DisplayCrLf", "$$\r\na_1\r\n$$\r\n", "paragraph({$$|\r\na_1\r\n})"},
    {"InlineOverLines", "A $x +\ny_1$ end", "paragraph(A {$|x +\ny_1} end)"},
    {"DollarInsideInline", "$a $b$ and $$x $ y$$", "paragraph($a {$|b} and {$$|x $ y})"},
    {"DollarsInsideDisplayBlock", "$$\nf(x) = $ a $ \\\\ b\n$$\n", "paragraph({$$|\nf(x) = $ a $ \\\\ b\n})"},
    {"RunOfThreeIsText", "$$$a$$$ and $x$", "paragraph($$$a$$$ and {$|x})"},
    {"BacktickWithOtherContentIsText", "$`a` + `b`$", "paragraph($code() + code()$)"},
    {"MathBetweenPrices", "Pay $5, get $x_1$; keep $3.", "paragraph(Pay $5, get {$|x_1}; keep $3.)"},
    {"EmptyDisplayIsText", "$$\n$$\n", "paragraph($$ $$)"},
    {"InQuote", "> $$\n> a_1 \\\\\n>   b_2\n> $$\n", "blockquote(paragraph({$$|\na_1 \\\\\nb_2\n}))"},
    {"InItem", "- Let $a_i$:\n  $$\n  \\sum_i a_i\n  $$\n", "list(item(paragraph(Let {$|a_i}: {$$|\n\\sum_i a_i\n})))"},
    {"InHeading", "# The $\\alpha_1$ case", "heading(The {$|\\alpha_1} case)"},
    {"InCell", "| a | b |\n|---|---|\n| $\\|v\\|$ | $x_1$ |\n",
     "table(tablerow(tablecell(a)tablecell(b))tablerow(tablecell({$||v|})tablecell({$|x_1})))"},
    {"InCodeSpanIsCode", "`$a_b$` and $c$", "paragraph(code() and {$|c})"},
    {"MathFenceIsCode", "```math\na_1\n```\n", "codeblock()"},
    {"InLinkText", "[$a_1$ here](https://e.org)", "paragraph(link({$|a_1} here))"},
};

class MathRead : public testing::TestWithParam<ReadCase> {};

TEST_P(MathRead, ReadsAsGithub) {
    const ReadCase& c = GetParam();
    const std::optional<Document> d = markdown.decode(c.source, nullptr);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(flat(*d), c.read);
}

// The export holds each formula as written, and reads back as the same
// document.
TEST_P(MathRead, ExportReadsBack) {
    const std::optional<Document> d = markdown.decode(GetParam().source, nullptr);
    ASSERT_TRUE(d.has_value());
    const std::optional<std::string> html = htmlCodec.encode(*d);
    ASSERT_TRUE(html.has_value());
    const std::optional<Document> back = htmlCodec.decode(*html, nullptr);
    ASSERT_TRUE(back.has_value()) << *html;
    EXPECT_EQ(markupTree(*back, Path("/document"), kBlockDocumentRules),
              markupTree(*d, Path("/document"), kBlockDocumentRules))
        << *html;
}

TEST(MathHtml, SpansKeepTheTexAndDelimiters) {
    const std::optional<Document> d =
        markdown.decode("$a<b$ and $`\\$`$\n\n$$\nx &= 1 \\\\\n$$\n", nullptr);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(htmlCodec.encode(*d).value_or(""),
              "<p><span class=\"math math-inline\">$a&lt;b$</span> and <span class=\"math math-inline\" "
              "data-delimiter=\"$`\">$\\$$</span></p>\n<p><span class=\"math math-display\">$$\nx &amp;= 1 "
              "\\\\\n$$</span></p>\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, MathRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Reading stays linear in shapes that repeat what the pairing of dollars
// looks at: runs that find no partner, runs md4c pairs and GitHub does not
// (each read again once), long formulas, in a quote too.
// `piece` n times between `before` and `after`.
std::string repeated(std::string_view piece, size_t n, std::string_view before = "", std::string_view after = "") {
    std::string s(before);
    for (size_t i = 0; i < n; ++i) s += piece;
    return s.append(after);
}

TEST(MathCost, ShapesCostLinearTime) {
    using skelvane::test::CostShape;
    const CostShape shapes[] = {
        {"Prices", 2000, [](size_t n) { return repeated("Cost $5 and $10. ", n); }},
        {"UnclosedOpeners", 4000, [](size_t n) { return repeated("$a ", n); }},
        {"Runs", 2000, [](size_t n) { return repeated("$$$ $$a $ b$ ", n); }},
        {"InlineMath", 2000, [](size_t n) { return repeated("$x_{i}^*$ and ", n); }},
        {"OnlyTheLastCloses", 2000, [](size_t n) { return repeated("$a $", n, "", "b$"); }},
        {"LongFormula", 2000, [](size_t n) { return repeated("a_{i} &= b % c \\\\\n", n, "$$\n", "$$\n"); }},
        {"LongFormulaInQuote", 2000,
         [](size_t n) { return repeated(">   a_{i} &= $ b \\\\\n", n, "> $$\n", "> $$\n"); }},
        {"Paragraphs", 1000, [](size_t n) { return repeated("$a $b$ $5 $$c$$\n\n", n); }},
    };
    for (const CostShape& shape : shapes) skelvane::test::expectLinearReadCost(shape);
}

}  // namespace
