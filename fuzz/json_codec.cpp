// Fuzz target for the JSON document codec: any bytes either fail to decode or
// give a document; that document encodes exactly when it holds no infinity
// or NaN (which JSON has no number for, as a literal such as 1e400 reads);
// the encoded text decodes to the same elements with the same values, bit
// for bit (-0 keeps its sign, a double stays a double, an integer an
// integer), and from then on decoding and encoding reach a fixed point.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/JsonCodec.h"
#include "core/util/Bytes.h"
#include "fuzz/CodecFuzz.h"

using skelvane::fuzz::check;

namespace {

// Whether a decoded document holds a number that is no finite double: the
// decoder makes every number a float64 scalar (or a 64-bit integer).
bool holdsNonFinite(const skelvane::Document& doc) {
    for (const skelvane::Element& e : doc.r().elements)
        for (const auto& [name, p] : e.properties)
            if (p.value.dtype == skelvane::DType::Float64 && p.value.data.size() == sizeof(double) &&
                !std::isfinite(skelvane::util::load<double>(p.value.data.data())))
                return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::codecs::JsonCodec codec;
    const std::optional<skelvane::Document> doc =
        skelvane::fuzz::decodeChecked(codec, data, size, [](const std::string& m) { return !m.empty(); });
    if (!doc) return 0;
    std::string why;
    const std::optional<std::string> text = codec.encode(*doc, &why);
    check(text.has_value() != holdsNonFinite(*doc));
    if (!text) {
        check(why.find("which JSON has no number for") != std::string::npos);
        return 0;
    }

    const std::optional<skelvane::Document> again = codec.decode(*text, nullptr);
    check(again.has_value());
    const auto& before = doc->r().elements;
    const auto& after = again->r().elements;
    check(after.size() == before.size());
    for (size_t i = 0; i < before.size(); ++i)
        check(after[i].path == before[i].path && after[i].type == before[i].type &&
              after[i].properties == before[i].properties);
    const std::optional<std::string> text2 = codec.encode(*again);
    check(text2 == text);
    return 0;
}
