#pragma once
// The Markdown codec: a subset of Markdown as a document of block and inline
// elements under "/document" (type "document"), the vocabulary that the HTML
// codec shares, and such a document written back as Markdown.
//
// Blocks (children of "/document", "blockquote", "item", ...): "heading"
// (int32 "level" 1 to 6), "paragraph", "thematicBreak", "codeblock" (str
// "language" and "text"), "blockquote", "list" (bool "ordered") of "item",
// "table" of "tablerow" (bool "header" on the first) of "tablecell". Inline
// elements (children of headings, paragraphs, cells, links, emphasis):
// "text" (str "text"), "emphasis", "strong", "code" (str "text"), "link"
// (str "href"), "image" (str "alt" and "src"), "linebreak". Every element is
// an anonymous child "[n]" in reading order. The writer also maps "note",
// "definitionList", "term", "definition", "figure", "caption" and "rawHtml"
// onto plain constructs.
//
// Reading accepts every input; markup that matches no construct is text. A
// list goes on while its marker keeps its character ('-', '*', '+', or '.'
// or ')' after the number); another one starts a new list. A paragraph's
// inline content is read over its line ends as CommonMark reads it: a
// backslash makes any byte text; link brackets nest, hold code spans and
// images, and hold no link; a target is balanced in its parentheses, or in
// angle brackets, and a title after it is left out; targets and alt texts
// lose the backslashes of escaped punctuation; '*' and '_' pair by the
// delimiter run rules (no '_' inside a word, no mark before white space
// opens or after it closes). Spans and links nest at most
// kMaxMarkdownInlineDepth levels; deeper ones are read as their text.
// Its one failure is a fenced code block that is never closed: nothing is
// returned and a given ParseError gets line 0, column 0 and "unterminated
// fenced code block". Block quotes and list items nest at most
// kMaxMarkdownDepth levels; deeper markers are read as paragraph text.
//
// Writing returns nothing when "/document" is missing or not of type
// "document", otherwise the Markdown text (possibly empty), ending in at
// most one line feed. Text is escaped, and marks are chosen, so that reading
// it back gives the same elements, whichever reader made the document, with
// texts equal up to the white space that Markdown folds (a line feed reads
// back as a space), short of the cases a line-oriented subset cannot
// express: code spans side by side are written as one span holding their
// texts; empty code spans and emphasis or strong elements holding nothing
// are left out; a line feed or line break inside a span, link, heading or
// cell, or in a code span or target, is written as a space; white space that
// ends a heading, cell or paragraph or comes before a line break, a line
// break that ends a paragraph, and a paragraph of white space only are lost;
// white space at the edges of an emphasis or strong element is written
// outside it where the marks could not stand beside it; a link inside a
// link comes back as its text and the inner link; spans whose edges the
// delimiter rules cannot mark (punctuation inside after a letter outside,
// spans nested at the edge of another) may come back as text; a code block
// line of white space only in a list item reads back empty (an item reads
// such a line as blank). The output holds no carriage return that the
// document's texts do not hold.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/FileCodecs.h"

namespace skelvane::codecs {

// The deepest nesting of block quotes and list items that reading builds.
inline constexpr size_t kMaxMarkdownDepth = 100;
// The deepest nesting of emphasis, strong elements and links that reading
// builds in a block; those nested deeper are read as the text they are
// written with.
inline constexpr size_t kMaxMarkdownInlineDepth = 32;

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
