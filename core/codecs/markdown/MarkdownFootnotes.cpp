// GitHub's footnote definitions made readable to md4c, and references found
// by their labels (see MarkdownFootnotes.h).

#include "core/codecs/markdown/MarkdownFootnotes.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/codecs/markdown/MarkdownCodeIndent.h"
#include "core/codecs/markdown/MarkdownDelimiters.h"
#include "core/codecs/markdown/MarkdownHtmlBlockTags.h"
#include "core/codecs/markdown/MarkdownLineMarks.h"

namespace skelvane::codecs::markdown {

namespace {

constexpr size_t npos = std::string_view::npos;

// A line that may begin a definition: where it begins and ends (before its
// line feed), where its "[^" stands and where the ']' after the label.
struct Candidate {
    size_t line, begin, end, open, close;
};

// The end of the label of a definition or reference whose "[^" is at
// `open`: the position of its ']', or npos. A definition's label holds no
// white space; a reference's may have some at its ends.
size_t labelEnd(std::string_view s, size_t open, bool definition) noexcept {
    const size_t from = open + 2;
    const size_t most = std::min(s.size(), from + kMaxFootnoteLabel + 1);
    for (size_t i = from; i < most; ++i) {
        const char c = s[i];
        if (c == ']') return i > from ? i : npos;
        if (!isLabelByte(c, definition)) return npos;
    }
    return npos;
}


// The lines that may begin a definition (the label checked, md4c not yet
// asked), and which list markers begin lines.
struct Scan {
    std::vector<Candidate> candidates;
    bool paren = false, dot = false, plus = false;
    size_t longestQ = 0;
};

Scan scan(std::string_view s) {
    Scan out;
    size_t q = 0;
    for (const char c : s) {
        q = c == 'q' ? q + 1 : 0;
        out.longestQ = std::max(out.longestQ, q);
    }
    for (size_t at = 0, line = 0; at < s.size(); ++line) {
        const size_t feed = s.find('\n', at);
        const size_t next = feed == npos ? s.size() : feed + 1;
        const size_t end = feed == npos ? s.size() : feed;
        size_t c = at;
        while (c < end && (isSpaceOrTab(s[c]) || s[c] == '>')) ++c;
        // A definition may stand after the markers of list items too.
        size_t open = c;
        for (size_t past; (past = listMarkerEnd(s, open, end)) != npos;) {
            open = past;
            while (open < end && (isSpaceOrTab(s[open]) || s[open] == '>')) ++open;
        }
        if (open + 1 < end && s[open] == '[' && s[open + 1] == '^') {
            const size_t close = labelEnd(s, open, true);
            if (close != npos && close + 1 < end && s[close + 1] == ':')
                out.candidates.push_back({line, at, end, open, close});
        }
        if (c < end) {
            size_t d = c;
            while (d < end && isDigit(s[d])) ++d;
            const bool marker = d + 1 < end && isSpaceOrTab(s[d + 1]);
            if (d > c && marker && s[d] == ')') out.paren = true;
            if (d > c && marker && s[d] == '.') out.dot = true;
            if (s[c] == '+' && c + 1 < end && isSpaceOrTab(s[c + 1])) out.plus = true;
        }
        at = next;
    }
    return out;
}

}  // namespace

std::string footnoteKey(std::string_view label) {
    while (!label.empty() && isSpaceOrTab(label.front())) label.remove_prefix(1);
    while (!label.empty() && isSpaceOrTab(label.back())) label.remove_suffix(1);
    std::string key(label);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    return key;
}

size_t FootnotesText::definitionOf(std::string_view info) const noexcept {
    if (marker.empty() || !info.starts_with(marker) || info.size() == marker.size()) return npos;
    size_t index = 0;
    for (const char c : info.substr(marker.size())) {
        if (!isDigit(c) || index > labels.size()) return npos;
        index = index * 10 + static_cast<size_t>(c - '0');
    }
    return index < labels.size() ? index : npos;
}

size_t FootnotesText::referenceAt(std::string_view s, size_t at) const {
    if (keys.empty() || at + 1 >= s.size() || s[at + 1] != '^') return 0;
    const size_t close = labelEnd(s, at, false);
    if (close == npos) return 0;
    return keys.contains(footnoteKey(s.substr(at + 2, close - at - 2))) ? close + 1 - at : 0;
}

FootnotesText footnotesText(std::string input, unsigned flags) {
    FootnotesText out;
    const Scan found = scan(input);
    if (found.candidates.empty()) {
        out.text = std::move(input);
        return out;
    }
    // md4c parses the text with the tags it misses renamed, as the reader
    // hands it over (a std::string, NUL-terminated like `input`).
    const std::vector<TextLine> lines = cutLines(input);
    const std::optional<std::string> renamed = withBlockTagsMd4cTakes(input);
    const LineMarks marks = markLines(renamed ? *renamed : input, lines, flags);
    // The definitions' list items get a marker that begins no line of the
    // input, so that no list of the input goes on in them.
    const std::string_view item = !found.paren ? "0)  " : !found.dot ? "0.  " : !found.plus ? "+   " : "0)  ";
    out.marker = "fn" + std::string(found.longestQ + 1, 'q');
    std::string text;
    text.reserve(input.size() + found.candidates.size() * (2 * out.marker.size() + 32));
    size_t from = 0;
    // The column of the first text of the paragraph last looked at: a
    // paragraph may go on over many lines that could begin definitions.
    uint32_t columnOfBlock = 0;
    size_t firstColumn = 0;
    for (const Candidate& c : found.candidates) {
        const LineMark& m = marks.lines[c.line];
        // The text of a tight list's item is a paragraph's.
        const bool paragraph = m.kind == LineKind::Paragraph || m.kind == LineKind::ItemText;
        if (m.kind != LineKind::None && !paragraph) continue;
        if (paragraph) {
            // A line that goes on with a paragraph begins a definition only
            // where it could begin a block: indented less than four columns
            // past the paragraph's text.
            const size_t first = marks.firstOf(m.block);
            if (first < c.begin) {
                if (columnOfBlock != m.block) {
                    const auto line = std::upper_bound(lines.begin(), lines.end(), first,
                                                       [](size_t a, const TextLine& l) { return a < l.begin; }) -
                                      1;
                    firstColumn = columnOf(input, line->begin, first);
                    columnOfBlock = m.block;
                }
                if (columnOf(input, c.begin, c.open) >= firstColumn + 4) continue;
            }
        }
        const std::string_view prefix = std::string_view(input).substr(c.begin, c.open - c.begin);
        // The lines after the first stand in the same list items: their
        // markers become spaces.
        std::string goesOn(prefix);
        for (size_t i = 0; i < goesOn.size(); ++i)
            if (!isSpaceOrTab(goesOn[i]) && goesOn[i] != '>') goesOn[i] = ' ';
        size_t content = c.close + 2;
        while (content < c.end && isSpaceOrTab(input[content])) ++content;
        text.append(input, from, c.begin - from);
        // The fence that marks the definition, and the item of its content.
        text.append(prefix).append("```").append(out.marker).append(std::to_string(out.labels.size())).append("\n");
        text.append(goesOn).append("```\n");
        text.append(goesOn).append(item);
        from = content;
        out.labels.emplace_back(input, c.open + 2, c.close - c.open - 2);
        out.keys.try_emplace(footnoteKey(out.labels.back()), out.labels.size() - 1);
    }
    if (out.labels.empty()) {
        out.marker.clear();
        out.text = std::move(input);
        return out;
    }
    text.append(input, from);
    out.text = std::move(text);
    return out;
}

}  // namespace skelvane::codecs::markdown
