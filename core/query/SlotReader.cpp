#include "core/query/SlotReader.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/model/PathPattern.h"

namespace skelvane {

namespace {

// Property `name` of `e` at `time`; float32 0.0 when `e` or the property is missing.
Value ownProperty(const Element* e, std::string_view name, double time) {
    if (!e) return Value();
    auto it = e->properties.find(name);
    return it == e->properties.end() ? Value() : it->second.resolve(time);
}

// The value a slot fed from `source` reads: the source's property, float32
// 0.0 when that is missing.
Value fedValue(const Document& doc, const Path& source, double time) {
    if (!source.property) return Value();
    return ownProperty(doc.element(source), *source.property, time);
}

constexpr size_t kNoLink = ~size_t{0};

}  // namespace

// The links of one slot name. A pattern without a star matches exactly one
// path, so those links sit in lists by that path's hash. Every other link can only match paths that begin with its
// pattern's prefix (the segments before the first one holding a star)
// followed by a segment that begins with that one's text before its star
// (its head, often empty). So those links sit in lists keyed by the prefix
// with the head as one more segment (the prefix alone for an empty head), and
// a lookup probes, for each (prefix length, head length) that occurs, the
// key the path gives, trying the listed links in link order until the first
// match.
struct GlobLinkIndex::Slot {
    struct Shape {
        size_t length;  // segments of the prefix
        size_t head;    // bytes of the head
        auto operator<=>(const Shape&) const = default;
    };
    // pathHash of the pattern's path -> the links (ascending) of that hash;
    // keyed by the hash so that a walk can probe with the hash it carries.
    std::unordered_map<uint64_t, std::vector<size_t>> exact;
    std::unordered_map<Path, std::vector<size_t>, PathHash, PathEqual> byKey;
    std::vector<Shape> shapes;  // ascending, distinct
};

struct GlobLinkIndex::Names {
    std::map<std::string, size_t, std::less<>> slot;  // slot name -> position in slots_
    std::vector<PathPattern> patterns;                // by link order; set for the wildcard ones
    std::vector<Path> exactPaths;                     // by link order; set for the others
};

GlobLinkIndex::GlobLinkIndex(const Document& doc) : names_(std::make_unique<Names>()) {
    const std::vector<GlobLink>& links = doc.r().globLinks;
    sources_.reserve(links.size());
    names_->patterns.resize(links.size());
    names_->exactPaths.resize(links.size());
    for (size_t order = 0; order < links.size(); ++order) {
        sources_.push_back(links[order].source);
        auto [patternText, name] = splitTargetSpec(links[order].targetSpec);
        std::optional<PathPattern> pattern = PathPattern::parse(patternText);
        if (!pattern) continue;  // never matches
        auto [at, fresh] = names_->slot.try_emplace(std::move(name), slots_.size());
        if (fresh) slots_.push_back(std::make_unique<Slot>());
        Slot& slot = *slots_[at->second];
        if (!pattern->hasWildcard()) {
            Path exact(util::SegmentList(pattern->segments), std::nullopt);
            slot.exact[pathHash(exact)].push_back(order);
            names_->exactPaths[order] = std::move(exact);
            continue;
        }
        Path key = pattern->prefix();
        const size_t length = key.segments.size();
        const std::string& wild = pattern->segments[length];
        const std::string_view head = std::string_view(wild).substr(0, wild.find('*'));
        if (!head.empty()) key.segments = key.segments.appended(head);
        slot.byKey[std::move(key)].push_back(order);
        slot.shapes.push_back({length, head.size()});
        names_->patterns[order] = std::move(*pattern);
    }
    for (auto& slot : slots_) {
        std::vector<Slot::Shape>& shapes = slot->shapes;
        std::sort(shapes.begin(), shapes.end());
        shapes.erase(std::unique(shapes.begin(), shapes.end()), shapes.end());
    }
}

GlobLinkIndex::~GlobLinkIndex() = default;

const Path* GlobLinkIndex::source(const Path& path, size_t count, uint64_t hash, std::string_view name) const {
    const auto named = names_->slot.find(name);
    if (named == names_->slot.end()) return nullptr;
    const Slot& slot = *slots_[named->second];
    size_t best = kNoLink;
    const util::SegmentList& segments = path.segments;
    if (const auto it = slot.exact.find(hash); it != slot.exact.end()) {
        const PathView element = PathView::prefixOf(path, count);
        for (const size_t order : it->second)
            if (element == names_->exactPaths[order]) {
                best = order;
                break;
            }
    }
    for (const Slot::Shape& shape : slot.shapes) {
        if (shape.length > count) break;
        PathView key = PathView::prefixOf(path, shape.length);
        if (shape.head) {
            if (shape.length == count || segments[shape.length].size() < shape.head) continue;
            key.last = segments[shape.length].substr(0, shape.head);
            key.hasLast = true;
        }
        const auto it = slot.byKey.find(key);
        if (it == slot.byKey.end()) continue;
        for (const size_t order : it->second) {
            if (order >= best) break;
            if (names_->patterns[order].matchesPrefix(path, count)) {
                best = order;
                break;
            }
        }
    }
    return best == kNoLink ? nullptr : &sources_[best];
}

Value readSlot(const Document& doc, const Path& slot, const Element* element, double time) {
    // A fed slot takes its source's property, even when that is missing:
    // the slot's own value is then not consulted.
    if (std::optional<Path> source = doc.findIncoming(slot)) return fedValue(doc, *source, time);
    return slot.property ? ownProperty(element, *slot.property, time) : Value();
}

void SlotReader::markFedElements() {
    const Document::Rep& rep = doc_.r();
    if (!linked_ || !rep.globLinks.empty() || !fed_.empty()) return;
    fed_.assign(rep.elements.size(), 0);
    for (const Connection& c : rep.connections)
        if (const Element* target = doc_.element(c.to)) fed_[static_cast<size_t>(target - rep.elements.data())] = 1;
}

bool SlotReader::mayBeFed(const Element* element) const {
    if (!linked_) return false;
    if (fed_.empty() || !element) return true;
    return fed_[static_cast<size_t>(element - doc_.r().elements.data())] != 0;
}

Value SlotReader::read(const Path& path, const Element* element, std::string_view name) {
    if (!mayBeFed(element)) return ownProperty(element, name, time_);
    if (slot_.segments != path.segments) slot_.segments = path.segments;
    // Most reads of a run ask for the same slot name: keep its block then.
    if (!slot_.property || *slot_.property != name) slot_.property = name;
    const Document::Rep& rep = doc_.r();
    if (const Path* source = rep.incoming.source(rep.connections, slot_)) return fedValue(doc_, *source, time_);
    if (doc_.r().globLinks.empty()) return ownProperty(element, name, time_);
    return readLinked(path, path.segments.size(), pathHash(PathView::elementOf(path)), element, name);
}

Value SlotReader::readLinked(const Path& path, size_t count, uint64_t hash, const Element* element,
                             std::string_view name) {
    if (!doc_.r().globLinks.empty()) {
        if (!globs_) globs_ = std::make_unique<GlobLinkIndex>(doc_);
        if (const Path* source = globs_->source(path, count, hash, name)) return fedValue(doc_, *source, time_);
    }
    return ownProperty(element, name, time_);
}

Value SlotReader::readMissing(const Path& path, size_t count, uint64_t hash, std::string_view name) {
    if (!linked_) return Value();
    const Document::Rep& rep = doc_.r();
    if (!fedHashesMade_) {
        fedHashes_.reserve(rep.connections.size());
        for (const Connection& c : rep.connections) fedHashes_.push_back(pathHash(PathView::elementOf(c.to)));
        std::sort(fedHashes_.begin(), fedHashes_.end());
        fedHashesMade_ = true;
    }
    if (std::binary_search(fedHashes_.begin(), fedHashes_.end(), hash)) {
        // A connection may feed a slot of this path: read it as any other.
        const Path missing(path.segments.prefix(count), std::nullopt);
        return read(missing, nullptr, name);
    }
    return readLinked(path, count, hash, nullptr, name);
}

}  // namespace skelvane
