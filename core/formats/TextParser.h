#pragma once
// Reader of the native text format (".quelma").

#include <optional>
#include <string_view>

#include "core/formats/ParseError.h"
#include "core/model/Document.h"

namespace skelvane {

// The most element blocks the reader takes nested in one another; a block
// inside the last of them fails with "element nesting too deep". The writer
// refuses a document that would need more.
inline constexpr int kMaxTextNesting = 256;

// Parses a whole text document, header included. On failure returns nothing
// and, when `error` is not null, fills it with the first error; on success
// `error` is left untouched. Never throws on bad input.
std::optional<Document> parseQuelmaText(std::string_view text, ParseError* error);

}  // namespace skelvane
