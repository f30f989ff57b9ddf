#pragma once
// Replies as valid UTF-8: file names and document texts may hold bytes that
// are no UTF-8, which a client that reads JSON strictly as UTF-8 cannot take.

#include <string>

namespace qserver {

// `text` with every maximal run of bytes that does not begin a valid UTF-8
// sequence (as Unicode's "maximal subpart" practice cuts them: a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate or
// a code point past U+10FFFF) replaced by U+FFFD. Valid text comes back as it
// is, without a copy. Time linear in the text; ASCII is scanned eight bytes
// at a time.
std::string validUtf8(std::string text);

}  // namespace qserver
