// Footnotes as GitHub reads them: references "[^label]" and definitions
// "[^label]: ..." read into "footnoteReference" and "footnote" elements,
// exported as GitHub's page shows them and read back from that HTML.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/model/Document.h"
#include "tests/support/DocumentOutline.h"
#include "tests/support/GithubRender.h"
#include "tests/support/MarkdownReadCost.h"
#include "tests/support/MarkdownRoundTrip.h"
#include "tests/support/MarkupTree.h"

namespace {

using skelvane::Document;
using skelvane::Path;
using skelvane::codecs::MarkdownCodec;
using skelvane::test::githubFootnotesHtml;

const MarkdownCodec markdown;

struct Case {
    const char* name;
    const char* source;
    // The footnote elements in document order: "r:label" for a reference,
    // "n:label" for a note, each label as written.
    const char* notes;
    // The notes stand last at the document's level, in the order of their
    // first references: the HTML export, which puts them there, reads back
    // as the same tree.
    bool notesLast = true;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"OneParagraphEach", "Text[^1] and more[^note].\n\n[^1]: The note.\n[^note]: Another.\n", "r:1 r:note n:1 n:note"},
    {"TwoParagraphs", "A claim.[^long]\n\n[^long]: First paragraph.\n\n    Second, indented.\n", "r:long n:long"},
    {"ReferencedTwice", "One[^x] and two[^x].\n\n[^x]: Shared note.\n", "r:x r:x n:x"},
    {"InListItem", "- item with a note[^a]\n- plain\n\n[^a]: In a list.\n", "r:a n:a"},
    {"InTableCell", "| a | b |\n|---|---|\n| c[^t] | d |\n\n[^t]: In a cell.\n", "r:t n:t"},
    {"AddressAsDefinition", "See this.[^1]\n\n[^1]: https://example.com/post\n", "r:1 n:1"},
    {"ReferencesSideBySide", "[^a][^b]\n\n[^a]: A\n[^b]: B\n", "r:a r:b n:a n:b"},
    {"WithoutDefinition", "Just text[^none] here.\n", ""},
    {"LabelsDifferInCase", "Ref[^Note].\n\n[^note]: Lower.\n", "r:Note n:note"},
    {"DefinitionEndsParagraph", "Para with[^p]\n[^p]: Ends it.\n", "r:p n:p"},
    {"LazyLine", "Ref[^z]\n\n[^z]: First line\nlazy line\n", "r:z n:z"},
    {"DefinitionInQuote", "> Quoted[^q]\n>\n> [^q]: In the quote.\n\nAfter.\n", "r:q n:q", false},
    {"DefinitionInItem", "- a[^i]\n\n  [^i]: In the item.\n- b\n", "r:i n:i", false},
    {"DefinitionsApart", "[^b]: Bee\n\nA[^b] b[^a]\n\n[^a]: Ay\n", "n:b r:b r:a n:a", false},
    {"NoteHoldingBlocks", "R[^k]\n\n[^k]: Intro:\n\n    - one\n    - two\n\n    ```\n    code\n    ```\n", "r:k n:k"},
    {"DefinitionInCodeStays", "```\n[^c]: not a note\n```\n\nRef[^c]\n", ""},
    {"ReferenceInCodeSpanStays", "`[^x]` and[^x]\n\n[^x]: n\n", "r:x n:x"},
    {"ReferenceInSpans", "*em[^x]* [link[^x]](http://u) **[^x]**\n\n[^x]: n\n", "r:x r:x r:x n:x"},
    {"EscapedReferenceStays", "\\[^x] and[^x]\n\n[^x]: n\n", "r:x n:x"},
    {"ListAfterDefinition", "R[^1]\n\n[^1]: a\n- b\n1) c\n", "r:1 n:1", false},
    {"DefinitionsAfterItemMarkers", "- a[^x]\n  [^x]: b\n- [^y]: c d\n- e[^y]\n\n1. [^z]: f\n\n   more[^z]\n\n> - [^w]: g\n\nh[^w]\n",
     "r:x n:x n:y r:y n:z r:z n:w r:w", false},
    // A bare address takes a reference right after it into its text.
    {"ReferenceInBareAddress", "See https://x.org/a[^1] and www.x.org[^1] now[^1]\n\n[^1]: n\n", "r:1 n:1"},
};

std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// The footnote elements of `d` as Case::notes gives them.
std::string notesOf(const Document& d) {
    std::string out;
    for (const std::string& line : skelvane::test::outline(d)) {
        for (const auto& [type, tag] : {std::pair{" footnoteReference ", "r:"}, std::pair{" footnote ", "n:"}}) {
            const size_t at = line.find(type);
            if (at == std::string::npos) continue;
            const size_t label = line.find("label=\"", at);
            if (!out.empty()) out += ' ';
            out += tag;
            if (label != std::string::npos) out += line.substr(label + 7, line.size() - label - 8);
        }
    }
    return out;
}

std::string tree(const Document& d) {
    return skelvane::test::markupTree(d, Path::parse("/document").value(), skelvane::test::kBlockDocumentRules);
}

class Footnotes : public testing::TestWithParam<Case> {};

TEST_P(Footnotes, ReadAsGithubReadsThem) {
    const std::optional<Document> doc = markdown.decode(GetParam().source, nullptr);
    ASSERT_TRUE(doc);
    EXPECT_EQ(notesOf(*doc), GetParam().notes) << tree(*doc);
}

// The round trip with GitHub's view of footnotes, without the alignment of
// table columns, which documents do not keep.
skelvane::test::MarkdownRoundTrip checkNotesRoundTrip(std::string_view name, std::string_view source,
                                                      bool notesLast) {
    skelvane::test::MarkdownRoundTripOptions options;
    options.github = githubFootnotesHtml;
    options.ignoreColumnAlignment = true;
    options.exportReadsBackSameTree = notesLast;
    return skelvane::test::checkMarkdownRoundTrip(name, source, options);
}

// Saved, the file shows on GitHub as the source does and reads back as the
// same tree; saved again, it stays as it is. The export shows what GitHub
// shows and, where the notes stand last, reads back as the same tree.
TEST_P(Footnotes, SavedAndExportedShowAsTheSource) {
    checkNotesRoundTrip(GetParam().name, GetParam().source, GetParam().notesLast);
}

INSTANTIATE_TEST_SUITE_P(Cases, Footnotes, testing::ValuesIn(kCases), caseName);

// Notes shaped like a real file's: a blog post with notes of several
// paragraphs, an address as a note, notes referenced from a list, a quote
// and a table, and a bracket that is no reference.
const char* const kNotesFile =
    "# Why we moved to Rust\n\n"
    "Our build took 40 minutes[^build] and the service leaked memory under load.[^leak]\n"
    "See the [announcement](https://example.com/news) for the timeline.[^1]\n\n"
    "## What changed\n\n"
    "- The parser[^parser] was rewritten first.\n"
    "- The scheduler followed, see [^Parser] again.\n\n"
    "> A colleague said the rewrite \"paid for itself in a month\".[^quote]\n\n"
    "| Part | Before | After |\n|------|-------:|------:|\n| build | 40 min[^build] | 6 min |\n\n"
    "Arrays are written `a[^i]` in the old notation; [^unknown] is not a note.\n\n"
    "[^build]: Measured on the CI machines in March.\n"
    "[^leak]: The leak came from a cache that was never trimmed.\n\n"
    "    It took two weeks to find.\n\n"
    "    ```text\n    heap: 12 GB after 3 days\n    ```\n"
    "[^1]: https://example.com/post\n"
    "[^parser]: Written with a hand-rolled lexer.\n"
    "[^quote]: Said at the retrospective.\n";

TEST(FootnotesFile, ReadAndExportedAsGithubShowsIt) {
    const skelvane::test::MarkdownRoundTrip trip = checkNotesRoundTrip("NotesFile", kNotesFile, true);
    ASSERT_TRUE(trip.doc);
    EXPECT_EQ(notesOf(*trip.doc),
              "r:build r:leak r:1 r:parser r:Parser r:quote r:build n:build n:leak n:1 n:parser n:quote");
}

std::string repeated(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// A large input is parsed on a thread of its own: the same notes.
TEST(FootnotesFile, LargeInputReadsTheSameOnTwoThreads) {
    const std::string large = repeated(std::string(kNotesFile) + "\n", 400);
    ASSERT_GT(large.size(), size_t{256} * 1024);
    const std::optional<Document> apart = skelvane::codecs::markdown::read(large, nullptr, true);
    const std::optional<Document> here = skelvane::codecs::markdown::read(large, nullptr, false);
    ASSERT_TRUE(apart && here);
    EXPECT_EQ(tree(*apart), tree(*here));
    EXPECT_EQ(notesOf(*apart).size(), 400 * notesOf(markdown.decode(kNotesFile, nullptr).value()).size() + 399);
}

TEST(FootnotesCost, ReadingIsLinear) {
    const skelvane::test::CostShape shapes[] = {
        {"many definitions and references", 125,
         [](size_t n) {
             std::string s;
             for (size_t i = 0; i < n; ++i) s += "Text[^" + std::to_string(i) + "] more.\n\n";
             for (size_t i = 0; i < n; ++i) s += "[^" + std::to_string(i) + "]: Note " + std::to_string(i) + ".\n";
             return s;
         }},
        {"definitions ending one paragraph line", 250,
         [](size_t n) { return repeated("x", 4 * n) + "\n" + repeated("[^a]: b\n", n) + "[^a]\n"; }},
        {"references to one note", 2000, [](size_t n) { return repeated("a[^x]", n) + "\n\n[^x]: n\n"; }},
        {"long labels without a definition", 200,
         [](size_t n) { return repeated("[^" + std::string(900, 'a') + "] ", n) + "\n\n[^x]: n\n"; }},
        {"openings without a close", 2000, [](size_t n) { return repeated("[^", 4 * n) + "\n\n[^x]: n\n"; }},
        {"notes in deep quotes", 2000,
         [](size_t n) { return repeated(">", n) + " [^x]: n\n" + repeated(">", n) + " r[^x]\n"; }},
        {"notes in notes", 125,
         [](size_t n) {
             std::string s = "r[^x]\n\n";
             for (size_t i = 0; i < n; ++i) s += std::string(4 * (i % 40), ' ') + "[^x]: n\n\n";
             return s;
         }},
    };
    for (const auto& shape : shapes) skelvane::test::expectLinearReadCost(shape);
}

// A definition's line in an HTML block that begins at a tag md4c alone
// would not begin one at is the block's, as on GitHub.
TEST(Footnotes, DefinitionInHtmlBlockStays) {
    const std::optional<Document> doc = markdown.decode("<h2>x\n[^1]: not a note\n</h2>\n\nText[^1]\n", nullptr);
    ASSERT_TRUE(doc);
    EXPECT_EQ(notesOf(*doc), "");
}

}  // namespace
