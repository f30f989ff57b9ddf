#pragma once
// The Markdown codec: Markdown as a document of block and inline elements
// under "/document" (type "document"), the vocabulary that the HTML codec
// shares, and such a document written back as Markdown.
//
// Blocks (children of "/document", "blockquote", "item", ...): "frontMatter"
// (str "text", see MarkdownFrontMatter.h; first under "/document"), "heading"
// (int32 "level" 1 to 6), "paragraph", "thematicBreak", "codeblock" (str
// "language" and "text"), "rawHtml" (str "text"), "blockquote", "alert"
// (str "kind", GitHub's box of a note, tip, ...; see MarkdownAlerts.h), "list"
// (bool "ordered"; int32 "start" when an ordered list does not start at 1)
// of "item", "table" of "tablerow" (bool "header" on the first) of
// "tablecell". Inline elements (children of headings, paragraphs, cells,
// links, emphasis): "text" (str "text"), "emphasis", "strong", "code" (str
// "text"), "link" (str "href"; str "title" when the source gives one),
// "image" (str "alt" and "src"; str "title" likewise), "rawHtml" (str
// "text"), "linebreak", "math" (str "text", the TeX as written between its
// delimiters; str "delimiter", the opening one as written: "$", "$$" or
// "$`"; see MarkdownMath.h). A display formula on lines of its own
// ("$$", its lines, "$$") is a paragraph holding one "math" of "$$" whose
// TeX begins and ends with a line feed. GitHub's footnotes
// (MarkdownFootnotes.h): a definition is a block "footnote" (str "label"
// as written; its blocks) where it stands, a reference an inline
// "footnoteReference" (str "label" as written in it). Every element is an
// anonymous child "[n]" in
// reading order. Only the writer knows "note", "definitionList", "term",
// "definition", "figure" and "caption", which it maps onto plain
// constructs.
//
// Reading takes the input as CommonMark with GitHub's tables, links from
// bare addresses and math, parsed by md4c, and none of GitHub's other
// extensions (a "```math" block is a "codeblock" of the language "math"):
// strikethrough is text, and a task list's check box ("[ ]", "[x]" or
// "[X]" and white space at the start of an item) is an inline "rawHtml" of
// its markup. Tables are read where GitHub reads them, their rows divided
// into cells at every '|' that no backslash escapes, in code spans too, an
// empty cell keeping its column (MarkdownTables.h), and marks that
// CommonMark's rule of three leaves unpaired are text even where md4c pairs
// them (MarkdownEmphasis.h), and a closing mark that md4c pairs with one in
// a link's target or title is text. A block quote at the top level whose
// first paragraph begins with a line "[!NOTE]", "[!TIP]", "[!IMPORTANT]",
// "[!WARNING]" or "[!CAUTION]" alone (any letter case) is an "alert" of
// that kind, as written, holding the blocks after that line, when anything
// follows it in the quote (MarkdownAlerts.h). A byte-order mark that begins
// the input is no text, and front matter after it is a "frontMatter" block
// holding its bytes. ATX and setext headings are "heading"; fenced and
// indented code blocks are "codeblock" with the whole info text as
// "language" and the content without its last line feed as "text" (a
// content of blank lines alone is its line feeds, doc::isBlankLinesCode), its
// lines' white space as written past the container's and the block's
// indentation (a tab those take in part gives the spaces of its columns
// left); a fence never closed runs to the end of its container, and a
// closing fence may be followed by spaces and tabs. HTML
// blocks are "rawHtml" blocks (their lines verbatim, without the last line
// feed), begun by every tag GitHub begins one by ("<h2>" to "<h6>" too,
// MarkdownHtmlBlockTags.h); a line indented four columns or more goes on
// with the paragraph before it, where md4c began an HTML block, and inline
// HTML that begins it and ends on it is an inline "rawHtml" (its first '<'
// text otherwise); raw HTML in a paragraph, heading or cell is an inline "rawHtml",
// one per tag, comment or other construct, verbatim, its line ends
// included. Reference links and images are "link" and "image" with the
// target and title of their definition, which gives no element; an
// autolink is a "link" holding its target as text. Bare addresses are links
// where GitHub makes them (MarkdownAutolinks.h): a URL ("http://",
// "https://", "ftp://") holds its text as written and targets it, a "www."
// address targets "http://" and its text, an email address "mailto:" and
// its text (its text as read; with "mailto:" or "xmpp:" before it, the text
// alone). Entities and backslash
// escapes are decoded as CommonMark decodes them (a backslash before
// anything but ASCII punctuation stays, NUL is U+FFFD); an image's "alt" is
// the plain text of its content. A soft line break is a "text" " " of its
// own and a hard one a "linebreak"; other texts side by side are one. The
// inline content directly in a list item (a tight list's) is wrapped in a
// "paragraph", so that items hold blocks; a list item goes on after a blank
// line that follows a heading or fenced code block in it at every offset
// of the input (md4c 0.4.8 ends it at one in 256, MarkdownItemEnds.h).
// Columns' alignment is not kept; a
// row has as many cells as the header row. Block quotes and list items nest
// at most kMaxMarkdownDepth levels, and emphasis, strong elements and links
// at most kMaxMarkdownInlineDepth levels: deeper ones are not built, their
// content goes into the deepest one built (a list is built only where its
// items can be). Reading fails only when the paths of the elements pass
// the reader's budget (util::PathBudget::kMessage) or the input is too
// large for md4c (kMarkdownTooLarge); a given ParseError then gets line 0,
// column 0 and that message.
//
// Writing returns nothing when "/document" is missing or not of type
// "document", otherwise the Markdown text (possibly empty), ending in at
// most one line feed. Text is escaped only where reading would take it as
// markup, and only before ASCII punctuation, so that GitHub shows the text
// as it is (a backslash before a letter, '~' and "[ ]" are written
// unchanged; a text that would read as a bare URL or "www." address gets an
// escape before its ':' or '.', and a list item's text that would read as a
// check box one before its '['); marks are chosen so that reading it back gives the
// same elements, whichever reader made the document, with texts equal up to
// the white space that Markdown folds (a line feed reads back as a space),
// short of what Markdown cannot express: code spans side by side are
// written as one span holding their texts; empty code spans and emphasis or
// strong elements holding nothing are left out; a line feed or line break
// inside a span, link, heading or cell, or in a code span or target, is
// written as a space; white space at the ends of a heading, cell or
// paragraph line or around a line break, a line break that ends a
// paragraph, and a paragraph of white space only are lost; white space at
// the edges of an emphasis or strong element is written outside it; a link
// inside a link comes back as its text and the inner link; spans whose
// edges the delimiter rules cannot mark (punctuation inside after a letter
// outside, spans nested at the edge of another where no joined run of '*'
// reads back as them, spans side by side inside a span of their kind) may
// come back as text; an email address in a text outside a link comes back
// as a link, as GitHub finds it in the text as read, escaped or not; a
// carriage return ends a line; an HTML block that begins with three columns
// of white space right after a bullet list whose last item (not its first)
// begins with an empty line comes back in that item. "rawHtml" blocks and
// inline elements are
// written verbatim, "title" after a target, "start" as the first number of
// an ordered list, a link whose text is its address as the bare address
// where reading takes it whole (no '[' written as text open before it, and
// white space, the end or punctuation that ends an address after it), else
// as an autolink when its text is its target or an email address; the
// first table row holds as many cells as the widest row. A "frontMatter"
// block first in the output is written as its text holds it (a blank line
// after it; a text whose closing line has no line end, as at the end of a
// file, is written so when nothing follows, and reads back with a line feed
// when blocks do); elsewhere, or when its text is no front matter, it is a
// code block of its text. Nothing else is written so that it reads as front
// matter: a thematic break that would begin it is "***", a paragraph "+++"
// begins with an escape; a byte-order mark that would begin it is written
// "&#xFEFF;". An "alert" of a known kind is a quote whose first line is
// its marker "[!KIND]" alone, its blocks quoted after it (after a blank
// line of the quote when the first would not read back right after the
// marker's line); one of no other kind is a quote of its blocks. An alert
// below the top level comes back as a quote whose first paragraph begins
// with its marker, as GitHub shows it there, and one holding nothing as a
// quote of its marker's text. A quote at the top level whose first line
// would read as a marker with content after it begins with an escape.
// A "math" is written between its delimiter's dollars (and
// backticks), its TeX as it is, its lines behind the container's prefixes,
// where they hold it, else between "$`" and "`$", else as the text of its
// delimiters and TeX; a '$' of a text that could open math (one before
// anything but white space) is escaped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/FileCodecs.h"

namespace skelvane::codecs {

// The deepest nesting of block quotes and list items that reading builds.
inline constexpr size_t kMaxMarkdownDepth = 100;
// The deepest nesting of emphasis, strong elements and links that reading
// builds in a block.
inline constexpr size_t kMaxMarkdownInlineDepth = 32;

// The error of an input of 4 GiB or more, which md4c cannot take.
inline constexpr const char* kMarkdownTooLarge = "input too large for the Markdown reader (4 GiB or more)";

namespace markdown {
// Reads as MarkdownCodec::decode does. An input of 128 KiB or more is parsed
// on a thread of its own while the calling thread builds the document from
// what the parse finds; with `pipelined` false, everything runs on the
// calling thread (the two give the same document).
std::optional<Document> read(std::string_view bytes, ParseError* error, bool pipelined);
}  // namespace markdown

class MarkdownCodec : public CodecImpl {
public:
    ~MarkdownCodec() override;

    // "markdown".
    std::string name() const override;
    // Defined in MarkdownWrite.cpp.
    std::optional<std::string> encode(const Document& doc) const override;
    // Defined in MarkdownRead.cpp.
    std::optional<Document> decode(std::string_view bytes, ParseError* error) const override;
};

}  // namespace skelvane::codecs
