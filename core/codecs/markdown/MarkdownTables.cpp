// The text md4c is handed: the input with GitHub's tables made readable to
// md4c (see MarkdownTables.h).

#include "core/codecs/markdown/MarkdownTables.h"

#include <algorithm>
#include <optional>

#include "core/codecs/markdown/MarkdownCodeIndent.h"
#include "core/codecs/markdown/MarkdownDelimiters.h"
#include "core/codecs/markdown/MarkdownHtmlBlockTags.h"
#include "core/codecs/markdown/MarkdownLineMarks.h"

namespace skelvane::codecs::markdown {

namespace {

constexpr size_t npos = std::string_view::npos;

// The cells of a table row as GitHub splits it: at each '|' that no
// backslash escapes, a '|' first and one last taking nothing. Calls
// `cell` with each cell's bytes; returns the count.
template <class F>
size_t splitRow(std::string_view row, F&& cell) {
    while (!row.empty() && (isSpaceOrTab(row.back()))) row.remove_suffix(1);
    size_t i = !row.empty() && row[0] == '|' ? 1 : 0;
    size_t count = 0;
    while (i < row.size()) {
        size_t j = i;
        while (j < row.size() && row[j] != '|') j += row[j] == '\\' ? 2 : 1;
        if (j > row.size()) j = row.size();
        cell(row.substr(i, j - i));
        ++count;
        i = j + 1;
    }
    return count;
}

// The cell count of `row` when it is a delimiter row GitHub takes (cells of
// ':'? '-'+ ':'? between white space, and a '|' somewhere), not read as a
// list item first; otherwise 0.
size_t delimiterCells(std::string_view row) {
    if (row.find('|') == std::string_view::npos) return 0;
    if (row[0] == '-' && (row.size() == 1 || isSpaceOrTab(row[1]))) return 0;  // a list item
    bool valid = true;
    const size_t count = splitRow(row, [&](std::string_view cell) {
        while (!cell.empty() && isSpaceOrTab(cell.front())) cell.remove_prefix(1);
        while (!cell.empty() && isSpaceOrTab(cell.back())) cell.remove_suffix(1);
        if (!cell.empty() && cell.front() == ':') cell.remove_prefix(1);
        if (!cell.empty() && cell.back() == ':') cell.remove_suffix(1);
        if (cell.empty() || cell.find_first_not_of('-') != std::string_view::npos) valid = false;
    });
    return valid ? count : 0;
}

size_t rowCells(std::string_view row) {
    return splitRow(row, [](std::string_view) {});
}

// Whether `s` (the rest of a line) begins with `word` in any letter case.
bool startsNoCase(std::string_view s, std::string_view word) noexcept {
    if (s.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if ((s[i] | 0x20) != word[i]) return false;
    return true;
}

// The end of the tag name at `at` (a letter, then letters, digits and
// '-'), or `at` when none is there.
size_t tagNameEnd(std::string_view s, size_t at) noexcept {
    if (at >= s.size() || !isAsciiLetter(s[at])) return at;
    size_t i = at + 1;
    while (i < s.size() && (isAsciiLetter(s[i]) || isDigit(s[i]) || s[i] == '-')) ++i;
    return i;
}

// The end (past its '>') of the open or closing tag that begins at `at` of
// `s` (a '<'), or npos when none does; `looked` is set to the end of what
// was read to tell.
size_t tagEnd(std::string_view s, size_t at, size_t& looked) noexcept {
    size_t i = at + 1;
    const auto fail = [&] {
        looked = std::min(i + 1, s.size());
        return npos;
    };
    const bool closing = i < s.size() && s[i] == '/';
    if (closing) ++i;
    const size_t name = tagNameEnd(s, i);
    if (name == i) return fail();
    i = name;
    const auto skipSpace = [&] {
        const size_t from = i;
        while (i < s.size() && (isSpaceOrTab(s[i]))) ++i;
        return i > from;
    };
    if (!closing) {
        for (;;) {
            const bool spaced = skipSpace();
            if (i >= s.size() || s[i] == '>' || s[i] == '/') break;
            if (!spaced) return fail();
            const char c = s[i];
            if (!(isAsciiLetter(c) || c == '_' || c == ':')) return fail();
            while (i < s.size() && (isAsciiLetter(s[i]) || isDigit(s[i]) ||
                                    std::string_view("_.:-").find(s[i]) != std::string_view::npos))
                ++i;
            const size_t before = i;
            skipSpace();
            if (i < s.size() && s[i] == '=') {
                ++i;
                skipSpace();
                if (i >= s.size()) return fail();
                if (s[i] == '"' || s[i] == '\'') {
                    const size_t close = s.find(s[i], i + 1);
                    if (close == std::string_view::npos) {
                        i = s.size();
                        return fail();
                    }
                    i = close + 1;
                } else {
                    const size_t from = i;
                    while (i < s.size() &&
                           std::string_view(" \t\"'=<>`").find(s[i]) == std::string_view::npos)
                        ++i;
                    if (i == from) return fail();
                }
            } else {
                i = before;
            }
        }
        if (i < s.size() && s[i] == '/') ++i;
    } else {
        skipSpace();
    }
    if (i >= s.size() || s[i] != '>') return fail();
    looked = i + 1;
    return i + 1;
}

// Whether `s` (a line's content, its indentation gone) is a whole open or
// closing tag followed by white space only, which begins an HTML block where
// no paragraph goes on.
bool wholeTag(std::string_view s) noexcept {
    if (s.empty() || s[0] != '<') return false;
    size_t looked = 0;
    size_t i = tagEnd(s, 0, looked);
    if (i == npos) return false;
    while (i < s.size() && (isSpaceOrTab(s[i]))) ++i;
    return i == s.size();
}

// The end (past its '>') of the autolink that begins at `at` of `s` (a
// '<'), or npos when none does: a scheme of 2 to 32 letters, digits and
// "+.-" (a letter first), ':' and no white space, '<' or control byte; or
// an email address. Reads no '<' past `at`.
size_t autolinkEnd(std::string_view s, size_t at) noexcept {
    size_t i = at + 1;
    while (i < s.size() && (isAsciiLetter(s[i]) || isDigit(s[i]) || s[i] == '+' || s[i] == '.' || s[i] == '-')) ++i;
    const size_t scheme = i - at - 1;
    if (scheme >= 2 && scheme <= 32 && isAsciiLetter(s[at + 1]) && i < s.size() && s[i] == ':') {
        ++i;
        while (i < s.size() && s[i] != '>' && s[i] != '<' && static_cast<unsigned char>(s[i]) > ' ') ++i;
        return i < s.size() && s[i] == '>' ? i + 1 : npos;
    }
    static constexpr std::string_view kLocal = ".!#$%&'*+/=?^_`{|}~-";
    i = at + 1;
    while (i < s.size() && (isAsciiLetter(s[i]) || isDigit(s[i]) || kLocal.find(s[i]) != npos)) ++i;
    if (i == at + 1 || i >= s.size() || s[i] != '@') return npos;
    for (;;) {
        const size_t label = ++i;
        while (i < s.size() && (isAsciiLetter(s[i]) || isDigit(s[i]) || s[i] == '-')) ++i;
        if (i == label || i - label > 63 || s[label] == '-' || s[i - 1] == '-') return npos;
        if (i >= s.size() || s[i] != '.') break;
    }
    return i < s.size() && s[i] == '>' ? i + 1 : npos;
}

}  // namespace

bool interruptsWithHtmlBlock(std::string_view s) noexcept {
    if (s.empty() || s[0] != '<') return false;
    const std::string_view rest = s.substr(1);
    for (const std::string_view raw : {"script", "pre", "style", "textarea"}) {
        if (!startsNoCase(rest, raw)) continue;
        const size_t after = raw.size() + 1;
        if (after == s.size() || isSpaceOrTab(s[after]) || s[after] == '>') return true;
    }
    if (rest.substr(0, 3) == "!--" || rest.substr(0, 1) == "?" || rest.substr(0, 8) == "![CDATA[")
        return true;
    if (rest.size() > 1 && rest[0] == '!' && isAsciiLetter(rest[1])) return true;
    static constexpr std::string_view kBlockTags[] = {
        "address",  "article",  "aside",    "base",       "basefont", "blockquote", "body",   "caption",
        "center",   "col",      "colgroup", "dd",         "details",  "dialog",     "dir",    "div",
        "dl",       "dt",       "fieldset", "figcaption", "figure",   "footer",     "form",   "frame",
        "frameset", "h1",       "h2",       "h3",         "h4",       "h5",         "h6",     "head",
        "header",   "hr",       "html",     "iframe",     "legend",   "li",         "link",   "main",
        "menu",     "menuitem", "nav",      "noframes",   "ol",       "optgroup",   "option", "p",
        "param",    "search",   "section",  "summary",    "table",    "tbody",      "td",     "tfoot",
        "th",       "thead",    "title",    "tr",         "track",    "ul"};
    const size_t nameAt = rest.substr(0, 1) == "/" ? 2 : 1;
    const size_t nameEnd = tagNameEnd(s, nameAt);
    if (nameEnd > nameAt) {
        std::string name(s.substr(nameAt, nameEnd - nameAt));
        for (char& c : name) c = static_cast<char>(c | 0x20);
        const bool block =
            std::find(std::begin(kBlockTags), std::end(kBlockTags), name) != std::end(kBlockTags);
        if (block && (nameEnd == s.size() || isSpaceOrTab(s[nameEnd]) || s[nameEnd] == '>' ||
                      s.substr(nameEnd, 2) == "/>"))
            return true;
    }
    return false;
}

namespace {

// Whether `s`, a line's content, begins an HTML block as CommonMark reads
// one.
bool opensHtmlBlock(std::string_view s) noexcept { return interruptsWithHtmlBlock(s) || wholeTag(s); }

}  // namespace

bool opensBlock(std::string_view s) noexcept {
    const char c = s[0];
    const auto endsMarker = [&](size_t at) { return at >= s.size() || isSpaceOrTab(s[at]); };
    if (c == '>') return true;
    if (c == '#') {
        size_t n = 1;
        while (n < s.size() && s[n] == '#') ++n;
        return n <= 6 && endsMarker(n);
    }
    if (c == '`' || c == '~') {
        size_t n = 1;
        while (n < s.size() && s[n] == c) ++n;
        return n >= 3 && (c == '~' || s.find('`', n) == std::string_view::npos);
    }
    if (c == '*' || c == '-' || c == '_') {
        size_t marks = 0;
        bool other = false;
        for (const char x : s) {
            if (x == c)
                ++marks;
            else if (!isSpaceOrTab(x))
                other = true;
        }
        if (!other && marks >= 3) return true;
    }
    if ((c == '*' || c == '-' || c == '+') && endsMarker(1)) return true;
    if (isDigit(c)) {
        size_t n = 1;
        while (n < s.size() && isDigit(s[n])) ++n;
        if (n <= 9 && n < s.size() && (s[n] == '.' || s[n] == ')') && endsMarker(n + 1)) return true;
    }
    return opensHtmlBlock(s);
}

namespace {

// The raw HTML and autolinks GitHub reads in a table cell on its own.
class CellHtml {
  public:
    explicit CellHtml(std::string_view cell)
        : cell_(cell),
          gt_(cell.rfind('>')),
          comment_(cell.rfind("-->")),
          instruction_(cell.rfind("?>")),
          cdata_(cell.rfind("]]>")),
          budget_(4 * cell.size() + 64) {}

    // The end (past its '>') of the raw HTML or autolink that begins at
    // `at` of the cell (a '<'), npos when none does, or nothing when it is
    // not told: tags whose attributes could make it read the same bytes for
    // every '<' are read up to four times the cell's length in all, so the
    // cost stays linear. A comment, processing instruction or CDATA section
    // ends at the first end of its kind, where the cell holds one past it.
    std::optional<size_t> endAt(size_t at) {
        if (gt_ == npos || gt_ <= at) return npos;
        const std::string_view rest = cell_.substr(at);
        if (rest.substr(0, 4) == "<!--") return past(comment_, at + 2, "-->");
        if (rest.substr(0, 2) == "<?") return past(instruction_, at + 2, "?>");
        if (rest.substr(0, 9) == "<![CDATA[") return past(cdata_, at + 9, "]]>");
        if (rest.size() > 2 && rest[1] == '!' && isAsciiLetter(rest[2])) return cell_.find('>', at) + 1;
        if (rest.size() > 1 && (isAsciiLetter(rest[1]) || rest[1] == '/')) {
            if (budget_ == 0) return std::nullopt;
            size_t looked = at;
            const size_t end = tagEnd(cell_, at, looked);
            budget_ -= std::min(budget_, looked - at);
            if (end != npos) return end;
        }
        return autolinkEnd(cell_, at);
    }

  private:
    // The end of the first `close` at or after `from`, where the last one
    // of the cell is at `last`.
    size_t past(size_t last, size_t from, std::string_view close) const {
        if (last == npos || last < from) return npos;
        return cell_.find(close, from) + close.size();
    }

    std::string_view cell_;
    size_t gt_, comment_, instruction_, cdata_;
    size_t budget_;
};

// A change to the input: `remove` bytes at `at` give way to `insert`.
struct Edit {
    size_t at;
    size_t remove;
    std::string insert;
};

class Tables {
  public:
    Tables(std::string_view input, const std::vector<TextLine>& lines, const std::vector<LineMark>& marks)
        : s_(input), lines_(lines), marks_(marks) {}

    std::vector<Edit> edits() {
        size_t paragraphFirst = 0;
        for (size_t i = 0; i < lines_.size(); ++i) {
            const LineMark& m = marks_[i];
            if (holdsParagraphText(m.kind) && !(i > 0 && sameBlock(i - 1, m))) paragraphFirst = i;
            if (holdsParagraphText(m.kind) && i > 0 && sameBlock(i - 1, m)) {
                const size_t next = tableInParagraph(i - 1, i, paragraphFirst);
                if (next != 0) i = next - 1;
            } else if (m.kind == LineKind::Header && !(i > 0 && sameBlock(i - 1, m)) && i + 1 < lines_.size()) {
                const size_t next = md4cTable(i, i + 1);
                if (next != 0) i = next - 1;
            }
        }
        return std::move(edits_);
    }

  private:
    std::string_view content(size_t i) const noexcept {
        return s_.substr(lines_[i].content, lines_[i].end - lines_[i].content);
    }
    // The header row on line `h`: its content past the markers of the list
    // items that begin on the line too.
    std::string_view headerRow(size_t h) const noexcept {
        const TextLine& l = lines_[h];
        const size_t at = pastItemMarkers(s_, l, marks_[h].kind != LineKind::None ? marks_[h].first : l.end);
        return s_.substr(at, l.end - at);
    }
    bool blank(size_t i) const noexcept { return lines_[i].content == lines_[i].end; }
    bool sameBlock(size_t i, const LineMark& m) const noexcept {
        return marks_[i].kind == m.kind && marks_[i].block == m.block;
    }
    Place place(size_t i, size_t at) const noexcept { return placeOf(s_, lines_[i].begin, at); }

    // A blank line before line `i`, of its quote markers and indentation.
    void blankBefore(size_t i) {
        const TextLine& l = lines_[i];
        std::string line(s_.substr(l.begin, l.content - l.begin));
        line += '\n';
        edits_.push_back({l.begin, 0, std::move(line)});
    }

    // A header line `h` and delimiter row `d` of one paragraph as md4c read
    // it: when GitHub reads a table there, md4c is made to. Returns the line
    // after the table, or 0 when there is none.
    size_t tableInParagraph(size_t h, size_t d, size_t first) {
        const size_t cells = delimiterCells(content(d));
        if (cells == 0 || rowCells(headerRow(h)) != cells) return 0;
        // Lines of a quote or item without its markers or indentation go on
        // its paragraph lazily, and begin no table.
        const Place top = place(first, static_cast<size_t>(headerRow(first).data() - s_.data()));
        for (const size_t i : {h, d}) {
            if (i == first) continue;
            const Place p = place(i, lines_[i].content);
            if (p.quotes != top.quotes || p.column < top.column) return 0;
        }
        if (h != first) blankBefore(h);
        splitCells(headerRow(h));
        widenDelimiters(d);
        return rowsEnd(
            d, [&](const LineMark& m) { return holdsParagraphText(m.kind) && m.block == marks_[d].block; });
    }

    // A table md4c read: when GitHub reads none there, md4c is kept from
    // it; when GitHub ends it sooner, md4c is made to.
    size_t md4cTable(size_t h, size_t d) {
        if (rowCells(headerRow(h)) != delimiterCells(content(d))) {
            const size_t pipe = content(d).find('|');
            if (pipe == std::string_view::npos) return 0;
            edits_.push_back({lines_[d].content + pipe, 0, "\\"});
            return d + 1;
        }
        splitCells(headerRow(h));
        return rowsEnd(d, [&](const LineMark& m) {
            return m.kind == LineKind::None || (m.kind == LineKind::Row && m.block == marks_[h].block);
        });
    }

    // The line after the rows of the table whose delimiter row is `d`, as
    // GitHub reads them; `row` tells the lines md4c took for rows. A blank
    // line goes before a line that GitHub does not take for a row where md4c
    // would (or where md4c would end the table's paragraph only).
    template <class F>
    size_t rowsEnd(size_t d, F&& row) {
        size_t j = d + 1;
        for (; j < lines_.size() && !blank(j); ++j) {
            if (endsTable(j, d)) {
                blankBefore(j);
                break;
            }
            if (!row(marks_[j])) break;
            splitCells(content(j));
        }
        return j;
    }

    // The row `row` (a view of the input) divided into cells where GitHub
    // divides it, at every '|' that no backslash escapes, even within what
    // reads as a code span, link or HTML in the row as a whole. md4c 0.4.8
    // drops a cell written "||", and keeps code spans, link texts and HTML
    // whole across '|': an empty cell gets a space, and what would open one
    // of those in a cell and close in a later one is written as text (see
    // codeSpans and escapeOpeners).
    void splitCells(std::string_view row) {
        std::vector<std::string_view> cells;
        splitRow(row, [&](std::string_view cell) {
            if (cell.empty()) edits_.push_back({offset(cell.data()), 0, " "});
            cells.push_back(cell);
        });
        escapeOpeners(row, cells, codeSpans(row, cells));
    }

    // The input's bytes [begin, end).
    struct Span {
        size_t begin, end;
    };

    // The code spans of the cells of `row`, in order. A run of backticks
    // that opens no code span in its cell, and that md4c would close in a
    // later one, has its backticks written as references.
    std::vector<Span> codeSpans(std::string_view row, const std::vector<std::string_view>& cells) {
        std::vector<Span> spans;
        if (row.find('`') == std::string_view::npos) return spans;
        // The row's runs of backticks, and of each the next run of its
        // length and of its length less one (the opening of a run that a
        // backslash escapes the first backtick of).
        struct Run {
            size_t at, size;
            size_t sameNext = npos, shorterNext = npos;
        };
        std::vector<Run> runs;
        for (size_t i = row.find('`'); i != std::string_view::npos; i = row.find('`', i)) {
            const size_t from = i;
            while (i < row.size() && row[i] == '`') ++i;
            runs.push_back({offset(row.data() + from), i - from});
        }
        std::vector<size_t> nextOfSize(row.size() + 1, npos);
        for (size_t r = runs.size(); r-- > 0;) {
            runs[r].sameNext = nextOfSize[runs[r].size];
            runs[r].shorterNext = nextOfSize[runs[r].size - 1];
            nextOfSize[runs[r].size] = r;
        }
        size_t r = 0;
        for (const std::string_view cell : cells) {
            const size_t end = offset(cell.data() + cell.size());
            while (r < runs.size() && runs[r].at < end) {
                const Run& run = runs[r];
                const size_t escaped = escapedAt(s_, run.at) ? 1 : 0;
                const size_t close = escaped ? run.shorterNext : run.sameNext;
                if (run.size == escaped || close == npos) {
                    ++r;
                } else if (runs[close].at < end) {
                    spans.push_back({run.at + escaped, runs[close].at + runs[close].size});
                    r = close + 1;
                } else {
                    for (size_t k = run.at + escaped; k < run.at + run.size; ++k) edits_.push_back({k, 1, "&#96;"});
                    ++r;
                }
            }
        }
        return spans;
    }

    // A backslash before each '[' of a link or image text, and each '<' of
    // raw HTML or an autolink, that closes in no later part of its cell
    // where a ']' or '>' comes in a later cell: GitHub reads the opener as
    // text, as it reads the cell on its own, where md4c would close it in
    // the later cell. Escaped, the opener reads as the same text to both. A
    // '[' closes at the first ']' that no later '[' closes at; code spans,
    // and raw HTML and autolinks the cell holds, are read past (a backslash
    // would show in them). Link destinations md4c already ends at a '|'.
    // Whether the '<' at `at`, in a cell that begins at `begin`, opens a
    // link destination: "](" and white space stand before it.
    bool opensDestination(size_t begin, size_t at) const noexcept {
        size_t i = at;
        while (i > begin && isSpaceOrTab(s_[i - 1])) --i;
        return i >= begin + 2 && s_[i - 1] == '(' && s_[i - 2] == ']' && !escapedAt(s_, i - 2);
    }

    void escapeOpeners(std::string_view row, const std::vector<std::string_view>& cells,
                       const std::vector<Span>& spans) {
        const size_t lastBracket = row.rfind(']'), lastAngle = row.rfind('>');
        if (lastBracket == npos && lastAngle == npos) return;
        const size_t bracketEnd = lastBracket == npos ? 0 : offset(row.data() + lastBracket);
        const size_t angleEnd = lastAngle == npos ? 0 : offset(row.data() + lastAngle);
        std::vector<size_t> open;
        size_t sp = 0;
        for (const std::string_view cell : cells) {
            const size_t begin = offset(cell.data()), end = begin + cell.size();
            if (begin >= bracketEnd && begin >= angleEnd) break;
            CellHtml html(cell);
            open.clear();
            for (size_t i = begin; i < end; ++i) {
                while (sp < spans.size() && spans[sp].end <= i) ++sp;
                if (sp < spans.size() && spans[sp].begin <= i) {
                    i = spans[sp].end - 1;
                    continue;
                }
                const char c = s_[i];
                if (c == '\\') {
                    ++i;
                } else if (c == '[') {
                    open.push_back(i);
                } else if (c == ']') {
                    if (!open.empty()) open.pop_back();
                } else if (c == '<') {
                    const std::optional<size_t> close = html.endAt(i - begin);
                    if (opensDestination(begin, i)) {
                        // A link destination in angle brackets: the
                        // link's own syntax, read within the cell.
                    } else if (close && *close != npos) {
                        i = begin + *close - 1;
                    } else if (close && i < angleEnd && i + 1 < end && !isSpaceOrTab(s_[i + 1]) &&
                               s_[i + 1] != '<') {
                        edits_.push_back({i, 0, "\\"});
                    }
                }
            }
            for (const size_t at : open)
                if (at < bracketEnd) edits_.push_back({at, 0, "\\"});
        }
    }
    size_t offset(const char* at) const noexcept { return static_cast<size_t>(at - s_.data()); }

    // Whether GitHub ends the table whose delimiter row is `d` before line
    // `j`: the line begins another block, indented code included.
    bool endsTable(size_t j, size_t d) const {
        const std::string_view c = content(j);
        if (c.empty() || c[0] == '|') return false;
        const Place row = place(j, lines_[j].content);
        if (row.quotes != place(d, lines_[d].content).quotes) return false;
        // The indentation past the quote markers (and a space after them).
        const TextLine& l = lines_[j];
        size_t base = l.begin;
        for (size_t i = l.begin; i < l.content; ++i) {
            if (s_[i] == '>') base = i + 1 + (i + 1 < l.content && isSpaceOrTab(s_[i + 1]) ? 1 : 0);
        }
        if (columnOf(s_, l.begin, l.content) - columnOf(s_, l.begin, base) >= 4) return true;
        return opensBlock(c);
    }

    // Every delimiter cell of line `d` gets three marks at least.
    void widenDelimiters(size_t d) {
        const std::string_view row = content(d);
        std::string wide;
        wide.reserve(row.size() + 8);
        size_t from = 0;
        while (from < row.size()) {
            const size_t dash = row.find('-', from);
            if (dash == std::string_view::npos) break;
            size_t end = dash;
            while (end < row.size() && row[end] == '-') ++end;
            const size_t marks =
                (end - dash) + (dash > 0 && row[dash - 1] == ':') + (end < row.size() && row[end] == ':');
            wide.append(row, from, end - from);
            if (marks < 3) wide.append(3 - marks, '-');
            from = end;
        }
        if (wide.empty()) return;
        wide.append(row, from);
        edits_.push_back({lines_[d].content, row.size(), std::move(wide)});
    }

    std::string_view s_;
    const std::vector<TextLine>& lines_;
    const std::vector<LineMark>& marks_;
    std::vector<Edit> edits_;
};

// Whether a line of `s` could be a delimiter row: past its quote markers and
// indentation, only '|', '-', ':' and white space, with a '|' and a '-'.
bool mayHoldTable(std::string_view s) noexcept {
    bool pipe = false, dash = false, other = false, lead = true;
    for (const char c : s) {
        if (c == '\n') {
            if (pipe && dash && !other) return true;
            pipe = dash = other = false;
            lead = true;
            continue;
        }
        if (lead && (isSpaceOrTab(c) || c == '>')) continue;
        lead = false;
        if (c == '|')
            pipe = true;
        else if (c == '-')
            dash = true;
        else if (!(c == ':' || isSpaceOrTab(c) || c == '\r'))
            other = true;
    }
    return pipe && dash && !other;
}

}  // namespace

size_t TablesText::inputOffset(size_t at) const noexcept {
    // The last change that begins at or before `at`.
    const auto it = std::upper_bound(changes.begin(), changes.end(), at,
                                     [](size_t a, const Change& c) { return a < c.textBegin; });
    if (it == changes.begin()) return at;
    const Change& c = *(it - 1);
    return at < c.textEnd ? c.inputBegin : c.inputEnd + (at - c.textEnd);
}

TablesText tablesText(std::string_view input, unsigned flags) {
    TablesText out;
    out.text.assign(input);
    if (!mayHoldTable(input)) return out;
    const std::vector<TextLine> lines = cutLines(input);
    // md4c parses the text with the tags it misses renamed, as the reader
    // hands it over (a std::string, NUL-terminated like `out.text`).
    const std::optional<std::string> renamed = withBlockTagsMd4cTakes(out.text);
    const LineMarks marks = markLines(renamed ? *renamed : out.text, lines, flags);
    std::vector<Edit> edits = Tables(input, lines, marks.lines).edits();
    if (edits.empty()) return out;
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    std::string text;
    size_t grow = 0;
    for (const Edit& e : edits) grow += e.insert.size();
    text.reserve(input.size() + grow);
    size_t from = 0;
    out.changes.reserve(edits.size());
    for (const Edit& e : edits) {
        text.append(input, from, e.at - from);
        const size_t begin = text.size();
        text += e.insert;
        from = e.at + e.remove;
        out.changes.push_back({begin, text.size(), e.at, from});
    }
    text.append(input, from);
    out.text = std::move(text);
    return out;
}

}  // namespace skelvane::codecs::markdown
