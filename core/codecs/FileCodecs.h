#pragma once
// The interface of the foreign-format codecs: one stateless object per format
// that names it, writes a document as bytes and reads bytes into a document.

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
