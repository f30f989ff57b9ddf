#pragma once
// The HTML codec: a fragment or a whole page read into block and inline
// elements below "/document" (the vocabulary shared with the Markdown codec),
// and such a document written back as an HTML fragment, one block per line.
// Beyond the element types, "title" (str) on "link" and "image" maps to the
// attribute of that name on "a" and "img", and "start" (int32) on an ordered
// "list" to the attribute of "ol" (read as browsers read it, kept when it is
// not 1). An "alert" (str "kind") is GitHub's box: a div of the classes
// "markdown-alert markdown-alert-<kind in lower case>" and the attribute
// "data-kind" (the kind as written) holding a title paragraph of the class
// "markdown-alert-title" and its blocks; read back from such a div, the
// kind from data-kind or else, in capitals, from the class, the title
// dropped. An alert of no known kind is written as a "blockquote".
// "rawHtml" is written verbatim, as a block or inside inline content; the
// reader makes it from svg and math islands only.
// "frontMatter" (a Markdown file's, see MarkdownFrontMatter.h) is written
// as a hidden code block of the class "front-matter", which a browser does
// not show, and read back from one that holds front matter.
// "footnoteReference" and "footnote" (the Markdown codec's) are written as
// GitHub's page shows them (HtmlFootnotes.h): a numbered superscript link,
// and the notes in a section at the end (in the document's order), each
// with links back; read back, the notes stand at the end of the document.
// Only such a section that ends the page and holds nothing but its list
// of notes reads as footnotes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/FileCodecs.h"

namespace skelvane::codecs {

class HtmlCodec : public CodecImpl {
public:
    // How deep the reader nests the levels it reads into elements (blocks,
    // lists and their items, tables, rows, cells and inline spans together;
    // tags it reads transparently, void or unclosed, do not count) and how
    // many element levels below "/document" the writer walks; beyond it both
    // fail rather than exhaust the stack.
    static constexpr size_t kMaxNesting = 256;

    ~HtmlCodec() override;

    // "html".
    std::string name() const override;
    // The HTML fragment of the children of "/document"; nothing when that
    // element is missing, is not of type "document", or nests deeper than
    // kMaxNesting.
    std::optional<std::string> encode(const Document& doc) const override;
    // Never rejects malformed markup: what it does not map it skips. Fails
    // with "unterminated raw HTML island (<svg>/<math>)" when an svg or math
    // island has no closing tag, and with "HTML nested deeper than 256
    // levels" beyond kMaxNesting.
    std::optional<Document> decode(std::string_view bytes, ParseError* error) const override;
};

}  // namespace skelvane::codecs
