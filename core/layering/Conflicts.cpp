#include "core/layering/Conflicts.h"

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

using layering::PathRefMap;
using layering::PathViewMap;
using layering::prefixOf;

namespace {

using ElementMap = PathRefMap<const Element*>;

ElementMap elementsByPath(const Document& d) {
    ElementMap m;
    m.reserve(d.r().elements.size());
    for (const Element& e : d.r().elements) m.insert_or_assign(&e.path, &e);
    return m;
}

std::string quoted(std::string_view kind, std::string_view name, std::string_view tail = {}) {
    std::string s;
    s.reserve(kind.size() + name.size() + tail.size() + 3);
    s.append(kind).append(" '").append(name).append("'").append(tail);
    return s;
}

constexpr std::string_view kRemoveVsEdit = " (remove vs edit)";
constexpr std::string_view kEditVsRemove = " (edit vs remove)";

// Entries set on both sides to different values, and entries one side
// unsets while the other sets them, for properties or metadata.
template <class Map, class Unset, class Same>
void compareEntries(const Path& at, std::string_view kind, const Map& x, const Unset& xUnset, const Map& y,
                    const Unset& yUnset, Same same, std::vector<Conflict>& out) {
    for (const auto& [name, value] : x) {
        const auto it = y.find(name);
        if (it != y.end() && !same(value, it->second)) out.push_back({at, quoted(kind, name)});
    }
    for (const std::string& name : xUnset)
        if (y.contains(name)) out.push_back({at, quoted(kind, name, kRemoveVsEdit)});
    for (const std::string& name : yUnset)
        if (x.contains(name)) out.push_back({at, quoted(kind, name, kEditVsRemove)});
}

void elementConflicts(const ElementMap& as, const ElementMap& bs, std::vector<Conflict>& out) {
    for (const auto& [path, x] : as) {
        const auto it = bs.find(path);
        if (it == bs.end()) continue;
        const Element& y = *it->second;
        compareEntries(*path, "property", x->properties, x->unsetProperties, y.properties, y.unsetProperties,
                       sameProperty, out);
        compareEntries(*path, "metadata", x->metadata, x->unsetMetadata, y.metadata, y.unsetMetadata,
                       [](const std::string& l, const std::string& r) { return l == r; }, out);
        if (!x->type.empty() && !y.type.empty() && x->type != y.type) out.push_back({*path, "type name"});
    }
}

// A layer's deletions, asked which of them hold a path at or under them.
struct Deletions {
    SubtreeSet set;
    PathViewMap<size_t> rank;  // deleted path -> its place in sorted order

    explicit Deletions(const Document& d) {
        const std::vector<Path>& paths = d.r().deletions;
        rank.reserve(paths.size());
        for (size_t i = 0; i < paths.size(); ++i)
            if (set.add(paths[i])) rank.emplace(prefixOf(paths[i], paths[i].segments.size()), i);
    }
};

// "delete vs edit" at each element of `other` under a deletion, grouped by
// deletion in sorted order.
void deleteVsEdit(const Deletions& dels, const ElementMap& other, std::vector<Conflict>& out) {
    if (dels.set.empty()) return;
    std::vector<std::pair<size_t, const Path*>> hits;
    for (const auto& entry : other) {
        const Path* path = entry.first;
        dels.set.forEachCover(*path, [&](size_t depth) { hits.emplace_back(dels.rank.at(prefixOf(*path, depth)), path); });
    }
    std::stable_sort(hits.begin(), hits.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    for (const auto& hit : hits) out.push_back({*hit.second, "delete vs edit"});
}

// "delete vs connection" at each connection of `other` with an end under a
// deletion: the merge would drop that connection.
void deleteVsConnection(const Deletions& dels, const Document& other, std::vector<Conflict>& out) {
    if (dels.set.empty()) return;
    for (const Connection& c : other.r().connections)
        if (dels.set.covers(c.to) || dels.set.covers(c.from)) out.push_back({c.to, "delete vs connection"});
}

// Input slot -> source slot, or null where the layer ends up disconnecting.
PathRefMap<const Path*> wiring(const Document& d) {
    PathRefMap<const Path*> m;
    for (const Path& s : d.r().connectionDeletions) m.insert_or_assign(&s, nullptr);
    for (const Connection& c : d.r().connections) m.insert_or_assign(&c.to, &c.from);
    return m;
}

void connectionConflicts(const Document& a, const Document& b, std::vector<Conflict>& out) {
    if (a.r().connections.empty() && a.r().connectionDeletions.empty()) return;
    const PathRefMap<const Path*> wa = wiring(a);
    const PathRefMap<const Path*> wb = wiring(b);
    for (const auto& [slot, source] : wa) {
        const auto it = wb.find(slot);
        if (it == wb.end()) continue;
        const Path* other = it->second;
        const bool same = source && other ? *source == *other : source == other;
        if (!same) out.push_back({*slot, "connection"});
    }
}

void reorderConflicts(const Document& a, const Document& b, std::vector<Conflict>& out) {
    if (a.r().reorders.empty() || b.r().reorders.empty()) return;
    PathRefMap<const std::vector<Path>*> ra;
    for (const Reorder& r : a.r().reorders) ra.insert_or_assign(&r.parent, &r.order);
    PathRefMap<const std::vector<Path>*> rb;
    for (const Reorder& r : b.r().reorders) rb.insert_or_assign(&r.parent, &r.order);
    for (const auto& [parent, order] : ra) {
        const auto it = rb.find(parent);
        if (it != rb.end() && *order != *it->second) out.push_back({*parent, "reorder"});
    }
}

// Whether `layer` replaces the target's glob links with a list holding a
// link whose source lies at or under one of `dels`: the merge would drop
// that link with the deleted subtree.
bool linksUnderDeletion(const Deletions& dels, const Document& layer) {
    if (dels.set.empty() || !replacesGlobLinks(layer)) return false;
    const std::vector<GlobLink>& links = layer.r().globLinks;
    for (size_t i = 1; i < links.size(); ++i)  // after the mark
        if (dels.set.covers(links[i].source)) return true;
    return false;
}

// One "glob links" at the root when overlay() would lose glob links that a
// layer states: both layers replace the target's glob links with different
// lists (the later list would win), or one layer replaces them with a list
// holding a link whose source the other layer deletes. Lists that do not
// replace (a layer's own glob links) are not applied, so they never
// conflict.
void globLinkConflicts(const Document& a, const Document& b, const Deletions& da, const Deletions& db,
                       std::vector<Conflict>& out) {
    const bool differ = replacesGlobLinks(a) && replacesGlobLinks(b) && a.r().globLinks != b.r().globLinks;
    if (differ || linksUnderDeletion(da, b) || linksUnderDeletion(db, a)) out.push_back({Path(), "glob links"});
}

}  // namespace

std::vector<Conflict> conflicts(const Document& a, const Document& b) {
    std::vector<Conflict> out;
    const ElementMap as = elementsByPath(a);
    const ElementMap bs = elementsByPath(b);
    elementConflicts(as, bs, out);
    const Deletions da(a);
    const Deletions db(b);
    deleteVsEdit(da, bs, out);
    deleteVsEdit(db, as, out);
    deleteVsConnection(da, b, out);
    deleteVsConnection(db, a, out);
    connectionConflicts(a, b, out);
    reorderConflicts(a, b, out);
    globLinkConflicts(a, b, da, db, out);
    return out;
}

}  // namespace skelvane
