// Moving on the offsets at which md4c ends a list item early (see
// MarkdownItemEnds.h).

#include "core/codecs/markdown/MarkdownItemEnds.h"

namespace skelvane::codecs::markdown {

namespace {

// md4c's number of a list item block, and the low byte of an offset.
constexpr size_t kItemBlock = 4;
constexpr size_t kLowByte = 0xFF;

bool isLineEnd(char c) noexcept { return c == '\n' || c == '\r'; }

// Where the line that holds `at` begins.
size_t lineStart(std::string_view s, size_t at) noexcept {
    while (at > 0 && s[at - 1] != '\n') --at;
    return at;
}

// Where the line that holds `at` ends: its line feed, or the carriage
// return before it, or the end of `s`.
size_t lineEnd(std::string_view s, size_t at) noexcept {
    while (at < s.size() && !isLineEnd(s[at])) ++at;
    return at;
}

// Where the line after the one that ends at `end` begins.
size_t nextLine(std::string_view s, size_t end) noexcept {
    if (end < s.size() && s[end] == '\r') ++end;
    if (end < s.size() && s[end] == '\n') ++end;
    return end;
}

// Whether the line that begins at `at` holds nothing but white space and
// the marks of quotes: a blank line of its container.
bool blankLine(std::string_view s, size_t at) noexcept {
    if (at >= s.size()) return false;
    for (; at < s.size() && !isLineEnd(s[at]); ++at)
        if (s[at] != ' ' && s[at] != '\t' && s[at] != '>') return false;
    return true;
}

}  // namespace

void ItemEnds::moveOn(size_t at, size_t key, size_t next) {
    if (((key + spaces_.size()) & kLowByte) != kItemBlock || !blankLine(buffer_, next)) return;
    spaces_.push_back(at);
}

void ItemEnds::fence(size_t first, size_t last) {
    if (first >= last || last > buffer_.size()) return;
    // The opening line: the first line before the first piece's that holds
    // anything but white space and marks of quotes (lines of white space
    // alone hand nothing of the buffer over).
    size_t open = lineStart(buffer_, first);
    do {
        if (open == 0) return;
        open = lineStart(buffer_, open - 1);
    } while (blankLine(buffer_, open));
    // The closing line: the first such line after the last piece's.
    size_t end = lineEnd(buffer_, last);
    size_t close = nextLine(buffer_, end);
    while (blankLine(buffer_, close)) {
        end = lineEnd(buffer_, close);
        close = nextLine(buffer_, end);
    }
    if (close >= buffer_.size()) return;
    moveOn(lineEnd(buffer_, open), end, nextLine(buffer_, lineEnd(buffer_, close)));
}

void ItemEnds::heading(size_t first) {
    if (first >= buffer_.size()) return;
    // The line holds the marks of its containers, a run of '#' and white
    // space before the text.
    size_t text = lineStart(buffer_, first);
    while (text < first && std::string_view(" \t>-+*0123456789.)").find(buffer_[text]) != std::string_view::npos)
        ++text;
    if (text >= first || buffer_[text] != '#') return;
    while (text < first && buffer_[text] == '#') ++text;
    if (text == first || (buffer_[text] != ' ' && buffer_[text] != '\t')) return;
    while (text < first && (buffer_[text] == ' ' || buffer_[text] == '\t')) ++text;
    moveOn(text, text, nextLine(buffer_, lineEnd(buffer_, first)));
}

std::string withSpaces(std::string_view text, const std::vector<size_t>& at) {
    std::string out;
    out.reserve(text.size() + at.size());
    size_t from = 0;
    for (const size_t a : at) {
        out.append(text, from, a - from);
        out += ' ';
        from = a;
    }
    out.append(text, from);
    return out;
}

}  // namespace skelvane::codecs::markdown
