#pragma once
// Reader of the native text format (".quelma").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/Document.h"

namespace skelvane {

// Why a load failed. Text readers give 1-based line and column counted in
// bytes; binary formats and foreign codecs give line 0 and column 0.
struct ParseError {
    uint64_t line = 0;
    uint64_t column = 0;
    std::string message;
};

// Parses a whole text document, header included. On failure returns nothing
// and, when `error` is not null, fills it with the first error; on success
// `error` is left untouched. Never throws on bad input.
std::optional<Document> parseQuelmaText(std::string_view text, ParseError* error);

}  // namespace skelvane
