// GitHub's footnote definitions made readable to md4c, and references found
// by their labels (see MarkdownFootnotes.h).

#include "core/codecs/markdown/MarkdownFootnotes.h"

#include <md4c.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "core/codecs/markdown/MarkdownCodeIndent.h"
#include "core/codecs/markdown/MarkdownDelimiters.h"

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

// What md4c made of each line: the paragraph its first text lies in, or
// that it gave no text (a blank line, a link reference definition), or
// something else (code, HTML, a table row).
class LineMarks {
public:
    static constexpr uint32_t kNone = 0, kOther = UINT32_MAX;

    LineMarks(std::string_view text, const std::vector<size_t>& starts) : text_(text), starts_(starts) {
        block_.assign(starts.size(), kNone);
    }

    void run(unsigned flags) {
        MD_PARSER p{};
        p.flags = flags;
        p.enter_block = [](MD_BLOCKTYPE type, void*, void* self) {
            auto& m = *static_cast<LineMarks*>(self);
            m.stack_.push_back(type == MD_BLOCK_P ? ++m.paragraphs_ : kOther);
            if (type == MD_BLOCK_P) m.paragraphFirst_.push_back(npos);
            return 0;
        };
        p.leave_block = [](MD_BLOCKTYPE, void*, void* self) {
            static_cast<LineMarks*>(self)->stack_.pop_back();
            return 0;
        };
        p.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
        p.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
        p.text = [](MD_TEXTTYPE type, const MD_CHAR* s, MD_SIZE, void* self) {
            static_cast<LineMarks*>(self)->mark(type, s);
            return 0;
        };
        // `text_` is a std::string's: a NUL follows it, so that md4c's
        // scans that read one byte past the input stop there.
        if (md_parse(text_.data(), static_cast<MD_SIZE>(text_.size()), &p, this) != 0)
            block_.assign(starts_.size(), kOther);
    }

    // The paragraph whose first text is on line `i`, kNone or kOther.
    uint32_t block(size_t i) const noexcept { return block_[i]; }
    // Where the first text of paragraph `b` lies.
    size_t firstOf(uint32_t b) const noexcept { return paragraphFirst_[b - 1]; }

private:
    void mark(MD_TEXTTYPE type, const char* s) {
        if (type == MD_TEXT_SOFTBR || type == MD_TEXT_BR || stack_.empty()) return;
        const std::less<const char*> lt;
        if (lt(s, text_.data()) || !lt(s, text_.data() + text_.size())) return;  // md4c's own text
        const size_t at = static_cast<size_t>(s - text_.data());
        // Pieces come in the order of the input, but for a few.
        if (line_ >= starts_.size() || at < starts_[line_])
            line_ = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
        while (line_ + 1 < starts_.size() && starts_[line_ + 1] <= at) ++line_;
        const uint32_t b = stack_.back();
        if (b != kOther && paragraphFirst_[b - 1] == npos) paragraphFirst_[b - 1] = at;
        if (block_[line_] == kNone) block_[line_] = b;
    }

    std::string_view text_;
    const std::vector<size_t>& starts_;
    std::vector<uint32_t> block_;
    std::vector<uint32_t> stack_;
    std::vector<size_t> paragraphFirst_;
    uint32_t paragraphs_ = 0;
    size_t line_ = 0;
};

// The lines that may begin a definition (the label checked, md4c not yet
// asked), every line's start, and which list markers begin lines.
struct Scan {
    std::vector<Candidate> candidates;
    std::vector<size_t> starts;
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
    for (size_t at = 0; at < s.size();) {
        const size_t feed = s.find('\n', at);
        const size_t next = feed == npos ? s.size() : feed + 1;
        const size_t end = feed == npos ? s.size() : feed;
        out.starts.push_back(at);
        size_t c = at;
        while (c < end && (isSpaceOrTab(s[c]) || s[c] == '>')) ++c;
        if (c + 1 < end && s[c] == '[' && s[c + 1] == '^') {
            const size_t close = labelEnd(s, c, true);
            if (close != npos && close + 1 < end && s[close + 1] == ':')
                out.candidates.push_back({out.starts.size() - 1, at, end, c, close});
        } else if (c < end) {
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
    LineMarks marks(input, found.starts);
    marks.run(flags);
    // The definitions' list items get a marker that begins no line of the
    // input, so that no list of the input goes on in them.
    const std::string_view item = !found.paren ? "0)  " : !found.dot ? "0.  " : !found.plus ? "+   " : "0)  ";
    out.marker = "fn" + std::string(found.longestQ + 1, 'q');
    std::string text;
    text.reserve(input.size() + found.candidates.size() * (2 * out.marker.size() + 32));
    size_t from = 0;
    // The column of the first text of the paragraph last looked at: a
    // paragraph may go on over many lines that could begin definitions.
    uint32_t columnOfBlock = LineMarks::kNone;
    size_t firstColumn = 0;
    for (const Candidate& c : found.candidates) {
        const uint32_t b = marks.block(c.line);
        if (b == LineMarks::kOther) continue;
        if (b != LineMarks::kNone) {
            // A line that goes on with a paragraph begins a definition only
            // where it could begin a block: indented less than four columns
            // past the paragraph's text.
            const size_t first = marks.firstOf(b);
            if (first < c.begin) {
                if (columnOfBlock != b) {
                    const auto line = std::upper_bound(found.starts.begin(), found.starts.end(), first) - 1;
                    firstColumn = columnOf(input, *line, first);
                    columnOfBlock = b;
                }
                if (columnOf(input, c.begin, c.open) >= firstColumn + 4) continue;
            }
        }
        const std::string_view prefix = std::string_view(input).substr(c.begin, c.open - c.begin);
        size_t content = c.close + 2;
        while (content < c.end && isSpaceOrTab(input[content])) ++content;
        text.append(input, from, c.begin - from);
        // The fence that marks the definition, and the item of its content.
        text.append(prefix).append("```").append(out.marker).append(std::to_string(out.labels.size())).append("\n");
        text.append(prefix).append("```\n");
        text.append(prefix).append(item);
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
