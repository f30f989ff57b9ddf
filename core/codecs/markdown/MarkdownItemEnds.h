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
// A thematic break or a setext heading in a list item ends the item early
// in the same way, found by the same experiment: the offset is where the
// break's first mark is, or where the text of a setext heading's last line
// of text begins (with '*', '-' or '_' breaks, spaces between the marks or
// not, '=' or '-' underlines, line feeds or CRLF, the list in a quote or
// not alike). Only the block right before the blank line counts.
//
// ItemEnds follows the headings, fenced code blocks and thematic breaks of
// list items that a blank line follows and notes where one space in the
// text md4c parses moves such an offset on, where the space changes nothing
// read: before an ATX heading's text, which loses the white space it begins
// with; at the end of a fence's opening line, whose info text loses the
// white space it ends with; before the text of a setext heading's last line
// when that line goes on with the heading's text (such a line loses the
// white space it begins with); and otherwise at the end of a blank line
// right before the break's or heading's line (a blank line stays blank).
// When the line before is not blank: at the start of the text of that line
// when it goes on with a paragraph, or in the break's or heading's own
// indentation when that line is the one of a paragraph or heading that
// begins the item (so the content's column is known) and the indentation
// stays under four columns past the item's content.
// Left as md4c reads them (the item ends early at one offset in 256): a
// break or one-line setext heading after another line that is not blank
// (the first line of a paragraph that does not begin the item, a break, an
// underline, a closing fence...), one whose indentation is already three
// columns past the item's content with no blank line before it, and one
// after a blank line that follows a code or HTML block (that line may be
// the block's content when its container closed it: no space goes into it).
//
// md4c hands no text for a thematic break: its line is the first line after
// the last text handed over, and after the underlines of setext headings
// and the lines of other breaks, that is a break. Nor for an ATX heading
// without text: its line is the first line after those that is not blank,
// and a space where its text would begin moves its offset on. The scans
// move on through the buffer only, so their cost is linear.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::codecs::markdown {

class ItemEnds {
public:
    // `buffer` is the text md4c parses.
    explicit ItemEnds(std::string_view buffer) noexcept : buffer_(buffer) {}

    // A piece of the buffer that md4c handed over ends at `end`.
    void piece(size_t end) noexcept {
        if (end > seen_) seen_ = end;
    }
    // A closed fenced code block in a list item, of which `first` is where
    // its first piece of the buffer begins and `last` where its last ends.
    void fence(size_t first, size_t last);
    // A heading whose first piece of the buffer begins at `first` and whose
    // last ends at `last`; `inItem`: right in a list item; `afterVerbatim`:
    // the leaf block before it was a code or HTML block.
    void heading(size_t first, size_t last, bool inItem, bool afterVerbatim);
    // A leaf block has been left: a paragraph or heading of which `first`
    // is where its first piece of the buffer begins and `last` where its
    // last ends, or another block (npos).
    void leaf(size_t first, size_t last, bool paragraph) noexcept;
    // A thematic break (md4c hands no text for it), as for heading().
    void thematicBreak(bool inItem, bool afterVerbatim);
    // An ATX heading without text (md4c hands nothing over for it either),
    // found as a break is; `inItem` as for heading().
    void emptyHeading(bool inItem);
    // Where spaces go in the buffer, in increasing order.
    const std::vector<size_t>& spaces() const noexcept { return spaces_; }

private:
    // Notes a space at `at` when the offset `key`, moved on by the spaces
    // noted before it, has 4 as its low byte and a blank line follows the
    // line that begins at `next`.
    void moveOn(size_t at, size_t key, size_t next);

    // Notes a space for a break or one-line setext heading whose offset
    // `key` is on the line that begins at `line`, at the end of the line
    // before it when that one is blank, or on the last line of a paragraph
    // before it that goes on with its text, or in its own indentation after
    // a paragraph or heading on the line of the item's marker.
    void beforeLine(size_t key, size_t line, size_t next, bool afterVerbatim);

    std::string_view buffer_;
    std::vector<size_t> spaces_;
    // Where the last piece handed over ends, and where the lines that may
    // hold the next thematic break begin (past underlines and breaks).
    size_t seen_ = 0;
    size_t scanFrom_ = 0;
    // The leaf block last left, when a paragraph or heading: where its
    // first and last lines begin, where its first piece begins.
    size_t leafFirst_ = std::string_view::npos;
    size_t leafLast_ = std::string_view::npos;
    size_t leafText_ = 0;
    bool leafParagraph_ = false;
};

// `text` with a space inserted before each offset of `at` (in increasing
// order).
std::string withSpaces(std::string_view text, const std::vector<size_t>& at);

}  // namespace skelvane::codecs::markdown
