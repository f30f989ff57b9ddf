#pragma once
// What md4c makes of each line of a text, for the passes that change the
// text before the reader hands it to md4c (tables, footnote definitions,
// fences that go on with a paragraph): each line is marked by the block
// that the first piece of text md4c hands over on it lies in. md4c is run
// once, with the reader's flags; time and memory are linear in the text.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace skelvane::codecs::markdown {

// One line of a text: its bytes without the line feed and a carriage return
// before it, and where its quote markers and indentation end.
struct TextLine {
    size_t begin, end, content;
};

// The lines of `s`, in order (a last line without a line feed included).
std::vector<TextLine> cutLines(std::string_view s);

// Where a line's byte `at` stands past its quote markers: the number of '>'
// before `at` on the line that begins at `begin`, and the column of `at`
// less one for a space or tab right after the last '>' (which belongs to
// the marker).
struct Place {
    size_t quotes, column;
};
Place placeOf(std::string_view s, size_t begin, size_t at) noexcept;

// The end of the list item marker at `at` (a bullet '-', '+' or '*', or up
// to nine digits and '.' or ')'), where a space, a tab, a line end or `end`
// follows it; npos when no marker stands there.
size_t listMarkerEnd(std::string_view s, size_t at, size_t end) noexcept;

// Where the content of `line` begins past the markers of the list items that
// begin on it too, looking no further than `limit` (the first text md4c
// handed over on the line).
size_t pastItemMarkers(std::string_view s, const TextLine& line, size_t limit) noexcept;

// The kind of block a line's first text lies in: a paragraph, the text of a
// tight list's item, a heading, a table's header row or another row,
// another block (code, HTML); None when md4c handed no text over on the
// line (a blank line, a link reference definition, a thematic break).
enum class LineKind : uint8_t { None, Paragraph, ItemText, Heading, Header, Row, Other };

// Whether lines of `kind` hold a paragraph's inline content (a tight item's
// text and a setext heading's lines are such content too).
constexpr bool holdsParagraphText(LineKind kind) noexcept {
    return kind == LineKind::Paragraph || kind == LineKind::ItemText || kind == LineKind::Heading;
}

struct LineMark {
    LineKind kind = LineKind::None;
    // The block (numbered from 1 in the order md4c entered them; a row's is
    // its table's).
    uint32_t block = 0;
    size_t first = 0;  // where the first text on the line begins
};

struct LineMarks {
    std::vector<LineMark> lines;        // one for each line given
    std::vector<size_t> blockFirst;     // where each block's first text begins (npos: none), by block - 1

    size_t firstOf(uint32_t block) const noexcept { return blockFirst[block - 1]; }
};

// Runs md4c over `text` with `flags` and marks each of `lines` (cut from
// `text`). `text` must be NUL-terminated (a std::string's bytes), as md4c
// 0.4.8 reads a byte past the end of its input on some texts. Should md4c
// fail (it does only when out of memory), every line is marked Other.
LineMarks markLines(std::string_view text, const std::vector<TextLine>& lines, unsigned flags);

}  // namespace skelvane::codecs::markdown
