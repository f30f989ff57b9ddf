#include "core/codecs/markdown/MarkdownHtmlBlockTags.h"

#include <cstddef>

#include "core/codecs/markdown/MarkdownCodeIndent.h"
#include "core/codecs/markdown/MarkdownDelimiters.h"

namespace skelvane::codecs::markdown {

namespace {

// Each name md4c misses, and the name of its length that it takes instead.
struct StandIn {
    std::string_view missed, taken;
};
constexpr StandIn kStandIns[] = {
    {"h2", "h1"},         {"h3", "h1"},        {"h4", "h1"},          {"h5", "h1"},
    {"h6", "h1"},         {"header", "footer"}, {"thead", "tbody"},    {"link", "base"},
    {"param", "frame"},   {"track", "title"},  {"basefont", "noframes"}, {"colgroup", "noframes"},
    {"frameset", "noframes"}, {"menuitem", "noframes"},
};

bool equalsNoCase(std::string_view s, std::string_view lower) noexcept {
    if (s.size() != lower.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if ((s[i] | 0x20) != lower[i]) return false;
    return true;
}

// The length of the list marker at `at` of `s` ("-", "+", "*", or up to
// nine digits and '.' or ')') followed by a space or tab, or 0.
size_t listMarkerAt(std::string_view s, size_t at, size_t end) noexcept {
    size_t i = at;
    if (s[i] == '-' || s[i] == '+' || s[i] == '*') {
        ++i;
    } else {
        while (i < end && i - at < 9 && isDigit(s[i])) ++i;
        if (i == at || i >= end || (s[i] != '.' && s[i] != ')')) return 0;
        ++i;
    }
    return i < end && isSpaceOrTab(s[i]) ? i - at : 0;
}

// The name at the start of the content of the line [begin, end) of `s`,
// when it is a tag's that begins an HTML block on GitHub by a missed name,
// and its stand-in; an empty name otherwise.
StandIn missedTag(std::string_view s, size_t begin, size_t end) noexcept {
    size_t i = begin;
    size_t markerEnd = begin;  // where the last quote or list marker ends
    bool marker = false;
    for (;;) {
        while (i < end && isSpaceOrTab(s[i])) ++i;
        if (i >= end) return {};
        // Four columns past a marker's space, or past the line's start, are
        // indented code or a paragraph's text.
        const size_t indent = columnOf(s, begin, i) - columnOf(s, begin, markerEnd);
        if (indent >= kTabStop + (marker ? 1 : 0)) return {};
        if (s[i] == '>') {
            markerEnd = ++i;
            marker = true;
            continue;
        }
        if (const size_t m = listMarkerAt(s, i, end)) {
            markerEnd = i += m;
            marker = true;
            continue;
        }
        break;
    }
    if (s[i] != '<') return {};
    const size_t name = i + 1 < end && s[i + 1] == '/' ? i + 2 : i + 1;
    size_t nameEnd = name;
    while (nameEnd < end && (isAsciiLetter(s[nameEnd]) || isDigit(s[nameEnd]))) ++nameEnd;
    // A block's tag name ends the line or is followed by white space, '>'
    // or "/>".
    const char after = nameEnd < end ? s[nameEnd] : '\n';
    if (!(after == '\n' || after == '\r' || isSpaceOrTab(after) || after == '>' ||
          (after == '/' && nameEnd + 1 < end && s[nameEnd + 1] == '>')))
        return {};
    const std::string_view written = s.substr(name, nameEnd - name);
    for (const StandIn& standIn : kStandIns)
        if (equalsNoCase(written, standIn.missed)) return {written, standIn.taken};
    return {};
}

}  // namespace

std::optional<std::string> withBlockTagsMd4cTakes(std::string_view text) {
    std::optional<std::string> copy;
    // Only lines that hold a '<' are looked at.
    for (size_t lt = text.find('<'); lt != std::string_view::npos;) {
        const size_t feed = text.rfind('\n', lt);
        const size_t begin = feed == std::string_view::npos ? 0 : feed + 1;
        size_t end = text.find('\n', lt);
        if (end == std::string_view::npos) end = text.size();
        const StandIn tag = missedTag(text, begin, end);
        if (!tag.missed.empty()) {
            if (!copy) copy.emplace(text);
            copy->replace(static_cast<size_t>(tag.missed.data() - text.data()), tag.taken.size(), tag.taken);
        }
        lt = end < text.size() ? text.find('<', end) : std::string_view::npos;
    }
    return copy;
}

}  // namespace skelvane::codecs::markdown
