#pragma once
// The delimiter run rules that the Markdown reader pairs '*' and '_' by, and
// that the writer chooses its marks by: character classes (ASCII only) and
// whether a run may open or close a span where it stands.

#include <array>
#include <cstddef>
#include <string_view>

namespace skelvane::codecs::markdown {

// White space for the rules; the ends of a text count as white space too.
constexpr bool isFlankSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr bool isPunct(char c) noexcept {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Whether the byte at `at` follows an odd run of backslashes.
inline bool escapedAt(std::string_view s, size_t at) noexcept {
    size_t i = at;
    while (i > 0 && s[i - 1] == '\\') --i;
    return (at - i) % 2 == 1;
}

// Of each byte, 1 for white space and 2 for punctuation, as above.
inline constexpr std::array<unsigned char, 256> kFlankClass = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[size_t(c)] = isFlankSpace(char(c)) ? 1 : isPunct(char(c)) ? 2 : 0;
    return t;
}();

// A byte that the rules take as part of a word: neither white space nor
// punctuation.
inline bool isWordByte(char c) noexcept { return kFlankClass[static_cast<unsigned char>(c)] == 0; }

struct Flanking {
    bool open, close;
};

// Whether a run of `mark` ('*' or '_') between `before` and `after` may open
// a span and whether it may close one. Left-flanking: not followed by white
// space, and not by punctuation unless white space or punctuation comes
// before; right-flanking the other way round. An underscore between two
// letters or digits does neither.
inline Flanking flanking(char mark, char before, char after) noexcept {
    const unsigned b = kFlankClass[static_cast<unsigned char>(before)];
    const unsigned a = kFlankClass[static_cast<unsigned char>(after)];
    const bool spaceBefore = b == 1, spaceAfter = a == 1;
    const bool punctBefore = b == 2, punctAfter = a == 2;
    const bool left = !spaceAfter && (!punctAfter || spaceBefore || punctBefore);
    const bool right = !spaceBefore && (!punctBefore || spaceAfter || punctAfter);
    if (mark == '*') return {left, right};
    return {left && (!right || punctBefore), right && (!left || punctAfter)};
}

// Whether such a run may open a span, or with `closing` close one.
inline bool flanks(char mark, char before, char after, bool closing) noexcept {
    const Flanking f = flanking(mark, before, after);
    return closing ? f.close : f.open;
}

}  // namespace skelvane::codecs::markdown
