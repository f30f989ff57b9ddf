#include "core/layering/Overlay.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/layering/ElementMerge.h"
#include "core/layering/PathKeys.h"

namespace skelvane {

using layering::PathRefMap;
using layering::PathViewMap;
using layering::PathViewSet;

namespace {

// Wanted child orders, probed with borrowed parent paths.
using OrderLookup = std::unordered_map<Path, const std::vector<Path>*, PathHash, PathEqual>;

// ---------------------------------------------------------------------------
// Applying one layer

// Removes the subtree of every deleted path the document still has, as
// Document::remove() one path after the other would (a path under one
// removed before is gone with it), in one Document::removeAll().
void applyDeletions(Document& doc, const std::vector<Path>& deletions) {
    std::vector<Path> present;
    for (const Path& d : deletions)
        if (doc.has(d)) present.push_back(d);
    if (!present.empty()) doc.removeAll(present);
}

void applyElements(Document& doc, const std::vector<Element>& elements) {
    for (const Element& e : elements) {
        if (Element* t = doc.element(e.path))
            mergeLayerElement(*t, e);
        else if (!e.over)
            doc.insert(e);
    }
}

// Wires every connection, each replacing the connection into its input slot,
// as Document::connect() one after the other would: the connections into
// the layer's slots go, then the last connection of the layer into each
// slot is appended, in layer order.
void applyConnections(Document& doc, const std::vector<Connection>& connections) {
    if (connections.size() == 1) {
        doc.connect(connections[0].from, connections[0].to);
        return;
    }
    // connect() refuses paths without a property part.
    PathRefMap<size_t> last;
    last.reserve(connections.size());
    for (size_t i = 0; i < connections.size(); ++i) {
        const Connection& c = connections[i];
        if (c.from.property && c.to.property) last.insert_or_assign(&c.to, i);
    }
    if (last.empty()) return;
    std::vector<Path> fed;  // layer slots fed before
    const Document::Rep& r = doc.r();
    for (const auto& [slot, i] : last)
        if (r.incoming.contains(r.connections, *slot)) fed.push_back(*slot);
    if (!fed.empty()) doc.disconnectAll(fed);
    Document::Rep& rep = doc.w();
    rep.connections.reserve(rep.connections.size() + last.size());
    for (size_t i = 0; i < connections.size(); ++i) {
        const Connection& c = connections[i];
        const auto it = last.find(&c.to);
        if (it == last.end() || it->second != i) continue;
        rep.connections.push_back(c);
        rep.incoming.assign(rep.connections, rep.connections.size() - 1);
    }
}

void applyGlobLinks(Document& doc, const Document& layer) {
    if (!replacesGlobLinks(layer)) return;
    const std::vector<GlobLink>& links = layer.r().globLinks;
    doc.w().globLinks.assign(links.begin() + 1, links.end());
}

void applyLayer(Document& doc, const Document& layer, OrderLookup& orders) {
    const Document::Rep& l = layer.r();
    if (!l.deletions.empty()) applyDeletions(doc, l.deletions);
    if (!l.connectionDeletions.empty()) doc.disconnectAll(l.connectionDeletions);
    applyElements(doc, l.elements);
    if (!l.connections.empty()) applyConnections(doc, l.connections);
    applyGlobLinks(doc, layer);
    for (const Reorder& r : l.reorders) orders.insert_or_assign(r.parent, &r.order);
}

// ---------------------------------------------------------------------------
// Tree order

// The positions of a document's elements in the order rebuildOrder() gives.
class TreeWalk {
public:
    TreeWalk(const Document& doc, const OrderLookup& orders)
        : doc_(doc), elements_(doc.r().elements), orders_(orders), emitted_(elements_.size(), false) {
        out_.reserve(elements_.size());
        children_.reserve(elements_.size());
        for (size_t i = 0; i < elements_.size(); ++i) {
            const Path& p = elements_[i].path;
            if (!p.isRoot()) children_[PathView::parentOf(p)].push_back(i);
        }
    }

    std::vector<size_t> run() && {
        walk(PathView{});
        // What the walk from the root did not reach: elements at the root
        // path, and the children of missing parents with their subtrees.
        // An element with a parent is reached through the topmost missing
        // ancestor above it, whose children are walked when their turn comes.
        for (size_t i = 0; i < elements_.size(); ++i) {
            if (emitted_[i]) continue;
            const Path& p = elements_[i].path;
            if (p.isRoot())
                emit(i);
            else if (!doc_.has(PathView::parentOf(p).path()))
                walk(PathView::parentOf(p));
        }
        for (size_t i = 0; i < elements_.size(); ++i)
            if (!emitted_[i]) emit(i);
        return std::move(out_);
    }

private:
    struct Frame {
        std::vector<size_t> kids;
        size_t next = 0;
    };

    void emit(size_t pos) {
        emitted_[pos] = true;
        out_.push_back(pos);
    }

    // Emits the children of `parent` with their subtrees, depth first.
    void walk(const PathView& parent) {
        std::vector<Frame> stack;
        push(stack, parent);
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.kids.size()) {
                stack.pop_back();
                continue;
            }
            const size_t pos = f.kids[f.next++];
            if (emitted_[pos]) continue;
            emit(pos);
            push(stack, PathView::elementOf(elements_[pos].path));  // may move `f`
        }
    }

    void push(std::vector<Frame>& stack, const PathView& parent) {
        if (!walked_.insert(parent).second) return;
        const auto it = children_.find(parent);
        if (it == children_.end()) return;
        stack.push_back({arranged(parent, it->second), 0});
    }

    // The children of `parent` in the wanted order.
    std::vector<size_t> arranged(const PathView& parent, const std::vector<size_t>& kids) const {
        const auto wanted = orders_.empty() ? orders_.end() : orders_.find(parent);
        if (wanted == orders_.end()) return kids;
        PathRefMap<std::vector<size_t>> byPath;  // child path -> indexes into kids
        byPath.reserve(kids.size());
        for (size_t k = 0; k < kids.size(); ++k) byPath[&elements_[kids[k]].path].push_back(k);
        std::vector<bool> placed(kids.size(), false);
        std::vector<size_t> out;
        out.reserve(kids.size());
        for (const Path& listed : *wanted->second) {
            const auto hit = byPath.find(&listed);
            if (hit == byPath.end() || !doc_.has(listed)) continue;
            for (size_t k : hit->second) {
                if (placed[k]) continue;
                placed[k] = true;
                out.push_back(kids[k]);
            }
        }
        for (size_t k = 0; k < kids.size(); ++k)
            if (!placed[k]) out.push_back(kids[k]);
        return out;
    }

    const Document& doc_;
    const std::vector<Element>& elements_;
    const OrderLookup& orders_;
    PathViewMap<std::vector<size_t>> children_;  // parent -> child positions
    PathViewSet walked_;                           // parents whose children were emitted
    std::vector<bool> emitted_;
    std::vector<size_t> out_;
};

Document rebuild(Document doc, const OrderLookup& orders) {
    std::vector<size_t> order = TreeWalk(doc, orders).run();
    bool same = true;
    for (size_t i = 0; i < order.size() && same; ++i) same = order[i] == i;
    if (same) return doc;
    Document::Rep& rep = doc.w();
    std::vector<Element> elements;
    elements.reserve(order.size());
    for (size_t pos : order) elements.push_back(std::move(rep.elements[pos]));
    rep.elements = std::move(elements);
    Document::reindex(rep);
    return doc;
}

OrderLookup lookupOf(const ChildOrders& orders) {
    OrderLookup lookup;
    lookup.reserve(orders.size());
    for (const auto& [parent, order] : orders) lookup.emplace(parent.elementPath(), &order);
    return lookup;
}

// Whether the connections and glob links that `layers` brought into
// `result` leave one with a missing end. Over a base that held none, nothing
// else can: deletions take the connections and glob links of what they
// remove along, and merging only adds elements.
bool layersLeaveDangling(const Document& result, const Document* layers, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        for (const Connection& c : layers[i].r().connections)
            if (!result.has(c.from) || !result.has(c.to)) return true;
        if (!replacesGlobLinks(layers[i])) continue;
        for (const GlobLink& g : result.r().globLinks)
            if (!result.has(g.source)) return true;
    }
    return false;
}

// `clean`: the base holds no connection or glob link with a missing end.
Document overlayAll(Document result, const Document* layers, size_t count, bool clean) {
    OrderLookup orders;
    for (size_t i = 0; i < count; ++i) applyLayer(result, layers[i], orders);
    if (!orders.empty()) result = rebuild(std::move(result), orders);
    if (clean ? layersLeaveDangling(result, layers, count) : hasDanglingEnds(result))
        result.pruneDanglingConnections();
    return result;
}

}  // namespace

bool hasDanglingEnds(const Document& doc) {
    // Sources often feed many inputs in a row: a source equal to the one
    // before is known to be there. Inputs are often connected in element
    // order: the element after the last input found is compared first, and
    // the index is asked only when it is not the one.
    const Document::Rep& r = doc.r();
    const Path* source = nullptr;
    size_t next = 0;
    for (const Connection& c : r.connections) {
        if (!source || !(c.from == *source)) {
            if (!doc.has(c.from)) return true;
            source = &c.from;
        }
        const PathView to = PathView::elementOf(c.to);
        if (next < r.elements.size() && sameSegments(to, r.elements[next].path)) {
            ++next;
            continue;
        }
        const uint32_t* pos = r.index.find(r.elements, to);
        if (!pos) return true;
        next = *pos + 1;
    }
    for (const GlobLink& g : doc.r().globLinks)
        if (!doc.has(g.source)) return true;
    return false;
}

const GlobLink& globLinksReplacedMark() {
    static const GlobLink mark{Path(), "*glob-links-replaced*"};
    return mark;
}

bool replacesGlobLinks(const Document& layer) {
    const std::vector<GlobLink>& links = layer.r().globLinks;
    return !links.empty() && links.front() == globLinksReplacedMark();
}

Document overlay(const Document& base, const std::vector<Document>& layers) {
    return overlayAll(base, layers.data(), layers.size(), false);
}

Document overlay(Document&& base, const std::vector<Document>& layers) {
    return overlayAll(std::move(base), layers.data(), layers.size(), false);
}

Document overlayLayer(Document base, const Document& layer) {
    return overlayAll(std::move(base), &layer, 1, false);
}

Document overlayEach(Document base, const Document* layers, size_t count) {
    // After the first layer the base is pruned, so only what each layer
    // brings in needs checking.
    for (size_t i = 0; i < count; ++i) base = overlayAll(std::move(base), &layers[i], 1, i != 0);
    return base;
}

Document rebuildOrder(const Document& doc, const ChildOrders& orders) { return rebuild(doc, lookupOf(orders)); }

Document rebuildOrder(Document&& doc, const ChildOrders& orders) { return rebuild(std::move(doc), lookupOf(orders)); }

}  // namespace skelvane
