// Reading Markdown: a line-oriented block reader over views of the input
// and an inline reader over the text of each block.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/codecs/DocBuilder.h"
#include "core/codecs/MarkdownCodec.h"
#include "core/codecs/MarkdownDelimiters.h"
#include "core/model/Value.h"

namespace skelvane::codecs {

namespace {

using markdown::flanking;
using markdown::isPunct;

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
    for (unsigned char c : {'\\', '`', '!', '[', ']', '*', '_', '\n'}) t[c] = true;
    return t;
}();

// The first byte of `t` at or after `i` that kInlineSpecial marks, or the
// end: sixteen bytes at a time where the machine can, since most of a text
// is plain.
size_t plainEnd(std::string_view t, size_t i) noexcept {
    const size_t n = t.size();
#if defined(__SSE2__)
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
        const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
        const __m128i some = _mm_or_si128(_mm_or_si128(is('\\'), is('`')), _mm_or_si128(is('!'), is('[')));
        const __m128i rest = _mm_or_si128(_mm_or_si128(is(']'), is('*')), _mm_or_si128(is('_'), is('\n')));
        const __m128i hit = _mm_or_si128(some, rest);
        if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit)))
            return i + static_cast<size_t>(__builtin_ctz(bits));
        i += 16;
    }
#endif
    while (i < n && !kInlineSpecial[static_cast<unsigned char>(t[i])]) ++i;
    return i;
}

// `s` with the backslash of each escaped ASCII punctuation character taken
// off, as link targets and image alt texts are read.
std::string unescapePunct(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && isPunct(s[i + 1])) ++i;
        out += s[i];
    }
    return out;
}

// The maximal runs of backticks of a block's text, for finding the closing
// run of a code span: the first later run of exactly the opening run's
// length. Found once per text on the first question.
//
// The runs are grouped by length, one group per length that occurs, in
// order of length, each in text order with a cursor that only moves
// forward: questions come in text order (reading moves forward). A run that finds no closing run of its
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

// The text of a run of inline content, collected as pieces of the block's
// text. Pieces that follow each other in the block stay a view of it, so
// that most texts are copied once, into their value; an escape, which drops
// the backslash, makes the text its own.
class TextRun {
public:
    explicit TextRun(std::string_view block) noexcept : block_(block) {}

    // Starts over on the pieces of another block.
    void reset(std::string_view block) noexcept {
        block_ = block;
        clear();
    }

    bool empty() const noexcept { return owned_ ? buf_.empty() : size_ == 0; }
    // Whether the text is its own rather than a view of the block.
    bool owned() const noexcept { return owned_; }
    // Adds the `size` bytes of the block from `at`.
    void add(size_t at, size_t size) {
        if (!owned_) {
            if (size_ == 0) start_ = at;
            if (start_ + size_ == at) {
                size_ += size;
                return;
            }
        }
        addApart(at, size);
    }
    // Adds bytes of no place in the block.
    void addOwn(std::string_view s) {
        if (!owned_) {
            if (size_ > 0) buf_.assign(block_.substr(start_, size_));
            else buf_.clear();
            owned_ = true;
        }
        buf_.append(s);
    }
    std::string_view view() const noexcept { return owned_ ? std::string_view(buf_) : block_.substr(start_, size_); }
    void clear() noexcept {
        buf_.clear();
        owned_ = false;
        size_ = 0;
    }

private:
    // Adds bytes that do not follow the text in the block.
    [[gnu::noinline]] void addApart(size_t at, size_t size) {
        if (!owned_) {
            buf_.assign(block_.substr(start_, size_));
            owned_ = true;
        }
        buf_.append(block_.substr(at, size));
    }

    std::string_view block_;
    size_t start_ = 0;
    size_t size_ = 0;
    bool owned_ = false;
    std::string buf_;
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
    // Reads the inline content of a block's text, whose line feeds (a
    // paragraph's) are breaks: hard ones at the positions in `hardBreaks`,
    // in order, soft ones elsewhere.
    void inlines(size_t parent, std::string_view text, const std::vector<size_t>& hardBreaks = {});

private:
    // The inline content of a text, read in one pass into a tree of nodes
    // (links and brackets as they close, emphasis by the delimiter rules),
    // then written out.
    struct Node {
        enum Kind : uint8_t { Text, Code, SoftBreak, HardBreak, Emphasis, Strong, Link, Image };
        Kind kind = Text;
        // A text's or code span's bytes of the text, a link's target, an
        // image's source: a piece (see piece()). An image's alt text is the
        // piece in `first` and `last`.
        size_t start = 0, size = 0;
        // Where it is written in the text: a span's marks (`openAt` and
        // `closeAt`, `size` each); a link's '[', ']' and the end of its
        // target; an image's "![" and its end; a code span's first and
        // last bytes with the backticks.
        size_t openAt = 0, closeAt = 0, endAt = 0;
        size_t prev = npos, next = npos;
        size_t first = npos, last = npos;  // the children of a span or link
    };
    // A run of '*' or '_' that may open or close: the stack of them, as a
    // list from the oldest to the newest.
    struct Delim {
        size_t node;
        size_t count;     // the marks left
        size_t length;    // the marks of the run as read
        char mark;
        bool canOpen, canClose;
        size_t prev, next;
    };
    // A '[' or "![" not yet closed.
    struct Bracket {
        size_t node;
        size_t delimBelow;  // the newest delimiter when it was read
        size_t textStart;   // after the bracket
        bool image;
    };
    // Where a link's target ends in the text: its bytes, and past the ')'.
    struct Target {
        size_t start = 0, size = 0, end = 0;
    };

    // Adds a node; returns its index, or npos while nothing before it can
    // be inside a link or span, when it is written at once.
    size_t addNode(Node::Kind kind, size_t start, size_t size) {
        if (direct_) {
            if (kind == Node::Text) run_.add(start, size);
            else writeDirect(kind, start, size);
            return npos;
        }
        const size_t at = nodes_.size();
        Node& n = nodes_.emplace_back();
        n.kind = kind;
        n.start = start;
        n.size = size;
        n.prev = tail_;
        if (tail_ != npos) nodes_[tail_].next = at;
        else head_ = at;
        tail_ = at;
        return at;
    }
    // Writes a code span or break read while nothing is kept (see addNode()).
    void writeDirect(Node::Kind kind, size_t start, size_t size);
    // From here on the nodes are kept (a bracket or delimiter came): the
    // text read but not yet written becomes the first node.
    void keepNodes();
    // Adds text; text right after the plain text of the last node, which
    // no delimiter or bracket refers to, goes on that node.
    [[gnu::always_inline]] void addText(size_t start, size_t size) {
        if (direct_) {
            run_.add(start, size);
            return;
        }
        if (plainTail_ == tail_ && tail_ != npos) {
            Node& last = nodes_[tail_];
            if (last.start + last.size == start) {
                last.size += size;
                return;
            }
        }
        plainTail_ = addNode(Node::Text, start, size);
    }
    // Reads the delimiter run at `p`; returns where it ends.
    size_t delimiterRun(std::string_view t, size_t p);
    // Opens a link ("[", `length` 1) or image ("![", 2) at `p`; returns
    // where reading goes on.
    size_t openBracket(size_t p, size_t length);
    // Reads the ']' at `q`, with a bracket open: a link or image with the
    // newest bracket when a target follows, else text. Returns where reading
    // goes on.
    size_t closeBracket(std::string_view t, size_t q);
    bool linkTarget(std::string_view t, size_t at, Target& target);
    // The end of a target of `t` that begins at `at`, not in angle brackets,
    // for the '(' at `open` before it: at the ')' that closes that '(' or
    // at white space with the parentheses between balanced; npos when
    // neither comes.
    size_t plainTargetEnd(std::string_view t, size_t open, size_t at);
    // Makes the spans of the delimiters newer than `bottom` (npos: all) and
    // drops those delimiters.
    void emphasis(size_t bottom);
    // Drops the delimiters newer than `bottom` (npos: all).
    void dropDelimsAbove(size_t bottom);
    // Moves the nodes after `from` up to `to`, siblings, under `parent`,
    // which takes their place.
    void adopt(size_t parent, size_t from, size_t to);
    void unlinkDelim(size_t d);
    void write(size_t parent, std::string_view t, size_t first, size_t depth);
    // The bytes of `t` from `start`, `size` of them, less the backslashes of
    // escapes: {start, size} when they hold no backslash, else {i, npos} for
    // the string strings_[i].
    std::pair<size_t, size_t> piece(std::string_view t, size_t start, size_t size);
    std::string_view pieceView(std::string_view t, size_t start, size_t size) const {
        return size == npos ? std::string_view(strings_[start]) : t.substr(start, size);
    }
    // A text node's bytes, added to `buf`.
    void addTextNode(const Node& node, TextRun& buf) const {
        if (node.size == npos) buf.addOwn(strings_[node.start]);
        else if (node.size > 0) buf.add(node.start, node.size);
    }
    // A code span, soft break or hard break under `parent`; a code span's
    // text is pieceView(t, start, size).
    void writeLeaf(size_t parent, Node::Kind kind, std::string_view t, size_t start, size_t size);
    // Adds the node at `k` and what it holds to `buf` as the text it was read
    // from (escapes taken).
    void flatten(size_t k, TextRun& buf);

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
    // The inline reader's working data, reused from text to text.
    std::vector<Node> nodes_;
    size_t head_ = npos, tail_ = npos;  // the top-level nodes
    size_t plainTail_ = npos;           // the last node added by addText(), which has a size
    std::vector<Delim> delims_;
    size_t newestDelim_ = npos;
    std::vector<Bracket> brackets_;
    size_t linksFrom_ = 0;  // brackets_ below this may no longer make links
    std::vector<std::string> strings_;  // targets, alt texts, code with line feeds
    // For targets not in angle brackets: the parentheses open before each
    // byte and where each '(' closes, made for a text on its first target.
    std::vector<uint32_t> parenDepth_, parenClose_;
    bool parensBuilt_ = false;
    size_t spaceFrom_ = npos, spaceAt_ = npos;  // the last search for white space in a target
    size_t titleFrom_ = npos, titleEnd_ = npos;  // the last title looked for: its quote and where it ends
    // Until the first bracket or delimiter of a text, which is all of most
    // texts, what is read is written at once: under `directParent_`, its
    // texts collected in `run_`.
    bool direct_ = false;
    size_t directParent_ = 0;
    TextRun run_{std::string_view()};
    std::string_view block_;
    // A paragraph's lines joined by line feeds, and where its hard breaks are.
    std::string paragraphText_;
    std::vector<size_t> hardBreaks_;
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
    if (end == i + 1) {
        inlines(p, rstrip(lines[i]));
        return end;
    }
    // The lines are read as one text, so that a link or span may go on
    // over a line end: each line without its trailing white space, and a
    // line feed after every line but the last, a hard break after two
    // spaces.
    std::string& text = paragraphText_;
    text.clear();
    hardBreaks_.clear();
    for (size_t k = i; k < end; ++k) {
        text += rstrip(lines[k]);
        if (k + 1 == end) break;
        const std::string_view line = lines[k];
        if (line.size() > 1 && line[line.size() - 1] == ' ' && line[line.size() - 2] == ' ')
            hardBreaks_.push_back(text.size());
        text += '\n';
    }
    inlines(p, text, hardBreaks_);
    return end;
}

void Reader::writeDirect(Node::Kind kind, size_t start, size_t size) {
    if (!run_.empty()) {
        text(directParent_, run_.view());
        run_.clear();
    }
    writeLeaf(directParent_, kind, block_, start, size);
}

void Reader::writeLeaf(size_t parent, Node::Kind kind, std::string_view t, size_t start, size_t size) {
    if (kind == Node::Code)
        sink_.setStrCopy(append(parent, n_.code), n_.text, pieceView(t, start, size));
    else if (kind == Node::SoftBreak)
        text(parent, " ");
    else
        append(parent, n_.linebreak);
}

std::pair<size_t, size_t> Reader::piece(std::string_view t, size_t start, size_t size) {
    const std::string_view s = t.substr(start, size);
    if (s.find('\\') == npos) return {start, size};
    strings_.push_back(unescapePunct(s));
    return {strings_.size() - 1, npos};
}

size_t Reader::openBracket(size_t p, size_t length) {
    keepNodes();
    brackets_.push_back({addNode(Node::Text, p, length), newestDelim_, p + length, length == 2});
    nodes_.back().openAt = p;
    return p + length;
}

void Reader::keepNodes() {
    if (!direct_) return;
    direct_ = false;
    if (!run_.empty()) {
        // A view of the text stays one; only text with escapes is copied.
        const std::string_view v = run_.view();
        if (run_.owned()) {
            strings_.emplace_back(v);
            addNode(Node::Text, strings_.size() - 1, npos);  // the size tells a string
        } else {
            addText(static_cast<size_t>(v.data() - block_.data()), v.size());
        }
        run_.clear();
    }
}

void Reader::unlinkDelim(size_t d) {
    Delim& x = delims_[d];
    if (x.prev != npos) delims_[x.prev].next = x.next;
    if (x.next != npos) delims_[x.next].prev = x.prev;
    else newestDelim_ = x.prev;
}

void Reader::adopt(size_t parent, size_t from, size_t to) {
    Node& p = nodes_[parent];
    const size_t first = nodes_[from].next;
    const size_t last = to;
    const size_t after = nodes_[last].next;
    p.first = first;
    p.last = last;
    nodes_[first].prev = npos;
    nodes_[last].next = npos;
    // The parent takes the place of the nodes right after `from`.
    p.prev = from;
    p.next = after;
    nodes_[from].next = parent;
    if (after != npos) nodes_[after].prev = parent;
    else tail_ = parent;
}

size_t Reader::delimiterRun(std::string_view t, size_t p) {
    const char mark = t[p];
    size_t end = p + 1;
    while (end < t.size() && t[end] == mark) ++end;
    const char before = p > 0 ? t[p - 1] : ' ';
    const char after = end < t.size() ? t[end] : ' ';
    const auto [canOpen, canClose] = flanking(mark, before, after);
    if (!canOpen && !canClose) {  // text, whatever comes
        addText(p, end - p);
        return end;
    }
    keepNodes();
    const size_t node = addNode(Node::Text, p, end - p);
    const size_t d = delims_.size();
    delims_.push_back({node, end - p, end - p, mark, canOpen, canClose, newestDelim_, npos});
    if (newestDelim_ != npos) delims_[newestDelim_].next = d;
    newestDelim_ = d;
    return end;
}

void Reader::emphasis(size_t bottom) {
    if (newestDelim_ == bottom) return;  // no delimiter above the bottom
    // Where the search for an opener stops, by the closer's mark, its
    // run's length modulo 3 and whether it may open: every delimiter
    // below was tried by an earlier closer of the same kind and found
    // nothing, so each delimiter is passed over a bounded number of times.
    std::array<size_t, 12> openersBottom;
    openersBottom.fill(bottom);
    size_t c = bottom == npos ? npos : delims_[bottom].next;
    if (bottom == npos) {
        // The oldest delimiter: walk down from the newest.
        for (size_t d = newestDelim_; d != npos; d = delims_[d].prev) c = d;
    }
    while (c != npos) {
        Delim& closer = delims_[c];
        if (!closer.canClose) {
            c = closer.next;
            continue;
        }
        const size_t kind = (closer.mark == '*' ? 0 : 6) + closer.length % 3 * 2 + closer.canOpen;
        size_t o = closer.prev;
        for (; o != npos && o != bottom && o != openersBottom[kind]; o = delims_[o].prev) {
            const Delim& opener = delims_[o];
            if (!opener.canOpen || opener.mark != closer.mark) continue;
            // A run that may open and close matches none whose length adds
            // up with its own to a multiple of 3, unless both are.
            const bool both = closer.canOpen || opener.canClose;
            if (both && (opener.length + closer.length) % 3 == 0 && (opener.length % 3 != 0 || closer.length % 3 != 0))
                continue;
            break;
        }
        if (o == bottom || o == openersBottom[kind]) o = npos;
        if (o != npos) {
            Delim& opener = delims_[o];
            const size_t use = closer.count >= 2 && opener.count >= 2 ? 2 : 1;
            Node& open = nodes_[opener.node];
            open.size -= use;
            Node& close = nodes_[closer.node];
            const size_t span = nodes_.size();
            Node s;
            s.kind = use == 2 ? Node::Strong : Node::Emphasis;
            s.size = use;
            s.openAt = open.start + open.size;
            s.closeAt = close.start;
            close.start += use;
            close.size -= use;
            opener.count -= use;
            closer.count -= use;
            nodes_.push_back(s);
            adopt(span, opener.node, nodes_[closer.node].prev);
            // The delimiters between are text now.
            delims_[o].next = c;
            delims_[c].prev = o;
            if (delims_[o].count == 0) unlinkDelim(o);
            if (delims_[c].count == 0) {
                const size_t next = delims_[c].next;
                unlinkDelim(c);
                c = next;
            }
            continue;
        }
        openersBottom[kind] = closer.prev;
        const size_t next = closer.next;
        if (!closer.canOpen) unlinkDelim(c);
        c = next;
    }
    // The delimiters above the bottom are done with.
    dropDelimsAbove(bottom);
}

void Reader::dropDelimsAbove(size_t bottom) {
    if (bottom == npos) {
        newestDelim_ = npos;
    } else {
        delims_[bottom].next = npos;
        newestDelim_ = bottom;
    }
}

// The length up to which a target not in angle brackets is found by a scan.
constexpr size_t kShortTarget = 256;

// The bytes that scan looks at: white space and control bytes, which end a
// target, the backslash and parentheses.
constexpr std::array<bool, 256> kTargetStop = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c <= ' '; ++c) t[size_t(c)] = true;
    for (unsigned char c : {'\x7F', '\\', '(', ')'}) t[c] = true;
    return t;
}();

size_t Reader::plainTargetEnd(std::string_view t, size_t open, size_t at) {
    if (!parensBuilt_) {
        // Most targets are short: a scan of a bounded length finds their
        // end. Past that length the tables below answer, made once for the
        // text, so that targets cost time linear in it whatever their shape.
        int depth = 0;
        const size_t stop = std::min(t.size(), at + kShortTarget);
        size_t j = at;
        for (; j < stop; ++j) {
            while (j < stop && !kTargetStop[static_cast<unsigned char>(t[j])]) ++j;
            if (j >= stop) break;
            const unsigned char c = static_cast<unsigned char>(t[j]);
            if (c <= ' ' || c == 0x7F) return depth == 0 ? j : npos;
            if (c == '\\' && j + 1 < t.size()) {
                ++j;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth == 0) return j;
                --depth;
            }
        }
        if (j >= t.size()) return depth == 0 ? t.size() : npos;
    }
    if (t.size() >= ~uint32_t{0}) return npos;
    if (!parensBuilt_) {
        // One pass with a stack of the open '(': the depth before each
        // byte, and for each '(' where it closes. Escaped parentheses count
        // for nothing.
        parensBuilt_ = true;
        parenDepth_.assign(t.size() + 1, 0);
        parenClose_.assign(t.size(), ~uint32_t{0});
        std::vector<uint32_t> open;
        for (size_t i = 0; i < t.size(); ++i) {
            parenDepth_[i] = static_cast<uint32_t>(open.size());
            if (t[i] == '\\' && i + 1 < t.size()) {
                parenDepth_[++i] = static_cast<uint32_t>(open.size());
            } else if (t[i] == '(') {
                open.push_back(static_cast<uint32_t>(i));
            } else if (t[i] == ')' && !open.empty()) {
                parenClose_[open.back()] = static_cast<uint32_t>(i);
                open.pop_back();
            }
        }
        parenDepth_[t.size()] = static_cast<uint32_t>(open.size());
    }
    // The first white space or control byte; the searches start further on
    // as reading goes on.
    if (spaceFrom_ == npos || at < spaceFrom_ || (spaceAt_ != npos && spaceAt_ < at)) {
        spaceFrom_ = at;
        spaceAt_ = at;
        while (spaceAt_ < t.size() && static_cast<unsigned char>(t[spaceAt_]) > ' ' && t[spaceAt_] != 0x7F) ++spaceAt_;
    }
    const size_t space = spaceAt_;
    const uint32_t close = parenClose_[open];
    if (close != ~uint32_t{0} && close < space) return close;
    if (parenDepth_[space] == parenDepth_[at]) return space;
    return npos;
}

bool Reader::linkTarget(std::string_view t, size_t at, Target& target) {
    const size_t n = t.size();
    const auto skipSpace = [&](size_t i) {
        while (i < n && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n')) ++i;
        return i;
    };
    const size_t open = at - 1;  // the '('
    size_t i = skipSpace(at);
    size_t end;
    if (i < n && t[i] == '<') {
        size_t j = i + 1;
        while (j < n && t[j] != '>' && t[j] != '<' && t[j] != '\n') j += t[j] == '\\' && j + 1 < n ? 2 : 1;
        if (j >= n || t[j] != '>') return false;
        target.start = i + 1;
        target.size = j - i - 1;
        end = j + 1;
    } else if (i < n && t[i] == ')') {
        target.start = i;
        target.size = 0;
        end = i;
    } else {
        end = plainTargetEnd(t, open, i);
        if (end == npos || end == i) return false;
        target.start = i;
        target.size = end - i;
    }
    size_t k = skipSpace(end);
    if (k < n && k > end && (t[k] == '"' || t[k] == '\'' || t[k] == '(')) {
        // A title, after white space, is read and left out.
        // Targets that end at the same white space share their title: it
        // is looked for once.
        const char quote = t[k] == '(' ? ')' : t[k];
        size_t j = k + 1;
        if (k == titleFrom_) {
            j = titleEnd_;
        } else {
            while (j < n && t[j] != quote && !(quote == ')' && t[j] == '(')) j += t[j] == '\\' && j + 1 < n ? 2 : 1;
            titleFrom_ = k;
            titleEnd_ = j;
        }
        if (j >= n || t[j] != quote) return false;
        k = skipSpace(j + 1);
    }
    if (k >= n || t[k] != ')') return false;
    target.end = k + 1;
    return true;
}

size_t Reader::closeBracket(std::string_view t, size_t q) {
    const Bracket b = brackets_.back();
    brackets_.pop_back();
    Target target;
    // A link holds no link: once one is made, the brackets before it make
    // none (an image still may).
    const bool active = b.image || brackets_.size() >= linksFrom_;
    linksFrom_ = std::min(linksFrom_, brackets_.size());
    if (!active || q + 1 >= t.size() || t[q + 1] != '(' || !linkTarget(t, q + 2, target)) {
        addText(q, 1);
        return q + 1;
    }
    Node& opener = nodes_[b.node];
    opener.closeAt = q;
    opener.endAt = target.end;
    if (b.image) {
        // The alt text is the bracket's text as written, less escapes; the
        // nodes read from it are dropped.
        opener.next = npos;
        tail_ = b.node;
        opener.kind = Node::Image;
        std::tie(opener.first, opener.last) = piece(t, b.textStart, q - b.textStart);
        std::tie(opener.start, opener.size) = piece(t, target.start, target.size);
        dropDelimsAbove(b.delimBelow);
        return target.end;
    }
    std::tie(opener.start, opener.size) = piece(t, target.start, target.size);
    emphasis(b.delimBelow);
    Node& link = nodes_[b.node];
    link.kind = Node::Link;
    if (link.next != npos) {  // the link takes the nodes after it
        link.first = link.next;
        link.last = tail_;
        nodes_[link.first].prev = npos;
        link.next = npos;
        tail_ = b.node;
    }
    linksFrom_ = brackets_.size();
    return target.end;
}

void Reader::inlines(size_t parent, std::string_view t, const std::vector<size_t>& hardBreaks) {
    backticks_.reset(t);
    nodes_.clear();
    delims_.clear();
    brackets_.clear();
    strings_.clear();
    head_ = tail_ = newestDelim_ = plainTail_ = npos;
    linksFrom_ = 0;
    parensBuilt_ = false;
    spaceFrom_ = spaceAt_ = titleFrom_ = npos;
    direct_ = true;
    directParent_ = parent;
    block_ = t;
    run_.reset(t);
    size_t nextHard = 0;
    const size_t n = t.size();
    size_t p = 0;
    while (p < n) {
        const char c = t[p];
        if (!kInlineSpecial[static_cast<unsigned char>(c)]) {
            const size_t q = plainEnd(t, p + 1);
            addText(p, q - p);
            p = q;
            continue;
        }
        switch (c) {
        case '\\':
            // Any escaped byte is text; a backslash before a line end or
            // at the end is itself.
            if (p + 1 < n && t[p + 1] != '\n') {
                addText(p + 1, 1);
                p += 2;
            } else {
                addText(p++, 1);
            }
            break;
        case '\n': {
            while (nextHard < hardBreaks.size() && hardBreaks[nextHard] < p) ++nextHard;
            const bool hard = nextHard < hardBreaks.size() && hardBreaks[nextHard] == p;
            addNode(hard ? Node::HardBreak : Node::SoftBreak, p, 0);
            ++p;
            break;
        }
        case '`': {
            size_t end = p + 1;
            while (end < n && t[end] == '`') ++end;
            if (end == n) {  // a run that ends the text is literal
                addText(p, n - p);
                p = n;
                break;
            }
            // The run opens a code span when a later run has its length;
            // otherwise its first backtick is literal and the rest of the
            // run is tried the same way.
            const auto [open, close] = backticks_.close(p, end, n);
            if (open > p) addText(p, open - p);
            p = end;
            if (close == npos) break;
            std::string_view content = t.substr(end, close - end);
            const bool lines = content.find('\n') != npos;
            const auto space = [&](char ch) { return ch == ' ' || ch == '\n'; };
            if (content.size() > 1 && space(content.front()) && space(content.back()) &&
                content.find_first_not_of(" \n") != npos)
                content = content.substr(1, content.size() - 2);
            size_t code;
            if (lines) {
                // Line ends in a code span are spaces.
                std::string& s = strings_.emplace_back(content);
                std::replace(s.begin(), s.end(), '\n', ' ');
                code = addNode(Node::Code, strings_.size() - 1, npos);  // the size tells a string
            } else {
                code = addNode(Node::Code, static_cast<size_t>(content.data() - t.data()), content.size());
            }
            p = close + (end - open);
            if (code != npos) {
                nodes_[code].openAt = open;
                nodes_[code].endAt = p;
            }
            break;
        }
        case '!':
            if (p + 1 < n && t[p + 1] == '[') {
                p = openBracket(p, 2);
            } else {
                addText(p++, 1);
            }
            break;
        case '[':
            p = openBracket(p, 1);
            break;
        case ']':
            if (brackets_.empty()) {  // no bracket to close: text
                addText(p++, 1);
                break;
            }
            p = closeBracket(t, p);
            break;
        default:  // '*' or '_'
            p = delimiterRun(t, p);
            break;
        }
    }
    if (direct_) {
        if (!run_.empty()) text(parent, run_.view());
        direct_ = false;
        return;
    }
    emphasis(npos);
    write(parent, t, head_, 0);
}

// Writes the nodes from `first` on, and what they hold, as elements under
// `parent`, a span or link at `depth`; texts side by side are one. Spans and
// links nested deeper than kMaxMarkdownInlineDepth are text.
void Reader::write(size_t parent, std::string_view t, size_t first, size_t depth) {
    TextRun buf(t);
    const auto flush = [&] {
        if (buf.empty()) return;
        text(parent, buf.view());
        buf.clear();
    };
    for (size_t k = first; k != npos; k = nodes_[k].next) {
        const Node& node = nodes_[k];
        if (node.kind == Node::Text) {
            addTextNode(node, buf);
            continue;
        }
        const bool container = node.kind == Node::Emphasis || node.kind == Node::Strong || node.kind == Node::Link;
        if (container && depth >= kMaxMarkdownInlineDepth) {
            flatten(k, buf);
            continue;
        }
        flush();
        switch (node.kind) {
        case Node::Code:
        case Node::SoftBreak:
        case Node::HardBreak:
            writeLeaf(parent, node.kind, t, node.start, node.size);
            break;
        case Node::Emphasis:
        case Node::Strong:
            write(append(parent, node.kind == Node::Strong ? n_.strong : n_.emphasis), t, node.first, depth + 1);
            break;
        case Node::Link: {
            const size_t link = append(parent, n_.link);
            sink_.setStrCopy(link, n_.href, pieceView(t, node.start, node.size));
            write(link, t, node.first, depth + 1);
            break;
        }
        case Node::Image: {
            const size_t image = append(parent, n_.image);
            sink_.setStrCopy(image, n_.alt, pieceView(t, node.first, node.last));
            sink_.setStrCopy(image, n_.src, pieceView(t, node.start, node.size));
            break;
        }
        case Node::Text:
            break;
        }
    }
    flush();
}

void Reader::flatten(size_t k, TextRun& buf) {
    // Open spans and links: the next node to add, and the text that closes them.
    struct Open {
        size_t next;
        size_t closeAt, closeSize;
    };
    std::vector<Open> open{{k, 0, 0}};
    bool top = true;
    while (!open.empty()) {
        Open& o = open.back();
        if (o.next == npos) {
            if (o.closeSize > 0) buf.add(o.closeAt, o.closeSize);
            open.pop_back();
            continue;
        }
        const Node& node = nodes_[o.next];
        o.next = top ? npos : node.next;
        top = false;
        switch (node.kind) {
        case Node::Text:
            addTextNode(node, buf);
            break;
        case Node::Code:
        case Node::Image:
            buf.add(node.openAt, node.endAt - node.openAt);
            break;
        case Node::SoftBreak:
        case Node::HardBreak:
            buf.addOwn(" ");
            break;
        case Node::Emphasis:
        case Node::Strong:
            buf.add(node.openAt, node.size);
            open.push_back({node.first, node.closeAt, node.size});
            break;
        case Node::Link:
            buf.add(node.openAt, 1);
            open.push_back({node.first, node.closeAt, node.endAt - node.closeAt});
            break;
        }
    }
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
    size_t n = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen counts of one byte each, added up every 255 blocks, before
    // they could overflow.
    while (bytes.size() - i >= 16) {
        __m128i counts = _mm_setzero_si128();
        for (size_t blocks = 0; blocks < 255 && bytes.size() - i >= 16; ++blocks, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
            const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_or_si128(is('\\'), is('`')), is('!')),
                                             _mm_or_si128(_mm_or_si128(is('['), is('*')), is('_')));
            counts = _mm_sub_epi8(counts, hit);  // a hit is -1
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        n += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    // Comparisons rather than a table look-up, so that the loop runs on
    // whole vectors of bytes.
    for (const char c : bytes.substr(i))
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
