// Reading Markdown: a line-oriented block reader over views of the input
// and an inline reader over the text of each block.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/MarkdownCodec.h"
#include "core/model/Value.h"

namespace skelvane::codecs {

namespace {

using Lines = std::vector<std::string_view>;
constexpr size_t npos = std::string_view::npos;

// ---------------------------------------------------------------------------
// Line tests. White space is space and tab.

inline bool isWs(char c) noexcept { return c == ' ' || c == '\t'; }
inline bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

size_t skipWs(std::string_view s, size_t i = 0) noexcept {
    while (i < s.size() && isWs(s[i])) ++i;
    return i;
}

// Without trailing spaces, tabs and carriage returns.
std::string_view rstrip(std::string_view s) noexcept {
    size_t n = s.size();
    while (n > 0 && (isWs(s[n - 1]) || s[n - 1] == '\r')) --n;
    return s.substr(0, n);
}

std::string_view trimBoth(std::string_view s) noexcept {
    s = rstrip(s);
    size_t i = 0;
    while (i < s.size() && (isWs(s[i]) || s[i] == '\r')) ++i;
    return s.substr(i);
}

bool isBlank(std::string_view s) noexcept { return skipWs(s) == s.size(); }

bool contains(std::string_view s, char c) noexcept { return !s.empty() && std::memchr(s.data(), c, s.size()); }

// The level (1 to 6) of a heading line and its text, or 0.
int headingLevel(std::string_view line, std::string_view* text) noexcept {
    const size_t i = skipWs(line);
    size_t j = i;
    while (j < line.size() && line[j] == '#') ++j;
    const size_t n = j - i;
    if (n < 1 || n > 6 || j >= line.size() || line[j] != ' ') return 0;
    if (text) *text = rstrip(line.substr(j + 1));
    return static_cast<int>(n);
}

bool isThematicBreak(std::string_view line) noexcept {
    char first = 0;
    size_t count = 0;
    for (char c : line) {
        if (isWs(c)) continue;
        if (first == 0) {
            if (c != '*' && c != '-' && c != '_') return false;
            first = c;
        } else if (c != first) {
            return false;
        }
        ++count;
    }
    return count >= 3;
}

struct Fence {
    char ch = 0;
    size_t length = 0;
    std::string_view info;
};

bool fenceOpen(std::string_view line, Fence* fence) noexcept {
    const size_t i = skipWs(line);
    if (i >= line.size() || (line[i] != '`' && line[i] != '~')) return false;
    size_t j = i;
    while (j < line.size() && line[j] == line[i]) ++j;
    if (j - i < 3) return false;
    if (fence) {
        std::string_view info = rstrip(line.substr(j));
        size_t k = 0;
        while (k < info.size() && info[k] == ' ') ++k;
        *fence = {line[i], j - i, info.substr(k)};
    }
    return true;
}

// Whether the line closes a fence: a run of its character at least as long,
// after white space, followed only by spaces, tabs and carriage returns.
bool closesFence(std::string_view line, const Fence& fence) noexcept {
    size_t j = skipWs(line);
    const size_t start = j;
    while (j < line.size() && line[j] == fence.ch) ++j;
    if (j - start < fence.length) return false;
    for (; j < line.size(); ++j)
        if (!isWs(line[j]) && line[j] != '\r') return false;
    return true;
}

struct Marker {
    bool ordered = false;
    size_t contentStart = 0;
    char mark = 0;  // the bullet, or the '.' or ')' after the number
};

bool listMarker(std::string_view line, Marker* marker) noexcept {
    const size_t i = skipWs(line);
    if (i >= line.size()) return false;
    const char c = line[i];
    if (c == '*' || c == '+' || c == '-') {
        if (i + 1 >= line.size() || line[i + 1] != ' ') return false;
        if (marker) *marker = {false, i + 2, c};
        return true;
    }
    size_t j = i;
    while (j < line.size() && isDigit(line[j])) ++j;
    if (j == i || j + 1 >= line.size() || (line[j] != '.' && line[j] != ')') || line[j + 1] != ' ') return false;
    if (marker) *marker = {true, j + 2, line[j]};
    return true;
}

bool startsQuote(std::string_view line) noexcept {
    const size_t i = skipWs(line);
    return i < line.size() && line[i] == '>';
}

bool blockStarter(std::string_view line) noexcept {
    return headingLevel(line, nullptr) != 0 || isThematicBreak(line) || fenceOpen(line, nullptr) ||
           startsQuote(line) || listMarker(line, nullptr);
}

bool isTableSep(std::string_view line) noexcept {
    const std::string_view t = trimBoth(line);
    if (t.empty()) return false;
    bool bar = false, dash = false;
    for (char c : t) {
        if (c == '|') bar = true;
        else if (c == '-') dash = true;
        else if (c != ':' && !isWs(c)) return false;
    }
    return bar && dash;
}

bool tableStartsAt(const Lines& lines, size_t i) noexcept {
    return i + 1 < lines.size() && !isBlank(lines[i]) && contains(lines[i], '|') && !isTableSep(lines[i]) &&
           isTableSep(lines[i + 1]);
}

// The cells of a table row into `cells`, as views of `text`, which holds the
// row with "\|" read as a '|' inside a cell; an empty first and then an
// empty last cell (from outer bars) are dropped. Both are the caller's, kept
// from row to row so that a row allocates nothing.
void tableCells(std::string_view line, std::string& text, std::vector<std::string_view>& cells) {
    const std::string_view s = trimBoth(line);
    text.clear();
    text.reserve(s.size());  // the views below stay valid: it never grows
    cells.clear();
    size_t cell = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '|') {
            text += '|';
            ++i;
        } else if (s[i] == '|') {
            cells.push_back(trimBoth(std::string_view(text).substr(cell)));
            cell = text.size();
        } else {
            text += s[i];
        }
    }
    cells.push_back(trimBoth(std::string_view(text).substr(cell)));
    if (cells.front().empty()) cells.erase(cells.begin());
    if (!cells.empty() && cells.back().empty()) cells.pop_back();
}

// ---------------------------------------------------------------------------
// Inline reading

// Bytes at which the inline reader does something other than collect text.
constexpr std::array<bool, 256> kInlineSpecial = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'\\', '`', '!', '[', '*', '_'}) t[c] = true;
    return t;
}();

// The first occurrence of a needle at or after a position, for searches
// whose start only moves forward: a search that ends at or beyond the next
// start answers that one too, so each text is scanned about once per needle.
class ForwardFind {
public:
    ForwardFind(std::string_view text, std::string_view needle) noexcept : text_(text), needle_(needle) {}

    size_t from(size_t start) noexcept {
        if (!known_ || start < start_ || (found_ != npos && found_ < start)) {
            start_ = start;
            found_ = start >= text_.size() ? npos : text_.find(needle_, start);
            known_ = true;
        }
        return found_;
    }

private:
    std::string_view text_;
    std::string_view needle_;
    size_t start_ = 0;
    size_t found_ = npos;
    bool known_ = false;
};

// The maximal runs of backticks of a block's text, for finding the closing
// run of a code span: the first later run of exactly the opening run's
// length. Found once per text on the first question and shared by the nested
// readers of links and emphasis, whose texts are pieces of it that begin and
// end next to a bracket or delimiter, never inside a run.
//
// The runs are grouped by length, one group per length that occurs, in
// order of length, each in text order with a cursor that only moves
// forward: questions come in text order (reading moves forward, a nested
// text before what follows it). A run that finds no closing run of its
// length tries its shorter tails, which are the shorter lengths that occur,
// so a run of L backticks costs at most L steps and all questions on a text
// cost time linear in it, however long the runs and however many of them
// find nothing.
class BacktickRuns {
public:
    // Starts over on a new text.
    void reset(std::string_view text) noexcept {
        text_ = text;
        built_ = false;
    }
    std::string_view text() const noexcept { return text_; }

    // For the backticks of the text from `start` to `end`, the end of a run
    // (all of it, or its tail after an escaped backtick): the longest tail
    // of them, from `open` to `end`, that a later run of the tail's length
    // starting before `limit` closes, as {open, start of the closing run};
    // {end, npos} when no tail is closed.
    std::pair<size_t, size_t> close(size_t start, size_t end, size_t limit) {
        if (!built_) build();
        while (starts_[run_] + lengths_[run_] <= start) ++run_;  // the run holding `start`
        for (size_t b = group_[run_] + 1; b-- > 0;) {
            Group& g = groups_[b];
            if (g.length > end - start) continue;
            const size_t groupEnd = groups_[b + 1].begin;
            while (g.cursor < groupEnd && starts_[byLength_[g.cursor]] < end) ++g.cursor;
            if (g.cursor < groupEnd && starts_[byLength_[g.cursor]] < limit)
                return {end - g.length, starts_[byLength_[g.cursor]]};
        }
        return {end, npos};
    }

private:
    struct Group {
        size_t length;
        size_t begin;   // in byLength_
        size_t cursor;  // the first run not yet known to start too early
    };

    void build() {
        built_ = true;
        starts_.clear();
        lengths_.clear();
        const std::string_view t = text_;
        for (size_t i = t.find('`'); i != npos; i = t.find('`', i)) {
            size_t j = i + 1;
            while (j < t.size() && t[j] == '`') ++j;
            starts_.push_back(i);
            lengths_.push_back(j - i);
            i = j;
        }
        const size_t runs = starts_.size();
        byLength_.resize(runs);
        for (size_t r = 0; r < runs; ++r) byLength_[r] = r;
        sortByLength();
        groups_.clear();
        group_.resize(runs);
        for (size_t i = 0; i < runs; ++i) {
            const size_t r = byLength_[i];
            if (groups_.empty() || groups_.back().length != lengths_[r]) groups_.push_back({lengths_[r], i, i});
            group_[r] = groups_.size() - 1;
        }
        groups_.push_back({0, runs, runs});  // where the last group ends
        run_ = 0;
    }

    // Orders byLength_ (run numbers in text order) by length, keeping text
    // order within a length: a few runs by comparison, many by a radix sort
    // on the bytes of the length, which takes time linear in their number
    // whatever the lengths.
    void sortByLength() {
        if (byLength_.size() <= 64) {
            std::sort(byLength_.begin(), byLength_.end(), [&](size_t a, size_t b) {
                return lengths_[a] != lengths_[b] ? lengths_[a] < lengths_[b] : a < b;
            });
            return;
        }
        const size_t longest = *std::max_element(lengths_.begin(), lengths_.end());
        sortBuffer_.resize(byLength_.size());
        for (unsigned shift = 0; shift < 64 && (longest >> shift) != 0; shift += 8) {
            std::array<size_t, 257> at{};
            for (const size_t r : byLength_) ++at[((lengths_[r] >> shift) & 0xFF) + 1];
            for (size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
            for (const size_t r : byLength_) sortBuffer_[at[(lengths_[r] >> shift) & 0xFF]++] = r;
            byLength_.swap(sortBuffer_);
        }
    }

    std::string_view text_;
    bool built_ = false;
    std::vector<size_t> starts_, lengths_;  // of each run, in text order
    std::vector<size_t> byLength_;          // run numbers by length, then text order
    std::vector<size_t> group_;             // of each run, its group
    std::vector<Group> groups_;             // by length, and one past the last
    std::vector<size_t> sortBuffer_;
    size_t run_ = 0;  // the run that held the last question
};

// Elements go straight into the document through a doc::Sink: each is the
// anonymous child "[n]" that Builder::append would add.
class Reader {
public:
    // `elements` estimates how many elements the input of `inputBytes`
    // bytes makes.
    Reader(size_t elements, size_t inputBytes) : sink_(elements, inputBytes), nested_(kMaxMarkdownDepth) {}

    // The document read, indexed.
    Document take() { return sink_.take(); }
    bool unterminated() const noexcept { return unterminated_; }
    bool overBudget() const noexcept { return sink_.overBudget(); }
    // The position of "/document".
    static constexpr size_t root() noexcept { return doc::Sink::root(); }

    void blocks(size_t parent, const Lines& lines, size_t depth);
    // Reads the inline content of a block's text.
    void inlines(size_t parent, std::string_view text) {
        backticks_.reset(text);
        inlineSpan(parent, text);
    }

private:
    // Reads a piece of the text given to inlines(): all of it, or the
    // content of a link or emphasis inside it.
    void inlineSpan(size_t parent, std::string_view text);

    size_t codeBlock(size_t parent, const Lines& lines, size_t i, const Fence& fence);
    size_t quote(size_t parent, const Lines& lines, size_t i, size_t depth);
    size_t list(size_t parent, const Lines& lines, size_t i, const Marker& first, size_t depth);
    size_t table(size_t parent, const Lines& lines, size_t i);
    size_t paragraph(size_t parent, const Lines& lines, size_t i);

    size_t append(size_t parent, const SharedString& type) { return sink_.append(parent, type); }
    // The lines of a quote or list item read at `depth`, emptied. One list
    // per depth, reused: a level's lines are read before the next one at
    // that depth begins, and the lists never move (there are kMaxMarkdownDepth
    // levels at most, made up front).
    Lines& nested(size_t depth) {
        Lines& lines = nested_[depth - 1];
        lines.clear();
        return lines;
    }
    void text(size_t parent, std::string_view s) { sink_.setStrCopy(append(parent, n_.text), n_.text, s); }

    const doc::Names n_;
    doc::Sink sink_;
    bool unterminated_ = false;
    std::vector<Lines> nested_;  // by depth - 1
    // The row being read by table(), reused from row to row.
    std::string cellText_;
    std::vector<std::string_view> cells_;
    // The backtick runs of the text being read by inlines().
    BacktickRuns backticks_;
};

void Reader::blocks(size_t parent, const Lines& lines, size_t depth) {
    // Below the deepest level, quote and list markers are paragraph text.
    const bool nest = depth < kMaxMarkdownDepth;
    size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i];
        if (isBlank(line)) {
            ++i;
            continue;
        }
        std::string_view text;
        Fence fence;
        Marker marker;
        if (const int level = headingLevel(line, &text)) {
            const size_t h = append(parent, n_.heading);
            sink_.put(h, n_.level, doc::int32Value(level));
            inlines(h, text);
            ++i;
        } else if (isThematicBreak(line)) {
            append(parent, n_.thematicBreak);
            ++i;
        } else if (fenceOpen(line, &fence)) {
            i = codeBlock(parent, lines, i, fence);
        } else if (nest && startsQuote(line)) {
            i = quote(parent, lines, i, depth);
        } else if (nest && !isWs(line[0]) && listMarker(line, &marker)) {
            i = list(parent, lines, i, marker, depth);
        } else if (tableStartsAt(lines, i)) {
            i = table(parent, lines, i);
        } else {
            i = paragraph(parent, lines, i);
        }
    }
}

size_t Reader::codeBlock(size_t parent, const Lines& lines, size_t i, const Fence& fence) {
    std::string content;
    size_t j = i + 1;
    bool closed = false;
    for (; j < lines.size(); ++j) {
        if (closesFence(lines[j], fence)) {
            closed = true;
            ++j;
            break;
        }
        if (j > i + 1) content += '\n';
        content.append(lines[j]);
    }
    if (!closed) unterminated_ = true;
    const size_t c = append(parent, n_.codeblock);
    sink_.setStrCopy(c, n_.language, fence.info);
    sink_.setStr(c, n_.text, std::move(content));
    return j;
}

size_t Reader::quote(size_t parent, const Lines& lines, size_t i, size_t depth) {
    Lines& inner = nested(depth + 1);
    size_t j = i;
    for (; j < lines.size(); ++j) {
        const std::string_view line = lines[j];
        if (isBlank(line) || !startsQuote(line)) break;
        std::string_view rest = line.substr(skipWs(line) + 1);
        if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
        inner.push_back(rest);
    }
    const size_t q = append(parent, n_.blockquote);
    blocks(q, inner, depth + 1);
    return j;
}

size_t Reader::list(size_t parent, const Lines& lines, size_t i, const Marker& first, size_t depth) {
    const size_t l = append(parent, n_.list);
    sink_.setBool(l, n_.ordered, first.ordered);
    Lines& item = nested(depth + 1);
    Marker marker;
    // A list goes on while the marker is the same: another bullet, or the
    // other of '.' and ')', starts a new list.
    while (i < lines.size() && !lines[i].empty() && !isWs(lines[i][0]) && listMarker(lines[i], &marker) &&
           marker.mark == first.mark) {
        item.clear();
        item.push_back(lines[i].substr(marker.contentStart));
        size_t j = i + 1;
        for (; j < lines.size(); ++j) {
            const std::string_view line = lines[j];
            if (isBlank(line)) {
                item.emplace_back();
            } else if (skipWs(line) >= marker.contentStart) {
                item.push_back(line.substr(marker.contentStart));
            } else {
                break;
            }
        }
        while (!item.empty() && isBlank(item.back())) item.pop_back();
        blocks(append(l, n_.item), item, depth + 1);
        i = j;
    }
    return i;
}

size_t Reader::table(size_t parent, const Lines& lines, size_t i) {
    const size_t t = append(parent, n_.table);
    const auto row = [&](std::string_view line, bool header) {
        const size_t r = append(t, n_.tablerow);
        if (header) sink_.setBool(r, n_.header, true);
        tableCells(line, cellText_, cells_);
        for (const std::string_view cell : cells_) inlines(append(r, n_.tablecell), cell);
    };
    row(lines[i], true);
    size_t j = i + 2;  // past the separator line
    for (; j < lines.size(); ++j) {
        const std::string_view line = lines[j];
        if (isBlank(line) || !contains(line, '|') || blockStarter(line)) break;
        row(line, false);
    }
    return j;
}

// The first line is always taken: no other rule took it, and a line that
// every rule refuses (a list marker behind white space) is text.
size_t Reader::paragraph(size_t parent, const Lines& lines, size_t i) {
    size_t end = i + 1;
    while (end < lines.size() && !isBlank(lines[end]) && !blockStarter(lines[end]) && !tableStartsAt(lines, end))
        ++end;
    const size_t p = append(parent, n_.paragraph);
    for (size_t k = i; k < end; ++k) {
        inlines(p, rstrip(lines[k]));
        if (k + 1 == end) break;
        const std::string_view line = lines[k];
        if (line.size() > 1 && line[line.size() - 1] == ' ' && line[line.size() - 2] == ' ')
            append(p, n_.linebreak);
        else
            text(p, " ");
    }
    return end;
}

// The text of a run of inline content, collected as pieces of the block's
// text. Pieces that follow each other in the block stay a view of it, so
// that most texts are copied once, into their value; an escape, which drops
// the backslash, makes the text its own.
class TextRun {
public:
    explicit TextRun(std::string_view block) noexcept : block_(block) {}

    bool empty() const noexcept { return owned_ ? buf_.empty() : size_ == 0; }
    // Adds the `size` bytes of the block from `at`.
    void add(size_t at, size_t size) {
        if (!owned_) {
            if (size_ == 0) start_ = at;
            if (start_ + size_ == at) {
                size_ += size;
                return;
            }
            buf_.assign(block_.substr(start_, size_));
            owned_ = true;
        }
        buf_.append(block_.substr(at, size));
    }
    std::string_view view() const noexcept { return owned_ ? std::string_view(buf_) : block_.substr(start_, size_); }
    void clear() noexcept {
        buf_.clear();
        owned_ = false;
        size_ = 0;
    }

private:
    std::string_view block_;
    size_t start_ = 0;
    size_t size_ = 0;
    bool owned_ = false;
    std::string buf_;
};

void Reader::inlineSpan(size_t parent, std::string_view t) {
    const size_t n = t.size();
    // Where `t` begins in the text of the backtick runs.
    const size_t base = static_cast<size_t>(t.data() - backticks_.text().data());
    TextRun buf(t);
    const auto flush = [&] {
        if (buf.empty()) return;
        text(parent, buf.view());
        buf.clear();
    };
    ForwardFind closeBracket(t, "]"), closeParen(t, ")");
    ForwardFind star(t, "*"), stars(t, "**"), under(t, "_"), unders(t, "__");
    size_t p = 0;
    while (p < n) {
        const char c = t[p];
        if (!kInlineSpecial[static_cast<unsigned char>(c)]) {
            size_t q = p + 1;
            while (q < n && !kInlineSpecial[static_cast<unsigned char>(t[q])]) ++q;
            buf.add(p, q - p);
            p = q;
            continue;
        }
        if (c == '\\') {
            if (p + 1 < n) {
                buf.add(p + 1, 1);
                p += 2;
            } else {
                buf.add(p, 1);
                ++p;
            }
            continue;
        }
        if (c == '`') {
            size_t end = p + 1;
            while (end < n && t[end] == '`') ++end;
            if (end == n) {  // a run that ends the text is literal
                buf.add(p, n - p);
                p = n;
                continue;
            }
            // The run opens a code span when a later run has its length;
            // otherwise its first backtick is literal and the rest of the
            // run is tried the same way.
            auto [open, close] = backticks_.close(base + p, base + end, base + n);
            open -= base;
            buf.add(p, open - p);
            p = end;
            if (close == npos) continue;
            close -= base;
            const size_t run = end - open;
            std::string_view content = t.substr(end, close - end);
            if (content.size() > 1 && content.front() == ' ' && content.back() == ' ' &&
                content.find_first_not_of(' ') != npos)
                content = content.substr(1, content.size() - 2);
            flush();
            sink_.setStrCopy(append(parent, n_.code), n_.text, content);
            p = close + run;
            continue;
        }
        if (c == '!' || c == '[') {
            const bool image = c == '!';
            if (image && (p + 1 >= n || t[p + 1] != '[')) {
                buf.add(p, 1);
                ++p;
                continue;
            }
            const size_t open = image ? p + 1 : p;
            const size_t close = closeBracket.from(open + 1);
            size_t paren = npos;
            if (close != npos && close + 1 < n && t[close + 1] == '(') paren = closeParen.from(close + 2);
            if (paren == npos) {
                buf.add(p, 1);
                ++p;
                continue;
            }
            flush();
            const std::string_view inner = t.substr(open + 1, close - open - 1);
            const std::string_view target = t.substr(close + 2, paren - close - 2);
            if (image) {
                const size_t img = append(parent, n_.image);
                sink_.setStrCopy(img, n_.alt, inner);
                sink_.setStrCopy(img, n_.src, target);
            } else {
                const size_t link = append(parent, n_.link);
                sink_.setStrCopy(link, n_.href, target);
                inlineSpan(link, inner);
            }
            p = paren + 1;
            continue;
        }
        // '*' or '_'
        ForwardFind& one = c == '*' ? star : under;
        ForwardFind& two = c == '*' ? stars : unders;
        // A strong (two marks) or emphasis (one mark) span, when its closing
        // marks come later with text between.
        const auto span = [&](size_t marks, ForwardFind& find, const SharedString& type) {
            const size_t close = find.from(p + marks);
            if (close == npos || close <= p + marks) return false;
            flush();
            inlineSpan(append(parent, type), t.substr(p + marks, close - p - marks));
            p = close + marks;
            return true;
        };
        if (p + 1 < n && t[p + 1] == c && span(2, two, n_.strong)) continue;
        if (span(1, one, n_.emphasis)) continue;
        buf.add(p, 1);
        ++p;
    }
    flush();
}

// The input cut at line feeds, each line without one final carriage return;
// no empty last line.
Lines splitLines(std::string_view bytes) {
    Lines lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const void* lf = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
        const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes.data()) : bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!lf && line.empty()) break;
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The number of bytes that may start an inline element. Twice that and the
// number of lines is a close upper estimate of the number of elements (a
// text and a break per line, an element and two texts per pair of marks), so
// that the element list is allocated once rather than grown and copied.
size_t inlineMarks(std::string_view bytes) noexcept {
    // Comparisons rather than a table look-up, so that the loop runs on
    // whole vectors of bytes.
    size_t n = 0;
    for (const char c : bytes)
        n += (c == '\\') | (c == '`') | (c == '!') | (c == '[') | (c == '*') | (c == '_');
    return n;
}

}  // namespace

std::optional<Document> MarkdownCodec::decode(std::string_view bytes, ParseError* error) const {
    const Lines lines = splitLines(bytes);
    Reader reader(2 * (lines.size() + inlineMarks(bytes)), bytes.size());
    reader.blocks(reader.root(), lines, 0);
    if (reader.unterminated() || reader.overBudget()) {
        if (error) {
            error->line = 0;
            error->column = 0;
            error->message = reader.unterminated() ? "unterminated fenced code block" : util::PathBudget::kMessage;
        }
        return std::nullopt;
    }
    return reader.take();
}

}  // namespace skelvane::codecs
