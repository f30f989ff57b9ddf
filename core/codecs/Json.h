#pragma once
// JSON values: a strict reader and a compact writer. Every message of the
// server is read and written through this type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skelvane::codecs {

struct Json {
    enum Kind : int { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };
    using Member = std::pair<std::string, Json>;
    // The integer a Number holds beside its double: None when `number` is the
    // value itself; Signed or Unsigned for a 64-bit integer of 2^53 or more in
    // magnitude (whether or not a double holds it), read through int64() or
    // uint64() and written as its digits.
    enum class Exact : uint8_t { None = 0, Signed = 1, Unsigned = 2 };

    // Only the fields of the value's own kind carry meaning.
    Kind kind = Null;
    bool boolean = false;
    // With `number`, the exact integer of a Number: its form, and its
    // distance from `number` (0 when a double holds it, at most 1024 for
    // 64-bit integers). Set by parse, fromInt64 and fromUInt64; they take room the
    // other fields leave free, so values are no larger for them.
    Exact exact = Exact::None;
    int16_t exactOffset = 0;
    double number = 0;  // the value, or the double nearest the exact integer
    std::string string;          // bytes, carried unchanged
    std::vector<Json> array;     // items in order
    std::vector<Member> object;  // members in first-insertion order, keys unique

    // User-provided, so that a new value sets its fields instead of being
    // zero-filled whole first.
    Json() noexcept {}
    // Copies and destruction are deep and never recurse, however deeply the
    // value is nested.
    Json(const Json& other);
    Json(Json&&) noexcept = default;
    Json& operator=(const Json& other);
    // Safe also when `other` lies inside this value.
    Json& operator=(Json&& other) noexcept;
    // Inline, so that destroying a list of scalars costs no calls beyond
    // freeing their strings.
    ~Json() {
        if (!array.empty() || !object.empty()) releaseNested();
    }

    // A Number holding `v`. Below 2^53 in magnitude it is an ordinary Number,
    // written as any other; from 2^53 up `number` is the double nearest v and
    // v is kept, and written digit for digit.
    static Json fromInt64(int64_t v) noexcept;
    static Json fromUInt64(uint64_t v) noexcept;

    // Signed or Unsigned when this is a Number holding an exact integer (that
    // rounds to `number`); None for every other value, also when `number` was
    // changed after the integer was set.
    Exact integerForm() const noexcept;
    // The integer of a Number whose integerForm() is Signed or Unsigned.
    int64_t int64() const noexcept;
    uint64_t uint64() const noexcept;

    // The most levels below the top value at which parse takes a value.
    static constexpr unsigned kMaxDepth = 200;

    // The value of `text` when it is exactly one JSON value (nested at most
    // kMaxDepth deep) with optional blanks around it; nothing otherwise. A
    // repeated object key keeps its first position and its last value. An
    // integer (no fraction, no exponent, no leading zero) of 2^53 or more in
    // magnitude that fits in 64 bits keeps its exact value: Signed from -2^63
    // to 2^63 - 1, Unsigned above. Every other number is a double.
    static std::optional<Json> parse(std::string_view text);
    // Whether parse() accepts `text`, found without building the value: no
    // memory beyond the decoding of an escaped string at a time.
    static bool valid(std::string_view text);

    // Whether no value inside this one lies more than kMaxDepth levels below
    // it, so that parse takes what dump writes. Never recurses.
    bool withinParseDepth() const;

    // Compact text: no blanks; integral numbers below 1e15 in magnitude as
    // integers (-0 as "-0"); doubles from 2^53 up to 1e17 in magnitude,
    // whose "%.17g" digits parse would take for an exact integer, as their
    // digits with ".0" or, when shorter, with an exponent (1e+16); other
    // finite numbers as "%.17g"; an exact integer as its digits. So every
    // finite number reads back as the same double, of the same form.
    // Non-finite numbers, which JSON has no text for, are written as 0.
    std::string dump() const;

    // Replaces the value of the member keyed `key` in place, or appends the
    // member at the end. Works on the members only; `kind` is not changed.
    void set(std::string key, Json value);

private:
    void releaseNested() noexcept;
};

}  // namespace skelvane::codecs
