#pragma once
// The white space at the edges of the lines of a code or HTML block. md4c
// hands the white space that begins a line over as spaces of its own, one
// for each column, so that tabs became spaces (a Makefile's recipes,
// gofmt'ed Go), and leaves out the white space that ends a line of an HTML
// block. CodeIndent follows the pieces of one block as md4c hands them over
// and puts the input's own bytes back: past the columns that the block's
// container and indentation take, the white space as written, and for a tab
// that those columns take in part the spaces of the columns it has left, as
// CommonMark reads it; at the end of a line, the white space md4c left out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::codecs::markdown {

// Markdown's tab stops: a tab moves on to the next multiple of four columns.
constexpr size_t kTabStop = 4;

// The column at which `s[to]` stands on the line that begins at `from`.
inline size_t columnOf(std::string_view s, size_t from, size_t to) noexcept {
    size_t column = 0;
    for (size_t i = from; i < to; ++i) column += s[i] == '\t' ? kTabStop - column % kTabStop : 1;
    return column;
}

class CodeIndent {
public:
    // `buffer` is the text md4c parses; `fenceTabs` where
    // spaceOutFenceTabs() took tabs out of it (MarkdownFenceTabs.h).
    CodeIndent(std::string_view buffer, const std::vector<size_t>& fenceTabs) noexcept
        : buffer_(buffer), fenceTabs_(fenceTabs) {}

    // A code or HTML block begins.
    void begin() noexcept;
    // The piece `s` of the block's text, which md4c handed over from the
    // buffer when `fromBuffer`, is about to be appended to `text`, the
    // block's text so far (white space md4c left out before it is appended
    // first).
    void piece(const char* s, size_t n, std::string& text, bool fromBuffer);
    // The block is done: the spaces md4c put for white space that begins a
    // line in `text` (made of the pieces) are replaced by the buffer's.
    void finish(std::string& text);

private:
    // A line that begins with md4c's own spaces.
    struct Line {
        size_t index;         // of the line in the block
        size_t at;            // where its spaces are in the text
        size_t columns;       // how many
        const char* content;  // the buffer's byte after the white space, when it came
        bool known;           // false when what came after them is not the buffer's
    };
    // The white space of the buffer that stands for `line`'s spaces, whose
    // line begins at `start` of the buffer, into `out`; false when the
    // buffer holds no such white space there.
    bool whiteSpaceOf(const Line& line, size_t start, std::string& out) const;

    std::string_view buffer_;
    const std::vector<size_t>& fenceTabs_;
    std::vector<Line> lines_;
    size_t line_ = 0;        // the line being handed over
    bool lineStart_ = true;  // nothing but md4c's spaces came on it yet
    // The end of the piece of the buffer that came last, when it did.
    const char* pieceEnd_ = nullptr;
    // A piece of the buffer on a line of the block, which places all its
    // lines in the buffer (they follow each other there).
    const char* anchor_ = nullptr;
    size_t anchorLine_ = 0;
    std::string rebuilt_;
    std::string scratch_;
};

}  // namespace skelvane::codecs::markdown
