#pragma once
// The JSON document codec: any JSON text as a document under "/root" and any
// document back as compact JSON. The server's wire format.

#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/FileCodecs.h"

namespace skelvane::codecs {

class JsonCodec : public CodecImpl {
public:
    ~JsonCodec() override;

    // "json".
    std::string name() const override;
    // The compact JSON text of `doc`; nothing when some value would lie
    // deeper than Json::parse takes (more than Json::kMaxDepth levels below
    // the top value), so that the text could not be decoded again.
    std::optional<std::string> encode(const Document& doc) const override;
    // Objects and arrays become elements of type "object" and "array", scalars
    // typed properties, a scalar text the element "/root" of type "value".
    // Numbers become Float64, but for an integer literal of 2^53 or more in
    // magnitude that fits in 64 bits: Int64 (UInt64 above 2^63 - 1), whose
    // digits encode writes back, as it writes every 64-bit integer from 2^53
    // in magnitude up.
    // Fails with "malformed JSON", or with the key message when an object or
    // array sits under a key that cannot name an element.
    std::optional<Document> decode(std::string_view bytes, ParseError* error) const override;
};

}  // namespace skelvane::codecs
