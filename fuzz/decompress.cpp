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

    // The input as it is, repeated past 4096 bytes, where the match finder
    // switches to its large tables, and past 16 KiB with each copy's first
    // byte changed, where two parses of the input meet halfway.
    std::string repeated;
    while (size > 0 && repeated.size() <= 4096) repeated.append(input);
    std::string varied;
    for (unsigned copy = 0; size > 0 && varied.size() <= 16384 + 4096; ++copy) {
        varied.append(input);
        varied[varied.size() - size] = static_cast<char>(varied[varied.size() - size] ^ copy);
    }
    for (const std::string_view plain : {input, std::string_view(repeated), std::string_view(varied)}) {
        const std::string packed = skelvane::compress(plain);
        if (packed.size() > 8 + plain.size() + (plain.size() + 7) / 8) __builtin_trap();
        const auto back = skelvane::decompress(packed);
        if (!back || *back != plain) __builtin_trap();
    }
    return 0;
}
