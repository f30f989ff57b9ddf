// The Markdown codec against GitHub's reader, cmark-gfm: a file read and
// written again shows on GitHub as the source does, text taken from an HTML
// page and written as Markdown shows there as the same text, and a file
// exported through the HTML codec shows what cmark-gfm shows for it. The
// files go through the whole round trip of tests/support/MarkdownRoundTrip.h
// (saved again as themselves, their export read back).
//
// "Shows the same" for a written file is cmark-gfm's HTML of both texts
// compared byte for byte after foldedHtml, which folds only what changes
// nothing a reader sees: white space between words and beside blocks, and
// the <p> of an item's first paragraph (a loose list against a tight one).
// For an export, and for text from an HTML page, the two sides are written
// by different programs, so what a reader sees is compared feature by
// feature (shownFeatures: text, links, images, code blocks, headings, lists,
// emphasis, table cells).

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/codecs/HtmlCodec.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/model/Document.h"
#include "tests/support/GithubRender.h"
#include "tests/support/MarkdownRoundTrip.h"

namespace {

using skelvane::Document;
using skelvane::codecs::HtmlCodec;
using skelvane::codecs::MarkdownCodec;
using skelvane::test::commonMarkTablesHtml;
using skelvane::test::foldedHtml;
using skelvane::test::githubHtml;
using skelvane::test::githubRendererFound;
using skelvane::test::kGithubRendererMissing;
using skelvane::test::shownFeatures;

const MarkdownCodec markdown;
const HtmlCodec htmlCodec;

struct Row {
    const char* name;
    const char* source;
    // The reader keeps what only a GitHub extension makes of this source
    // (strikethrough, a task list marker) as text, so its export shows
    // what cmark-gfm shows with those extensions off.
    bool extensionText = false;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string rowName(const testing::TestParamInfo<Row>& info) { return info.param.name; }

const Row kMarkdownRows[] = {
    {"ReferenceLinks",
     "See [the docs][d], [Docs] and ![logo][l].\n\n[d]: https://e.org/docs \"Docs\"\n[docs]: "
     "<https://e.org/a b>\n"
     "[l]: logo.png\n"},
    {"HtmlBlockDiv", "<div align=\"center\"><img src=\"x.png\"></div>\n\nText after.\n"},
    {"HtmlBlockDetails", "<details>\n<summary>More</summary>\n\nHidden *text*.\n\n</details>\n\nAfter.\n"},
    {"InlineHtml", "Press <kbd>Ctrl</kbd>+<kbd>C</kbd>.<br>Then H<sub>2</sub>O.\n"},
    {"SetextHeadings", "Title\n=====\n\nSub\n---\n\nText.\n"},
    {"IndentedCode", "Run:\n\n    C:\\Users\\x\n    >>> f(a_b)\n\nDone.\n"},
    {"ListsIndentedOneToThree", " - a\n  - b\n   - c\n\n 1. one\n   2. two\n"},
    {"ListsNestedByFour", "- a\n    - b\n        - c\n    - d\n- e\n"},
    {"BackslashBeforeLetters", "Match \\n and \\d+ in C:\\Users, but \\*not emphasis\\*.\n"},
    {"Entities", "&amp; &copy; &#8212; &lt;b&gt; &#x41; &nbsp;x\n"},
    {"UnclosedLinkBeforeUrl", "Fixed [#894](https://e.org/x/pull/894 and [a] (b).\n"},
    {"Autolinks", "<https://e.org/a_b> and <mail@e.org>.\n"},
    {"UnclosedFence", "Intro.\n\n```sh\nmake\n\n# not a heading\n"},
    {"BackticksLineNoFence", "```make test```\n\n# Heading\n\nA [link](https://e.org).\n"},
    {"LazyLineInItem", "* a [units\nsubsection](#u).\n* b\n"},
    {"LazyLineInQuote", "> a [units\nsubsection](#u).\n"},
    {"LinkTitles", "[a](https://e.org \"T\") and ![i](p.png 'P \"q\"')\n"},
    {"ListStartingAtFive", "5. five\n6. six\n\nText.\n\n1) one\n"},
    {"Strikethrough", "~~x~~ and ~y~.\n", true},
    {"TaskList", "- [ ] task\n- [x] done\n", true},
    {"BareAddresses", "See https://e.org/a_b now, or www.e.org. Mail a.b@e.org (https://e.org/x).\n"},
    {"BreaksInARow", "\\\nFirst line\\\n\\\nafter a blank one  \n\\\nend.\n"},
    {"MarkInTargetBeforeCloser", "[a](https://e.org/_a) b_ c and [x](https://e.org/*) y* z\n"},
    {"MarksAfterNoScheme", "see ://a\\*b*a* and foo://x.org/a\\*b*a*\n"},
    {"SpansSideBySide", "*y_v***a**a and _d_f_*\u00e9*\u00e9\n"},
    // Without column alignment, which documents do not keep.
    {"Table", "| a | `b\\|c` |\n|---|---|\n| *1* | [2](u) |\n"},
};

const Row kHtmlRows[] = {
    {"EntityText", "<p>&amp;copy; and &amp;amp; and &amp;#8212;</p>"},
    {"TagText", "<p>&lt;div&gt;x&lt;/div&gt; and &lt;br&gt;</p>"},
    {"AutolinkText", "<p>&lt;https://e.org&gt;</p>"},
    {"BareAddressText", "<p>see https://e.org/a_b and www.e.org, or (https://e.org)</p>"},
    {"SetextLineText", "<p>Title<br>===</p>"},
    {"SetextLineFeedText", "<pre>x</pre><p>Title\n===</p>"},
    {"DashLineText", "<p>Sub<br>---</p>"},
    {"DefinitionText", "<p>[a]: b</p><p>[a]</p>"},
    {"FourSpacesText", "<p>    four spaces</p><ul><li>a<p>    b</p></li></ul>"},
    {"BlockMarkerText", "<p># h</p><p>1. x</p><p>- x</p><p>+ x</p><p>&gt; x</p><p>1) x</p>"},
    {"InlineMarkerText", "<p>*a* _b_ `c` [d](e) ![f](g) a\\b</p>"},
    {"TableText", "<p>a | b<br>--- | ---</p>"},
};

class SavedAndExported : public testing::TestWithParam<Row> {};
class HtmlTextAsMarkdown : public testing::TestWithParam<Row> {};

// The source read, saved and exported: the save shows on GitHub as the
// source does, and the export shows what cmark-gfm shows for the source.
TEST_P(SavedAndExported, ShowAsTheSourceOnGithub) {
    const Row& row = GetParam();
    skelvane::test::MarkdownRoundTripOptions options;
    if (row.extensionText) options.exportGithub = commonMarkTablesHtml;
    skelvane::test::checkMarkdownRoundTrip(row.name, row.source, options);
}

// Text read from an HTML page and written as Markdown: GitHub shows the
// page's text, and none of the constructs the text looks like.
TEST_P(HtmlTextAsMarkdown, ShowsAsTextOnGithub) {
    ASSERT_TRUE(githubRendererFound()) << kGithubRendererMissing;
    const std::string page = GetParam().source;
    const std::optional<Document> doc = htmlCodec.decode(page, nullptr);
    ASSERT_TRUE(doc) << page;
    const std::optional<std::string> written = markdown.encode(*doc);
    ASSERT_TRUE(written) << page;
    const std::optional<std::string> shown = githubHtml(*written);
    ASSERT_TRUE(shown) << *written;
    EXPECT_EQ(shownFeatures(*shown), shownFeatures(page)) << "page:\n" << page << "\nwritten:\n" << *written;
}

INSTANTIATE_TEST_SUITE_P(Rows, SavedAndExported, testing::ValuesIn(kMarkdownRows), rowName);
INSTANTIATE_TEST_SUITE_P(Rows, HtmlTextAsMarkdown, testing::ValuesIn(kHtmlRows), rowName);

// The comparisons themselves: what they fold and what they keep apart.
TEST(GithubRender, FoldsOnlyWhatShowsTheSame) {
    ASSERT_TRUE(githubRendererFound()) << kGithubRendererMissing;
    const auto same = [](const char* a, const char* b) {
        return foldedHtml(*githubHtml(a)) == foldedHtml(*githubHtml(b));
    };
    EXPECT_TRUE(same("- a\n- b\n", "- a\n\n- b\n"));
    EXPECT_TRUE(same("- a\n  - b\n", "- a\n\n  - b\n"));
    EXPECT_TRUE(same("- [ ] a\n- b\n", "- [ ] a\n\n- b\n"));
    EXPECT_TRUE(same("a\nb\n", "a b\n"));
    EXPECT_TRUE(same("[a][x]\n\n[x]: u\n", "[a](u)\n"));
    EXPECT_TRUE(same("T\n=\n", "# T\n"));
    EXPECT_FALSE(same("- a\n\n  b\n", "- a b\n"));
    EXPECT_FALSE(same("a\n\nb\n", "a b\n"));
    EXPECT_FALSE(same("    x  y\n", "    x y\n"));
    EXPECT_FALSE(same("*a*\n", "**a**\n"));
    EXPECT_FALSE(same("- a\n", "1. a\n"));
}

TEST(GithubRender, FeaturesOfHtml) {
    EXPECT_EQ(
        shownFeatures("<html><head><title>T</title><style>p{}</style></head><body><h2>A <em>b</em></h2>"
                      "<p>x&amp;y<!-- c --><a href=\"a%20b\">l</a><img src=\"i.png\" alt=\"I\"></p>"
                      "<pre><code>k  \n\n</code></pre><ol start=\"3\"><li>o<ul><li>u</li></ul></li></ol>"
                      "<table><tr><th>h</th></tr><tr><td>c <strong>d</strong></td></tr></table>"
                      "</body></html>"),
        "text: A b x&yl k o u h c d\n"
        "link: a b | l\n"
        "image: i.png | I\n"
        "code: k\n"
        "heading: h2 | A b\n"
        "list: ol start=3 items=1 depth=0\n"
        "list: ul items=1 depth=1\n"
        "em: b\n"
        "strong: d\n"
        "table\nrow | h\nrow | c d\n");
}

}  // namespace
