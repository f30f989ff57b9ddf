#pragma once
// What the codec fuzz targets share: a check that stops the run, and the
// first step of every codec round trip (decode the input; a failure must
// carry line 0, column 0 and a message the caller accepts).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/codecs/FileCodecs.h"

namespace skelvane::fuzz {

[[noreturn]] inline void fail() { __builtin_trap(); }

inline void check(bool ok) {
    if (!ok) fail();
}

// The document `codec` reads from the input, or nothing after checking the
// failure it reported with `messageOk`.
template <class MessageOk>
std::optional<Document> decodeChecked(const CodecImpl& codec, const uint8_t* data, size_t size,
                                      MessageOk messageOk) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ParseError error;
    std::optional<Document> doc = codec.decode(bytes, &error);
    if (!doc) check(error.line == 0 && error.column == 0 && messageOk(error.message));
    return doc;
}

}  // namespace skelvane::fuzz
