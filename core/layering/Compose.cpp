#include "core/layering/Compose.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/formats/Serialize.h"
#include "core/layering/ElementMerge.h"

namespace skelvane {

namespace {

constexpr std::string_view kReference = "reference";
constexpr std::string_view kReferencePath = "referencePath";

// Hash and equality of byte strings, for maps probed with a string_view.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// What grafting may still add in one call: each planned element and
// connection takes one unit.
class Budget {
public:
    explicit Budget(size_t units) noexcept : left_(units) {}
    // Takes one unit; false when none is left.
    bool take() noexcept {
        if (left_ == 0) return false;
        --left_;
        return true;
    }

private:
    size_t left_;
};

// State shared by every nesting level of one compose() call.
struct Session {
    Session(const ReferenceLoader* l, const ReferenceResolver* r, const ComposeLimits& lim)
        : loader(l), resolver(r), limits(lim), budget(lim.maxElements) {}

    // Exactly one is set: a loader that hands over each file's contents
    // with its name, or a resolver that names first and reads on demand.
    const ReferenceLoader* loader;
    const ReferenceResolver* resolver;
    const ComposeLimits& limits;
    Budget budget;
    // Files whose composition has begun and not ended. The names are owned
    // by the callers up the stack, which outlive their entries.
    std::unordered_set<std::string_view> inProgress;
    // Composed documents by canonical file name. Values stay put when the
    // map grows, so a graft may read one while others are added.
    std::unordered_map<std::string, Document, TextHash, std::equal_to<>> cache;
};

// ---------------------------------------------------------------------------
// Element paths borrowed from the elements of a document that does not
// change while they are used: the first `count` segments of a path.

PathView viewOf(const Path& p, size_t count) noexcept { return PathView::prefixOf(p, count); }


// ---------------------------------------------------------------------------
// Planning a graft

// What one reference grafts: elements and connections of a composed document
// D, each moved from under `from` to under the referring element.
struct Graft {
    size_t referrer = 0;                   // position of the referring element in the input
    Path from;                             // the path of D that maps onto the referrer
    std::vector<const Element*> merged;    // elements at `from`, merged into the referrer
    std::vector<const Element*> placed;    // elements below `from`, in D's order
    std::vector<const Connection*> wired;  // connections, in D's order
};

// The element at `src` of `d` with its subtree: `src` itself is merged into
// the referrer, the rest is placed below it, and each connection with both
// ends at or below `src` follows. False when the budget runs out.
bool planRoot(Graft& g, const Document::Rep& d, const Path& src, Budget& budget) {
    g.from = src;
    const size_t depth = src.segments.size();
    for (const Element& c : d.elements) {
        if (!src.isAncestorOf(c.path)) continue;
        if (c.path.segments.size() == depth) {
            g.merged.push_back(&c);
        } else {
            if (!budget.take()) return false;
            g.placed.push_back(&c);
        }
    }
    for (const Connection& c : d.connections) {
        if (!src.isAncestorOf(c.from) || !src.isAncestorOf(c.to)) continue;
        if (!budget.take()) return false;
        g.wired.push_back(&c);
    }
    return true;
}

// What a pattern selects of a document: the matches, and which elements
// below the pattern's prefix come with them. Each path is read once: the
// hash of each of its leading parts is carried on from the one before.
class PatternSelection {
public:
    PatternSelection(const Document::Rep& d, const PathPattern& pattern, const Path& prefix)
        : prefixDepth_(prefix.segments.size()) {
        for (size_t k = 0; k < prefixDepth_; ++k) prefixHash_ = pathHashStep(prefixHash_, prefix, k);
        std::vector<uint64_t> hashes;  // hashes[k]: pathHash of the first k + 1 segments
        for (const Element& c : d.elements) {
            if (!pattern.matches(c.path)) continue;
            // Every match lies at or below the prefix: the prefix is the
            // pattern's leading literal segments.
            const size_t n = c.path.segments.size();
            if (n == prefixDepth_) {
                prefixMatched_ = true;
                continue;
            }
            hashes.resize(n);
            uint64_t h = prefixHash_;
            for (size_t k = prefixDepth_; k < n; ++k) hashes[k] = h = pathHashStep(h, c.path, k);
            matches_.insert({viewOf(c.path, n), h});
            matchDepths_[0] = std::min(matchDepths_[0], n);
            matchDepths_[1] = std::max(matchDepths_[1], n);
            // The match and its ancestors below the prefix; once one is
            // present, so are all above it.
            for (size_t k = n; k > prefixDepth_ && lineage_.insert({viewOf(c.path, k), hashes[k - 1]}).second; --k) {
            }
        }
    }

    bool empty() const noexcept { return !prefixMatched_ && matches_.empty(); }

    // Whether the element at `p`, strictly below the prefix, is grafted: it
    // is a match, lies below one, or lies between the prefix and one.
    bool carries(const Path& p) const noexcept {
        const size_t n = p.segments.size();
        uint64_t h = prefixHash_;
        for (size_t k = prefixDepth_; k < n; ++k) {
            h = pathHashStep(h, p, k);
            const size_t depth = k + 1;
            if (depth == n) return lineage_.contains({viewOf(p, n), h});
            if (depth >= matchDepths_[0] && depth <= matchDepths_[1] && matches_.contains({viewOf(p, depth), h}))
                return true;
        }
        return false;
    }

    // Whether a connection end (a slot whose element lies at or below the
    // prefix) comes with the graft: the prefix itself only when it matched,
    // since it then maps onto the referring element.
    bool carriesEnd(const Path& slot) const noexcept {
        return slot.segments.size() == prefixDepth_ ? prefixMatched_ : carries(slot);
    }

private:
    // A borrowed element path with its pathHash, worked out by the caller.
    struct Hashed {
        PathView view;
        uint64_t hash;
        bool operator==(const Hashed& o) const noexcept { return hash == o.hash && view == o.view; }
    };
    struct HashedHash {
        size_t operator()(const Hashed& h) const noexcept { return static_cast<size_t>(h.hash); }
    };
    using HashedSet = std::unordered_set<Hashed, HashedHash>;

    size_t prefixDepth_;
    uint64_t prefixHash_ = kPathHashSeed;  // pathHash of the prefix, or the seed for the root
    bool prefixMatched_ = false;
    HashedSet matches_;  // matches strictly below the prefix
    size_t matchDepths_[2] = {~size_t{0}, 0};  // least and greatest depth of those
    HashedSet lineage_;  // matches and their ancestors, strictly below the prefix
};

// What `pattern` selects of `d`, moved from under the pattern's prefix;
// nothing is merged into the referrer. A connection follows only when both
// of its ends come with the graft, so no input is left fed by an unrelated
// local element (nor a local input by a grafted one). False when the
// budget runs out.
bool planPattern(Graft& g, const Document::Rep& d, const PathPattern& pattern, Budget& budget) {
    g.from = pattern.prefix();
    const Path& prefix = g.from;
    const PatternSelection sel(d, pattern, prefix);
    if (sel.empty()) return true;
    const size_t depth = prefix.segments.size();
    for (const Element& c : d.elements) {
        if (c.path.segments.size() <= depth || !prefix.isAncestorOf(c.path) || !sel.carries(c.path)) continue;
        if (!budget.take()) return false;
        g.placed.push_back(&c);
    }
    for (const Connection& c : d.connections) {
        if (!prefix.isAncestorOf(c.from) || !prefix.isAncestorOf(c.to) || !sel.carriesEnd(c.from) ||
            !sel.carriesEnd(c.to))
            continue;
        if (!budget.take()) return false;
        g.wired.push_back(&c);
    }
    return true;
}

// Plans the part of `d` that the referring element `e` selects; false when
// the selection is malformed or names nothing, or the budget runs out.
bool plan(Graft& g, const Document& d, const Element& e, Budget& budget) {
    const Document::Rep& dr = d.r();
    const auto selector = e.metadata.find(kReferencePath);
    if (selector == e.metadata.end()) {
        for (const Element& q : dr.elements) {
            if (q.path.segments.size() <= 1) return planRoot(g, dr, q.path.elementPath(), budget);
        }
        return false;
    }
    const std::string& text = selector->second;
    if (text.find('*') != std::string::npos) {
        std::optional<PathPattern> pattern = PathPattern::parse(text);
        if (!pattern) return false;
        return planPattern(g, dr, *pattern, budget);
    }
    std::optional<Path> at = Path::parse(text);
    if (!at) return false;
    const Element* q = d.element(*at);
    if (!q) return false;
    return planRoot(g, dr, q->path.elementPath(), budget);
}

// ---------------------------------------------------------------------------
// Applying a graft

// A copy of `c` placed at `path`: every field but the path copied once.
Element copyAt(const Element& c, Path path) {
    Element e;
    e.path = std::move(path);
    e.type = c.type;
    e.over = c.over;
    e.properties = c.properties;
    e.metadata = c.metadata;
    e.unsetProperties = c.unsetProperties;
    e.unsetMetadata = c.unsetMetadata;
    e.id = c.id;
    return e;
}

// Applies one graft to the output, after every earlier one.
class Grafter {
public:
    Grafter(Document::Rep& out, const Path& target)
        : out_(out),
          target_(target),
          targetHash_(target.isRoot() ? kPathHashSeed : pathHash(PathView::elementOf(target))),
          localsEnd_(out.elements.size()) {}

    void apply(const Graft& g) {
        if (Element* t = targetElement()) {
            for (const Element* c : g.merged) mergeMissing(*t, *c);
        }
        for (const Element* c : g.placed) {
            Path p = c->path.reparented(g.from, target_);
            uint64_t hash = 0;
            if (shadowed(p, hash)) continue;
            out_.elements.push_back(copyAt(*c, std::move(p)));
            Document::indexLast(out_, recent_, hash);
        }
        for (const Connection* c : g.wired)
            wire(c->from.reparented(g.from, target_), c->to.reparented(g.from, target_));
        if (Element* t = targetElement()) {
            t->metadata.erase(kReference);
            t->metadata.erase(kReferencePath);
        }
    }

private:
    Element* targetElement() noexcept {
        const uint32_t* at = out_.index.find(out_.elements, PathView::elementOf(target_));
        return at ? &out_.elements[*at] : nullptr;
    }

    // Whether a local element (one that was in the output before this graft
    // began, strictly below the target) sits at `p` (strictly below the
    // target) or at an ancestor of `p` below the target. The output's own
    // path index is the set of locals: a path it maps to a position before
    // this graft is a local one (a grafted element never lands on a local's
    // path, so no local's entry is taken over by a grafted element), and the
    // grafted entries are passed over unread. The hash of each prefix is
    // carried on to the next, from the target's, so the test reads `p` once
    // however deep it lies; when `p` is not shadowed, `hash` is left as its
    // own pathHash.
    bool shadowed(const Path& p, uint64_t& hash) const noexcept {
        uint64_t h = targetHash_;
        for (size_t k = target_.segments.size(); k < p.segments.size(); ++k) {
            h = pathHashStep(h, p, k);
            if (out_.index.findBefore(out_.elements, viewOf(p, k + 1), h, localsEnd_)) return true;
        }
        hash = h;
        return false;
    }

    // Connects `from` -> `to` unless the output already feeds `to` (the
    // local wiring wins; glob links do not count). One lookup both tests and
    // records the input slot, keeping `incoming` the mirror of the list.
    void wire(Path from, Path to) {
        if (!from.property || !to.property) return;
        out_.connections.push_back(Connection{std::move(from), std::move(to)});
        if (!out_.incoming.insert(out_.connections, out_.connections.size() - 1)) out_.connections.pop_back();
    }

    Document::Rep& out_;
    const Path& target_;
    const uint64_t targetHash_;  // pathHash of the target, or the seed for the root
    const size_t localsEnd_;
    Document::RecentParent recent_;
};

// ---------------------------------------------------------------------------
// Composition

std::optional<Document> composeInto(Document in, const std::string& base, Session& s, size_t depth);

// Frees what grafting never reads of a composed document that stays in the
// cache: the indexes of incoming connections, children and ids (grafts read
// the element and connection lists and look elements up by path). The memory
// goes to the documents and the output built after it. Such a document
// breaks the mirror rule of `incoming` and must never leave the call.
void keepForGrafting(Document& d) {
    Document::Rep& r = d.w();
    decltype(r.incoming)().swap(r.incoming);
    ChildIndex().swap(r.children);
    decltype(r.nameHints)().swap(r.nameHints);
    r.ids = IdIndex();
}

// A referenced file by canonical name, with its contents when the loader
// hands them over with the name.
struct Named {
    std::string name;
    std::optional<std::string> text;
};

// What a reference resolves to; empty when it cannot be resolved.
std::optional<Named> resolveName(const std::string& reference, const std::string& base, const Session& s) {
    if (s.loader) {
        if (!*s.loader) return std::nullopt;
        std::optional<ResolvedDoc> resolved = (*s.loader)(reference, base);
        if (!resolved) return std::nullopt;
        return Named{std::move(resolved->path), std::move(resolved->text)};
    }
    if (!s.resolver->name) return std::nullopt;
    std::optional<std::string> name = s.resolver->name(reference, base);
    if (!name) return std::nullopt;
    return Named{std::move(*name), std::nullopt};
}

// The document D that a reference resolves to, composed; null on failure.
// A file is read (unless the loader handed its contents over anyway),
// parsed and composed only when it is neither in progress nor cached.
const Document* referenced(const std::string& reference, const std::string& base, Session& s, size_t depth) {
    if (depth >= s.limits.maxDepth) return nullptr;
    std::optional<Named> file = resolveName(reference, base, s);
    if (!file || s.inProgress.contains(file->name)) return nullptr;
    if (auto hit = s.cache.find(file->name); hit != s.cache.end()) return &hit->second;
    if (!file->text) {
        if (!s.resolver->read) return nullptr;
        file->text = s.resolver->read(file->name);
        if (!file->text) return nullptr;
    }
    std::optional<Document> loaded = deserialize(*file->text);
    if (!loaded) return nullptr;
    file->text.reset();
    std::optional<Document> composed = composeInto(std::move(*loaded), file->name, s, depth + 1);
    if (!composed) return nullptr;
    keepForGrafting(*composed);
    return &s.cache.emplace(std::move(file->name), std::move(*composed)).first->second;
}

// Whether inserting the elements of `d` one by one into a new document and
// connecting its connections in order gives back `d` itself: every element
// keeps its id (non-zero, its own) and no input slot is connected twice.
bool rebuildsToItself(const Document::Rep& d) {
    if (d.ids.size() != d.elements.size() || d.incoming.size() != d.connections.size()) return false;
    for (size_t i = 0; i < d.elements.size(); ++i) {
        const uint32_t* pos = d.ids.find(d.elements[i].id);
        if (!pos || *pos != i) return false;
    }
    for (const Connection& c : d.connections)
        if (!c.from.property || !c.to.property) return false;
    return true;
}

// The output before any graft: the elements of `in` (ids kept where free, as
// one insert after another would), its connections in their order and its
// glob links, without its layer edits; with room for `elements` elements
// and `connections` connections in all. A document that nobody else holds
// and that rebuilds to itself is taken over instead of copied.
Document startOutput(Document& in, size_t elements, size_t connections) {
    Document out;
    if (in.rep && in.rep.use_count() == 1 && rebuildsToItself(*in.rep)) {
        out = std::move(in);
        Document::Rep& o = out.w();
        o.deletions.clear();
        o.connectionDeletions.clear();
        o.reorders.clear();
        o.nameHints.clear();
        o.nextId = 1;  // where a new document's counter stands after taking every id as it is
        o.elements.reserve(elements);
        o.index.reserve(elements);
        o.ids.reserve(elements);
        o.connections.reserve(connections);
        o.incoming.reserve(connections);
        return out;
    }
    const Document::Rep& src = in.r();
    Document::Rep& o = out.w();
    o.elements.reserve(elements);
    o.index.reserve(elements);
    o.ids.reserve(elements);
    o.elements.insert(o.elements.end(), src.elements.begin(), src.elements.end());
    Document::reindex(o);
    o.connections.reserve(connections);
    o.incoming.reserve(connections);
    for (const Connection& c : src.connections) out.connect(c.from, c.to);
    o.globLinks = src.globLinks;
    return out;
}

// `in` with every reference resolved and grafted. All references are
// resolved and planned first, in document order, so that the output is sized
// once for every graft; the grafts are then applied in that order.
std::optional<Document> composeBody(Document& in, const std::string& base, Session& s, size_t depth) {
    const Document::Rep& src = in.r();
    std::vector<Graft> grafts;
    size_t placed = 0;
    size_t wired = 0;
    for (size_t i = 0; i < src.elements.size(); ++i) {
        const Element& e = src.elements[i];
        const auto ref = e.metadata.find(kReference);
        if (ref == e.metadata.end()) continue;
        const Document* d = referenced(ref->second, base, s, depth);
        if (!d) return std::nullopt;
        Graft& g = grafts.emplace_back();
        g.referrer = i;
        if (!plan(g, *d, e, s.budget)) return std::nullopt;
        placed += g.placed.size();
        wired += g.wired.size();
    }

    Document out = startOutput(in, src.elements.size() + placed, src.connections.size() + wired);
    Document::Rep& o = out.w();
    for (const Graft& g : grafts) {
        // The output begins with the input's elements, in their order.
        const Path target = o.elements[g.referrer].path.elementPath();
        Grafter(o, target).apply(g);
    }
    return out;
}

std::optional<Document> composeInto(Document in, const std::string& base, Session& s, size_t depth) {
    s.inProgress.insert(base);
    std::optional<Document> out = composeBody(in, base, s, depth);
    s.inProgress.erase(base);
    return out;
}

}  // namespace

std::optional<Document> compose(const Document& doc, const std::string& basePath, const ReferenceLoader& loader,
                                const ComposeLimits& limits) {
    Session s(&loader, nullptr, limits);
    // A handle on the caller's document: it stays shared, so it is copied,
    // never taken over.
    return composeInto(doc, basePath, s, 0);
}

std::optional<Document> compose(const Document& doc, const std::string& basePath, const ReferenceResolver& resolver,
                                const ComposeLimits& limits) {
    Session s(nullptr, &resolver, limits);
    return composeInto(doc, basePath, s, 0);
}

}  // namespace skelvane
