#pragma once
// The delimiter run rules that the Markdown reader pairs '*' and '_' by, and
// that the writer chooses its marks by: character classes (ASCII only) and
// whether a run may open or close a span where it stands.

#include <cstddef>
#include <string_view>

namespace skelvane::codecs::markdown {

// White space for the rules; the ends of a text count as white space too.
inline bool isFlankSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline bool isPunct(char c) noexcept {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Whether the byte at `at` follows an odd run of backslashes.
inline bool escapedAt(std::string_view s, size_t at) noexcept {
    size_t i = at;
    while (i > 0 && s[i - 1] == '\\') --i;
    return (at - i) % 2 == 1;
}

// Whether a run of `mark` ('*' or '_') between `before` and `after` may open
// a span, or with `closing` close one. Left-flanking: not followed by white
// space, and not by punctuation unless white space or punctuation comes
// before; right-flanking the other way round. An underscore between two
// letters or digits does neither.
inline bool flanks(char mark, char before, char after, bool closing) noexcept {
    const bool left = !isFlankSpace(after) && (!isPunct(after) || isFlankSpace(before) || isPunct(before));
    const bool right = !isFlankSpace(before) && (!isPunct(before) || isFlankSpace(after) || isPunct(after));
    if (mark == '*') return closing ? right : left;
    return closing ? right && (!left || isPunct(after)) : left && (!right || isPunct(before));
}

}  // namespace skelvane::codecs::markdown
