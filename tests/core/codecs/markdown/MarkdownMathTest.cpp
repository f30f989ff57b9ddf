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
#include "tests/support/MarkdownRoundTrip.h"

namespace {

using skelvane::Document;
using skelvane::Path;
using skelvane::codecs::HtmlCodec;
using skelvane::codecs::MarkdownCodec;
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

// A tutorial with math, shaped like the pages of a course: headings,
// prices, inline and display formulas, a list, a quote, a table and code.
const char kTutorial[] =
    "# Gradient descent\n"
    "\n"
    "A GPU costs $5 an hour and a CPU $1, so we minimise $f(x) = \\frac{1}{2}\\|Ax - b\\|^2$ on the CPU.\n"
    "The step is $x_{k+1} = x_k - \\alpha \\nabla f(x_k)$, where $\\alpha > 0$.\n"
    "\n"
    "$$\n"
    "\\begin{aligned}\n"
    "\\nabla f(x) &= A^T (Ax - b) \\\\\n"
    "  &= A^T A x - A^T b % the normal equations\n"
    "\\end{aligned}\n"
    "$$\n"
    "\n"
    "1. Pick $x_0 \\in \\mathbb{R}^n$.\n"
    "2. Repeat while $\\|\\nabla f(x_k)\\| > \\epsilon$:\n"
    "\n"
    "   $$\n"
    "   x_{k+1} = x_k - \\alpha_k \\nabla f(x_k)\n"
    "   $$\n"
    "\n"
    "> **Note:** with $\\alpha = 1/L$ and $L = \\|A^T A\\|_2$ it converges; $`\\text{CNOT}_{01}`$ is unrelated.\n"
    "\n"
    "| Step | Cost |\n"
    "| --- | --- |\n"
    "| $\\alpha_k$ | $O(n^2)$ |\n"
    "\n"
    "```math\n"
    "\\sum_{i=1}^n x_i\n"
    "```\n";

// The tutorial saved: its prices escaped, its paragraphs on one line, its
// list loose; every formula as written.
const char kTutorialSaved[] =
    "# Gradient descent\n"
    "\n"
    "A GPU costs \\$5 an hour and a CPU \\$1, so we minimise $f(x) = \\frac{1}{2}\\|Ax - b\\|^2$ on the CPU. "
    "The step is $x_{k+1} = x_k - \\alpha \\nabla f(x_k)$, where $\\alpha > 0$.\n"
    "\n"
    "$$\n"
    "\\begin{aligned}\n"
    "\\nabla f(x) &= A^T (Ax - b) \\\\\n"
    "  &= A^T A x - A^T b % the normal equations\n"
    "\\end{aligned}\n"
    "$$\n"
    "\n"
    "1. Pick $x_0 \\in \\mathbb{R}^n$.\n"
    "\n"
    "2. Repeat while $\\|\\nabla f(x_k)\\| > \\epsilon$:\n"
    "\n"
    "   $$\n"
    "   x_{k+1} = x_k - \\alpha_k \\nabla f(x_k)\n"
    "   $$\n"
    "\n"
    "> **Note:** with $\\alpha = 1/L$ and $L = \\|A^T A\\|_2$ it converges; $`\\text{CNOT}_{01}`$ is unrelated.\n"
    ">\n"
    "\n"
    "| Step | Cost |\n"
    "| --- | --- |\n"
    "| $\\alpha_k$ | $O(n^2)$ |\n"
    "\n"
    "```math\n"
    "\\sum_{i=1}^n x_i\n"
    "```\n";

// A case: what the source reads as, what it is saved as, or both. Each is
// saved, saved again and exported (tests/support/MarkdownRoundTrip.h): each
// formula is saved as written, the rest so that GitHub shows the page as
// the source; a second save gives the same bytes, the saved file and the
// export read back as the same document.
struct Case {
    const char* name;
    const char* source;
    const char* read;             // flat() of the document read; null when not pinned
    const char* saved = nullptr;  // the bytes saved; null when not pinned
    bool savesTheSource = false;  // the bytes saved are the source's own
    // cmark-gfm, which reads no math, takes the spaces that end a line of
    // the source for a line break, which the TeX saved holds no more: the
    // save is not compared with the source on GitHub.
    bool githubBreaksLine = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    // What reads as math and what stays text.
    {"Inline", "Let $a_b$ and $c^*$ be.", "paragraph(Let {$|a_b} and {$|c^*} be.)"},
    {"KetsWithUnderscores", "$\\ket{a}_A$ and $\\ket{b}_{B}$",
     "paragraph({$|\\ket{a}_A} and {$|\\ket{b}_{B}})"},
    {"EscapesKept", "$S = \\{x \\mid x > 0\\}$, $\\|v\\|$, $a\\,b$, $\\text{CNOT}_{01}$, $a^*$",
     "paragraph({$|S = \\{x \\mid x > 0\\}}, {$|\\|v\\|}, {$|a\\,b}, {$|\\text{CNOT}_{01}}, {$|a^*})"},
    {"EscapedDollarInside", "$\\$4 + x$ costs", "paragraph({$|\\$4 + x} costs)"},
    {"Prices", "It costs $5 and $10, or $ 3$.", "paragraph(It costs $5 and $10, or $ 3$.)"},
    {"DigitAfterClose", "$a$1 and $b$", "paragraph($a$1 and {$|b})"},
    {"PricesThenMath", "From $5 to $10: $x_1$ and *y*", "paragraph(From $5 to $10: {$|x_1} and emphasis(y))"},
    {"DollarThenEscapesBeforeDisplay", "$ \\<$$x$$ and $5 \\* 2 = $$y$$",
     "paragraph($ <{$$|x} and $5 * 2 = {$$|y})"},
    {"DollarThenLinksBeforeDollars", "$ [a\\.b](u) *c*\nwww.$$\n\n$ [d](v) $$e$$",
     "paragraph($ link(a.b) emphasis(c) link(www.$$))paragraph($ link(d) {$$|e})"},
    {"EscapedDollarsAreText", "\\$a\\$ and \\$b$", "paragraph($a$ and $b$)"},
    {"BacktickForm", "Root $`\\sqrt{\\$4}`$ here", "paragraph(Root {$`|\\sqrt{\\$4}} here)"},
    {"InlineDisplay", "So $$\\sum_i x_i$$ is it", "paragraph(So {$$|\\sum_i x_i} is it)"},
    {"DisplayBlock", "$$\n\\begin{aligned}\na &= b \\\\\nc &= d % note\n\\end{aligned}\n$$\n",
     "paragraph({$$|\n\\begin{aligned}\na &= b \\\\\nc &= d % note\n\\end{aligned}\n})"},
    {"DisplayIndentedLines", "$$\n\\begin{bmatrix}\n    1 & 0 \\\\\n    0 & 1\n\\end{bmatrix}\n$$\n",
     "paragraph({$$|\n\\begin{bmatrix}\n    1 & 0 \\\\\n    0 & 1\n\\end{bmatrix}\n})"},
    {"DisplayCrLf", "$$  \r\na_1 \r\n$$\r\n", "paragraph({$$|\na_1\n})", nullptr, false, true},
    {"InImageAlt", "![$x_1$ and $$y$$](a.png)", "paragraph(image())"},
    {"InlineOverLines", "A $x +\ny_1$ end", "paragraph(A {$|x +\ny_1} end)"},
    {"DollarInsideInline", "$a $b$ and $$x $ y$$", "paragraph($a {$|b} and {$$|x $ y})"},
    {"DollarsInsideDisplayBlock", "$$\nf(x) = $ a $ \\\\ b\n$$\n", "paragraph({$$|\nf(x) = $ a $ \\\\ b\n})"},
    {"RunOfThreeIsText", "$$$a$$$ and $x$", "paragraph($$$a$$$ and {$|x})"},
    {"BacktickWithOtherContentIsText", "$`a` + `b`$", "paragraph($code() + code()$)"},
    {"MathBetweenPrices", "Pay $5, get $x_1$; keep $3.", "paragraph(Pay $5, get {$|x_1}; keep $3.)"},
    {"EmptyDisplayIsText", "$$\n$$\n", "paragraph($$ $$)"},
    {"InQuote", "> $$\n> a_1 \\\\\n>   b_2\n> $$\n", "blockquote(paragraph({$$|\na_1 \\\\\nb_2\n}))"},
    {"InItem", "- Let $a_i$:\n  $$\n  \\sum_i a_i\n  $$\n",
     "list(item(paragraph(Let {$|a_i}: {$$|\n\\sum_i a_i\n})))"},
    {"InHeading", "# The $\\alpha_1$ case", "heading(The {$|\\alpha_1} case)"},
    {"InCell", "| a | b |\n|---|---|\n| $\\|v\\|$ | $x_1$ |\n",
     "table(tablerow(tablecell(a)tablecell(b))tablerow(tablecell({$||v|})tablecell({$|x_1})))"},
    {"InCodeSpanIsCode", "`$a_b$` and $c$", "paragraph(code() and {$|c})"},
    {"MathFenceIsCode", "```math\na_1\n```\n", "codeblock()"},
    {"InLinkText", "[$a_1$ here](https://e.org)", "paragraph(link({$|a_1} here))"},

    // What is saved.
    {"SavedInline", "Let $a_b$ and $c^*$ be, $\\ket{a}_A$ and $\\ket{b}_{B}$.\n", nullptr, nullptr, true},
    {"SavedEscapesKept", "$S = \\{x \\mid x > 0\\}$, $\\|v\\|$, $a\\,b$, $\\text{CNOT}_{01}$, $\\$4$\n",
     nullptr, nullptr, true},
    {"SavedPrices", "It costs $5 and $10, or 3 $ more.\n", nullptr,
     "It costs \\$5 and \\$10, or 3 $ more.\n"},
    {"SavedEscapedDollars", "Write \\$x\\$ for $x$.\n", nullptr, "Write \\$x$ for $x$.\n"},
    {"SavedBacktickForm", "Root $`\\sqrt{\\$4}`$ here\n", nullptr, nullptr, true},
    {"SavedDisplayBlock", "$$\n\\begin{aligned}\na &= b \\\\\nc &= d % note\n\\end{aligned}\n$$\n", nullptr,
     nullptr, true},
    {"SavedDisplayIndented", "$$\n\\begin{bmatrix}\n    1 & 0 \\\\\n    0 & 1\n\\end{bmatrix}\n$$\n", nullptr,
     nullptr, true},
    {"SavedInlineDisplay", "So $$\\sum_i x_i$$ is *it*.\n", nullptr, nullptr, true},
    {"SavedInQuote", "> $$\n> a_1 \\\\\n> b_2\n> $$\n", nullptr, "> $$\n> a_1 \\\\\n> b_2\n> $$\n>\n"},
    {"SavedInItem", "- Let $a_i$:\n  $$\n  \\sum_i a_i\n  $$\n", nullptr,
     "- Let $a_i$: $$\n  \\sum_i a_i\n  $$\n"},
    {"SavedInHeadingAndCell", "# The $\\alpha_1$ case\n\n| a | b |\n| --- | --- |\n| $x_1$ | $y^*$ |\n",
     nullptr, nullptr, true},
    {"SavedTutorial", kTutorial, nullptr, kTutorialSaved},
};

class MathCases : public testing::TestWithParam<Case> {};

TEST_P(MathCases, ReadSavedAndExported) {
    const Case& c = GetParam();
    skelvane::test::MarkdownRoundTripOptions options;
    options.saved = c.savesTheSource ? c.source : c.saved;
    // GitHub reads a backslash in TeX as an escape, where math keeps it as
    // written: the export shows TeX that GitHub does not.
    options.exportOnGithub = false;
    if (c.githubBreaksLine) options.savedOnGithub = skelvane::test::GithubView::None;
    const skelvane::test::MarkdownRoundTrip trip =
        skelvane::test::checkMarkdownRoundTrip(c.name, c.source, options);
    ASSERT_TRUE(trip.doc);
    if (c.read) {
        EXPECT_EQ(flat(*trip.doc), c.read);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MathCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

TEST(MathHtml, SpansKeepTheTexAndDelimiters) {
    const std::optional<Document> d = markdown.decode("$a<b$ and $`\\$`$\n\n$$\nx &= 1 \\\\\n$$\n", nullptr);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(htmlCodec.encode(*d).value_or(""),
              "<p><span class=\"math math-inline\">$a&lt;b$</span> and <span class=\"math math-inline\" "
              "data-delimiter=\"$`\">$\\$$</span></p>\n<p><span class=\"math math-display\">$$\nx &amp;= 1 "
              "\\\\\n$$</span></p>\n");
}

TEST(MathWrite, TexThatNoDelimiterHoldsIsWrittenAsText) {
    // A document built otherwise: TeX that begins with white space, and TeX
    // that holds a '$' and a backtick.
    std::string html = "<p><span class=\"math math-inline\">$ a $</span> and "
                       "<span class=\"math math-inline\">$a$`b$</span></p>";
    const std::optional<Document> fromHtml = htmlCodec.decode(html, nullptr);
    ASSERT_TRUE(fromHtml.has_value());
    const std::string saved = markdown.encode(*fromHtml).value_or("");
    EXPECT_EQ(saved, "$` a `$ and \\$a\\$\\`b$\n");
}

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
        {"LongFormula", 500, [](size_t n) { return repeated("a_{i} &= b % c \\\\\n", n, "$$\n", "$$\n"); }},
        {"LongFormulaInQuote", 500,
         [](size_t n) { return repeated(">   a_{i} &= $ b \\\\\n", n, "> $$\n", "> $$\n"); }},
        {"Paragraphs", 250, [](size_t n) { return repeated("$a $b$ $5 $$c$$\n\n", n); }},
    };
    for (const CostShape& shape : shapes) skelvane::test::expectLinearReadCost(shape);
}

}  // namespace
