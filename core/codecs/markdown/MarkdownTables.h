#pragma once
// The text md4c is handed for a Markdown input, changed where md4c 0.4.8
// reads tables other than GitHub does, so that md4c's reading is GitHub's:
// - a delimiter cell of one or two dashes (with or without colons), which
//   md4c does not take, gets dashes added (md4c keeps no alignment);
// - a table right after a paragraph line, which md4c does not begin, gets a
//   blank line (of the same quote markers and indentation) before its
//   header row;
// - a header row whose cell count differs from its delimiter row's is no
//   table: a backslash before the delimiter row's first '|' keeps md4c from
//   taking it, and the row reads as the same text;
// - a line that begins an HTML block or indented code ends a table: a blank
//   line before it keeps md4c from taking it for a row;
// - a row divides into cells at every '|' that no backslash escapes, as
//   GitHub divides it before reading the cells: an empty cell ("||"), which
//   md4c drops, gets a space; a run of backticks that opens no code span
//   within its cell, but one md4c would close in a later cell, has its
//   backticks written "&#96;" (which read as the same text); and a '[' of a
//   link or image text, or a '<' of raw HTML or an autolink, that closes
//   within its cell no more (outside the cell's code spans, raw HTML and
//   autolinks) gets a backslash where a ']' or '>' follows in a later cell,
//   so that it reads as the same text and md4c closes nothing across the
//   '|' (link destinations md4c ends at a '|' itself).
// Lines of code blocks, and every other byte of content, are left as they
// are; only delimiter rows and rows change and blank lines come in. The input is parsed
// once more by md4c, to tell paragraph lines and table rows from the rest,
// when it holds a line that could be a delimiter row; otherwise it is
// copied as it is. Time and memory are linear in the input's size.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::codecs::markdown {

struct TablesText {
    // What md4c is handed (a std::string, so a NUL follows its last byte).
    std::string text;
    // The pieces of the text that differ from the input, in order: the
    // text's bytes [textBegin, textEnd) stand for the input's
    // [inputBegin, inputEnd) (an added blank line for none, a widened
    // delimiter row for the row).
    struct Change {
        size_t textBegin, textEnd, inputBegin, inputEnd;
    };
    std::vector<Change> changes;

    // The input offset of the text offset `at`; an offset within a changed
    // piece gives the start of what it stands for.
    size_t inputOffset(size_t at) const noexcept;
};

// The text for md4c run with `flags` (the reader's).
TablesText tablesText(std::string_view input, unsigned flags);

// Whether `s`, a line's content (not empty, its indentation gone), begins
// a block other than a paragraph: a quote, an ATX heading, a fence, a
// thematic break, a list item or an HTML block.
bool opensBlock(std::string_view s) noexcept;
// Whether `s`, a line's content, begins an HTML block that may end a
// paragraph ("<div", "<pre", "<!--", ...; a whole tag of another name
// begins one only where no paragraph goes on).
bool interruptsWithHtmlBlock(std::string_view s) noexcept;

}  // namespace skelvane::codecs::markdown
