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

// Appends `text` with its character references decoded as the HTML reader
// reads them, in one pass from left to right:
// - "&", a name of ASCII letters and digits, and ";", where the name is one
//   of the HTML table, gives the name's text;
// - "&#" starts a numeric reference, read exactly as
//   xmltext::appendDecodedEntities reads one;
// - any other "&" (an unknown name, a name without its ";") is kept as
//   written, and reading goes on with the byte after it.
// Bytes outside references pass unchanged, UTF-8 included.
void appendDecodedHtml(std::string& out, std::string_view text);

}  // namespace skelvane::codecs::html
