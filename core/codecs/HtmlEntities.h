#pragma once
// The character references of HTML: its table of named references, and the
// decoding of references in the text and attribute values that the HTML
// reader takes in. Internal to the HTML codec.

#include <string>
#include <string_view>

namespace skelvane::codecs::html {

// The UTF-8 text of the named character reference `name` (the bytes
// between "&" and ";", e.g. "copy"), or an empty view when the HTML table
// has no such name (names are case-sensitive). Some names stand for two
// code points; the text holds both.
std::string_view namedReference(std::string_view name) noexcept;

// The same for the names that HTML also reads without their ";" (the older
// ones, such as "amp", "copy" and "eacute"); empty for every other name.
std::string_view bareReference(std::string_view name) noexcept;

// Where the text being decoded stands: HTML reads a few references in
// attribute values differently.
enum class ReferencesIn { Text, Attribute };

// Appends `text` with its character references decoded as HTML decodes
// them, in one pass from left to right:
// - "&", a name of ASCII letters and digits and ";", where the name is one
//   of the HTML table, gives the name's text;
// - otherwise the longest name at the "&" that HTML reads without its ";"
//   gives its text ("&copy 2020", "&notit;" as "¬it;"); in an attribute
//   value such a name followed by "=" or a letter or digit stays as written
//   ("?a=1&copy=2");
// - "&#" and decimal digits, or "&#x" / "&#X" and hexadecimal digits, with
//   an optional ";" after them, give that code point: the digits end at the
//   first byte that is no digit, which stays text; 0, a surrogate and
//   values above U+10FFFF give U+FFFD, and 0x80 to 0x9F the characters that
//   windows-1252 puts there. Without a digit ("&#;", "&# 1", "&#x") the
//   bytes stay as written;
// - any other "&" is kept as written.
// Bytes outside references pass unchanged, UTF-8 included.
void appendDecodedHtml(std::string& out, std::string_view text, ReferencesIn in = ReferencesIn::Text);

}  // namespace skelvane::codecs::html
