#pragma once
// The HTML writer behind HtmlCodec::encode: the blocks below "/document" as
// an HTML fragment. Internal to the HTML codec.

#include <optional>
#include <string>

#include "core/model/Document.h"

namespace skelvane::codecs::html {

// The fragment, or nothing when "/document" is missing, is not of type
// "document", or nests deeper than HtmlCodec::kMaxNesting.
std::optional<std::string> writeHtml(const Document& doc);

}  // namespace skelvane::codecs::html
