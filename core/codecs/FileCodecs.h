#pragma once
// The interface of the foreign-format codecs: one stateless object per format
// that names it, writes a document as bytes and reads bytes into a document;
// and the two simplest codecs: plain text as a document that holds its
// lines, and any byte string as a document that holds its bytes. Both read
// into one element "/document" and write back exactly the bytes they read.

#include <optional>
#include <string>
#include <string_view>

#include "core/formats/ParseError.h"
#include "core/model/Document.h"

namespace skelvane {

class CodecImpl {
public:
    virtual ~CodecImpl() = default;

    // The codec's name ("json", "markdown", ...).
    virtual std::string name() const = 0;
    // The bytes of `doc`; empty when the document lacks the shape the codec writes.
    virtual std::optional<std::string> encode(const Document& doc) const = 0;
    // A new document under the codec's fixed root. On failure returns nothing
    // and, when `error` is not null, sets line 0, column 0 and the codec's
    // message; a success leaves `error` untouched.
    virtual std::optional<Document> decode(std::string_view bytes, ParseError* error) const = 0;
};

}  // namespace skelvane

namespace skelvane::codecs {

// "/document" of type "text" with the property "lines": a str value of shape
// [0] holding the pieces of the input between line feeds (N line feeds give
// N + 1 lines; carriage returns stay in their line).
class TextCodec : public CodecImpl {
public:
    ~TextCodec() override;

    // "text".
    std::string name() const override;
    // The strings of "lines" joined by single line feeds; nothing unless
    // "/document" is of type "text" with a str property "lines".
    std::optional<std::string> encode(const Document& doc) const override;
    // Never fails.
    std::optional<Document> decode(std::string_view bytes, ParseError* error) const override;
};

// "/document" of type "blob" with the property "data": a uint8 value of shape
// [N] holding the N input bytes.
class BlobCodec : public CodecImpl {
public:
    ~BlobCodec() override;

    // "blob".
    std::string name() const override;
    // The data bytes of "data", whatever its shape; nothing unless "/document"
    // is of type "blob" with a uint8 property "data".
    std::optional<std::string> encode(const Document& doc) const override;
    // Fails only for inputs of 4 GiB or more, whose length no shape can
    // hold: "input too large for a blob (4 GiB or more)".
    std::optional<Document> decode(std::string_view bytes, ParseError* error) const override;
};

}  // namespace skelvane::codecs
