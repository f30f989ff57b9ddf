#pragma once
// JSON values: a strict reader and a compact writer. Every message of the
// server is read and written through this type.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skelvane::codecs {

struct Json {
    enum Kind : int { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };
    using Member = std::pair<std::string, Json>;

    // Only the fields of the value's own kind carry meaning.
    Kind kind = Null;
    bool boolean = false;
    double number = 0;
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

    // The most levels below the top value at which parse takes a value.
    static constexpr unsigned kMaxDepth = 200;

    // The value of `text` when it is exactly one JSON value (nested at most
    // kMaxDepth deep) with optional blanks around it; nothing otherwise. A
    // repeated object key keeps its first position and its last value.
    static std::optional<Json> parse(std::string_view text);
    // Whether parse() accepts `text`, found without building the value: no
    // memory beyond the decoding of an escaped string at a time.
    static bool valid(std::string_view text);

    // Whether no value inside this one lies more than kMaxDepth levels below
    // it, so that parse takes what dump writes. Never recurses.
    bool withinParseDepth() const;

    // Compact text: no blanks; integral numbers below 1e15 in magnitude as
    // integers, other finite numbers as "%.17g", non-finite numbers as 0.
    std::string dump() const;

    // Replaces the value of the member keyed `key` in place, or appends the
    // member at the end. Works on the members only; `kind` is not changed.
    void set(std::string key, Json value);

private:
    void releaseNested() noexcept;
};

}  // namespace skelvane::codecs
