#pragma once
// The SVG and XML codec: any XML element tree as a document whose root "/svg"
// carries the outermost tag, and such a tree written back as XML.
//
// Reading: every child element and every text run that is not blank becomes
// a child of its element, named "0", "1", ... in input order; an element's
// type is its tag name as written, each attribute a str property of the same
// name holding the entity-decoded value; a text run is an element of type
// kTextType with the str property "text". The text of a CDATA section
// counts as text, taken as it stands (no references decoded), and is
// escaped like any text when written. Comments (up to "-->"), document type
// and XML declarations and processing instructions (up to the first ">"
// after their "<") are dropped. There is no namespace processing.
// A closing tag closes the nearest open element of its name and every
// element opened inside it; one that matches no open element is ignored.
//
// Reading fails (line 0, column 0 and a fixed message) on input without an
// element ("no root element"), on input that ends before the root is closed
// ("unterminated element (missing </name>)"), on elements nested deeper than
// kMaxSvgDepth levels, and on an element or text after the root element,
// which the single root could not hold.
//
// Writing: no declaration, no indentation; properties as attributes in name
// order (the first string of a str value, otherwise empty), children in
// document order, kTextType elements as escaped text, an element without
// children as "<name .../>". A document without "/svg", or one whose element
// types or property names are not XML names, is not written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/FileCodecs.h"

namespace skelvane::codecs {

// The element type of XML text runs: "#text".
extern const std::string kTextType;

// The deepest element nesting that reading accepts ("/svg" is level 1).
inline constexpr size_t kMaxSvgDepth = 512;

class SvgCodec : public CodecImpl {
public:
    ~SvgCodec() override;

    // "svg".
    std::string name() const override;
    // The XML text of the tree at "/svg"; nothing without "/svg" or when an
    // element type or property name is not an XML name.
    std::optional<std::string> encode(const Document& doc) const override;
    // The tree of the XML text under "/svg".
    std::optional<Document> decode(std::string_view bytes, ParseError* error) const override;
};

}  // namespace skelvane::codecs
