#include "core/codecs/HtmlReader.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/HtmlCodec.h"
#include "core/codecs/HtmlTokenizer.h"
#include "core/model/Value.h"

namespace skelvane::codecs::html {

namespace {

constexpr const char* kUnterminatedIsland = "unterminated raw HTML island (<svg>/<math>)";
constexpr const char* kTooDeep = "HTML nested deeper than 256 levels";
static_assert(HtmlCodec::kMaxNesting == 256, "the message names the limit");

bool isHeadingName(std::string_view name) noexcept {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// Whether a closing tag named `closing` closes a level opened by `opened`.
// Heading end tags close a heading of any level, as they do in browsers.
bool closes(std::string_view closing, std::string_view opened) noexcept {
    return closing == opened || (isHeadingName(closing) && isHeadingName(opened));
}

bool isBlank(std::string_view text) noexcept {
    for (char c : text)
        if (!isHtmlSpace(c)) return false;
    return true;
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

// Opening tags that begin a block which cannot stand inside a table outside
// its cells: met there, they show that the table was left unclosed.
bool leavesTable(std::string_view name) noexcept {
    static constexpr std::string_view kNames[] = {"p",  "ul",         "ol",  "dl",     "blockquote",
                                                  "pre", "figure", "figcaption", "div", "hr", "table"};
    if (isHeadingName(name)) return true;
    for (std::string_view k : kNames)
        if (name == k) return true;
    return false;
}

// One read: the tokens, the position of the next token, the levels that are
// open (each by the closing-tag name that ends it) and the diagnostics.
//
// Closing tags are matched against the open levels: the one that ends the
// innermost level is consumed there; one that ends an enclosing level ends
// every level inside it without being consumed; one that ends no open level
// is stray and skipped. So no closing tag drops the text after it.
class Reader {
public:
    Reader(std::string_view input, std::vector<Tok>& toks)
        : sink_(2 * toks.size()), input_(input), toks_(toks) {}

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
        return true;
    }

    const doc::Names n_;
    // Every token adds at most two elements (text at block level: a
    // paragraph and its text).
    doc::Sink sink_;

private:
    // ---- levels ----

    // Enters a level ended by the closing tag `name` (null: ended only by an
    // enclosing level or the end of the input). False, and the read stopped,
    // when that is one level too many.
    bool enter(const std::string* name) {
        if (++depth_ > HtmlCodec::kMaxNesting) {
            tooDeep_ = true;
            pos_ = toks_.size();
            return false;
        }
        if (name) open_.push_back(name);
        return true;
    }
    void leave(const std::string* name) {
        --depth_;
        if (name) open_.pop_back();
    }
    // RAII form of enter/leave for the readers below.
    class Level {
    public:
        Level(Reader& r, const std::string* name) : r_(r), name_(name), ok_(r.enter(name)) {}
        ~Level() {
            if (ok_) r_.leave(name_);
            else --r_.depth_;
        }
        explicit operator bool() const noexcept { return ok_; }

    private:
        Reader& r_;
        const std::string* name_;
        bool ok_;
    };

    // Whether a closing tag named `name` ends an enclosing level.
    bool closesEnclosing(std::string_view name) const noexcept {
        for (size_t i = open_.size(); i-- > 0;)
            if (closes(name, *open_[i])) return true;
        return false;
    }

    // At a closing tag in a level ended by `until`: consumes it and returns
    // true when it ends this level; returns true without consuming it when
    // it ends an enclosing level; skips it and returns false when it is stray.
    bool endsLevel(const Tok& t, const std::string* until) {
        if (until && closes(t.name, *until)) {
            ++pos_;
            return true;
        }
        if (closesEnclosing(t.name)) return true;
        ++pos_;
        return false;
    }

    // ---- structures ----
    //
    // Items, terms, definitions and cells may be left unclosed: the next one
    // (or, for a cell, the next row or table section) ends them. The reader
    // keeps the innermost open structure to know which tags end what.
    enum class Structure : char { List, Item, Entry, Table, Row, Cell };

    class Within {
    public:
        Within(Reader& r, Structure s) : r_(r) { r.structures_.push_back(s); }
        ~Within() { r_.structures_.pop_back(); }

    private:
        Reader& r_;
    };

    static bool isSection(std::string_view name) noexcept {
        return name == "thead" || name == "tbody" || name == "tfoot";
    }

    // Whether the tag `t` ends the innermost item, entry or cell, to be read
    // again by the list, definition list or row around it.
    bool impliedEnd(const Tok& t) const noexcept {
        if (structures_.empty()) return false;
        switch (structures_.back()) {
            case Structure::Item:
                return t.kind == Tok::Open && t.name == "li";
            case Structure::Entry:
                return t.kind == Tok::Open && (t.name == "dt" || t.name == "dd");
            case Structure::Cell:
                if (t.kind == Tok::Close) return isSection(t.name);
                return t.kind == Tok::Open &&
                       (t.name == "td" || t.name == "th" || t.name == "tr" || isSection(t.name));
            default:
                return false;
        }
    }

    bool more() const noexcept { return pos_ < toks_.size(); }
    Tok& tok() noexcept { return toks_[pos_]; }

    // ---- blocks ----

    void parseBlocks(size_t parent, const std::string* until) {
        Level level(*this, until);
        if (!level) return;
        while (more()) {
            Tok& t = tok();
            if (impliedEnd(t)) return;
            if (t.kind == Tok::Close) {
                if (endsLevel(t, until)) return;
                continue;
            }
            if (t.kind == Tok::Text) {
                if (isBlank(t.text)) {
                    ++pos_;
                } else {
                    looseParagraph(parent);
                }
                continue;
            }
            if (t.kind == Tok::SelfClosing) {
                if (t.name == "hr") {
                    sink_.append(parent, n_.thematicBreak);
                    ++pos_;
                } else if (t.name == "svg" || t.name == "math") {
                    parseRaw(parent);
                } else {
                    looseParagraph(parent);
                }
                continue;
            }
            openingBlock(parent, t);
        }
    }

    // A "paragraph" holding inline content read from the current token on.
    void looseParagraph(size_t parent) {
        const size_t p = sink_.append(parent, n_.paragraph);
        parseInline(p, nullptr);
    }

    void openingBlock(size_t parent, Tok& t) {
        const std::string& name = t.name;
        if (name == "svg" || name == "math") return parseRaw(parent);
        if (isHeadingName(name)) {
            const size_t h = sink_.append(parent, n_.heading);
            sink_.put(h, n_.level, doc::int32Value(name[1] - '0'));
            if (std::string* id = t.firstAttribute("id")) sink_.setStr(h, n_.id, std::move(*id));
            ++pos_;
            return parseInline(h, &name);
        }
        if (name == "p") {
            const size_t p = sink_.append(parent, n_.paragraph);
            ++pos_;
            return parseInline(p, &name);
        }
        if (name == "ul" || name == "ol") return parseList(parent, t);
        if (name == "dl") return parseDefinitions(parent, t);
        if (name == "table") return parseTable(parent, t);
        if (name == "figure") return container(parent, n_.figure, name);
        if (name == "figcaption") {
            const size_t c = sink_.append(parent, n_.caption);
            ++pos_;
            return parseInline(c, &name);
        }
        if (name == "blockquote") return container(parent, n_.blockquote, name);
        if (name == "div" && hasNoteClass(t)) return container(parent, n_.note, name);
        if (name == "pre") return parseCodeBlock(parent);
        static constexpr std::string_view kInline[] = {"a", "em", "i", "strong", "b", "code", "br", "img", "span"};
        for (std::string_view k : kInline)
            if (name == k) return looseParagraph(parent);
        // Transparent: the content lands in the current parent.
        ++pos_;
        parseBlocks(parent, &name);
    }

    // An element of `type` whose content is read as blocks until `name`.
    void container(size_t parent, const SharedString& type, const std::string& name) {
        const size_t c = sink_.append(parent, type);
        ++pos_;
        parseBlocks(c, &name);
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
        Level level(*this, &name);
        if (!level) return;
        Within within(*this, s);
        while (more()) {
            Tok& t = tok();
            if (t.kind == Tok::Close) {
                if (endsLevel(t, &name)) return;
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

    // A list: its items. Content that is no item ends it (and is read after
    // it).
    void parseList(size_t parent, const Tok& open) {
        const size_t list = sink_.append(parent, n_.list);
        sink_.setBool(list, n_.ordered, open.name == "ol");
        readStructure(open.name, Structure::List, [&](Tok& t) {
            if (t.kind == Tok::Open && t.name == "li") {
                const size_t item = sink_.append(list, n_.item);
                ++pos_;
                Within inItem(*this, Structure::Item);
                parseBlocks(item, &t.name);
                return Step::Read;
            }
            const bool skip = (t.kind == Tok::Text && isBlank(t.text)) || (t.kind == Tok::SelfClosing && t.name == "li");
            return skip ? Step::Skip : Step::Leave;
        });
    }

    // A definition list: terms and definitions, ended like a list.
    void parseDefinitions(size_t parent, const Tok& open) {
        const size_t dl = sink_.append(parent, n_.definitionList);
        readStructure(open.name, Structure::List, [&](Tok& t) {
            if (t.kind == Tok::Open && (t.name == "dt" || t.name == "dd")) {
                const bool term = t.name == "dt";
                const size_t entry = sink_.append(dl, term ? n_.term : n_.definition);
                ++pos_;
                Within inEntry(*this, Structure::Entry);
                if (term) parseInline(entry, &t.name);
                else parseBlocks(entry, &t.name);
                return Step::Read;
            }
            const bool skip = (t.kind == Tok::Text && isBlank(t.text)) ||
                              (t.kind == Tok::SelfClosing && (t.name == "dt" || t.name == "dd"));
            return skip ? Step::Skip : Step::Leave;
        });
    }

    // A table: its rows, wherever wrappers such as thead and tbody put them;
    // text outside cells is dropped. A block that cannot stand in a table
    // ends it (and is read after it).
    void parseTable(size_t parent, const Tok& open) {
        const size_t table = sink_.append(parent, n_.table);
        readStructure(open.name, Structure::Table, [&](Tok& t) {
            if (t.kind != Tok::Open) return Step::Skip;
            if (t.name == "tr") {
                parseRow(table, t);
                return Step::Read;
            }
            return leavesTable(t.name) ? Step::Leave : Step::Skip;
        });
    }

    // A row ends at "</tr>" and, since authors may leave that out, also where
    // the next row or section begins, at "</table>" or a section's closing
    // tag, and wherever the table ends.
    void parseRow(size_t table, const Tok& open) {
        const std::string& name = open.name;
        const size_t row = sink_.append(table, n_.tablerow);
        ++pos_;
        Level level(*this, &name);
        if (!level) return;
        Within within(*this, Structure::Row);
        bool header = false;
        while (more()) {
            Tok& t = tok();
            if (t.kind == Tok::Close) {
                if (isSection(t.name)) break;
                if (endsLevel(t, &name)) break;
            } else if (t.kind == Tok::Open && (t.name == "td" || t.name == "th")) {
                header = header || t.name == "th";
                const size_t cell = sink_.append(row, n_.tablecell);
                ++pos_;
                Within inCell(*this, Structure::Cell);
                parseInline(cell, &t.name);
            } else if (t.kind == Tok::Open && (t.name == "tr" || isSection(t.name) || leavesTable(t.name))) {
                break;
            } else {
                ++pos_;
            }
        }
        if (header) sink_.setBool(row, n_.header, true);
    }

    // The texts from the current token up to the closing tag named
    // `closing` (consumed), or up to where an enclosing level ends when it
    // is left unclosed; `onOpen` sees each opening tag on the way.
    template <class OnOpen>
    std::string textUntil(std::string_view closing, OnOpen&& onOpen) {
        std::string text;
        while (more()) {
            Tok& t = tok();
            if (t.kind == Tok::Close) {
                if (t.name == closing) {
                    ++pos_;
                    break;
                }
                if (closesEnclosing(t.name)) break;
            } else if (t.kind == Tok::Text) {
                // The token is consumed: its text may move.
                if (text.empty()) text = std::move(t.text);
                else text += t.text;
            } else if (t.kind == Tok::Open) {
                onOpen(t);
            }
            ++pos_;
        }
        return text;
    }

    // A code block from an opening "pre": its text, and the language named
    // by the class "language-..." of a "code" tag inside.
    void parseCodeBlock(size_t parent) {
        ++pos_;
        std::string language;
        std::string text = textUntil("pre", [&](const Tok& t) {
            if (t.name != "code") return;
            if (const std::string* cls = t.firstAttribute("class")) {
                constexpr std::string_view kPrefix = "language-";
                if (std::string_view(*cls).starts_with(kPrefix)) language = cls->substr(kPrefix.size());
            }
        });
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const size_t c = sink_.append(parent, n_.codeblock);
        sink_.setStr(c, n_.language, std::move(language));
        sink_.setStr(c, n_.text, std::move(text));
    }

    // An "svg" or "math" island, kept as its exact source bytes.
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
                complete = true;
            }
        }
        if (!complete) unterminatedIsland_ = true;
        const size_t raw = sink_.append(parent, n_.rawHtml);
        sink_.setStr(raw, n_.text, std::string(input_.substr(start, end - start)));
    }

    // ---- inline content ----

    void parseInline(size_t parent, const std::string* until) {
        Level level(*this, until);
        if (!level) return;
        while (more()) {
            Tok& t = tok();
            if (impliedEnd(t)) return;
            switch (t.kind) {
                case Tok::Close:
                    if (endsLevel(t, until)) return;
                    break;
                case Tok::Text: {
                    const size_t x = sink_.append(parent, n_.text);
                    sink_.setStr(x, n_.text, std::move(t.text));
                    ++pos_;
                    break;
                }
                case Tok::SelfClosing:
                    if (t.name == "br") {
                        sink_.append(parent, n_.linebreak);
                    } else if (t.name == "img") {
                        const size_t img = sink_.append(parent, n_.image);
                        if (std::string* src = t.firstAttribute("src")) sink_.setStr(img, n_.src, std::move(*src));
                        if (std::string* alt = t.firstAttribute("alt")) sink_.setStr(img, n_.alt, std::move(*alt));
                    }
                    ++pos_;
                    break;
                default:
                    openingInline(parent, t);
                    break;
            }
        }
    }

    void openingInline(size_t parent, Tok& t) {
        const std::string& name = t.name;
        ++pos_;
        if (name == "em" || name == "i") return parseInline(sink_.append(parent, n_.emphasis), &name);
        if (name == "strong" || name == "b") return parseInline(sink_.append(parent, n_.strong), &name);
        if (name == "code") return inlineCode(parent);
        if (name == "a") {
            const size_t link = sink_.append(parent, n_.link);
            if (std::string* href = t.firstAttribute("href")) sink_.setStr(link, n_.href, std::move(*href));
            return parseInline(link, &name);
        }
        // Transparent: the content lands in the current parent.
        parseInline(parent, &name);
    }

    // Inline code after its opening tag: the texts up to "</code>".
    void inlineCode(size_t parent) {
        std::string text = textUntil("code", [](const Tok&) {});
        const size_t c = sink_.append(parent, n_.code);
        sink_.setStr(c, n_.text, std::move(text));
    }

    std::string_view input_;
    std::vector<Tok>& toks_;
    size_t pos_ = 0;
    size_t depth_ = 0;
    std::vector<const std::string*> open_;
    std::vector<Structure> structures_;
    bool unterminatedIsland_ = false;
    bool tooDeep_ = false;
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
