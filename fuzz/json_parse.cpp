// Fuzz target for the JSON reader and writer: every text that parses dumps to
// a text that parses to the same value (non-finite numbers come back as 0),
// and dumping that value again gives the same text. Copies dump alike.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/Json.h"

namespace {

using skelvane::codecs::Json;

[[noreturn]] void fail() { __builtin_trap(); }

inline void check(bool ok) {
    if (!ok) fail();
}

// Parsed values nest at most 200 deep, so recursion is bounded here.
bool same(const Json& original, const Json& reread) {
    if (original.kind != reread.kind) return false;
    switch (original.kind) {
        case Json::Bool:
            return original.boolean == reread.boolean;
        case Json::Number:
            return (std::isfinite(original.number) ? original.number : 0.0) == reread.number;
        case Json::String:
            return original.string == reread.string;
        case Json::Array:
            if (original.array.size() != reread.array.size()) return false;
            for (size_t i = 0; i < original.array.size(); ++i)
                if (!same(original.array[i], reread.array[i])) return false;
            return true;
        case Json::Object:
            if (original.object.size() != reread.object.size()) return false;
            for (size_t i = 0; i < original.object.size(); ++i) {
                if (original.object[i].first != reread.object[i].first) return false;
                if (!same(original.object[i].second, reread.object[i].second)) return false;
            }
            return true;
        default:
            return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Json> value = Json::parse(text);
    if (!value) return 0;

    const std::string once = value->dump();
    const std::optional<Json> reread = Json::parse(once);
    check(reread.has_value());
    check(same(*value, *reread));
    check(reread->dump() == once);

    const Json copy = *value;
    check(copy.dump() == once);
    return 0;
}
