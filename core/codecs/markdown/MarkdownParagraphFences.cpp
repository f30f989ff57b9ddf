// Fences that go on with a paragraph (see MarkdownParagraphFences.h).

#include "core/codecs/markdown/MarkdownParagraphFences.h"

#include <algorithm>
#include <string>

#include "core/codecs/markdown/MarkdownCodeIndent.h"
#include "core/codecs/markdown/MarkdownDelimiters.h"
#include "core/codecs/markdown/MarkdownLineMarks.h"
#include "core/codecs/markdown/MarkdownTables.h"

namespace skelvane::codecs::markdown {

std::vector<size_t> paragraphFences(std::string_view text, unsigned flags) {
    const std::vector<TextLine> lines = cutLines(text);
    // The lines that could be such fences: past their quote markers, a
    // fence indented four columns or more, after a line that is not blank.
    std::vector<size_t> candidates;
    for (size_t i = 1; i < lines.size(); ++i) {
        const TextLine& l = lines[i];
        const TextLine& above = lines[i - 1];
        if (above.content == above.end || l.content == l.begin) continue;
        if (!isSpaceOrTab(text[l.content - 1])) continue;
        const std::string_view content = text.substr(l.content, l.end - l.content);
        if (content.empty() || (content[0] != '`' && content[0] != '~') || !opensBlock(content)) continue;
        if (placeOf(text, l.begin, l.content).column < kTabStop) continue;
        candidates.push_back(i);
    }
    if (candidates.empty()) return {};
    // md4c reads them with their letters (a std::string: NUL-terminated).
    std::string lettered(text);
    for (const size_t i : candidates) lettered[lines[i].content - 1] = kParagraphFenceLetter;
    const LineMarks marks = markLines(lettered, lines, flags);
    std::vector<size_t> found;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const size_t i = candidates[k];
        const TextLine& l = lines[i];
        const LineMark& m = marks.lines[i];
        // The line's letter is the first text on it, in a paragraph's
        // content that began on a line above.
        if (!holdsParagraphText(m.kind) || m.first != l.content - 1) continue;
        const size_t first = marks.firstOf(m.block);
        if (first >= l.begin) continue;
        const auto top = std::upper_bound(lines.begin(), lines.end(), first,
                                          [](size_t a, const TextLine& t) { return a < t.begin; }) -
                         1;
        const size_t topIndex = static_cast<size_t>(top - lines.begin());
        if (std::binary_search(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(k), topIndex))
            continue;
        // The paragraph's first line's content past its item markers gives
        // its column, which is the container's or past it: a fence counted
        // is indented four columns past the container's content at least.
        const Place para = placeOf(text, top->begin, pastItemMarkers(text, *top, first));
        const Place fence = placeOf(text, l.begin, l.content);
        if (fence.quotes != para.quotes || fence.column < para.column + kTabStop) continue;
        found.push_back(l.content - 1);
    }
    return found;
}

}  // namespace skelvane::codecs::markdown
