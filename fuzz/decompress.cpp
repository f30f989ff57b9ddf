// Decompression of hostile bytes, and compress -> decompress identity on the
// same bytes taken as plain input.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/formats/Compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto out = skelvane::decompress(input)) {
        uint64_t declared = 0;
        std::memcpy(&declared, data, 8);  // decompress accepts nothing shorter
        if (out->size() != declared) __builtin_trap();
    }

    // The input as it is, and repeated past 4096 bytes, where the match
    // finder switches to its large tables.
    std::string repeated;
    while (size > 0 && repeated.size() <= 4096) repeated.append(input);
    for (const std::string_view plain : {input, std::string_view(repeated)}) {
        const std::string packed = skelvane::compress(plain);
        if (packed.size() > 8 + plain.size() + (plain.size() + 7) / 8) __builtin_trap();
        const auto back = skelvane::decompress(packed);
        if (!back || *back != plain) __builtin_trap();
    }
    return 0;
}
