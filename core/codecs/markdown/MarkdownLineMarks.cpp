// What md4c makes of each line of a text (see MarkdownLineMarks.h).

#include "core/codecs/markdown/MarkdownLineMarks.h"

#include <md4c.h>

#include <algorithm>
#include <functional>

#include "core/codecs/markdown/MarkdownCodeIndent.h"
#include "core/codecs/markdown/MarkdownDelimiters.h"

namespace skelvane::codecs::markdown {

// Each line is cut at its line feed, with a carriage return before it left out of the line;
// content skips every space, tab and '>' at its start. For "> a\r\n" this gives begin 0, end 3,
// content 2, and the next line begins at 5.
std::vector<TextLine> cutLines(std::string_view s) {
    std::vector<TextLine> lines;
    for (size_t at = 0; at < s.size();) {
        size_t end = s.find('\n', at);
        const size_t next = end == std::string_view::npos ? s.size() : end + 1;
        if (end == std::string_view::npos) end = s.size();
        const size_t textEnd = end > at && s[end - 1] == '\r' ? end - 1 : end;
        size_t content = at;
        while (content < textEnd && (isSpaceOrTab(s[content]) || s[content] == '>')) ++content;
        lines.push_back({at, textEnd, content});
        at = next;
    }
    return lines;
}

Place placeOf(std::string_view s, size_t begin, size_t at) noexcept {
    Place p{0, columnOf(s, begin, at)};
    size_t last = std::string_view::npos;
    for (size_t i = begin; i < at; ++i) {
        if (s[i] == '>') {
            ++p.quotes;
            last = i;
        }
    }
    // Only a space or tab right after the last '>' is taken off the column, and never below zero.
    // For "> > x" with `at` 4 there are two quotes, and the space at 3 takes one column off.
    if (last != std::string_view::npos && last + 1 < at && isSpaceOrTab(s[last + 1]) && p.column > 0) --p.column;
    return p;
}

size_t listMarkerEnd(std::string_view s, size_t at, size_t end) noexcept {
    end = std::min(end, s.size());
    size_t m = at;
    if (m < end && (s[m] == '-' || s[m] == '+' || s[m] == '*')) {
        ++m;
    } else {
        while (m < end && m - at < 9 && isDigit(s[m])) ++m;
        if (m == at || m >= end || (s[m] != '.' && s[m] != ')')) return std::string_view::npos;
        ++m;
    }
    // A marker followed directly by other text, as in "-x" or "1.x", is no marker; one that ends
    // at `end` or at a line end is accepted.
    if (m < end && !isSpaceOrTab(s[m]) && s[m] != '\n' && s[m] != '\r') return std::string_view::npos;
    return m;
}

size_t pastItemMarkers(std::string_view s, const TextLine& line, size_t limit) noexcept {
    const size_t first = std::min(limit, line.end);
    size_t at = line.content;
    while (at < first) {
        const size_t m = listMarkerEnd(s, at, first);
        // A marker counts here only when a space or tab follows it before `first`. For "- 1. x"
        // both markers are passed and 5 is returned; '>' after a marker is passed too.
        if (m == std::string_view::npos || m >= first || !isSpaceOrTab(s[m])) break;
        at = m;
        while (at < first && (isSpaceOrTab(s[at]) || s[at] == '>')) ++at;
    }
    return at;
}

namespace {

// Collects line kinds while md_parse calls back: stack_ holds the blocks open now, and line_
// remembers the last line found so in-order pieces cost nothing to place.
class Marker {
public:
    Marker(std::string_view text, const std::vector<TextLine>& lines) : text_(text), lines_(lines) {
        out_.lines.resize(lines.size());
    }

    LineMarks run(unsigned flags) {
        MD_PARSER p{};
        p.flags = flags;
        p.enter_block = [](MD_BLOCKTYPE type, void*, void* self) {
            auto& m = *static_cast<Marker*>(self);
            // A block's number is its index in blockFirst plus one; it stays npos until text is
            // handed over in it.
            m.out_.blockFirst.push_back(std::string_view::npos);
            const auto id = static_cast<uint32_t>(m.out_.blockFirst.size());
            // The latest table's number is kept so that header and body cells mark their lines
            // with the table rather than with the cell.
            if (type == MD_BLOCK_TABLE) m.table_ = id;
            m.stack_.push_back({type, id});
            return 0;
        };
        p.leave_block = [](MD_BLOCKTYPE, void*, void* self) {
            static_cast<Marker*>(self)->stack_.pop_back();
            return 0;
        };
        p.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
        p.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
        p.text = [](MD_TEXTTYPE type, const MD_CHAR* s, MD_SIZE, void* self) {
            static_cast<Marker*>(self)->mark(type, s);
            return 0;
        };
        // `text_` is NUL-terminated (see markLines()), so that md4c's scans
        // that read one byte past the input stop there.
        if (md_parse(text_.data(), static_cast<MD_SIZE>(text_.size()), &p, this) != 0)
            out_.lines.assign(lines_.size(), {LineKind::Other, 0, 0});
        return std::move(out_);
    }

private:
    void mark(MD_TEXTTYPE type, const char* s) {
        // Line breaks mark no line, and text outside every block is ignored.
        if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR || stack_.empty()) return;
        const std::less<const char*> lt;
        // std::less gives a total order even for pointers outside `text_`, such as md4c's own
        // strings.
        if (lt(s, text_.data()) || !lt(s, text_.data() + text_.size())) return;  // md4c's own text
        const size_t at = static_cast<size_t>(s - text_.data());
        // Pieces come in the order of the input, but for a few: the line is
        // found from the last one's.
        if (line_ >= lines_.size() || at < lines_[line_].begin) {
            // upper_bound finds the first line beginning past `at`; the one before it holds `at`.
            line_ = static_cast<size_t>(std::upper_bound(lines_.begin(), lines_.end(), at,
                                                         [](size_t a, const TextLine& l) { return a < l.begin; }) -
                                        lines_.begin()) -
                    1;
        }
        while (line_ + 1 < lines_.size() && lines_[line_ + 1].begin <= at) ++line_;
        const auto [blockType, block] = stack_.back();
        size_t& blockFirst = out_.blockFirst[block - 1];
        // A block's first text is recorded even when its line was already marked by an earlier
        // block.
        if (blockFirst == std::string_view::npos) blockFirst = at;
        LineMark& m = out_.lines[line_];
        // Only the first piece handed over on a line decides its kind.
        if (m.kind != LineKind::None) return;
        switch (blockType) {
        case MD_BLOCK_P:
            m = {LineKind::Paragraph, block, at};
            break;
        case MD_BLOCK_LI:
            m = {LineKind::ItemText, block, at};
            break;
        case MD_BLOCK_H:
            m = {LineKind::Heading, block, at};
            break;
        case MD_BLOCK_TH:
            m = {LineKind::Header, table_, at};
            break;
        case MD_BLOCK_TD:
            m = {LineKind::Row, table_, at};
            break;
        default:
            m = {LineKind::Other, block, at};
            break;
        }
    }

    struct Open {
        MD_BLOCKTYPE type;
        uint32_t id;
    };
    std::string_view text_;
    const std::vector<TextLine>& lines_;
    LineMarks out_;
    std::vector<Open> stack_;
    uint32_t table_ = 0;
    size_t line_ = 0;
};

}  // namespace

LineMarks markLines(std::string_view text, const std::vector<TextLine>& lines, unsigned flags) {
    return Marker(text, lines).run(flags);
}

}  // namespace skelvane::codecs::markdown
