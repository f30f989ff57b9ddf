// Fuzz target for the JSON reader and writer: every text that parses dumps to
// a text that parses to the same value (non-finite numbers come back as 0,
// exact integers with the same integer, every other number as the same
// double, bit for bit, and never as an exact integer), and dumping that value
// again gives the same text. Copies dump alike. A number alone is read as an
// exact integer exactly when it is an integer literal in the 64-bit range of
// 2^53 or more in magnitude, as an independent check finds.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
        case Json::Number: {
            if (original.integerForm() != reread.integerForm()) return false;
            if (original.integerForm() != Json::Exact::None && original.uint64() != reread.uint64())
                return false;
            const double want = std::isfinite(original.number) ? original.number : 0.0;
            return std::memcmp(&want, &reread.number, sizeof want) == 0;  // -0 keeps its sign
        }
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

// For a text that is one number with blanks around it: whether the value
// read holds the integer it must hold exactly, found independently of the
// reader. An integer literal (no leading zero, no point, no exponent) in the
// 64-bit range of 2^53 or more in magnitude is kept exactly, Signed down from
// 2^63 - 1 and Unsigned above; every other number is its nearest double.
// Every such literal in the 64-bit range is written as its own digits
// (`dumped`, the value written).
bool integerAsExpected(std::string_view text, const Json& value, std::string_view dumped) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos) return true;
    const std::string_view t = text.substr(first, last - first + 1);
    const bool negative = t[0] == '-';
    const std::string_view digits = t.substr(negative ? 1 : 0);
    bool literal = !digits.empty() && digits.size() <= 20 && (digits[0] != '0' || digits.size() == 1);
    for (char c : digits) literal = literal && c >= '0' && c <= '9';
    Json::Exact want = Json::Exact::None;
    unsigned __int128 magnitude = 0;
    if (literal) {
        for (char c : digits) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
        const unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 63)
                                                 : (static_cast<unsigned __int128>(1) << 64) - 1;
        if (magnitude <= limit) {
            if (magnitude >= (static_cast<unsigned __int128>(1) << 53))
                want = negative || magnitude < (static_cast<unsigned __int128>(1) << 63) ? Json::Exact::Signed
                                                                                      : Json::Exact::Unsigned;
            if (dumped != t) return false;
        }
    }
    if (value.integerForm() != want) return false;
    if (want == Json::Exact::None) return true;
    const auto bits = static_cast<uint64_t>(negative ? 0 - magnitude : magnitude);
    const double nearest = static_cast<double>(static_cast<long double>(magnitude));
    return value.uint64() == bits && value.number == (negative ? -nearest : nearest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Json> value = Json::parse(text);
    if (!value) return 0;
    const std::string once = value->dump();
    if (value->kind == Json::Number) check(integerAsExpected(text, *value, once));

    const std::optional<Json> reread = Json::parse(once);
    check(reread.has_value());
    check(same(*value, *reread));
    check(reread->dump() == once);

    const Json copy = *value;
    check(copy.dump() == once);
    return 0;
}
