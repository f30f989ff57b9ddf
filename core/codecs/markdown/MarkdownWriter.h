#pragma once
// The Markdown writer (internal to the codec): block elements line by line,
// each line behind the prefixes of the quotes and list items that hold it,
// and inline elements with the escapes that keep their text from being read
// as markup. Its pieces, one job each:
// - MarkdownWriteBlocks.cpp: the walk over block elements (blocks()), the
//   dispatch by block type (block()) and each block kind; a new block kind
//   goes into block(), its writing into a member of its own;
// - MarkdownWriteInlines.cpp: the walk over inline elements (inlines()), the
//   dispatch by inline type (writeChild()) and each inline kind, and the
//   closing of links; a new inline kind goes into writeChild(), what it
//   begins with into firstChar() and whether it writes into writesNothing()
//   (MarkdownWriteLookahead.cpp);
// - MarkdownWriteSpans.cpp: the marks of emphasis and strong spans, tried
//   as the span closes and written again where they do not read back;
// - MarkdownWriteLookahead.cpp: what the inline elements after one write
//   first, which escapes and marks depend on;
// - MarkdownWriteText.h, MarkdownWriteLines.h, MarkdownWriteAddresses.h:
//   escaping a text, the start of a line, and bare addresses;
// - MarkdownWrite.cpp: MarkdownCodec::encode(), which runs the writer.
// Cost: linear in the document and the output; spans written again are
// bounded by a multiple of what is written (see inlines()).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/markdown/MarkdownWriteSpans.h"
#include "core/codecs/markdown/MarkdownWriteText.h"

namespace skelvane::codecs::markdown {

// What is around an inline element: the mark of the nearest span (0 when
// none).
struct Around {
    char mark = 0;
};

// Writes a document's blocks into one Markdown text (see take()).
class Writer {
public:
    explicit Writer(const Document& doc) : d_(doc) {}

    std::string take() { return std::move(out_); }
    // Whether the output begins with front matter that frontMatter() wrote.
    bool wroteFrontMatter() const noexcept { return wroteFrontMatter_; }
    // The end of the front matter written when its text has no line end of
    // its own (its closing line ended the file it was read from): the line
    // feed written after it is needed only when something follows. npos
    // otherwise.
    size_t unendedFrontMatter() const noexcept { return unendedFrontMatter_; }

    // The block elements among the children of `parent`.
    void blocks(const Path& parent);

private:
    // The prefix of the lines written for one quote or list item: `first`
    // on its first line, `rest` on the others.
    struct Level {
        std::string first;
        std::string rest;
        bool started = false;
    };

    // Appends `s`; every line that begins gets the prefixes of all levels,
    // outermost first, an empty line too. A level's first line is the first
    // line written while it is open.
    void put(std::string_view s);
    void push(std::string first, std::string rest) { levels_.push_back({std::move(first), std::move(rest)}); }
    // Whether the first child of `p` is inline "rawHtml" (a check box read
    // as the markup it is).
    bool startsWithRawHtml(const Path& p) const {
        const std::vector<Path> children = doc::orderedChildren(d_, p);
        return !children.empty() && doc::typeOf(d_, children[0]) == "rawHtml";
    }
    // Whether what is written next begins the first line of a list item.
    bool firstInItem() const {
        return !levels_.empty() && !levels_.back().started &&
               levels_.back().first.find('>') == std::string_view::npos;
    }
    // Whether the prefix of the next line holds `c`.
    bool prefixHolds(char c) const;
    // Whether `line`, written after the markers of the list items that open
    // on its line, reads as a thematic break in one of those items ("* **"
    // in "- * **").
    bool ruleWithMarkers(std::string_view line) const;
    // A quote or item that wrote nothing still writes its first prefix, on
    // a line of its own, so that it reads back ("> ", "- ").
    void pop() {
        if (!lineStart_ || !levels_.back().started) put("\n");
        levels_.pop_back();
    }

    // The inline children of `parent`; with `root` an emphasis or strong,
    // inside one such span (a caption, a term). Records in hardBreaks_ the
    // line feeds of the line breaks it writes, and in rawBreaks_ those
    // inside raw HTML.
    void inlines(std::string& out, const Path& parent, InlineIn where, char root);
    std::string inlineText(const Path& parent, InlineIn where, char root = 0) {
        std::string s;
        inlines(s, parent, where, root);
        if (where != InlineIn::Paragraph) std::replace(s.begin(), s.end(), '\n', ' ');
        return s;
    }
    // Whether the inline element at `p` writes nothing: an empty text or
    // code span, a span holding nothing that writes, a type inline writing
    // does not know.
    bool writesNothing(const Path& p) const;
    // Whether the list item at `p` writes something on its marker's line.
    bool opensOnMarkerLine(const Path& p) const {
        const std::vector<Path> children = doc::orderedChildren(d_, p);
        if (children.empty()) return false;
        const size_t html = htmlIndent(children[0]);
        return html == 0 || html == std::string_view::npos;
    }
    // The columns of the white space that begins the text of the HTML block
    // at `p`; npos when `p` is none or its text is empty.
    size_t htmlIndent(const Path& p) const;
    // Whether the first or last of `children` that writes something is an
    // emphasis or strong.
    bool spanAtEdge(const std::vector<Path>& children) const;

    // A container whose children are being written: a quote, list item,
    // list or definition list closes when they are done; plain blocks
    // (the root, a figure, a definition) just end.
    struct Frame {
        enum Kind : char { Blocks, Quote, Item, List, Definitions };
        Frame(Kind k, std::vector<Path> c) : kind(k), children(std::move(c)) {}

        Kind kind;
        std::vector<Path> children;
        size_t next = 0;
        bool ordered = false;   // a list's
        char marker = '-';      // a list's: '-' or '*' for bullets, '.' or ')' after numbers
        uint32_t counter = 1;   // an ordered list's next number
        size_t width = 0;       // a list's: the width of the last item's marker written
    };


    // An element whose inline children are being written: the parent given
    // to inlines(), an emphasis, a strong or a link.
    struct Open {
        enum Kind : char { Parent, Emphasis, Strong, Link };
        Open(Kind k, std::vector<Path> c, Around a) : kind(k), children(std::move(c)), outer(a) {}

        bool span() const noexcept { return kind == Emphasis || kind == Strong; }
        // A span written without marks (see attempt).
        bool plain() const noexcept { return span() && mark == 0; }
        size_t marks() const noexcept { return mark == 0 ? 0 : kind == Strong ? 2 : 1; }
        static char otherMark(char m) noexcept { return m == '*' ? '_' : '*'; }
        // What the children see around them.
        Around inner() const noexcept { return span() && !plain() ? Around{mark} : outer; }
        // The mark that a span takes first: '*', which may open and close
        // inside a word, unless the span just around it has it (their marks
        // would join into one run); in a bare URL, which GitHub takes up to
        // the next white space marks and all, '_', which URLs hold far more
        // often.
        static char firstMark(Around around, bool inUrl = false) noexcept {
            return around.mark == '*' || (inUrl && around.mark != '_') ? '_' : '*';
        }

        Kind kind;
        std::vector<Path> children;
        Around outer;
        size_t next = 0;
        size_t closeAt = 0;   // a link's closing text: the end of closing_ from here on
        size_t openAt = 0;    // a span's opening marks in the output
        char mark = 0;        // a span's delimiter, '*' or '_'; 0 once plain
        // A span's tries: the first mark (0), then the other (1). When the
        // marks read back in neither, its content is written as plain text
        // (2): the span is lost, its text is not. A span whose content,
        // written plain, would put a code span beside another tries first
        // with the spans at the edges of its content written plain (3).
        uint8_t attempt = 0;
        // A span inside that reads back in none of its tries: this one
        // tries again too.
        bool broken = false;
        // The spans at the edges of the content are written plain (see
        // attempt).
        bool plainEdges = false;
        bool inLink = false;  // inside a link's text
        // TextIn::openers as they were where a span began (restored when it
        // is written again) or outside a link's text (restored after it).
        bool openers[2] = {false, false};
        size_t brackets = 0;  // Writer::brackets_ when it was opened
        // Marks that a link target or title inside holds (bits as in
        // TextIn::spanMarks): reading may pair them with the span's own.
        unsigned targetMarks = 0;
        ClosedSpan before;  // Writer::lastClosed_ where it began
        size_t spansBefore = 0;  // Writer::spansOpened_ before it was opened
        // The span right before was given its other mark (see
        // switchClosed()).
        bool switchedBefore = false;
        // A try with '*' in which the spans at the edges of the content take
        // '*' too, their runs joined with its own (`un***a*b**`), the only
        // marks that read back there inside a word (see edgesReadBack()).
        bool sameEdges = false;
        bool sameEdgesTried = false;
        // In that try: the end of the closing marks of the span written
        // first in the content with the same mark, and where the one written
        // last with it begins, with the runs joined there (none: no marks).
        size_t headEnd = 0, tailAt = 0;
        EdgeRuns head, tail;
        // Whether the spans at both edges are one, joined at both.
        bool filledWhole() const noexcept {
            return head.marks > 0 && tail.marks > 0 && tailAt == openAt + marks();
        }
        // A try with '*' right after a span closed with '*', their runs
        // joined (see besideReadsBack()).
        bool joinsBefore = false;
        bool joinsBeforeTried = false;
        // The child at lookedUpAt, found already.
        size_t lookedUpAt = std::string_view::npos;
        const Element* lookedUp = nullptr;
    };

    // A link's or image's target and title written in `s`: reading may take
    // a '_' in them for a mark, which may pair with the marks of the spans
    // around or with a later one, as a run left unescaped would ('*' is
    // escaped there, see appendTarget()).
    static void targetWritten(std::vector<Open>& stack, std::string_view s, bool* openers) noexcept {
        unsigned marks = 0;
        for (size_t i = 0; i < s.size(); ++i)
            if ((s[i] == '*' || s[i] == '_') && !escapedAt(s, i)) marks |= 1u << markIndex(s[i]);
        if (marks == 0) return;
        for (Open& o : stack) o.targetMarks |= marks;
        openers[0] = openers[0] || (marks & 1);
        openers[1] = openers[1] || (marks & 2);
    }

    // TextIn::spanMarks of a text written as a child of `stack`'s top.
    static unsigned spanMarksOf(const std::vector<Open>& stack) noexcept {
        unsigned marks = 0;
        for (size_t i = stack.size(); i-- > 0 && stack[i].kind != Open::Link;)
            if (stack[i].span() && !stack[i].plain()) marks |= 1u << markIndex(stack[i].mark);
        return marks;
    }

    // Whether a bare address written next, as a child of `stack`'s top, is
    // read whole and no further: it begins the output, a line or follows
    // white space, '(' or '*', and is followed by white space, the end of
    // the text, or a run of ".,:!?)" and then white space or the end.
    bool bareAddressFits(std::string_view out, const std::vector<Open>& stack, bool semicolonAfter) const;

    // The first byte written after the element whose writing `stack`'s top
    // is closing: of the next sibling that writes something, else of what
    // closes its parent; a space at the end of the inline text. A span's
    // marks, not yet chosen, count as punctuation (see remarkClosed()).
    Next nextChar(const std::vector<Open>& stack) const { return nextChar(stack, stack.size()); }
    // The same for the element whose writing stack[top - 1] is closing.
    Next nextChar(const std::vector<Open>& stack, size_t top) const;
    // The first byte that children[from...] write, none when they write
    // nothing; a span's marks count as punctuation.
    std::optional<Next> firstChar(const std::vector<Path>& children, size_t from) const;
    // A span written plain, whose text begins with a letter or digit, right
    // after a span closed with '_', which cannot close before it: that span
    // is given '*' instead where that reads back, else written plain too
    // (its marks would be shown). So is a span closed with '*' whose marks
    // do not close before that letter, unless they join other marks.
    void remarkClosed(std::string& out, std::vector<Open>& stack, const Open& plain);
    // Gives the span that closed right where the span on top of `stack`
    // begins its other mark, where that reads back before marks: returns
    // whether it did. Spans side by side need marks that differ, and the
    // first one's may be the only ones the second could take.
    bool switchClosed(std::string& out, const std::vector<Open>& stack);
    // Whether the opening marks of the span on top of `stack`, written last
    // in `out`, would pair with those of a span around it (see inlines()).
    static bool pairsWithAround(const std::vector<Open>& stack, std::string_view out);

    // The pieces of inlines(), each writing into `out` (the inline text
    // being written) with open_ as its stack.
    //
    // Opens the span `o` at the end of `out`: writes its opening marks and
    // keeps the state that a try of it begins from.
    void openSpan(std::string& out, Open& o);
    // The child `e` at `p` of open_'s top, by its type (MarkdownWriteInlines.cpp):
    // a text, an emphasis or strong (opened on open_), a code span, a link
    // (opened on open_ unless written whole as an address or autolink), an
    // image, raw HTML or a line break; other types write nothing.
    void writeChild(std::string& out, const Path& p, const Element& e, InlineIn where);
    // A text, and the texts right after it written with it as one.
    void writeText(std::string& out, const Element& e, InlineIn where);
    // Opens an emphasis or strong span of `kind` on open_.
    void writeSpan(std::string& out, const Path& p, Open::Kind kind);
    // A code span, and the code spans right after it written in one.
    void writeCode(std::string& out, const Element& e, InlineIn where);
    // A link: a bare address or an autolink, else its text opened on open_
    // and its target and title kept in closing_.
    void writeLink(std::string& out, const Path& p, const Element& e, InlineIn where);
    void writeImage(std::string& out, const Element& e, InlineIn where);
    void writeRawHtml(std::string& out, const Element& e, InlineIn where);
    // A "math" element: its TeX between delimiters that hold it (see
    // MarkdownMath.h), else as text.
    void writeMath(std::string& out, const Element& e, InlineIn where);
    void writeLineBreak(std::string& out);
    // See MarkdownWriteFootnotes.cpp.
    void writeFootnoteReference(std::string& out, const Element& e, InlineIn where);
    bool afterFootnoteReference(const Open& o) const;
    std::string_view afterFootnoteReference(std::string& out, std::string_view text) const;
    bool footnote(const Path& p, const Element& e, std::vector<Frame>& stack);
    // Closes open_'s top once its children are written.
    void closeTop(std::string& out);
    // Pops open_'s top; with `broken`, the element around it is broken too.
    void popOpen(bool broken);
    // Closes the link (or the parent, which has no closing text) on top of
    // open_: its closing text from closing_.
    void closeLink(std::string& out, bool broken);
    // Closes the emphasis or strong on top of open_, written with marks
    // (MarkdownWriteSpans.cpp): its closing marks where its marks read back;
    // else it is written again with its next try, or left out when it holds
    // only white space. `broken` as in Open::broken.
    void closeSpan(std::string& out, bool broken);
    // Moves the white space at the ends of the span `o`'s content outside
    // its marks (the end's into trailing_). Returns false, its opening marks
    // gone, when it holds white space only.
    bool trimSpan(std::string& out, Open& o);
    // How the marks of the span on top of open_ read back once it closes:
    // the first byte after it, the span around whose run its marks join
    // (joinsOpen at its opening marks, joinsClose at its closing ones;
    // nullptr when none), and whether its own marks do not read back.
    struct SpanCheck {
        Next next;
        Open* joined = nullptr;
        bool joinsOpen = false, joinsClose = false;
        bool own = false;
    };
    SpanCheck checkSpan(const std::string& out);
    // Writes the span on top of open_, which began at `begin`, again from
    // there with its next try.
    void retrySpan(std::string& out, size_t begin, Next next);
    // Writes the closing marks of the span on top of open_, then the white
    // space taken off its end.
    void finishSpan(std::string& out, const SpanCheck& check);

    // A block child; a container is pushed on `stack` to be written.
    void block(const Path& p, std::vector<Frame>& stack);
    void heading(const Path& p, const Element& e);
    // A paragraph; with `root`, its inline children inside one span of that
    // kind (see inlines()), and nothing at all when they write nothing.
    // Returns whether it wrote anything: not when its text is white space
    // only.
    bool paragraph(const Path& p, char root = 0);
    void thematicBreak();
    void codeBlock(const Path& p);
    // A quote, or the alert `alert` (when not null): a quote whose first
    // line is its marker alone, then its blocks; one of no known kind is a
    // quote (MarkdownWriteAlerts.cpp).
    void quote(const Path& p, const Element* alert, std::vector<Frame>& stack);
    // Whether the paragraph text `md`, written first in a quote at the top
    // level, would read as an alert's marker line with content after it:
    // its '[' is then escaped.
    bool opensAlert(std::string_view md) const;
    // Front matter that begins the output is written as it was; elsewhere,
    // or when its text is no front matter, it is a code block of its text.
    void frontMatter(const Path& p, const Element& e);
    // Returns whether the table has rows (one without writes nothing).
    bool table(const Path& p);

    std::string str(const Path& p, const char* name) const { return doc::getStr(d_, p, name, std::string()); }

    const Document& d_;
    std::string out_;
    std::vector<Level> levels_;
    std::vector<Open> open_;  // the stack of inlines()
    std::vector<size_t> hardBreaks_;  // see inlines()
    std::vector<size_t> rawBreaks_;   // see inlines()
    std::string escapedLine_;         // see paragraph()
    std::string closing_;     // the closing texts of the links in open_, innermost last
    std::string trailing_;    // the white space that ends the span being closed
    std::string merged_;      // texts side by side, written as one
    bool openers_[2] = {false, false};  // see TextIn::openers
    size_t brackets_ = 0;                // see TextIn::brackets
    ClosedSpan lastClosed_;  // in the output of inlines()
    size_t inlineStart_ = 0;  // the end of the output where inlines() began
    size_t redone_ = 0;       // the work that inlines() has done again (see closeSpan())
    size_t spansOpened_ = 0;  // the spans that inlines() has opened, tries again included
    bool lineStart_ = true;
    // What the line being written, or the last one, holds beyond the
    // prefixes of the levels that go on: text, the marker of an item.
    bool lineText_ = false, lineMarker_ = false;
    // Where a list has just ended: the number of levels around it, and its
    // marker; npos when another block came after it.
    size_t listEndedAt_ = std::string_view::npos;
    char listEndedMarker_ = 0;
    // The end of the output right after a heading, break or code block in a
    // list item, and the blank line after it (see block()); npos otherwise.
    size_t leafEndedAt_ = std::string_view::npos;
    size_t itemsOpen_ = 0;  // the list items blocks() is writing, one inside another
    bool wroteFrontMatter_ = false;
    size_t unendedFrontMatter_ = std::string_view::npos;
    bool quoteHoldsMore_ = false;  // the last quote begun holds more than one block
};

}  // namespace skelvane::codecs::markdown
