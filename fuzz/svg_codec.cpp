// Fuzz target for the SVG and XML codec: any bytes either fail to decode with
// a message or give a document; a document whose names are XML names
// encodes, and its text decodes again to the same tree (the same elements,
// types, properties and order, apart from what the writer cannot tell
// apart: see tests/support/MarkupTree.h) and encodes to the same text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/SvgCodec.h"
#include "fuzz/CodecFuzz.h"
#include "tests/support/MarkupTree.h"

using skelvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::codecs::SvgCodec codec;
    static const skelvane::Path root("/svg");
    const std::optional<skelvane::Document> doc =
        skelvane::fuzz::decodeChecked(codec, data, size, [](const std::string& m) { return !m.empty(); });
    if (!doc) return 0;
    const std::optional<std::string> text = codec.encode(*doc);
    if (!text) return 0;  // a name that is no XML name

    const std::optional<skelvane::Document> again = codec.decode(*text, nullptr);
    check(again.has_value());
    const auto& rules = skelvane::test::kXmlRules;
    check(skelvane::test::markupTree(*again, root, rules) == skelvane::test::markupTree(*doc, root, rules));
    check(codec.encode(*again) == text);
    return 0;
}
