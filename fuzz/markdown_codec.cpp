// Fuzz target for the Markdown codec: any bytes either fail to decode with one
// of its two messages (an unterminated fence, the path budget) or give a
// document whose Markdown text reads back as the same document: the same
// elements, types, properties and order, short of the
// boundaries between neighbouring texts (a soft line break, read as a text
// " ", is written as a space and read back as part of one text). Written
// again, it gives the same text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/MarkdownCodec.h"
#include "core/util/PathBudget.h"
#include "fuzz/CodecFuzz.h"
#include "tests/support/DocumentOutline.h"

using skelvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::codecs::MarkdownCodec codec;
    const std::optional<skelvane::Document> doc =
        skelvane::fuzz::decodeChecked(codec, data, size, [](const std::string& m) {
            return m == "unterminated fenced code block" || m == skelvane::util::PathBudget::kMessage;
        });
    if (!doc) return 0;
    const std::optional<std::string> text = codec.encode(*doc);
    check(text.has_value());

    const std::optional<skelvane::Document> again = codec.decode(*text, nullptr);
    check(again.has_value());
    const skelvane::Path root("/document");
    check(skelvane::test::tree(*again, root, true) == skelvane::test::tree(*doc, root, true));
    check(codec.encode(*again) == text);
    return 0;
}
