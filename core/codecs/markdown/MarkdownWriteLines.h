#pragma once
// The starts of a paragraph's lines as Markdown: a backslash where a line
// would otherwise begin a block, or the paragraph a link reference
// definition or a task list's check box.
// Cost: each function looks at each byte of its line a bounded number of
// times.

#include <string>
#include <string_view>

namespace skelvane::codecs::markdown {

// A paragraph line, its leading white space gone, with a backslash where
// its start would otherwise be read as a block: an ATX heading ('#' up to
// six times, then white space or the end), a quote, a list item (a bullet
// '-', '+' or '*', or one to nine digits and '.' or ')', then white space
// or the end), a thematic break, a fence of three or more '~' (backticks of
// text are escaped already; a code span's fence is followed by more
// backticks on its line, which no fence allows), and on a later line an
// underline ('=' or '-' alone) that would make the line before a heading,
// or a table's delimiter row under a line holding '|'.
void appendLineEscaped(std::string& out, std::string_view line, bool first, bool pipeAbove);

// Whether a paragraph whose Markdown is `md` would begin with what reading
// takes as a link reference definition: '[', a label without brackets, then
// "]:".
bool opensDefinition(std::string_view md) noexcept;

// Whether a paragraph whose Markdown is `md` begins with what GitHub takes
// for a task list's check box when it begins a list item: "[ ]", "[x]" or
// "[X]", then white space.
bool opensTaskBox(std::string_view md) noexcept;

// Whether `s` is a thematic break: three or more of one of '*', '-' and '_',
// and white space.
bool isThematicBreak(std::string_view s) noexcept;

}  // namespace skelvane::codecs::markdown
