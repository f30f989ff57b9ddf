// Reading Markdown: md4c parses the input as CommonMark with GitHub's
// tables and calls back for every block, span and piece of text it finds;
// the callbacks build the document through a doc::Sink as they come.

#include <md4c.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/codecs/DocBuilder.h"
#include "core/codecs/HtmlEntities.h"
#include "core/codecs/markdown/MarkdownAlerts.h"
#include "core/codecs/markdown/MarkdownAutolinks.h"
#include "core/codecs/markdown/MarkdownCodeIndent.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/markdown/MarkdownDelimiters.h"
#include "core/codecs/markdown/MarkdownEmphasis.h"
#include "core/codecs/markdown/MarkdownFenceTabs.h"
#include "core/codecs/markdown/MarkdownFootnotes.h"
#include "core/codecs/markdown/MarkdownFrontMatter.h"
#include "core/codecs/markdown/MarkdownHtmlBlockTags.h"
#include "core/codecs/markdown/MarkdownHtmlContinuation.h"
#include "core/codecs/markdown/MarkdownInlineHtml.h"
#include "core/codecs/markdown/MarkdownItemEnds.h"
#include "core/codecs/markdown/MarkdownMath.h"
#include "core/codecs/markdown/MarkdownParagraphFences.h"
#include "core/codecs/markdown/MarkdownTables.h"
#include "core/codecs/XmlText.h"
#include "core/model/Value.h"
#include "core/util/ChunkPipe.h"

namespace skelvane::codecs {

namespace {

constexpr size_t npos = ~size_t{0};
// md4c reads CommonMark with GitHub's tables and math spans (of which the
// reader keeps GitHub's, MarkdownMath.h); the reader finds GitHub's links
// from bare addresses itself (MarkdownAutolinks.h), where md4c's own are
// not GitHub's. GitHub's strikethrough and task lists stay text.
constexpr unsigned kMarkdownFlags = MD_FLAG_TABLES | MD_FLAG_LATEXMATHSPANS;
// U+FFFD, which stands for NUL and for references to no character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

using markdown::isAsciiLetter;
using markdown::isDigit;
using markdown::isHexDigit;
using markdown::isSpaceOrTab;

// Appends the text of the entity reference `ref`, which has one of the forms
// "&name;", "&#digits;" and "&#xhexdigits;", as CommonMark reads it: a name
// of the HTML table gives its text, any other name stays as written; a
// number gives its code point, and 0, a surrogate and values above U+10FFFF
// give U+FFFD.
void appendEntity(std::string& out, std::string_view ref) {
    if (ref.size() > 3 && ref[1] == '#') {
        const bool hex = ref[2] == 'x' || ref[2] == 'X';
        uint32_t cp = 0;
        for (size_t i = hex ? 3 : 2; i + 1 < ref.size(); ++i) {
            const char c = ref[i];
            const uint32_t d = isDigit(c) ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
            if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + d;  // past it the value no longer matters
        }
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) out += kReplacement;
        else xmltext::appendUtf8(out, cp);
        return;
    }
    const std::string_view text = ref.size() > 2 ? html::namedReference(ref.substr(1, ref.size() - 2)) : "";
    out += text.empty() ? ref : text;
}

// The length of the entity reference that `s` begins with, in the forms
// CommonMark reads (a name of a letter and up to 47 letters and digits, 1
// to 7 decimal digits, 1 to 6 hexadecimal digits, then ';'), or 0.
size_t entityAt(std::string_view s) noexcept {
    size_t i = 1;
    size_t most;
    bool (*digit)(char) noexcept;
    if (s.size() > 2 && s[1] == '#') {
        const bool hex = s[2] == 'x' || s[2] == 'X';
        i = hex ? 3 : 2;
        most = hex ? 6 : 7;
        digit = hex ? isHexDigit : isDigit;
    } else {
        if (s.size() < 2 || !isAsciiLetter(s[1])) return 0;
        most = 48;
        digit = [](char c) noexcept { return isDigit(c) || isAsciiLetter(c); };
    }
    const size_t first = i;
    while (i < s.size() && i - first < most && digit(s[i])) ++i;
    return i > first && i < s.size() && s[i] == ';' ? i + 1 : 0;
}

// Appends `s` with every NUL as U+FFFD, as CommonMark reads it: md4c hands
// NULs in code spans and raw HTML over as they are.
void appendWithoutNul(std::string& out, const char* s, size_t n) {
    for (;;) {
        const void* nul = std::memchr(s, 0, n);
        const size_t k = nul ? static_cast<size_t>(static_cast<const char*>(nul) - s) : n;
        out.append(s, k);
        if (!nul) return;
        out += kReplacement;
        s += k + 1;
        n -= k + 1;
    }
}

// Appends `s` as appendWithoutNul() does, with every "\|" as "|": in a table
// cell a backslash keeps a '|' from ending the cell, also in code spans and
// raw HTML, where md4c hands the pair over as written.
void appendCellVerbatim(std::string& out, const char* s, size_t n) {
    size_t from = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (s[i] != '\\' || s[i + 1] != '|') continue;
        appendWithoutNul(out, s + from, i - from);
        from = i + 1;
        ++i;
    }
    appendWithoutNul(out, s + from, n - from);
}

// The text of an attribute md4c hands over (a target, title or info
// text), its backslash escapes already taken, into `out`: entities decoded,
// NUL as U+FFFD.
std::string_view attributeText(const MD_ATTRIBUTE& a, std::string& out) {
    out.clear();
    if (!a.text || a.size == 0) return out;
    // Most attributes are one piece of the input.
    if (a.substr_offsets[1] == a.size && a.substr_types[0] == MD_TEXT_NORMAL) return {a.text, a.size};
    for (size_t k = 0; a.substr_offsets[k] < a.size; ++k) {
        const std::string_view piece(a.text + a.substr_offsets[k], a.substr_offsets[k + 1] - a.substr_offsets[k]);
        switch (a.substr_types[k]) {
        case MD_TEXT_ENTITY:
            appendEntity(out, piece);
            break;
        case MD_TEXT_NULLCHAR:
            out += kReplacement;
            break;
        default:
            out += piece;
            break;
        }
    }
    return out;
}

// A code block's info text, into `out`: md4c leaves the tabs and spaces
// after it.
std::string_view infoText(const MD_ATTRIBUTE& a, std::string& out) {
    std::string_view info = attributeText(a, out);
    while (!info.empty() && isSpaceOrTab(info.back())) info.remove_suffix(1);
    return info;
}

// `s` without its last byte when that is a line feed.
std::string_view withoutFinalLineFeed(std::string_view s) noexcept {
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    return s;
}

// What the reader takes from the detail md4c gives with a block or span: a
// heading's level, an ordered list's start or a fenced code block's fence
// character, and the decoded texts of a
// code block's info, a link's target and title, an image's source and
// title (the title empty when there is none).
struct Detail {
    unsigned number = 0;
    std::string_view first, second;
};

// The detail of a block, its texts decoded into `a` and `b` where they are
// not views of md4c's own.
Detail blockDetail(MD_BLOCKTYPE type, const void* detail, std::string& a) {
    Detail d;
    switch (type) {
    case MD_BLOCK_H:
        d.number = static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level;
        break;
    case MD_BLOCK_OL:
        d.number = static_cast<const MD_BLOCK_OL_DETAIL*>(detail)->start;
        break;
    case MD_BLOCK_CODE: {
        const auto* code = static_cast<const MD_BLOCK_CODE_DETAIL*>(detail);
        d.first = infoText(code->info, a);
        d.number = static_cast<unsigned char>(code->fence_char);
        break;
    }
    default:
        break;
    }
    return d;
}

Detail spanDetail(MD_SPANTYPE type, const void* detail, std::string& a, std::string& b) {
    Detail d;
    const MD_ATTRIBUTE* first = nullptr;
    const MD_ATTRIBUTE* title = nullptr;
    if (type == MD_SPAN_A) {
        const auto* link = static_cast<const MD_SPAN_A_DETAIL*>(detail);
        first = &link->href;
        title = &link->title;
    } else if (type == MD_SPAN_IMG) {
        const auto* img = static_cast<const MD_SPAN_IMG_DETAIL*>(detail);
        first = &img->src;
        title = &img->title;
    }
    if (first) d.first = attributeText(*first, a);
    if (title && title->text && title->size > 0) d.second = attributeText(*title, b);
    return d;
}

// What a piece of text is to an alert's marker.
markdown::AlertReading::Piece alertPiece(MD_TEXTTYPE type) noexcept {
    using Piece = markdown::AlertReading::Piece;
    return type == MD_TEXT_NORMAL                               ? Piece::Text
           : type == MD_TEXT_SOFTBR || type == MD_TEXT_BR ? Piece::LineBreak
                                                               : Piece::Other;
}

// Whether the `n` bytes at `s` lie within `input` (pointers compared with
// std::less_equal, which orders pointers into different objects too).
bool inInput(std::string_view input, const char* s, size_t n) noexcept {
    const std::less_equal<const char*> le;
    return le(input.data(), s) && le(s + n, input.data() + input.size());
}

// The text of a run of inline content, collected from the pieces md4c hands
// over. Pieces that follow each other in the input stay a view of it, so
// that most texts are copied once, into their value; a piece from anywhere
// else (an escape, an entity) makes the text its own. Pieces that are not
// in the input live only as long as their callback, so they are copied.
class TextRun {
public:
    explicit TextRun(std::string_view input) noexcept : input_(input) {}

    bool empty() const noexcept { return owned_ ? buf_.empty() : size_ == 0; }
    void add(const char* s, size_t n) {
        if (!owned_) {
            if (size_ == 0 && inInput(input_, s, n)) {
                start_ = s;
                size_ = n;
                return;
            }
            if (size_ != 0 && s == start_ + size_) {  // then in the input too
                size_ += n;
                return;
            }
        }
        own().append(s, n);
    }
    // The text as a string of its own, to append to.
    std::string& own() {
        if (!owned_) {
            buf_.assign(start_, size_);
            owned_ = true;
        }
        return buf_;
    }
    std::string_view view() const noexcept { return owned_ ? std::string_view(buf_) : std::string_view(start_, size_); }
    // Drops the spaces and tabs it ends with.
    void trimEnd() noexcept {
        if (owned_) {
            while (!buf_.empty() && isSpaceOrTab(buf_.back())) buf_.pop_back();
        } else {
            while (size_ > 0 && isSpaceOrTab(start_[size_ - 1])) --size_;
        }
    }
    // Drops its last `k` bytes.
    void dropEnd(size_t k) noexcept {
        if (owned_) buf_.resize(buf_.size() - k);
        else size_ -= k;
    }
    void clear() noexcept {
        buf_.clear();
        owned_ = false;
        size_ = 0;
    }

private:
    std::string_view input_;
    const char* start_ = nullptr;
    size_t size_ = 0;
    bool owned_ = false;
    std::string buf_;
};

// A piece of text that a recorded callback hands over: a view of the
// input, or of its chunk's store when md4c made the text itself (a decoded
// attribute, a line feed or indentation of its own).
// Offsets and sizes fit in 32 bits: only inputs below 2 GiB are parsed so,
// and a chunk's store is sent on before it holds much more than 1 MiB.
struct Piece {
    uint32_t at = 0;
    uint32_t size = 0;
};

// One md4c callback, recorded on the parsing thread for the building
// thread to run.
struct Event {
    enum Kind : uint8_t { EnterBlock, LeaveBlock, EnterSpan, LeaveSpan, Text };
    Kind kind;
    uint8_t type;     // its MD_BLOCKTYPE, MD_SPANTYPE or MD_TEXTTYPE
    uint8_t stored;   // bit 0: `first` is in the store; bit 1: `second` is
    unsigned number;  // Detail::number
    Piece first;      // Detail::first, or the text
    Piece second;     // Detail::second
};

struct EventChunk {
    std::vector<Event> events;
    std::string store;

    // Sent on when it holds this many events or stored bytes.
    static constexpr size_t kEvents = 4096;
    static constexpr size_t kStoreBytes = 1 << 20;

    bool full() const noexcept { return events.size() >= kEvents || store.size() >= kStoreBytes; }
    std::string_view view(const Piece& p, bool stored, std::string_view input) const noexcept {
        return {(stored ? store.data() : input.data()) + p.at, p.size};
    }
    void clear() noexcept {
        events.clear();
        store.clear();
    }
};

using EventPipe = util::ChunkPipe<EventChunk>;

// Runs md4c over the input on the thread that calls run() and sends every
// callback, recorded, down the pipe; stops when the reader stops taking.
class Recorder {
public:
    Recorder(std::string_view input, EventPipe& pipe) : input_(input), pipe_(pipe) {}

    void run() noexcept {
        try {
            chunk_ = pipe_.fresh();
            static const MD_PARSER p = parser();
            // The input is a std::string's bytes, which a NUL follows: md4c
            // 0.4.8 reads a byte past the end of its input on some texts.
            rc_ = md_parse(input_.data(), static_cast<MD_SIZE>(input_.size()), &p, this);
            if (rc_ == 0 && chunk_ && !chunk_->events.empty()) pipe_.send(std::move(chunk_));
        } catch (...) {
            error_ = std::current_exception();
        }
        pipe_.finish();
    }
    // After run(): md4c's result, and what a callback threw.
    int result() const noexcept { return rc_; }
    std::exception_ptr error() const noexcept { return error_; }

private:
    static MD_PARSER parser() {
        MD_PARSER p{};
        p.abi_version = 0;
        p.flags = kMarkdownFlags;
        p.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
            Recorder& r = *static_cast<Recorder*>(self);
            return r.guarded([&] { return r.add(Event::EnterBlock, type, blockDetail(type, detail, r.a_)); });
        };
        p.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
            Recorder& r = *static_cast<Recorder*>(self);
            return r.guarded([&] { return r.add(Event::LeaveBlock, type, {}); });
        };
        p.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
            Recorder& r = *static_cast<Recorder*>(self);
            return r.guarded([&] { return r.add(Event::EnterSpan, type, spanDetail(type, detail, r.a_, r.b_)); });
        };
        p.leave_span = [](MD_SPANTYPE type, void*, void* self) {
            Recorder& r = *static_cast<Recorder*>(self);
            return r.guarded([&] { return r.add(Event::LeaveSpan, type, {}); });
        };
        p.text = [](MD_TEXTTYPE type, const MD_CHAR* s, MD_SIZE n, void* self) {
            Recorder& r = *static_cast<Recorder*>(self);
            Detail d;
            d.first = std::string_view(s, n);
            return r.guarded([&] { return r.add(Event::Text, type, d); });
        };
        return p;
    }

    // Nonzero stops md4c: the reader took no more, or recording failed.
    template <class F>
    int guarded(F&& f) noexcept {
        try {
            return f() ? 0 : 1;
        } catch (...) {
            error_ = std::current_exception();
            return 1;
        }
    }

    // The piece of `s`; sets `stored` when it had to be stored.
    Piece piece(std::string_view s, uint8_t& stored, uint8_t bit) {
        if (inInput(input_, s.data(), s.size()))
            return {static_cast<uint32_t>(s.data() - input_.data()), static_cast<uint32_t>(s.size())};
        stored |= bit;
        const Piece p{static_cast<uint32_t>(chunk_->store.size()), static_cast<uint32_t>(s.size())};
        chunk_->store.append(s);
        return p;
    }
    // False when the reader has stopped taking (md4c may call once more
    // after a callback asked it to stop).
    bool add(Event::Kind kind, int type, const Detail& d) {
        if (!chunk_) return false;
        Event& e = chunk_->events.emplace_back();
        e.kind = kind;
        e.type = static_cast<uint8_t>(type);
        e.stored = 0;
        e.number = d.number;
        e.first = piece(d.first, e.stored, 1);
        if (!d.second.empty()) e.second = piece(d.second, e.stored, 2);
        if (!chunk_->full()) return true;
        if (!pipe_.send(std::move(chunk_))) return false;
        chunk_ = pipe_.fresh();
        return true;
    }

    std::string_view input_;
    EventPipe& pipe_;
    std::unique_ptr<EventChunk> chunk_;
    std::string a_, b_;  // decoded attributes
    int rc_ = 0;
    std::exception_ptr error_;
};

// Builds the document from md4c's callbacks. Elements go straight into the
// document through a doc::Sink: each is the anonymous child "[n]" that
// Builder::append would add.
class Reader {
public:
    // md4c parses `parsed`, a copy of `input` (or `input` itself) that
    // differs in the names of a few tags (MarkdownHtmlBlockTags.h); every
    // piece it hands back is taken from `input`, at the same offset.
    // `inserted`: the offsets of the bytes in `input` that the reader put
    // in (see MathSpans).
    Reader(std::string_view input, std::string_view parsed, size_t elements, const std::vector<size_t>& inserted)
        : input_(input),
          parsed_(parsed),
          sink_(elements, input.size()),
          run_(input),
          odd_(input),
          codeIndent_(input, fenceTabs_),
          continuation_(input),
          itemEnds_(input),
          alerts_(input, sink_, n_),
          math_(input, inserted) {
        frames_.reserve(64);
    }

    // The front matter that preceded the input, as the first block.
    void frontMatter(std::string_view text) {
        sink_.setStrCopy(append(doc::Sink::root(), n_.frontMatter), n_.text, text);
    }
    // The tabs after fences that markdown::spaceOutFenceTabs() took out of
    // the input, to be put back into the texts of code and HTML.
    void fenceTabs(std::vector<size_t> tabs) noexcept { fenceTabs_ = std::move(tabs); }
    // The footnote definitions marked in the input (MarkdownFootnotes.h).
    void footnotes(const markdown::FootnotesText& notes) noexcept { notes_ = &notes; }

    // Parses the input; true when the document is whole. Rethrows what a
    // callback threw. An input of at least kPipelineBytes is parsed on a
    // thread of its own while this one builds the document, when
    // `pipelined` and a thread can be had.
    bool parse(bool pipelined);
    Document take() { return sink_.take(); }
    // The spans md4c paired against the rule of three.
    const markdown::OddPairs& oddPairs() const noexcept { return odd_; }
    // Where lines that go on with a paragraph begin, on which md4c began an
    // HTML block (see MarkdownHtmlContinuation.h).
    const std::vector<size_t>& htmlContinuations() const noexcept { return continuation_.escapes(); }
    // The '$' of math spans md4c found that GitHub does not read as math.
    const std::vector<size_t>& mathEscapes() const noexcept { return math_.escapes(); }
    // In the last reading, such spans are text as written.
    void lastReading() noexcept { lastReading_ = true; }
    // The '<' of lines that go on with a paragraph, escaped so that md4c
    // begins no HTML block there (see htmlContinuations()), in increasing
    // order: inline HTML that one begins is read as such.
    void htmlTags(std::vector<size_t> tags) noexcept { htmlTags_ = std::move(tags); }
    // Where md4c is handed a letter for the white space before a fence that
    // goes on with a paragraph (MarkdownParagraphFences.h), in increasing
    // order: in inline content, that byte is passed over.
    void paragraphFences(const std::vector<size_t>& at) noexcept { paragraphFences_ = &at; }
    // Where spaces keep md4c from ending list items early (see
    // MarkdownItemEnds.h).
    const std::vector<size_t>& itemEndSpaces() const noexcept { return itemEnds_.spaces(); }

    // The input sizes for which a parse on its own thread pays for the
    // thread and the recording of its callbacks (and whose recording's
    // offsets fit in 32 bits).
    static constexpr size_t kPipelineBytes = 128 * 1024;
    static constexpr size_t kMostPipelineBytes = size_t{1} << 31;

private:
    // What an entered block or span holds, as far as the callbacks care.
    enum class Holds : uint8_t {
        Blocks,    // the document, a quote or item: inline content in it gets a paragraph
        Inlines,   // a paragraph, heading, cell, emphasis, strong element or link
        Verbatim,  // a code block or HTML block: its text is collected
        Other,     // a list, table, table section or row, a thematic break
    };
    struct Frame {
        size_t at;       // the element its content goes into
        Holds holds;
        bool counted;    // a quote or item that counts towards the depth
        bool inlineSpan; // an emphasis, strong element or link that counts towards the inline depth
        bool link;
        bool span;       // an emphasis, strong element or link, built or not
        bool bracket;    // a link whose '[' is counted in brackets_
        bool item;       // a list item
        // The callbacks before it: a link's text is an autolink's when its
        // first callback hands it over (see text()).
        uint64_t entered;
        bool note = false;    // the list of a footnote's content
        bool marker = false;  // the fence that marks a footnote
    };

    friend class Recorder;
    static MD_PARSER parser();
    bool parseHere();
    bool parsePipelined();
    void popSpan() {
        if (frames_.back().inlineSpan) --inlineDepth_;
        frames_.pop_back();
    }
    void endCode() {
        inCode_ = false;
        afterNul_ = false;
        // A code span holds something: md4c hands nothing over for one whose
        // content is a line ending alone, which reads as a space.
        if (verbatim_.empty()) verbatim_ = ' ';
        sink_.setStrCopy(append(codeAt_, n_.code), n_.text, verbatim_);
    }
    // Runs a recorded callback; nonzero to stop.
    int replay(const Event& e, const EventChunk& chunk);
    // Runs a callback: an exception cannot pass through md4c, so it is kept
    // for parse() to rethrow and the parse is stopped; so is a parse whose
    // document will be refused. Nonzero to stop.
    template <class F>
    int guarded(F&& f) noexcept {
        ++callbacks_;
        try {
            f();
        } catch (...) {
            error_ = std::current_exception();
            return 1;
        }
        return sink_.overBudget() ? 1 : 0;
    }

    void enterBlock(MD_BLOCKTYPE type, const Detail& detail);
    void leaveBlock(MD_BLOCKTYPE type);
    void itemText();
    void enterSpan(MD_SPANTYPE type, const Detail& detail);
    void leaveSpan(MD_SPANTYPE type);
    // A math span ends: a "math" element when GitHub reads it as math.
    void endMath();
    // The dollars of a math span, which an alt text keeps as written.
    static std::string_view mathRun(MD_SPANTYPE type) noexcept {
        return type == MD_SPAN_LATEXMATH_DISPLAY ? "$$" : "$";
    }
    // md4c 0.4.8 pairs a '*' or '_' in a link's target or title with a
    // closing mark after the link ("[a](http://x/_a) b_ c"): it leaves a
    // span it never entered and hands the closing marks over as nothing.
    // They are text, as CommonMark reads them. When the leave comes right
    // after a piece of the input (see noteInputEnd()) and the marks stand
    // right after it, they are added to the text; otherwise the leave is
    // passed over.
    void keepUnpairedCloser(MD_SPANTYPE type);
    // Where a piece of the input that the marks of keepUnpairedCloser() may
    // follow ends: text, an entity, inline HTML, a code span's closing run.
    void noteInputEnd(const char* s, size_t n) noexcept {
        if (!inInput(input_, s, n)) return;
        textEnd_ = s + n;
        textCallback_ = callbacks_;
    }
    void noteCodeSpanEnd();
    void text(MD_TEXTTYPE type, const char* s, size_t n);
    // A piece of text of the input outside links: the text and the links
    // GitHub makes of bare URLs and "www." addresses in it; '[' and ']'
    // counted in brackets_.
    void bareText(const char* s, size_t n);
    // Of a piece of text of the input: when it begins at one of htmlTags_
    // with inline HTML, appends that and takes it off the piece, or passes
    // over what md4c hands over of it after the piece (urlUntil_). True when
    // nothing of the piece is left.
    bool escapedTag(const char*& s, size_t& n);
    // Whether the piece of text `s` begins at one of paragraphFences_.
    bool atParagraphFence(const char* s, size_t n) const noexcept;
    // A piece of text of the input: footnote references in it, the rest
    // read by bareText().
    void noteText(const char* s, size_t n);
    // Of a piece of text while a bare URL runs on (urlUntil_): the part past
    // the URL, empty when none. Passes over the spans md4c found in the URL.
    std::string_view pastUrl(MD_TEXTTYPE type, const char* s, size_t n);
    // Where GitHub takes the inline content that holds the byte at `at` of
    // the input to end, as far as a bare address's host name can tell: a
    // cell's end, the end of a paragraph's last line (its white space
    // taken off), or past the line feed of a line that the paragraph goes
    // on after.
    size_t contentEnd(size_t at);
    // Appends a link that GitHub makes of a bare address: `raw` as its text,
    // and `prefix` and `raw` as its target.
    void bareLink(std::string_view raw, std::string_view prefix);
    // Appends to `parent` a link to `prefix` and `text` holding `text`.
    void appendBareLink(size_t parent, std::string_view prefix, std::string_view text);
    // Starts the inline content of a block: no '[' open, no URL running on.
    void beginInlines() noexcept {
        brackets_ = 0;
        urlUntil_ = nullptr;
        passedSpans_ = 0;
        links_ = 0;
        lineStart_ = true;
        contentFrom_ = contentLineEnd_ = contentEnd_ = 0;
    }
    // At the start of a list item: GitHub's check box as an inline "rawHtml"
    // of its markup, and the piece `s` of `n` bytes without it. True when
    // nothing of the piece is left.
    bool taskBox(const char*& s, size_t& n);
    // A piece of an image's content, which goes to its alt text as
    // CommonMark renders it: the plain text, a break as a space.
    void altText(MD_TEXTTYPE type, const char* s, size_t n);

    size_t append(size_t parent, const SharedString& type) { return sink_.append(parent, type); }
    // Whether the text at `s` is an autolink's: the first callback in a
    // link, right after a '<' of the input. Any other link's first text
    // comes right after its '['.
    bool isAutolinkText(const char* s) const noexcept {
        const Frame& f = frames_.back();
        const std::less<const char*> lt;
        return f.link && f.entered + 1 == callbacks_ && lt(input_.data(), s) &&
               lt(s, input_.data() + input_.size()) && s[-1] == '<';
    }
    // The element that inline content goes into now: that of the innermost
    // frame, or, in a frame that holds blocks (an item of a tight list), a
    // paragraph made for it.
    size_t inlineAt() {
        const Frame& f = frames_.back();
        if (f.holds == Holds::Inlines) return f.at;
        if (paragraph_ == npos) paragraph_ = append(f.at, n_.paragraph);
        return paragraph_;
    }
    // Writes the pending text or inline HTML.
    void flush() {
        if (pending_ == Pending::None) return;
        if (pending_ == Pending::Text && links_ == 0 && mailLinksWritten()) return;
        const size_t at = append(inlineAt(), pending_ == Pending::Text ? n_.text : n_.rawHtml);
        sink_.setStrCopy(at, n_.text, run_.view());
        run_.clear();
        pending_ = Pending::None;
    }
    // Of the pending text outside links: when GitHub links email addresses
    // in it, the text and those links are written, and true returned.
    bool mailLinksWritten() {
        const std::string_view t = run_.view();
        if (inlineDepth_ >= kMaxMarkdownInlineDepth || t.find('@') == std::string_view::npos) return false;
        const std::vector<markdown::BareLink> links = markdown::mailLinks(t);
        if (links.empty()) return false;
        const size_t up = inlineAt();
        size_t from = 0;
        for (const markdown::BareLink& l : links) {
            if (l.begin > from) sink_.setStrCopy(append(up, n_.text), n_.text, t.substr(from, l.begin - from));
            const std::string_view address = t.substr(l.begin, l.end - l.begin);
            appendBareLink(up, l.mailto ? "mailto:" : "", address);
            from = l.end;
        }
        if (from < t.size()) sink_.setStrCopy(append(up, n_.text), n_.text, t.substr(from));
        run_.clear();
        pending_ = Pending::None;
        return true;
    }
    // Before a block begins or ends: the pending text is written and the
    // paragraph made for inline content in an item is done.
    void endInlines() {
        flush();
        paragraph_ = npos;
    }
    void addText(const char* s, size_t n) {
        math_.text(s, n);
        if (pending_ == Pending::Html) flush();
        if (trimLead_) {
            // A heading's text begins after its white space.
            while (n > 0 && isSpaceOrTab(*s)) ++s, --n;
            if (n == 0) return;
        }
        pending_ = Pending::Text;
        if (std::memchr(s, 0, n)) {
            // md4c hands a NUL of a bare address's text over as it is.
            rawTail_ = false;
            appendWithoutNul(run_.own(), s, n);
            return;
        }
        rawTail_ = true;
        run_.add(s, n);
    }
    std::string& ownText() {
        if (pending_ == Pending::Html) flush();
        pending_ = Pending::Text;
        rawTail_ = false;
        return run_.own();
    }
    // Drops the spaces and tabs that end the pending text when they are
    // white space of the input at the end of a line, which CommonMark strips
    // (md4c leaves tabs).
    void trimLineEnd() {
        if (pending_ != Pending::Text || !rawTail_) return;
        run_.trimEnd();
        if (run_.empty()) pending_ = Pending::None;
    }

    // The piece `s` as `input_` holds it, when md4c handed it over from
    // `parsed_`.
    std::string_view asWritten(std::string_view s) const noexcept {
        if (parsed_.data() == input_.data() || !inInput(parsed_, s.data(), s.size())) return s;
        return input_.substr(static_cast<size_t>(s.data() - parsed_.data()), s.size());
    }
    Detail asWritten(Detail d) const noexcept {
        d.first = asWritten(d.first);
        d.second = asWritten(d.second);
        return d;
    }

    std::string_view input_;
    std::string_view parsed_;
    const doc::Names n_;
    doc::Sink sink_;
    std::exception_ptr error_;
    uint64_t callbacks_ = 0;
    std::vector<Frame> frames_;
    size_t depth_ = 0;        // quotes and items built around the content
    size_t inlineDepth_ = 0;  // emphasis, strong elements and links built around it
    size_t paragraph_ = npos;  // the paragraph made for inline content in an item
    // The text or inline HTML not yet written, which goes into inlineAt().
    enum class Pending : uint8_t { None, Text, Html };
    Pending pending_ = Pending::None;
    TextRun run_;
    bool rawTail_ = false;   // the pending text ends with a piece of the input as written
    // Where the last piece of the input that marks may follow ended (see
    // noteInputEnd()), and its callback.
    const char* textEnd_ = nullptr;
    uint64_t textCallback_ = 0;
    bool trimLead_ = false;  // nothing of a heading's content has come yet
    markdown::OddPairs odd_;
    // md4c hands over inline HTML that spans lines in pieces with a piece
    // "\n" between them: after that piece the next one goes on the element.
    bool htmlGoesOn_ = false;
    // A code span's text, or a code or HTML block's.
    std::string verbatim_;
    std::string attr_, attr2_;  // attributes' texts, decoded
    std::string bareText_, bareHref_;  // a bare address's link (see bareLink())
    bool inCode_ = false;
    // md4c hands a NUL in a code or HTML block over twice: as a NUL piece
    // and again as the first byte of the next piece. Whether a NUL piece
    // came last.
    bool afterNul_ = false;
    bool inCell_ = false;  // in a table cell
    size_t codeAt_ = 0;  // where the code span goes
    const char* codeEnd_ = nullptr;  // where the code span's last piece of the input ended
    // The image being read (images in its content are part of its alt text)
    // and how many images deep the reading is.
    size_t image_ = 0;
    size_t imageDepth_ = 0;
    std::string alt_;
    bool tableHead_ = false;
    // Nothing of a list item's content has come yet: GitHub's check box may
    // begin it (see taskBox()).
    bool itemStart_ = false;
    size_t taskSkip_ = 0;  // bytes of a check box still to pass over
    std::vector<size_t> fenceTabs_;
    std::string withTabs_;
    // The white space at the edges of the lines of the code or HTML block
    // being read.
    markdown::CodeIndent codeIndent_;
    bool inVerbatimBlock_ = false;
    // GitHub's links from bare addresses (see bareText()): the '[' of the
    // inline content read so far that no ']' has closed, md4c's links
    // around the text, and whether nothing of the current line of inline
    // content has come yet.
    size_t brackets_ = 0;
    size_t links_ = 0;
    bool lineStart_ = false;
    // Where a bare URL that runs past the piece of text it began in ends:
    // what md4c hands over before it is the URL's (spans it found there
    // are passed over, `passedSpans_` of them still open).
    const char* urlUntil_ = nullptr;
    const char* urlAt_ = nullptr;  // where the URL's bytes handed over so far end
    size_t passedSpans_ = 0;
    bool tagRunsOn_ = false;  // urlUntil_ is the end of inline HTML (see escapedTag())
    // The end of the inline content of the line or cell last looked up
    // (see contentEnd()), and where that line or cell begins.
    size_t contentFrom_ = 0;
    size_t contentLineEnd_ = 0;  // where that line or cell ends
    size_t contentEnd_ = 0;
    bool inHeading_ = false;
    markdown::HtmlContinuation continuation_;
    // A paragraph or heading, or a fenced code block right in a list item,
    // and where its first piece of the input begins and its last ends;
    // whether it is right in a list item, and whether the leaf block before
    // it was a code or HTML block (leafVerbatim_: the leaf block last left).
    bool itemBlock_ = false;
    bool itemBlockInItem_ = false;
    bool itemAfterVerbatim_ = false;
    bool leafVerbatim_ = false;
    std::pair<size_t, size_t> itemPieces_{npos, npos};
    // Text right in a list item (of a tight list, which md4c hands without
    // paragraphs), and where its first piece begins and its last ends.
    bool inItemText_ = false;
    std::pair<size_t, size_t> itemTextPieces_{npos, npos};
    std::vector<size_t> htmlTags_;
    const std::vector<size_t>* paragraphFences_ = nullptr;
    size_t nextTag_ = 0;  // the first of htmlTags_ not passed yet
    markdown::ItemEnds itemEnds_;
    // GitHub's alerts among the quotes at the top level.
    markdown::AlertReading alerts_;
    const markdown::FootnotesText* notes_ = nullptr;
    const markdown::FootnoteNames noteNames_;
    // The footnote whose list md4c enters next, after its fence.
    size_t noteAhead_ = npos;
    // The math span being read (see MarkdownMath.h), and where it goes.
    markdown::MathSpans math_;
    bool inMath_ = false;
    bool lastReading_ = false;
    const SharedString mathName_{"math"}, delimiterName_{"delimiter"};
    size_t mathAt_ = 0;
    std::string mathText_;
};

MD_PARSER Reader::parser() {
    MD_PARSER p{};
    p.abi_version = 0;
    p.flags = kMarkdownFlags;
    p.enter_block = [](MD_BLOCKTYPE type, void* detail, void* self) {
        Reader& r = *static_cast<Reader*>(self);
        return r.guarded([&] { r.enterBlock(type, r.asWritten(blockDetail(type, detail, r.attr_))); });
    };
    p.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
        Reader& r = *static_cast<Reader*>(self);
        return r.guarded([&] { r.leaveBlock(type); });
    };
    p.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
        Reader& r = *static_cast<Reader*>(self);
        return r.guarded([&] { r.enterSpan(type, r.asWritten(spanDetail(type, detail, r.attr_, r.attr2_))); });
    };
    p.leave_span = [](MD_SPANTYPE type, void*, void* self) {
        Reader& r = *static_cast<Reader*>(self);
        return r.guarded([&] { r.leaveSpan(type); });
    };
    p.text = [](MD_TEXTTYPE type, const MD_CHAR* s, MD_SIZE n, void* self) {
        Reader& r = *static_cast<Reader*>(self);
        return r.guarded([&] { r.text(type, r.asWritten({s, n}).data(), n); });
    };
    return p;
}

bool Reader::parse(bool pipelined) {
    const bool onTwo = pipelined && input_.size() >= kPipelineBytes && input_.size() < kMostPipelineBytes;
    const bool whole = onTwo ? parsePipelined() : parseHere();
    if (error_) std::rethrow_exception(error_);
    return whole;
}

bool Reader::parseHere() {
    static const MD_PARSER p = parser();
    // md4c 0.4.8 reads a byte past the end of its input on some texts (and
    // scans some runs up to a NUL): what it parses is a std::string's
    // bytes, which a NUL follows.
    const int rc = md_parse(parsed_.data(), static_cast<MD_SIZE>(parsed_.size()), &p, this);
    if (error_ || sink_.overBudget()) return false;
    // md4c fails on its own only when it runs out of memory.
    if (rc != 0) throw std::bad_alloc();
    return true;
}

bool Reader::parsePipelined() {
    EventPipe pipe;
    // The recording's pieces are offsets, which replay() takes from input_.
    Recorder recorder(parsed_, pipe);
    std::thread parsing;
    try {
        parsing = std::thread([&recorder] { recorder.run(); });
    } catch (const std::system_error&) {
        return parseHere();  // no thread to be had
    }
    bool stopped = false;
    {
        // The parsing thread is stopped and joined however the building ends.
        struct Join {
            EventPipe& pipe;
            std::thread& thread;
            ~Join() {
                pipe.stop();
                thread.join();
            }
        } join{pipe, parsing};
        while (std::unique_ptr<EventChunk> chunk = pipe.receive()) {
            for (const Event& e : chunk->events) {
                if (replay(e, *chunk) != 0) {
                    stopped = true;
                    break;
                }
            }
            pipe.recycle(std::move(chunk));
            if (stopped) break;
            // md4c is the slower side: what take() would index at the end
            // is indexed while the next chunk comes.
            sink_.indexSoFar();
        }
    }
    if (error_ || sink_.overBudget()) return false;
    if (recorder.error()) std::rethrow_exception(recorder.error());
    if (recorder.result() != 0) throw std::bad_alloc();  // md4c ran out of memory
    return true;
}

int Reader::replay(const Event& e, const EventChunk& chunk) {
    return guarded([&] {
        const auto detail = [&] {
            return Detail{e.number, chunk.view(e.first, e.stored & 1, input_), chunk.view(e.second, e.stored & 2, input_)};
        };
        switch (e.kind) {
        case Event::EnterBlock:
            enterBlock(static_cast<MD_BLOCKTYPE>(e.type), detail());
            break;
        case Event::LeaveBlock:
            leaveBlock(static_cast<MD_BLOCKTYPE>(e.type));
            break;
        case Event::EnterSpan:
            enterSpan(static_cast<MD_SPANTYPE>(e.type), detail());
            break;
        case Event::LeaveSpan:
            leaveSpan(static_cast<MD_SPANTYPE>(e.type));
            break;
        case Event::Text: {
            const std::string_view t = chunk.view(e.first, e.stored & 1, input_);
            text(static_cast<MD_TEXTTYPE>(e.type), t.data(), t.size());
            break;
        }
        }
    });
}

void Reader::enterBlock(MD_BLOCKTYPE type, const Detail& detail) {
    endInlines();
    beginInlines();
    odd_.endBlock();
    math_.endBlock();
    itemStart_ = type == MD_BLOCK_LI || (type == MD_BLOCK_P && itemStart_);
    taskSkip_ = 0;
    const bool waitingParagraph = alerts_.blockBegins(type == MD_BLOCK_P);
    const size_t up = frames_.empty() ? doc::Sink::root() : frames_.back().at;
    Frame f{up, Holds::Other, false, false, false, false, false, false, callbacks_};
    // Paragraphs and headings, and fenced code blocks and thematic breaks
    // right in a list item, are followed for markdown::ItemEnds.
    const bool inItem = !frames_.empty() && frames_.back().item;
    itemText();
    inItemText_ = type == MD_BLOCK_LI;
    itemBlock_ = type == MD_BLOCK_H || type == MD_BLOCK_P || (inItem && type == MD_BLOCK_CODE && detail.number != 0);
    itemBlockInItem_ = inItem;
    itemAfterVerbatim_ = leafVerbatim_;
    itemPieces_ = {npos, npos};
    if (type == MD_BLOCK_HR) itemEnds_.thematicBreak(inItem, leafVerbatim_);
    const size_t note = std::exchange(noteAhead_, npos);
    if (note != npos && (type == MD_BLOCK_UL || type == MD_BLOCK_OL)) {
        // The list of a footnote's content: the footnote, its one item
        // the footnote's blocks.
        f.note = true;
        if (depth_ < kMaxMarkdownDepth) {
            f.at = append(up, noteNames_.footnote);
            sink_.setStrCopy(f.at, noteNames_.label, notes_->labels[note]);
            f.counted = true;
            ++depth_;
        }
        frames_.push_back(f);
        return;
    }
    if (type == MD_BLOCK_LI && frames_.back().note) {
        itemStart_ = false;
        f.holds = Holds::Blocks;
        frames_.push_back(f);
        return;
    }
    if (type == MD_BLOCK_CODE && notes_ && (noteAhead_ = notes_->definitionOf(detail.first)) != npos) {
        f.marker = true;
        frames_.push_back(f);
        return;
    }
    switch (type) {
    case MD_BLOCK_DOC:
        f.holds = Holds::Blocks;
        break;
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
        // A list is made when its items can be, and then it holds items only.
        if (depth_ < kMaxMarkdownDepth) {
            f.at = append(up, n_.list);
            const bool ordered = type == MD_BLOCK_OL;
            sink_.setBool(f.at, n_.ordered, ordered);
            const unsigned start = ordered ? detail.number : 1;
            if (start != 1) sink_.put(f.at, n_.start, doc::int32Value(static_cast<int32_t>(start)));
        }
        break;
    case MD_BLOCK_QUOTE:
    case MD_BLOCK_LI:
        // Past the deepest level, a quote's or item's content goes into the
        // deepest quote or item.
        f.holds = Holds::Blocks;
        f.item = type == MD_BLOCK_LI;
        if (depth_ < kMaxMarkdownDepth) {
            f.at = append(up, type == MD_BLOCK_QUOTE ? n_.blockquote : n_.item);
            f.counted = true;
            ++depth_;
            if (type == MD_BLOCK_QUOTE) alerts_.quoteBegins(f.at, frames_.size() == 1);
        }
        break;
    case MD_BLOCK_HR:
        append(up, n_.thematicBreak);
        break;
    case MD_BLOCK_H:
        f.at = append(up, n_.heading);
        f.holds = Holds::Inlines;
        trimLead_ = true;
        inHeading_ = true;
        sink_.put(f.at, n_.level, doc::int32Value(static_cast<int32_t>(detail.number)));
        break;
    case MD_BLOCK_CODE:
        f.at = append(up, n_.codeblock);
        f.holds = Holds::Verbatim;
        sink_.setStrCopy(f.at, n_.language, detail.first);
        verbatim_.clear();
        codeIndent_.begin();
        inVerbatimBlock_ = true;
        break;
    case MD_BLOCK_HTML:
        f.at = append(up, n_.rawHtml);
        f.holds = Holds::Verbatim;
        verbatim_.clear();
        codeIndent_.begin();
        continuation_.begin();
        inVerbatimBlock_ = true;
        break;
    case MD_BLOCK_P:
        // One that may begin with an alert's marker is made at its content.
        if (!waitingParagraph) f.at = append(up, n_.paragraph);
        f.holds = Holds::Inlines;
        break;
    case MD_BLOCK_TABLE:
        f.at = append(up, n_.table);
        break;
    case MD_BLOCK_THEAD:
    case MD_BLOCK_TBODY:
        tableHead_ = type == MD_BLOCK_THEAD;
        break;
    case MD_BLOCK_TR:
        f.at = append(up, n_.tablerow);
        if (tableHead_) sink_.setBool(f.at, n_.header, true);
        break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD:
        f.at = append(up, n_.tablecell);
        f.holds = Holds::Inlines;
        inCell_ = true;
        break;
    }
    frames_.push_back(f);
}

// Text right in a list item ends: it is a leaf block for markdown::ItemEnds.
void Reader::itemText() {
    if (itemTextPieces_.first == npos) return;
    itemEnds_.leaf(itemTextPieces_.first, itemTextPieces_.second, true);
    leafVerbatim_ = false;
    itemTextPieces_ = {npos, npos};
}

void Reader::leaveBlock(MD_BLOCKTYPE type) {
    itemText();
    inItemText_ = false;
    if (type == MD_BLOCK_H && itemPieces_.first == npos) itemEnds_.emptyHeading(itemBlock_ && itemBlockInItem_);
    if (itemBlock_ && itemPieces_.first != npos) {
        if (type == MD_BLOCK_H)
            itemEnds_.heading(itemPieces_.first, itemPieces_.second, itemBlockInItem_, itemAfterVerbatim_);
        else if (type == MD_BLOCK_CODE)
            itemEnds_.fence(itemPieces_.first, itemPieces_.second);
    }
    itemBlock_ = false;
    if (type == MD_BLOCK_P || type == MD_BLOCK_H || type == MD_BLOCK_HR || type == MD_BLOCK_TABLE ||
        type == MD_BLOCK_CODE || type == MD_BLOCK_HTML) {
        const bool text = type == MD_BLOCK_P || type == MD_BLOCK_H;
        itemEnds_.leaf(text ? itemPieces_.first : npos, itemPieces_.second, type == MD_BLOCK_P);
        leafVerbatim_ = type == MD_BLOCK_CODE || type == MD_BLOCK_HTML;
    }
    alerts_.blockEnds(type == MD_BLOCK_QUOTE);
    trimLineEnd();
    odd_.endBlock();
    itemStart_ = false;
    taskSkip_ = 0;
    trimLead_ = false;
    // Spans md4c left open end with their block, so that the block's frame
    // is the one closed.
    if (imageDepth_ > 0) {
        sink_.setStrCopy(image_, n_.alt, alt_);
        imageDepth_ = 0;
    }
    if (inCode_) endCode();
    if (inMath_) endMath();
    math_.endBlock();
    endInlines();
    beginInlines();
    if (type == MD_BLOCK_TH || type == MD_BLOCK_TD) inCell_ = false;
    if (type == MD_BLOCK_H) inHeading_ = false;
    while (!frames_.empty() && frames_.back().span) popSpan();
    if (frames_.size() < 2) return;  // the document's own frame stays
    const Frame f = frames_.back();
    frames_.pop_back();
    inItemText_ = frames_.back().item;
    if (f.counted) --depth_;
    if ((type == MD_BLOCK_CODE && !f.marker) || type == MD_BLOCK_HTML) {
        codeIndent_.finish(verbatim_);
        continuation_.end();
        inVerbatimBlock_ = false;
        const std::string_view content = verbatim_;
        sink_.setStrCopy(f.at, n_.text,
                         type == MD_BLOCK_CODE ? doc::codeTextOf(content) : withoutFinalLineFeed(content));
    }
}

void Reader::enterSpan(MD_SPANTYPE type, const Detail& detail) {
    if (alerts_.waiting()) alerts_.passesOver(markdown::AlertReading::Piece::Other, nullptr, 0, frames_.back().at);
    lineStart_ = false;
    if (urlUntil_) {  // a span md4c found inside a bare URL
        ++passedSpans_;
        odd_.other();
        return;
    }
    trimLead_ = false;
    itemStart_ = false;
    taskSkip_ = 0;
    if (imageDepth_ > 0) {  // the content of an image is its alt text
        if (type == MD_SPAN_IMG) ++imageDepth_;
        if (type == MD_SPAN_LATEXMATH || type == MD_SPAN_LATEXMATH_DISPLAY) alt_ += mathRun(type);
        return;
    }
    if (type == MD_SPAN_EM || type == MD_SPAN_STRONG) odd_.enter(type == MD_SPAN_EM ? 1 : 2);
    else odd_.other();
    switch (type) {
    case MD_SPAN_EM:
    case MD_SPAN_STRONG:
    case MD_SPAN_A: {
        flush();
        // Past the deepest level, the content goes into the deepest span
        // or link.
        Frame f{inlineAt(), Holds::Inlines, false, false, type == MD_SPAN_A, true, type == MD_SPAN_A, false, callbacks_};
        if (inlineDepth_ < kMaxMarkdownInlineDepth) {
            f.at = append(f.at, type == MD_SPAN_EM ? n_.emphasis : type == MD_SPAN_STRONG ? n_.strong : n_.link);
            f.inlineSpan = true;
            ++inlineDepth_;
        }
        if (type == MD_SPAN_A) {
            ++links_;
            ++brackets_;
        }
        if (type == MD_SPAN_A && f.inlineSpan) {
            sink_.setStrCopy(f.at, n_.href, detail.first);
            if (!detail.second.empty()) sink_.setStrCopy(f.at, n_.title, detail.second);
        }
        frames_.push_back(f);
        break;
    }
    case MD_SPAN_IMG: {
        flush();
        image_ = append(inlineAt(), n_.image);
        sink_.setStrCopy(image_, n_.src, detail.first);
        if (!detail.second.empty()) sink_.setStrCopy(image_, n_.title, detail.second);
        imageDepth_ = 1;
        alt_.clear();
        break;
    }
    case MD_SPAN_CODE:
        flush();
        codeAt_ = inlineAt();
        inCode_ = true;
        codeEnd_ = nullptr;
        verbatim_.clear();
        break;
    case MD_SPAN_LATEXMATH:
    case MD_SPAN_LATEXMATH_DISPLAY:
        mathAt_ = inlineAt();
        inMath_ = true;
        math_.enter(type == MD_SPAN_LATEXMATH_DISPLAY);
        break;
    default:  // the extensions that are not enabled
        break;
    }
}

void Reader::leaveSpan(MD_SPANTYPE type) {
    lineStart_ = false;
    if (passedSpans_ > 0) {
        --passedSpans_;
        odd_.other();
        return;
    }
    if (imageDepth_ > 0) {
        if (type == MD_SPAN_IMG && --imageDepth_ == 0) sink_.setStrCopy(image_, n_.alt, alt_);
        if (type == MD_SPAN_LATEXMATH || type == MD_SPAN_LATEXMATH_DISPLAY) alt_ += mathRun(type);
        return;
    }
    switch (type) {
    case MD_SPAN_EM:
    case MD_SPAN_STRONG:
    case MD_SPAN_A:
        // md4c 0.4.8 may leave a span twice when spans and a link overlap
        // ("[_*_* **](_)_"): a leave with no span open is passed over.
        if (frames_.empty() || !frames_.back().span) {
            odd_.other();
            keepUnpairedCloser(type);
            break;
        }
        if (type == MD_SPAN_A) odd_.other();
        else odd_.leave();
        flush();
        if (frames_.back().link) {
            --links_;
            if (frames_.back().bracket && brackets_ > 0) --brackets_;
        }
        popSpan();
        break;
    case MD_SPAN_CODE:
        endCode();
        odd_.other();
        noteCodeSpanEnd();
        break;
    case MD_SPAN_LATEXMATH:
    case MD_SPAN_LATEXMATH_DISPLAY:
        // md4c 0.4.8 may leave a math span it never entered, where one
        // would hold a link's target ("\$ [a](u$$) b $$"): that leave is
        // passed over.
        if (inMath_) endMath();
        odd_.other();
        break;
    default:
        break;
    }
}

void Reader::endMath() {
    inMath_ = false;
    const markdown::MathSpans::Span span = math_.leave(depth_ > 0, inCell_, mathText_);
    if (!span.math) {
        // Read again with its '$' escaped, unless this is the last reading.
        if (lastReading_) addText(mathText_.data(), mathText_.size());
        return;
    }
    flush();
    const size_t at = append(mathAt_, mathName_);
    sink_.setStrCopy(at, n_.text, mathText_);
    sink_.setStrCopy(at, delimiterName_, span.delimiter);
}

void Reader::noteCodeSpanEnd() {
    if (codeEnd_ == nullptr) return;
    // The closing run of backticks follows the content, after the space
    // that md4c takes off a content that begins and ends with one.
    size_t at = static_cast<size_t>(codeEnd_ - input_.data());
    codeEnd_ = nullptr;
    if (at < input_.size() && input_[at] == ' ') ++at;
    if (at >= input_.size() || input_[at] != '`') return;
    while (at < input_.size() && input_[at] == '`') ++at;
    textEnd_ = input_.data() + at;
    textCallback_ = callbacks_;
}

void Reader::keepUnpairedCloser(MD_SPANTYPE type) {
    if (type != MD_SPAN_EM && type != MD_SPAN_STRONG) return;
    if (textEnd_ == nullptr || textCallback_ + 1 != callbacks_) return;
    const size_t marks = type == MD_SPAN_EM ? 1 : 2;
    const size_t at = static_cast<size_t>(textEnd_ - input_.data());
    if (input_.size() - at < marks) return;
    const char c = input_[at];
    if (c != '*' && c != '_') return;
    for (size_t i = 1; i < marks; ++i)
        if (input_[at + i] != c) return;
    addText(textEnd_, marks);
    textEnd_ += marks;
    textCallback_ = callbacks_;
}

bool Reader::taskBox(const char*& s, size_t& n) {
    if (itemStart_) {
        itemStart_ = false;
        // "[ ]", "[x]" or "[X]" as written, then a space or tab: what GitHub
        // shows as a check box is kept as the markup it is.
        if (!inInput(input_, s, 1)) return false;
        const size_t at = static_cast<size_t>(s - input_.data());
        const std::string_view box = input_.substr(at, 4);
        if (box.size() < 4 || box[0] != '[' || (box[1] != ' ' && box[1] != 'x' && box[1] != 'X') || box[2] != ']' ||
            !isSpaceOrTab(box[3]) || (at > 0 && input_[at - 1] == '\\'))
            return false;
        flush();
        sink_.setStrCopy(append(inlineAt(), n_.rawHtml), n_.text, box.substr(0, 3));
        taskSkip_ = 3;
    }
    // md4c may hand the box over in pieces.
    const size_t k = std::min(n, taskSkip_);
    s += k;
    n -= k;
    taskSkip_ -= k;
    return n == 0;
}

void Reader::altText(MD_TEXTTYPE type, const char* s, size_t n) {
    switch (type) {
    case MD_TEXT_ENTITY:
        appendEntity(alt_, std::string_view(s, n));
        break;
    case MD_TEXT_NULLCHAR:
        alt_ += kReplacement;
        break;
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR:
        alt_ += ' ';
        break;
    default:
        appendWithoutNul(alt_, s, n);
        break;
    }
}

void Reader::text(MD_TEXTTYPE type, const char* s, size_t n) {
    if (n > 0 && inInput(input_, s, n)) {
        const size_t at = static_cast<size_t>(s - input_.data());
        itemEnds_.piece(at + n);
        if (itemBlock_) {
            if (itemPieces_.first == npos) itemPieces_.first = at;
            itemPieces_.second = at + n;
        } else if (inItemText_) {
            if (itemTextPieces_.first == npos) itemTextPieces_.first = at;
            itemTextPieces_.second = at + n;
        }
    }
    if (paragraphFences_ && frames_.back().holds != Holds::Verbatim && atParagraphFence(s, n)) {
        ++s;
        if (--n == 0) return;
    }
    if (alerts_.waiting() && alerts_.passesOver(alertPiece(type), s, n, frames_.back().at)) return;
    if (imageDepth_ > 0) return altText(type, s, n);
    if (inMath_) return math_.piece(s, n);
    math_.seen(s, n);
    if (type == MD_TEXT_NORMAL && !inCode_) math_.normal(s, n);
    if (inCode_ || frames_.back().holds == Holds::Verbatim) {
        const bool fromInput = inInput(input_, s, n);
        if (inCode_ && fromInput) codeEnd_ = s + n;
        if (inVerbatimBlock_) {
            codeIndent_.piece(s, n, verbatim_, fromInput && type != MD_TEXT_NULLCHAR);
            continuation_.piece(s, n, fromInput && type != MD_TEXT_NULLCHAR);
        }
        if (fromInput) {
            const std::string_view piece = markdown::withFenceTabs({s, n}, input_, fenceTabs_, withTabs_);
            s = piece.data();
        }
        if (type == MD_TEXT_NULLCHAR) {
            verbatim_ += kReplacement;
            afterNul_ = true;
            return;
        }
        if (afterNul_ && n > 0 && *s == '\0') ++s, --n;
        afterNul_ = false;
        if (inCell_) appendCellVerbatim(verbatim_, s, n);
        else appendWithoutNul(verbatim_, s, n);
        return;
    }
    if (urlUntil_) {
        if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) {
            // The backslash of a hard break is the URL's: the line ends in
            // a soft break.
            urlUntil_ = nullptr;
            type = MD_TEXT_SOFTBR;
        } else {
            const std::string_view rest = pastUrl(type, s, n);
            if (rest.empty()) return;
            // The end of an entity or code past the URL is text as written.
            if (rest.data() != s) type = MD_TEXT_NORMAL;
            s = rest.data();
            n = rest.size();
        }
    }
    if (type != MD_TEXT_NORMAL) trimLead_ = false;
    if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) odd_.other();
    else odd_.piece(s, n);
    if (type == MD_TEXT_NORMAL && (itemStart_ || taskSkip_ > 0) && taskBox(s, n)) return;
    itemStart_ = false;
    const bool lineStart = lineStart_;
    lineStart_ = type == MD_TEXT_BR || type == MD_TEXT_SOFTBR;
    switch (type) {
    case MD_TEXT_NORMAL: {
        if (isAutolinkText(s)) {
            // An autolink has no '['.
            if (frames_.back().bracket && brackets_ > 0) --brackets_;
            frames_.back().bracket = false;
            // An autolink's target is read with its entities decoded; its
            // text likewise.
            std::string& out = ownText();
            const std::string_view t(s, n);
            for (size_t i = 0; i < t.size();) {
                const size_t amp = t.find('&', i);
                const size_t take = amp == std::string_view::npos ? 0 : entityAt(t.substr(amp));
                const size_t end = take ? amp : t.size();
                out.append(t.substr(i, end - i));
                if (!take) break;
                appendEntity(out, t.substr(amp, take));
                i = amp + take;
            }
            return;
        }
        if (escapedTag(s, n)) return;
        lineStart_ = lineStart;
        noteText(s, n);
        lineStart_ = false;
        trimLead_ = false;
        noteInputEnd(s, n);
        return;
    }
    case MD_TEXT_NULLCHAR:
        ownText() += kReplacement;
        return;
    case MD_TEXT_ENTITY:
        appendEntity(ownText(), std::string_view(s, n));
        noteInputEnd(s, n);
        return;
    case MD_TEXT_BR:
        flush();
        append(inlineAt(), n_.linebreak);
        return;
    case MD_TEXT_SOFTBR:
        // A soft break is a text " " of its own.
        trimLineEnd();
        flush();
        sink_.setStrCopy(append(inlineAt(), n_.text), n_.text, " ");
        return;
    case MD_TEXT_HTML: {
        const bool lineEnd = n == 1 && s[0] == '\n';
        // md4c hands the white space that ends a line inside a construct
        // over as a piece of its own.
        const bool lineEndSpace =
            n > 0 && std::string_view(s, n).find_first_not_of(" \t") == std::string_view::npos;
        if (pending_ != Pending::Html || !(lineEnd || lineEndSpace || htmlGoesOn_)) {
            flush();
            pending_ = Pending::Html;
        }
        htmlGoesOn_ = lineEnd;
        if (inCell_) appendCellVerbatim(run_.own(), s, n);
        else if (std::memchr(s, 0, n)) appendWithoutNul(run_.own(), s, n);
        else run_.add(s, n);
        noteInputEnd(s, n);
        return;
    }
    default:  // code outside code, which md4c does not hand over
        addText(s, n);
        return;
    }
}

void Reader::noteText(const char* s, size_t n) {
    if (!notes_ || !notes_->any() || !inInput(input_, s, n)) return bareText(s, n);
    const size_t begin = static_cast<size_t>(s - input_.data());
    const size_t end = begin + n;
    size_t from = begin;  // what is not read yet
    for (size_t i = begin; i < end; ++i) {
        if (input_[i] != '[') continue;
        const size_t length = notes_->referenceAt(input_, i);
        if (length == 0 || markdown::escapedAt(input_, i)) continue;
        if (i > from) bareText(input_.data() + from, i - from);
        if (urlUntil_ && !tagRunsOn_ && input_.data() + i < urlUntil_) {
            // A bare address before the reference runs on over it, as
            // GitHub reads it: the reference is the address's text.
            const size_t urlEnd = static_cast<size_t>(urlUntil_ - input_.data());
            if (urlEnd >= end) {
                urlAt_ = input_.data() + end;
                return;
            }
            urlUntil_ = nullptr;
            from = urlEnd;
            i = from - 1;
            continue;
        }
        flush();
        const size_t at = append(inlineAt(), noteNames_.footnoteReference);
        sink_.setStrCopy(at, noteNames_.label, input_.substr(i + 2, length - 3));
        lineStart_ = false;
        trimLead_ = false;
        from = i + length;
        if (from > end) {
            // md4c hands the rest of the reference over in pieces of its own.
            urlUntil_ = input_.data() + from;
            urlAt_ = input_.data() + end;
            return;
        }
        i = from - 1;
    }
    if (from < end) bareText(input_.data() + from, end - from);
}

void Reader::bareText(const char* s, size_t n) {
    if (links_ > 0 || !inInput(input_, s, n)) {
        addText(s, n);
        return;
    }
    const size_t begin = static_cast<size_t>(s - input_.data());
    const size_t end = begin + n;
    size_t from = begin;  // what is not added yet
    for (size_t i = begin; i < end; ++i) {
        const char c = input_[i];
        markdown::BareLink l;
        if (c == '[') {
            if (!markdown::escapedAt(input_, i)) ++brackets_;
            continue;
        }
        if (c == ']') {
            if (brackets_ > 0 && !markdown::escapedAt(input_, i)) --brackets_;
            continue;
        }
        // GitHub makes no such link while a '[' is open.
        if (brackets_ > 0) continue;
        if (c == ':') {
            if (input_.compare(i, 3, "://") != 0 || markdown::escapedAt(input_, i)) continue;
            l = markdown::urlAt(input_.substr(0, contentEnd(i)), i);
        } else if (c == 'w') {
            if (input_.compare(i, 4, "www.") != 0) continue;
            const bool mayBegin = i == begin && lineStart_ ? true : i > 0 && markdown::wwwMayFollow(input_[i - 1]);
            if (!mayBegin) continue;
            l = markdown::wwwAt(input_.substr(0, contentEnd(i)), i);
        } else {
            continue;
        }
        if (l.end == 0) continue;
        if (l.begin < from) {
            // The letters of the scheme before the piece end the pending
            // text (md4c may hand a text over in pieces).
            const size_t back = from - l.begin;
            const std::string_view pending = pending_ == Pending::Text ? run_.view() : std::string_view();
            if (pending.size() < back || pending.substr(pending.size() - back) != input_.substr(l.begin, back)) continue;
            run_.dropEnd(back);
            if (run_.empty()) pending_ = Pending::None;
        } else if (l.begin > from) {
            addText(input_.data() + from, l.begin - from);
        }
        bareLink(input_.substr(l.begin, l.end - l.begin), c == 'w' ? "http://" : "");
        from = l.end;
        if (l.end >= end) {
            if (l.end > end) {
                urlUntil_ = input_.data() + l.end;
                tagRunsOn_ = false;
                urlAt_ = input_.data() + end;
            }
            return;
        }
        i = l.end - 1;
    }
    if (from < end) addText(input_.data() + from, end - from);
}

bool Reader::atParagraphFence(const char* s, size_t n) const noexcept {
    if (n == 0 || !inInput(input_, s, n)) return false;
    const size_t at = static_cast<size_t>(s - input_.data());
    return std::binary_search(paragraphFences_->begin(), paragraphFences_->end(), at);
}

bool Reader::escapedTag(const char*& s, size_t& n) {
    if (nextTag_ == htmlTags_.size() || !inInput(input_, s, n)) return false;
    const size_t at = static_cast<size_t>(s - input_.data());
    while (nextTag_ < htmlTags_.size() && htmlTags_[nextTag_] < at) ++nextTag_;
    if (nextTag_ == htmlTags_.size() || htmlTags_[nextTag_] != at) return false;
    size_t lineEnd = input_.find('\n', at);
    if (lineEnd == std::string_view::npos) lineEnd = input_.size();
    const size_t length = markdown::inlineHtmlLength(input_.substr(at, lineEnd - at));
    if (length == 0) return false;
    flush();
    bareText_.clear();
    appendWithoutNul(bareText_, s, length);
    sink_.setStrCopy(append(inlineAt(), n_.rawHtml), n_.text, bareText_);
    if (length >= n) {
        if (length > n) {
            urlUntil_ = s + length;
            urlAt_ = s + n;
            tagRunsOn_ = true;
        }
        return true;
    }
    s += length;
    n -= length;
    return false;
}

std::string_view Reader::pastUrl(MD_TEXTTYPE type, const char* s, size_t n) {
    const char* until = urlUntil_;
    if (type == MD_TEXT_NULLCHAR) {
        // md4c hands a NUL over as a text of its own: the URL's when one
        // lies in it past what was handed over before.
        const std::less<const char*> lt;
        const void* nul = lt(urlAt_, until) ? std::memchr(urlAt_, 0, static_cast<size_t>(until - urlAt_)) : nullptr;
        if (nul) {
            urlAt_ = static_cast<const char*>(nul) + 1;
            return {};
        }
        urlUntil_ = nullptr;
        return {s, n};
    }
    if (!inInput(input_, s, n)) {
        urlUntil_ = nullptr;
        return {s, n};
    }
    urlAt_ = s + n;
    const std::less<const char*> lt;
    if (lt(s + n, until)) return {};
    // Past a piece that ends where a tag does, what comes is read as it
    // is; marks right after a URL are passed over with the spans md4c
    // made of them.
    if (until == s + n && !tagRunsOn_) return {};
    urlUntil_ = nullptr;
    if (until == s + n) return {};
    // Marks md4c took between the URL and this piece are text to GitHub,
    // which reads on after the URL.
    if (lt(until, s)) addText(until, static_cast<size_t>(s - until));
    const char* from = lt(s, until) ? until : s;
    return {from, static_cast<size_t>(s + n - from)};
}

size_t Reader::contentEnd(size_t at) {
    if (at >= contentFrom_ && at < contentLineEnd_) return contentEnd_;
    size_t end = at;
    if (inCell_) {
        // A cell ends at a '|' that no backslash escapes.
        while (end < input_.size() && input_[end] != '\n' && (input_[end] != '|' || markdown::escapedAt(input_, end)))
            ++end;
    } else {
        const size_t feed = input_.find('\n', at);
        end = feed == std::string_view::npos ? input_.size() : feed;
        // The line after: a paragraph goes on unless it is blank or an
        // underline that makes the paragraph a heading.
        size_t next = end + 1;
        while (next < input_.size() && isSpaceOrTab(input_[next])) ++next;
        const char c = next < input_.size() ? input_[next] : '\n';
        // A heading is taken for one line.
        bool last = c == '\n' || c == '\r' || inHeading_;
        if (!last && (c == '=' || c == '-')) {
            size_t k = next;
            while (k < input_.size() && input_[k] == c) ++k;
            while (k < input_.size() && isSpaceOrTab(input_[k])) ++k;
            last = k == input_.size() || input_[k] == '\n' || input_[k] == '\r';
        }
        if (!last && end < input_.size()) {
            contentFrom_ = at;
            contentLineEnd_ = end;
            contentEnd_ = std::min(input_.size(), end + 2);
            return contentEnd_;
        }
    }
    contentLineEnd_ = end;
    while (end > at && (isSpaceOrTab(input_[end - 1]) || input_[end - 1] == '\r')) --end;
    contentFrom_ = at;
    contentEnd_ = end;
    return end;
}

void Reader::bareLink(std::string_view raw, std::string_view prefix) {
    flush();
    trimLead_ = false;
    if (inlineDepth_ >= kMaxMarkdownInlineDepth) {
        addText(raw.data(), raw.size());
        return;
    }
    bareText_.clear();
    if (inCell_) appendCellVerbatim(bareText_, raw.data(), raw.size());
    else appendWithoutNul(bareText_, raw.data(), raw.size());
    appendBareLink(inlineAt(), prefix, bareText_);
}

void Reader::appendBareLink(size_t parent, std::string_view prefix, std::string_view text) {
    const size_t at = append(parent, n_.link);
    bareHref_.assign(prefix).append(text);
    sink_.setStrCopy(at, n_.href, bareHref_);
    sink_.setStrCopy(append(at, n_.text), n_.text, text);
}

// The number of bytes that may start an element (line feeds and the bytes
// that open spans, math, links and inline HTML). Twice that is a close upper estimate
// of the number of elements, so that the element list is allocated once
// rather than grown and copied.
size_t elementMarks(std::string_view bytes) noexcept {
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
            const __m128i hit =
                _mm_or_si128(_mm_or_si128(_mm_or_si128(is('\n'), is('`')), _mm_or_si128(is('<'), is('$'))),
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
        n += (c == '\n') | (c == '`') | (c == '<') | (c == '[') | (c == '*') | (c == '_') | (c == '$');
    return n;
}

// How many times a text is read again with marks escaped that md4c paired
// against the rule of three.
constexpr int kOddPairRounds = 3;

// Whether `text` ends in a line of spaces and tabs, not empty, that no line
// feed or carriage return ends.
bool endsInBlankLineWithoutLineFeed(std::string_view text) noexcept {
    size_t i = text.size();
    while (i > 0 && isSpaceOrTab(text[i - 1])) --i;
    return i < text.size() && (i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r');
}

// The offsets `at` in a text into which a byte went before each offset of
// `inserted` (increasing), as offsets of the new text, in increasing order.
std::vector<size_t> movedOn(std::vector<size_t> at, const std::vector<size_t>& inserted) {
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    size_t before = 0;
    for (size_t& a : at) {
        while (before < inserted.size() && inserted[before] <= a) ++before;
        a += before;
    }
    return at;
}

// The offsets `added` of bytes put into a text, moved on by the bytes
// then put in before each offset of `inserted` (increasing), together with
// the offsets of those, in the new text.
std::vector<size_t> withInserted(std::vector<size_t> added, const std::vector<size_t>& inserted) {
    added = movedOn(std::move(added), inserted);
    std::vector<size_t> fresh(inserted.size());
    for (size_t k = 0; k < inserted.size(); ++k) fresh[k] = inserted[k] + k;
    std::vector<size_t> all(added.size() + fresh.size());
    std::merge(added.begin(), added.end(), fresh.begin(), fresh.end(), all.begin());
    return all;
}

void fail(ParseError* error, const char* message) {
    if (!error) return;
    error->line = 0;
    error->column = 0;
    error->message = message;
}

}  // namespace

namespace markdown {

std::optional<Document> read(std::string_view bytes, ParseError* error, bool pipelined) {
    if (bytes.size() > std::numeric_limits<MD_SIZE>::max()) {
        fail(error, kMarkdownTooLarge);
        return std::nullopt;
    }
    // A byte-order mark is no text, and front matter is a block of its own
    // that md4c does not see.
    const std::string_view unmarked = markdown::withoutByteOrderMark(bytes);
    const size_t frontMatter = markdown::frontMatterLength(unmarked);
    const std::string_view body = unmarked.substr(frontMatter);
    // md4c scans some runs with strcspn, which reads on to a NUL byte: it is
    // given a copy that ends in one, so that no scan runs past the input.
    // The copy has GitHub's tables in a form md4c reads.
    // Footnote definitions are marked so that md4c reads their content.
    markdown::FootnotesText notes = markdown::footnotesText(tablesText(body, kMarkdownFlags).text, kMarkdownFlags);
    std::string terminated = std::move(notes.text);
    // md4c takes a last line of white space without a line feed into the
    // HTML block before it, where a line feed after it makes it the blank
    // line that ends the block; the line feed changes nothing else.
    if (endsInBlankLineWithoutLineFeed(terminated)) terminated += '\n';
    // Where md4c paired marks against the rule of three, the closing marks
    // are escaped, and so is the first byte of a line that goes on with a
    // paragraph where md4c began an HTML block, and the '$' of math spans
    // md4c found where GitHub reads none; where md4c would end a list item
    // early, a space moves the offsets on (MarkdownItemEnds.h). The text is
    // read again, a few times at most. The bytes put in are noted, so that
    // math is read as the input holds it.
    std::vector<size_t> htmlTags;
    std::vector<size_t> added;
    std::vector<size_t> paragraphFences;
    for (int round = 0;; ++round) {
        const std::vector<size_t> fenceTabs = markdown::spaceOutFenceTabs(terminated);
        // md4c is handed a copy with the names of tags it begins no HTML
        // block by renamed (a std::string too, NUL-terminated).
        std::optional<std::string> renamed = markdown::withBlockTagsMd4cTakes(terminated);
        // Fences that go on with a paragraph are found once, and get their
        // letter in every round.
        if (round == 0)
            paragraphFences = markdown::paragraphFences(renamed ? *renamed : terminated, kMarkdownFlags);
        if (!paragraphFences.empty()) {
            if (!renamed) renamed = terminated;
            for (const size_t at : paragraphFences) (*renamed)[at] = markdown::kParagraphFenceLetter;
        }
        Reader reader(terminated, renamed ? std::string_view(*renamed) : std::string_view(terminated),
                      2 * (elementMarks(terminated) + 1) + (frontMatter > 0), added);
        if (frontMatter > 0) reader.frontMatter(unmarked.substr(0, frontMatter));
        reader.fenceTabs(fenceTabs);
        reader.htmlTags(htmlTags);
        if (!paragraphFences.empty()) reader.paragraphFences(paragraphFences);
        reader.footnotes(notes);
        if (round == kOddPairRounds) reader.lastReading();
        if (!reader.parse(pipelined)) {
            fail(error, util::PathBudget::kMessage);
            return std::nullopt;
        }
        const bool escapes =
            !reader.oddPairs().empty() || !reader.htmlContinuations().empty() || !reader.mathEscapes().empty();
        if (round == kOddPairRounds || (!escapes && reader.itemEndSpaces().empty())) return reader.take();
        // The tabs after fences go back before the escapes are made, so that
        // the next round spaces them out again and finds them.
        for (const size_t at : fenceTabs) terminated[at] = '\t';
        // Spaces that keep items whole are placed by the offsets of a text
        // without further escapes: the escapes come first.
        std::vector<size_t> inserted;
        std::vector<size_t> more = reader.htmlContinuations();
        more.insert(more.end(), reader.mathEscapes().begin(), reader.mathEscapes().end());
        std::sort(more.begin(), more.end());
        more.erase(std::unique(more.begin(), more.end()), more.end());
        std::string next = escapes ? reader.oddPairs().withEscapes(more, &inserted)
                                   : markdown::withSpaces(terminated, reader.itemEndSpaces());
        if (!escapes) inserted = reader.itemEndSpaces();
        std::vector<size_t> tags = reader.htmlContinuations();
        tags.insert(tags.end(), htmlTags.begin(), htmlTags.end());
        htmlTags = movedOn(std::move(tags), inserted);
        paragraphFences = movedOn(std::move(paragraphFences), inserted);
        added = withInserted(std::move(added), inserted);
        terminated = std::move(next);
    }
}

}  // namespace markdown

std::optional<Document> MarkdownCodec::decode(std::string_view bytes, ParseError* error) const {
    return markdown::read(bytes, error, true);
}

}  // namespace skelvane::codecs
