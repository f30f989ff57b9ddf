/*
 * Measures the raw HTML a string begins with: a comment, CDATA section, processing instruction,
 * declaration, or open or closing tag. inlineHtmlLength tells the kind by its first bytes and
 * searches for its end, leaving tags to tagLength; 0 from either means the string begins with
 * none.
 */
#include "core/codecs/markdown/MarkdownInlineHtml.h"

#include "core/codecs/markdown/MarkdownDelimiters.h"

namespace skelvane::codecs::markdown {

namespace {

constexpr size_t npos = std::string_view::npos;

// The end of `close` found at or after `from`, or 0.
size_t endOf(std::string_view s, size_t from, std::string_view close) noexcept {
    const size_t at = s.find(close, from);
    return at == npos ? 0 : at + close.size();
}

bool isNameChar(char c) noexcept { return isAsciiAlnum(c) || c == '-'; }

// The length of the open or closing tag `s` begins with, or 0.
size_t tagLength(std::string_view s) noexcept {
    const bool closing = s.size() > 1 && s[1] == '/';
    size_t i = closing ? 2 : 1;
    if (i >= s.size() || !isAsciiLetter(s[i])) return 0;
    while (i < s.size() && isNameChar(s[i])) ++i;
    const auto skipSpace = [&] {
        const size_t from = i;
        while (i < s.size() && isSpaceOrTab(s[i])) ++i;
        return i > from;
    };
    if (closing) {
        skipSpace();
        return i < s.size() && s[i] == '>' ? i + 1 : 0;
    }
    for (;;) {
        const bool spaced = skipSpace();
        if (i >= s.size()) return 0;
        if (s[i] == '>') return i + 1;
        if (s[i] == '/') return i + 1 < s.size() && s[i + 1] == '>' ? i + 2 : 0;
        // Attributes need white space before them: "<a x='1' y>" is a tag, "<a x='1'y>" is none.
        if (!spaced) return 0;
        // An attribute: its name, then maybe '=' and a value.
        const char c = s[i];
        if (!(isAsciiLetter(c) || c == '_' || c == ':')) return 0;
        while (i < s.size() && (isAsciiAlnum(s[i]) || std::string_view("_.:-").find(s[i]) != npos)) ++i;
        const size_t name = i;
        skipSpace();
        if (i >= s.size() || s[i] != '=') {
            // A name with no value: going back to its end lets the next pass see the white space
            // after it, as in "<input a b>".
            i = name;
            continue;
        }
        ++i;
        skipSpace();
        if (i >= s.size()) return 0;
        if (s[i] == '"' || s[i] == '\'') {
            // A quoted value runs to the next quote of the same kind, and may hold '>'.
            const size_t close = s.find(s[i], i + 1);
            if (close == npos) return 0;
            i = close + 1;
        } else {
            const size_t from = i;
            while (i < s.size() && std::string_view(" \t\"'=<>`").find(s[i]) == npos) ++i;
            if (i == from) return 0;
        }
    }
}

}  // namespace

size_t inlineHtmlLength(std::string_view s) noexcept {
    // Three bytes are the least any of these forms takes, as in "<a>".
    if (s.size() < 3 || s[0] != '<') return 0;
    if (s.substr(0, 4) == "<!--") {
        // "<!-->" and "<!--->" are comments too.
        if (s.substr(4, 1) == ">") return 5;
        if (s.substr(4, 2) == "->") return 6;
        return endOf(s, 4, "-->");
    }
    if (s.substr(0, 9) == "<![CDATA[") return endOf(s, 9, "]]>");
    if (s[1] == '?') return endOf(s, 2, "?>");
    // A declaration needs a letter after "<!": "<!DOCTYPE html>" gives 15.
    if (s[1] == '!') return isAsciiLetter(s[2]) ? endOf(s, 3, ">") : 0;
    return tagLength(s);
}

}  // namespace skelvane::codecs::markdown
