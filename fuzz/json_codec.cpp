// Fuzz target for the JSON document codec: any bytes either fail to decode or
// give a document that encodes; the encoded text decodes again, and from then
// on decoding and encoding reach a fixed point.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/JsonCodec.h"
#include "fuzz/CodecFuzz.h"

using skelvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::codecs::JsonCodec codec;
    const std::optional<skelvane::Document> doc =
        skelvane::fuzz::decodeChecked(codec, data, size, [](const std::string& m) { return !m.empty(); });
    if (!doc) return 0;
    const std::optional<std::string> text = codec.encode(*doc);
    check(text.has_value());

    const std::optional<skelvane::Document> again = codec.decode(*text, nullptr);
    check(again.has_value());
    check(again->r().elements.size() == doc->r().elements.size());
    const std::optional<std::string> text2 = codec.encode(*again);
    check(text2 == text);
    return 0;
}
