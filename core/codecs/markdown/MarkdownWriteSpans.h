#pragma once
// The marks of an emphasis or strong span as written: whether reading takes
// the span written in `out`, once its closing marks follow, back as that
// span (and the spans beside it or at its edges as they were written). The
// writer (MarkdownWriteSpans.cpp) tries a span's marks with these and writes
// it again with others where they do not read back.
// Cost: each check looks at the span's marks and the bytes beside them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/codecs/markdown/MarkdownDelimiters.h"
#include "core/codecs/markdown/MarkdownWriteText.h"

namespace skelvane::codecs::markdown {

// A span whose closing marks were written last: where its marks begin and
// where its closing marks end, their count, mark and the span's kind.
struct ClosedSpan {
    size_t openAt = std::string_view::npos, closeEnd = std::string_view::npos, marks = 0;
    char mark = 0, kind = 0;
};

// The spans at one edge of a span's content whose marks join its own run:
// their numbers of marks, innermost first. A span is there with the spans
// that fill it whole, their runs joined at both its edges.
struct EdgeRuns {
    static constexpr size_t kMax = 6;
    uint8_t levels[kMax] = {};
    uint8_t count = 0;  // above kMax when more were added
    uint8_t marks = 0;  // all of them

    void add(size_t n) noexcept {
        if (count < kMax) levels[count] = uint8_t(n);
        if (count <= kMax) ++count;
        marks = uint8_t(marks + n);
    }
};

// Whether reading takes the span written from `openAt` on, `marks` of
// `mark` then its content, back as that span once its closing marks and
// then `next` follow: the content is not empty, the marks may open and
// close where they stand, and no unescaped mark of the same kind touches
// them (it would join their run).
//
// With `openerBefore`, a run of the mark that may open a span was left
// unescaped in the text before: the opening marks must not be able to close.
bool spanReadsBack(std::string_view out, size_t openAt, size_t marks, char mark, Next next,
                   bool openerBefore);

// Whether reading takes the span written from `openAt` on, `marks` of '*'
// then its content, right after the span `before` closed with '*' (their
// runs joined: `*a***b**`), back as both once its closing marks and then
// `next` follow.
bool besideReadsBack(std::string_view out, const ClosedSpan& before, size_t openAt, size_t marks, Next next,
                     bool openerBefore);

// Whether reading takes the span written from `openAt` on, `marks` of `mark`
// then its content, back as that span and those at the edges of its content
// as they were written, once its closing marks and then `next` follow: the
// span that begins the content closed at `headEnd` with the runs `head` of
// the same mark, the one that ends it began at `tailAt` with `tail` (no
// marks for none). Their runs joined with the span's own pair innermost
// first. With `openerBefore` as in spanReadsBack().
bool edgesReadBack(std::string_view out, size_t openAt, size_t marks, char mark, size_t headEnd,
                   const EdgeRuns& head, size_t tailAt, const EdgeRuns& tail, Next next, bool openerBefore);

// Whether an unescaped backtick, the fence of a code span, ends out[0, at).
inline bool codeFenceEndsAt(std::string_view out, size_t at) noexcept {
    return at > 0 && out[at - 1] == '`' && !escapedAt(out, at - 1);
}

}  // namespace skelvane::codecs::markdown
