#pragma once
// GitHub's math in Markdown: `$TeX$`, `$$TeX$$` (also over several lines,
// a display formula) and "$`TeX`$". md4c finds math spans as it finds code
// spans (MD_FLAG_LATEXMATHSPANS): any two runs of one or of two '$' that
// no backslash escapes pair, nearest first, in the inline content of a
// paragraph, heading or cell, outside code spans, raw HTML, autolinks and
// links' targets. GitHub takes fewer of them; of md4c's spans the reader
// keeps as math only those that GitHub reads as math:
// - "$" ... "$": the byte after the opening '$' is no white space (space,
//   tab, line end), the byte before the closing '$' is none either, and no
//   ASCII digit follows the closing '$' ("It costs $5 and $10" is text);
// - "$`" ... "`$": the content is one code span of one backtick on each
//   side; its TeX is what the backticks hold;
// - "$$" ... "$$": the content holds a byte other than white space.
// The '$' of a span md4c found that GitHub does not take are escaped and
// the text is read again, so that md4c reads them as GitHub does: as text,
// and what lies between them as inline content (emphasis and all). Where
// md4c's spans begin elsewhere than GitHub's (md4c lets emphasis and links
// take their marks first: "*a $b*c$*"), the reading stays md4c's.
//
// The TeX is the input's bytes between the delimiters, as written: no
// escape or entity decoded, line ends as written. On a line after the first
// the white space that begins it is kept when the paragraph is in no quote
// or list item; in one, the line begins where its content does (past the
// container's marks and all white space). A NUL is U+FFFD and, in a table
// cell, "\|" is "|", as in code spans.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::codecs::markdown {

// The offsets in `after` of the backslashes that were put into `before` to
// make it (each before a byte that is no backslash), together with the
// offsets `insertedBefore` of `before` moved along. Linear in the sizes.
std::vector<size_t> insertedBackslashes(std::string_view before, std::string_view after,
                                        const std::vector<size_t>& insertedBefore);

class MathSpans {
public:
    // `buffer` is the text md4c parses; `inserted` the offsets of
    // backslashes in it that the input does not hold (sorted).
    MathSpans(std::string_view buffer, const std::vector<size_t>& inserted) noexcept
        : buffer_(buffer), inserted_(inserted) {}

    // A piece of text md4c handed over outside math (of the buffer or not).
    void seen(const char* s, size_t n) noexcept;
    // md4c entered a math span ("$" or "$$").
    void enter(bool display) noexcept;
    // A piece of the span's text.
    void piece(const char* s, size_t n);

    struct Span {
        bool math = false;          // GitHub reads it as math
        std::string_view delimiter;  // "$", "$$" or "$`", when it does
    };
    // md4c left the span. When GitHub reads it as math, `out` gets the TeX;
    // otherwise the span's '$' are noted for escaping and `out` gets the
    // span as written, delimiters and all (the text when it is read again
    // no more). `inContainer`: the paragraph is in a quote or list item;
    // `inCell`: in a table cell.
    Span leave(bool inContainer, bool inCell, std::string& out);

    // Where backslashes go in the buffer (sorted) for the next reading.
    const std::vector<size_t>& escapes() const noexcept { return escapes_; }

private:
    // The bytes [from, to) of the buffer into `out`, without the inserted
    // backslashes; a NUL as U+FFFD and, in a cell, "\|" as "|".
    void copy(size_t from, size_t to, bool inCell, std::string& out);
    // Where the opening run ends and the closing one begins; false when
    // the buffer does not show them.
    bool delimiters(size_t& open, size_t& close) const noexcept;

    std::string_view buffer_;
    const std::vector<size_t>& inserted_;
    size_t insertedAt_ = 0;  // the first inserted offset not yet passed
    size_t run_ = 1;         // the '$' of each of the span's delimiters
    size_t seenEnd_ = 0;     // where the last piece of the buffer outside math ended
    // The starts of the span's pieces of the buffer, and where the last ended.
    std::vector<size_t> starts_;
    size_t end_ = 0;
    std::vector<size_t> escapes_;
};

}  // namespace skelvane::codecs::markdown
