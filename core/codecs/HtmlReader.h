#pragma once
// The HTML reader behind HtmlCodec::decode: tokens into block and inline
// elements below "/document". Internal to the HTML codec.

#include <optional>
#include <string_view>

#include "core/formats/ParseError.h"
#include "core/model/Document.h"

namespace skelvane::codecs::html {

// The document read from `input`, or nothing (and `error` filled when given)
// for an unterminated svg or math island or nesting beyond
// HtmlCodec::kMaxNesting.
std::optional<Document> readHtml(std::string_view input, ParseError* error);

}  // namespace skelvane::codecs::html
