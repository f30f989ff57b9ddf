#pragma once
// GitHub's math in Markdown: `$TeX$`, `$$TeX$$` (also over several lines,
// a display formula) and "$`TeX`$". md4c finds math spans as it finds code
// spans (MD_FLAG_LATEXMATHSPANS): two runs of '$' of one length that no
// backslash escapes pair, nearest first, in the inline content of a
// paragraph, heading or cell, outside code spans, raw HTML, autolinks and
// links' targets. GitHub pairs them by other rules, which MathSpans
// applies to the runs of each block's inline content, from left to right:
// - a run of one '$' opens when a byte that is no white space (space, tab,
//   line end) follows it, and the next run of one '$' closes it when it
//   follows a byte that is no white space and comes before no ASCII digit;
//   when that run cannot close, the first is text and the second may open
//   ("It costs $5 and $10" is text, "$5 or $x$" the text "$5 or " and the
//   math "x": where GitHub might look further for a closing run, the
//   dollars stay text);
// - a run of two opens and the next run of two closes it, when a byte
//   other than white space stands between them (runs of one inside are
//   TeX);
// - "$`" ... "`$" (a run of one on each side of a code span of single
//   backticks that is all the content) is math whose TeX is what the
//   backticks hold; other content that begins with a backtick is no math;
// - runs of three or more, and runs that find no partner, are text.
// Where md4c paired otherwise, the runs that are text and the runs inside
// GitHub's spans are escaped and the text is read again, so that md4c
// pairs as GitHub does (a backslash put in inside a span is no part of its
// TeX). So is a run of one '$' left as text before a longer run in md4c's
// normal text: md4c 0.4.8 otherwise reads no escape, link or other markup
// between them ("$ \<$$x$$" gave the text "$ \<"). Where md4c's spans begin elsewhere than GitHub's because md4c lets
// emphasis and links take their marks first ("*a $b*c$*"), the reading
// stays md4c's.
//
// The TeX is the input's bytes between the delimiters, as written: no
// escape or entity decoded, no line joined; each line end is a line feed
// without the white space before it (which reading a paragraph's lines
// takes off, and writing them does not write). On a line after the first
// the white space that begins it is kept when the paragraph is in no quote
// or list item; in one, the line begins where its content does (past the
// container's marks and all white space). A NUL is U+FFFD and, in a table
// cell, "\|" is "|", as in code spans.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::codecs::markdown {

// Writing math back: the delimiter that "math" of the TeX `tex` and the
// delimiter `delimiter` is written with so that reading gives it back, as
// it is: its own where it can hold the TeX, else "$`" where that can, else
// none (empty: the math is then written as text, delimiters and all). `before` is the byte
// written before it (0 at the start of a line), `after` the byte that will
// follow it (0 at the end of a line), `oneLine` tells a heading or cell,
// `inCell` a cell. A delimiter holds the TeX when reading pairs its runs
// and nothing in between: the TeX holds no line that is blank or would
// begin a block, no backtick (md4c takes code spans first), no '$' that no
// backslash escapes (one '$' within "$$" is TeX), and does not end in a
// backslash that would escape the closing run; with "$" and "$`", it is
// not empty and no digit follows; with "$" it begins and ends with no
// white space; no '$' or backslash stands before it and no '$' after it.
std::string_view mathDelimiterFor(std::string_view tex, std::string_view delimiter, char before, char after,
                                  bool oneLine, bool inCell) noexcept;

// Appends the math written with `delimiter` (from mathDelimiterFor()): the
// TeX as it is between the delimiters, in a cell '|' as "\|".
void appendMathMarkdown(std::string& out, std::string_view tex, std::string_view delimiter, bool inCell);

class MathSpans {
public:
    // `buffer` is the text md4c parses; `inserted` the offsets of the
    // bytes in it that the input does not hold (backslashes and spaces the
    // reader put in; sorted).
    MathSpans(std::string_view buffer, const std::vector<size_t>& inserted) noexcept
        : buffer_(buffer), inserted_(inserted) {}

    // A piece of text md4c handed over outside math (of the buffer or not).
    void seen(const char* s, size_t n) noexcept;
    // A piece of md4c's normal text, whole (before bare addresses are taken
    // out of it): where its last run of two '$' or more stands is noted.
    void normal(const char* s, size_t n) noexcept;
    // A piece of inline text as written (md4c's normal text): its runs of
    // '$' take part in the pairing.
    void text(const char* s, size_t n);
    // A block begins or ends: the runs of its inline content are paired as
    // GitHub pairs them, and the escapes that make md4c pair them so noted.
    void endBlock();
    // md4c entered a math span ("$" or "$$").
    void enter(bool display) noexcept;
    // A piece of the span's text.
    void piece(const char* s, size_t n);

    struct Span {
        bool math = false;          // GitHub reads it as math
        std::string_view delimiter;  // "$", "$$" or "$`", when it does
    };
    // md4c left the span. When GitHub reads it as math, `out` gets the TeX;
    // otherwise `out` gets the span as written, delimiters and all, which
    // is its text when the escapes that endBlock() notes are not made. `inContainer`: the paragraph is in a quote or list item;
    // `inCell`: in a table cell.
    Span leave(bool inContainer, bool inCell, std::string& out);

    // Where backslashes go in the buffer for the next reading (in no order,
    // some more than once).
    const std::vector<size_t>& escapes() const noexcept { return escapes_; }

private:
    // The bytes [from, to) of the buffer into `out`, without the inserted
    // backslashes; a NUL as U+FFFD and, in a cell, "\|" as "|".
    void copy(size_t from, size_t to, bool inCell, std::string& out);
    // leave() but for the line ends.
    Span take(bool inContainer, bool inCell, std::string& out);
    // Where the opening run ends and the closing one begins; false when
    // the buffer does not show them.
    bool delimiters(size_t& open, size_t& close) const noexcept;

    std::string_view buffer_;
    const std::vector<size_t>& inserted_;
    size_t insertedAt_ = 0;  // the first inserted offset not yet passed
    size_t run_ = 1;         // the '$' of each of the span's delimiters
    size_t seenEnd_ = 0;     // where the last piece of the buffer outside math ended
    size_t lastLongRun_ = ~size_t{0};  // none yet; of the block's normal text (see normal())
    // The starts of the span's pieces of the buffer, and where the last ended.
    std::vector<size_t> starts_;
    size_t end_ = 0;
    // A run of '$' in the block's inline content: where it begins, its
    // length, and the run md4c paired it with (npos when none).
    struct Run {
        size_t at, length, partner;
    };
    static constexpr size_t npos = ~size_t{0};
    void addRun(size_t at, size_t length);
    bool opens(const Run& r) const noexcept;
    bool closes(const Run& r) const noexcept;
    void escape(const Run& r);
    std::vector<Run> runs_;
    std::vector<size_t> escapes_;
};

}  // namespace skelvane::codecs::markdown
