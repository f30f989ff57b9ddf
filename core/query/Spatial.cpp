#include "core/query/Spatial.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/query/IndexedValue.h"
#include "core/util/Bytes.h"
#include "core/util/FlatTable.h"
#include "core/util/Hash.h"

namespace skelvane {
namespace {

// Cell coordinates are held within +-2^62, so that stepping past either end
// of a range and the width of a range (at most 2^63) fit in 64 bits.
constexpr double kCellLimit = 4611686018427387904.0;  // 2^62
constexpr uint32_t kFreeSlot = ~uint32_t{0};

uint64_t cellHash(int64_t x, int64_t y, int64_t z) noexcept {
    uint64_t h = util::foldedProduct(uint64_t(x) ^ 0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull);
    h = util::foldedProduct(h ^ uint64_t(y), 0x94D049BB133111EBull);
    return util::foldedProduct(h ^ uint64_t(z), 0xBF58476D1CE4E5B9ull);
}

bool finite3(const SpatialIndex::Point& p) noexcept {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The squared distance of the index: single-precision differences, each
// widened to double, summed x and y first.
double distance2(const SpatialIndex::Point& p, const SpatialIndex::Point& c) noexcept {
    const float dx = p[0] - c[0];
    const float dy = p[1] - c[1];
    const float dz = p[2] - c[2];
    return (double(dx) * double(dx) + double(dy) * double(dy)) + double(dz) * double(dz);
}

}  // namespace

SpatialIndex::SpatialIndex(const Document& doc, std::string fieldName, double cellSize)
    : field(std::move(fieldName)) {
    if (cellSize > 0) cell = std::min(cellSize, std::numeric_limits<double>::max());

    // First pass: the points and the cell of each; cells numbered in order of
    // their first point. Second: the entries grouped by cell, keeping
    // document order within a cell.
    struct Pending {
        const Element* element;
        Point pos;
        uint32_t cell;
    };
    std::vector<Pending> pending;
    Value scratch;
    const std::vector<Element>& elements = doc.r().elements;
    for (const Element& e : elements) {
        const Value* v = indexedValue(e, field, scratch);
        if (!v || v->dtype != DType::Float32 || v->shape.size() != 1 || v->shape[0] != 3 ||
            v->data.size() < 3 * sizeof(float))
            continue;
        const Point p{util::load<float>(v->data.data()), util::load<float>(v->data.data() + 4),
                      util::load<float>(v->data.data() + 8)};
        if (!finite3(p)) continue;  // could never be found by any query
        if (pending.empty()) {
            pending.reserve(elements.size());
            min_ = max_ = p;
        }
        for (int a = 0; a < 3; ++a) {
            min_[a] = std::min(min_[a], p[a]);
            max_[a] = std::max(max_[a], p[a]);
        }
        const uint32_t c = findOrAdd(cellOf(p[0]), cellOf(p[1]), cellOf(p[2]));
        ++cells_[c].size;
        pending.push_back({&e, p, c});
    }
    uint32_t next = 0;
    for (Cell& c : cells_) {
        c.begin = next;
        next += c.size;
        c.size = 0;
    }
    entries_.resize(pending.size());
    for (const Pending& p : pending) {
        Cell& c = cells_[p.cell];
        entries_[c.begin + c.size++] = {p.element, p.pos};
    }
    count = entries_.size();
}

std::string SpatialIndex::key(int64_t ix, int64_t iy, int64_t iz) {
    return std::to_string(ix) + ':' + std::to_string(iy) + ':' + std::to_string(iz);
}

int64_t SpatialIndex::cellOf(double u) const noexcept {
    const double q = std::floor(u / cell);
    if (!(q > -kCellLimit)) return -int64_t{1} << 62;  // also NaN; callers refuse NaN first
    if (q > kCellLimit) return int64_t{1} << 62;
    return static_cast<int64_t>(q);
}

bool SpatialIndex::rangeOf(const double lo[3], const double hi[3], Range& out) const noexcept {
    for (int a = 0; a < 3; ++a) {
        if (std::isnan(lo[a]) || std::isnan(hi[a])) return false;
        out.lo[a] = cellOf(lo[a]);
        out.hi[a] = cellOf(hi[a]);
        if (out.hi[a] < out.lo[a]) return false;
    }
    return true;
}

const SpatialIndex::Cell* SpatialIndex::find(int64_t x, int64_t y, int64_t z) const noexcept {
    if (slots_.empty()) return nullptr;
    const util::Probe p = util::probe(
        slots_.data(), slots_.size() - 1, cellHash(x, y, z), [](uint32_t s) { return s == kFreeSlot; },
        [&](uint32_t s) {
            const Cell& c = cells_[s];
            return c.x == x && c.y == y && c.z == z;
        });
    return p.found ? &cells_[slots_[p.slot]] : nullptr;
}

uint32_t SpatialIndex::findOrAdd(int64_t x, int64_t y, int64_t z) {
    if (2 * (cells_.size() + 1) > slots_.size()) {
        util::rehash(slots_, util::halfFullSlots(cells_.size() + 1, 64), kFreeSlot,
                     [](uint32_t s) { return s == kFreeSlot; },
                     [&](uint32_t s) {
                         const Cell& c = cells_[s];
                         return cellHash(c.x, c.y, c.z);
                     });
    }
    const util::Probe p = util::probe(
        slots_.data(), slots_.size() - 1, cellHash(x, y, z), [](uint32_t s) { return s == kFreeSlot; },
        [&](uint32_t s) {
            const Cell& c = cells_[s];
            return c.x == x && c.y == y && c.z == z;
        });
    if (p.found) return slots_[p.slot];
    // Element positions in a document are below 2^32 - 1, and so are cells.
    if (cells_.size() >= kFreeSlot) throw std::length_error("SpatialIndex: too many cells");
    const auto id = static_cast<uint32_t>(cells_.size());
    cells_.push_back({x, y, z, 0, 0});
    slots_[p.slot] = id;
    return id;
}

template <class F>
void SpatialIndex::forEachCell(const Range& range, bool ordered, F&& f) const {
    // Cells in the range, saturating (a width is at most 2^63 + 1). A lookup
    // costs several times a test of an occupied cell, so the range is walked
    // only when it is well smaller than the list of occupied cells.
    uint64_t inRange = 1;
    for (int a = 0; a < 3; ++a) {
        const uint64_t width = uint64_t(range.hi[a]) - uint64_t(range.lo[a]) + 1;
        if (__builtin_mul_overflow(inRange, width, &inRange)) inRange = UINT64_MAX;
    }
    if (inRange <= cells_.size() / 4) {
        for (int64_t x = range.lo[0]; x <= range.hi[0]; ++x)
            for (int64_t y = range.lo[1]; y <= range.hi[1]; ++y)
                for (int64_t z = range.lo[2]; z <= range.hi[2]; ++z)
                    if (const Cell* c = find(x, y, z)) f(*c);
        return;
    }
    auto inside = [&](const Cell& c) {
        return c.x >= range.lo[0] && c.x <= range.hi[0] && c.y >= range.lo[1] && c.y <= range.hi[1] &&
               c.z >= range.lo[2] && c.z <= range.hi[2];
    };
    if (!ordered) {
        for (const Cell& c : cells_)
            if (inside(c)) f(c);
        return;
    }
    std::vector<const Cell*> hit;
    for (const Cell& c : cells_)
        if (inside(c)) hit.push_back(&c);
    std::sort(hit.begin(), hit.end(), [](const Cell* a, const Cell* b) {
        return a->x != b->x ? a->x < b->x : a->y != b->y ? a->y < b->y : a->z < b->z;
    });
    for (const Cell* c : hit) f(*c);
}

std::vector<SpatialIndex::Hit> SpatialIndex::hitsWithin(Point c, double r) const {
    std::vector<Hit> hits;
    if (!(r >= 0) || count == 0) return hits;
    const double r2 = r * r;
    const double lo[3] = {double(c[0]) - r, double(c[1]) - r, double(c[2]) - r};
    const double hi[3] = {double(c[0]) + r, double(c[1]) + r, double(c[2]) + r};
    Range range;
    if (!rangeOf(lo, hi, range)) return hits;
    forEachCell(range, false, [&](const Cell& cell) {
        for (uint32_t i = cell.begin, end = cell.begin + cell.size; i < end; ++i) {
            const Entry& e = entries_[i];
            const double d2 = distance2(e.pos, c);
            if (d2 <= r2) hits.push_back({d2, e.element});
        }
    });
    return hits;
}

std::vector<const Element*> SpatialIndex::within(Point c, double r) const {
    std::vector<Hit> hits = hitsWithin(c, r);
    // Elements of one document lie in one array, so their addresses follow
    // document order.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.d2 < b.d2 || (a.d2 == b.d2 && a.element < b.element);
    });
    std::vector<const Element*> out;
    out.reserve(hits.size());
    for (const Hit& h : hits) out.push_back(h.element);
    return out;
}

uint64_t SpatialIndex::countWithin(Point c, double r) const {
    uint64_t n = 0;
    if (!(r >= 0) || count == 0) return n;
    const double r2 = r * r;
    const double lo[3] = {double(c[0]) - r, double(c[1]) - r, double(c[2]) - r};
    const double hi[3] = {double(c[0]) + r, double(c[1]) + r, double(c[2]) + r};
    Range range;
    if (!rangeOf(lo, hi, range)) return n;
    forEachCell(range, false, [&](const Cell& cell) {
        for (uint32_t i = cell.begin, end = cell.begin + cell.size; i < end; ++i)
            n += distance2(entries_[i].pos, c) <= r2;
    });
    return n;
}

std::vector<const Element*> SpatialIndex::inBox(Point lo, Point hi) const {
    std::vector<const Element*> out;
    if (count == 0) return out;
    const double dlo[3] = {lo[0], lo[1], lo[2]};
    const double dhi[3] = {hi[0], hi[1], hi[2]};
    Range range;
    if (!rangeOf(dlo, dhi, range)) return out;
    forEachCell(range, true, [&](const Cell& cell) {
        for (uint32_t i = cell.begin, end = cell.begin + cell.size; i < end; ++i) {
            const Point& p = entries_[i].pos;
            if (lo[0] <= p[0] && p[0] <= hi[0] && lo[1] <= p[1] && p[1] <= hi[1] && lo[2] <= p[2] &&
                p[2] <= hi[2])
                out.push_back(entries_[i].element);
        }
    });
    return out;
}

std::vector<const Element*> SpatialIndex::nearest(Point c, size_t k) const {
    if (k == 0 || count == 0 || !finite3(c)) return {};
    // Radii shorter than the gap between the centre and the box around the
    // points find nothing, so those rounds are passed over. The margin covers
    // the rounding of the single-precision differences.
    double gap2 = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double d = std::max({double(min_[a]) - double(c[a]), double(c[a]) - double(max_[a]), 0.0});
        gap2 += d * d;
    }
    const double skipBelow = gap2 * (1.0 - 1e-6);
    double r = cell;
    for (int round = 0;; ++round) {
        if (round < 64 && r * r < skipBelow) {
            r *= 2;
            continue;
        }
        std::vector<const Element*> found = within(c, r);
        if (round == 64 || found.size() >= k || found.size() >= count) {
            if (found.size() > k) found.resize(k);
            return found;
        }
        r *= 2;
    }
}

const Element* SpatialIndex::nearest(Point c) const {
    const std::vector<const Element*> one = nearest(c, 1);
    return one.empty() ? nullptr : one.front();
}

}  // namespace skelvane
