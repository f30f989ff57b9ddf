#include "core/codecs/SvgCodec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/codecs/XmlText.h"
#include "core/model/Value.h"
#include "core/util/PathBudget.h"

namespace skelvane::codecs {

const std::string kTextType = "#text";

namespace {

constexpr const char* kNoRoot = "no root element";
constexpr const char* kTooDeep = "elements nested deeper than 512 levels";
constexpr const char* kAfterRoot = "content after the root element";
static_assert(kMaxSvgDepth == 512, "kTooDeep names the limit");

// Bits of kBytes[byte].
enum : uint8_t {
    kBlank = 1,       // isspace of the C locale: space, \t, \n, \v, \f, \r
    kNameEnd = 2,     // ends a tag name: '/', '>', blank
    kAttrEnd = 4,     // ends an attribute name: '=', '>', '/', blank
    kValueEnd = 8,    // ends an unquoted value: '>', '/', blank
    kXmlStart = 16,   // may begin an XML name: letters, '_', ':', bytes from 0x80
    kXmlName = 32,    // may continue one: those, digits, '-', '.'
};

constexpr std::array<uint8_t, 256> kBytes = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = kBlank | kNameEnd | kAttrEnd | kValueEnd;
    t['/'] = kNameEnd | kAttrEnd | kValueEnd;
    t['>'] = kNameEnd | kAttrEnd | kValueEnd;
    t['='] = kAttrEnd;
    for (int c = 'a'; c <= 'z'; ++c) t[size_t(c)] = kXmlStart | kXmlName;
    for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = kXmlStart | kXmlName;
    for (int c = 0x80; c <= 0xFF; ++c) t[size_t(c)] = kXmlStart | kXmlName;
    t['_'] = t[':'] = kXmlStart | kXmlName;
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = kXmlName;
    t['-'] = t['.'] = kXmlName;
    return t;
}();

inline bool is(char c, uint8_t bits) noexcept { return (kBytes[static_cast<unsigned char>(c)] & bits) != 0; }

bool allBlank(std::string_view s) noexcept {
    for (char c : s)
        if (!is(c, kBlank)) return false;
    return true;
}

// Whether `s` can stand as an element or attribute name: a letter, '_',
// ':' or a byte of a multi-byte character first, then those, digits, '-'
// and '.'. Nothing that ends a name or starts markup gets through.
bool isXmlName(std::string_view s) noexcept {
    if (s.empty() || !is(s[0], kXmlStart)) return false;
    for (char c : s)
        if (!is(c, kXmlName)) return false;
    return true;
}

void fail(ParseError* error, std::string message) {
    if (!error) return;
    error->line = 0;
    error->column = 0;
    error->message = std::move(message);
}

// ---------------------------------------------------------------------------
// Tokens

struct Attr {
    std::string_view name;
    std::string_view value;  // as written, entities not yet decoded
};

struct Tok {
    enum Kind : uint8_t { Text, Open, Close, SelfClosing };
    Kind kind = Text;
    std::string_view name;     // tags
    std::vector<Attr> attrs;   // Open and SelfClosing tags
    std::string_view text;     // Text, as written
    bool literal = false;      // Text of a CDATA section: no references in it
};

// Cuts XML text into tokens one at a time; names, attribute values and
// text are views of the input.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view in) noexcept : s_(in) {}

    // The next token into `t`; false at the end, or when a "<!" or "<?"
    // construct never ends (the rest of the input is then ignored).
    bool next(Tok& t);

private:
    // The position just past the first `end` at or after `from`, or npos.
    size_t past(size_t from, std::string_view end) const noexcept {
        const size_t at = s_.find(end, from);
        return at == std::string_view::npos ? at : at + end.size();
    }

    std::string_view s_;
    size_t p_ = 0;
};

bool Tokenizer::next(Tok& t) {
    const char* b = s_.data();
    const size_t n = s_.size();
    while (p_ < n) {
        if (b[p_] != '<') {
            const void* lt = std::memchr(b + p_, '<', n - p_);
            const size_t end = lt ? static_cast<size_t>(static_cast<const char*>(lt) - b) : n;
            t.kind = Tok::Text;
            t.text = s_.substr(p_, end - p_);
            t.literal = false;
            p_ = end;
            return true;
        }
        t.attrs.clear();
        if (p_ + 1 == n) {  // a '<' that ends the input
            t.kind = Tok::Open;
            t.name = {};
            p_ = n;
            return true;
        }
        const char c = b[p_ + 1];
        if (c == '!' || c == '?') {
            // A comment ends at "-->" and a CDATA section at "]]>", whose
            // content is text taken as it stands; declarations and
            // processing instructions end at the first '>'.
            const std::string_view rest = s_.substr(p_);
            size_t end;
            if (rest.starts_with("<!--")) {
                end = past(p_ + 4, "-->");
            } else if (rest.starts_with("<![CDATA[")) {
                end = past(p_ + 9, "]]>");
                if (end != std::string_view::npos) {
                    t.kind = Tok::Text;
                    t.text = s_.substr(p_ + 9, end - 3 - (p_ + 9));
                    t.literal = true;
                    p_ = end;
                    return true;
                }
            } else {
                end = past(p_ + 2, ">");
            }
            if (end == std::string_view::npos) {
                p_ = n;
                return false;
            }
            p_ = end;
            continue;
        }
        const bool closing = c == '/';
        size_t q = p_ + (closing ? 2 : 1);
        const size_t nameStart = q;
        while (q < n && !is(b[q], kNameEnd)) ++q;
        t.name = s_.substr(nameStart, q - nameStart);
        bool slash = false;
        while (q < n) {
            const char d = b[q];
            if (is(d, kBlank)) {
                ++q;
                continue;
            }
            if (d == '/') {
                slash = true;
                ++q;
                continue;
            }
            if (d == '>') {
                ++q;
                break;
            }
            const size_t a = q;
            while (q < n && !is(b[q], kAttrEnd)) ++q;
            const std::string_view name = s_.substr(a, q - a);
            while (q < n && is(b[q], kBlank)) ++q;
            std::string_view value;
            if (q < n && b[q] == '=') {
                ++q;
                while (q < n && is(b[q], kBlank)) ++q;
                if (q < n && (b[q] == '"' || b[q] == '\'')) {
                    const char quote = b[q++];
                    const void* e = std::memchr(b + q, quote, n - q);
                    const size_t end = e ? static_cast<size_t>(static_cast<const char*>(e) - b) : n;
                    value = s_.substr(q, end - q);
                    q = e ? end + 1 : n;
                } else {
                    const size_t v = q;
                    while (q < n && !is(b[q], kValueEnd)) ++q;
                    value = s_.substr(v, q - v);
                }
            }
            if (!name.empty() && !closing) t.attrs.push_back({name, value});
        }
        t.kind = closing ? Tok::Close : slash ? Tok::SelfClosing : Tok::Open;
        p_ = q;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Building the tree

// Text of a run or attribute value: entities decoded, only when there are any.
std::string decoded(std::string_view raw) {
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    return xmltext::decodeEntities(raw);
}

std::string decimal(uint64_t n) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    return std::string(buf, res.ptr);
}

Property strProperty(std::string text) { return Property{Value(std::move(text)), std::nullopt, {}}; }

// Builds the element list in document order. Every path made here is new
// (children are numbered per parent), so the elements are listed as they
// are and the document indexes them once at the end.
class TreeBuilder {
public:
    TreeBuilder(std::vector<Element>& elements, size_t inputBytes) : els_(elements), budget_(inputBytes) {}

    // Adds the root "/svg" for the tag `t`.
    void root(const Tok& t) {
        Element& e = els_.emplace_back();
        e.path.segments.emplace_back("svg");
        e.type = std::string(t.name);
        setAttrs(e, t.attrs);
        if (t.kind == Tok::Open) open_.push_back({0, t.name, 0});
    }

    bool done() const noexcept { return open_.empty(); }
    // Whether the paths made so far passed the budget (the elements made
    // after that are not to be kept).
    bool overBudget() const noexcept { return budget_.spent(); }
    size_t depth() const noexcept { return open_.size(); }

    // Adds the element of an Open or SelfClosing tag under the innermost
    // open element; an Open tag becomes the innermost one.
    void element(const Tok& t) {
        Element& e = addChild(std::string(t.name));
        setAttrs(e, t.attrs);
        if (t.kind == Tok::Open) open_.push_back({els_.size() - 1, t.name, 0});
    }

    // Closes the innermost open element named `name` and every element
    // opened inside it; a name that no open element has changes nothing.
    void close(std::string_view name) noexcept {
        for (size_t k = open_.size(); k-- > 0;) {
            if (open_[k].name == name) {
                open_.resize(k);
                return;
            }
        }
    }

    // Adds a text element for the run unless it is blank, before or after
    // decoding (a CDATA section's text, `literal`, is not decoded).
    void text(std::string_view raw, bool literal) {
        if (allBlank(raw)) return;
        std::string s = literal ? std::string(raw) : decoded(raw);
        if (allBlank(s)) return;
        Element& e = addChild(kTextType);
        e.properties.insert_or_assign(std::string("text"), strProperty(std::move(s)));
    }

private:
    struct Open {
        size_t elem;
        std::string_view name;
        uint64_t children;
    };

    Element& addChild(std::string type) {
        Open& parent = open_.back();
        util::SegmentList segs = els_[parent.elem].path.segments.appended(decimal(parent.children++));
        budget_.charge(segs);
        Element& e = els_.emplace_back();
        e.path.segments = std::move(segs);
        e.type = std::move(type);
        return e;
    }

    // The attributes as str properties; a repeated name keeps its last value.
    void setAttrs(Element& e, const std::vector<Attr>& attrs) {
        if (attrs.empty()) return;
        CompactVector<PropertyMap::value_type> entries;
        entries.reserve(attrs.size());
        for (const Attr& a : attrs) entries.emplace_back(std::string(a.name), strProperty(decoded(a.value)));
        e.properties = PropertyMap::fromArray(std::move(entries), KeepRepeated::Last);
    }

    std::vector<Element>& els_;
    std::vector<Open> open_;
    util::PathBudget budget_;
};

// ---------------------------------------------------------------------------
// Writing

// The first string of a str value, or empty.
std::string_view firstString(const Value& v) noexcept {
    if (v.dtype != DType::Str || v.strings.empty()) return {};
    return v.strings[0];
}

class Writer {
public:
    explicit Writer(const Document::Rep& rep) : d_(rep) {}

    // Writes the subtree at elements[pos], which must be an element with an
    // XML name, without recursing; false when an element type or property
    // name is not an XML name.
    bool write(uint64_t pos, std::string& out) {
        if (!isXmlName(d_.elements[pos].type) || !open(pos, out)) return false;
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            if (f.next < f.kids->size()) {
                if (!open((*f.kids)[f.next++], out)) return false;
                continue;
            }
            if (f.content) {
                out += "</";
                out += d_.elements[f.pos].type;
                out += '>';
            } else {
                out += "/>";
            }
            stack_.pop_back();
        }
        return true;
    }

private:
    struct Frame {
        uint64_t pos;
        const ChildIndex::List* kids;
        size_t next;
        bool content;  // whether anything was written inside (its '>' is out)
    };

    // Ends the start tag of the innermost open element before its first
    // content, so that an element whose children all write nothing is
    // written "<name/>", as it reads back.
    void content(std::string& out) {
        if (stack_.empty() || stack_.back().content) return;
        out += '>';
        stack_.back().content = true;
    }

    // Writes the start of an element (all of a text element or of one
    // without children) and, when it has children, stacks it.
    bool open(uint64_t pos, std::string& out) {
        const Element& e = d_.elements[pos];
        if (e.type == kTextType) {
            auto it = e.properties.find("text");
            if (it == e.properties.end()) return true;
            const std::string_view text = firstString(it->second.value);
            if (text.empty()) return true;
            content(out);
            xmltext::appendEscapedText(out, text);
            return true;
        }
        if (!isXmlName(e.type)) return false;
        content(out);
        out += '<';
        out += e.type;
        for (const auto& [name, prop] : e.properties) {
            if (!isXmlName(name)) return false;
            out += ' ';
            out += name;
            out += "=\"";
            xmltext::appendEscapedAttr(out, firstString(prop.value));
            out += '"';
        }
        const ChildIndex::List* kids = d_.children.find(e.path);
        if (!kids || kids->empty()) {
            out += "/>";
            return true;
        }
        stack_.push_back({pos, kids, 0, false});
        return true;
    }

    const Document::Rep& d_;
    std::vector<Frame> stack_;
};

}  // namespace

SvgCodec::~SvgCodec() = default;

std::string SvgCodec::name() const { return "svg"; }

std::optional<Document> SvgCodec::decode(std::string_view bytes, ParseError* error) const {
    Tokenizer tokens(bytes);
    Tok t;
    bool found = false;
    while (tokens.next(t)) {  // text before the root is not kept
        if (t.kind != Tok::Text) {
            found = true;
            break;
        }
    }
    if (!found) {
        fail(error, kNoRoot);
        return std::nullopt;
    }
    std::optional<Document> doc(std::in_place);
    Document::Rep& rep = doc->w();
    // Every element but a text run has a tag: the element list is allocated
    // once, not grown and copied step by step.
    rep.elements.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '<')) + 1);
    TreeBuilder tree(rep.elements, bytes.size());
    const std::string_view rootName = t.name;
    tree.root(t);
    while (!tree.done()) {
        if (!tokens.next(t)) {
            fail(error, "unterminated element (missing </" + std::string(rootName) + ">)");
            return std::nullopt;
        }
        switch (t.kind) {
            case Tok::Close:
                tree.close(t.name);
                break;
            case Tok::Open:
            case Tok::SelfClosing:
                if (tree.depth() >= kMaxSvgDepth) {
                    fail(error, kTooDeep);
                    return std::nullopt;
                }
                tree.element(t);
                break;
            case Tok::Text:
                tree.text(t.text, t.literal);
                break;
        }
        if (tree.overBudget()) {
            fail(error, util::PathBudget::kMessage);
            return std::nullopt;
        }
    }
    // The root holds everything: an element or text after it could not be
    // kept, so the input is refused rather than cut short. Closing tags
    // there carry nothing.
    while (tokens.next(t)) {
        if (t.kind == Tok::Open || t.kind == Tok::SelfClosing ||
            (t.kind == Tok::Text && !allBlank(t.text) && (t.literal || !allBlank(decoded(t.text))))) {
            fail(error, kAfterRoot);
            return std::nullopt;
        }
    }
    Document::reindex(rep);
    return doc;
}

std::optional<std::string> SvgCodec::encode(const Document& doc) const {
    const Document::Rep& rep = doc.r();
    static const Path kRoot("/svg");
    const uint32_t* pos = rep.index.find(rep.elements, kRoot);
    if (!pos) return std::nullopt;
    std::string out;
    Writer writer(rep);
    if (!writer.write(*pos, out)) return std::nullopt;
    return out;
}

}  // namespace skelvane::codecs
