#pragma once
// Lines that md4c 0.4.8 begins an HTML block on where CommonMark goes on
// with a paragraph. A line indented four columns or more past its
// container's content begins no block after a paragraph line (and no
// indented code there either), so it continues the paragraph; md4c takes
// one that begins like an HTML block ("<div", "<pre", "<!--") for an HTML
// block all the same ("a" and "    <div" are one paragraph). Such a block
// read back after a blank line is indented code.
//
// HtmlContinuation follows the pieces of each HTML block as md4c hands them
// over. When the block's first line is indented so, it notes where that
// line's content begins, and so for the lines after it that go on with the
// paragraph and would begin such a block again, up to a line that would end
// the paragraph. A backslash before each of those bytes makes md4c read
// the lines as CommonMark does, as text of the paragraph; the reader takes
// inline HTML that such a '<' begins for what it is (MarkdownInlineHtml.h).

#include <cstddef>
#include <string_view>
#include <vector>

namespace skelvane::codecs::markdown {

class HtmlContinuation {
public:
    // `buffer` is the text md4c parses.
    explicit HtmlContinuation(std::string_view buffer) noexcept : buffer_(buffer) {}

    // An HTML block begins; it ends.
    void begin() noexcept;
    void end() noexcept { done_ = true; }
    // The piece `s` of the block's text, which md4c handed over from the
    // buffer when `fromBuffer`.
    void piece(const char* s, size_t n, bool fromBuffer);
    // Where backslashes go in the buffer, in increasing order.
    const std::vector<size_t>& escapes() const noexcept { return escapes_; }

private:
    std::string_view buffer_;
    std::vector<size_t> escapes_;
    size_t columns_ = 0;     // md4c's spaces before the content of the line
    bool lineStart_ = true;  // nothing but md4c's spaces came on the line yet
    bool first_ = true;      // on the block's first line
    bool done_ = true;       // the block's lines no longer go on with a paragraph
};

}  // namespace skelvane::codecs::markdown
