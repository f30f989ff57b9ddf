// Fuzz target for the HTML codec: any bytes either fail to decode, with line
// 0, column 0 and a message, or give a document under "/document" that
// encodes; the encoded fragment decodes again and from then on decoding and
// encoding reach a fixed point.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/HtmlCodec.h"
#include "fuzz/CodecFuzz.h"

using skelvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::codecs::HtmlCodec codec;
    const std::optional<skelvane::Document> doc =
        skelvane::fuzz::decodeChecked(codec, data, size, [](const std::string& m) { return !m.empty(); });
    if (!doc) return 0;
    const std::optional<std::string> html = codec.encode(*doc);
    check(html.has_value());

    const std::optional<skelvane::Document> again = codec.decode(*html, nullptr);
    check(again.has_value());
    const std::optional<std::string> html2 = codec.encode(*again);
    check(html2.has_value());
    const std::optional<skelvane::Document> third = codec.decode(*html2, nullptr);
    check(third.has_value());
    check(codec.encode(*third) == html2);
    return 0;
}
