#pragma once
// Inline HTML as CommonMark reads it: an open tag, a closing tag, a
// comment, a processing instruction, a declaration or a CDATA section.

#include <cstddef>
#include <string_view>

namespace skelvane::codecs::markdown {

// The length of the inline HTML that `s` begins with, or 0 when it begins
// with none. `s` is one line: a construct that would go on past it is none.
size_t inlineHtmlLength(std::string_view s) noexcept;

}  // namespace skelvane::codecs::markdown
