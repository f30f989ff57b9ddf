// Fuzz target for the text reader: any input gives either a document or an
// error with a position inside the input, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/formats/TextParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    skelvane::ParseError err{0, 0, {}};
    const std::optional<skelvane::Document> doc = skelvane::parseQuelmaText(text, &err);
    if (doc) {
        // Success leaves the error untouched.
        if (err.line != 0 || err.column != 0 || !err.message.empty()) __builtin_trap();
    } else {
        // Failure names a line and a column, both counted from 1, and a message.
        if (err.line == 0 || err.column == 0 || err.message.empty()) __builtin_trap();
        if (err.line > size + 1 || err.column > size + 1) __builtin_trap();
    }
    return 0;
}
