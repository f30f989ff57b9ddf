/*
 * Escapes the start of one paragraph line where it would otherwise be read as a block, and tests
 * whether a paragraph's Markdown opens a link reference definition or a task box, or a line is a
 * thematic break. Each function works on its one string view alone and shares no state with the
 * others. appendLineEscaped tries its block forms in turn, and the first that matches sets where
 * the backslash goes.
 */
#include "core/codecs/markdown/MarkdownWriteLines.h"

#include "core/codecs/markdown/MarkdownDelimiters.h"

namespace skelvane::codecs::markdown {

namespace {

constexpr size_t npos = std::string_view::npos;

}  // namespace

// `at` is where the backslash goes, npos for none. For an ordered list marker it sits before the
// '.' or ')', so "12. x" becomes "12\. x" and the digits stay as they are.
void appendLineEscaped(std::string& out, std::string_view line, bool first, bool pipeAbove) {
    const auto endsMarker = [&](size_t at) { return at >= line.size() || isSpaceOrTab(line[at]); };
    size_t at = npos;
    const char c = line.empty() ? '\0' : line[0];
    if (c == '#') {
        size_t n = 0;
        while (n < line.size() && line[n] == '#') ++n;
        // Seven or more '#' make no heading, so "#######" is left alone.
        if (n <= 6 && endsMarker(n)) at = 0;
    } else if (c == '>') {
        at = 0;
    } else if ((c == '-' || c == '+' || c == '*') && endsMarker(1)) {
        at = 0;
    } else if (isDigit(c)) {
        size_t n = 0;
        while (n < line.size() && isDigit(line[n])) ++n;
        // Ten or more digits cannot begin a list item, so "1234567890. x" needs no escape.
        if (n <= 9 && n < line.size() && (line[n] == '.' || line[n] == ')') && endsMarker(n + 1)) at = n;
    } else if (c == '~' && line.substr(0, 3) == "~~~") {
        at = 0;
    }
    // This is tried even when the bullet check failed. "***" has no white space after its first
    // '*' and is caught only here.
    if (at == npos && (c == '-' || c == '*' || c == '_')) {
        // A thematic break: three or more of one mark, and white space.
        size_t marks = 0;
        bool other = false;
        for (const char x : line) {
            if (x == c) ++marks;
            else if (!isSpaceOrTab(x)) other = true;
        }
        if (!other && marks >= 3) at = 0;
    }
    // This applies only to a later line, since a first line has no line above for it to underline.
    // "--  " matches, but "-- x" does not.
    if (at == npos && !first && (c == '=' || c == '-')) {
        const size_t end = line.find_first_not_of(c);
        if (end == npos || line.find_first_not_of(" \t", end) == npos) at = 0;
    }
    // The backslash goes before the first '-' or ':', so a leading pipe stays: "|---|" becomes
    // "|\---|".
    if (at == npos && !first && pipeAbove && line.find('-') != npos &&
        line.find_first_not_of("|-: \t") == npos)
        at = line.find_first_of("-:");
    if (at == npos) {
        out += line;
        return;
    }
    out += line.substr(0, at);
    out += '\\';
    out += line.substr(at);
}

bool opensDefinition(std::string_view md) noexcept {
    if (md.empty() || md[0] != '[') return false;
    for (size_t i = 1; i < md.size(); ++i) {
        const char c = md[i];
        if (c == '\\') {
            // An escaped character is skipped, so "\]" does not end the label.
            ++i;
        } else if (c == '[') {
            return false;
        } else if (c == ']') {
            // The label ends at the first unescaped ']', and the colon must follow it at once:
            // "[a]:" matches, while "[a] :" does not.
            return i + 1 < md.size() && md[i + 1] == ':';
        }
    }
    return false;
}

bool opensTaskBox(std::string_view md) noexcept {
    return md.size() > 3 && md[0] == '[' && (md[1] == ' ' || md[1] == 'x' || md[1] == 'X') && md[2] == ']' &&
           isSpaceOrTab(md[3]);
}

bool isThematicBreak(std::string_view s) noexcept {
    char mark = 0;
    size_t n = 0;
    for (const char c : s) {
        if (isSpaceOrTab(c)) continue;
        // Every mark must be the same one, with blanks anywhere between: "- - -" is a break, and
        // "-*-" is not.
        if ((c != '*' && c != '-' && c != '_') || (mark != 0 && c != mark)) return false;
        mark = c;
        ++n;
    }
    return n >= 3;
}

}  // namespace skelvane::codecs::markdown
