#include "core/model/Document.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <iterator>
#include <stdexcept>
#include <unordered_set>

#include "core/model/SubtreeSet.h"
#include "core/util/FlatTable.h"

namespace skelvane {

// ---------------------------------------------------------------------------
// Flat indexes

uint32_t PathIndex::tagOf(uint64_t hash) noexcept { return util::fibonacciTag(hash); }

size_t PathIndex::home(uint32_t tag) const noexcept { return util::tagHome(tag, slots_.size()); }

void PathIndex::clear() noexcept {
    for (Slot& s : slots_) s.pos = kFree;
    size_ = 0;
}

void PathIndex::reserve(size_t n) {
    if (util::threeQuarterFullSlots(n) > slots_.size()) grow(util::threeQuarterFullSlots(n));
}

void PathIndex::grow(size_t capacity) {
    util::rehash(slots_, capacity, Slot{0, kFree}, IsFree{}, [this](const Slot& s) { return home(s.tag); });
}

const uint32_t* PathIndex::find(const std::vector<Element>& elements, const PathView& key) const noexcept {
    if (size_ == 0) return nullptr;
    const uint32_t tag = tagOf(pathHash(key));
    const util::Probe p = util::probe(slots_.data(), slots_.size() - 1, home(tag), IsFree{}, [&](const Slot& s) {
        return s.tag == tag && sameSegments(key, elements[s.pos].path);
    });
    return p.found ? &slots_[p.slot].pos : nullptr;
}

const uint32_t* PathIndex::findBefore(const std::vector<Element>& elements, const PathView& key, uint64_t hash,
                                      uint64_t end) const noexcept {
    if (size_ == 0) return nullptr;
    const uint32_t tag = tagOf(hash);
    const util::Probe p = util::probe(slots_.data(), slots_.size() - 1, home(tag), IsFree{}, [&](const Slot& s) {
        return s.tag == tag && s.pos < end && sameSegments(key, elements[s.pos].path);
    });
    return p.found ? &slots_[p.slot].pos : nullptr;
}

const uint32_t* PathIndex::find(const std::vector<Element>& elements, const Path& key) const noexcept {
    return key.property ? nullptr : find(elements, PathView::elementOf(key));
}

void PathIndex::checkPosition(uint64_t pos) {
    if (pos >= kFree) throw std::length_error("PathIndex: more than 2^32 - 2 elements");
}

void PathIndex::prefetch(uint64_t hash) const noexcept {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(tagOf(hash))], 1);
}

bool PathIndex::assign(const std::vector<Element>& elements, uint64_t pos) {
    checkPosition(pos);
    return assign(elements, pos, pathHash(PathView::elementOf(elements[pos].path)));
}

bool PathIndex::assign(const std::vector<Element>& elements, uint64_t pos, uint64_t hash) {
    checkPosition(pos);
    const PathView key = PathView::elementOf(elements[pos].path);
    if (util::growsAtThreeQuarters(size_ + 1, slots_.size())) grow(util::threeQuarterFullSlots(2 * size_ + 1));
    const uint32_t tag = tagOf(hash);
    const util::Probe p = util::probe(slots_.data(), slots_.size() - 1, home(tag), IsFree{}, [&](const Slot& s) {
        return s.tag == tag && sameSegments(key, elements[s.pos].path);
    });
    Slot& s = slots_[p.slot];
    s.pos = static_cast<uint32_t>(pos);
    if (p.found) return false;
    s.tag = tag;
    ++size_;
    return true;
}

void PathIndex::remap(const std::vector<uint64_t>& moved) {
    const size_t mask = slots_.size() - 1;
    std::vector<size_t> holes;
    for (size_t k = 0; k < slots_.size(); ++k) {
        Slot& s = slots_[k];
        if (s.pos == kFree) continue;
        const uint64_t to = moved[s.pos];
        if (to == kRemoved) {
            s.pos = kFree;
            holes.push_back(k);
        } else {
            s.pos = static_cast<uint32_t>(to);
        }
    }
    size_ -= holes.size();
    // An entry probed past a slot that is free now would be lost: each run
    // of entries after a hole is placed again, each from its home slot.
    for (const size_t hole : holes) {
        for (size_t k = (hole + 1) & mask; slots_[k].pos != kFree; k = (k + 1) & mask) {
            const Slot s = slots_[k];
            slots_[k].pos = kFree;
            slots_[util::freeSlot(slots_.data(), mask, home(s.tag), IsFree{})] = s;
        }
    }
}

// Ids are mostly handed out in sequence from 1, so an id below the table size
// is its own home: consecutive ids take consecutive slots (reading a document
// fills the table front to back) and never collide with one another. Larger
// ids are spread by a Fibonacci hash of all their bits. (Mixing only the high
// bits into a block of low bits sent whole blocks of 2^20 sequential ids onto
// the same run of slots, and each insert then probed past a block.)
namespace {

size_t idHome(uint64_t id, size_t slots) noexcept {
    if (id < slots) return static_cast<size_t>(id);
    return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(slots)));
}

struct IdSlotIsFree {
    template <class Slot>
    bool operator()(const Slot& s) const noexcept {
        return s.id == 0;
    }
};

}  // namespace

void IdIndex::clear() noexcept {
    for (SmallSlot& s : small_.slots) s.id = 0;
    for (LargeSlot& s : large_.slots) s.id = 0;
    small_.size = large_.size = 0;
}

void IdIndex::reserve(size_t n) {
    // Only the table of the ids that counters hand out is sized ahead.
    if (util::threeQuarterFullSlots(n) > small_.slots.size()) {
        const size_t capacity = util::threeQuarterFullSlots(n);
        util::rehash(small_.slots, capacity, SmallSlot{0, 0}, IdSlotIsFree{},
                     [capacity](const SmallSlot& s) { return idHome(s.id, capacity); });
    }
}

template <class Slot>
const uint32_t* IdIndex::findIn(const Table<Slot>& t, uint64_t id) noexcept {
    if (t.size == 0) return nullptr;
    const util::Probe p = util::probe(t.slots.data(), t.slots.size() - 1, idHome(id, t.slots.size()),
                                      IdSlotIsFree{}, [id](const Slot& s) { return s.id == id; });
    return p.found ? &t.slots[p.slot].pos : nullptr;
}

template <class Slot>
bool IdIndex::insertIn(Table<Slot>& t, uint64_t id, uint32_t pos) {
    if (util::growsAtThreeQuarters(t.size + 1, t.slots.size())) {
        const size_t capacity = util::threeQuarterFullSlots(2 * t.size + 1);
        util::rehash(t.slots, capacity, Slot{0, 0}, IdSlotIsFree{},
                     [capacity](const Slot& s) { return idHome(s.id, capacity); });
    }
    const util::Probe p = util::probe(t.slots.data(), t.slots.size() - 1, idHome(id, t.slots.size()),
                                      IdSlotIsFree{}, [id](const Slot& s) { return s.id == id; });
    if (p.found) return false;
    t.slots[p.slot] = Slot{static_cast<decltype(Slot::id)>(id), pos};
    ++t.size;
    return true;
}

const uint32_t* IdIndex::find(uint64_t id) const noexcept {
    if (id == 0) return nullptr;
    return id <= UINT32_MAX ? findIn(small_, id) : findIn(large_, id);
}

bool IdIndex::insert(uint64_t id, uint64_t pos) {
    if (pos >= UINT32_MAX) throw std::length_error("IdIndex: more than 2^32 - 2 elements");
    const auto p = static_cast<uint32_t>(pos);
    return id <= UINT32_MAX ? insertIn(small_, id, p) : insertIn(large_, id, p);
}

namespace {

const Document::Rep& emptyRep() {
    static const Document::Rep empty;
    return empty;
}

std::string suffixed(std::string_view base, uint64_t n) {
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, n);
    std::string out;
    out.reserve(base.size() + 1 + static_cast<size_t>(res.ptr - digits));
    out.append(base);
    out.push_back('_');
    out.append(digits, res.ptr);
    return out;
}

// "[n]": the anonymous segment of index n, as Path::child(uint64_t) makes it.
struct AnonymousName {
    char buf[24];
    size_t len;
    explicit AnonymousName(uint64_t n) {
        buf[0] = '[';
        const auto res = std::to_chars(buf + 1, buf + sizeof buf - 1, n);
        *res.ptr = ']';
        len = static_cast<size_t>(res.ptr + 1 - buf);
    }
    std::string_view view() const { return {buf, len}; }
};

// Position of the element at the element part of `p`, or null.
const uint32_t* lookup(const Document::Rep& rep, const Path& p) {
    return rep.index.find(rep.elements, PathView::elementOf(p));
}

// Gives `e` a fresh counter value when its id is 0 or already held, and maps
// its id to `pos`. Each try_emplace is the test and the entry in one lookup.
void assignId(Document::Rep& rep, Element& e, uint64_t pos) {
    if (e.id != 0 && rep.ids.insert(e.id, pos)) return;
    while (!rep.ids.insert(rep.nextId, pos)) ++rep.nextId;
    e.id = rep.nextId++;
}

// The first name of base, base_1, base_2, ... (from base_`from` on) that is
// not in `taken`; `from` must only skip names known to be taken.
std::string freeName(std::string_view base, const std::set<std::string>& taken, uint64_t& from) {
    std::string b(base.empty() ? std::string_view("element") : base);
    if (!taken.contains(b)) return b;
    for (uint64_t n = std::max<uint64_t>(from, 1);; ++n) {
        std::string candidate = suffixed(b, n);
        if (!taken.contains(candidate)) {
            from = n + 1;
            return candidate;
        }
    }
}

// The suffix number of the free child path of the segments
// `segs[0 .. count)` named after `name`: 0 for the bare name (which must not
// be empty), else n for "<name>_<n>". The candidates are probed as views;
// only the caller builds the path it keeps.
uint64_t freeSuffix(const Document::Rep& rep, const util::SegmentList* segs, size_t count, std::string_view name,
                    const Path* excluded) {
    const PathView candidate{segs, count, name, true};
    if ((excluded && candidate == *excluded) || !rep.index.contains(rep.elements, candidate)) return 0;
    uint64_t n = 1;
    if (!excluded) {
        // Without an excluded path, a hint lets repeated adds of one name skip
        // the suffixes already known to be held.
        auto hint = rep.nameHints.find(candidate);
        if (hint != rep.nameHints.end()) n = std::max<uint64_t>(n, hint->second);
    }
    for (;; ++n) {
        const std::string s = suffixed(name, n);
        const PathView c{segs, count, s, true};
        if ((excluded && c == *excluded) || !rep.index.contains(rep.elements, c)) return n;
    }
}

// The free child path of `parent` named after `name` ("element" when empty).
Path freeChildPath(const Document::Rep& rep, const Path& parent, std::string_view name,
                   const Path* excluded) {
    const std::string_view b = name.empty() ? std::string_view("element") : name;
    const uint64_t n = freeSuffix(rep, &parent.segments, parent.segments.size(), b, excluded);
    return n == 0 ? parent.child(b) : parent.child(suffixed(b, n));
}

// Local path sets and maps, probed by the element part of a slot as a view.
using PathSet = std::unordered_set<Path, PathHash, PathEqual>;
using PathToPath = std::unordered_map<Path, Path, PathHash, PathEqual>;

Path remapSlot(const Path& slot, const PathToPath& map) {
    if (!slot.property) {
        auto it = map.find(slot);
        return it == map.end() ? slot : it->second;
    }
    auto it = map.find(PathView::elementOf(slot));
    return it == map.end() ? slot : it->second.appendingProperty(*slot.property);
}

// Inserts `p` into the sorted, repeat-free list `list`.
void insertSorted(std::vector<Path>& list, Path p) {
    auto it = std::lower_bound(list.begin(), list.end(), p);
    if (it == list.end() || *it != p) list.insert(it, std::move(p));
}

bool hasElementPart(const PathSet& set, const Path& slot) {
    return slot.property ? set.contains(PathView::elementOf(slot)) : set.contains(slot);
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

Value Property::resolve(double time) const {
    if (samples && !samples->keyframes.empty()) return samples->resolve(time);
    return value;
}

void ElementHandle::set(const std::string& name, Value value) {
    if (!doc) return;
    Element* e = doc->element(path);
    if (!e) return;
    e->properties[name].value = std::move(value);
}

std::pair<std::string, std::string> splitTargetSpec(std::string_view text) {
    const size_t slash = text.rfind('/');
    const size_t dot = text.find('.', slash == std::string_view::npos ? 0 : slash);
    if (dot == std::string_view::npos) return {std::string(text), std::string()};
    return {std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
}

// ---------------------------------------------------------------------------
// Handle and copy on write

Document::Document() : rep(std::make_shared<Rep>()) {}

Document::Rep& Document::w() {
    if (!rep) {
        rep = std::make_shared<Rep>();  // a moved-from handle starts afresh
    } else if (rep.use_count() > 1) {
        rep = std::make_shared<Rep>(*rep);
    }
    return *rep;
}

const Document::Rep& Document::r() const { return rep ? *rep : emptyRep(); }

// ---------------------------------------------------------------------------
// Lookups

bool Document::has(const Path& path) const { return lookup(r(), path) != nullptr; }

const Element* Document::element(const Path& path) const {
    const Rep& d = r();
    const uint32_t* pos = lookup(d, path);
    return pos ? &d.elements[*pos] : nullptr;
}

Element* Document::element(const Path& path) {
    Rep& d = w();
    const uint32_t* pos = lookup(d, path);
    return pos ? &d.elements[*pos] : nullptr;
}

std::optional<uint64_t> Document::elementId(const Path& path) const {
    const Element* e = element(path);
    if (!e) return std::nullopt;
    return e->id;
}

const Element* Document::elementById(uint64_t id) const {
    const Rep& d = r();
    const uint32_t* pos = d.ids.find(id);
    return pos ? &d.elements[*pos] : nullptr;
}

std::vector<Path> Document::children(const Path& parent) const {
    const Rep& d = r();
    std::vector<Path> out;
    const ChildIndex::List* list = d.children.find(parent);
    if (!list) return out;
    out.reserve(list->size());
    for (uint64_t pos : *list) out.push_back(d.elements[pos].path);
    return out;
}

std::optional<Path> Document::child(const Path& parent, uint64_t index) const {
    const Rep& d = r();
    const ChildIndex::List* list = d.children.find(parent);
    if (!list || index >= list->size()) return std::nullopt;
    return d.elements[(*list)[index]].path;
}

std::set<std::string> Document::childNames(const Path& parent, const Path* excluded) const {
    const Rep& d = r();
    std::set<std::string> out;
    const ChildIndex::List* list = d.children.find(parent);
    if (!list) return out;
    for (uint64_t pos : *list) {
        const Path& p = d.elements[pos].path;
        if (excluded && p == *excluded) continue;
        if (!p.segments.empty()) out.emplace(p.segments.back());
    }
    return out;
}

std::string Document::uniqueName(std::string_view base, const std::set<std::string>& taken) {
    uint64_t from = 1;
    return freeName(base, taken, from);
}

Path Document::uniqueChildPath(const Path& parent, std::string_view name, const Path* excluded) const {
    return freeChildPath(r(), parent, name, excluded);
}

// ---------------------------------------------------------------------------
// Adding elements

Path Document::add(Element e) {
    Rep& d = w();
    // The new path is made in place: the element's own path without its
    // property, its last segment ("element" for the root or an empty name)
    // suffixed when that path is held.
    Path& q = e.path;
    q.property.reset();
    if (q.segments.empty()) q.segments.emplace_back("element");
    else if (q.segments.back().empty()) q.segments.replaceBack("element");
    const uint64_t n = freeSuffix(d, &q.segments, q.segments.size() - 1, q.segments.back(), nullptr);
    if (n > 0) {
        d.nameHints.insert_or_assign(q, n + 1);
        q.segments.replaceBack(suffixed(q.segments.back(), n));
    }
    d.elements.push_back(std::move(e));
    indexLast(d);
    return d.elements.back().path;
}

void Document::insert(Element e) {
    Rep& d = w();
    d.elements.push_back(std::move(e));
    indexLast(d);
}

ElementHandle Document::append(const Path& path, std::string type) {
    Element e;
    e.path = path;
    e.type = std::move(type);
    Path q = add(std::move(e));
    return ElementHandle{this, std::move(q)};
}

Path Document::addChild(const Path& parent, std::string type) {
    Rep& d = w();
    const ChildIndex::List* list = d.children.find(parent);
    uint64_t k = list ? list->size() : 0;
    while (d.index.contains(d.elements, PathView::childOf(parent, AnonymousName(k).view()))) ++k;
    Element e;
    e.path = parent.child(k);
    e.type = std::move(type);
    d.elements.push_back(std::move(e));
    indexLast(d);
    return d.elements.back().path;
}

// ---------------------------------------------------------------------------
// Index maintenance

// Enters element i into the path, parent and id indexes. The parent's list
// is found through a view of the element's own segments; a parent path is
// built only for the first child of a parent.
static void indexElement(Document::Rep& d, uint64_t i, Document::RecentParent& recent, uint64_t hash) {
    Element& e = d.elements[i];
    d.index.assign(d.elements, i, hash);
    if (!e.path.segments.empty()) {
        const PathView parent = PathView::parentOf(e.path);
        if (recent.entry >= d.children.size() || !(parent == d.children.entry(recent.entry).parent))
            recent.entry = d.children.entryFor(parent, pathHash(parent));
        d.children.entry(recent.entry).children.push_back(i);
    }
    assignId(d, e, i);
}

void Document::indexLast(Rep& d) {
    RecentParent none;
    indexLast(d, none);
}

static uint64_t elementPathHash(const Element& e) { return pathHash(PathView::elementOf(e.path)); }

void Document::indexLast(Rep& d, RecentParent& recent) {
    if (!d.elements.empty()) indexElement(d, d.elements.size() - 1, recent, elementPathHash(d.elements.back()));
}

void Document::indexLast(Rep& d, RecentParent& recent, uint64_t hash) {
    if (!d.elements.empty()) indexElement(d, d.elements.size() - 1, recent, hash);
}

void Document::reindex(Rep& d) {
    d.index.clear();
    d.children.clear();
    d.ids.clear();
    d.nameHints.clear();
    d.index.reserve(d.elements.size());
    d.ids.reserve(d.elements.size());
    RecentParent recent;
    for (uint64_t i = 0; i < d.elements.size(); ++i) indexElement(d, i, recent, elementPathHash(d.elements[i]));
}

void Document::rebuildIncoming(Rep& d) {
    d.incoming.clear();
    d.incoming.reserve(d.connections.size());
    for (uint64_t i = 0; i < d.connections.size(); ++i) d.incoming.assign(d.connections, i);
}

// ---------------------------------------------------------------------------
// Subtree edits

namespace {

constexpr uint64_t kRemoved = PathIndex::kRemoved;

// Erases the connections that `gone` picks (gone(i) tests connections[i],
// each once, before any is moved) and brings `incoming` up to date: remapped
// in place while it holds one entry per connection, as connect() keeps it,
// else rebuilt. Returns the number erased.
template <class Gone>
size_t eraseConnections(Document::Rep& d, Gone&& gone) {
    std::vector<Connection>& list = d.connections;
    size_t i = 0;
    while (i < list.size() && !gone(i)) ++i;
    if (i == list.size()) return 0;
    const bool oneEach = d.incoming.size() == list.size();
    std::vector<uint64_t> erased;
    size_t n = i;
    for (; i < list.size(); ++i) {
        if (gone(i)) {
            erased.push_back(i);
            continue;
        }
        list[n++] = std::move(list[i]);
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
    if (oneEach)
        d.incoming.erasePositions(erased);
    else
        Document::rebuildIncoming(d);
    return erased.size();
}

// Brings the indexes of `d` up to date after its elements were compacted:
// `moved` maps each old position to the new one, or to kRemoved. The path
// index and the child lists are remapped in place (child lists keep their
// order); the id index is refilled from the elements; name hints are
// dropped (a freed name breaks them).
void reindexCompacted(Document::Rep& d, const std::vector<uint64_t>& moved) {
    d.children.remap(moved, kRemoved);
    d.index.remap(moved);
    d.ids.clear();
    d.nameHints.clear();
    for (uint64_t i = 0; i < d.elements.size(); ++i) assignId(d, d.elements[i], i);
}

}  // namespace

void Document::remove(const Path& path) { removeAll({path}); }

void Document::removeAll(const std::vector<Path>& paths) {
    Rep& d = w();
    if (paths.empty()) return;
    SubtreeSet gone;
    for (const Path& p : paths) gone.add(p);

    eraseConnections(d, [&](size_t i) {
        const Connection& c = d.connections[i];
        return gone.covers(c.from) || gone.covers(c.to);
    });
    std::erase_if(d.globLinks, [&](const GlobLink& g) { return gone.covers(g.source); });

    std::vector<Element>& elements = d.elements;
    size_t i = 0;
    while (i < elements.size() && !gone.covers(elements[i].path)) ++i;
    if (i == elements.size()) return;
    std::vector<uint64_t> moved(elements.size(), kRemoved);
    for (size_t k = 0; k < i; ++k) moved[k] = k;
    size_t n = i;
    for (; i < elements.size(); ++i) {
        if (gone.covers(elements[i].path)) continue;
        elements[n] = std::move(elements[i]);
        moved[i] = n++;
    }
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(n), elements.end());
    reindexCompacted(d, moved);
}

Path Document::rename(const Path& from, const Path& to) {
    Rep& d = w();
    const Path s = from.elementPath();
    if (!d.index.contains(d.elements, s)) return from;
    std::optional<Path> parent = to.parent();
    const Path n = parent ? std::move(*parent) : Path();
    if (s.isAncestorOf(n)) return from;
    const std::string_view name =
        to.segments.empty() ? std::string_view("element") : std::string_view(to.segments.back());
    const Path dest = freeChildPath(d, n, name, &s);
    if (dest == s) return s;

    // The destination itself is free, but a path below it may be held by an
    // element outside the moved subtree; moving then would merge two elements
    // under one path, so the move is refused.
    for (const Element& e : d.elements) {
        if (!s.isAncestorOf(e.path) || e.path.segments.size() == s.segments.size()) continue;
        const uint32_t* pos = lookup(d, e.path.reparented(s, dest));
        if (pos && !s.isAncestorOf(d.elements[*pos].path)) return from;
    }

    for (Element& e : d.elements) {
        if (s.isAncestorOf(e.path)) e.path = e.path.reparented(s, dest);
    }
    for (Connection& c : d.connections) {
        if (s.isAncestorOf(c.from)) c.from = c.from.reparented(s, dest);
        if (s.isAncestorOf(c.to)) c.to = c.to.reparented(s, dest);
    }
    for (GlobLink& g : d.globLinks) {
        if (s.isAncestorOf(g.source)) g.source = g.source.reparented(s, dest);
    }
    reindex(d);
    rebuildIncoming(d);
    return dest;
}

Document Document::extract(const Path& path) const {
    const Rep& d = r();
    const Path t = path.elementPath();
    std::optional<Path> parent = t.parent();
    const Path root;
    const Path base = parent ? std::move(*parent) : Path();

    PathSet members;
    for (const Element& e : d.elements) {
        if (t.isAncestorOf(e.path)) members.insert(e.path.elementPath());
    }
    for (const Connection& c : d.connections) {
        if (hasElementPart(members, c.to)) members.insert(c.from.elementPath());
    }

    // Members outside `base` keep their paths while the others lose `base`'s
    // segments, so a kept path can meet a moved one. Such outside members are
    // left out (with their connections): the subtree stays whole and no
    // connection is wired to an element it did not come from.
    if (!base.isRoot()) {
        PathSet moved;
        for (const Path& m : members) {
            if (base.isAncestorOf(m)) moved.insert(m.reparented(base, root));
        }
        std::erase_if(members, [&](const Path& m) { return !base.isAncestorOf(m) && moved.contains(m); });
    }

    Document out;
    for (const Element& e : d.elements) {
        if (!hasElementPart(members, e.path)) continue;
        Element copy = e;
        copy.path = e.path.reparented(base, root);
        out.insert(std::move(copy));
    }
    for (const Connection& c : d.connections) {
        if (hasElementPart(members, c.from) && hasElementPart(members, c.to)) {
            out.connect(c.from.reparented(base, root), c.to.reparented(base, root));
        }
    }
    return out;
}

std::vector<Path> Document::instantiate(const Document& source, const Path& under) {
    // Holding the source's representation makes w() copy ours when the source
    // is this very document, so the source is never read while it grows.
    const Document src(source);
    Rep& d = w();
    const Rep& s = src.r();

    std::set<std::string> taken = childNames(under);
    std::unordered_map<std::string, uint64_t> nextSuffix;
    PathToPath map;
    std::vector<Path> result;
    for (const Element& e : s.elements) {
        if (e.path.segments.size() > 1) continue;
        const std::string_view name =
            e.path.segments.empty() ? std::string_view("element") : std::string_view(e.path.segments[0]);
        auto hint = nextSuffix.try_emplace(std::string(name), 1).first;
        std::string fresh = freeName(name, taken, hint->second);
        Path mapped = under.child(fresh);
        taken.insert(std::move(fresh));
        result.push_back(mapped);
        map.insert_or_assign(e.path, std::move(mapped));
    }
    for (const Element& e : s.elements) {
        if (e.path.segments.empty() || map.contains(e.path)) continue;
        const Path top({e.path.segments[0]}, std::nullopt);
        auto it = map.find(top);
        if (it != map.end()) map.emplace(e.path, e.path.reparented(top, it->second));
    }

    // Top-level elements take the path found for each of them (by position,
    // so two source elements sharing one path do not land on one path);
    // the others take their mapped path.
    size_t top = 0;
    for (const Element& e : s.elements) {
        const Path* mapped = nullptr;
        if (e.path.segments.size() <= 1) {
            mapped = &result[top++];
        } else if (auto it = map.find(e.path); it != map.end()) {
            mapped = &it->second;
        }
        if (!mapped) continue;
        Element copy = e;
        copy.path = *mapped;
        d.elements.push_back(std::move(copy));
    }
    for (const Connection& c : s.connections) {
        if (map.contains(PathView::elementOf(c.from)) && map.contains(PathView::elementOf(c.to))) {
            d.connections.push_back(Connection{remapSlot(c.from, map), remapSlot(c.to, map)});
        }
    }
    reindex(d);
    rebuildIncoming(d);
    return result;
}

// ---------------------------------------------------------------------------
// Connections and glob links

bool Document::connect(const Path& from, const Path& to) {
    if (!from.property || !to.property) return false;
    Rep& d = w();
    // `incoming` mirrors the connections, so the list is scanned only when a
    // connection into this slot exists.
    if (d.incoming.contains(d.connections, to))
        eraseConnections(d, [&](size_t i) { return d.connections[i].to == to; });
    d.connections.push_back(Connection{from, to});
    d.incoming.assign(d.connections, d.connections.size() - 1);
    return true;
}

bool Document::disconnect(const Path& to) {
    Rep& d = w();
    if (!d.incoming.contains(d.connections, to)) return false;
    return eraseConnections(d, [&](size_t i) { return d.connections[i].to == to; }) > 0;
}

size_t Document::disconnectAll(const std::vector<Path>& inputs) {
    Rep& d = w();
    if (d.incoming.size() != d.connections.size()) {
        // Some slot is fed more than once; `incoming` knows only the last.
        PathSet cut;
        for (const Path& s : inputs)
            if (d.incoming.contains(d.connections, s)) cut.insert(s);
        if (cut.empty()) return 0;
        return eraseConnections(d, [&](size_t i) { return cut.contains(d.connections[i].to); });
    }
    // One connection per fed slot: `incoming` gives their positions.
    std::vector<bool> cut;
    for (const Path& s : inputs) {
        const uint32_t* pos = d.incoming.find(d.connections, s);
        if (!pos) continue;
        if (cut.empty()) cut.assign(d.connections.size(), false);
        cut[*pos] = true;
    }
    if (cut.empty()) return 0;
    return eraseConnections(d, [&](size_t i) { return cut[i]; });
}

std::optional<Path> Document::findIncoming(const Path& input) const {
    const Rep& d = r();
    if (const Path* source = d.incoming.source(d.connections, input)) return *source;
    if (!input.property) return std::nullopt;
    for (const GlobLink& g : d.globLinks) {
        auto [patternText, slot] = splitTargetSpec(g.targetSpec);
        if (slot != *input.property) continue;
        std::optional<PathPattern> pattern = PathPattern::parse(patternText);
        if (pattern && pattern->matches(input)) return g.source;
    }
    return std::nullopt;
}

std::vector<Path> Document::resolveLinkTargets(const Path& source) const {
    const Rep& d = r();
    std::vector<Path> out;
    for (const Connection& c : d.connections) {
        if (c.from == source) out.push_back(c.to);
    }
    for (const GlobLink& g : d.globLinks) {
        if (g.source != source) continue;
        auto [patternText, slot] = splitTargetSpec(g.targetSpec);
        std::optional<PathPattern> pattern = PathPattern::parse(patternText);
        if (!pattern) continue;
        for (const Element& e : d.elements) {
            if (pattern->matches(e.path)) out.push_back(e.path.appendingProperty(slot));
        }
    }
    return out;
}

uint64_t Document::pruneDanglingConnections() {
    Rep& d = w();
    const size_t removed = eraseConnections(d, [&](size_t i) {
        const Connection& c = d.connections[i];
        return !lookup(d, c.from) || !lookup(d, c.to);
    });
    std::erase_if(d.globLinks, [&](const GlobLink& g) { return !lookup(d, g.source); });
    return removed;
}

void Document::addGlobLink(const Path& source, std::string targetSpec) {
    w().globLinks.push_back(GlobLink{source, std::move(targetSpec)});
}

// ---------------------------------------------------------------------------
// Layer edits

void Document::addDeletion(const Path& path) { insertSorted(w().deletions, path.elementPath()); }

void Document::addConnectionDeletion(const Path& input) { insertSorted(w().connectionDeletions, input); }

void Document::addReorder(const Path& parent, std::vector<Path> order) {
    Rep& d = w();
    Path p = parent.elementPath();
    auto it = std::lower_bound(d.reorders.begin(), d.reorders.end(), p,
                               [](const Reorder& r, const Path& key) { return r.parent < key; });
    if (it != d.reorders.end() && it->parent == p) {
        it->order = std::move(order);
    } else {
        d.reorders.insert(it, Reorder{std::move(p), std::move(order)});
    }
}

void Document::addReorders(std::vector<Reorder> orders) {
    if (!orders.empty()) mergeReorders(w(), std::move(orders));
}

void Document::mergeReorders(Rep& rep, std::vector<Reorder> orders) {
    for (Reorder& r : orders) r.parent.property.reset();  // the element part
    const auto byParent = [](const Reorder& x, const Reorder& y) { return x.parent < y.parent; };
    // Stable, so that of several entries for one parent the last given is
    // the last of its run, and the one kept.
    std::stable_sort(orders.begin(), orders.end(), byParent);
    size_t kept = 0;
    for (size_t i = 0; i < orders.size(); ++i) {
        if (i + 1 < orders.size() && orders[i + 1].parent == orders[i].parent) continue;
        if (kept != i) orders[kept] = std::move(orders[i]);
        ++kept;
    }
    orders.resize(kept);
    if (rep.reorders.empty()) {
        rep.reorders = std::move(orders);
        return;
    }
    // Both lists sorted, one entry per parent: merge them, a new entry
    // replacing the old one for its parent.
    std::vector<Reorder> merged;
    merged.reserve(rep.reorders.size() + orders.size());
    auto old = rep.reorders.begin();
    const auto oldEnd = rep.reorders.end();
    for (Reorder& r : orders) {
        for (; old != oldEnd && old->parent < r.parent; ++old) merged.push_back(std::move(*old));
        if (old != oldEnd && old->parent == r.parent) ++old;
        merged.push_back(std::move(r));
    }
    std::move(old, oldEnd, std::back_inserter(merged));
    rep.reorders = std::move(merged);
}

// ---------------------------------------------------------------------------
// Patterns

std::vector<const Element*> Document::find(const PathPattern& pattern) const {
    std::vector<const Element*> out;
    for (const Element& e : r().elements) {
        if (pattern.matches(e.path)) out.push_back(&e);
    }
    return out;
}

std::vector<const Element*> Document::find(std::string_view pattern) const {
    std::optional<PathPattern> p = PathPattern::parse(pattern);
    if (!p) return {};
    return find(*p);
}

}  // namespace skelvane
