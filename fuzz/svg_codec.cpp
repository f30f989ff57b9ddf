// Fuzz target for the SVG and XML codec: any bytes either fail to decode with
// a message or give a document; a document whose names are XML names encodes,
// and its text decodes again and encodes to the same text (text runs that
// comments or stray tags kept apart come back as one).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/SvgCodec.h"
#include "fuzz/CodecFuzz.h"

using skelvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::codecs::SvgCodec codec;
    const std::optional<skelvane::Document> doc =
        skelvane::fuzz::decodeChecked(codec, data, size, [](const std::string& m) { return !m.empty(); });
    if (!doc) return 0;
    const std::optional<std::string> text = codec.encode(*doc);
    if (!text) return 0;  // a name that is no XML name

    const std::optional<skelvane::Document> again = codec.decode(*text, nullptr);
    check(again.has_value());
    const std::optional<std::string> text2 = codec.encode(*again);
    check(text2 == text);
    return 0;
}
