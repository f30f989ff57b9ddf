#pragma once
// Math in HTML: an inline "math" element (str "text", its TeX; str
// "delimiter", "$", "$$" or "$`") as a span that a math renderer such as
// KaTeX's or MathJax's auto-render draws, and such a span read back.
//   <span class="math math-inline">$TeX$</span>     ("$" and "$`")
//   <span class="math math-display">$$TeX$$</span>  ("$$")
// The TeX is escaped as text; a delimiter other than "$" and "$$" is also
// given as data-delimiter, which the reader prefers to the class.

#include <optional>
#include <string>
#include <string_view>

namespace skelvane::codecs::html {

struct Tok;

// Appends the span of the math `tex` opened by `delimiter`.
void appendMath(std::string& out, std::string_view tex, std::string_view delimiter);

// The delimiter of the math that the opening tag `t` begins: a "span" of the
// class "math-inline" or "math-display" (data-delimiter when given);
// nothing for any other tag.
std::optional<std::string> mathDelimiter(const Tok& t);

// The TeX of a math span's text: without the "$" or "$$" around it that
// appendMath() puts for `delimiter`, when it has them.
std::string_view mathTex(std::string_view text, std::string_view delimiter) noexcept;

}  // namespace skelvane::codecs::html
