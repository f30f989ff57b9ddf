// deserialize of arbitrary bytes: text, crate, package or foreign input must
// load or fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/formats/Serialize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    skelvane::ParseError error;
    (void)skelvane::deserialize(bytes, &error);
    return 0;
}
