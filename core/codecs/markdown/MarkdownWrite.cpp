// MarkdownCodec::encode(): runs the writer (MarkdownWriter.h) over the
// document, then mends what its start or end would otherwise read as.

#include <optional>
#include <string>

#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/markdown/MarkdownFrontMatter.h"
#include "core/codecs/markdown/MarkdownWriter.h"

namespace skelvane::codecs {

std::optional<std::string> MarkdownCodec::encode(const Document& doc) const {
    static const Path kRoot("/document");
    const Element* root = doc.element(kRoot);
    if (!root || root->type != "document") return std::nullopt;
    markdown::Writer writer(doc);
    writer.blocks(kRoot);
    std::string out = writer.take();
    // A byte-order mark that begins a paragraph's text would be taken off
    // by reading as the file's: it is written as a reference.
    if (out.starts_with(markdown::kByteOrderMark)) out.replace(0, markdown::kByteOrderMark.size(), "&#xFEFF;");
    // What would read as front matter is kept from it: a thematic break
    // "---" first (and a later line "---") is written "***", a paragraph
    // "+++" first (and a later one) begins with an escape.
    if (!writer.wroteFrontMatter() && markdown::frontMatterLength(out) > 0) {
        if (out[0] == '-') out.replace(0, 3, "***");
        else out.insert(0, 1, '\\');
    }
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    // Front matter that ended its file without a line end, and ends the
    // output, is written as it was.
    const size_t frontMatterEnd = writer.unendedFrontMatter();
    if (frontMatterEnd != std::string_view::npos && out.size() == frontMatterEnd + 1) out.pop_back();
    return out;
}

}  // namespace skelvane::codecs
