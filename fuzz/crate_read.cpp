// The crate reader on hostile bytes. Whatever it accepts must be writable,
// and must write (compressed or not) bytes that read back to the same crate,
// its glob links in the same order; its text, when the text writer takes it,
// must read back too, and the text writer must refuse what it cannot take at
// a cost in step with its size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/SerializeBinary.h"
#include "core/formats/SerializeTextWrite.h"
#include "core/formats/TextParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace skelvane;
    const std::optional<Document> doc =
        deserializeBinary(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!doc) return 0;
    if (!crateWritable(*doc, nullptr)) __builtin_trap();
    const std::string plain = serializeBinary(*doc, false);
    for (const bool packed : {false, true}) {
        const std::optional<Document> back = deserializeBinary(packed ? serializeBinary(*doc, true) : plain);
        if (!back || serializeBinary(*back, false) != plain) __builtin_trap();
        // The first matching glob link feeds a slot: their order must hold.
        if (back->r().globLinks != doc->r().globLinks) __builtin_trap();
    }
    if (const std::optional<std::string> text = serialize(*doc, 4))
        if (!parseQuelmaText(*text, nullptr)) __builtin_trap();
    return 0;
}
