// Fuzz target for the Markdown codec: any bytes either fail to decode with the
// one message or give a document, whose Markdown text always reads back (the
// writer never makes a fence that does not close). Reading back need not give
// the same elements: nested emphasis, for one, is not written unambiguously.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/MarkdownCodec.h"
#include "fuzz/CodecFuzz.h"

using skelvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::codecs::MarkdownCodec codec;
    const std::optional<skelvane::Document> doc =
        skelvane::fuzz::decodeChecked(codec, data, size, [](const std::string& m) { return m == "unterminated fenced code block"; });
    if (!doc) return 0;
    const std::optional<std::string> text = codec.encode(*doc);
    check(text.has_value());

    const std::optional<skelvane::Document> again = codec.decode(*text, nullptr);
    check(again.has_value());
    check(codec.encode(*again).has_value());
    return 0;
}
