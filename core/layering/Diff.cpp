#include "core/layering/Diff.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/layering/Overlay.h"
#include "core/layering/PathKeys.h"
#include "core/layering/SameProperty.h"
#include "core/model/SubtreeSet.h"

namespace skelvane {

using layering::PathViewMap;

namespace {

// a's element at the path of each element of b (null where a lacks it),
// found with one lookup per element.
struct Matches {
    std::vector<const Element*> inA;  // by position in b
    std::vector<bool> kept;           // by position in a: b holds its path
};

Matches matchElements(const Document& a, const Document& b) {
    const std::vector<Element>& ae = a.r().elements;
    const std::vector<Element>& be = b.r().elements;
    Matches m{std::vector<const Element*>(be.size(), nullptr), std::vector<bool>(ae.size(), false)};
    // Where each element of a has a path of its own (every one is indexed),
    // the element after the last one matched is the one at its path if the
    // paths are equal. Documents made from one another mostly keep their
    // order, so most elements are matched by that one comparison and the
    // index is asked only for the others.
    const bool ownPaths = a.r().index.size() == ae.size();
    size_t next = 0;
    for (size_t i = 0; i < be.size(); ++i) {
        const Element* x = ownPaths && next < ae.size() && ae[next].path == be[i].path ? &ae[next]
                                                                                        : a.element(be[i].path);
        m.inA[i] = x;
        if (!x) continue;
        next = static_cast<size_t>(x - ae.data());
        m.kept[next++] = true;
    }
    return m;
}

// Records the deletions that turn a's elements into those b keeps; returns
// the set of recorded paths (borrowed from a's elements).
SubtreeSet recordDeletions(const Document& a, const Document& b, const Matches& m, Document& layer) {
    const std::vector<Element>& ae = a.r().elements;
    const std::vector<Element>& be = b.r().elements;
    std::vector<const Path*> gone;
    for (size_t i = 0; i < ae.size(); ++i)
        // An element that another of a's elements shadows at the same path
        // is not matched, and is asked about by name.
        if (!m.kept[i] && !b.has(ae[i].path)) gone.push_back(&ae[i].path);
    // A type name cannot be emptied by merging: such an element is made anew.
    for (size_t i = 0; i < be.size(); ++i) {
        const Element* x = m.inA[i];
        if (x && be[i].type.empty() && !x->type.empty()) gone.push_back(&x->path);
    }
    SubtreeSet removed;
    if (gone.empty()) return removed;
    SubtreeSet goneSet;
    for (const Path* p : gone) goneSet.add(*p);
    std::vector<Path>& deletions = layer.w().deletions;
    for (const Path* p : gone)
        if (!goneSet.coversStrictly(*p) && removed.add(*p)) deletions.push_back(p->elementPath());
    std::sort(deletions.begin(), deletions.end());
    return removed;
}

// Puts into `set` the entries of `to` that `from` lacks or holds otherwise,
// and into `unset` the names of those `from` holds and `to` lacks (for
// properties or metadata); false when there are none. Both maps are sorted
// by name, so they are walked side by side.
template <class Map, class Unset, class Same>
bool changedEntries(const Map& from, const Map& to, Map& set, Unset& unset, Same same) {
    bool changed = false;
    auto f = from.begin();
    const auto fEnd = from.end();
    for (const auto& [name, value] : to) {
        const std::string_view key(name);
        int order = 0;  // of the entry of `from` at f against `name`
        for (; f != fEnd && (order = std::string_view(f->first).compare(key)) < 0; ++f) {
            unset.insert(f->first);
            changed = true;
        }
        if (f != fEnd && order == 0) {
            const bool kept = same(f->second, value);
            ++f;
            if (kept) continue;
        }
        set.insert_or_assign(name, value);
        changed = true;
    }
    for (; f != fEnd; ++f) {
        unset.insert(f->first);
        changed = true;
    }
    return changed;
}

// Fills `w` with what turns x into y; false when they do not differ.
bool overrideOf(const Element& x, const Element& y, Element& w) {
    bool changed = false;
    if (y.type != x.type) {  // never to empty: such elements are made anew
        w.type = y.type;
        changed = true;
    }
    changed |= changedEntries(x.properties, y.properties, w.properties, w.unsetProperties, sameProperty);
    changed |= changedEntries(x.metadata, y.metadata, w.metadata, w.unsetMetadata,
                              [](const std::string& l, const std::string& r) { return l == r; });
    if (changed) {
        w.path = y.path;
        w.over = true;
    }
    return changed;
}

// How the children of one parent of b stand against the order overlay()
// leaves them in: the kept ones in a's order, then the new ones.
struct ChildRun {
    size_t lastKept = 0;  // position in a of the last kept child seen
    bool anyKept = false;
    bool anyNew = false;
    bool moved = false;  // b's order differs: record a reorder

    void see(bool kept, size_t posInA) {
        if (!kept) {
            anyNew = true;
            return;
        }
        if (anyNew || (anyKept && posInA < lastKept)) moved = true;
        lastKept = posInA;
        anyKept = true;
    }
};

// Elements and reorders.
void recordElements(const Document& a, const Document& b, const Matches& m, const SubtreeSet& removed,
                    Document& layer) {
    const Element* const aFirst = a.r().elements.data();
    PathViewMap<ChildRun> runs;
    // Children mostly come parent by parent: the run of the last parent is
    // reused without a lookup.
    PathView lastParent;
    ChildRun* lastRun = nullptr;
    const std::vector<Element>& be = b.r().elements;
    // Whether a recorded deletion covers the last parent's path or one of
    // its ancestors.
    bool parentRemoved = false;
    for (size_t i = 0; i < be.size(); ++i) {
        const Element& y = be[i];
        const Element* x = m.inA[i];
        const bool root = y.path.isRoot();
        const PathView parent = root ? PathView{} : PathView::parentOf(y.path);
        if (!root && (!lastRun || !layering::PathViewEqual{}(parent, lastParent))) {
            lastRun = &runs[parent];
            lastParent = parent;
            parentRemoved = removed.coversStrictly(y.path);
        }
        // A deletion at the path of an element that b holds too is recorded
        // only for a type name that b empties.
        const bool kept = x && !(root ? removed.covers(y.path)
                                      : parentRemoved || (y.type.empty() && removed.contains(y.path)));
        if (!kept) {
            Element def(y);
            def.over = false;
            layer.insert(std::move(def));
        } else if (Element w; overrideOf(*x, y, w)) {
            layer.insert(std::move(w));
        }
        if (!root && !lastRun->moved) lastRun->see(kept, kept ? static_cast<size_t>(x - aFirst) : 0);
    }
    // Gathered and sorted once: the runs come in hash order.
    std::vector<Reorder> reorders;
    for (const auto& [parent, run] : runs) {
        if (!run.moved) continue;
        Path p = parent.path();
        std::vector<Path> children = b.children(p);
        reorders.push_back(Reorder{std::move(p), std::move(children)});
    }
    layer.addReorders(std::move(reorders));
}

void recordConnections(const Document& a, const Document& b, const SubtreeSet& removed, Document& layer) {
    // b's index of input slots gives, for each slot, the position of the
    // connection that feeds it (the last one into it).
    const Document::Rep& br = b.r();
    const std::vector<Connection>& bc = br.connections;
    // For each connection of b, the source a feeds its slot from (the last
    // connection of a into it wins), leaving out a's connections that a
    // recorded deletion takes away.
    std::vector<const Path*> aSource(bc.size(), nullptr);
    std::vector<Path> cut;
    for (const Connection& c : a.r().connections) {
        if (!removed.empty() && (removed.covers(c.from) || removed.covers(c.to))) continue;
        if (const uint32_t* pos = br.incoming.find(bc, c.to))
            aSource[*pos] = &c.from;
        else if (b.has(c.to))  // else the element's deletion takes it along
            cut.push_back(c.to);
    }
    if (!cut.empty()) {
        std::sort(cut.begin(), cut.end());
        cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
        layer.w().connectionDeletions = std::move(cut);
    }

    // Every connection of b feeds its slot unless some slot is fed twice.
    const bool oneEach = br.incoming.size() == bc.size();
    std::vector<Connection> wires;
    for (size_t i = 0; i < bc.size(); ++i) {
        const Connection& c = bc[i];
        if (!c.from.property || !c.to.property) continue;          // never stored by connecting
        if (!oneEach && *br.incoming.find(bc, c.to) != i) continue;  // replaced later in b
        if (!aSource[i] || *aSource[i] != c.from) wires.push_back(c);
    }
    if (wires.empty()) return;
    Document::Rep& rep = layer.w();
    rep.connections = std::move(wires);
    Document::rebuildIncoming(rep);
}

void recordGlobLinks(const Document& a, const Document& b, const SubtreeSet& removed, Document& layer) {
    const std::vector<GlobLink>& bLinks = b.r().globLinks;
    size_t matched = 0;
    bool same = true;
    for (const GlobLink& g : a.r().globLinks) {
        if (removed.covers(g.source)) continue;
        if (matched == bLinks.size() || !(bLinks[matched] == g)) {
            same = false;
            break;
        }
        ++matched;
    }
    if (same && matched == bLinks.size()) return;
    std::vector<GlobLink>& links = layer.w().globLinks;
    links.reserve(bLinks.size() + 1);
    links.push_back(globLinksReplacedMark());
    links.insert(links.end(), bLinks.begin(), bLinks.end());
}

}  // namespace

Document diff(const Document& a, const Document& b) {
    Document layer;
    const Matches m = matchElements(a, b);
    const SubtreeSet removed = recordDeletions(a, b, m, layer);
    recordElements(a, b, m, removed, layer);
    recordConnections(a, b, removed, layer);
    recordGlobLinks(a, b, removed, layer);
    return layer;
}

}  // namespace skelvane
