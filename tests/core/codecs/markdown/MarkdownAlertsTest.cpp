// GitHub's alerts: block quotes at the top level whose first line is a
// marker "[!KIND]" alone. Each shape is read, saved, saved again and
// exported; cmark-gfm draws no alerts, so GitHub's view is compared by the
// saved text and by what cmark-gfm shows of the source and of the save.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/codecs/HtmlCodec.h"
#include "core/codecs/markdown/MarkdownAlerts.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/model/Document.h"
#include "tests/support/DocumentOutline.h"
#include "tests/support/MarkdownReadCost.h"
#include "tests/support/MarkdownRoundTrip.h"
#include "tests/support/MarkupTree.h"

namespace {

using skelvane::Document;
using skelvane::Path;
using skelvane::codecs::HtmlCodec;
using skelvane::codecs::MarkdownCodec;
using skelvane::test::kBlockDocumentRules;
using skelvane::test::markupTree;
using skelvane::test::tree;

const MarkdownCodec markdown;
const HtmlCodec htmlCodec;
const Path kRoot("/document");

struct Shape {
    const char* name;
    const char* source;
    const char* tree;   // the document's blocks, as test::tree shows them
    const char* saved;  // the save; null when it is the source
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

const Shape kShapes[] = {
    // The form a save writes: the marker alone on the quote's first line,
    // each block followed by a blank line of the quote.
    {"Note", "> [!NOTE]\n> Back up your site.\n>\n", R"(alert(kind="NOTE"){paragraph{"Back up your site."}})",
     nullptr},
    {"Tip", "> [!TIP]\n> Use the *short* form.\n>\n",
     R"(alert(kind="TIP"){paragraph{"Use the " emphasis{"short"} " form."}})", nullptr},
    {"Important", "> [!IMPORTANT]\n> Read `README.md` first.\n>\n",
     R"(alert(kind="IMPORTANT"){paragraph{"Read " code(text="README.md") " first."}})", nullptr},
    {"Warning", "> [!WARNING]\n> Two paragraphs.\n>\n> The second.\n>\n",
     R"(alert(kind="WARNING"){paragraph{"Two paragraphs."} paragraph{"The second."}})", nullptr},
    {"Caution", "> [!CAUTION]\n> See [the guide](https://example.com/guide).\n>\n",
     R"(alert(kind="CAUTION"){paragraph{"See " link(href="https://example.com/guide"){"the guide"} "."}})",
     nullptr},
    {"LetterCases", "> [!note]\n> Lower.\n>\n\n> [!Warning]\n> Mixed.\n>\n",
     R"(alert(kind="note"){paragraph{"Lower."}} alert(kind="Warning"){paragraph{"Mixed."}})", nullptr},
    {"HoldingList", "> [!TIP]\n> - one\n>\n> - two\n>\n",
     R"(alert(kind="TIP"){list(ordered=false){item{paragraph{"one"}} item{paragraph{"two"}}}})", nullptr},
    {"HoldingCodeAndQuote", "> [!NOTE]\n> Run:\n>\n> ```sh\n> make\n> ```\n>\n> > Quoted.\n> >\n>\n",
     R"(alert(kind="NOTE"){paragraph{"Run:"} codeblock(language="sh" text="make") blockquote{paragraph{"Quoted."}}})",
     nullptr},
    {"HeadingInside", "> [!IMPORTANT]\n> # Heading\n>\n",
     R"(alert(kind="IMPORTANT"){heading(level=1){"Heading"}})", nullptr},
    {"AlertsAmongBlocks", "Intro.\n\n> [!NOTE]\n> One.\n>\n\n> [!TIP]\n> Two.\n>\n\nAfter.\n",
     R"(paragraph{"Intro."} alert(kind="NOTE"){paragraph{"One."}} alert(kind="TIP"){paragraph{"Two."}} )"
     R"(paragraph{"After."})",
     nullptr},
    // Other forms GitHub shows as alerts.
    {"WithoutBlankLines", "> [!NOTE]\n> Back up your site.\n", R"(alert(kind="NOTE"){paragraph{"Back up your site."}})",
     "> [!NOTE]\n> Back up your site.\n>\n"},
    {"HoldingTightList", "> [!TIP]\n> 1. one\n> 2. two\n",
     R"(alert(kind="TIP"){list(ordered=true){item{paragraph{"one"}} item{paragraph{"two"}}}})",
     "> [!TIP]\n> 1. one\n>\n> 2. two\n>\n"},
    {"BlankLineAfterMarker", "> [!CAUTION]\n>\n> Careful.\n", R"(alert(kind="CAUTION"){paragraph{"Careful."}})",
     "> [!CAUTION]\n> Careful.\n>\n"},
    {"SpacesAfterMarker", "> [!NOTE]  \n> Spaces.\n\n>   [!TIP]\t\n> Tab.\n",
     R"(alert(kind="NOTE"){paragraph{"Spaces."}} alert(kind="TIP"){paragraph{"Tab."}})",
     "> [!NOTE]\n> Spaces.\n>\n\n> [!TIP]\n> Tab.\n>\n"},
    {"LazyLine", "> [!TIP]\nLazy line.\n", R"(alert(kind="TIP"){paragraph{"Lazy line."}})",
     "> [!TIP]\n> Lazy line.\n>\n"},
    // No alerts.
    {"TextAfterMarker", "> [!NOTE] Back up your site.\n>\n",
     R"(blockquote{paragraph{"[!NOTE] Back up your site."}})", nullptr},
    {"MarkerAlone", "> [!NOTE]\n>\n", R"(blockquote{paragraph{"[!NOTE]"}})", nullptr},
    {"MarkerAloneWithoutBlankLine", "> [!tip]\n", R"(blockquote{paragraph{"[!tip]"}})", "> [!tip]\n>\n"},
    {"NestedQuote", "> > [!NOTE]\n> > Nested.\n",
     R"(blockquote{blockquote{paragraph{"[!NOTE]" " " "Nested."}}})", "> > [!NOTE] Nested.\n> >\n>\n"},
    {"QuoteInItem", "- > [!WARNING]\n  > In an item.\n",
     R"(list(ordered=false){item{blockquote{paragraph{"[!WARNING]" " " "In an item."}}}})",
     "- > [!WARNING] In an item.\n  >\n"},
    // GitHub finds the marker in the text it read: an escaped '[' is one.
    {"EscapedMarker", "> \\[!NOTE]\n> Text.\n", R"(alert(kind="NOTE"){paragraph{"Text."}})",
     "> [!NOTE]\n> Text.\n>\n"},
    {"UnknownKind", "> [!DANGER]\n> Text.\n", R"(blockquote{paragraph{"[!DANGER]" " " "Text."}})",
     "> [!DANGER] Text.\n>\n"},
    {"MarkerAfterFirstLine", "> Text.\n> [!NOTE]\n", R"(blockquote{paragraph{"Text." " " "[!NOTE]"}})",
     "> Text. [!NOTE]\n>\n"},
    {"MarkerUnderlined", "> [!NOTE]\n> ---\n", R"(blockquote{heading(level=2){"[!NOTE]"}})", "> ## [!NOTE]\n>\n"},
};

std::string shapeName(const testing::TestParamInfo<Shape>& info) { return info.param.name; }

// cmark-gfm draws no alerts: it shows an alert as the quote it is written
// as, so the save is compared with the source by what cmark-gfm shows of
// both (not by its HTML: white space or a blank line after a marker, which
// the save leaves out, is a line break or a paragraph's end to it), and the
// export (GitHub's box) is not compared with it.
skelvane::test::MarkdownRoundTrip checkAlertRoundTrip(std::string_view name, std::string_view source,
                                                      const char* saved) {
    skelvane::test::MarkdownRoundTripOptions options;
    options.saved = saved;
    options.savedOnGithub = skelvane::test::GithubView::Features;
    options.exportOnGithub = false;
    return skelvane::test::checkMarkdownRoundTrip(name, source, options);
}

class Alerts : public testing::TestWithParam<Shape> {};

TEST_P(Alerts, ReadSavedAndExported) {
    const Shape& shape = GetParam();
    const skelvane::test::MarkdownRoundTrip trip =
        checkAlertRoundTrip(shape.name, shape.source, shape.saved ? shape.saved : shape.source);
    ASSERT_TRUE(trip.doc);
    EXPECT_EQ(tree(*trip.doc, kRoot), shape.tree);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Alerts, testing::ValuesIn(kShapes), shapeName);

TEST(Alerts, ExportIsGithubsBox) {
    const std::optional<Document> doc = markdown.decode("> [!Note]\n> Back up.\n\n> [!DANGER]\n> x\n", nullptr);
    ASSERT_TRUE(doc);
    EXPECT_EQ(htmlCodec.encode(*doc),
              "<div class=\"markdown-alert markdown-alert-note\" data-kind=\"Note\">\n"
              "  <p class=\"markdown-alert-title\">Note</p>\n"
              "  <p>Back up.</p>\n"
              "</div>\n"
              "<blockquote>\n"
              "  <p>[!DANGER] x</p>\n"
              "</blockquote>\n");
}

// GitHub's page: the box without data-kind, its title with an icon. A div
// whose title is not its kind's is no alert: its text stays.
TEST(Alerts, GithubsPageReadsAsAlerts) {
    const std::string page =
        "<div class=\"markdown-alert markdown-alert-warning\" dir=\"auto\"><p class=\"markdown-alert-title\" "
        "dir=\"auto\"><svg class=\"octicon\" viewBox=\"0 0 16 16\" width=\"16\" height=\"16\" "
        "aria-hidden=\"true\"><path d=\"M0 0h16v16H0z\"></path></svg>Warning</p><p dir=\"auto\">Critical "
        "content.</p>\n<ul><li>a</li></ul></div>\n"
        "<div class=\"markdown-alert markdown-alert-unknown\"><p>Stays text.</p></div>\n"
        "<div class=\"markdown-alert markdown-alert-tip\" data-kind=\"tip\"><p class=\"markdown-alert-title\">Tip"
        "</div><p>After.</p>\n"
        "<div class=\"markdown-alert markdown-alert-note\"><p class=\"markdown-alert-title\">Hinweis</p></div>\n";
    const std::optional<Document> doc = htmlCodec.decode(page, nullptr);
    ASSERT_TRUE(doc);
    EXPECT_EQ(tree(*doc, kRoot),
              R"(alert(kind="WARNING"){paragraph{"Critical content."} list(ordered=false){item{paragraph{"a"}}}} )"
              R"(paragraph{"Stays text."} alert(kind="tip") paragraph{"After."} paragraph{"Hinweis"})");
    // Saved as Markdown, the boxes are alerts again; one holding nothing
    // cannot be: its marker is the quote's text.
    EXPECT_EQ(markdown.encode(*doc),
              "> [!WARNING]\n> Critical content.\n>\n> - a\n>\n\nStays text.\n\n> [!tip]\n\nAfter.\n\n"
              "Hinweis\n");
}

// Quotes and alerts built by other means, whose Markdown could read as
// something else: saved, they read back as the same tree.
struct BuiltPage {
    const char* name;
    const char* page;  // read by the HTML codec
};

void PrintTo(const BuiltPage& page, std::ostream* os) { *os << page.name; }

const BuiltPage kBuiltPages[] = {
    // A quote that is no alert whose first paragraph would read as a
    // marker: its '[' is written as a reference, so that it stays a quote.
    {"QuoteBeginningWithMarkerText",
     "<blockquote><p>[!NOTE]</p><p>Text.</p></blockquote><blockquote><p>[!TIP]<br>x</p></blockquote>"},
    // An alert whose content could not follow the marker line directly (a
    // thematic break would underline it as a heading) gets a blank line.
    {"ContentThatWouldJoinTheMarkerLine",
     "<div class=\"markdown-alert markdown-alert-note\"><hr><p>a</p></div>"
     "<div class=\"markdown-alert markdown-alert-note\"><p>===</p></div>"
     "<div class=\"markdown-alert markdown-alert-note\"><ol start=\"3\"><li>c</li></ol></div>"
     "<div class=\"markdown-alert markdown-alert-note\"><pre><code>    code</code></pre></div>"},
};

class BuiltAlerts : public testing::TestWithParam<BuiltPage> {};

TEST_P(BuiltAlerts, SavedReadBackAsBuilt) {
    const std::optional<Document> doc = htmlCodec.decode(GetParam().page, nullptr);
    ASSERT_TRUE(doc);
    const std::optional<std::string> written = markdown.encode(*doc);
    ASSERT_TRUE(written);
    const std::optional<Document> back = markdown.decode(*written, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(markupTree(*back, kRoot, kBlockDocumentRules), markupTree(*doc, kRoot, kBlockDocumentRules))
        << *written;
}

INSTANTIATE_TEST_SUITE_P(Pages, BuiltAlerts, testing::ValuesIn(kBuiltPages),
                         [](const testing::TestParamInfo<BuiltPage>& info) {
                             return std::string(info.param.name);
                         });

// A page of documentation shaped like the pages that hold most alerts.
constexpr const char* kDocumentationPage = R"(---
title: Back up and restore a site
ms.date: 06/12/2024
---

# Back up and restore a site

This article shows how to back up a site and restore it later.

> [!NOTE]
> Backups include the content and the configuration, not the logs.

## Prerequisites

- A site running version 2.4 or later.
- Write access to the backup folder.

> [!IMPORTANT]
> The account that runs the backup needs these permissions:
> - `Backup.Read`
> - `Backup.Write`

## Back up

1. Stop the site:

   ```powershell
   Stop-Site -Name 'Contoso'
   ```

1. Run the backup:

   ```powershell
   Backup-Site -Name 'Contoso' -Path D:\Backups
   ```

   > [!TIP]
   > In a list item this is a plain quote.

> [!TIP]
> Use `-Compress` for a smaller file. See [Compression](compression.md).

| Parameter | Description |
| --- | --- |
| `-Name` | The site's name. |
| `-Path` | Where the backup goes. |

> [!WARNING]
> Restoring replaces the site's content.

> [!CAUTION]
> Don't restore a backup from a newer version.

> A plain quote stays a quote.
)";

// The kinds of the alerts at the top level, and "quote" for each quote.
std::string quoteKinds(const Document& doc) {
    std::string kinds;
    for (const Path& p : doc.children(kRoot)) {
        const skelvane::Element& e = *doc.element(p);
        if (e.type != "alert" && e.type != "blockquote") continue;
        kinds += e.type == "alert" ? skelvane::codecs::doc::strOf(e, "kind") : "quote";
        kinds += ' ';
    }
    return kinds;
}

TEST(Alerts, DocumentationPage) {
    const skelvane::test::MarkdownRoundTrip trip =
        checkAlertRoundTrip("DocumentationPage", kDocumentationPage, nullptr);
    ASSERT_TRUE(trip.doc && trip.saved);
    EXPECT_EQ(quoteKinds(*trip.doc), "NOTE IMPORTANT TIP WARNING CAUTION quote ");
    const std::string& written = *trip.saved;
    for (const char* marker : {"\n> [!NOTE]\n> Backups", "\n> [!IMPORTANT]\n> The account", "\n> [!TIP]\n> Use",
                               "\n> [!WARNING]\n> Restoring", "\n> [!CAUTION]\n> Don't"})
        EXPECT_NE(written.find(marker), std::string::npos) << marker << " in:\n" << written;
    const std::optional<Document> again = markdown.decode(written, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(tree(*again, kRoot, true), tree(*trip.doc, kRoot, true));
}

TEST(Alerts, MarkerHelpers) {
    using skelvane::codecs::markdown::alertMarker;
    size_t end = 0;
    EXPECT_EQ(alertMarker("[!Important] \t\r\nx", &end), "Important");
    EXPECT_EQ(end, 14u);
    for (const char* no : {"[!NOTE] x", "[!NOTES]", "[NOTE]", "[!]", "[!NOTE", "[ !NOTE]", "[!IMPORTANTLY]"})
        EXPECT_EQ(alertMarker(no), "") << no;
    EXPECT_EQ(skelvane::codecs::markdown::alertTitle("wArNiNg"), "Warning");
}

TEST(Alerts, ReadingCostsLinearTime) {
    const skelvane::test::CostShape shapes[] = {
        {"alerts", 250,
         [](size_t n) {
             std::string s;
             for (size_t i = 0; i < n; ++i) s += "> [!NOTE]\n> x\n\n> [!TIP]\n\n";
             return s;
         }},
        {"marker lines of white space", 200,
         [](size_t n) { return "> [!NOTE]" + std::string(n * 64, ' ') + "x\n"; }},
        {"quotes beginning like markers", 250,
         [](size_t n) {
             std::string s;
             for (size_t i = 0; i < n; ++i) s += "> [!NOTE]   [!TIP]\n>\n\n";
             return s;
         }},
    };
    for (const auto& shape : shapes) skelvane::test::expectLinearReadCost(shape);
}

}  // namespace
