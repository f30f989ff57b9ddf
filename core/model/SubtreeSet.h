#pragma once
// A set of element paths that answers whether a path lies at or under any of
// them. The paths are borrowed (they must outlive the set and not change)
// and held in one flat table by a hash of their segments that extends
// segment by segment, so a test walks the leading segments of the asked path
// once and probes the table at each depth the set holds paths at: its cost
// does not grow with the number of paths. Before a probe, a bit set of the
// held paths' last segments (one hashed bit each) turns away most prefixes
// that no held path can equal. Property parts are ignored.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/model/Path.h"
#include "core/util/FlatTable.h"
#include "core/util/Hash.h"

namespace skelvane {

class SubtreeSet {
public:
    // Adds the element part of `p`; false when it was held.
    bool add(const Path& p) {
        const size_t depth = p.segments.size();
        uint64_t h = kSeed;
        for (size_t k = 0; k < depth; ++k) h = extend(h, p.segments[k]);
        if (holds(h, p, depth)) return false;
        if (2 * (size_ + 1) > slots_.size())
            util::rehash(slots_, util::halfFullSlots(size_ + 1), Slot{}, IsFree{}, [](const Slot& s) { return s.hash; });
        slots_[util::freeSlot(slots_.data(), slots_.size() - 1, h, IsFree{})] = Slot{h, &p};
        ++size_;
        if (depth > 0) {
            const unsigned bit = bitOf(p.segments[depth - 1]);
            lastSegments_[bit / 64] |= uint64_t{1} << (bit % 64);
        }
        minDepth_ = std::min(minDepth_, depth);
        maxDepth_ = std::max(maxDepth_, depth);
        return true;
    }
    bool empty() const noexcept { return size_ == 0; }
    size_t size() const noexcept { return size_; }

    // Whether the element part of `p` is held.
    bool contains(const Path& p) const noexcept {
        bool found = false;
        walk(p, p.segments.size(), [&](size_t depth) { return found = depth == p.segments.size(); });
        return found;
    }
    // Whether a held path is `p`'s element part or one of its ancestors.
    bool covers(const Path& p) const noexcept {
        bool found = false;
        walk(p, p.segments.size(), [&](size_t) { return found = true; });
        return found;
    }
    // Whether a held path is a proper ancestor of `p`.
    bool coversStrictly(const Path& p) const noexcept {
        bool found = false;
        if (!p.segments.empty()) walk(p, p.segments.size() - 1, [&](size_t) { return found = true; });
        return found;
    }
    // Calls f(depth) for every held path that is `p`'s element part or one of
    // its ancestors, shallowest first; `depth` is its number of segments.
    template <class F>
    void forEachCover(const Path& p, F&& f) const {
        walk(p, p.segments.size(), [&](size_t depth) {
            f(depth);
            return false;
        });
    }

private:
    static constexpr uint64_t kSeed = 0x9E3779B97F4A7C15ull;
    struct Slot {
        uint64_t hash = 0;
        const Path* path = nullptr;  // null: unused
    };
    struct IsFree {
        bool operator()(const Slot& s) const noexcept { return s.path == nullptr; }
    };

    static uint64_t extend(uint64_t h, std::string_view segment) noexcept { return util::hashBytes(segment, h); }
    // One of 1024 bits for a segment.
    static unsigned bitOf(std::string_view segment) noexcept {
        return static_cast<unsigned>(util::hashBytes(segment) >> 54);
    }
    bool mayEnd(std::string_view segment) const noexcept {
        const unsigned bit = bitOf(segment);
        return (lastSegments_[bit / 64] >> (bit % 64)) & 1;
    }

    // Whether a held path is the first `k` segments of `p`, whose hash is `h`.
    bool holds(uint64_t h, const Path& p, size_t k) const noexcept {
        if (size_ == 0) return false;
        return util::probe(slots_.data(), slots_.size() - 1, h, IsFree{}, [&](const Slot& s) {
                   return s.hash == h && s.path->segments.size() == k &&
                          util::SegmentList::samePrefix(s.path->segments, p.segments, k);
               }).found;
    }

    // Calls hit(depth) for each held prefix of `p` of at most `upTo`
    // segments, shallowest first, until it returns true.
    template <class Hit>
    void walk(const Path& p, size_t upTo, Hit&& hit) const {
        if (size_ == 0 || upTo < minDepth_) return;
        const size_t last = std::min(upTo, maxDepth_);
        uint64_t h = kSeed;
        size_t hashed = 0;  // h is the hash of the first `hashed` segments
        for (size_t k = minDepth_; k <= last; ++k) {
            if (k > 0 && !mayEnd(p.segments[k - 1])) continue;
            for (; hashed < k; ++hashed) h = extend(h, p.segments[hashed]);
            if (holds(h, p, k) && hit(k)) return;
        }
    }

    std::vector<Slot> slots_;  // at most half full
    size_t size_ = 0;
    size_t minDepth_ = ~size_t{0};
    size_t maxDepth_ = 0;
    uint64_t lastSegments_[16] = {};
};

}  // namespace skelvane
