#pragma once
// Hash sets and maps keyed by paths that belong to documents which outlive
// them and do not change while they are used, so no path is copied: the
// layer algebra indexes whole documents with them. Keys hash with pathHash,
// the std::hash of paths, so iteration orders are those of maps keyed by
// Path values filled in the same order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Path.h"
#include "core/util/FlatTable.h"

namespace skelvane::layering {

// Borrowed whole paths (property part included) by pointer.
struct PathRefHash {
    // Not noexcept, like PathHash: the tables then keep each node's hash, so
    // walking a bucket or growing a table never hashes a path again.
    size_t operator()(const Path* p) const { return static_cast<size_t>(pathHash(*p)); }
};
struct PathRefEqual {
    bool operator()(const Path* a, const Path* b) const noexcept { return *a == *b; }
};
using PathRefSet = std::unordered_set<const Path*, PathRefHash, PathRefEqual>;
template <class V>
using PathRefMap = std::unordered_map<const Path*, V, PathRefHash, PathRefEqual>;

// Borrowed element paths as views (the leading segments of stored paths).
struct PathViewEqual {
    bool operator()(const PathView& a, const PathView& b) const noexcept { return a == b; }
};
template <class V>
using PathViewMap = std::unordered_map<PathView, V, PathHash, PathViewEqual>;
using PathViewSet = std::unordered_set<PathView, PathHash, PathViewEqual>;

// The first `count` segments of `p`.
inline PathView prefixOf(const Path& p, size_t count) noexcept { return PathView::prefixOf(p, count); }

// A set of element paths that answers whether a path lies at or under any of
// them by probing the path's own prefixes: one hash lookup per depth at which
// the set holds paths, whatever the size of the set.
class SubtreeSet {
public:
    // Adds the element part of `p` (borrowed); false when it was held.
    bool add(const Path& p) {
        const size_t depth = p.segments.size();
        if (!set_.insert(prefixOf(p, depth)).second) return false;
        if (depth < minDepth_) minDepth_ = depth;
        if (depth > maxDepth_) maxDepth_ = depth;
        return true;
    }
    bool empty() const noexcept { return set_.empty(); }
    size_t size() const noexcept { return set_.size(); }
    bool contains(const Path& p) const { return !set_.empty() && set_.contains(prefixOf(p, p.segments.size())); }
    // Whether a held path is `p`'s element part or one of its ancestors.
    bool covers(const Path& p) const { return coverAt(p, p.segments.size()) != kNone; }
    // Whether a held path is a proper ancestor of `p`.
    bool coversStrictly(const Path& p) const {
        return !p.segments.empty() && coverAt(p, p.segments.size() - 1) != kNone;
    }
    // Calls f(depth) for every held path that is `p`'s element part or one of
    // its ancestors, shallowest first; `depth` is its number of segments.
    template <class F>
    void forEachCover(const Path& p, F&& f) const {
        if (set_.empty()) return;
        const size_t last = p.segments.size() < maxDepth_ ? p.segments.size() : maxDepth_;
        for (size_t k = minDepth_; k <= last; ++k)
            if (set_.contains(prefixOf(p, k))) f(k);
    }

private:
    static constexpr size_t kNone = ~size_t{0};
    size_t coverAt(const Path& p, size_t upTo) const {
        if (set_.empty()) return kNone;
        const size_t last = upTo < maxDepth_ ? upTo : maxDepth_;
        for (size_t k = minDepth_; k <= last; ++k)
            if (set_.contains(prefixOf(p, k))) return k;
        return kNone;
    }

    PathViewSet set_;
    size_t minDepth_ = ~size_t{0};
    size_t maxDepth_ = 0;
};

// The connections of a list by input slot, in one flat table sized once: for
// each input slot, the position of the last connection into it (the one
// that feeds it). The list must outlive the table and not change.
class FeedIndex {
public:
    explicit FeedIndex(const std::vector<Connection>& connections) : connections_(connections) {
        slots_.assign(util::halfFullSlots(connections.size()), Slot{0, kFree});
        mask_ = slots_.size() - 1;
        replaced_.assign(connections.size(), false);
        for (size_t i = 0; i < connections.size(); ++i) {
            const uint64_t h = pathHash(connections[i].to);
            const util::Probe p = probeFor(connections[i].to, h);
            if (p.found) replaced_[slots_[p.slot].pos] = true;
            slots_[p.slot] = Slot{tagOf(h), static_cast<uint32_t>(i)};
        }
    }

    // Whether the connection at position i feeds its slot (no later one
    // into the same slot replaces it).
    bool feeds(size_t i) const { return !replaced_[i]; }

    // The position of the connection that feeds `slot`, or null.
    const uint32_t* find(const Path& slot) const {
        const util::Probe p = probeFor(slot, pathHash(slot));
        return p.found ? &slots_[p.slot].pos : nullptr;
    }
    // The source slot that feeds `slot`, or null.
    const Path* source(const Path& slot) const {
        const uint32_t* pos = find(slot);
        return pos ? &connections_[*pos].from : nullptr;
    }

private:
    static constexpr uint32_t kFree = ~uint32_t{0};
    struct Slot {
        uint32_t tag;
        uint32_t pos;
    };
    static uint32_t tagOf(uint64_t h) noexcept { return static_cast<uint32_t>(h >> 32); }

    util::Probe probeFor(const Path& slot, uint64_t h) const {
        const uint32_t tag = tagOf(h);
        return util::probe(
            slots_.data(), mask_, static_cast<size_t>(h), [](const Slot& s) { return s.pos == kFree; },
            [&](const Slot& s) { return s.tag == tag && connections_[s.pos].to == slot; });
    }

    const std::vector<Connection>& connections_;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    std::vector<bool> replaced_;
};

}  // namespace skelvane::layering
