#include "core/formats/TextParser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/formats/TextLexer.h"
#include "core/model/TypeAliases.h"
#include "core/util/PathBudget.h"

namespace skelvane {

namespace {

using text_lexer::is;
using text_lexer::kBlank;
using text_lexer::Lexer;
using text_lexer::nonFinite;
using text_lexer::Tok;
using text_lexer::toDouble;
using text_lexer::toInt64;
using text_lexer::Token;
using text_lexer::toUInt64;

// ---------------------------------------------------------------------------
// Declared types of property lines

constexpr size_t kMaxDims = kMaxValueRank;

struct Decl {
    enum Kind : uint8_t { None, Typed, General } kind = None;
    Type type = Type::Float;
    DType dtype = DType::Float32;
    bool dynamic = false;
    size_t rank = 0;
    std::array<uint32_t, kMaxDims> dims{};
    std::string_view alias;  // the alias word, when declared through one

    ValueShape shape() const { return {dims.begin(), dims.begin() + rank}; }
    uint64_t count() const {
        uint64_t c = 1;
        for (size_t i = 0; i < rank; ++i) c *= dims[i];
        return c;
    }
};

// The typed kinds that a bare word names.
std::optional<Type> typedWord(std::string_view w) {
    if (w == "float") return Type::Float;
    if (w == "int") return Type::Int;
    if (w == "bool") return Type::Bool;
    if (w == "float2") return Type::Float2;
    if (w == "float3") return Type::Float3;
    if (w == "matrix") return Type::Matrix;
    if (w == "spectrum") return Type::Spectrum;
    return std::nullopt;
}

// A value with no bytes, to be filled (the default constructor holds a
// float32 zero).
Value blankValue() {
    static const Value blank = [] {
        Value v;
        v.data = {};
        return v;
    }();
    return blank;
}

Value makeValue(DType dtype, ValueShape shape, ValueBytes data,
                std::vector<std::string> strings = {}) {
    Value v = blankValue();
    v.dtype = dtype;
    v.shape = std::move(shape);
    v.data = std::move(data);
    v.strings = std::move(strings);
    return v;
}

// The value a time-samples line gives a property it creates.
Value zeroValue(const Decl& d) {
    if (d.kind == Decl::Typed) {
        switch (d.type) {
            case Type::Float: return Value(0.0f);
            case Type::Int: return Value(int64_t(0));
            case Type::Bool: return Value(false);
            case Type::Float2: return Value(0.0f, 0.0f);
            case Type::Float3: return Value(0.0f, 0.0f, 0.0f);
            case Type::Matrix: return Value(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
            case Type::Spectrum: return Value(std::array<float, 32>{});
            case Type::Float2Array: return Value(std::vector<std::array<float, 2>>{});
            case Type::IntArray: return Value(std::vector<int64_t>{});
            default: return Value(std::vector<float>{});
        }
    }
    if (d.dynamic) return makeValue(d.dtype, {0}, {});
    // Dimensions were checked against the input size, so the count is small.
    const uint64_t count = d.count();
    if (d.dtype == DType::Str) return makeValue(DType::Str, d.shape(), {}, std::vector<std::string>(count));
    return makeValue(d.dtype, d.shape(), ValueBytes(count * dtypeSize(d.dtype)));
}

template <class T>
inline void appendLE(ValueBytes& out, T x) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &x, sizeof(T));  // the targets are little-endian
}

// ---------------------------------------------------------------------------
// Parser

class Parser {
public:
    explicit Parser(std::string_view body)
        : body_(body), lex_(body), rep_(&doc_.w()), zeroBudget_(body.size()), pathBudget_(body.size()) {}

    bool run();

    Document doc_;
    std::string message_;
    size_t errPos_ = 0;

private:
    // Records the first error at the lexer's position.
    void fail(std::string_view message) { failAt(message, lex_.pos()); }
    void failAt(std::string_view message, size_t pos) {
        if (!message_.empty()) return;
        message_ = message;
        errPos_ = pos;
    }

    Element& elem(size_t pos) { return rep_->elements[pos]; }

    // What the body of an open element declares, gathered in the order of
    // declaring until the body closes, then sorted into the element's maps:
    // each entry moves once, into an array of exactly their number. The
    // gatherers are kept from element to element, so their lists grow only
    // while the largest body so far is read. Names are looked up by scanning
    // the list; a body that declares more names than a scan should cover
    // spills into node maps instead.
    struct Gather {
        std::vector<PropertyMap::value_type> properties;  // names unique
        std::vector<MetadataMap::value_type> metadata;    // keys unique
        bool spilled = false;
        std::map<std::string, Property, std::less<>> spilledProperties;
        std::map<std::string, std::string, std::less<>> spilledMetadata;
    };
    static constexpr size_t kMaxScan = 32;

    // The gatherer of the innermost open body.
    Gather& gather() { return gathers_[open_ - 1]; }
    static void spill(Gather& g);
    // Moves what the innermost open body gathered into the element at `pos`.
    void finishBody(size_t pos);
    // The property `name` the innermost open body declared, or null.
    Property* findProperty(std::string_view name);
    // A new, default property `name`, which the innermost open body lacks.
    Property& addProperty(std::string&& name);
    void setMetadata(std::string&& key, std::string&& value);

    void makeConnections();
    void storeLayerEdits();
    bool parseDef(const Path& parent);
    bool parseBody(size_t pos);
    std::optional<Path> quotedPathAfterKeyword(std::string_view missing, std::string_view invalid);
    bool parseDelete();
    bool parseDisconnect();
    bool parseConnect(const Path& context);
    bool parseReorder();
    bool parseUnset(size_t pos);
    bool parseMetadata();
    bool parseReference();

    bool parsePropertyOrConnection(std::string_view word);
    bool parseDecl(std::string_view word, Decl& d);
    bool parseDims(Decl& d);
    bool parseTimeSamples(Property& prop, const Decl& d);
    bool parseValue(const Decl& d, Value& out);
    bool parseTypedValue(Type type, Value& out);
    bool parseGeneralValue(const Decl& d, Value& out);
    bool parseNumNested(DType t, const Decl& d, size_t dim, ValueBytes& buf);
    bool parseStrNested(const Decl& d, size_t dim, std::vector<std::string>& out, bool opened);
    bool parseNumLeaf(DType t, ValueBytes& buf);
    bool parseFloats(size_t count, Tok close, float* out);
    bool parseTuple(float& x, float& y);

    bool parseInt(int64_t& out);
    bool parseUInt(uint64_t& out);
    // A number of a float type: a Number, or inf, -inf (+inf) or nan.
    bool parseNumber(double& out);
    bool parseFloat(float& out) {
        double d;
        if (!parseNumber(d)) return false;
        out = static_cast<float>(d);
        return true;
    }

    std::string_view body_;
    Lexer lex_;
    Document::Rep* rep_;
    std::vector<std::pair<Path, Path>> pending_;  // (source slot, input slot)
    // Layer edits, stored at the end: sorted lists built one insertion at a
    // time would cost quadratic time on long inputs.
    std::vector<Path> deletions_;
    std::vector<Path> connectionDeletions_;
    std::vector<Reorder> reorders_;
    // Elements that zero values of keyframed properties may still take: each
    // is checked against the input size alone, so many of them could
    // otherwise claim far more memory than the input holds.
    uint64_t zeroBudget_ = 0;
    util::PathBudget pathBudget_;
    int depth_ = 0;
    std::deque<Gather> gathers_;  // by nesting level; stable while deeper levels are added
    size_t open_ = 0;             // open bodies: the first `open_` gatherers are in use
};

void Parser::spill(Gather& g) {
    for (auto& [name, p] : g.properties) g.spilledProperties.emplace(std::move(name), std::move(p));
    for (auto& [key, v] : g.metadata) g.spilledMetadata.emplace(std::move(key), std::move(v));
    g.properties.clear();
    g.metadata.clear();
    g.spilled = true;
}

// Moves the entries of a node map (in key order) into a list of exactly
// their number, emptying the map.
template <typename Map>
static auto takeEntries(Map& from) {
    std::vector<std::pair<SharedString, typename Map::mapped_type>> out;
    out.reserve(from.size());
    for (auto& [key, v] : from) out.emplace_back(key, std::move(v));
    from.clear();
    return out;
}

void Parser::finishBody(size_t pos) {
    Gather& g = gather();
    Element& e = elem(pos);
    if (g.spilled) {
        e.properties = PropertyMap::fromEntries(takeEntries(g.spilledProperties), KeepRepeated::Last);
        e.metadata = MetadataMap::fromEntries(takeEntries(g.spilledMetadata), KeepRepeated::Last);
        g.spilled = false;
        return;
    }
    auto& props = g.properties;
    auto& meta = g.metadata;
    if (!props.empty())
        e.properties = PropertyMap::fromRange(props.data(), props.data() + props.size(), KeepRepeated::Last);
    if (!meta.empty())
        e.metadata = MetadataMap::fromRange(meta.data(), meta.data() + meta.size(), KeepRepeated::Last);
    props.clear();
    meta.clear();
}

// The entry of `key` in a gathered list, or null.
template <typename Entry>
static Entry* scan(std::vector<Entry>& list, std::string_view key) {
    for (Entry& e : list)
        if (e.first == key) return &e;
    return nullptr;
}

Property* Parser::findProperty(std::string_view name) {
    Gather& g = gather();
    if (g.spilled) {
        const auto it = g.spilledProperties.find(name);
        return it == g.spilledProperties.end() ? nullptr : &it->second;
    }
    auto* entry = scan(g.properties, name);
    return entry ? &entry->second : nullptr;
}

Property& Parser::addProperty(std::string&& name) {
    Gather& g = gather();
    if (!g.spilled && g.properties.size() == kMaxScan) spill(g);
    if (g.spilled) return g.spilledProperties.try_emplace(std::move(name)).first->second;
    return g.properties.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)),
                                     std::forward_as_tuple())
        .second;
}

void Parser::setMetadata(std::string&& key, std::string&& value) {
    Gather& g = gather();
    if (!g.spilled) {
        if (auto* entry = scan(g.metadata, key)) {
            entry->second = std::move(value);
            return;
        }
        if (g.metadata.size() < kMaxScan) {
            g.metadata.emplace_back(std::move(key), std::move(value));
            return;
        }
        spill(g);
    }
    g.spilledMetadata.insert_or_assign(std::move(key), std::move(value));
}

bool Parser::run() {
    // Every block opens with "{" and takes at least five bytes ("def{}"): a
    // bound on the element count that spares the element list and its indexes
    // from growing step by step.
    size_t blocks = 0;
    for (const char *p = body_.data(), *end = p + body_.size();; ++p) {
        p = static_cast<const char*>(std::memchr(p, '{', size_t(end - p)));
        if (!p) break;
        ++blocks;
    }
    blocks = std::min(blocks, body_.size() / 5);
    rep_->elements.reserve(blocks);
    rep_->index.reserve(blocks);
    rep_->ids.reserve(blocks);

    const Path root;
    for (;;) {
        const Token& t = lex_.peek();
        if (t.kind == Tok::End) {
            if (t.bad) {
                lex_.next();  // report at the offending byte
                fail("malformed token");
                return false;
            }
            break;
        }
        bool ok;
        const std::string_view w = t.kind == Tok::Ident ? t.text : std::string_view();
        if (w == "def" || w == "over") {
            ok = parseDef(root);
        } else if (w == "delete") {
            ok = parseDelete();
        } else if (w == "disconnect") {
            ok = parseDisconnect();
        } else if (w == "connect") {
            ok = parseConnect(root);
        } else if (w == "reorder") {
            ok = parseReorder();
        } else {
            fail("expected 'def', 'over', or 'delete' at the top level");
            return false;
        }
        if (!ok) {
            fail("syntax error");
            return false;
        }
    }
    makeConnections();
    storeLayerEdits();
    return true;
}

// Sorted lists without repeats, and one child order per parent (the last one
// read), as the one-by-one Document calls would leave them.
void Parser::storeLayerEdits() {
    auto sortUnique = [](std::vector<Path>& v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    sortUnique(deletions_);
    sortUnique(connectionDeletions_);
    rep_->deletions = std::move(deletions_);
    rep_->connectionDeletions = std::move(connectionDeletions_);
    Document::mergeReorders(*rep_, std::move(reorders_));
}

// Makes the pending connections as Document::connect would one by one: a pair
// without both property parts is dropped, and a later wire into an input slot
// replaces an earlier one. The paths are moved into the list rather than
// copied, and the incoming index is built once.
void Parser::makeConnections() {
    auto& list = rep_->connections;
    list.reserve(list.size() + pending_.size());
    for (auto& [from, to] : pending_) {
        if (from.property && to.property) list.push_back(Connection{std::move(from), std::move(to)});
    }
    Document::rebuildIncoming(*rep_);
    if (rep_->incoming.size() == list.size()) return;
    // Some slot is wired twice: keep only the last wire into each slot.
    std::unordered_set<Path> seen;
    std::vector<bool> keep(list.size());
    for (size_t i = list.size(); i-- > 0;) keep[i] = seen.insert(list[i].to).second;
    size_t k = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (keep[i]) {
            if (k != i) list[k] = std::move(list[i]);  // never move an element onto itself
            ++k;
        }
    list.resize(k);
    Document::rebuildIncoming(*rep_);  // positions moved
}

// Skips the directive's keyword and reads the quoted path after it; fails
// with `missing` when no quoted text follows, with `invalid` when it is no path.
std::optional<Path> Parser::quotedPathAfterKeyword(std::string_view missing, std::string_view invalid) {
    lex_.next();
    const Token t = lex_.next();
    if (t.kind != Tok::String) {
        fail(missing);
        return std::nullopt;
    }
    std::optional<Path> p = Path::parse(t.text);
    if (!p) fail(invalid);
    return p;
}

bool Parser::parseDelete() {
    std::optional<Path> p = quotedPathAfterKeyword("expected a quoted path after 'delete'", "invalid path in 'delete'");
    if (!p) return false;
    deletions_.push_back(p->elementPath());
    return true;
}

bool Parser::parseDisconnect() {
    std::optional<Path> p =
        quotedPathAfterKeyword("expected a quoted target slot after 'disconnect'", "invalid path in 'disconnect'");
    if (!p) return false;
    connectionDeletions_.push_back(std::move(*p));
    return true;
}

bool Parser::parseConnect(const Path& context) {
    lex_.next();
    Token t = lex_.next();  // Ident and PathLit texts view the input
    Path input;
    bool glob = false;
    if (t.kind == Tok::Ident && t.text == "glob" && lex_.peek().kind == Tok::PathLit) {
        // "glob <target>": a glob link whatever the target holds (one without
        // a "*" would otherwise be read as a plain connection).
        t = lex_.next();
        glob = true;
    } else if (t.kind == Tok::Ident) {
        input = context.appendingProperty(t.text);
    } else if (t.kind == Tok::PathLit) {
        if (t.text.find('*') != std::string_view::npos) {
            glob = true;
        } else {
            std::optional<Path> p = Path::parse(t.text);
            if (!p) {
                fail("invalid connect target path");
                return false;
            }
            input = std::move(*p);
        }
    } else {
        fail("expected a slot name or <path> after 'connect'");
        return false;
    }
    if (!lex_.expect(Tok::Equals)) {
        fail("expected '=' in a connect directive");
        return false;
    }
    const Token s = lex_.next();
    if (s.kind != Tok::PathLit) {
        fail("expected a <source> path in a connect directive");
        return false;
    }
    std::optional<Path> source = Path::parse(s.text);
    if (!source) {
        fail("invalid connect source path");
        return false;
    }
    if (glob) {
        doc_.addGlobLink(*source, std::string(t.text));
    } else {
        pending_.emplace_back(std::move(*source), std::move(input));
    }
    return true;
}

bool Parser::parseReorder() {
    std::optional<Path> parent =
        quotedPathAfterKeyword("expected a quoted parent path after 'reorder'", "invalid parent path in 'reorder'");
    if (!parent) return false;
    if (!lex_.expect(Tok::Equals)) {
        fail("expected '=' after the reorder parent");
        return false;
    }
    if (!lex_.expect(Tok::LBracket)) {
        fail("expected '[' to open the reorder child list");
        return false;
    }
    std::vector<Path> order;
    for (;;) {
        if (lex_.peek().kind == Tok::RBracket) {
            lex_.next();
            break;
        }
        const Token c = lex_.next();
        if (c.kind != Tok::String) {
            fail("expected a quoted child path in 'reorder'");
            return false;
        }
        std::optional<Path> child = Path::parse(c.text);
        if (!child) {
            fail("invalid child path in 'reorder'");
            return false;
        }
        if (child->property) child->property.reset();
        order.push_back(std::move(*child));
        if (lex_.peek().kind == Tok::Comma) lex_.next();
    }
    reorders_.push_back(Reorder{parent->elementPath(), std::move(order)});
    return true;
}

// Decrements the element nesting depth on every exit of a block.
struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

bool Parser::parseDef(const Path& parent) {
    if (depth_ >= kMaxTextNesting) {
        fail("element nesting too deep");
        return false;
    }
    DepthGuard guard(depth_);

    const Token kw = lex_.next();
    if (kw.kind != Tok::Ident || (kw.text != "def" && kw.text != "over")) {
        fail("expected 'def' or 'over'");
        return false;
    }
    const bool over = kw.text == "over";

    SharedString type;
    std::string name;
    bool named = false;
    size_t nameStart = 0;
    // A name is taken only when it is a path segment that reads back as itself.
    auto checkName = [&] {
        if (Path::isNamedSegment(name) || Path::isAnonymousSegment(name)) return true;
        failAt("invalid element name", nameStart);
        return false;
    };

    const Token head = lex_.next();
    switch (head.kind) {
        case Tok::LBrace:
            break;
        case Tok::String: {
            std::string first(head.text);  // the peek may reuse the scratch buffer
            const Token& p = lex_.peek();
            if (p.kind == Tok::String) {
                type = std::move(first);
                name = p.text;
                nameStart = p.start;
                named = true;
                lex_.next();
                if (!checkName()) return false;
            } else if (Path::isNamedSegment(first)) {
                name = std::move(first);
                named = true;
            } else {
                type = std::move(first);
            }
            if (!lex_.expect(Tok::LBrace)) {
                fail("expected '{' to open the element body");
                return false;
            }
            break;
        }
        case Tok::Ident: {
            type = head.text;
            const Token& p = lex_.peek();
            if (p.kind == Tok::String) {
                name = p.text;
                nameStart = p.start;
                named = true;
                lex_.next();
                if (!checkName()) return false;
                if (!lex_.expect(Tok::LBrace)) {
                    fail("expected '{' to open the element body");
                    return false;
                }
            } else if (p.kind == Tok::LBrace) {
                lex_.next();
            } else {
                fail("expected a quoted element name or '{' after the element type");
                return false;
            }
            break;
        }
        default:
            fail("expected an element type, a quoted name, or '{'");
            return false;
    }

    Path path;
    if (named) {
        path = parent.child(name);
    } else {
        const ChildIndex::List* list = rep_->children.find(parent);
        path = parent.child(uint64_t(list ? list->size() : 0));
    }
    if (!pathBudget_.charge(path.segments)) {
        fail(util::PathBudget::kMessage);
        return false;
    }
    Element e;
    e.path = std::move(path);
    e.type = std::move(type);
    e.over = over;
    // A path already taken leaves the index size unchanged. Checking after the
    // insertion spares a lookup; the document is dropped with the failure.
    const size_t indexed = rep_->index.size();
    doc_.insert(std::move(e));
    if (rep_->index.size() == indexed) {
        fail("duplicate element path");
        return false;
    }
    return parseBody(rep_->elements.size() - 1);
}

// The body of the element at `pos`. Its path is taken from the element list at
// each use rather than held by reference: reading a child appends to the list,
// which may move the elements.
bool Parser::parseBody(size_t pos) {
    if (gathers_.size() == open_) gathers_.emplace_back();
    ++open_;
    // Closes this body's gatherer on every way out; after a failure the
    // document is dropped, so what it gathered is only cleared.
    struct Close {
        Parser& p;
        ~Close() {
            Gather& g = p.gather();
            g.properties.clear();
            g.metadata.clear();
            g.spilledProperties.clear();
            g.spilledMetadata.clear();
            g.spilled = false;
            --p.open_;
        }
    } close{*this};
    for (;;) {
        const Token& t = lex_.peek();
        if (t.kind == Tok::RBrace) {
            lex_.next();
            finishBody(pos);
            return true;
        }
        if (t.kind != Tok::Ident) {
            lex_.next();  // a stray token, End or a malformed token
            return false;
        }
        const std::string_view w = t.text;
        bool ok;
        if (w == "def" || w == "over") {
            ok = parseDef(elem(pos).path);
        } else if (w == "delete") {
            ok = parseDelete();
        } else if (w == "disconnect") {
            ok = parseDisconnect();
        } else if (w == "unset") {
            ok = parseUnset(pos);
        } else if (w == "connect") {
            ok = parseConnect(elem(pos).path);
        } else if (w == "string") {
            ok = parseMetadata();
        } else if (w == "reference") {
            ok = parseReference();
        } else {
            lex_.next();
            ok = parsePropertyOrConnection(w);
        }
        if (!ok) return false;
    }
}

bool Parser::parseUnset(size_t pos) {
    lex_.next();
    Token t = lex_.next();
    bool metadata = false;
    if (t.kind == Tok::Ident && t.text == "string") {
        metadata = true;
        t = lex_.next();
    }
    if (t.kind != Tok::Ident && t.kind != Tok::String) {
        fail("expected a name after 'unset'");
        return false;
    }
    Element& e = elem(pos);
    (metadata ? e.unsetMetadata : e.unsetProperties).emplace(t.text);
    return true;
}

bool Parser::parseMetadata() {
    lex_.next();
    const Token k = lex_.next();
    if (k.kind != Tok::Ident && k.kind != Tok::String) {
        fail("expected a metadata key");
        return false;
    }
    std::string key(k.text);
    if (!lex_.expect(Tok::Equals)) {
        fail("expected '=' after the property name");
        return false;
    }
    const Token v = lex_.next();
    if (v.kind != Tok::String) return false;
    setMetadata(std::move(key), std::string(v.text));
    return true;
}

bool Parser::parseReference() {
    const Token kw = lex_.next();
    if (lex_.peek().kind != Tok::String) return parsePropertyOrConnection(kw.text);
    const Token f = lex_.next();
    setMetadata("reference", std::string(f.text));
    if (lex_.peek().kind == Tok::String) {
        const Token p = lex_.next();
        setMetadata("referencePath", std::string(p.text));
    }
    return true;
}

// ---- property lines ----

bool Parser::parseDims(Decl& d) {
    // The LBracket is consumed.
    Token t = lex_.next();
    if (t.kind == Tok::RBracket) {
        d.dynamic = true;
        return true;
    }
    for (;;) {
        if (t.kind != Tok::Number) return false;
        const int64_t dim = toInt64(t.text);  // strtol: the leading integer part
        if (dim < 0 || dim > int64_t(std::numeric_limits<uint32_t>::max())) return false;
        if (d.rank == kMaxDims) {
            // Values of more dimensions are refused: no format holds them,
            // and reading them would nest without bound.
            fail("invalid value for its declared type");
            return false;
        }
        d.dims[d.rank++] = uint32_t(dim);
        t = lex_.next();
        if (t.kind == Tok::RBracket) break;
        if (t.kind != Tok::Comma) return false;
        t = lex_.next();
    }
    // The element count may not exceed the bytes left to hold the literal.
    const uint64_t left = lex_.size() - lex_.pos();
    uint64_t product = 1;
    for (size_t i = 0; i < d.rank && product != 0; ++i) {
        const uint64_t dim = d.dims[i];
        if (dim != 0 && dim > left / product) return false;
        product *= dim;
    }
    return true;
}

bool Parser::parseDecl(std::string_view word, Decl& d) {
    if (std::optional<Type> t = typedWord(word)) {
        const bool bracket = lex_.peek().kind == Tok::LBracket;
        if (*t == Type::Bool && bracket) {
            lex_.next();
            d.kind = Decl::General;
            d.dtype = DType::Bool;
            return parseDims(d);
        }
        d.kind = Decl::Typed;
        d.type = *t;
        if (!bracket) return true;
        lex_.next();
        if (*t == Type::Float2) d.type = Type::Float2Array;
        else if (*t == Type::Int) d.type = Type::IntArray;
        else if (*t == Type::Float) d.type = Type::FloatArray;
        else return false;
        return lex_.expect(Tok::RBracket);
    }
    if (std::optional<DType> dt = dtypeFromToken(word)) {
        d.kind = Decl::General;
        d.dtype = *dt;
        if (lex_.peek().kind != Tok::LBracket) return true;
        lex_.next();
        return parseDims(d);
    }
    if (std::optional<TypeAlias> a = aliasFromName(word)) {
        d.kind = Decl::General;
        d.dtype = a->dtype;
        d.rank = a->shape.size();
        for (size_t i = 0; i < d.rank && i < kMaxDims; ++i) d.dims[i] = a->shape[i];
        d.alias = word;
        return true;
    }
    return true;  // not a type: the line is untyped
}

bool Parser::parsePropertyOrConnection(std::string_view word) {
    Decl d;
    if (!parseDecl(word, d)) return false;

    // The name: a quoted string, or identifiers joined by dots. A final
    // ".timeSamples" marks a keyframe block.
    std::string name;
    bool samples = false;
    auto dottedRest = [&]() {
        while (lex_.peek().kind == Tok::Dot) {
            lex_.next();
            const Token s = lex_.next();
            if (s.kind != Tok::Ident) return false;
            if (s.text == "timeSamples") {
                samples = true;
                break;
            }
            name.push_back('.');
            name.append(s.text);
        }
        return true;
    };
    if (d.kind == Decl::None) {
        name = word;
        if (!dottedRest()) return false;
    } else {
        const Token n = lex_.next();
        if (n.kind == Tok::String) {
            name = n.text;
            // The writer keyframes a quoted name as "<name>".timeSamples.
            if (lex_.peek().kind == Tok::Dot) {
                lex_.next();
                const Token s = lex_.next();
                if (s.kind != Tok::Ident || s.text != "timeSamples") {
                    fail("expected '=' after the property name");
                    return false;
                }
                samples = true;
            }
        } else if (n.kind == Tok::Ident) {
            name = n.text;
            if (!dottedRest()) return false;
        } else {
            fail("expected a property name");
            return false;
        }
    }
    if (!lex_.expect(Tok::Equals)) {
        fail("expected '=' after the property name");
        return false;
    }
    if (d.kind == Decl::None) {
        fail("unknown type or untyped property");
        return false;
    }

    if (samples) {
        if (!lex_.expect(Tok::LBrace)) return false;
        Property* prop = findProperty(name);
        if (!prop) {
            const uint64_t count = d.kind == Decl::General && !d.dynamic ? d.count() : 0;
            if (count > zeroBudget_) {
                fail("invalid value for its declared type");
                return false;
            }
            zeroBudget_ -= count;
            prop = &addProperty(std::move(name));
            prop->value = zeroValue(d);
        }
        if (!d.alias.empty()) prop->typeName = d.alias;
        return parseTimeSamples(*prop, d);
    }

    if (Property* prop = findProperty(name)) {
        Value v = blankValue();
        if (!parseValue(d, v)) {
            fail("invalid value for its declared type");
            return false;
        }
        prop->value = std::move(v);
        if (!d.alias.empty()) prop->typeName = d.alias;
        return true;
    }
    // A new property: its value is read in place. A failure drops the
    // document, so a property left half read is never seen.
    Property& prop = addProperty(std::move(name));
    prop.value.data.clear();  // the default value less its data: blankValue()
    prop.typeName = d.alias;
    if (!parseValue(d, prop.value)) {
        fail("invalid value for its declared type");
        return false;
    }
    return true;
}

bool Parser::parseTimeSamples(Property& prop, const Decl& d) {
    std::vector<double> nums;  // one handle list as written
    // The samples of the block, applied at its end in one sort and merge:
    // inserting each into the sorted keyframes would cost the square of
    // their count when they come out of time order.
    std::vector<Keyframe> keys;
    std::vector<uint8_t> setsHandles;
    for (;;) {
        if (lex_.peek().kind == Tok::RBrace) {
            lex_.next();
            if (!keys.empty()) {
                if (!prop.samples) prop.samples.emplace();
                prop.samples->setAll(keys, setsHandles);
            }
            return true;
        }
        const Token tt = lex_.next();
        if (tt.kind != Tok::Number) {
            // The model holds no keyframe at a time that is not finite.
            double word;
            if (nonFinite(tt, word)) fail("a keyframe time must be a finite number");
            return false;
        }
        const double time = toDouble(tt.text);
        if (!lex_.expect(Tok::Colon)) return false;
        Value v = blankValue();
        if (!parseValue(d, v)) {
            fail("invalid value for its declared type");
            return false;
        }

        Interp interp = Interp::Linear;
        HandleType handle = HandleType::Auto;
        Handles left, right;
        if (lex_.peek().kind == Tok::LParen) {
            lex_.next();
            const Token o = lex_.next();
            if (o.kind != Tok::Ident || o.text != "interp") return false;
            if (!lex_.expect(Tok::Equals)) {
                fail("expected '=' after the property name");
                return false;
            }
            const Token iv = lex_.next();
            std::optional<Interp> i;
            if (iv.kind == Tok::Ident) i = interpFromToken(iv.text);
            if (!i) return false;
            interp = *i;
            for (;;) {
                const Token sep = lex_.next();
                if (sep.kind == Tok::RParen) break;
                if (sep.kind != Tok::Comma) return false;
                const Token on = lex_.next();
                if (on.kind != Tok::Ident || !lex_.expect(Tok::Equals)) return false;
                if (on.text == "handle") {
                    const Token hv = lex_.next();
                    std::optional<HandleType> h;
                    if (hv.kind == Tok::Ident) h = handleTypeFromToken(hv.text);
                    if (!h) return false;
                    handle = *h;
                } else if (on.text == "left" || on.text == "right") {
                    Handles& list = on.text == "left" ? left : right;
                    if (!lex_.expect(Tok::LBracket)) return false;
                    nums.clear();
                    for (;;) {
                        const Token x = lex_.next();
                        if (x.kind == Tok::RBracket) break;
                        double dx;
                        if (x.kind == Tok::Number) dx = toDouble(x.text);
                        else if (!nonFinite(x, dx)) return false;
                        nums.push_back(dx);
                        if (lex_.peek().kind == Tok::Comma) lex_.next();
                    }
                    for (size_t k = 0; k + 1 < nums.size(); k += 2) list.emplace_back(nums[k], nums[k + 1]);
                } else {
                    return false;
                }
            }
        }
        Keyframe& k = keys.emplace_back();
        k.time = time;
        k.value = std::move(v);
        k.interp = interp;
        setsHandles.push_back(handle != HandleType::Auto || !left.empty() || !right.empty());
        k.handle = handle;
        k.left = std::move(left);
        k.right = std::move(right);
        if (lex_.peek().kind == Tok::Comma) lex_.next();
    }
}

bool Parser::parseValue(const Decl& d, Value& out) {
    return d.kind == Decl::Typed ? parseTypedValue(d.type, out) : parseGeneralValue(d, out);
}

// `count` numbers narrowed to float32, separated by commas (one may follow the
// last), then the closing token. The opening token is consumed.
bool Parser::parseFloats(size_t count, Tok close, float* out) {
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && !lex_.expect(Tok::Comma)) return false;
        if (!parseFloat(out[i])) return false;
    }
    if (lex_.peek().kind == Tok::Comma) lex_.next();
    return lex_.expect(close);
}

bool Parser::parseTuple(float& x, float& y) {
    if (!lex_.expect(Tok::LParen)) return false;
    float v[2];
    if (!parseFloats(2, Tok::RParen, v)) return false;
    x = v[0];
    y = v[1];
    return true;
}

bool Parser::parseTypedValue(Type type, Value& out) {
    switch (type) {
        case Type::Float: {
            float f;
            if (!parseFloat(f)) return false;
            out = Value(f);
            return true;
        }
        case Type::Int: {
            int64_t i;
            if (!parseInt(i)) return false;
            out = Value(i);
            return true;
        }
        case Type::Bool: {
            const Token t = lex_.next();
            if (t.kind != Tok::Ident || (t.text != "true" && t.text != "false")) return false;
            out = Value(t.text == "true");
            return true;
        }
        case Type::Float2: {
            float x, y;
            if (!parseTuple(x, y)) return false;
            out = Value(x, y);
            return true;
        }
        case Type::Float3:
        case Type::Matrix:
        case Type::Spectrum: {
            const bool spectrum = type == Type::Spectrum;
            const size_t n = type == Type::Float3 ? 3 : type == Type::Matrix ? 6 : 32;
            std::array<float, 32> v{};
            if (!lex_.expect(spectrum ? Tok::LBracket : Tok::LParen)) return false;
            if (!parseFloats(n, spectrum ? Tok::RBracket : Tok::RParen, v.data())) return false;
            if (type == Type::Float3) out = Value(v[0], v[1], v[2]);
            else if (type == Type::Matrix) out = Value(v[0], v[1], v[2], v[3], v[4], v[5]);
            else out = Value(v);
            return true;
        }
        default: break;
    }
    // float2[], int[] and float[]: items each followed by "]" or ",", and a
    // "," may precede the closing "]".
    if (!lex_.expect(Tok::LBracket)) return false;
    ValueBytes data;
    uint32_t count = 0;
    if (lex_.peek().kind == Tok::RBracket) {
        lex_.next();
    } else {
        for (;;) {
            if (type == Type::Float2Array) {
                float x, y;
                if (!parseTuple(x, y)) return false;
                appendLE(data, x);
                appendLE(data, y);
            } else if (type == Type::IntArray) {
                int64_t i;
                if (!parseInt(i)) return false;
                appendLE(data, i);
            } else {
                float f;
                if (!parseFloat(f)) return false;
                appendLE(data, f);
            }
            ++count;
            if (count == 0) return false;  // more items than a dimension holds
            const Token t = lex_.next();
            if (t.kind == Tok::RBracket) break;
            if (t.kind != Tok::Comma) return false;
            if (lex_.peek().kind == Tok::RBracket) {
                lex_.next();
                break;
            }
        }
    }
    if (type == Type::Float2Array) out = makeValue(DType::Float32, {count, 2}, std::move(data));
    else out = makeValue(type == Type::IntArray ? DType::Int64 : DType::Float32, {count}, std::move(data));
    return true;
}

bool Parser::parseGeneralValue(const Decl& d, Value& out) {
    if (d.dtype == DType::Str) {
        std::vector<std::string> strings;
        if (d.rank == 0 && !d.dynamic) {
            const Token t = lex_.next();
            if (t.kind != Tok::String) return false;
            out = Value(std::string(t.text));
            return true;
        }
        if (!lex_.expect(Tok::LBracket)) return false;
        if (d.rank >= 2 && lex_.peek().kind == Tok::LBracket) {
            // Strings nested in brackets by the shape, as the writer gives them.
            if (!parseStrNested(d, 0, strings, true)) return false;
        } else {
            for (;;) {
                const Token t = lex_.next();
                if (t.kind == Tok::RBracket) break;
                if (t.kind != Tok::String) return false;
                strings.emplace_back(t.text);
                if (lex_.peek().kind == Tok::Comma) lex_.next();
            }
            // A fixed shape holds exactly its element count; the list form
            // (the one dimension 0) holds any number.
            const bool list = d.rank == 1 && d.dims[0] == 0;
            if (!d.dynamic && !list && strings.size() != d.count()) return false;
        }
        if (d.dynamic) {
            if (strings.size() > std::numeric_limits<uint32_t>::max()) return false;
            const uint32_t n = uint32_t(strings.size());
            out = makeValue(DType::Str, {n}, {}, std::move(strings));
        } else {
            out = makeValue(DType::Str, d.shape(), {}, std::move(strings));
        }
        return true;
    }

    ValueBytes data;
    if (d.dynamic) {
        if (!lex_.expect(Tok::LBracket)) return false;
        uint64_t count = 0;
        for (;;) {
            if (lex_.peek().kind == Tok::RBracket) {
                lex_.next();
                break;
            }
            if (!parseNumLeaf(d.dtype, data)) return false;
            if (++count > std::numeric_limits<uint32_t>::max()) return false;
            if (lex_.peek().kind == Tok::Comma) lex_.next();
        }
        out = makeValue(d.dtype, {uint32_t(count)}, std::move(data));
        return true;
    }
    if (d.rank == 0) {
        if (!parseNumLeaf(d.dtype, data)) return false;
    } else {
        // The count was checked against the input size.
        data.reserve(size_t(d.count() * dtypeSize(d.dtype)));
        if (!parseNumNested(d.dtype, d, 0, data)) return false;
    }
    out = makeValue(d.dtype, d.shape(), std::move(data));
    return true;
}

// One bracketed level of a fixed shape: exactly dims[dim] items, a comma
// between two and optionally after the last. Recursion is bounded by kMaxDims.
bool Parser::parseNumNested(DType t, const Decl& d, size_t dim, ValueBytes& buf) {
    if (!lex_.expect(Tok::LBracket)) return false;
    const uint32_t n = d.dims[dim];
    const bool last = dim + 1 == d.rank;
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0 && !lex_.expect(Tok::Comma)) return false;
        if (!(last ? parseNumLeaf(t, buf) : parseNumNested(t, d, dim + 1, buf))) return false;
    }
    if (n > 0 && lex_.peek().kind == Tok::Comma) lex_.next();
    return lex_.expect(Tok::RBracket);
}

bool Parser::parseStrNested(const Decl& d, size_t dim, std::vector<std::string>& out, bool opened) {
    if (!opened && !lex_.expect(Tok::LBracket)) return false;
    const uint32_t n = d.dims[dim];
    const bool last = dim + 1 == d.rank;
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0 && !lex_.expect(Tok::Comma)) return false;
        if (last) {
            const Token s = lex_.next();
            if (s.kind != Tok::String) return false;
            out.emplace_back(s.text);
        } else if (!parseStrNested(d, dim + 1, out, false)) {
            return false;
        }
    }
    if (n > 0 && lex_.peek().kind == Tok::Comma) lex_.next();
    return lex_.expect(Tok::RBracket);
}

bool Parser::parseNumLeaf(DType t, ValueBytes& buf) {
    switch (t) {
        case DType::Bool: {
            const Token k = lex_.next();
            if (k.kind != Tok::Ident || (k.text != "true" && k.text != "false")) return false;
            buf.push_back(k.text == "true" ? 1 : 0);
            return true;
        }
        case DType::Char: {
            const Token k = lex_.next();
            if (k.kind != Tok::Char) return false;
            buf.push_back(static_cast<uint8_t>(k.text[0]));
            return true;
        }
        case DType::Int8:
        case DType::Int16:
        case DType::Int32:
        case DType::Int64: {
            int64_t i;
            if (!parseInt(i)) return false;
            const uint64_t u = static_cast<uint64_t>(i);  // the low bytes, no range check
            if (t == DType::Int8) appendLE(buf, uint8_t(u));
            else if (t == DType::Int16) appendLE(buf, uint16_t(u));
            else if (t == DType::Int32) appendLE(buf, uint32_t(u));
            else appendLE(buf, u);
            return true;
        }
        case DType::UInt8:
        case DType::UInt16:
        case DType::UInt32:
        case DType::UInt64: {
            uint64_t u;
            if (!parseUInt(u)) return false;
            if (t == DType::UInt8) appendLE(buf, uint8_t(u));
            else if (t == DType::UInt16) appendLE(buf, uint16_t(u));
            else if (t == DType::UInt32) appendLE(buf, uint32_t(u));
            else appendLE(buf, u);
            return true;
        }
        case DType::Float32: {
            float f;
            if (!parseFloat(f)) return false;
            appendLE(buf, f);
            return true;
        }
        case DType::Float64: {
            double x;
            if (!parseNumber(x)) return false;
            appendLE(buf, x);
            return true;
        }
        case DType::Float16: {
            float f;
            if (!parseFloat(f)) return false;
            appendLE(buf, floatToHalfBits(f));
            return true;
        }
        default:
            return false;
    }
}

bool Parser::parseInt(int64_t& out) {
    const Token t = lex_.next();
    if (t.kind != Tok::Number) return false;
    out = toInt64(t.text);
    return true;
}

bool Parser::parseUInt(uint64_t& out) {
    const Token t = lex_.next();
    if (t.kind != Tok::Number) return false;
    out = toUInt64(t.text);
    return true;
}

bool Parser::parseNumber(double& out) {
    const Token t = lex_.next();
    if (t.kind != Tok::Number) return nonFinite(t, out);
    const double v = toDouble(t.text);
    out = std::fabs(v) <= std::numeric_limits<double>::max() ? v : 0.0;  // overflow gives 0
    return true;
}

// ---------------------------------------------------------------------------
// Header

// The offset where the body starts, or nothing when the header is missing or
// names an unsupported version.
std::optional<size_t> readHeader(std::string_view text) {
    const size_t n = text.size();
    size_t p = 0;
    while (p < n && is(text[p], kBlank)) ++p;
    if (n - p < 7 || text.substr(p, 7) != "#quelma") return std::nullopt;
    p += 7;
    while (p < n && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (p == n) return std::nullopt;
    size_t q = p;
    while (q < n && !is(text[q], kBlank)) ++q;
    const std::string_view version = text.substr(p, q - p);
    if (version != "1.0" && version != "2.0" && version != "3.0" && version != "4.0") return std::nullopt;
    const size_t lf = text.find('\n', q);
    return lf == std::string_view::npos ? n : lf + 1;
}

}  // namespace

std::optional<Document> parseQuelmaText(std::string_view text, ParseError* error) {
    const std::optional<size_t> bodyStart = readHeader(text);
    if (!bodyStart) {
        if (error) *error = ParseError{1, 1, "missing or unsupported '#quelma <version>' header"};
        return std::nullopt;
    }
    const std::string_view body = text.substr(*bodyStart);
    Parser parser(body);
    if (parser.run()) return std::optional<Document>(std::move(parser.doc_));
    if (error) {
        // Lines count from the start of the input.
        const text_lexer::LineColumn at = text_lexer::lineColumn(text, *bodyStart + parser.errPos_);
        *error = ParseError{at.line, at.column, std::move(parser.message_)};
    }
    return std::nullopt;
}

}  // namespace skelvane
