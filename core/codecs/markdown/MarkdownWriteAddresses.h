#pragma once
// Bare addresses in written Markdown: where a text would read as one (and is
// escaped to stay text), and which links are written as one (a link whose
// text is its address, where reading takes that whole) or as an autolink.
// Cost: each function looks at each byte of its text a bounded number of
// times; inBareUrl() at most 512 bytes back.

#include <cstddef>
#include <string_view>

namespace skelvane::codecs::markdown {

// Whether `out` ends in what GitHub takes for a bare URL: a word, since the
// last white space, holding "http://", "https://" or "ftp://" (in any case,
// not right after a letter or digit) or beginning with "www.", a letter or
// digit after either. Looks back a bounded way, so that writing stays
// linear.
bool inBareUrl(std::string_view out) noexcept;

// Whether the ':', '.' or '@' at `i` of the text `s`, written after the
// byte `lead` (a space at the start of the output), is where reading would
// begin to take a bare address for a link: the ':' of "http://", "https://"
// or "ftp://" (in any case, not after a letter) and the '.' of "www.", the
// '@' between what may end the local part of an email address and a letter
// or digit. Escaping the ':' or '.' keeps the text text, and shows no
// backslash; they are escaped even when the rest would not make an
// address, which reading shows the same. (GitHub finds email addresses in
// the text as read: an escaped '@' still makes one.)
bool addressBreakAt(std::string_view s, size_t i, char lead) noexcept;

// A link whose text is its address, written as the bare address: reading
// takes "http://", "https://" and "ftp://" URLs, "www." addresses (the
// target "http://" and the text) and email addresses (the target "mailto:"
// and the text) for such links.
enum class BareAddress { None, Url, Www, Mail };

BareAddress bareAddressOf(std::string_view text, std::string_view href) noexcept;

// Whether the address `text` has a shape that reading takes whole, and no
// byte that would read as markup: a host of labels (three or more for
// "www."), a path, query and fragment of letters, digits and "-._~/?#%=+@!$,;:&"
// ('&' not beginning an entity) that ends in a letter, digit or one of
// "/#%=+-$"; an
// email address of letters, digits and "._+-", '@' and a host of two labels
// or more that ends in a letter. Other addresses are written in brackets.
bool plainAddress(std::string_view text, BareAddress kind) noexcept;

// Whether `href` written in angle brackets reads back as an autolink to
// itself: a scheme of 2 to 32 letters, digits, '+', '.' or '-' beginning
// with a letter, then ':', and no white space, control byte, '<' or '>';
// nor a backslash or '&', which reading would take as an escape elsewhere.
bool isAutolinkTarget(std::string_view href) noexcept;

}  // namespace skelvane::codecs::markdown
