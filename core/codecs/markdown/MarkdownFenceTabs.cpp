/*
 * Swaps tabs after fence-like runs of backticks or tildes for spaces in place, and puts them back
 * in pieces of that buffer. spaceOutFenceTabs returns the changed offsets in increasing order;
 * withFenceTabs searches that list and copies a piece into the caller's scratch only when an
 * offset falls inside it.
 */
#include "core/codecs/markdown/MarkdownFenceTabs.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace skelvane::codecs::markdown {

std::vector<size_t> spaceOutFenceTabs(std::string& buffer) {
    std::vector<size_t> tabs;
    const size_t n = buffer.size();
    for (size_t line = 0; line < n;) {
        const char* lf = static_cast<const char*>(std::memchr(buffer.data() + line, '\n', n - line));
        const size_t end = lf ? static_cast<size_t>(lf - buffer.data()) : n;
        size_t i = line;
        while (i < end && (buffer[i] == ' ' || buffer[i] == '\t' || buffer[i] == '>')) ++i;
        const size_t run = i;
        const char mark = i < end ? buffer[i] : '\0';
        if (mark == '`' || mark == '~') {
            while (i < end && buffer[i] == mark) ++i;
            size_t tail = i;
            while (tail < end && (buffer[tail] == ' ' || buffer[tail] == '\t')) ++tail;
            // A carriage return right before the line feed counts as the line's end.
            if (tail < end && buffer[tail] == '\r' && tail + 1 == end) ++tail;
            // So "> ~~~" followed by a tab gets a space for it, while "``" or "```js" followed by
            // a tab keeps it.
            if (i - run >= 3 && tail == end) {
                for (size_t k = i; k < end; ++k) {
                    if (buffer[k] != '\t') continue;
                    buffer[k] = ' ';
                    tabs.push_back(k);
                }
            }
        }
        line = end + 1;
    }
    return tabs;
}

std::string_view withFenceTabs(std::string_view piece, std::string_view buffer, const std::vector<size_t>& tabs,
                               std::string& scratch) {
    if (tabs.empty()) return piece;
    // std::less_equal orders any two pointers, so a piece from another buffer is told apart
    // without an undefined comparison.
    const std::less_equal<const char*> le;
    if (!le(buffer.data(), piece.data()) || !le(piece.data() + piece.size(), buffer.data() + buffer.size()))
        return piece;
    const size_t from = static_cast<size_t>(piece.data() - buffer.data());
    auto it = std::lower_bound(tabs.begin(), tabs.end(), from);
    if (it == tabs.end() || *it >= from + piece.size()) return piece;
    scratch.assign(piece);
    for (; it != tabs.end() && *it < from + piece.size(); ++it) scratch[*it - from] = '\t';
    return scratch;
}

}  // namespace skelvane::codecs::markdown
