// Moving on the offsets at which md4c ends a list item early (see
// MarkdownItemEnds.h).

#include "core/codecs/markdown/MarkdownItemEnds.h"

#include "core/codecs/markdown/MarkdownLineMarks.h"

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

// Past the white space and marks of quotes from `at` on.
size_t pastQuotes(std::string_view s, size_t at) noexcept {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '>')) ++at;
    return at;
}


// Whether the rest of the line from `at` is a thematic break: three or more
// of one of '*', '-' and '_', and white space.
bool breakAt(std::string_view s, size_t at) noexcept {
    if (at >= s.size() || (s[at] != '*' && s[at] != '-' && s[at] != '_')) return false;
    const char mark = s[at];
    size_t marks = 0;
    for (; at < s.size() && !isLineEnd(s[at]); ++at) {
        if (s[at] == mark) ++marks;
        else if (s[at] != ' ' && s[at] != '\t') return false;
    }
    return marks >= 3;
}

// Where the first mark of a thematic break is on the line that begins at
// `line`, past the marks of its containers, or npos.
size_t breakMark(std::string_view s, size_t line) noexcept {
    for (size_t at = pastQuotes(s, line);; at = pastQuotes(s, at)) {
        if (breakAt(s, at)) return at;
        at = listMarkerEnd(s, at, s.size());
        if (at == std::string_view::npos) return at;
    }
}

// Where the text of an ATX heading without text on the line that begins at
// `line` would begin (past its marks and the white space after them), or
// npos when the line holds no such heading.
size_t emptyHeadingText(std::string_view s, size_t line) noexcept {
    for (size_t at = pastQuotes(s, line);; at = pastQuotes(s, at)) {
        if (at < s.size() && s[at] == '#') {
            size_t text = at;
            while (text < s.size() && s[text] == '#') ++text;
            if (text - at > 6) return std::string_view::npos;
            while (text < s.size() && (s[text] == ' ' || s[text] == '\t')) ++text;
            // A closing run of '#' alone is no text either.
            size_t end = text;
            while (end < s.size() && (s[end] == '#' || s[end] == ' ' || s[end] == '\t')) ++end;
            return end == s.size() || isLineEnd(s[end]) ? text : std::string_view::npos;
        }
        at = listMarkerEnd(s, at, s.size());
        if (at == std::string_view::npos) return at;
    }
}

// Where the text of a line that begins at `line` begins, past the marks of
// its containers, but not past `bound`.
size_t textStart(std::string_view s, size_t line, size_t bound) noexcept {
    size_t at = pastQuotes(s, line);
    for (size_t past; at < bound && (past = listMarkerEnd(s, at, s.size())) != std::string_view::npos && past <= bound;)
        at = pastQuotes(s, past);
    return at < bound ? at : bound;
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

void ItemEnds::beforeLine(size_t key, size_t line, size_t next, bool afterVerbatim) {
    if (line == 0) return;
    const size_t before = lineStart(buffer_, line - 1);
    if (blankLine(buffer_, before)) {
        if (!afterVerbatim) moveOn(lineEnd(buffer_, before), key, next);
        return;
    }
    if (before != leafLast_) return;
    if (before != leafFirst_) {
        // The last line of a paragraph that goes on with its text.
        if (leafParagraph_) moveOn(pastQuotes(buffer_, before), key, next);
        return;
    }
    // The line of a paragraph or heading that begins the item: the item's
    // content begins where its text does, and the key's line may take one
    // more space of indentation while that stays under four columns past
    // it. Both lines have the same marks of quotes, and no tabs.
    const size_t text = textStart(buffer_, before, leafText_);
    size_t quotes = before;
    for (size_t at = before; at < text; ++at) {
        if (buffer_[at] == '\t') return;
        if (buffer_[at] == '>') quotes = at + 1;
    }
    if (pastQuotes(buffer_, quotes) == text) return;  // no list marker
    const size_t prefix = quotes - before;
    if (key - line < prefix || buffer_.substr(line, prefix) != buffer_.substr(before, prefix)) return;
    for (size_t at = line + prefix; at < key; ++at)
        if (buffer_[at] != ' ') return;
    const size_t content = text - before;
    if (key - line >= content && key - line + 1 - content <= 3) moveOn(key, key, next);
}

void ItemEnds::leaf(size_t first, size_t last, bool paragraph) noexcept {
    if (first >= last || last > buffer_.size()) {
        leafFirst_ = leafLast_ = std::string_view::npos;
        return;
    }
    leafText_ = first;
    leafFirst_ = lineStart(buffer_, first);
    leafLast_ = lineStart(buffer_, last - 1);
    leafParagraph_ = paragraph;
}

void ItemEnds::heading(size_t first, size_t last, bool inItem, bool afterVerbatim) {
    if (first >= last || last > buffer_.size()) return;
    // An ATX heading's line holds the marks of its containers, a run of '#'
    // and white space before the text.
    size_t text = lineStart(buffer_, first);
    while (text < first && std::string_view(" \t>-+*0123456789.)").find(buffer_[text]) != std::string_view::npos)
        ++text;
    if (text < first && buffer_[text] == '#') {
        if (!inItem) return;
        while (text < first && buffer_[text] == '#') ++text;
        if (text == first || (buffer_[text] != ' ' && buffer_[text] != '\t')) return;
        while (text < first && (buffer_[text] == ' ' || buffer_[text] == '\t')) ++text;
        moveOn(text, text, nextLine(buffer_, lineEnd(buffer_, first)));
        return;
    }
    // A setext heading: its underline is the line after its last piece's.
    const size_t underline = nextLine(buffer_, lineEnd(buffer_, last - 1));
    const size_t next = nextLine(buffer_, lineEnd(buffer_, underline));
    if (next > scanFrom_) scanFrom_ = next;
    if (!inItem) return;
    const size_t firstLine = lineStart(buffer_, first);
    const size_t lastLine = lineStart(buffer_, last - 1);
    if (lastLine != firstLine) {
        // The last line of text goes on with the heading's text.
        const size_t key = pastQuotes(buffer_, lastLine);
        moveOn(key, key, next);
    } else {
        beforeLine(textStart(buffer_, firstLine, first), firstLine, next, afterVerbatim);
    }
}

void ItemEnds::thematicBreak(bool inItem, bool afterVerbatim) {
    size_t line = seen_ == 0 ? 0 : nextLine(buffer_, lineEnd(buffer_, seen_ - 1));
    if (line < scanFrom_) line = scanFrom_;
    size_t mark = std::string_view::npos;
    for (; line < buffer_.size(); line = nextLine(buffer_, lineEnd(buffer_, line)))
        if ((mark = breakMark(buffer_, line)) != std::string_view::npos) break;
    if (mark == std::string_view::npos) {
        scanFrom_ = buffer_.size();
        return;
    }
    const size_t next = nextLine(buffer_, lineEnd(buffer_, mark));
    scanFrom_ = next;
    if (inItem) beforeLine(mark, line, next, afterVerbatim);
}

void ItemEnds::emptyHeading(bool inItem) {
    size_t line = seen_ == 0 ? 0 : nextLine(buffer_, lineEnd(buffer_, seen_ - 1));
    if (line < scanFrom_) line = scanFrom_;
    // Its line is the first after them that is not blank; a heading whose
    // content gave no text (an image without alt text) is passed over.
    while (line < buffer_.size() && blankLine(buffer_, line)) line = nextLine(buffer_, lineEnd(buffer_, line));
    if (line >= buffer_.size()) return;
    const size_t next = nextLine(buffer_, lineEnd(buffer_, line));
    scanFrom_ = next;
    const size_t text = emptyHeadingText(buffer_, line);
    if (text == std::string_view::npos) return;
    // A space where its text would begin goes with the white space that
    // ends the heading, which reading drops.
    if (inItem) moveOn(text, text, next);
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
