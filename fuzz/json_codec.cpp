// Fuzz target for the JSON document codec: any bytes either fail to decode or
// give a document that encodes; the encoded text decodes again, and from then
// on decoding and encoding reach a fixed point.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/JsonCodec.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

inline void check(bool ok) {
    if (!ok) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::codecs::JsonCodec codec;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    skelvane::ParseError error;
    const std::optional<skelvane::Document> doc = codec.decode(bytes, &error);
    if (!doc) {
        check(error.line == 0 && error.column == 0 && !error.message.empty());
        return 0;
    }
    const std::optional<std::string> text = codec.encode(*doc);
    check(text.has_value());

    const std::optional<skelvane::Document> again = codec.decode(*text, nullptr);
    check(again.has_value());
    check(again->r().elements.size() == doc->r().elements.size());
    const std::optional<std::string> text2 = codec.encode(*again);
    check(text2 == text);
    return 0;
}
