#pragma once
// Inline text as Markdown: a text with a backslash before what reading would
// otherwise take as markup, verbatim text (code, raw HTML) kept on its line,
// and the targets, titles and info texts in which reading decodes escapes
// and entities. Escapes are only written where the text would otherwise read
// as a construct, and only before ASCII punctuation, where a backslash is
// not shown: a bare URL or a backslash before a letter stays as it is.
// Cost: each function looks at each byte it writes a bounded number of times
// (appendText() also at most 512 bytes back, see inBareUrl()).

#include <cstddef>
#include <string>
#include <string_view>

#include "core/codecs/markdown/MarkdownDelimiters.h"

namespace skelvane::codecs::markdown {

// Where inline text goes: a paragraph keeps its line feeds; a heading or a
// table cell is one line, so a line feed there is written as a space, and a
// cell also writes '|' as "\|", also in verbatim text (code, targets), which
// the table reader takes as a '|' of the cell.
enum class InlineIn { Paragraph, Heading, Cell };

// What Next::c holds when the marks of a span come next.
constexpr char kMarksNext = '.';

// The first byte written after a text, and its class for the delimiter
// rules.
struct Next {
    char c = ' ';
    FlankClass cls = kSpace;
    // Of a text, which escapes a mark it begins with right after the same
    // mark (see appendText()).
    bool text = false;
};

// How a text is written: where, inside a link's text or an alt text
// (brackets escaped), with line feeds as spaces; `spanMarks` the marks of
// the spans around it within the same link text or paragraph (bit 0 '*',
// bit 1 '_'); `openers` whether a run of '*' (0) or '_' (1) that may open a
// span was left unescaped before it there, set when one is.
struct TextIn {
    InlineIn where = InlineIn::Paragraph;
    bool inLink = false;
    bool lineFeedAsSpace = false;
    unsigned spanMarks = 0;
    bool* openers = nullptr;
    // The '[' written as text outside links before it that no ']' has
    // closed (GitHub makes no link of a bare URL while one is open),
    // counted on with the text.
    size_t* brackets = nullptr;
};

// Bit of a mark in TextIn::spanMarks, index in TextIn::openers.
constexpr unsigned markIndex(char mark) noexcept { return mark == '_' ? 1 : 0; }

// The longest run of `c` in `s`.
size_t longestRun(std::string_view s, char c) noexcept;

// The fence of a code span holding `s`: the fewest backticks that make no
// run of `s`, since reading closes a span at the first later run of exactly
// the opening length.
size_t codeSpanFence(std::string_view s) noexcept;

// Whether reading takes one space off each end of the text of a code span:
// it begins and ends with a space and is not all spaces.
inline bool spaceTrimmed(std::string_view s) noexcept {
    return s.size() > 1 && s.front() == ' ' && s.back() == ' ' &&
           s.find_first_not_of(' ') != std::string_view::npos;
}

// Whether reading takes the character off the end of a line.
inline bool strippedAtLineEnd(char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }

// Whether `s` holds, from `at` on, what reading takes as an entity or
// character reference: '&', then a name of letters and digits (beginning
// with a letter), '#' and decimal digits, or "#x" and hex digits, then ';'.
bool entityLikeAt(std::string_view s, size_t at) noexcept;

// The length of what `s` holds from `at` on that may be (the rest of) an
// autolink's scheme: 1 to 32 letters, digits, '+', '.' or '-', then ':';
// 0 when it holds none.
size_t schemeLength(std::string_view s, size_t at) noexcept;

// Appends the text `s` to `out` with a backslash where reading would take
// it as markup, given what `out` ends in and that `after` follows:
// - a backslash before ASCII punctuation, or before white space up to the
//   end of a line (where it would make a line break), is doubled;
// - a backtick always (it could open a code span);
// - a run of '*' or '_' that may open a span where it stands, but in a
//   bare URL (where GitHub would keep the backslash in the link) while
//   nothing may close it; a run that may only close one, inside a span of
//   that mark or after a run left unescaped that may open one;
// - '[' and ']' in a link's or alt text; elsewhere the '(' after ']'
//   (or the ']' when the '(' is written by what follows);
// - '<' before what raw HTML or an autolink begins with, and then the ':'
//   of a URL's scheme or the '.' of "www." (see urlBreak in appendText());
// - '&' that begins an entity or character reference;
// - '|' in a table cell;
// - what reading would take for the start of a bare address (see
//   addressBreakAt), so that a text that looks like one stays text.
// Everything else, '~' and '#' included, is written as it is.
void appendText(std::string& out, std::string_view s, Next after, TextIn in);

// Text written as it is (code, raw HTML), with a line feed as a space where
// the text must stay on one line, and in a table cell '|' as "\|", which
// reading takes back as '|'.
void appendVerbatim(std::string& out, std::string_view s, InlineIn where);

// A link's or image's target, or a code block's info text, in which reading
// takes a backslash before ASCII punctuation as an escape and decodes
// entities: those backslashes are doubled and such '&' escaped, and also
// each of `special` (e.g. '<' and '>' in angle brackets, '"' in a title;
// in a target or title a backtick or '<', which md4c would otherwise take
// for the start of a code span or raw HTML running past the link, and '*',
// which it may pair with the marks of spans). A line feed is a space, and
// '|' in a table cell "\|".
void appendDecoded(std::string& out, std::string_view s, std::string_view special, InlineIn where);

// A link's or image's target: as it is when reading takes it back so (no
// white space or control byte, balanced parentheses, no '<' to begin with),
// else in angle brackets. An empty target before a title is "<>": without
// it reading takes the title for the target.
void appendTarget(std::string& out, std::string_view s, InlineIn where, bool titled);

// A title after a target, when there is one.
void appendTitle(std::string& out, std::string_view title, InlineIn where);

}  // namespace skelvane::codecs::markdown
