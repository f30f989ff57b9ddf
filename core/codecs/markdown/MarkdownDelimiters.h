#pragma once
// The delimiter run rules that the writer chooses its emphasis marks by, and
// escapes '*' and '_' of text by: the class of the character on each side of
// a run (white space, punctuation or part of a word, Unicode included, as
// CommonMark reading classes them) and whether the run may open or close a
// span where it stands.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace skelvane::codecs::markdown {

// Classes of the character beside a run; the ends of a text count as white
// space.
enum FlankClass : unsigned char { kWord = 0, kSpace = 1, kPunct = 2 };

constexpr bool isFlankSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// ASCII punctuation: what a backslash escapes.
constexpr bool isPunct(char c) noexcept {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

constexpr bool isAsciiAlnum(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool isAsciiLetter(char c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool isHexDigit(char c) noexcept { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
// White space within a line.
constexpr bool isSpaceOrTab(char c) noexcept { return c == ' ' || c == '\t'; }

// Whether the byte at `at` follows an odd run of backslashes.
inline bool escapedAt(std::string_view s, size_t at) noexcept {
    size_t i = at;
    while (i > 0 && s[i - 1] == '\\') --i;
    return (at - i) % 2 == 1;
}

// Of each ASCII byte, its class; bytes above 127 are classed by the code
// point they begin (classOfCodePoint).
inline constexpr std::array<unsigned char, 128> kAsciiClass = [] {
    std::array<unsigned char, 128> t{};
    for (int c = 0; c < 128; ++c)
        t[size_t(c)] = isFlankSpace(char(c)) ? kSpace : isPunct(char(c)) ? kPunct : kWord;
    return t;
}();

// Unicode white space (Zs) and punctuation (P*) above U+007F; everything
// else is part of a word.
inline FlankClass classOfCodePoint(uint32_t cp) noexcept {
    if (cp < 0x80) return FlankClass(kAsciiClass[cp]);
    if (cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
        cp == 0x3000)
        return kSpace;
    // Ranges of punctuation, first and last code point, in order.
    static constexpr uint32_t kPunctRanges[][2] = {
        {0xA1, 0xA1},     {0xA7, 0xA7},     {0xAB, 0xAB},     {0xB6, 0xB7},     {0xBB, 0xBB},
        {0xBF, 0xBF},     {0x37E, 0x37E},   {0x387, 0x387},   {0x55A, 0x55F},   {0x589, 0x58A},
        {0x5BE, 0x5BE},   {0x5C0, 0x5C0},   {0x5C3, 0x5C3},   {0x5C6, 0x5C6},   {0x5F3, 0x5F4},
        {0x609, 0x60A},   {0x60C, 0x60D},   {0x61B, 0x61B},   {0x61D, 0x61F},   {0x66A, 0x66D},
        {0x6D4, 0x6D4},   {0x700, 0x70D},   {0x964, 0x965},   {0x970, 0x970},   {0xE4F, 0xE4F},
        {0xE5A, 0xE5B},   {0x10FB, 0x10FB}, {0x1360, 0x1368}, {0x1400, 0x1400}, {0x166E, 0x166E},
        {0x169B, 0x169C}, {0x16EB, 0x16ED}, {0x17D4, 0x17DA}, {0x1800, 0x180A}, {0x2010, 0x2027},
        {0x2030, 0x2043}, {0x2045, 0x2051}, {0x2053, 0x205E}, {0x207D, 0x207E}, {0x208D, 0x208E},
        {0x2308, 0x230B}, {0x2329, 0x232A}, {0x2768, 0x2775}, {0x27C5, 0x27C6}, {0x27E6, 0x27EF},
        {0x2983, 0x2998}, {0x29D8, 0x29DB}, {0x29FC, 0x29FD}, {0x2CF9, 0x2CFC}, {0x2CFE, 0x2CFF},
        {0x2D70, 0x2D70}, {0x2E00, 0x2E2E}, {0x2E30, 0x2E4F}, {0x2E52, 0x2E5D}, {0x3001, 0x3003},
        {0x3008, 0x3011}, {0x3014, 0x301F}, {0x3030, 0x3030}, {0x303D, 0x303D}, {0x30A0, 0x30A0},
        {0x30FB, 0x30FB}, {0xA4FE, 0xA4FF}, {0xA60D, 0xA60F}, {0xA673, 0xA673}, {0xA67E, 0xA67E},
        {0xA6F2, 0xA6F7}, {0xA874, 0xA877}, {0xA8CE, 0xA8CF}, {0xA8F8, 0xA8FA}, {0xA8FC, 0xA8FC},
        {0xA92E, 0xA92F}, {0xA95F, 0xA95F}, {0xA9C1, 0xA9CD}, {0xA9DE, 0xA9DF}, {0xAA5C, 0xAA5F},
        {0xAADE, 0xAADF}, {0xAAF0, 0xAAF1}, {0xABEB, 0xABEB}, {0xFD3E, 0xFD3F}, {0xFE10, 0xFE19},
        {0xFE30, 0xFE52}, {0xFE54, 0xFE61}, {0xFE63, 0xFE63}, {0xFE68, 0xFE68}, {0xFE6A, 0xFE6B},
        {0xFF01, 0xFF03}, {0xFF05, 0xFF0A}, {0xFF0C, 0xFF0F}, {0xFF1A, 0xFF1B}, {0xFF1F, 0xFF20},
        {0xFF3B, 0xFF3D}, {0xFF3F, 0xFF3F}, {0xFF5B, 0xFF5B}, {0xFF5D, 0xFF5D}, {0xFF5F, 0xFF65},
    };
    size_t lo = 0, hi = std::size(kPunctRanges);
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (kPunctRanges[mid][1] < cp) lo = mid + 1;
        else hi = mid;
    }
    return lo < std::size(kPunctRanges) && kPunctRanges[lo][0] <= cp ? kPunct : kWord;
}

// The code point of the UTF-8 sequence of `n` bytes at `p`; bytes that are
// no well-formed sequence give a value above U+10FFFF (part of a word).
inline uint32_t decodeAt(const unsigned char* p, size_t n) noexcept {
    const unsigned char b = p[0];
    size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (len == 0 || len > n) return 0x110000;
    uint32_t cp = b & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0x110000;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return cp;
}

// The class of the character that begins at `at` in `s`; white space past
// the end.
inline FlankClass classAt(std::string_view s, size_t at) noexcept {
    if (at >= s.size()) return kSpace;
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) return FlankClass(kAsciiClass[c]);
    return classOfCodePoint(decodeAt(reinterpret_cast<const unsigned char*>(s.data()) + at, s.size() - at));
}

// The class of the character that ends right before `end` in `s`; white
// space at the start.
inline FlankClass classBefore(std::string_view s, size_t end) noexcept {
    if (end == 0) return kSpace;
    const unsigned char c = static_cast<unsigned char>(s[end - 1]);
    if (c < 0x80) return FlankClass(kAsciiClass[c]);
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // A byte that ends no sequence begun before it is part of a word.
    const unsigned char lead = static_cast<unsigned char>(s[start]);
    const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (start + len != end) return kWord;
    return classAt(s.substr(0, end), start);
}

// A byte that the rules take as part of a word where it stands alone.
inline bool isWordByte(char c) noexcept {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || kAsciiClass[u] == kWord;
}

struct Flanking {
    bool open, close;
};

// Whether a run of `mark` ('*' or '_') between characters of the classes
// `before` and `after` may open a span and whether it may close one.
// Left-flanking: not followed by white space, and not by punctuation unless
// white space or punctuation comes before; right-flanking the other way
// round. An underscore inside a word does neither.
inline Flanking flankingOf(char mark, FlankClass b, FlankClass a) noexcept {
    const bool spaceBefore = b == kSpace, spaceAfter = a == kSpace;
    const bool punctBefore = b == kPunct, punctAfter = a == kPunct;
    const bool left = !spaceAfter && (!punctAfter || spaceBefore || punctBefore);
    const bool right = !spaceBefore && (!punctBefore || spaceAfter || punctAfter);
    if (mark == '*') return {left, right};
    return {left && (!right || punctBefore), right && (!left || punctAfter)};
}

// Whether such a run may open a span, or with `closing` close one.
inline bool flanks(char mark, FlankClass before, FlankClass after, bool closing) noexcept {
    const Flanking f = flankingOf(mark, before, after);
    return closing ? f.close : f.open;
}

// A run of one mark as reading sees it: its length and whether it may open
// or close a span.
struct Run {
    uint8_t length;
    bool open, close;
};

// Two runs paired by reading: the opening and closing run (indices) and the
// marks of each that the pair takes (two for a strong, one for an emphasis).
struct RunPair {
    uint8_t opener, closer, used;
    bool operator==(const RunPair&) const = default;
};

// The pairs that reading makes of `runs`, runs of one mark with nothing
// between them that pairs, in the order it makes them, written to `pairs`;
// returns their count, at most `capacity`. Each closing run, left to right,
// takes the nearest opening run before it that has marks left and that the
// rule of three allows (when either run may both open and close, their
// lengths may not add up to a multiple of three unless both are such), two
// marks at a time where both have two left, else one; the openers between
// them are then dropped. A closing run with marks left that may open is an
// opener from there on.
inline size_t pairRuns(const Run* runs, size_t n, RunPair* pairs, size_t capacity) noexcept {
    constexpr size_t kMaxRuns = 8;
    if (n > kMaxRuns) return 0;
    uint8_t left[kMaxRuns];
    bool opener[kMaxRuns];
    size_t count = 0;
    for (size_t c = 0; c < n; ++c) {
        left[c] = runs[c].length;
        opener[c] = false;
        while (runs[c].close && left[c] > 0 && count < capacity) {
            size_t o = c;
            while (o-- > 0) {
                if (!opener[o] || left[o] == 0) continue;
                const size_t sum = size_t(runs[o].length) + runs[c].length;
                const bool odd = (runs[c].open || runs[o].close) && sum % 3 == 0 &&
                                 !(runs[o].length % 3 == 0 && runs[c].length % 3 == 0);
                if (!odd) break;
            }
            if (o >= c) break;
            const uint8_t used = left[o] >= 2 && left[c] >= 2 ? 2 : 1;
            pairs[count++] = RunPair{uint8_t(o), uint8_t(c), used};
            left[o] = uint8_t(left[o] - used);
            left[c] = uint8_t(left[c] - used);
            for (size_t k = o + 1; k < c; ++k) opener[k] = false;
        }
        opener[c] = runs[c].open && left[c] > 0;
    }
    return count;
}

}  // namespace skelvane::codecs::markdown
