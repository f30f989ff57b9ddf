#include "core/codecs/HtmlReader.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/HtmlCodec.h"
#include "core/codecs/HtmlFootnotes.h"
#include "core/codecs/HtmlMath.h"
#include "core/codecs/HtmlTokenizer.h"
#include "core/codecs/markdown/MarkdownAlerts.h"
#include "core/codecs/markdown/MarkdownFootnotes.h"
#include "core/codecs/markdown/MarkdownFrontMatter.h"
#include "core/model/Value.h"

namespace skelvane::codecs::html {

namespace {

constexpr const char* kUnterminatedIsland = "unterminated raw HTML island (<svg>/<math>)";
constexpr const char* kTooDeep = "HTML nested deeper than 256 levels";
static_assert(HtmlCodec::kMaxNesting == 256, "the message names the limit");

bool isHeadingName(std::string_view name) noexcept {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool hasNoteClass(const Tok& t) {
    const std::string* cls = t.lastAttribute("class");
    if (!cls) return false;
    const std::string_view s = *cls;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isHtmlSpace(s[i])) ++i;
        const size_t start = i;
        while (i < s.size() && !isHtmlSpace(s[i])) ++i;
        if (s.substr(start, i - start) == "note") return true;
    }
    return false;
}

// An integer attribute as HTML reads one: white space, a sign, then at
// least one digit; whatever follows the digits is ignored. Nothing when no
// digit comes or the number is out of the int32 range.
std::optional<int32_t> parseInteger(std::string_view s) noexcept {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\f' || s[i] == '\r')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (i == s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    int64_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        n = n * 10 + (s[i] - '0');
        if (n > int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) n = -n;
    if (n > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(n);
}

// Opening tags of the elements that have no content: they open no level.
bool isVoid(std::string_view name) noexcept {
    static constexpr std::string_view kNames[] = {"area",  "base",   "basefont", "bgsound", "br",    "col",
                                                  "embed", "frame",  "hr",       "img",     "input", "keygen",
                                                  "link",  "meta",   "param",    "source",  "track", "wbr"};
    for (std::string_view k : kNames)
        if (name == k) return true;
    return false;
}

bool isListName(std::string_view name) noexcept { return is(name, "ul") || is(name, "ol") || is(name, "dl"); }

// Opening tags that begin a block or a block container: met in a paragraph
// (one opened by "p" or loose inline content), they end it, and every
// inline element open in it, as HTML ends an open "p" at them.
bool isBlockStart(std::string_view n) noexcept {
    if (n.size() < 2) return is(n, "p");
    switch (n[0]) {
        case 'a':
            return is(n, "address") || is(n, "article") || is(n, "aside");
        case 'b':
            return is(n, "blockquote");
        case 'c':
            return is(n, "center");
        case 'd':
            return is(n, "div") || is(n, "dl") || is(n, "dt") || is(n, "dd") || is(n, "details") ||
                   is(n, "dialog") || is(n, "dir");
        case 'f':
            return is(n, "figure") || is(n, "figcaption") || is(n, "footer") || is(n, "form") ||
                   is(n, "fieldset");
        case 'h':
            return isHeadingName(n) || is(n, "hr") || is(n, "header") || is(n, "hgroup");
        case 'l':
            return is(n, "li") || is(n, "listing");
        case 'm':
            return is(n, "main") || is(n, "menu");
        case 'n':
            return is(n, "nav");
        case 'o':
            return is(n, "ol");
        case 'p':
            return is(n, "pre") || is(n, "plaintext");
        case 's':
            return is(n, "section") || is(n, "summary") || is(n, "search");
        case 't':
            return is(n, "table");
        case 'u':
            return is(n, "ul");
        case 'x':
            return is(n, "xmp");
        default:
            return false;
    }
}

// Tags whose start or end a browser shows as the end of a line inside a
// code block: the blocks above, and table rows and captions.
bool endsCodeLine(std::string_view name) noexcept {
    return isBlockStart(name) || is(name, "tr") || is(name, "caption");
}

// Opening tags that start a paragraph at block level, as text does: those
// of the inline elements, and the phrasing tags that have no block meaning
// (read transparently inside the paragraph), so that a sentence that
// begins with one stays whole.
bool isInlineStart(std::string_view name) noexcept {
    static constexpr std::string_view kNames[] = {
        "a",   "em",   "i",    "strong", "b",  "code",  "br",  "img", "span", "abbr", "cite",
        "kbd", "samp", "var",  "dfn",    "q",  "small", "sub", "sup", "mark", "s",    "u",
        "del", "ins",  "time", "label",  "tt", "font",  "big", "bdi", "bdo",  "data"};
    for (std::string_view k : kNames)
        if (name == k) return true;
    return false;
}

// Opening tags that begin a block which cannot stand inside a list or a
// table outside its items and cells: met there, they show that the list or
// table was left unclosed. (A list met there is nested in a list and ends
// a table.)
bool opensBlock(std::string_view name) noexcept {
    static constexpr std::string_view kNames[] = {"p",          "blockquote", "pre", "figure",
                                                  "figcaption", "div",        "hr",  "table"};
    if (isHeadingName(name)) return true;
    for (std::string_view k : kNames)
        if (name == k) return true;
    return false;
}

// One read: the tokens, the position of the next token, the levels that are
// open (each by the closing-tag name that ends it) and the diagnostics.
//
// Every reader below is a frame: it may end at a closing tag of its own
// (the level it opens) and it reads the tags that it does not map
// transparently, as levels of its own that it holds without recursing (so
// that a thousand unclosed "option" or "p" tags cost no stack, and do not
// count against the nesting bound, which counts frames). Closing tags are
// matched against the open levels: one consumes the innermost level it ends
// and ends every level opened inside that one; a closing tag that ends no
// open level is stray and skipped. So no closing tag drops the text after
// it.
class Reader {
public:
    Reader(std::string_view input, std::vector<Tok>& toks)
        : sink_(2 * toks.size(), input.size()),
          input_(input),
          toks_(toks),
          innermostLink_(innermost_.try_emplace("a", kNone).first->second),
          innermostTable_(innermost_.try_emplace("table", kNone).first->second),
          innermostBlockLink_(innermost_.try_emplace(kBlockLinkKey, kNone).first->second) {}

    // Reads every token into the builder; false when the read failed, with
    // the message in `message`.
    bool run(const char*& message) {
        parseBlocks(doc::Sink::root(), nullptr);
        if (tooDeep_) {
            message = kTooDeep;
            return false;
        }
        if (unterminatedIsland_) {
            message = kUnterminatedIsland;
            return false;
        }
        if (sink_.overBudget()) {
            message = util::PathBudget::kMessage;
            return false;
        }
        return true;
    }

    const doc::Names n_;
    // Most tokens add at most two elements (text at block level: a
    // paragraph and its text; a list directly inside a list: an item and
    // the list); the few that add three (text before a list's first item:
    // an item, a paragraph and the text; a cell outside any row: the table,
    // a row and the cell) let the sink grow.
    doc::Sink sink_;

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr size_t kNoElement = SIZE_MAX;
    // Parents from here on, in inline reading, stand for pending elements
    // (lazy_): element positions stay far below.
    static constexpr size_t kLazyBase = SIZE_MAX / 2;

    // ---- structures ----
    //
    // Items, terms, definitions and cells may be left unclosed: the next one
    // (or, for a cell, the next row or table section) ends them. The reader
    // keeps the innermost open structure to know which tags end what.
    // TableText: a table's caption, and text in a table outside its cells.
    enum class Structure : char { None, List, Item, Entry, Table, Row, Cell, TableText };

    // What ends the inline content being read, besides closing tags: the
    // innermost structure, whether the content is a paragraph's (which a
    // block tag ends, so that the block keeps its type and a list after an
    // item's text nests in the item; headings, terms, cells and captions
    // read block tags transparently), and how many list tags (ul or ol; dl)
    // and tables read inside inline content are open above that structure:
    // their items, rows and cells belong to them, not to the structure.
    struct Context {
        Structure innermost = Structure::None;
        bool paragraph = false;
        uint32_t inlineLists = 0;
        uint32_t inlineDefinitionLists = 0;
        uint32_t inlineTables = 0;
    };

    // Sets the innermost structure for its lifetime.
    class Within {
    public:
        Within(Reader& r, Structure s, bool paragraph = false) : r_(r), saved_(r.ctx_) {
            r.ctx_ = Context{s, paragraph, 0, 0, 0};
        }
        ~Within() { r_.ctx_ = saved_; }

    private:
        Reader& r_;
        Context saved_;
    };

    // Marks the inline content read during its lifetime as a paragraph's.
    class InParagraph {
    public:
        explicit InParagraph(Reader& r) : r_(r), saved_(r.ctx_.paragraph) { r.ctx_.paragraph = true; }
        ~InParagraph() { r_.ctx_.paragraph = saved_; }

    private:
        Reader& r_;
        bool saved_;
    };

    static bool isSection(std::string_view name) noexcept {
        return is(name, "thead") || is(name, "tbody") || is(name, "tfoot");
    }

    // Whether the tag `t` ends the inline content or the blocks being read,
    // to be read again by the structure around them.
    bool impliedEnd(const Tok& t) const noexcept {
        if (t.kind == Tok::Text) return false;
        const bool opening = t.kind == Tok::Open;
        if (ctx_.paragraph && (opening ? isBlockStart(t.name) : t.kind == Tok::SelfClosing && is(t.name, "hr")))
            return true;
        switch (ctx_.innermost) {
            case Structure::Item:
                return opening && is(t.name, "li") && ctx_.inlineLists == 0;
            case Structure::Entry:
                return opening && (is(t.name, "dt") || is(t.name, "dd")) && ctx_.inlineDefinitionLists == 0;
            case Structure::Cell:
                if (ctx_.inlineTables != 0) return false;
                if (t.kind == Tok::Close) return isSection(t.name);
                return opening && (is(t.name, "td") || is(t.name, "th") || is(t.name, "tr") || isSection(t.name));
            case Structure::TableText:
                if (ctx_.inlineTables != 0) return false;
                if (t.kind == Tok::Close) return isSection(t.name);
                return opening && (is(t.name, "td") || is(t.name, "th") || is(t.name, "tr") || is(t.name, "caption") ||
                                   isSection(t.name));
            default:
                return false;
        }
    }

    // ---- levels ----

    // An open level: the key of the closing tags that end it (one key for
    // every heading name: a heading end tag closes a heading of any level,
    // as it does in browsers), its key's entry in innermost_, the next open
    // level below with the same key, whether it is a list tag or a table
    // read inside inline content, and for a link's level the anchor tag
    // that opened it.
    enum class Inline : uint8_t { No, List, DefinitionList, Table };
    struct Level {
        std::string_view key;
        uint32_t* innermost;
        uint32_t below;
        Inline kind;
        const Tok* anchor = nullptr;
    };

    uint32_t& inlineCount(Inline kind) noexcept {
        return kind == Inline::List             ? ctx_.inlineLists
               : kind == Inline::DefinitionList ? ctx_.inlineDefinitionLists
                                                : ctx_.inlineTables;
    }

    static std::string_view keyOf(std::string_view name) noexcept {
        return isHeadingName(name) ? std::string_view("h1") : name;
    }

    // The keys of an anchor held open around blocks (see openBlockLink()),
    // which "</a>" ends as it ends a link, and of such an anchor ended
    // early, which no closing tag ends: no tag name holds "<".
    static constexpr std::string_view kBlockLinkKey = "<a>";
    static constexpr std::string_view kEndedKey = "<>";

    // Flattened: the map's insertion stays in line, as it is on most tags.
    [[gnu::flatten]] void push(std::string_view name, Inline kind) {
        const std::string_view key = keyOf(name);
        // An entry stays once made (kNone while no level has its key), so
        // that levels opened and ended again and again allocate nothing.
        uint32_t& innermost = innermost_.try_emplace(key, kNone).first->second;
        open_.push_back({key, &innermost, innermost, kind});
        innermost = static_cast<uint32_t>(open_.size() - 1);
        if (kind != Inline::No) ++inlineCount(kind);
    }

    // Ends the open levels from position `n` on.
    void popTo(size_t n) {
        while (open_.size() > n) {
            const Level& l = open_.back();
            *l.innermost = l.below;
            if (l.kind != Inline::No) --inlineCount(l.kind);
            open_.pop_back();
        }
    }

    // The position of the innermost open level that a closing tag named
    // `name` ends, or kNone.
    uint32_t innermostClosedBy(std::string_view name) const {
        const std::string_view key = keyOf(name);
        // Most closing tags end the innermost level.
        if (!open_.empty() && open_.back().key == key) return static_cast<uint32_t>(open_.size() - 1);
        const auto it = innermost_.find(key);
        const uint32_t at = it == innermost_.end() ? kNone : it->second;
        // "</a>" ends an anchor held open around blocks too.
        if (is(key, "a") && innermostBlockLink_ != kNone && (at == kNone || innermostBlockLink_ > at))
            return innermostBlockLink_;
        return at;
    }

    // One reader's frame: counts against the nesting bound, opens the level
    // ended by the closing tag `until` (none when null: the frame is ended
    // only by an enclosing level, a structure or the end of the input), and
    // ends every level opened in it when it is left.
    class Frame {
    public:
        Frame(Reader& r, const std::string* until) : r_(r) {
            if (++r.depth_ > HtmlCodec::kMaxNesting) {
                r.tooDeep_ = true;
                r.pos_ = r.toks_.size();
                ok_ = false;
                return;
            }
            if (until) {
                own_ = r.open_.size();
                r.push(*until, Inline::No);
            }
            base_ = r.open_.size();
        }
        ~Frame() {
            --r_.depth_;
            if (ok_) r_.popTo(own_ != kNone ? own_ : base_);
        }
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
        explicit operator bool() const noexcept { return ok_; }

        size_t own() const noexcept { return own_; }
        size_t base() const noexcept { return base_; }
        // Whether the frame ended at its own closing tag.
        bool closed() const noexcept { return closed_; }

    private:
        friend class Reader;
        Reader& r_;
        size_t own_ = kNone;
        size_t base_ = 0;
        bool ok_ = true;
        bool closed_ = false;
    };

    // At a closing tag in `frame`: consumes it and returns true when it ends
    // the frame's own level; returns true without consuming it when it ends
    // an enclosing level; consumes it and returns false when it ends a level
    // that the frame holds open transparently (ending the levels opened
    // inside that one too) or ends no open level at all.
    bool endsFrame(const Tok& t, Frame& frame) {
        const uint32_t at = innermostClosedBy(t.name);
        if (at == kNone) {
            ++pos_;
            return false;
        }
        if (at >= frame.base()) {
            ++pos_;
            popTo(at);
            return false;
        }
        if (at == frame.own()) {
            ++pos_;
            frame.closed_ = true;
            return true;
        }
        return true;
    }

    bool more() const noexcept { return pos_ < toks_.size(); }
    Tok& tok() noexcept { return toks_[pos_]; }

    // ---- blocks ----

    void parseBlocks(size_t parent, const std::string* until) {
        Frame frame(*this, until);
        if (!frame) return;
        while (more()) {
            Tok& t = tok();
            if (impliedEnd(t)) return;
            if (t.kind == Tok::Close) {
                if (endsFrame(t, frame)) return;
                continue;
            }
            if (t.kind == Tok::Text) {
                if (isHtmlBlank(t.text)) {
                    ++pos_;
                } else {
                    looseParagraph(parent);
                }
                continue;
            }
            if (t.kind == Tok::SelfClosing) {
                if (is(t.name, "hr")) {
                    sink_.append(parent, n_.thematicBreak);
                    ++pos_;
                } else if (is(t.name, "svg") || is(t.name, "math")) {
                    parseRaw(parent);
                } else {
                    looseParagraph(parent);
                }
                continue;
            }
            openingBlock(parent, t);
        }
    }

    // A "paragraph" holding inline content read from the current token on,
    // up to the next block. It is made at its first inline element, so that
    // markup without content (an empty span before a heading) leaves none.
    void looseParagraph(size_t parent) {
        paragraphKeepingLink([&] { readInto(parent, nullptr, &n_.paragraph, nullptr); });
    }

    // ---- anchors around blocks ----
    //
    // An anchor may hold blocks: a browser makes every one of them a link.
    // When a block starts while a link with a target is open in a
    // paragraph, the paragraph ends there and the anchor is held open at
    // block level, as a level of the frame reading the blocks: the inline
    // content of every block read while it is open (a heading's, a
    // paragraph's, a cell's...) goes first into a link to its target. It
    // ends at "</a>", also one met inside such a link, with the level
    // holding it, and where another anchor begins (as HTML ends an anchor
    // left open at the next one).

    // Reads a paragraph's content with `read`, then holds open the link
    // that a block ended in it, if any.
    template <class Read>
    void paragraphKeepingLink(Read&& read) {
        InParagraph in(*this);
        const size_t base = open_.size();
        linkEndedByBlock_ = nullptr;
        read();
        if (linkEndedByBlock_ && linkEndedByBlockLevel_ >= base) openBlockLink(*linkEndedByBlock_);
        linkEndedByBlock_ = nullptr;
    }

    // At the tag `t`, which ends the paragraph being read: notes the
    // innermost link open in it, when `t` starts a block and the link has a
    // target.
    void noteLinkEndedByBlock(const Tok& t) {
        if (!ctx_.paragraph || linkEndedByBlock_ || innermostLink_ == kNone) return;
        if (t.kind == Tok::Open ? !isBlockStart(t.name) : !(t.kind == Tok::SelfClosing && is(t.name, "hr")))
            return;
        const Tok* anchor = open_[innermostLink_].anchor;
        if (!anchor || !anchor->firstAttribute("href")) return;
        linkEndedByBlock_ = anchor;
        linkEndedByBlockLevel_ = innermostLink_;
    }

    void openBlockLink(const Tok& anchor) {
        push(kBlockLinkKey, Inline::No);
        open_.back().anchor = &anchor;
    }

    // Ends the innermost anchor held open around blocks early: its level
    // stays until its frame ends, under a key that no closing tag ends.
    // (When that level is left, the key's entry gets the level below it
    // again, as it has now.)
    void endBlockLink() {
        const uint32_t at = innermostBlockLink_;
        if (at == kNone) return;
        innermostBlockLink_ = open_[at].below;
        open_[at].key = kEndedKey;
    }

    // Inline content of a block from the current token on, up to the
    // closing tag `until`, into `block`; inside an anchor held open around
    // blocks, first into a link to its target (made at its first inline
    // element), up to where that link ends: at "</a>" or another anchor,
    // which end the anchor too.
    void blockInline(size_t block, const std::string* until) {
        const uint32_t around = innermostBlockLink_;
        if (around == kNone) return parseInline(block, until);
        Frame frame(*this, until);
        if (!frame) return;
        {
            Frame link(*this, &anchorName_);
            if (!link) return;
            const size_t target = pushLazy(block, n_.link, open_[around].anchor);
            readInline(target, link);
            lazy_.pop_back();
            if (innermostBlockLink_ == around &&
                (link.closed() || (more() && tok().kind == Tok::Open && is(tok().name, "a"))))
                endBlockLink();
        }
        readInline(block, frame);
    }

    // ---- pending elements ----
    //
    // A paragraph that loose content starts (an item or a cell that text
    // outside them starts), and the links, emphasis and strong spans opened
    // in it before anything else, are made when the first inline element
    // comes: markup without content (an empty span or anchor before a
    // heading) leaves nothing. White space before that first element is
    // dropped, as it is between blocks. Each is read with a parent of
    // kLazyBase and its index here; the entries form a stack, one for each
    // frame that reads into one.
    struct Lazy {
        size_t parent;
        const SharedString* type;
        const Tok* anchor;  // a link's tag, whose attributes it gets when it is made
        size_t made;
    };

    static bool isLazy(size_t parent) noexcept { return parent >= kLazyBase; }

    bool unmade(size_t parent) const noexcept { return isLazy(parent) && lazy_[parent - kLazyBase].made == kNoElement; }

    size_t pushLazy(size_t parent, const SharedString& type, const Tok* anchor = nullptr) {
        lazy_.push_back({parent, &type, anchor, kNoElement});
        return kLazyBase + lazy_.size() - 1;
    }

    // The element `parent` stands for, made now (with the pending ones
    // around it) when it is pending.
    size_t resolve(size_t parent) {
        if (!isLazy(parent)) return parent;
        const size_t i = parent - kLazyBase;
        if (lazy_[i].made == kNoElement) {
            const size_t up = resolve(lazy_[i].parent);
            Lazy& l = lazy_[i];
            l.made = sink_.append(up, *l.type);
            if (l.anchor) linkAttributes(l.made, *l.anchor);
        }
        return lazy_[i].made;
    }

    // Appends an inline element, after the blank asked for before it;
    // `startsBlank` tells whether the element begins with white space (or
    // is a line break, which keeps words apart itself).
    size_t appendInline(size_t parent, const SharedString& type, bool startsBlank) {
        const size_t at = resolve(parent);
        if (blankPending_) blankBefore(at, startsBlank);
        return sink_.append(at, type);
    }

    // Reads inline content from the current token on, up to the closing tag
    // `until` (none when null), into `inner` (when not null) inside `outer`
    // (when not null) under `parent`, both made at the first inline element;
    // with neither, into `parent`. Returns the outer element, or kNoElement
    // when none was made; `innerMade`, when not null, gets the inner one.
    size_t readInto(size_t parent, const SharedString* outer, const SharedString* inner, const std::string* until,
                    size_t* innerMade = nullptr) {
        const size_t base = lazy_.size();
        size_t target = parent;
        if (outer) target = pushLazy(target, *outer);
        if (inner) target = pushLazy(target, *inner);
        blockInline(target, until);
        const size_t made = outer ? lazy_[base].made : kNoElement;
        if (innerMade) *innerMade = inner ? lazy_.back().made : kNoElement;
        lazy_.resize(base);
        return made;
    }

    // An opening tag at block level; one that maps to no block is held open
    // transparently in the current frame.
    void openingBlock(size_t parent, Tok& t) {
        const std::string& name = t.name;
        const std::string_view v = name;
        if (inNotes_ && (is(v, "ol") || is(v, "li"))) return footnoteSectionPart(parent, t);
        if (is(v, "svg") || is(v, "math")) return parseRaw(parent);
        if (isHeadingName(name)) {
            const size_t h = sink_.append(parent, n_.heading);
            sink_.put(h, n_.level, doc::int32Value(name[1] - '0'));
            if (std::string* id = t.firstAttribute("id")) sink_.setStr(h, n_.id, std::move(*id));
            ++pos_;
            InlineContent content(*this);
            return blockInline(h, &name);
        }
        if (is(v, "p")) {
            const size_t p = sink_.append(parent, n_.paragraph);
            ++pos_;
            return paragraphKeepingLink([&] { blockInline(p, &name); });
        }
        if (is(v, "ul") || is(v, "ol")) return parseList(parent, t);
        if (is(v, "dl")) return parseDefinitions(parent, t);
        if (is(v, "table")) return parseTable(parent, t);
        if (is(v, "figure")) return container(parent, n_.figure, name);
        if (is(v, "figcaption")) {
            const size_t c = sink_.append(parent, n_.caption);
            ++pos_;
            InlineContent content(*this);
            return blockInline(c, &name);
        }
        if (is(v, "blockquote")) return container(parent, n_.blockquote, name);
        if (is(v, "div") && hasNoteClass(t)) return container(parent, n_.note, name);
        if (is(v, "div")) {
            std::string kind = markdown::alertKindOfDiv(t.lastAttribute("class"), t.lastAttribute("data-kind"));
            if (!kind.empty() && alert(parent, kind, name)) return;
        }
        if (is(v, "pre")) return parseCodeBlock(parent);
        // A new anchor ends the one held open around blocks.
        if (is(v, "a")) endBlockLink();
        if (is(v, "section") && parent == doc::Sink::root() && hasClassWord(t, "footnotes") && endsPage())
            return footnoteSection(parent);
        if (isInlineStart(name)) return looseParagraph(parent);
        // Transparent: the content lands in the current parent.
        ++pos_;
        if (!isVoid(name)) push(name, Inline::No);
    }

    // An element of `type` whose content is read as blocks until `name`.
    void container(size_t parent, const SharedString& type, const std::string& name) {
        const size_t c = sink_.append(parent, type);
        ++pos_;
        parseBlocks(c, &name);
    }

    // GitHub's alert box from its opening div, when its title paragraph
    // comes first (its icon and title, up to "</p>", or up to a block or the
    // div's end when it is left unclosed) and its text is the kind's own
    // title, which the kind gives back: an "alert" of `kind` holding the
    // blocks after the title. False, with nothing read, for another div.
    bool alert(size_t parent, std::string& kind, const std::string& name) {
        size_t at = pos_ + 1;
        while (at < toks_.size() && toks_[at].kind == Tok::Text && isHtmlBlank(toks_[at].text)) ++at;
        if (at == toks_.size() || toks_[at].kind != Tok::Open || !is(toks_[at].name, "p") ||
            !markdown::isAlertTitleClass(toks_[at].lastAttribute("class")))
            return false;
        std::string text;
        for (++at; at < toks_.size(); ++at) {
            const Tok& t = toks_[at];
            if (t.kind == Tok::Text) {
                for (const char c : t.text)
                    if (!isHtmlSpace(c)) text += c;
            } else if (t.kind == Tok::Close && is(t.name, "p")) {
                ++at;
                break;
            } else if ((t.kind == Tok::Close && (is(t.name, "div") || innermostClosedBy(t.name) != kNone)) ||
                       (t.kind == Tok::Open && isBlockStart(t.name))) {
                break;
            }
        }
        if (text != markdown::alertTitle(kind)) return false;
        const size_t a = sink_.append(parent, alert_);
        sink_.setStr(a, alertKind_, std::move(kind));
        pos_ = at;
        parseBlocks(a, &name);
        return true;
    }

    // What a list, definition list or table does with a token inside it
    // that is not a closing tag.
    enum class Step { Read, Skip, Leave };

    // The content of a list, definition list or table opened by the tag
    // named `name` at the current token: `step` reads each token other than
    // a closing tag, or tells to skip it or to leave. The structure also
    // ends at its own closing tag and at the closing tag of an enclosing
    // level, so that nothing after an unclosed one is lost.
    template <class StepFn>
    void readStructure(const std::string& name, Structure s, StepFn&& step) {
        ++pos_;
        Frame frame(*this, &name);
        if (!frame) return;
        Within within(*this, s);
        while (more()) {
            Tok& t = tok();
            if (t.kind == Tok::Close) {
                if (endsFrame(t, frame)) return;
                continue;
            }
            switch (step(t)) {
                case Step::Read:
                    break;
                case Step::Skip:
                    ++pos_;
                    break;
                case Step::Leave:
                    return;
            }
        }
    }

    // A list or definition list nested in the item or definition `parent`
    // from the opening list tag `t`. The item's level counts here, as it
    // does where the item's own content is read.
    void nestedList(size_t parent, const Tok& t) {
        Frame frame(*this, nullptr);
        if (!frame) return;
        if (is(t.name, "dl")) parseDefinitions(parent, t);
        else parseList(parent, t);
    }

    // Text in a list or table outside its items or cells, with the inline
    // markup around it, is kept (every character of a page's text reaches
    // the document): whether such a run begins at the token `t`. Blank text
    // there is skipped.
    static bool beginsStray(const Tok& t) noexcept {
        if (t.kind == Tok::Text) return !isHtmlBlank(t.text);
        if (t.kind == Tok::SelfClosing) return is(t.name, "img");
        return t.kind == Tok::Open && isInlineStart(t.name);
    }

    // Reads such a run as readInto() does, up to the next block, item, row
    // or cell (`s` tells which end it), or an enclosing level's closing tag.
    size_t strayContent(Structure s, size_t parent, const SharedString* outer, const SharedString* inner,
                        size_t* innerMade = nullptr) {
        Within within(*this, s, true);
        return readInto(parent, outer, inner, nullptr, innerMade);
    }

    // Text between the items of a list, or the entries of a definition
    // list, read as strayContent() does into a paragraph in the entry
    // `entry`, or, with `made`, in a new entry of that type in the list
    // `entry`: returns the new entry. The entry's level counts against the
    // nesting bound here, as it does where the entry's own content is read.
    size_t strayParagraph(size_t entry, const SharedString* made) {
        Frame frame(*this, nullptr);
        if (!frame) return kNoElement;
        return strayContent(Structure::List, entry, made, &n_.paragraph);
    }

    // A block between the items of a list, or the entries of a definition
    // list: the list goes on, and the block (text in a block that no item
    // holds included) is read into `entry`, the item or definition before
    // it, as its content (`s` tells what ends it). `t` is its opening tag,
    // or a void "hr".
    // The entry's level counts against the nesting bound here, as it does
    // where the entry's own content is read.
    void blockBetweenItems(size_t entry, Tok& t, Structure s) {
        Frame frame(*this, nullptr);
        if (!frame) return;
        Within inEntry(*this, s);
        if (t.kind == Tok::Open) return openingBlock(entry, t);
        sink_.append(entry, n_.thematicBreak);
        ++pos_;
    }

    static bool isBlockBetweenItems(const Tok& t) noexcept {
        return t.kind == Tok::Open ? opensBlock(t.name) : t.kind == Tok::SelfClosing && is(t.name, "hr");
    }

    // A list: its items. A list written directly inside it belongs to the
    // item before it, and so do text (into a paragraph of its own) and
    // blocks (text or a block before the first item makes an item); as in
    // HTML, only the list's own closing tag, or that of a level around it,
    // ends it. Every other token (void tags, other tags without text) is
    // skipped.
    void parseList(size_t parent, const Tok& open) {
        const size_t list = sink_.append(parent, n_.list);
        const bool ordered = is(open.name, "ol");
        sink_.setBool(list, n_.ordered, ordered);
        if (const std::string* start = ordered ? open.firstAttribute("start") : nullptr) {
            const std::optional<int32_t> n = parseInteger(*start);
            if (n && *n != 1) sink_.put(list, n_.start, doc::int32Value(*n));
        }
        size_t last = kNoElement;
        readStructure(open.name, Structure::List, [&](Tok& t) {
            if (beginsStray(t)) {
                const size_t made = last == kNoElement ? strayParagraph(list, &n_.item) : strayParagraph(last, nullptr);
                if (made != kNoElement) last = made;
                return Step::Read;
            }
            if (isBlockBetweenItems(t)) {
                if (last == kNoElement) last = sink_.append(list, n_.item);
                blockBetweenItems(last, t, Structure::Item);
                return Step::Read;
            }
            if (t.kind != Tok::Open) return Step::Skip;
            if (is(t.name, "li")) {
                last = sink_.append(list, n_.item);
                ++pos_;
                Within inItem(*this, Structure::Item);
                parseBlocks(last, &t.name);
                return Step::Read;
            }
            if (isListName(t.name)) {
                if (last == kNoElement) last = sink_.append(list, n_.item);
                nestedList(last, t);
                return Step::Read;
            }
            return Step::Skip;
        });
    }

    // A definition list: terms and definitions, ended like a list; a list or
    // a block written directly inside it belongs to the definition before it
    // (a new one after a term). Text outside them goes to the term or
    // definition before it (a definition before the first one).
    void parseDefinitions(size_t parent, const Tok& open) {
        const size_t dl = sink_.append(parent, n_.definitionList);
        size_t lastDefinition = kNoElement;
        size_t lastTerm = kNoElement;  // when the last entry is a term
        readStructure(open.name, Structure::List, [&](Tok& t) {
            if (beginsStray(t)) {
                // Text after a term goes on in it, apart from its words.
                InlineContent content(*this, lastTerm != kNoElement);
                const size_t made =
                    lastTerm != kNoElement         ? strayContent(Structure::List, lastTerm, nullptr, nullptr)
                    : lastDefinition != kNoElement ? strayParagraph(lastDefinition, nullptr)
                                                   : strayParagraph(dl, &n_.definition);
                if (made != kNoElement) lastDefinition = made;
                return Step::Read;
            }
            if (isBlockBetweenItems(t) || (t.kind == Tok::Open && isListName(t.name))) {
                if (lastDefinition == kNoElement) lastDefinition = sink_.append(dl, n_.definition);
                lastTerm = kNoElement;
                if (t.kind == Tok::Open && isListName(t.name)) nestedList(lastDefinition, t);
                else blockBetweenItems(lastDefinition, t, Structure::Entry);
                return Step::Read;
            }
            if (t.kind != Tok::Open) return Step::Skip;
            if (is(t.name, "dt") || is(t.name, "dd")) {
                const bool term = is(t.name, "dt");
                const size_t entry = sink_.append(dl, term ? n_.term : n_.definition);
                lastDefinition = term ? kNoElement : entry;
                lastTerm = term ? entry : kNoElement;
                ++pos_;
                Within inEntry(*this, Structure::Entry);
                if (term) {
                    InlineContent content(*this);
                    blockInline(entry, &t.name);
                } else {
                    parseBlocks(entry, &t.name);
                }
                return Step::Read;
            }
            return Step::Skip;
        });
    }

    // A cell made for text in a table outside its cells, which further such
    // text goes on in until a row or cell begins (kNoElement: none).
    using StrayCell = size_t;

    // A table: its rows, wherever wrappers such as thead and tbody put them;
    // a cell outside any row starts one. Its caption, and text outside its
    // cells, are kept in reading order, their words apart from the cells'
    // words: before the first row they form a paragraph before the table
    // (which is made at its first row, or at its end when it has none), as a
    // browser shows them; after it they form a row of their own. A block
    // that cannot stand in a table ends it (and is read after it).
    void parseTable(size_t parent, const Tok& open) {
        size_t table = kNoElement;
        StrayCell stray = kNoElement;
        bool afterCaption = false;
        readStructure(open.name, Structure::Table, [&](Tok& t) {
            if (t.kind == Tok::Open && (is(t.name, "tr") || is(t.name, "td") || is(t.name, "th"))) {
                if (table == kNoElement) table = sink_.append(parent, n_.table);
                stray = kNoElement;
                afterCaption = false;
                parseRow(table, t);
                return Step::Read;
            }
            const bool caption = t.kind == Tok::Open && is(t.name, "caption");
            if (caption || beginsStray(t)) {
                // Into a paragraph before the table, the cell begun for such
                // text, or a new row and cell.
                const size_t to = table == kNoElement ? parent : stray != kNoElement ? stray : table;
                const SharedString* outer = table == kNoElement || stray != kNoElement ? nullptr : &n_.tablerow;
                const SharedString* inner = table == kNoElement ? &n_.paragraph : outer ? &n_.tablecell : nullptr;
                size_t cell = kNoElement;
                const auto read = [&] {
                    // In the cell begun for such text, a caption, and text
                    // after one, stand apart from the words before them.
                    InlineContent content(*this, stray != kNoElement && (caption || afterCaption));
                    afterCaption = caption;
                    if (caption) {
                        ++pos_;
                        Within within(*this, Structure::TableText);
                        readInto(to, outer, inner, &t.name, &cell);
                    } else {
                        strayContent(Structure::TableText, to, outer, inner, &cell);
                    }
                };
                if (table == kNoElement) {
                    read();
                } else {
                    // The level of the row that the text forms counts
                    // against the nesting bound, as that of a row read from
                    // its tag does.
                    Frame frame(*this, nullptr);
                    if (!frame) return Step::Leave;
                    read();
                }
                if (outer && cell != kNoElement) stray = cell;
                return Step::Read;
            }
            if (t.kind != Tok::Open) return Step::Skip;
            return opensBlock(t.name) || isListName(t.name) ? Step::Leave : Step::Skip;
        });
        if (table == kNoElement) sink_.append(parent, n_.table);
    }

    // A row from "<tr>", or from a cell outside any row. It ends at "</tr>"
    // and, since authors may leave that out, also where the next row or
    // section begins, at "</table>" or a section's closing tag, and wherever
    // the table ends. Text between its cells forms a cell of its own.
    void parseRow(size_t table, const Tok& open) {
        const std::string& name = open.name;
        const bool implied = !is(name, "tr");
        const size_t row = sink_.append(table, n_.tablerow);
        if (!implied) ++pos_;
        Frame frame(*this, implied ? nullptr : &name);
        if (!frame) return;
        Within within(*this, Structure::Row);
        bool header = false;
        StrayCell stray = kNoElement;
        while (more()) {
            Tok& t = tok();
            if (t.kind == Tok::Close) {
                if (isSection(t.name)) break;
                if (endsFrame(t, frame)) break;
            } else if (t.kind == Tok::Open && (is(t.name, "td") || is(t.name, "th"))) {
                header = header || is(t.name, "th");
                const size_t cell = sink_.append(row, n_.tablecell);
                stray = kNoElement;
                ++pos_;
                Within inCell(*this, Structure::Cell);
                InlineContent content(*this);
                blockInline(cell, &t.name);
            } else if (t.kind == Tok::Open &&
                       (is(t.name, "tr") || isSection(t.name) || opensBlock(t.name) || isListName(t.name))) {
                break;
            } else if (beginsStray(t)) {
                // Text goes on in the cell begun for it only after a tag
                // that is skipped here and breaks the line (a caption).
                InlineContent content(*this, stray != kNoElement);
                const size_t made = stray != kNoElement
                                        ? strayContent(Structure::TableText, stray, nullptr, nullptr)
                                        : strayContent(Structure::TableText, row, &n_.tablecell, nullptr);
                if (made != kNoElement) stray = made;
            } else {
                ++pos_;
            }
        }
        if (header) sink_.setBool(row, n_.header, true);
    }

    // An anchor's opening or closing tag met in inline code, after `at`
    // bytes of its text.
    struct AnchorAt {
        size_t at;
        const Tok* tag;
    };

    // The texts from the current token up to the closing tag named
    // `closing` (consumed); `onOpen` sees each opening tag on the way. Inline
    // code also ends where an open level ends, when it is left unclosed, and
    // where its paragraph, item or cell ends; a code block (`preformatted`)
    // skips every other closing tag, so that markup inside it that closes a
    // level opened outside it cuts nothing off, takes a "br" as a line feed
    // of its text and ends a line where a block starts or ends. Inline code
    // keeps words apart with a blank where a line breaks in it: at a "br",
    // and in inline-only content (see isBoundary()) where a block starts or
    // ends. With `anchors`, the opening and closing "a" tags on the way are
    // consumed and noted there, each with the length of the text before it
    // (a blank due before one goes before it).
    template <class OnOpen>
    std::string textUntil(std::string_view closing, bool preformatted, OnOpen&& onOpen,
                          std::vector<AnchorAt>* anchors = nullptr) {
        std::string text;
        const auto endLine = [&text] {
            if (!text.empty() && text.back() != '\n') text += '\n';
        };
        bool blank = false;
        const auto breaksLine = [this](const Tok& t) {
            return is(t.name, "br") || (!ctx_.paragraph && (isBlockStart(t.name) || isTablePart(t.name)));
        };
        while (more()) {
            Tok& t = tok();
            if (!preformatted && impliedEnd(t)) break;
            if (anchors && t.kind != Tok::Text && t.kind != Tok::SelfClosing && is(t.name, "a")) {
                if (blank && !text.empty() && !isHtmlSpace(text.back())) text += ' ';
                blank = false;
                anchors->push_back({text.size(), &t});
                ++pos_;
                continue;
            }
            if (t.kind == Tok::Close) {
                if (t.name == closing) {
                    ++pos_;
                    break;
                }
                if (!preformatted && innermostClosedBy(t.name) != kNone) break;
                if (preformatted && endsCodeLine(t.name)) endLine();
            } else if (t.kind == Tok::SelfClosing) {
                if (preformatted && is(t.name, "br")) text += '\n';
                if (preformatted && is(t.name, "hr")) endLine();
            } else if (t.kind == Tok::Text) {
                if (blank && !text.empty() && !isHtmlSpace(text.back()) && !startsBlank(t.text)) text += ' ';
                blank = false;
                // The token is consumed: its text may move.
                if (text.empty()) text = std::move(t.text);
                else text += t.text;
            } else if (t.kind == Tok::Open) {
                if (preformatted && endsCodeLine(t.name)) endLine();
                onOpen(t);
            }
            if (!preformatted && t.kind != Tok::Text && breaksLine(t)) blank = true;
            ++pos_;
        }
        return text;
    }

    // A code block from an opening "pre": its text, and the language named
    // by the class "language-..." of a "code" tag inside.
    // The line feed written right after "<pre>" belongs to the markup, not
    // to the code: it is dropped (with a carriage return before it).
    void parseCodeBlock(size_t parent) {
        const uint64_t afterTag = tok().end;
        // A hidden one of the class "front-matter" holding front matter is
        // the front matter of a Markdown file, which the HTML writer keeps
        // so.
        const std::string* preClass = tok().firstAttribute("class");
        const bool frontMatter = tok().firstAttribute("hidden") && preClass && *preClass == "front-matter";
        ++pos_;
        if (more() && tok().kind == Tok::Text && tok().start == afterTag) {
            std::string& first = tok().text;
            if (first.starts_with('\n')) first.erase(0, 1);
            else if (first.starts_with("\r\n")) first.erase(0, 2);
        }
        std::string language;
        std::string text = textUntil("pre", true, [&](const Tok& t) {
            if (!is(t.name, "code")) return;
            if (const std::string* cls = t.firstAttribute("class")) {
                constexpr std::string_view kPrefix = "language-";
                if (std::string_view(*cls).starts_with(kPrefix)) language = cls->substr(kPrefix.size());
            }
        });
        if (!doc::isBlankLinesCode(text) && text.back() == '\n') text.pop_back();
        if (frontMatter && markdown::isFrontMatter(text)) {
            sink_.setStr(sink_.append(parent, n_.frontMatter), n_.text, std::move(text));
            return;
        }
        const size_t c = sink_.append(parent, n_.codeblock);
        sink_.setStr(c, n_.language, std::move(language));
        sink_.setStr(c, n_.text, std::move(text));
    }

    // Whether the tag `t` ends with its own ">" rather than where the input
    // ends: read again with more bytes after it, it still ends where it did.
    bool endsWithItsOwnBracket(const Tok& t) const {
        if (t.end < input_.size()) return true;
        std::string tail(input_.substr(t.start));
        tail += '\n';
        const std::vector<Tok> again = tokenize(tail);
        return !again.empty() && again.front().end == t.end - t.start;
    }

    // An "svg" or "math" island, kept as its exact source bytes. Its last
    // tag must end with its own ">": one cut off by the end of the input
    // would take in whatever followed the island when written back.
    void parseRaw(size_t parent) {
        const Tok& first = tok();
        const std::string name = first.name;
        const uint64_t start = first.start;
        uint64_t end = first.end;
        uint64_t depth = 0;
        bool complete = false;
        while (more() && !complete) {
            const Tok& t = tok();
            ++pos_;
            if (t.name != name) continue;
            if (t.kind == Tok::Open) {
                ++depth;
            } else if ((t.kind == Tok::Close && depth > 0 && --depth == 0) ||
                       (t.kind == Tok::SelfClosing && depth == 0)) {
                end = t.end;
                complete = endsWithItsOwnBracket(t);
                if (!complete) break;
            }
        }
        if (!complete) unterminatedIsland_ = true;
        const size_t raw = sink_.append(parent, n_.rawHtml);
        sink_.setStr(raw, n_.text, std::string(input_.substr(start, end - start)));
    }

    // ---- inline content ----

    // Inline content up to the closing tag `until`, in a frame of its own;
    // the level of a link's content knows the link's tag `anchor`.
    void parseInline(size_t parent, const std::string* until, const Tok* anchor = nullptr) {
        Frame frame(*this, until);
        if (!frame) return;
        if (anchor) open_[frame.own()].anchor = anchor;
        readInline(parent, frame);
    }

    void readInline(size_t parent, Frame& frame) {
        while (more()) {
            Tok& t = tok();
            if (impliedEnd(t)) {
                noteLinkEndedByBlock(t);
                return;
            }
            if (!ctx_.paragraph && t.kind != Tok::Text && isBoundary(t)) blankBeforeNext();
            switch (t.kind) {
                case Tok::Close:
                    if (endsFrame(t, frame)) return;
                    break;
                case Tok::Text: {
                    if (beforeBackLink()) {
                        // The space before a footnote's link back is the link's.
                        while (!t.text.empty() && isHtmlSpace(t.text.back())) t.text.pop_back();
                    }
                    if ((unmade(parent) && isHtmlBlank(t.text)) || t.text.empty()) {
                        ++pos_;
                        break;
                    }
                    const size_t x = appendInline(parent, n_.text, startsBlank(t.text));
                    if (!t.text.empty()) endsBlank_ = isHtmlSpace(t.text.back());
                    sink_.setStr(x, n_.text, std::move(t.text));
                    ++pos_;
                    break;
                }
                case Tok::SelfClosing:
                    if (is(t.name, "br")) {
                        appendInline(parent, n_.linebreak, true);
                        endsBlank_ = true;
                    } else if (is(t.name, "img")) {
                        const size_t img = appendInline(parent, n_.image, false);
                        endsBlank_ = false;
                        if (std::string* src = t.firstAttribute("src")) sink_.setStr(img, n_.src, std::move(*src));
                        if (std::string* alt = t.firstAttribute("alt")) sink_.setStr(img, n_.alt, std::move(*alt));
                        if (std::string* title = t.firstAttribute("title"))
                            sink_.setStr(img, n_.title, std::move(*title));
                    }
                    ++pos_;
                    break;
                default:
                    if (is(t.name, "a") && endsOpenLink(frame)) return;
                    openingInline(parent, t);
                    break;
            }
        }
    }

    static bool isTablePart(std::string_view name) noexcept {
        return is(name, "table") || is(name, "tr") || is(name, "td") || is(name, "th") || is(name, "caption") ||
               isSection(name);
    }

    static bool startsBlank(std::string_view text) noexcept { return !text.empty() && isHtmlSpace(text.front()); }

    // Whether the tag `t`, met in inline content that reads block tags
    // transparently (a heading's, a cell's, a term's, a caption's), stands
    // where a browser starts or ends a line: a block, an item or a part of
    // a table starts or ends there (an end tag only when it ends an open
    // level, or is a "</p>", which HTML reads as an empty paragraph).
    bool isBoundary(const Tok& t) const {
        if (!isBlockStart(t.name) && !isTablePart(t.name)) return false;
        return t.kind != Tok::Close || is(t.name, "p") || innermostClosedBy(t.name) != kNone;
    }

    // Block boundaries inside inline-only content keep the words on both
    // sides apart: a blank goes before the next inline element of the same
    // content, unless the content so far is empty or ends in white space,
    // or that element begins with white space or is a line break. Each
    // such content is read within one InlineContent, which starts it
    // afresh; the contents do not nest (inside one, block tags are read
    // transparently).
    class InlineContent {
    public:
        // `resumed`: the content goes on after a block boundary, from where
        // the content read before into the same element ended.
        explicit InlineContent(Reader& r, bool resumed = false) : r_(r) {
            r.blankPending_ = resumed && !r.endsBlank_;
            if (!resumed) r.endsBlank_ = true;
        }
        ~InlineContent() { r_.blankPending_ = false; }
        InlineContent(const InlineContent&) = delete;
        InlineContent& operator=(const InlineContent&) = delete;

    private:
        Reader& r_;
    };

    void blankBeforeNext() noexcept {
        if (!endsBlank_) blankPending_ = true;
    }

    // The blank asked for before an inline element about to be appended in
    // `at`, unless that element begins with white space.
    [[gnu::noinline]] void blankBefore(size_t at, bool elementStartsBlank) {
        blankPending_ = false;
        if (elementStartsBlank) return;
        sink_.setStrCopy(sink_.append(at, n_.text), n_.text, " ");
    }

    // At an opening "a" while a link is open, that link ends first, as HTML
    // ends it, so that anchors left open do not nest. Returns true when
    // `frame` ends with it; the tag is read again by the frame around the
    // link. A link open around a table read inline stays open, as in HTML,
    // whose cells start afresh: the new anchor is then read transparently,
    // since a link holds no link.
    bool endsOpenLink(const Frame& frame) {
        const uint32_t link = innermostLink_;
        if (link == kNone) return false;
        const uint32_t table = innermostTable_;
        if (table != kNone && table > link) return false;
        if (link >= frame.base()) {
            popTo(link);
            return false;
        }
        return true;
    }

    // An opening tag in inline content; one that maps to no inline element
    // is held open transparently in the current frame.
    void openingInline(size_t parent, Tok& t) {
        const std::string& name = t.name;
        const std::string_view v = name;
        ++pos_;
        if (is(v, "em") || is(v, "i")) return inlineSpan(parent, n_.emphasis, name, nullptr);
        if (is(v, "strong") || is(v, "b")) return inlineSpan(parent, n_.strong, name, nullptr);
        if (is(v, "code")) return inlineCode(parent);
        if (is(v, "sup") && hasClassWord(t, "footnote-ref") && footnoteReference(parent)) return;
        if (is(v, "a") && inNote_ > 0 && t.firstAttribute("data-footnote-backref")) return skipPast("a");
        if (std::optional<std::string> delimiter = mathDelimiter(t)) return inlineMath(parent, *delimiter);
        if (is(v, "a")) {
            if (innermostLink_ == kNone) return inlineSpan(parent, n_.link, name, &t);
            return push(name, Inline::No);
        }
        if (isVoid(name)) return;
        // Transparent: the content lands in the current parent. A list or a
        // table read this way keeps its items, rows and cells to itself, so
        // that they do not end an item or a cell around it.
        if (is(v, "table")) return push(name, Inline::Table);
        push(name, is(v, "dl")                  ? Inline::DefinitionList
                   : is(v, "ul") || is(v, "ol") ? Inline::List
                                                : Inline::No);
    }

    // A link (from the tag `anchor` when not null), emphasis or strong span
    // after its opening tag named `name`: its content up to the closing
    // tag. Made at once, unless nothing was made yet in the element it
    // stands in.
    void inlineSpan(size_t parent, const SharedString& type, const std::string& name, const Tok* anchor) {
        if (unmade(parent)) {
            const size_t span = pushLazy(parent, type, anchor);
            parseInline(span, &name, anchor);
            lazy_.pop_back();
            return;
        }
        const size_t span = appendInline(parent, type, more() && tok().kind == Tok::Text && startsBlank(tok().text));
        if (anchor) linkAttributes(span, *anchor);
        parseInline(span, &name, anchor);
    }

    // The "href" and "title" of the link `link`, from its tag `anchor`
    // (copied: the tag may make several links, around blocks or code).
    void linkAttributes(size_t link, const Tok& anchor) {
        if (const std::string* href = anchor.firstAttribute("href")) sink_.setStr(link, n_.href, *href);
        if (const std::string* title = anchor.firstAttribute("title")) sink_.setStr(link, n_.title, *title);
    }

    // Inline code after its opening tag: the texts up to "</code>". Blank
    // code before anything else is dropped as white space is. A link inside
    // it (unless one is open around it) holds the code it covers: the code
    // is cut at the link's edges, and the linked part goes into the link,
    // so that every character keeps its code font and the linked ones their
    // target. Such a link ends at "</a>", at the next anchor or with the
    // code; one without text is dropped.
    void inlineCode(size_t parent) {
        anchorsInCode_.clear();
        std::string text = textUntil(
            "code", false, [](const Tok&) {}, innermostLink_ == kNone ? &anchorsInCode_ : nullptr);
        size_t codeFrom = 0;  // where the code not yet appended begins
        size_t linkFrom = 0;
        const Tok* link = nullptr;  // the anchor of the link open from linkFrom on
        const auto endLink = [&](size_t at) {
            if (link && at > linkFrom) {
                codePiece(parent, std::string_view(text).substr(codeFrom, linkFrom - codeFrom), nullptr);
                codePiece(parent, std::string_view(text).substr(linkFrom, at - linkFrom), link);
                codeFrom = at;
            }
            link = nullptr;
        };
        for (const AnchorAt& a : anchorsInCode_) {
            endLink(a.at);
            if (a.tag->kind == Tok::Open) {
                link = a.tag;
                linkFrom = a.at;
            }
        }
        endLink(text.size());
        if (codeFrom != 0) return codePiece(parent, std::string_view(text).substr(codeFrom), nullptr);
        if (unmade(parent) && isHtmlBlank(text)) return;
        const size_t c = appendInline(parent, n_.code, startsBlank(text));
        if (!text.empty()) endsBlank_ = isHtmlSpace(text.back());
        sink_.setStr(c, n_.text, std::move(text));
    }

    // A part of inline code cut at a link's edge, inside a link from the
    // tag `anchor` when not null: nothing when it is empty, or blank before
    // anything else.
    void codePiece(size_t parent, std::string_view text, const Tok* anchor) {
        if (text.empty() || (unmade(parent) && isHtmlBlank(text))) return;
        size_t c = kNoElement;
        if (anchor) {
            // The link's level counts against the nesting bound.
            Frame frame(*this, nullptr);
            if (!frame) return;
            const size_t link = appendInline(parent, n_.link, startsBlank(text));
            linkAttributes(link, *anchor);
            c = sink_.append(link, n_.code);
        } else {
            c = appendInline(parent, n_.code, startsBlank(text));
        }
        endsBlank_ = isHtmlSpace(text.back());
        sink_.setStrCopy(c, n_.text, text);
    }

    // ---- footnotes (see HtmlFootnotes.h) ----

    static bool hasClassWord(const Tok& t, std::string_view word) {
        const std::string* cls = t.lastAttribute("class");
        if (!cls) return false;
        for (size_t i = 0; i < cls->size();) {
            while (i < cls->size() && isHtmlSpace((*cls)[i])) ++i;
            const size_t start = i;
            while (i < cls->size() && !isHtmlSpace((*cls)[i])) ++i;
            if (std::string_view(*cls).substr(start, i - start) == word) return true;
        }
        return false;
    }

    // Consumes the tokens up to and with the next closing tag `name`.
    void skipPast(std::string_view name) {
        while (more()) {
            const Tok& t = tok();
            ++pos_;
            if (t.kind == Tok::Close && t.name == name) return;
        }
    }

    // Whether the next token is a footnote's link back, in a note.
    bool beforeBackLink() const {
        if (inNote_ == 0 || pos_ + 1 >= toks_.size()) return false;
        const Tok& n = toks_[pos_ + 1];
        return n.kind == Tok::Open && is(n.name, "a") && n.firstAttribute("data-footnote-backref");
    }

    // Whether the section that opens at the current token ends the page:
    // its closing tag is the last tag, only white space after it. The
    // writer puts the footnotes there, so that only such a section reads as
    // them (elsewhere, a document read from it would be written otherwise).
    bool endsPage() {
        if (lastSection_ == kNoElement) {
            lastSection_ = toks_.size();
            size_t i = toks_.size();
            while (i > 0 && toks_[i - 1].kind == Tok::Text && isHtmlBlank(toks_[i - 1].text)) --i;
            if (i > 0 && toks_[i - 1].kind == Tok::Close && is(toks_[i - 1].name, "section")) {
                size_t depth = 0;
                for (size_t k = i; k-- > 0;) {
                    const Tok& t = toks_[k];
                    if (!is(t.name, "section") || t.kind == Tok::SelfClosing || t.kind == Tok::Text) continue;
                    if (t.kind == Tok::Close) {
                        ++depth;
                    } else if (--depth == 0) {
                        if (onlyItems(k + 1, i - 1)) lastSection_ = k;
                        break;
                    }
                }
            }
        }
        return pos_ == lastSection_;
    }

    // Whether the tokens [from, to) hold nothing but list items (whose
    // content may be anything), the list tags around them and white space:
    // a section of notes as the writer writes it, which reads back as them.
    bool onlyItems(size_t from, size_t to) const {
        size_t items = 0;
        for (size_t k = from; k < to; ++k) {
            const Tok& t = toks_[k];
            const bool item = t.kind != Tok::Text && is(t.name, "li");
            if (item && t.kind == Tok::Open) ++items;
            else if (item && t.kind == Tok::Close && items > 0) --items;
            else if (items == 0 && !(t.kind == Tok::Text ? isHtmlBlank(t.text) : is(t.name, "ol")))
                return false;
        }
        return items == 0;
    }

    // After an opening "sup" of the class "footnote-ref": when a link to a
    // note follows right away, the reference, read through its "</sup>".
    bool footnoteReference(size_t parent) {
        if (!more() || tok().kind != Tok::Open || !is(tok().name, "a")) return false;
        const Tok& a = tok();
        std::string label;
        if (const std::string* written = a.firstAttribute("data-label")) {
            label = *written;
        } else {
            const std::string* href = a.firstAttribute("href");
            if (!href || !href->starts_with("#fn-")) return false;
            label = labelOfFragment(std::string_view(*href).substr(4));
        }
        ++pos_;
        skipPast("a");
        if (more() && tok().kind == Tok::Close && is(tok().name, "sup")) ++pos_;
        const size_t x = appendInline(parent, notes_.footnoteReference, false);
        endsBlank_ = false;
        sink_.setStr(x, notes_.label, std::move(label));
        return true;
    }

    // A section of footnotes: read as blocks, in which each item is a
    // "footnote" of the label in its id, holding the item's blocks, and the
    // list around the items is passed over.
    void footnoteSection(size_t parent) {
        static const std::string kSection = "section";
        ++pos_;
        inNotes_ = true;
        parseBlocks(parent, &kSection);
        inNotes_ = false;
    }

    void footnoteSectionPart(size_t parent, const Tok& t) {
        static const std::string kItem = "li";
        ++pos_;
        if (is(t.name, "ol")) return push(t.name, Inline::No);
        const std::string* id = t.firstAttribute("id");
        const size_t note = sink_.append(parent, notes_.footnote);
        if (id && id->starts_with("fn-"))
            sink_.setStr(note, notes_.label, labelOfFragment(std::string_view(*id).substr(3)));
        inNotes_ = false;
        ++inNote_;
        parseBlocks(note, &kItem);
        --inNote_;
        inNotes_ = true;
    }

    const markdown::FootnoteNames notes_;
    size_t lastSection_ = kNoElement;  // where the section that ends the page opens (see endsPage())
    bool inNotes_ = false;             // directly in the section of footnotes
    size_t inNote_ = 0;                // notes being read, whose links back are passed over
    // Math after its opening tag: its TeX, up to "</span>" (HtmlMath.h).
    void inlineMath(size_t parent, std::string_view delimiter) {
        const std::string text = textUntil("span", false, [](const Tok&) {});
        const size_t m = appendInline(parent, mathName_, false);
        endsBlank_ = false;
        sink_.setStrCopy(m, n_.text, mathTex(text, delimiter));
        sink_.setStrCopy(m, delimiterName_, delimiter);
    }
    const SharedString mathName_{"math"}, delimiterName_{"delimiter"};

    std::string_view input_;
    std::vector<Tok>& toks_;
    size_t pos_ = 0;
    size_t depth_ = 0;
    std::vector<Level> open_;
    // The position of the innermost open level of each key (kNone: none).
    std::unordered_map<std::string_view, uint32_t> innermost_;
    // The entries of "a", "table" and an anchor held open around blocks
    // there, which the reader asks for at every anchor and block (entries of
    // an unordered map stay where they are).
    const uint32_t& innermostLink_;
    const uint32_t& innermostTable_;
    uint32_t& innermostBlockLink_;
    Context ctx_;
    std::vector<Lazy> lazy_;
    // Whether the inline content being read is empty or ends in white
    // space or a line break (spans without content leave it as it was),
    // and whether a blank goes before its next inline element.
    bool endsBlank_ = true;
    bool blankPending_ = false;
    bool unterminatedIsland_ = false;
    bool tooDeep_ = false;
    const SharedString alert_{"alert"}, alertKind_{"kind"};
    // The tag of a link with a target that was open where a block ended
    // the paragraph being read, and its level then.
    const Tok* linkEndedByBlock_ = nullptr;
    uint32_t linkEndedByBlockLevel_ = kNone;
    const std::string anchorName_{"a"};
    std::vector<AnchorAt> anchorsInCode_;
};

}  // namespace

std::optional<Document> readHtml(std::string_view input, ParseError* error) {
    std::vector<Tok> toks = tokenize(input);
    Reader reader(input, toks);
    const char* message = nullptr;
    if (!reader.run(message)) {
        if (error) {
            error->line = 0;
            error->column = 0;
            error->message = message;
        }
        return std::nullopt;
    }
    return reader.sink_.take();
}

}  // namespace skelvane::codecs::html
