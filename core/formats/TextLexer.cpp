/*
 * Works out the 1-based line and column of a byte offset, which the text reader uses to place a
 * parse error.
 */
#include "core/formats/TextLexer.h"

namespace skelvane::text_lexer {

LineColumn lineColumn(std::string_view text, size_t offset) {
    const std::string_view before = text.substr(0, offset);
    LineColumn at;
    size_t lineStart = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == '\n') {
            ++at.line;
            lineStart = i + 1;
        }
    }
    at.column = 1 + (before.size() - lineStart);
    return at;
}

}  // namespace skelvane::text_lexer
