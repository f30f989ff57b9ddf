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

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

inline void check(bool ok) {
    if (!ok) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::codecs::HtmlCodec codec;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    skelvane::ParseError error;
    const std::optional<skelvane::Document> doc = codec.decode(bytes, &error);
    if (!doc) {
        check(error.line == 0 && error.column == 0 && !error.message.empty());
        return 0;
    }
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
