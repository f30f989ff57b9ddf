// Fuzz target for the Markdown codec: any bytes either fail to decode with one
// of its messages (the path budget, an input too large) or give a
// document whose Markdown text reads back as the same document, as
// fuzz/MarkdownForm.h compares them: the same elements, types, properties
// and order, with texts equal up to the white space that Markdown folds. A
// document read from Markdown holds nothing that Markdown cannot write,
// short of what the form exempts beside the edges of spans (then only the
// writing and reading are checked). Written again, it gives the same text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/util/PathBudget.h"
#include "fuzz/CodecFuzz.h"
#include "fuzz/MarkdownForm.h"
#include "tests/support/DocumentOutline.h"

using skelvane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::codecs::MarkdownCodec codec;
    const std::optional<skelvane::Document> doc =
        skelvane::fuzz::decodeChecked(codec, data, size, [](const std::string& m) {
            return m == skelvane::util::PathBudget::kMessage || m == skelvane::codecs::kMarkdownTooLarge;
        });
    if (!doc) return 0;
    const std::optional<std::string> text = codec.encode(*doc);
    check(text.has_value());

    const std::optional<skelvane::Document> again = codec.decode(*text, nullptr);
    check(again.has_value());
    const skelvane::fuzz::MarkdownForm expected(*doc);
    if (expected.exemptBesideSpanEdges()) return 0;
    const skelvane::Path root("/document");
    check(skelvane::test::tree(skelvane::fuzz::MarkdownForm(*again).doc(), root, true) ==
          skelvane::test::tree(expected.doc(), root, true));
    check(codec.encode(*again) == text);
    return 0;
}
