#pragma once
// Fences that go on with a paragraph. A line indented four columns or more
// past its container's content begins no block after a paragraph line, so
// a line of three backticks or tildes there is paragraph text (its
// backticks may pair into a code span with later ones); md4c 0.4.8 begins
// a fenced code block there at any indentation, and as a closing fence so
// indented closes nothing, the rest of the file became code ("Intro" and
// "    ```math", "    L = 1", "    ```" are one paragraph on GitHub).
//
// paragraphFences() finds such lines and tells where the white space byte
// right before each one's fence is: md4c is handed a letter there, which
// keeps it from beginning a block on the line, and the reader passes that
// byte over in inline content (where it is white space that begins a line
// of a paragraph, which reading drops). Any other reading of the line
// (code, HTML) takes the input's own byte at that offset.
//
// md4c parses the text once more, only when some line could be such a fence
// (a fence indented four columns past its quote markers, after a line that
// is not blank), with every such line given its letter; a line counts
// where it then goes on with a paragraph that began on a line above it and
// that is not such a line, indented four columns or more past that
// paragraph's first line, with as many quote markers. Time and memory are
// linear in the text's size.

#include <cstddef>
#include <string_view>
#include <vector>

namespace skelvane::codecs::markdown {

// The offsets in `text` (NUL-terminated, as md4c reads it: the tags md4c
// begins no HTML block at renamed) of the bytes to be read as a letter, in
// increasing order. md4c runs with `flags`.
std::vector<size_t> paragraphFences(std::string_view text, unsigned flags);

// The byte md4c is handed at those offsets.
constexpr char kParagraphFenceLetter = 'x';

}  // namespace skelvane::codecs::markdown
