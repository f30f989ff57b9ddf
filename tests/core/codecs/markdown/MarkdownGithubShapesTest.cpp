// Shapes of real Markdown files that GitHub (cmark-gfm) reads its own way:
// tables md4c alone would not read as GitHub does, emphasis under the rule
// of three, a list item's text that GitHub would take for a check box.
// Each source is read, saved and exported (tests/support/MarkdownRoundTrip.h):
// the saved file shows on GitHub as the source does, the export shows what
// GitHub shows, and saving the saved file again gives the same bytes.

#include <gtest/gtest.h>
#include <md4c.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/markdown/MarkdownTables.h"
#include "core/model/Document.h"
#include "tests/support/GithubRender.h"
#include "tests/support/MarkdownReadCost.h"
#include "tests/support/MarkdownRoundTrip.h"

namespace {

using skelvane::Document;
using skelvane::codecs::MarkdownCodec;
using skelvane::test::commonMarkTablesHtml;
using skelvane::test::foldedHtml;
using skelvane::test::githubHtml;
using skelvane::test::githubRendererFound;
using skelvane::test::kGithubRendererMissing;

const MarkdownCodec markdown;

struct Shape {
    const char* name;
    const char* source;
    // The reader keeps GitHub's check boxes as their markup, so the export
    // shows what cmark-gfm shows without task lists.
    bool taskBoxes = false;
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

const Shape kShapes[] = {
    // Tables.
    {"TableOfShortDelimiters", "| a | b |\n| -- | - |\n| 1 | 2 |\n"},
    {"TableOfColonDelimiters", "| a | b | c |\n|:-|-:|:-:|\n| 1 | 2 | 3 |\n"},
    {"TableWithoutOuterPipes", "a|b\n-|-\n1|2\n"},
    {"TableAfterParagraphLine", "Intro line\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nAfter.\n"},
    {"TableAfterParagraphInQuote", "> Intro\n> | a | b |\n> |--|--|\n> | 1 | 2 |\n"},
    {"TableAfterParagraphInItem", "- Intro\n  | a | b |\n  |-|-|\n  | 1 | 2 |\n- next\n"},
    {"TableFirstInItem", "- | a | b |\n  |-|-|\n  | 1 | 2 |\n"},
    {"HeaderLongerThanDelimiters", "| a | b |kernel\n| ---: | ---: |\n| 1 | 2 |\n"},
    {"HeaderShorterThanDelimiters", "| a |\n|---|---|\n| 1 | 2 |\n"},
    {"CommentAfterTable",
     "<!-- markdownlint-disable -->\n| a | b |\n|--|--|\n| 1 | 2 |\n<!-- markdownlint-restore "
     "-->\n\nText.\n"},
    {"HtmlAfterTable", "| a |\n|-|\n| 1 |\n<div>x</div>\n"},
    {"IndentedCodeAfterTable", "| a |\n|---|\n| 1 |\n    code\n"},
    {"HeadingAfterTable", "| a |\n|-|\n| 1 |\n# Next\n| b |\n|--|\n| 2 |\n"},
    {"RuleAfterTable", "| a |\n|-|\n| 1 |\n---\nText\n"},
    {"LazyLineIsNoTable", "> quote\n| a |\n| - |\n"},
    {"DelimitersInCodeStay", "```\n| a |\n|-|\n```\n\n    | b |\n    |-|\n"},
    {"EscapedPipeInHeader", "| a \\| b | c |\n|-|-|\n| 1 | 2 |\n"},
    // Empty cells keep their columns; a '|' in a code span divides cells.
    {"EmptyCellsWithoutOuterPipes", "a|b|c\n-|-|-\n1||3\n||2\n"},
    {"EmptyCellsWithOuterPipes", "| a | b | c |\n|---|---|---|\n| 1 || 3 |\n|| 2 ||\n|||\n"},
    {"EmptyHeaderCellAfterParagraphLine", "Intro\n| a || c |\n|-|-|-|\n| 1 | 2 | 3 |\n"},
    {"PipeInCodeSpan", "| a | b |\n|---|---|\n| `x|y` | z |\n| `p\\|q` | r |\n| `s||t` |\n"},
    {"PipeInCodeSpanInHeader", "| `a|b` | c |\n|-|-|-|\n| 1 | 2 | 3 |\n"},
    {"CodeSpansAcrossCells",
     "x | y | z\n--|--|--\n`a` `b|c`` d``|e\n``a|`b`|c``\n\\``a|b`|`c`\n`` a | b ``\n"},
    // A link text, raw HTML or autolink that would close in a later cell
    // opens none: GitHub reads each cell on its own.
    {"LinkTextsAcrossCells",
     "| a | b |\n|---|---|\n| [x|y](u) | b |\n| ![x|y](u) | c |\n| [[x] | y](u) |\n| [a] [b|c](u) |\n"
     "| \\\\[x|y](u) | \\[x|y](u) |\n| [x\\|y](u) | [a [b] c |\n"},
    {"LinkDestinationsAcrossCells",
     "| a | b |\n|---|---|\n| [x](u|v) | b |\n| [x](u \"t|v\") | w |\n| [x](<u|v>) | c |\n| [x](u<v) | y> |\n"
     "| [a <b](u) | c> |\n"},
    {"HtmlAcrossCells",
     "| a | b |\n|---|---|\n| <span title=\"p|q\">z</span> |\n| <!-- a > b | c --> |\n| <https://a|b> | d |\n"
     "| <a|b> | <x@y|z.com> |\n| <b>x|y</b> | </b |c> |\n| <a title=\"x>|y\"> | <a|b@c.d> |\n"},
    {"CellsHoldingHtmlBeforeLaterCloses",
     "| a | b |\n|---|---|\n| <a title=\"[x\"> | y] |\n| <https://a[b> | c] |\n| <!-- [ --> | ] |\n"
     "| <b>[x</b> | y](u) |\n| <!-- a > b | c --> |\n| a < b | c > d |\n"},
    {"OpenersAcrossCellsInHeader",
     "| [x|y](u) | <a title=\"p|q\"> |\n|-|-|-|-|\n| 1 | 2 | 3 | 4 |\n"},
    {"OpenersBesideCodeSpans",
     "| a | b |\n|---|---|\n| [`x|y`](u) | b |\n| `[x`|y](u) |\n| [x `|` y](u) |\n| `<a` <b|c> |\n"
     "| [`]`|](u) |\n"},
    {"DestinationsInAngleBracketsInCells", "| a | b |\n|---|---|\n| [x](<> \"t\") | p> |\n| [y]( <u v>) | q> |\n"},
    // A row that ends like a tag, with no '<' before, goes on with the table.
    {"RowEndingLikeTag", "| a |\n|-|\n| 1 |\nxb>\nx/b >\n"},
    // HTML blocks begun by tags md4c alone reads as inline HTML.
    {"HeadingTagsBeginHtmlBlocks",
     "<h2>A &amp; B</h2>\n\n<h3>Use &lt;b&gt;</h3>\nmore\n\n<h4 id=\"x\">*a*</h4>\n\n<H5>&lt;</H5>\n\n<h6\n"
     "class=\"y\">z &gt;</h6>\n"},
    {"HeadingTagAfterParagraphLine", "Intro\n<h2 id=\"x\">A &amp; B</h2>\n- not a list\n\nafter\n"},
    {"HeadingTagsInContainers", "> <h4>q &lt;</h4>\n\n- <h5 class=\"a\">x &gt;</h5>\n  </h5> &amp;\n"},
    {"HeadingTagsNotAtLineStart", "a <h2>b</h2>\n    <h3>c</h3>\n\n    <h2>code</h2>\n\n```\n<h2>x</h2>\n```\n"},
    {"OtherTagsBeginHtmlBlocks",
     "<header>\n# not a heading\n</header>\n\n<thead>&amp;</thead>\n\n<link rel=\"a\"> &lt;\n\n<param/>\n*x*\n"},
    // Code blocks of blank lines.
    {"CodeBlocksOfBlankLines", "```\n\n```\n\n~~~sh\n\n\n~~~\n\n> ```\n>\n> ```\n\n- ```\n\n  ```\n\n```\n```\n"},
    // Emphasis.
    {"RuleOfThreeLeavesText", "The '*' wildcard matches one part; use '**' instead.\n"},
    {"RuleOfThreeUnderscores", "Use '_' or '__' here.\n"},
    {"StrongInEmphasisInsideWord", "foo***bar***baz\n"},
    {"EmphasisOpeningStrongInsideWord", "un***frigging*believable**\n"},
    {"EmphasisOpeningStrongBetweenKana", "これは***とても*重要**です\n"},
    {"EmphasisClosingStrongInsideWord", "**un*frigging***ly\n"},
    {"EmphasisAtBothEdgesOfStrong", "x***a* and *b***y\n"},
    {"StrongOpeningEmphasisInsideWord", "a***b**c*d\n"},
    {"StrongInStrongInsideWord", "a****b****c\n"},
    {"NestedSpansClosingTogether", "foo*bar**baz***qux *a**b***c\n"},
    {"SpansSideBySide", "*y_ y_v***a**aa\n"},
    {"SpansSideBySideInsideWords", "w***x***y***z***v x*p***q**y\n"},
    {"StrongsInEmphasisInsideWord", "a*****b*****c a*****b******c x_*****y*****z\n"},
    {"ThreeStrongsInsideWord", "a******b******c a_****_b****c\n"},
    {"JoinedRunsAfterSpanClosedWithUnderscore", "_a_***b***c\n"},
    {"NestedSpansOpeningTogetherInsideWord", "a****b***_*_c a****b***x*c a*****b***x**c\n"},
    // Read again with escapes, a fence followed by a tab and the tabs of
    // code stay as they were.
    {"RuleOfThreeBesideTabbedCode",
     "- a\n\n  ```\t\n  \tx\t*\n  ```\t\n\nThe '*' wildcard; use '**' instead.\n\n~~~\n```\t\n~~~\n"},
    // HTML blocks ended by a last line of white space alone.
    {"HtmlBlockBeforeLastBlankLine", "<div\n "},
    {"HtmlBlockBeforeLastTabLine", "<div>\nx\n \t"},
    {"UnclosedPreBeforeLastBlankLine", "<pre>\nx\n  "},
    // Bare addresses, linked where GitHub links them.
    {"BareUrlInBrackets", "See [https://x.org/a] and [x https://x.org/b](y) and [a] https://x.org/c.\n"},
    {"BareUrlAfterColonAndQuote", "url:https://x.org \"https://x.org/q\" HTTPS://X.ORG xhttps://x.org\n"},
    {"BareUrlWithoutDot", "Run http://localhost:8080/x then ftp://files/a_b.\n"},
    {"BareUrlEnds", "is https://a.org.\nYou https://a.org/x; https://a.org/(b)) https://a.org/a&amp;\n"},
    {"BareUrlRunsPastMarkup", "https://x.org/a\\_b https://x.org/?a=1&amp;b=2 https://x.org/*a* x\n"},
    {"BareUrlUnderscoresInHost", "http://a_b.c.org http://a.b_c http://x.y_z/a www.a_b.c www.x.y/a_b\n"},
    {"WwwAddresses", "www.example (www.x.org) xwww.x.org *www.x.org* www.x.org/a.\n"},
    {"EmailAddresses", "Write to <me@example.com>.\nThanks a.b-c_d+e@x.y.org. me@x x me@x.co1 a@b@x.org\n"},
    {"EmailProtocols", "mailto:me@x.org xmpp:me@x.org/res a.mailto:me@x.org me\\@x.org\n"},
    {"EscapedAddresses", "https\\://x.org www\\.x.org\n"},
    {"BareUrlInTableCell", "| a | b |\n|-|-|\n| https://x.org\\|b | www.x.org |\n"},
    {"BareUrlInHeading", "# See https://x.org/a_ #\n\nwww.x.org_\n"},
    // HTML blocks whose white space places them in or after a list item.
    {"HtmlBlockInItemAfterEmptyLine", " -\n   <div"},
    {"HtmlBlockIndentedAfterWideMarker", "+  <\n  <div"},
    {"HtmlBlockIndentedAfterNestedWideMarker", "- a\n  +  b\n    <div>\n"},
    {"HtmlBlockIndentedAfterOrderedItem", "1.  a\n   <div>\nx\n"},
    {"HtmlBlockIndentedAfterEmptyItem", "- a\n -\n  <div\n"},
    {"IndentedHtmlBlockFirstInItem", " -\n    <div>\n\n1. \n     <p>\n"},
    // Lines indented four columns or more go on with a paragraph.
    {"IndentedHtmlLineAfterParagraphLine", "\x01\n     <div"},
    {"IndentedHtmlLinesInQuoteAndItem", "> a\n    <pre\n    <div\n\n- b\n      <!-- c\n   d\n      <div\n"},
    {"IndentedTagAfterParagraphLine", "Some text\n    </dd> after\n"},
    {"IndentedTagsInQuoteAndItem",
     "> a\n>     <div class=\"x\" title='b'>*c*\n>     <!-- d --> e\n\n- f\n      <?g?> <pre\n"},
    // Fences indented four columns past a paragraph line's container are
    // paragraph text; their backticks pair into code spans.
    {"IndentedFenceAfterParagraphLine", "Intro\n    ```math\n    L = 1\n    ```\n\nAfter\n\nIntro\n    ~~~\n    b\n"},
    {"IndentedFencesInQuoteAndItems",
     "> Intro\n>     ```math\n>     L = 1\n>     ```\n\n1. Intro\n       ```math\n       L\n       ```\n2. Next\n\n- a\n\n"
     "  Intro\n      ~~~\n      b\n"},
    {"IndentedFencesWithTabsAndSpans", "Intro\n\t```js\n\tx = 1\n\t```\n\n`Intro`\n    ```\n\n**a**\n     ```\n"},
    // Fences that stay fences: indented less than four columns past an
    // item's content, in code, or after a blank line (indented code).
    {"FencesThatStayFences",
     "1. Intro\n    ```sh\n    a\n           ```\n    ```\n\nPara\n\n    ```\n    code\n\n```\nIntro\n    ```\nx\n```\n\n"
     "- a\n  ```\n  b\n  ```\n"},
    {"AddressInSpanBeforePunctuationAndLineEnd",
     "*see https://example.com/x,\nthen go* _mail me@x.org.\nnow_ **www.x.org:\nok** *https://x.org/a,*\n"},
    {"WwwAfterFormFeed", "\fwww._- x\f(www.x_y.z_\n"},
    // Raw HTML whose next line would begin a block.
    {"RawHtmlLinesThatWouldBeginBlocks", "a <k\n\t> b c=\"\n  # d\n - e\">\n"},
    // A byte-order mark that a text begins with, written as a reference,
    // before marks that may open or close.
    {"ByteOrderMarkBeforeMarks", "  \xEF\xBB\xBF*- x, \xEF\xBB\xBF*- y\n\n\xEF\xBB\xBF*a* *b\n"},
    // A mark in a link's target that md4c pairs with one after the link,
    // after a code span, an entity or inline HTML.
    {"MarkAfterLinkThenCodeSpan", "Match [files](src/*) like `a`* x and [b](c_) `` d ``_ e\n"},
    {"MarkAfterLinkThenEntity", "Match [files](src/*) like &amp;* x\n"},
    {"MarkAfterLinkThenInlineHtml", "Match [files](src/**) like <b>** x\n"},
    // Text GitHub would read as markup.
    {"EscapedTaskBox", "- \\[ ] not a task\n- \\[x] nor this\n"},
    {"TaskBoxes", "- [ ] to do\n- [x] done\n1. [X]\t*also* done\n- [ ]\n- [ ]x\n\n  [ ] later text\n", true},
};

std::string shapeName(const testing::TestParamInfo<Shape>& info) { return info.param.name; }

class GithubShapes : public testing::TestWithParam<Shape> {};

std::optional<std::string> saved(const std::string& source) {
    const std::optional<Document> doc = markdown.decode(source, nullptr);
    if (!doc) return std::nullopt;
    return markdown.encode(*doc);
}

// The round trip of a shape, GitHub's HTML compared without the alignment
// of table columns, which documents do not keep.
void checkShape(std::string_view name, std::string_view source, bool taskBoxes = false) {
    skelvane::test::MarkdownRoundTripOptions options;
    options.ignoreColumnAlignment = true;
    if (taskBoxes) options.exportGithub = commonMarkTablesHtml;
    skelvane::test::checkMarkdownRoundTrip(name, source, options);
}

TEST_P(GithubShapes, SavedAndExportedShowAsTheSource) {
    checkShape(GetParam().name, GetParam().source, GetParam().taskBoxes);
}

INSTANTIATE_TEST_SUITE_P(Shapes, GithubShapes, testing::ValuesIn(kShapes), shapeName);

// Spans side by side inside a span of their kind, and a span closed with
// '*' whose marks could close only before a span that is written plain: no
// marks read back as all of them, so some come back as text, and GitHub
// shows the text of the source, no mark more or less, saved again too.
TEST(GithubShapes, SpansWithoutMarksKeepTheirText) {
    ASSERT_TRUE(githubRendererFound()) << kGithubRendererMissing;
    const auto shownText = [](const std::string& markdown) {
        const std::string html = foldedHtml(githubHtml(markdown).value_or("(cmark-gfm failed)"));
        std::string text;
        for (size_t i = 0; i < html.size(); ++i) {
            if (html[i] == '<') i = html.find('>', i);
            else text += html[i];
        }
        return text;
    };
    for (const std::string source : {"***_*_a_*\n", "**_*_*a**\n", "*_**_*a**\n", "***a_*_a_*\n",
                                     "_*__*_a__\n", "x **a*_a_* y\n"}) {
        const std::optional<std::string> written = saved(source);
        ASSERT_TRUE(written) << source;
        EXPECT_EQ(shownText(*written), shownText(source)) << "source:\n" << source << "\nwritten:\n" << *written;
        // The document read back writes its own marks, which stay.
        const std::optional<std::string> again = saved(*written);
        ASSERT_TRUE(again) << source;
        EXPECT_EQ(shownText(*again), shownText(source)) << source;
        EXPECT_EQ(saved(*again), again) << source;
    }
}

// md4c 0.4.8 ends a list item at a blank line after a heading or fenced
// code block when an offset of that block has 4 as its low byte (the quote
// of the first body stands at 272): the item is read whole at those offsets
// and at their neighbours.
TEST(GithubShapes, ItemsAtEveryOffsetStayWhole) {
    ASSERT_TRUE(githubRendererFound()) << kGithubRendererMissing;
    const std::string bodies[] = {
        "\n\n1. Run:\n\n   ```sh\n   a\n   ```\n\n   > tip\n\n1. Next.\n",
        "\n\n- Run:\r\n\r\n  ```\r\n  a\r\n\r\n  ```\r\n\r\n  text\r\n- Next.\r\n",
        "\n\n> 1. ## Step\n>\n>    text\n>\n>    ## *Step* two\n>\n>    more\n",
    };
    for (const std::string& body : bodies) {
        for (const size_t x : {222, 223, 235, 236, 237, 250, 251, 479, 492, 748, 1004}) {
            checkShape("body " + std::to_string(&body - bodies) + " after " + std::to_string(x) + " letters",
                       std::string(x, 'x') + body);
        }
    }
    // Thematic breaks and setext headings: every offset of the first 40
    // bytes of the body, and a few past 256 and 512.
    const std::string moreBodies[] = {
        "\n\n1. Step\n\n   ---\n\n   > tip\n\n1. Next.\n",
        "\n\n- Step\r\n\r\n  Title\r\n  ---\r\n\r\n  text\r\n- Next.\r\n",
        "\n\n1. Step\n\n   Title\n     two\n   ===\n\n   more\n",
        "\n\n> 1. * * *\n>\n>    text\n>\n> 2. Title\n>    ===\n>\n>    more\n",
        "\n\n- a\n\n  - ___\n\n    text\n\n  Title\n  =====\n\n  more\n",
        "\n\n1. Step\n   ***\n\n   text\n\n2. Step\n   two\n   * * *\n\n   text\n",
        "\n\n> 10) # Step\n>      _ _ _\n>\n>     text\n",
        // Headings without text, for which md4c hands nothing over either.
        "\n\n- #\n\n  - a\n\n1. ## ##\n\n   text\n",
    };
    for (const std::string& body : moreBodies) {
        std::vector<size_t> counts;
        for (size_t x = 216; x < 256; ++x) counts.push_back(x);
        counts.insert(counts.end(), {215, 470, 471, 472, 490, 491, 502, 727, 746, 1016});
        for (const size_t x : counts) {
            checkShape("break body " + std::to_string(&body - moreBodies) + " after " + std::to_string(x) + " letters",
                       std::string(x, 'x') + body);
        }
    }
}

TEST(GithubShapes, ItemsOfFencesAndHeadingsCostLinearTime) {
    const skelvane::test::CostShape shapes[] = {
        {"items of fences and headings", 100,
         [](size_t n) {
             std::string s;
             for (size_t i = 0; i < n; ++i)
                 s += "1. ## Step " + std::to_string(i) + "\n\n   ```\n   a" + std::string(i % 7, 'b') +
                      "\n\n\n   ```\n\n   > tip\n\n";
             return s;
         }},
        {"items of breaks and setext headings", 100,
         [](size_t n) {
             std::string s;
             for (size_t i = 0; i < n; ++i)
                 s += "- " + std::string(i % 5, 'a') + "\n\n  ***\n\n  Title\n  ===\n\n  Two\n  " +
                      std::string(i % 3, ' ') + "lines\n  ---\n\n  > tip\n\n";
             return s;
         }},
        {"breaks after a long paragraph", 300,
         [](size_t n) {
             std::string s = "- a\n";
             for (size_t i = 0; i < n; ++i) s += "  b\n";
             for (size_t i = 0; i < n; ++i) s += "\n  ***\n  text\n";
             return s;
         }},
        {"a run of breaks and underlines in an item", 300,
         [](size_t n) {
             std::string s = "- a\n\n";
             for (size_t i = 0; i < n; ++i) s += i % 2 ? "  ***\n\n" : "  b\n  ---\n\n";
             return s + "  c\n";
         }},
        {"a fence of blank lines in an item", 500,
         [](size_t n) {
             std::string s = "- ```\n  a\n";
             for (size_t i = 0; i < n; ++i) s += "\n  \n";
             return s + "  ```\n\n  b\n";
         }},
    };
    for (const auto& shape : shapes) skelvane::test::expectLinearReadCost(shape);
}

TEST(GithubShapes, IndentedFencesCostLinearTime) {
    const skelvane::test::CostShape shapes[] = {
        {"paragraphs each with indented fences", 100,
         [](size_t n) {
             std::string s;
             for (size_t i = 0; i < n; ++i) s += "Intro " + std::to_string(i) + "\n    ```math\n    L\n    ```\n\n";
             return s;
         }},
        {"one paragraph of indented fences", 200,
         [](size_t n) {
             std::string s = "Intro\n";
             for (size_t i = 0; i < n; ++i) s += i % 2 ? "    ~~~\n" : "     ```\n";
             return s;
         }},
        {"indented fences in nested quotes and items", 100,
         [](size_t n) {
             std::string s;
             for (size_t i = 0; i < n; ++i) s += "> - a\n>       ```\n>   ```\n>\n";
             return s;
         }},
    };
    for (const auto& shape : shapes) skelvane::test::expectLinearReadCost(shape);
}

// Small files shaped like real ones.
const Shape kFiles[] = {
    {"StandardWithCompactTables",
     "# Parameters\n\nThe call takes these parameters:\n| Name | Type | Notes |\n|-|-|-|\n| `from` | "
     "address | sender |\n| `value` | uint256 | in wei, see https://x.org/units. |\n<!-- "
     "markdownlint-restore "
     "-->\n\nConstants:\n\n| Constant | Value |\n| -- | --: |\n| `FORK_BLOCK` | 1150000 |\n| `MAX_SIZE` | "
     "2**24 |\n\nA '*' in a pattern matches one part, '**' any number.\n"},
    {"GuideWithTablesInLists",
     "Steps:\n\n1. Pick a mode:\n   | Mode | Use |\n   |:-|:-|\n   | fast | *tests* |\n   | full | "
     "**release** |\n2. Run `make` (see <https://x.org/make>; mail <me@example.com>).\n\n"
     "> Note\n> | a | b |kernel\n> | ---: | ---: |\n"},
};

class GithubFiles : public testing::TestWithParam<Shape> {};

TEST_P(GithubFiles, SavedAndExportedShowAsTheSource) { checkShape(GetParam().name, GetParam().source); }

INSTANTIATE_TEST_SUITE_P(Files, GithubFiles, testing::ValuesIn(kFiles), shapeName);

TEST(MarkdownTables, OffsetsMapBackToTheInput) {
    constexpr unsigned kFlags = MD_FLAG_TABLES | MD_FLAG_PERMISSIVEAUTOLINKS;
    // A blank line comes in before the header row and the delimiter row is
    // widened: offsets past them map back by what was added.
    const std::string input = "p\n| a |\n|-|\nzz";
    const skelvane::codecs::markdown::TablesText t = skelvane::codecs::markdown::tablesText(input, kFlags);
    ASSERT_EQ(t.text, "p\n\n| a |\n|---|\nzz");
    EXPECT_EQ(t.inputOffset(0), 0u);
    EXPECT_EQ(t.inputOffset(2), 2u);   // the added line stands for nothing before "| a |"
    EXPECT_EQ(t.inputOffset(3), 2u);   // '|' of the header
    EXPECT_EQ(t.inputOffset(10), 8u);  // within the widened row: its start
    EXPECT_EQ(t.inputOffset(t.text.size() - 2), input.size() - 2);
    // Text without tables is handed over as it is.
    EXPECT_EQ(skelvane::codecs::markdown::tablesText("a | b\n\nc", kFlags).text, "a | b\n\nc");
}

TEST(MarkdownTables, ShapesCostLinearTime) {
    const skelvane::test::CostShape shapes[] = {
        {"tables after paragraph lines", 500,
         [](size_t n) {
             std::string s;
             for (size_t i = 0; i < n; ++i) s += "p\n| a | b |\n|-|-|\n| 1 | 2 |\n<!-- c -->\n";
             return s;
         }},
        {"one paragraph of delimiter rows", 500,
         [](size_t n) {
             std::string s;
             for (size_t i = 0; i < n; ++i) s += "| a |\n|-|\n";
             return s;
         }},
        {"rows ended by comments", 500,
         [](size_t n) {
             std::string s = "| a |\n|---|\n";
             for (size_t i = 0; i < n; ++i) s += "| 1 |\n<x-y>\n\n| a |\n|---|\n";
             return s;
         }},
        {"empty cells", 300,
         [](size_t n) {
             std::string s = "|" + std::string(n, '|') + "\n|";
             for (size_t i = 0; i < n; ++i) s += "-|";
             s += "\n";
             for (size_t i = 0; i < 8; ++i) s += std::string(n, '|') + "\n";
             return s;
         }},
        {"code spans across cells", 300,
         [](size_t n) {
             std::string s = "| a | b |\n|---|---|\n";
             for (size_t i = 0; i < n; ++i) s += "`a|" + std::string(i % 7 + 1, '`') + "b|";
             s += "\n";
             for (size_t i = 0; i < n; ++i) s += "| `" + std::string(i % 5, '`') + " | `c` |\n";
             return s;
         }},
        {"heading tags", 300,
         [](size_t n) {
             std::string s;
             for (size_t i = 0; i < n; ++i) s += "p\n<h3>a &lt;</h3>\n- <h5 id=\"x\">\n\n> <header>\n\n";
             return s;
         }},
        {"odd pairs of marks", 500,
         [](size_t n) {
             std::string s;
             for (size_t i = 0; i < n; ++i) s += "a '*' b '**' c ";
             return s;
         }},
    };
    for (const auto& shape : shapes) skelvane::test::expectLinearReadCost(shape);
}

// Openers of link texts, raw HTML and autolinks in a table row, most of
// them closing only in a later cell, cost linear time to find.
TEST(MarkdownTables, OpenersAcrossCellsCostLinearTime) {
    const skelvane::test::CostShape shapes[] = {
        {"openers in many cells", 300,
         [](size_t n) {
             std::string s = "| a | b |\n|---|---|\n";
             for (size_t i = 0; i < n; ++i) s += "| [a <b [c] <d>";
             s += "| ](u) > |\n";
             return s;
         }},
        {"openers in one cell", 300,
         [](size_t n) {
             std::string s = "| a | b |\n|---|---|\n| ";
             for (size_t i = 0; i < n; ++i) s += "[<b x='<a y=\" ";
             s += "| ] > |\n";
             return s;
         }},
        {"attributes quoted in turn", 300,
         [](size_t n) {
             std::string s = "| a | b |\n|---|---|\n| ";
             for (size_t i = 0; i < n; ++i) s += "<a x=\"<b y='\" z='<c w=\"' ";
             s += "> | > |\n";
             return s;
         }},
        {"comments and instructions", 300,
         [](size_t n) {
             std::string s = "| a | b |\n|---|---|\n| ";
             for (size_t i = 0; i < n; ++i) s += "<!-- [ | <? | <![CDATA[ | <!X | ";
             s += " --> ?> ]]> | > ] |\n";
             return s;
         }},
    };
    for (const auto& shape : shapes) skelvane::test::expectLinearReadCost(shape);
}

}  // namespace
