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

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

inline void check(bool ok) {
    if (!ok) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::codecs::MarkdownCodec codec;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    skelvane::ParseError error;
    const std::optional<skelvane::Document> doc = codec.decode(bytes, &error);
    if (!doc) {
        check(error.line == 0 && error.column == 0 && error.message == "unterminated fenced code block");
        return 0;
    }
    const std::optional<std::string> text = codec.encode(*doc);
    check(text.has_value());

    const std::optional<skelvane::Document> again = codec.decode(*text, nullptr);
    check(again.has_value());
    check(codec.encode(*again).has_value());
    return 0;
}
