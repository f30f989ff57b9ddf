/*
 * Puts back the input's own white space at the start of a code block's lines, where the text
 * handed over holds spaces instead. Call begin() first, then piece() for each piece in order,
 * appending each to `text`, then finish() once on that same `text`. piece() records in `lines_`
 * each line that starts with spaces not taken from `buffer_`, and finds an anchor: the first
 * buffer piece that starts a line. finish() counts lines from the anchor to find each recorded
 * line in `buffer_` and swaps its spaces for the matching tail of the input's white space.
 */
#include "core/codecs/markdown/MarkdownCodeIndent.h"

#include "core/codecs/markdown/MarkdownDelimiters.h"
#include "core/codecs/markdown/MarkdownFenceTabs.h"

#include <cstring>
#include <utility>

namespace skelvane::codecs::markdown {

namespace {

// True for n = 0.
bool allSpaces(const char* s, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i)
        if (s[i] != ' ') return false;
    return true;
}

// The start of the line that holds `at`.
size_t lineStartOf(std::string_view s, size_t at) noexcept {
    while (at > 0 && s[at - 1] != '\n') --at;
    return at;
}

// The end of the line at `at`, before its line feed (and a carriage return
// before that).
size_t lineEndOf(std::string_view s, size_t at) noexcept {
    // With no line feed, the line runs to the end of `s`.
    const void* lf = std::memchr(s.data() + at, '\n', s.size() - at);
    size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - s.data()) : s.size();
    if (end > at && s[end - 1] == '\r') --end;
    return end;
}


}  // namespace

void CodeIndent::begin() noexcept {
    lines_.clear();
    line_ = 0;
    lineStart_ = true;
    pieceEnd_ = nullptr;
    anchor_ = nullptr;
    anchorLine_ = 0;
}

void CodeIndent::piece(const char* s, size_t n, std::string& text, bool fromBuffer) {
    // An empty piece leaves every field as it was, `lineStart_` included.
    if (n == 0) return;
    const size_t at = text.size();
    // A piece that is not from `buffer_` clears `pieceEnd_`, so a line feed after it adds no white
    // space.
    const char* after = std::exchange(pieceEnd_, fromBuffer ? s + n : nullptr);
    if (!fromBuffer && s[0] == '\n' && after) {
        // The white space between the last piece of the line and its end.
        const std::string_view b = buffer_;
        const size_t from = static_cast<size_t>(after - b.data());
        const size_t end = lineEndOf(b, from);
        size_t i = from;
        while (i < end && isSpaceOrTab(b[i])) ++i;
        // Added only when everything up to the line's end is spaces or tabs.
        if (i > from && i == end) text.append(withFenceTabs(b.substr(from, end - from), b, fenceTabs_, scratch_));
    }
    // Spaces at a line start that are not from `buffer_` add to that line's count; `at` is where
    // the first of them sits in `text`.
    if (lineStart_ && !fromBuffer && allSpaces(s, n)) {
        if (!lines_.empty() && lines_.back().index == line_) lines_.back().columns += n;
        else lines_.push_back({line_, at, n, nullptr, true});
        return;
    }
    if (lineStart_ && s[0] != '\n') {
        Line* line = !lines_.empty() && lines_.back().index == line_ ? &lines_.back() : nullptr;
        if (fromBuffer) {
            if (!anchor_) {
                anchor_ = s;
                anchorLine_ = line_;
            }
            if (line) line->content = s;
        } else if (line) {
            line->known = false;
        }
    }
    for (const char* p = s; (p = static_cast<const char*>(std::memchr(p, '\n', n - static_cast<size_t>(p - s))));
         ++p)
        ++line_;
    lineStart_ = s[n - 1] == '\n';
}

bool CodeIndent::whiteSpaceOf(const Line& line, size_t start, std::string& out) const {
    const std::string_view b = buffer_;
    const size_t end = line.content ? static_cast<size_t>(line.content - b.data()) : lineEndOf(b, start);
    if (end < start) return false;
    size_t from = end;
    while (from > start && isSpaceOrTab(b[from - 1])) --from;
    size_t column = columnOf(b, start, from);
    const size_t endColumn = columnOf(b, start, end);
    // False when the input's white space is narrower than the spaces handed over; `out` is then
    // left unchanged.
    if (endColumn < line.columns || endColumn - line.columns < column) return false;
    // The container and the block's indentation take the columns before
    // this one.
    const size_t taken = endColumn - line.columns;
    // Only columns past `taken` are copied: a tab from column 2 to 8, with 4 taken, becomes 8 - 4
    // = 4 spaces.
    for (size_t i = from; i < end; ++i) {
        const size_t width = b[i] == '\t' ? kTabStop - column % kTabStop : 1;
        if (column >= taken) out += b[i];
        else if (column + width > taken) out.append(column + width - taken, ' ');
        column += width;
    }
    return true;
}

void CodeIndent::finish(std::string& text) {
    if (lines_.empty() || !anchor_) return;
    const std::string_view b = buffer_;
    // The first line of the block, found from the anchor's.
    size_t start = lineStartOf(b, static_cast<size_t>(anchor_ - b.data()));
    // Steps back `anchorLine_` lines from the anchor's line, to the block's first line.
    for (size_t i = anchorLine_; i > 0 && start > 0; --i) start = lineStartOf(b, start - 1);
    size_t index = 0;
    rebuilt_.clear();
    size_t copied = 0;
    bool changed = false;
    for (const Line& line : lines_) {
        if (!line.known) continue;
        for (; index < line.index && start < b.size(); ++index) {
            const void* lf = std::memchr(b.data() + start, '\n', b.size() - start);
            start = lf ? static_cast<size_t>(static_cast<const char*>(lf) - b.data()) + 1 : b.size();
        }
        // The input ended before this line.
        if (index != line.index) break;
        // A line with content places itself.
        if (line.content) start = lineStartOf(b, static_cast<size_t>(line.content - b.data()));
        rebuilt_.append(text, copied, line.at - copied);
        const size_t before = rebuilt_.size();
        if (whiteSpaceOf(line, start, rebuilt_)) {
            copied = line.at + line.columns;
            changed = true;
        } else {
            // On failure the spaces already in `text` stay.
            rebuilt_.resize(before);
            copied = line.at;
        }
    }
    if (!changed) return;
    // `text` is swapped only when at least one line changed.
    rebuilt_.append(text, copied, text.size() - copied);
    text.swap(rebuilt_);
}

}  // namespace skelvane::codecs::markdown
