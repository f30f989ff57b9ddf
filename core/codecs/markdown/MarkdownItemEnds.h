#pragma once
// List items that md4c 0.4.8 ends early, found by experiment: a blank line
// in a list item after a block that ends on a line of its own (a closed
// fenced code block, an ATX heading) ends the item at the next line, and
// what follows in the item is read after the list, when a line record of
// that block, which md4c reads as if it were the record of a block, holds an
// offset of the input whose low byte is 4, md4c's number of a list item:
// then md4c takes the item for one that began with two blank lines. The
// offset is where a heading's text begins, or where the last line of a
// fenced code block's content ends (its line feed, or the carriage return
// before it); so a block inside an item ends it early at one offset in 256
// ("x" * 236, a blank line, "1. Run:", a fence, a line and a fence, a blank
// line and "   > tip" puts the quote after the list).
//
// ItemEnds follows the headings and fenced code blocks of list items that a
// blank line follows and notes where one space in the text md4c parses
// moves such an offset on, where the space changes nothing read: before a
// heading's text, which loses the white space it begins with, and at the
// end of a fence's opening line, whose info text loses the white space it
// ends with.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::codecs::markdown {

class ItemEnds {
public:
    // `buffer` is the text md4c parses.
    explicit ItemEnds(std::string_view buffer) noexcept : buffer_(buffer) {}

    // A closed fenced code block in a list item, of which `first` is where
    // its first piece of the buffer begins and `last` where its last ends.
    void fence(size_t first, size_t last);
    // An ATX heading in a list item whose first piece of the buffer begins
    // at `first`.
    void heading(size_t first);
    // Where spaces go in the buffer, in increasing order.
    const std::vector<size_t>& spaces() const noexcept { return spaces_; }

private:
    // Notes a space at `at` when the offset `key`, moved on by the spaces
    // noted before it, has 4 as its low byte and a blank line follows the
    // line that begins at `next`.
    void moveOn(size_t at, size_t key, size_t next);

    std::string_view buffer_;
    std::vector<size_t> spaces_;
};

// `text` with a space inserted before each offset of `at` (in increasing
// order).
std::string withSpaces(std::string_view text, const std::vector<size_t>& at);

}  // namespace skelvane::codecs::markdown
