#pragma once
// Classes of bytes as the path syntax, the text format and the codecs see
// them, in one 256-entry table, and the name rules built on it.
//
// A name (a named path segment, a property name, a JSON key that becomes an
// element name) is one or more ASCII letters, digits or underscores; an
// identifier (what the text format reads unquoted) is a name that does not
// begin with a digit. Every byte of 128 or above is outside every class.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace skelvane::util {

// Bits of kByteClasses[byte]; a byte may be in several classes. kNameByte
// is bit 0, so that a loop of name tests compiles to one AND of each table
// byte into a flag (see isName).
enum ByteClass : uint8_t {
    kNameByte = 1,     // ASCII letters, digits and '_': what names are made of
    kNameStart = 2,    // ASCII letters and '_': may begin an identifier
    kDigit = 4,        // '0' to '9'
    kBlank = 8,        // space, tab, line feed, carriage return
    kQuoteEscape = 16, // tab, line feed, '"' and '\\': escaped in a quoted text of the text format
};

// Hidden: code of the shared library then reads it at a fixed offset rather
// than through the global offset table, as it would a table of its own.
[[gnu::visibility("hidden")]] inline constexpr std::array<uint8_t, 256> kByteClasses = [] {
    std::array<uint8_t, 256> t{};
    t['\t'] = t['\n'] = t['\r'] = t[' '] = kBlank;
    for (int c = 'a'; c <= 'z'; ++c) t[size_t(c)] = kNameStart | kNameByte;
    for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = kNameStart | kNameByte;
    t['_'] = kNameStart | kNameByte;
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = kNameByte | kDigit;
    t['\t'] |= kQuoteEscape;
    t['\n'] |= kQuoteEscape;
    t['"'] = t['\\'] = kQuoteEscape;
    return t;
}();

// The classes of `c`.
[[gnu::always_inline]] inline uint8_t classesOf(char c) noexcept {
    return kByteClasses[static_cast<unsigned char>(c)];
}

// Whether `c` is in any of `classes` (bits of ByteClass).
[[gnu::always_inline]] inline bool byteIs(char c, uint8_t classes) noexcept { return (classesOf(c) & classes) != 0; }

[[gnu::always_inline]] inline bool isNameByte(char c) noexcept { return byteIs(c, kNameByte); }

// Whether the four bytes at p are all name bytes, with one branch for all.
[[gnu::always_inline]] inline bool fourNameBytes(const char* p) noexcept {
    return (classesOf(p[0]) & classesOf(p[1]) & classesOf(p[2]) & classesOf(p[3]) & kNameByte) != 0;
}

// Whether `s` is a name. Every byte is looked up, with no exit on the first
// bad one: names are mostly valid, and a loop without a branch per byte is
// several times faster on them. (Kept a loop of bool flags: an AND of whole
// class bytes gets vectorized, which costs more than it saves on names of a
// few bytes.)
[[gnu::always_inline]] inline bool isName(std::string_view s) noexcept {
    bool ok = !s.empty();
    for (char c : s) ok &= isNameByte(c);
    return ok;
}

// Whether `s` is an identifier: a name that does not begin with a digit.
[[gnu::always_inline]] inline bool isIdentifier(std::string_view s) noexcept {
    return !s.empty() && byteIs(s[0], kNameStart) && isName(s);
}

}  // namespace skelvane::util
