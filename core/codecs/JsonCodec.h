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
    // `nonFiniteAsZero`: an infinity or NaN is written as 0 instead of the
    // document being refused, for texts that must always be written (the
    // server's replies, which showed them so before).
    explicit JsonCodec(bool nonFiniteAsZero = false) noexcept : nonFiniteAsZero_(nonFiniteAsZero) {}
    ~JsonCodec() override;

    // "json".
    std::string name() const override;
    // The compact JSON text of `doc`; nothing when the text would not read
    // back as what the document holds: when a float property (float16,
    // float32 or float64, in its value or in a keyframe's, which JSON does
    // not write) holds an infinity or NaN, for which JSON has no number, and
    // when some value would lie deeper than Json::parse takes (more than
    // Json::kMaxDepth levels below the top value). Numbers are written so
    // that they read back with their value: -0 as -0, and a whole float
    // from 2^53 in magnitude up as a double (9007199254740994.0), not as an
    // integer literal, which decode reads as Int64.
    std::optional<std::string> encode(const Document& doc) const override;
    // As encode; when it writes nothing and `why` is not null, `why` tells
    // the reason, naming the element and property at fault.
    std::optional<std::string> encode(const Document& doc, std::string* why) const;
    // Objects and arrays become elements of type "object" and "array", scalars
    // typed properties, a scalar text the element "/root" of type "value".
    // Numbers become Float64, but for an integer literal of 2^53 or more in
    // magnitude that fits in 64 bits: Int64 (UInt64 above 2^63 - 1), whose
    // digits encode writes back, as it writes every 64-bit integer from 2^53
    // in magnitude up.
    // Fails with "malformed JSON", or with the key message when an object or
    // array sits under a key that cannot name an element.
    std::optional<Document> decode(std::string_view bytes, ParseError* error) const override;

private:
    bool nonFiniteAsZero_;
};

}  // namespace skelvane::codecs
