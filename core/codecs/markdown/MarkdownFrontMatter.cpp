#include "core/codecs/markdown/MarkdownFrontMatter.h"

namespace skelvane::codecs::markdown {

namespace {

constexpr size_t npos = std::string_view::npos;

// Whether the line s[at, end) is `mark` followed by spaces and tabs only
// (`end` is where its line end begins).
bool delimiterLine(std::string_view s, size_t at, size_t end, std::string_view mark) noexcept {
    if (end - at < mark.size() || s.substr(at, mark.size()) != mark) return false;
    for (size_t i = at + mark.size(); i < end; ++i)
        if (s[i] != ' ' && s[i] != '\t') return false;
    return true;
}

// The end of the line at `at` before its line end ("\n" or "\r\n"), and in
// `next` where the line after it begins (s.size() at the end of the input).
size_t lineEnd(std::string_view s, size_t at, size_t& next) noexcept {
    const size_t lf = s.find('\n', at);
    if (lf == npos) {
        next = s.size();
        return s.size();
    }
    next = lf + 1;
    return lf > at && s[lf - 1] == '\r' ? lf - 1 : lf;
}

}  // namespace

size_t frontMatterLength(std::string_view s) noexcept {
    const std::string_view open = s.starts_with("---") ? "---" : s.starts_with("+++") ? "+++" : "";
    if (open.empty()) return 0;
    size_t next = 0;
    const size_t end = lineEnd(s, 0, next);
    if (!delimiterLine(s, 0, end, open)) return 0;
    // A closing line follows: an opening line that ends the input opens
    // nothing.
    const bool yaml = open == "---";
    for (size_t at = next; at < s.size(); at = next) {
        const size_t e = lineEnd(s, at, next);
        if (delimiterLine(s, at, e, open) || (yaml && delimiterLine(s, at, e, "..."))) return next;
    }
    return 0;
}

}  // namespace skelvane::codecs::markdown
