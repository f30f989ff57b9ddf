#pragma once
// The front matter of a Markdown file, which site generators read (Jekyll,
// Hugo, Docusaurus, MkDocs): a block at the very start of the file, after
// an optional UTF-8 byte-order mark, from a line "---" to the next line
// "---" or "..." (YAML), or from a line "+++" to the next line "+++"
// (TOML). The delimiter lines may end in spaces and tabs; lines end in a
// line feed or a carriage return and line feed. An opening line with no
// closing line opens no front matter. The block is kept byte for byte as
// the element "frontMatter" (str "text": the opening line through the
// closing line and its line end), the first block of the document.

#include <cstddef>
#include <string_view>

namespace skelvane::codecs::markdown {

// The UTF-8 byte-order mark, which is no text of the file.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `s` without the byte-order mark it begins with, if any.
constexpr std::string_view withoutByteOrderMark(std::string_view s) noexcept {
    if (s.starts_with(kByteOrderMark)) s.remove_prefix(kByteOrderMark.size());
    return s;
}

// The length of the front matter that `s` begins with (its byte-order mark
// already taken off), through the line end of its closing line; 0 when it
// begins with none.
size_t frontMatterLength(std::string_view s) noexcept;

// Whether `text` is front matter and nothing more: what a "frontMatter"
// element holds when it can be written back as the start of a file.
inline bool isFrontMatter(std::string_view text) noexcept {
    return !text.empty() && frontMatterLength(text) == text.size();
}

}  // namespace skelvane::codecs::markdown
