#pragma once
// Escaping for text and attribute values written into markup, and the
// decoding of character references in what the markup readers take in.
// Bytes that no rule names pass unchanged, UTF-8 included.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace skelvane::codecs::xmltext {

// "&" as "&amp;", "<" as "&lt;", ">" as "&gt;"; quotes stay.
std::string escapeText(std::string_view text);
// "&" as "&amp;", the double quote as "&quot;", "<" as "&lt;"; ">" and the
// apostrophe stay.
std::string escapeAttr(std::string_view text);

// The same escapes, appended to `out` (what the writers use, to build their
// output without a temporary per piece).
void appendEscapedText(std::string& out, std::string_view text);
void appendEscapedAttr(std::string& out, std::string_view text);

// `text` with its character references replaced, in one pass from left to
// right. An "&" starts a reference only when the first ";" after it lies at
// most 10 bytes on (a name of 0 to 9 bytes); otherwise the "&" is copied and
// reading goes on with the next byte. The names amp, lt, gt, quot and apos
// (exact case) give their character; "#" and decimal digits, or "#x" / "#X"
// and hexadecimal digits, give the UTF-8 form of that code point (read as
// strtoul does: leading blanks and a sign accepted, reading stops at the
// first byte that is not a digit). A reference to 0, to a surrogate
// (U+D800 to U+DFFF) or to a value above U+10FFFF, and every other name, is
// kept as written, "&" through ";", so the result is valid UTF-8 wherever
// the input was.
std::string decodeEntities(std::string_view text);
// The same, appended to `out`.
void appendDecodedEntities(std::string& out, std::string_view text);
// Appends the UTF-8 form of the code point `cp` (1 to U+10FFFF, no
// surrogate).
void appendUtf8(std::string& out, uint32_t cp);

}  // namespace skelvane::codecs::xmltext
