// Writing Markdown: block elements line by line, each line behind the
// prefixes of the quotes and list items that hold it, and inline elements
// with the escapes that keep their text from being read as markup.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/MarkdownCodec.h"
#include "core/codecs/MarkdownDelimiters.h"
#include "core/model/Value.h"

namespace skelvane::codecs {

namespace {

using markdown::escapedAt;
using markdown::flanks;
using markdown::isFlankSpace;
using markdown::isPunct;
using markdown::isWordByte;

constexpr size_t npos = std::string_view::npos;

// Where inline text goes: a paragraph keeps its line feeds; a heading or a
// table cell is one line, so a line feed there is written as a space, and a
// cell also writes '|' in verbatim text (code, targets) as "\|", which the
// cell reader turns back into '|'.
enum class InlineIn { Paragraph, Heading, Cell };

// The longest run of backticks in `s`.
size_t longestBacktickRun(std::string_view s) noexcept {
    size_t best = 0, run = 0;
    for (char c : s) {
        run = c == '`' ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// The fence of a code span holding `s`: the fewest backticks that make no
// run of `s`, since reading closes a span at the first later run of exactly
// the opening length. The fewest keeps a span at the start of a line from
// opening a fenced code block when it need not ("`a``b`" rather than
// "```a``b```").
size_t codeSpanFence(std::string_view s) noexcept {
    uint64_t lengths = 0;  // bit n - 1: a run of n backticks, for n up to 64
    size_t longest = 0;
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '`') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && s[j] == '`') ++j;
        const size_t run = j - i;
        if (run <= 64) lengths |= uint64_t{1} << (run - 1);
        longest = std::max(longest, run);
        i = j;
    }
    const size_t fewest = static_cast<size_t>(std::countr_one(lengths)) + 1;
    return fewest <= 64 ? fewest : longest + 1;
}

// Whether reading takes one space off each end of the text of a code span:
// it is longer than one character, begins and ends with a space and is not
// all spaces.
bool spaceTrimmed(std::string_view s) noexcept {
    return s.size() > 1 && s.front() == ' ' && s.back() == ' ' && s.find_first_not_of(' ') != npos;
}

// Text with a backslash before every character that inline reading would take
// as markup; with `lineFeedAsSpace`, a line feed as a space (inside a span or
// a link, which reading finds only on one line).
bool escapedInText(char c) noexcept {
    return c == '\\' || c == '`' || c == '*' || c == '[' || c == ']' || c == '_' || c == '|';
}

void appendEscaped(std::string& out, std::string_view s, bool lineFeedAsSpace) {
    for (char c : s) {
        if (escapedInText(c)) out += '\\';
        out += c == '\n' && lineFeedAsSpace ? ' ' : c;
    }
}

// Whether reading takes the character off the end of a line (rstrip).
bool strippedAtLineEnd(char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }

// Text written as it is (code, link and image targets), with a line feed as
// a space, since inline reading sees one line at a time; in a table cell
// with '|' as "\|".
void appendVerbatim(std::string& out, std::string_view s, InlineIn where) {
    if (where != InlineIn::Cell && s.find('\n') == npos) {
        out += s;
        return;
    }
    for (char c : s) {
        if (c == '|' && where == InlineIn::Cell) out += '\\';
        out += c == '\n' ? ' ' : c;
    }
}

// A link's or image's target: as it is when reading takes it back so (no
// white space or control byte, no backslash, balanced parentheses, no '<'
// to begin with), else in angle brackets, with a backslash before '<', '>'
// and '\\'. A line feed is a space, and '|' in a table cell "\|".
void appendTarget(std::string& out, std::string_view s, InlineIn where) {
    bool plain = s.empty() || s[0] != '<';
    int depth = 0;
    for (size_t i = 0; i < s.size() && plain; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        plain = c > ' ' && c != 0x7F && c != '\\' && depth >= 0;
    }
    if (plain && depth == 0) {
        appendVerbatim(out, s, where);
        return;
    }
    out += '<';
    for (const char c : s) {
        if (c == '<' || c == '>' || c == '\\' || (c == '|' && where == InlineIn::Cell)) out += '\\';
        out += c == '\n' ? ' ' : c;
    }
    out += '>';
}

// An image's alt text, which reading takes as written less the backslashes
// of escapes: a backslash before each backslash, bracket and backtick (a
// backtick could open a code span that takes the closing bracket). A line
// feed is a space, and '|' in a table cell "\|".
void appendAlt(std::string& out, std::string_view s, InlineIn where) {
    for (const char c : s) {
        if (c == '\\' || c == '[' || c == ']' || c == '`' || (c == '|' && where == InlineIn::Cell)) out += '\\';
        out += c == '\n' ? ' ' : c;
    }
}

// A paragraph line with a backslash where its start would otherwise be read
// as a block: before a leading '#', '+', '>', '~' or '-', before the '.' or
// ')' after leading digits, before a run of three or more backticks (the
// fence of a code span), which would open a fenced code block (before the
// white space that comes before the run, when some does: "\ " reads as
// that space and leaves the fence whole), and before a
// '*' followed by a space, which would open a list item (unless white space
// comes before it on the paragraph's `first` line, which a paragraph takes
// whatever it holds; an emphasis whose text begins with a space is written
// "*\ " where it would, so this only keeps what reads as a list item out).
// Leading spaces and tabs are skipped, as reading skips them.
//
// With `leadingSpace`, a line that begins with white space gets a backslash
// before it instead ("\ " reads as a space), so that it does not continue a
// list item that the paragraph follows.
void appendLineEscaped(std::string& out, std::string_view line, bool first, bool leadingSpace) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t at = npos;
    const char c = line[i];
    if (leadingSpace && i > 0) {
        at = 0;
    } else if (c == '#' || c == '+' || c == '>' || c == '~' || c == '-') {
        at = i;
    } else if (c >= '0' && c <= '9') {
        size_t j = i;
        while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
        if (j < line.size() && (line[j] == '.' || line[j] == ')')) at = j;
    } else if (c == '`' && line.substr(i, 3) == "```") {
        at = i > 0 ? i - 1 : i;
    } else if (c == '*' && (i == 0 || !first) && i + 1 < line.size() && line[i + 1] == ' ') {
        at = i;
    }
    if (at == npos) {
        out += line;
        return;
    }
    out += line.substr(0, at);
    out += '\\';
    out += line.substr(at);
}

// What is around an inline element: the mark of the nearest span (0 when
// none).
struct Around {
    char mark = 0;
};

class Writer {
public:
    explicit Writer(const Document& doc) : d_(doc) {}

    std::string take() { return std::move(out_); }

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
    // Whether the prefix of the next line holds `c`.
    bool prefixHolds(char c) const;
    // A quote or item that wrote nothing still writes its first prefix, on
    // a line of its own, so that it reads back ("> ", "- ").
    void pop() {
        if (!lineStart_ || !levels_.back().started) put("\n");
        levels_.pop_back();
    }

    // The inline children of `parent`; with `root` an emphasis or strong,
    // inside one such span (a caption, a term). Records in hardBreaks_ the
    // line feeds of the line breaks it writes.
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
        uint64_t counter = 1;   // an ordered list's next number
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
        // would join into one run).
        static char firstMark(Around around) noexcept { return around.mark == '*' ? '_' : '*'; }

        Kind kind;
        std::vector<Path> children;
        Around outer;
        size_t next = 0;
        size_t closeAt = 0;   // a link's closing text: the end of closing_ from here on
        size_t openAt = 0;    // a span's opening marks in the output
        char mark = 0;        // a span's delimiter, '*' or '_'; 0 once plain
        // A span's tries: the first mark (0), then the other (1). When the
        // marks read back in neither, its content is written as plain text
        // (2): the span is lost, its text is not.
        uint8_t attempt = 0;
        // A span inside that reads back in none of its tries: this one
        // tries again too.
        bool broken = false;
    };

    // The first byte written after the element whose writing `stack`'s top
    // is closing: of the next sibling that writes something, else of what
    // closes its parent; a space at the end of the inline text. A span's
    // marks, not yet chosen, count as punctuation.
    char nextChar(const std::vector<Open>& stack) const { return nextChar(stack, stack.size()); }
    // The same for the element whose writing stack[top - 1] is closing.
    char nextChar(const std::vector<Open>& stack, size_t top) const;
    // The first byte that children[from...] write, none when they write
    // nothing; a span's marks count as punctuation.
    std::optional<char> firstChar(const std::vector<Path>& children, size_t from) const;
    // Whether the opening marks of the span on top of `stack`, written last
    // in `out`, would pair with those of a span around it (see inlines()).
    static bool pairsWithAround(const std::vector<Open>& stack, std::string_view out);
    // Whether `out` ends in the closing marks of a span, not in the opening
    // ones of a span on `stack` (marks of a text are escaped).
    static bool followsClosingMarks(const std::vector<Open>& stack, std::string_view out);

    // A block child; a container is pushed on `stack` to be written.
    void block(const Path& p, std::vector<Frame>& stack);
    void heading(const Path& p, const Element& e);
    // A paragraph; with `root`, its inline children inside one span of that
    // kind (see inlines()), and nothing at all when they write nothing.
    // Returns whether it wrote anything: not when its text is white space
    // only.
    bool paragraph(const Path& p, bool afterList, char root = 0);
    void thematicBreak();
    void codeBlock(const Path& p);
    // Returns whether the table has rows (one without writes a blank line).
    bool table(const Path& p);

    std::string str(const Path& p, const char* name) const { return doc::getStr(d_, p, name, std::string()); }

    const Document& d_;
    std::string out_;
    std::vector<Level> levels_;
    std::vector<Open> open_;  // the stack of inlines()
    std::vector<size_t> hardBreaks_;  // see inlines()
    std::string closing_;     // the closing texts of the links in open_, innermost last
    std::string trailing_;    // the white space that ends the span being closed
    bool escapeNext_ = false;  // the next text begins with a backslash (see spanReadsBack())
    bool lineStart_ = true;
    // Where a list has just ended: the number of levels around it, and its
    // marker; npos when another block came after it.
    size_t listEndedAt_ = npos;
    char listEndedMarker_ = 0;
};

void Writer::put(std::string_view s) {
    while (!s.empty()) {
        if (lineStart_) {
            for (Level& l : levels_) {
                out_ += l.started ? l.rest : l.first;
                l.started = true;
            }
            lineStart_ = false;
        }
        const size_t lf = s.find('\n');
        if (lf == npos) {
            out_ += s;
            return;
        }
        out_ += s.substr(0, lf + 1);
        lineStart_ = true;
        s.remove_prefix(lf + 1);
    }
}

// Walks the tree with a stack of open containers rather than by recursion,
// so that a built document of any depth is written.
void Writer::blocks(const Path& parent) {
    std::vector<Frame> stack;
    stack.emplace_back(Frame::Blocks, doc::orderedChildren(d_, parent));
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.children.size()) {
            const Frame::Kind kind = f.kind;
            const char marker = f.marker;
            stack.pop_back();
            if (kind == Frame::Quote) {
                pop();
                put("\n");
                listEndedAt_ = npos;
            } else if (kind == Frame::Item) {
                pop();
                listEndedAt_ = npos;
            } else if (kind == Frame::List) {
                put("\n");
                listEndedAt_ = levels_.size();
                listEndedMarker_ = marker;
            }
            continue;
        }
        // Pushing a frame may move `f`, but a moved vector keeps its
        // elements where they are: `p` stays valid.
        const Path& p = f.children[f.next++];
        if (f.kind == Frame::List) {
            std::string marker = f.ordered ? std::to_string(f.counter++) + f.marker + ' ' : std::string{f.marker, ' '};
            std::string indent(marker.size(), ' ');
            push(std::move(marker), std::move(indent));
            stack.emplace_back(Frame::Item, doc::orderedChildren(d_, p));
        } else if (f.kind == Frame::Definitions) {
            const std::string t = doc::typeOf(d_, p);
            if (t == "term") {
                if (paragraph(p, false, Open::Strong)) listEndedAt_ = npos;
            } else if (t == "definition") {
                stack.emplace_back(Frame::Blocks, doc::orderedChildren(d_, p));
            }
        } else {
            block(p, stack);
        }
    }
}

void Writer::block(const Path& p, std::vector<Frame>& stack) {
    const Element* e = d_.element(p);
    if (!e) return;
    const std::string& type = e->type;
    // Whether a list ended right before this block, beside it.
    // What writes nothing but blank lines, which do not end a list, leaves
    // a list that ended before it just ended.
    const bool afterList = listEndedAt_ == levels_.size();
    const size_t listEndedAt = std::exchange(listEndedAt_, npos);
    if (type == "heading") {
        heading(p, *e);
    } else if (type == "paragraph") {
        if (!paragraph(p, afterList)) listEndedAt_ = listEndedAt;
    } else if (type == "thematicBreak") {
        thematicBreak();
    } else if (type == "codeblock") {
        codeBlock(p);
    } else if (type == "blockquote" || type == "note") {
        push("> ", "> ");
        stack.emplace_back(Frame::Quote, doc::orderedChildren(d_, p));
    } else if (type == "list") {
        Frame list(Frame::List, doc::orderedChildren(d_, p));
        list.ordered = doc::getBool(d_, p, "ordered", false);
        // Reading goes on with a list while the marker stays the same, so a
        // list right after one with the same marker takes the other marker
        // of its kind. A bullet list that begins on the line of a '-' item
        // (the item holds nothing before it) takes '*', so that items
        // opening on one line make no thematic break ("- - - " is one,
        // "- * - " is not, nor is what any of its items holds). Both cannot
        // apply at once: a list after another is on a line of its own.
        const bool inDashItem = !levels_.empty() && !levels_.back().started && levels_.back().first == "- ";
        const char usual = list.ordered ? '.' : inDashItem ? '*' : '-';
        const char other = list.ordered ? ')' : usual == '-' ? '*' : '-';
        list.marker = afterList && listEndedMarker_ == usual ? other : usual;
        if (list.children.empty()) {
            put("\n");
            listEndedAt_ = listEndedAt;
        } else {
            stack.push_back(std::move(list));
        }
    } else if (type == "table") {
        if (!table(p)) listEndedAt_ = listEndedAt;
    } else if (type == "definitionList") {
        stack.emplace_back(Frame::Definitions, doc::orderedChildren(d_, p));
        listEndedAt_ = listEndedAt;  // the entries write
    } else if (type == "figure") {
        stack.emplace_back(Frame::Blocks, doc::orderedChildren(d_, p));
        listEndedAt_ = listEndedAt;  // the blocks write
    } else if (type == "caption") {
        if (!paragraph(p, afterList, Open::Emphasis)) listEndedAt_ = listEndedAt;
    } else if (type == "rawHtml") {
        const std::string_view text = doc::strOf(*e, "text");
        put(text);
        if (!text.empty() && text.back() != '\n') put("\n");
        put("\n");
        if (text.empty()) listEndedAt_ = listEndedAt;
    } else {
        listEndedAt_ = listEndedAt;  // nothing written
    }
}

void Writer::heading(const Path& p, const Element& e) {
    // "level" is read from its first four bytes, whatever its element type;
    // the count of '#' is kept to what reading takes as a heading.
    int32_t level = 1;
    auto it = e.properties.find("level");
    if (it != e.properties.end() && it->second.value.data.size() >= 4)
        std::memcpy(&level, it->second.value.data.data(), 4);
    level = std::clamp(level, int32_t{1}, int32_t{6});
    put(std::string_view("###### ").substr(static_cast<size_t>(6 - level)));
    put(inlineText(p, InlineIn::Heading));
    put("\n\n");
}

bool Writer::paragraph(const Path& p, bool afterList, char root) {
    const std::string md = inlineText(p, InlineIn::Paragraph, root);
    if (root != 0 && md.empty()) return false;
    std::string text;
    text.reserve(md.size() + 8);
    size_t from = 0;
    size_t nextHard = 0;  // in hardBreaks_
    // Reading takes the white space off each line's end, and a line of
    // white space only would end the paragraph: such lines are left out,
    // their line feeds read as the space they stand for by the line feed
    // written between their neighbours; before the first line, that space
    // is written "\ ". White space and line breaks that end the paragraph
    // have nothing after them to keep them, and are left out too.
    // After a line break, the line feed written is the break's own: the
    // space that left-out lines stand for there is written "\ " too.
    // White space before a line break reads as nothing, so left-out lines
    // that a line break follows stand for no space.
    bool wrote = false, spaceFirst = false, afterHard = false, spaceAfterHard = false;
    const size_t lastText = md.find_last_not_of(" \t\r\n");
    while (true) {
        const size_t lf = md.find('\n', from);
        std::string_view line = std::string_view(md).substr(from, lf == npos ? npos : lf - from);
        // The line feed of a line break, after its two spaces, which mark
        // it; a text's own line feed is a soft break, whatever spaces come
        // before it.
        while (nextHard < hardBreaks_.size() && hardBreaks_[nextHard] < lf) ++nextHard;
        const bool hard = lf != npos && nextHard < hardBreaks_.size() && hardBreaks_[nextHard] == lf;
        if (hard) line.remove_suffix(2);
        size_t end = line.size();
        while (end > 0 && strippedAtLineEnd(line[end - 1])) --end;
        if (end > 0) {
            if (wrote) {
                text += '\n';
                if (spaceAfterHard) text += "\\ ";
            } else if (spaceFirst) {
                text += "\\ ";
            }
            appendLineEscaped(text, line.substr(0, end), !wrote, !wrote && !spaceFirst && afterList);
            wrote = true;
            afterHard = spaceAfterHard = false;
        } else if (!wrote) {
            spaceFirst = !hard && (spaceFirst || lf != npos);
        } else if (afterHard) {
            spaceAfterHard = !hard && (spaceAfterHard || lf != npos);
        }
        if (lf == npos) break;
        if (hard && wrote && lastText != npos && lastText > lf) {
            text += "  ";
            afterHard = true;
        }
        from = lf + 1;
    }
    // A paragraph of white space only is left out: reading gives nothing
    // for it.
    if (!wrote) return false;
    text += "\n\n";
    put(text);
    return true;
}

// "---", or in a list item with a '-' marker "***" ("- ---" is a break
// around the item, "- ***" an item holding one).
void Writer::thematicBreak() {
    put(!prefixHolds('-') ? "---\n\n" : !prefixHolds('*') ? "***\n\n" : "___\n\n");
}

bool Writer::prefixHolds(char c) const {
    for (const Level& l : levels_)
        if ((l.started ? l.rest : l.first).find(c) != npos) return true;
    return false;
}

void Writer::codeBlock(const Path& p) {
    const std::string text = str(p, "text");
    // The info text is one line.
    std::string language = str(p, "language");
    std::replace(language.begin(), language.end(), '\n', ' ');
    const std::string fence(std::max<size_t>(3, longestBacktickRun(text) + 1), '`');
    std::string s = fence;
    // A language that begins with a backtick would lengthen the opening
    // fence past the closing one; reading drops the space between them.
    if (!language.empty() && language[0] == '`') s += ' ';
    s += language;
    s += '\n';
    // Reading joins the lines between the fences with line feeds, so a text
    // that ends in one gets an empty line before the fence. A line ending
    // in a carriage return gets a second one: reading takes one off.
    if (!text.empty()) {
        if (text.find('\r') == npos) {
            s += text;
        } else {
            for (size_t i = 0; i < text.size(); ++i) {
                s += text[i];
                if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) s += '\r';
            }
        }
        s += '\n';
    }
    s += fence;
    s += "\n\n";
    put(s);
}

bool Writer::table(const Path& p) {
    bool first = true;
    for (const Path& row : doc::orderedChildren(d_, p)) {
        const std::vector<Path> cells = doc::orderedChildren(d_, row);
        std::string line = "|";
        for (const Path& cell : cells) {
            line += ' ';
            // Reading trims each cell: white space that begins its text is
            // kept by a backslash ("\ " reads as a space); white space that
            // ends it cannot be kept, and is left out.
            const std::string text = inlineText(cell, InlineIn::Cell);
            std::string_view kept = text;
            while (!kept.empty() && strippedAtLineEnd(kept.back())) kept.remove_suffix(1);
            if (!kept.empty() && strippedAtLineEnd(kept[0])) line += '\\';
            line += kept;
            line += " |";
        }
        if (first) {
            // A first row of nothing but '-', ':' and white space would be
            // read as the separator line: a backslash before its first '-'
            // keeps it a row.
            if (line.find_first_not_of("|-: \t") == npos) {
                const size_t dash = line.find('-');
                if (dash != npos) line.insert(dash, 1, '\\');
            }
            // The separator line needs a '-' even under a row without cells.
            line += "\n|";
            for (size_t i = 0; i < std::max<size_t>(cells.size(), 1); ++i) line += " --- |";
            first = false;
        }
        line += '\n';
        put(line);
    }
    put("\n");
    return !first;
}

// Whether reading takes the span written from `openAt` on, `marks` of
// `mark` then its content, back as that span once its closing marks and
// then `next` follow: the content is not empty, the marks may open and
// close where they stand, and no unescaped mark of the same kind touches
// them (it would join their run).
//
// With `escapeNext`, a letter or digit that comes next may be written
// escaped (reading takes "\\b" as "b"): the closing marks then stand before
// a backslash, which is punctuation. Sets `escapeNext` when that is needed.
bool spanReadsBack(std::string_view out, size_t openAt, size_t marks, char mark, char next, bool& escapeNext) {
    escapeNext = false;
    const size_t from = openAt + marks;
    if (from >= out.size()) return false;
    const char before = openAt > 0 ? out[openAt - 1] : ' ';
    const char last = out.back();
    if (before == mark && !escapedAt(out, openAt - 1)) return false;
    if (out[from] == mark || next == mark || (last == mark && !escapedAt(out, out.size() - 1))) return false;
    if (!flanks(mark, before, out[from], false)) return false;
    if (flanks(mark, last, next, true)) return true;
    escapeNext = isWordByte(next) && flanks(mark, last, '\\', true);
    return escapeNext;
}

// Whether reading would pair the opening marks of the span on top of
// `stack` with those of a span around it instead: a span around it has its
// kind and mark, and these marks, where they stand, may also close a span.
// Reading then takes them as the closing marks of the nearest such span
// (`*a*b*c*` is "a" emphasised, then "b"; in `*a _b*c* d_*` the '*' after
// "b" closes the outermost span and the underscores are text). Marks that
// may only open nest (`*a *b* c*`), and so do those inside a link's text.
bool Writer::pairsWithAround(const std::vector<Open>& stack, std::string_view out) {
    const Open& o = stack.back();
    const char before = o.openAt > 0 ? out[o.openAt - 1] : ' ';
    const size_t from = o.openAt + o.marks();
    if (from >= out.size() || !flanks(o.mark, before, out[from], true)) return false;
    for (size_t i = stack.size() - 1; i-- > 0;) {
        // Marks inside a link's text pair among themselves only.
        if (stack[i].kind == Open::Link) return false;
        if (stack[i].span() && stack[i].kind == o.kind && stack[i].mark == o.mark) return true;
    }
    return false;
}

bool Writer::followsClosingMarks(const std::vector<Open>& stack, std::string_view out) {
    if (out.empty() || (out.back() != '*' && out.back() != '_') || escapedAt(out, out.size() - 1)) return false;
    for (const Open& o : stack)
        if (o.span() && !o.plain() && o.openAt + o.marks() == out.size()) return false;
    return true;
}

// Iterative like blocks(): each open element keeps its children. An
// emphasis or strong takes a mark that the spans around it leave free (see
// Open::firstMark). When its content, as written, would not read back (a '*'
// of a text or code span inside an emphasis written with '*', a strong whose
// emphasis ends it with its own mark), it is written again with its other
// tries; the text given up this way is bounded by a multiple of what is
// written, so that writing stays linear.
void Writer::inlines(std::string& out, const Path& parent, InlineIn where, char root) {
    // Spans nest four deep at most in what reading makes, each tried with
    // either mark, then without: enough to find the marks that read back
    // for any of them.
    constexpr size_t kRedoFactor = 32, kRedoAllowance = 4096;
    std::vector<Open>& stack = open_;  // empty between calls; kept for its capacity
    const size_t start = out.size();
    size_t redone = 0;
    const auto openSpan = [&](Open& o) {
        o.openAt = out.size();
        out.append(o.marks(), o.mark);
    };
    hardBreaks_.clear();
    escapeNext_ = false;
    if (root == 0) {
        stack.emplace_back(Open::Parent, doc::orderedChildren(d_, parent), Around{});
        stack.back().closeAt = closing_.size();
    } else {
        stack.emplace_back(Open::Parent, std::vector<Path>{}, Around{}).closeAt = closing_.size();
        const Open::Kind kind = static_cast<Open::Kind>(root);
        Open& s = stack.emplace_back(kind, doc::orderedChildren(d_, parent), Around{});
        s.mark = Open::firstMark(Around{});
        openSpan(s);
    }
    while (!stack.empty()) {
        Open& o = stack.back();
        if (o.next == o.children.size()) {
            // A span that holds nothing cannot be read back: it is left out.
            if (o.span() && out.size() == o.openAt + o.marks()) {
                out.resize(o.openAt);
                stack.pop_back();
                continue;
            }
            bool broken = o.broken;
            if (o.plain()) {
                // Its content, as text; the spans around may find marks
                // that let it keep its own.
                broken = true;
            } else if (o.span()) {
                // White space that ends the text would keep the marks from
                // closing: it is written after them. White space that begins
                // it is written "\ " (which reads as itself and lets the
                // marks open) after white space or punctuation, else before
                // the marks. A span of white space only is that text.
                const size_t begin = o.openAt;
                const size_t from = o.openAt + o.marks();
                size_t lead = from;
                while (lead < out.size() && strippedAtLineEnd(out[lead])) ++lead;
                size_t trail = out.size();
                while (trail > lead && strippedAtLineEnd(out[trail - 1]) && !escapedAt(out, trail - 1))
                    --trail;
                if (lead == trail) {
                    out.erase(begin, o.marks());
                    stack.pop_back();
                    continue;
                }
                trailing_.assign(out, trail);
                out.resize(trail);
                if (lead > from) {
                    const char before = begin > 0 ? out[begin - 1] : ' ';
                    if (!isWordByte(before)) {
                        out.insert(from, 1, '\\');
                    } else {
                        std::rotate(out.begin() + static_cast<std::ptrdiff_t>(begin),
                                    out.begin() + static_cast<std::ptrdiff_t>(from),
                                    out.begin() + static_cast<std::ptrdiff_t>(lead));
                        o.openAt += lead - from;
                    }
                }
                const char next = trailing_.empty() ? nextChar(stack) : trailing_[0];
                bool escapeNext = false;
                const bool own = pairsWithAround(stack, out) ||
                                 !spanReadsBack(out, o.openAt, o.marks(), o.mark, next, escapeNext);
                broken = broken || own;
                const size_t written = out.size() - o.openAt;
                // Tried again: with the other mark while a try is left, else
                // without marks when its own do not read back.
                if (broken && (o.attempt == 0 || own) &&
                    redone + written <= kRedoFactor * (out.size() - start) + kRedoAllowance) {
                    redone += written;
                    out.resize(begin);
                    trailing_.clear();
                    escapeNext_ = false;
                    o.mark = o.attempt++ == 0 ? Open::otherMark(o.mark) : 0;
                    o.next = 0;
                    o.broken = false;
                    openSpan(o);
                    // The span before, closed when these marks were to come
                    // next, then stands before a letter or digit of the
                    // text: that is escaped, as after spans that need it.
                    if (o.plain() && followsClosingMarks(stack, out)) {
                        const std::optional<char> first = firstChar(o.children, 0);
                        escapeNext_ = first && isWordByte(*first);
                    }
                    continue;
                }
                out.append(o.marks(), o.mark);
                out += trailing_;
                trailing_.clear();
                escapeNext_ = escapeNext;
            } else {
                out.append(closing_, o.closeAt);
                closing_.resize(o.closeAt);
            }
            stack.pop_back();
            if (broken && !stack.empty()) stack.back().broken = true;
            continue;
        }
        const Path& p = o.children[o.next++];  // valid across pushes, as in blocks()
        const Element* e = d_.element(p);
        if (!e) continue;
        const std::string& type = e->type;
        if (type == "text") {
            const std::string_view text = doc::strOf(*e, "text");
            if (escapeNext_ && !text.empty()) {
                out += '\\';
                escapeNext_ = false;
            }
            appendEscaped(out, text, o.kind != Open::Parent);
        } else if (type == "emphasis" || type == "strong") {
            const Open::Kind kind = type == "strong" ? Open::Strong : Open::Emphasis;
            const Around around = o.inner();
            Open& s = stack.emplace_back(kind, doc::orderedChildren(d_, p), around);  // `o` is invalid from here
            s.mark = Open::firstMark(around);
            openSpan(s);
        } else if (type == "code") {
            std::string_view text = doc::strOf(*e, "text");
            // Reading cannot tell code spans side by side apart, nor read an
            // empty one: the texts of the code spans that follow this one,
            // with nothing written between them, are written in one span,
            // and an empty one is left out.
            std::string joined;
            for (size_t i = o.next; i < o.children.size(); ++i) {
                const Element* next = d_.element(o.children[i]);
                if (next && next->type == "code") {
                    if (joined.empty()) joined = text;
                    joined += doc::strOf(*next, "text");
                    o.next = i + 1;
                } else if (next && next->type == "text") {
                    if (!doc::strOf(*next, "text").empty()) break;
                } else if (!writesNothing(o.children[i])) {
                    break;
                }
            }
            if (!joined.empty()) text = joined;
            if (text.empty()) continue;
            std::string flat;  // the text with line feeds as spaces
            if (text.find('\n') != npos) {
                flat = text;
                std::replace(flat.begin(), flat.end(), '\n', ' ');
                text = flat;
            }
            const size_t fence = codeSpanFence(text);
            // A pad keeps a backtick at either end from joining the fence,
            // and makes up for the space that reading takes off each end.
            const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`' || spaceTrimmed(text));
            out.append(fence, '`');
            if (pad) out += ' ';
            if (where == InlineIn::Cell)
                appendVerbatim(out, text, where);
            else
                out += text;  // no line feed left
            if (pad) out += ' ';
            out.append(fence, '`');
        } else if (type == "link") {
            // A '!' of the text before would make the link an image.
            if (!out.empty() && out.back() == '!') out.insert(out.size() - 1, 1, '\\');
            out += '[';
            const size_t closeAt = closing_.size();
            closing_ += "](";
            appendTarget(closing_, doc::strOf(*e, "href"), where);
            closing_ += ')';
            const Around around = o.inner();
            stack.emplace_back(Open::Link, doc::orderedChildren(d_, p), around).closeAt = closeAt;
        } else if (type == "image") {
            out += "![";
            appendAlt(out, doc::strOf(*e, "alt"), where);
            out += "](";
            appendTarget(out, doc::strOf(*e, "src"), where);
            out += ')';
        } else if (type == "linebreak") {
            // A span or link is read on one line: a break inside one is a
            // space.
            if (o.kind != Open::Parent) {
                out += ' ';
            } else {
                out += "  \n";
                hardBreaks_.push_back(out.size() - 1);
            }
        }
    }
}

std::optional<char> Writer::firstChar(const std::vector<Path>& children, size_t from) const {
    for (size_t i = from; i < children.size(); ++i) {
        const Element* e = d_.element(children[i]);
        if (!e) continue;
        const std::string& type = e->type;
        if (type == "text") {
            const std::string_view text = doc::strOf(*e, "text");
            if (text.empty()) continue;
            const char c = text[0];
            if (escapedInText(c)) return '\\';
            return c == '\n' ? ' ' : c;
        }
        if (type == "code") {
            if (doc::strOf(*e, "text").empty()) continue;
            return '`';
        }
        if (type == "link") return '[';
        if (type == "image") return '!';
        if (type == "linebreak") return ' ';
        if ((type == "emphasis" || type == "strong") && !writesNothing(children[i])) return '.';
    }
    return std::nullopt;
}

char Writer::nextChar(const std::vector<Open>& stack, size_t top) const {
    if (top < 2) return ' ';
    const Open& parent = stack[top - 2];
    if (const std::optional<char> c = firstChar(parent.children, parent.next)) return *c;
    switch (parent.kind) {
    case Open::Emphasis:
    case Open::Strong:
        // A plain span writes nothing after its content.
        return parent.plain() ? nextChar(stack, top - 1) : parent.mark;
    case Open::Link:
        return ']';
    case Open::Parent:
        break;
    }
    return ' ';
}

bool Writer::writesNothing(const Path& p) const {
    std::vector<Path> pending{p};
    while (!pending.empty()) {
        const Path at = std::move(pending.back());
        pending.pop_back();
        const Element* e = d_.element(at);
        if (!e) continue;
        const std::string& type = e->type;
        if (type == "text" || type == "code") {
            if (!doc::strOf(*e, "text").empty()) return false;
        } else if (type == "emphasis" || type == "strong") {
            for (Path& c : doc::orderedChildren(d_, at)) pending.push_back(std::move(c));
        } else if (type == "link" || type == "image" || type == "linebreak") {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> MarkdownCodec::encode(const Document& doc) const {
    static const Path kRoot("/document");
    const Element* root = doc.element(kRoot);
    if (!root || root->type != "document") return std::nullopt;
    Writer writer(doc);
    writer.blocks(kRoot);
    std::string out = writer.take();
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    return out;
}

}  // namespace skelvane::codecs
