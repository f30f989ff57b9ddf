#include "core/query/Spatial.h"

#include <algorithm>
#include <bit>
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

constexpr uint64_t kFreeSlot = ~uint64_t{0};

uint64_t cellHash(int64_t x, int64_t y, int64_t z) noexcept {
    uint64_t h = util::foldedProduct(uint64_t(x) ^ 0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull);
    h = util::foldedProduct(h ^ uint64_t(y), 0x94D049BB133111EBull);
    return util::foldedProduct(h ^ uint64_t(z), 0xBF58476D1CE4E5B9ull);
}

// A point and the place of its cell in the walk order.
struct Keyed {
    uint64_t key;
    uint32_t point;
};

// Sorts by the low `bits` bits of the keys, keeping the order of equal keys:
// eleven bits a pass, from the lowest up, each pass counting, then moving.
// Passes whose digit is the same for every key are skipped.
void radixSort(std::vector<Keyed>& v, unsigned bits) {
    constexpr unsigned kDigit = 11;
    constexpr size_t kBuckets = size_t{1} << kDigit;
    const unsigned passes = (bits + kDigit - 1) / kDigit;
    std::vector<uint32_t> counts(size_t{passes} * kBuckets);
    for (const Keyed& e : v)
        for (unsigned p = 0; p < passes; ++p) ++counts[p * kBuckets + ((e.key >> (p * kDigit)) & (kBuckets - 1))];
    std::vector<Keyed> moved(v.size());
    for (unsigned p = 0; p < passes; ++p) {
        uint32_t* count = &counts[p * kBuckets];
        if (std::find(count, count + kBuckets, uint32_t(v.size())) != count + kBuckets) continue;
        uint32_t at = 0;
        for (size_t b = 0; b < kBuckets; ++b) {
            const uint32_t k = count[b];
            count[b] = at;
            at += k;
        }
        const unsigned shift = p * kDigit;
        for (const Keyed& e : v) moved[count[(e.key >> shift) & (kBuckets - 1)]++] = e;
        v.swap(moved);
    }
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

    // The points, in document order. Every array below is sized by the
    // points, and the build touches as little fresh memory as it can: on
    // large indexes, faulting in pages costs more than the work itself.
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
        if (entries_.empty()) {
            entries_.reserve(elements.size());
            min_ = max_ = p;
        }
        for (int a = 0; a < 3; ++a) {
            min_[a] = std::min(min_[a], p[a]);
            max_[a] = std::max(max_[a], p[a]);
        }
        entries_.push_back({&e, p});
    }
    count = entries_.size();
    if (entries_.empty()) return;
    // Element positions in a document are below 2^32 - 1, and so are points.
    if (entries_.size() >= kNoCell) throw std::length_error("SpatialIndex: too many points");

    // The box of cells around the points: floor(u / cell) grows with u, so
    // its corners are the cells of the bounds.
    uint64_t boxCells = 1;
    for (int a = 0; a < 3; ++a) {
        gridLo_[a] = cellOf(min_[a]);
        gridSize_[a] = uint64_t(cellOf(max_[a])) - uint64_t(gridLo_[a]) + 1;
        if (__builtin_mul_overflow(boxCells, gridSize_[a], &boxCells)) boxCells = UINT64_MAX;
    }
    // A grid cell costs a quarter of what an occupied cell of the table costs
    // (4 bytes against at least 16), and finding it costs no probe.
    if (boxCells <= 4 * uint64_t(entries_.size()) && boxCells < kNoCell)
        buildGrid();
    else
        buildTable();
}

void SpatialIndex::buildGrid() {
    const size_t cells = gridSize_[0] * gridSize_[1] * gridSize_[2];
    std::vector<uint32_t> cellOfPoint(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Point& p = entries_[i].pos;
        const uint64_t x = uint64_t(cellOf(p[0]) - gridLo_[0]);
        const uint64_t y = uint64_t(cellOf(p[1]) - gridLo_[1]);
        const uint64_t z = uint64_t(cellOf(p[2]) - gridLo_[2]);
        cellOfPoint[i] = static_cast<uint32_t>((x * gridSize_[1] + y) * gridSize_[2] + z);
    }
    // begins_[c] counts the points of cell c, then becomes the end of its
    // entries; filling each cell from its end, last point first, leaves it
    // at the cell's beginning with the points in document order.
    begins_.assign(cells + 1, 0);
    for (const uint32_t c : cellOfPoint) ++begins_[c];
    uint32_t end = 0;
    for (size_t c = 0; c < cells; ++c) begins_[c] = end += begins_[c];
    begins_[cells] = end;
    std::vector<uint32_t>& place = cellOfPoint;
    for (size_t i = place.size(); i-- > 0;) place[i] = --begins_[place[i]];
    moveEntries(place);
}


void SpatialIndex::buildTable() {
    // The points sorted by cell in walk order (x, then y, then z), document
    // order within a cell: when a cell's place in the box fits in 64 bits, by
    // a radix sort of that place, else by comparing the cells.
    const size_t n = entries_.size();
    unsigned bits[3];
    for (int a = 0; a < 3; ++a) bits[a] = static_cast<unsigned>(std::bit_width(gridSize_[a] - 1));
    // Where each point goes; cell c holds places begins_[c] to begins_[c + 1].
    std::vector<uint32_t> place(n);
    begins_.assign(1, 0);
    if (bits[0] + bits[1] + bits[2] <= 64) {
        std::vector<Keyed> keyed(n);
        for (size_t i = 0; i < n; ++i) {
            const Point& p = entries_[i].pos;
            const uint64_t x = uint64_t(cellOf(p[0]) - gridLo_[0]);
            const uint64_t y = uint64_t(cellOf(p[1]) - gridLo_[1]);
            const uint64_t z = uint64_t(cellOf(p[2]) - gridLo_[2]);
            // Shifts of 64 cannot occur: a wide axis leaves the others no bits.
            const uint64_t yz = bits[2] == 64 ? z : (y << bits[2]) | z;
            keyed[i] = {bits[1] + bits[2] >= 64 ? yz : (x << (bits[1] + bits[2])) | yz, uint32_t(i)};
        }
        radixSort(keyed, bits[0] + bits[1] + bits[2]);
        for (size_t i = 0; i < n; ++i) {
            if (i > 0 && keyed[i].key != keyed[i - 1].key) begins_.push_back(uint32_t(i));
            place[keyed[i].point] = uint32_t(i);
        }
    } else {
        struct Placed {
            int64_t x, y, z;
            uint32_t point;
            bool operator<(const Placed& o) const noexcept {
                return x != o.x ? x < o.x : y != o.y ? y < o.y : z != o.z ? z < o.z : point < o.point;
            }
        };
        std::vector<Placed> placed(n);
        for (size_t i = 0; i < n; ++i) {
            const Point& p = entries_[i].pos;
            placed[i] = {cellOf(p[0]), cellOf(p[1]), cellOf(p[2]), uint32_t(i)};
        }
        std::sort(placed.begin(), placed.end());
        for (size_t i = 0; i < n; ++i) {
            const Placed& a = placed[i];
            if (i > 0 && (a.x != placed[i - 1].x || a.y != placed[i - 1].y || a.z != placed[i - 1].z))
                begins_.push_back(uint32_t(i));
            place[a.point] = uint32_t(i);
        }
    }
    begins_.push_back(uint32_t(n));

    moveEntries(place);

    // The occupied cells, numbered in walk order, in the table under the
    // hash of their coordinates.
    const size_t cells = begins_.size() - 1;
    table_.assign(util::halfFullSlots(cells), kFreeSlot);
    const size_t mask = table_.size() - 1;
    for (size_t c = 0; c < cells; ++c) {
        const Point& p = entries_[begins_[c]].pos;
        const uint64_t tag = cellHash(cellOf(p[0]), cellOf(p[1]), cellOf(p[2])) >> 32;
        table_[util::freeSlot(table_.data(), mask, tag, [](uint64_t s) { return s == kFreeSlot; })] = tag << 32 | c;
    }
}

void SpatialIndex::moveEntries(std::vector<uint32_t>& place) {
    // In place, cycle by cycle: large indexes cost more in fresh pages than
    // in moves, so no second array of entries is made.
    for (uint32_t i = 0; i < place.size(); ++i) {
        while (place[i] != i) {
            const uint32_t j = place[i];
            std::swap(entries_[i], entries_[j]);
            std::swap(place[i], place[j]);
        }
    }
}

std::string SpatialIndex::key(int64_t ix, int64_t iy, int64_t iz) {
    return std::to_string(ix) + ':' + std::to_string(iy) + ':' + std::to_string(iz);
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

uint32_t SpatialIndex::findCell(int64_t x, int64_t y, int64_t z, uint64_t hash) const noexcept {
    const uint64_t tag = hash >> 32;
    const size_t mask = table_.size() - 1;
    for (size_t k = tag & mask;; k = (k + 1) & mask) {
        const uint64_t s = table_[k];
        if (s == kFreeSlot) return kNoCell;
        const auto c = static_cast<uint32_t>(s);
        if (s >> 32 == tag && sameCell(entries_[begins_[c]].pos, x, y, z)) return c;
    }
}

template <class F>
void SpatialIndex::forEachGridRun(const Range& range, F&& f) const {
    // The range clipped to the grid, as places within it.
    uint64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        const int64_t top = gridLo_[a] + int64_t(gridSize_[a] - 1);
        if (range.hi[a] < gridLo_[a] || range.lo[a] > top) return;
        lo[a] = uint64_t(std::max(range.lo[a], gridLo_[a]) - gridLo_[a]);
        hi[a] = uint64_t(std::min(range.hi[a], top) - gridLo_[a]);
    }
    // Rows go in batches, each step requested from memory for the whole
    // batch before the next step reads it, so that the cache misses of a
    // batch overlap: bounds of the runs, then their first entries.
    constexpr size_t kBatch = 16;
    const uint32_t* rows[kBatch];
    uint32_t runs[kBatch][2];
    size_t n = 0;
    const size_t width = hi[2] - lo[2] + 1;
    auto flush = [&] {
        for (size_t i = 0; i < n; ++i) {
            runs[i][0] = rows[i][0];
            runs[i][1] = rows[i][width];
            __builtin_prefetch(&entries_[runs[i][0]]);
        }
        for (size_t i = 0; i < n; ++i) f(runs[i][0], runs[i][1]);
        n = 0;
    };
    for (uint64_t x = lo[0]; x <= hi[0]; ++x)
        for (uint64_t y = lo[1]; y <= hi[1]; ++y) {
            const uint32_t* row = &begins_[(x * gridSize_[1] + y) * gridSize_[2] + lo[2]];
            __builtin_prefetch(row);
            __builtin_prefetch(row + width);
            rows[n++] = row;
            if (n == kBatch) flush();
        }
    flush();
}

template <class F>
void SpatialIndex::forEachCell(const Range& range, F&& f) const {
    if (table_.empty()) return forEachGridRun(range, f);
    // Cells in the range, saturating (a width is at most 2^63 + 1). A lookup
    // costs several times a test of a cell, so the range is walked only when
    // it is well smaller than the table; otherwise every cell is tested.
    uint64_t inRange = 1;
    for (int a = 0; a < 3; ++a) {
        const uint64_t width = uint64_t(range.hi[a]) - uint64_t(range.lo[a]) + 1;
        if (__builtin_mul_overflow(inRange, width, &inRange)) inRange = UINT64_MAX;
    }
    const size_t cells = begins_.size() - 1;
    if (inRange <= table_.size() / 8) {
        // Lookups go in batches, each step requested from memory for the
        // whole batch before the next step reads it, so that the cache misses
        // of a batch overlap: slots, then cells, then entries.
        constexpr size_t kBatch = 32;
        struct Pending {
            int64_t x, y, z;
            uint64_t hash;
        };
        Pending batch[kBatch];
        uint32_t found[kBatch];
        size_t n = 0;
        const size_t mask = table_.size() - 1;
        auto flush = [&] {
            for (size_t i = 0; i < n; ++i) {
                const uint64_t s = table_[(batch[i].hash >> 32) & mask];
                if (s != kFreeSlot) __builtin_prefetch(&begins_[static_cast<uint32_t>(s)]);
            }
            for (size_t i = 0; i < n; ++i) {
                const uint64_t s = table_[(batch[i].hash >> 32) & mask];
                if (s != kFreeSlot) __builtin_prefetch(&entries_[begins_[static_cast<uint32_t>(s)]]);
            }
            size_t m = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint32_t c = findCell(batch[i].x, batch[i].y, batch[i].z, batch[i].hash);
                if (c == kNoCell) continue;
                found[m++] = c;
            }
            for (size_t i = 0; i < m; ++i) f(begins_[found[i]], begins_[found[i] + 1]);
            n = 0;
        };
        for (int64_t x = range.lo[0]; x <= range.hi[0]; ++x)
            for (int64_t y = range.lo[1]; y <= range.hi[1]; ++y)
                for (int64_t z = range.lo[2]; z <= range.hi[2]; ++z) {
                    const uint64_t h = cellHash(x, y, z);
                    __builtin_prefetch(&table_[(h >> 32) & mask]);
                    batch[n++] = {x, y, z, h};
                    if (n == kBatch) flush();
                }
        flush();
        return;
    }
    // Cells are numbered in walk order: the scan keeps it.
    for (uint32_t c = 0; c < cells; ++c) {
        const Point& p = entries_[begins_[c]].pos;
        const int64_t x = cellOf(p[0]), y = cellOf(p[1]), z = cellOf(p[2]);
        if (x < range.lo[0] || x > range.hi[0] || y < range.lo[1] || y > range.hi[1] || z < range.lo[2] ||
            z > range.hi[2])
            continue;
        f(begins_[c], begins_[c + 1]);
    }
}

SpatialIndex::Hits SpatialIndex::hitsWithin(Point c, double r) const {
    Hits hits;
    if (!(r >= 0) || count == 0) return hits;
    const double r2 = r * r;
    const double lo[3] = {double(c[0]) - r, double(c[1]) - r, double(c[2]) - r};
    const double hi[3] = {double(c[0]) + r, double(c[1]) + r, double(c[2]) + r};
    Range range;
    if (!rangeOf(lo, hi, range)) return hits;
    forEachCell(range, [&](uint32_t begin, uint32_t end) {
        for (uint32_t i = begin; i < end; ++i) {
            const Entry& e = entries_[i];
            const double d2 = distance2(e.pos, c);
            if (d2 <= r2) hits.push_back({d2, e.element});
        }
    });
    return hits;
}

std::vector<const Element*> SpatialIndex::within(Point c, double r) const {
    Hits hits = hitsWithin(c, r);
    std::sort(hits.begin(), hits.end(), nearerFirst);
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
    forEachCell(range, [&](uint32_t begin, uint32_t end) {
        for (uint32_t i = begin; i < end; ++i)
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
    forEachCell(range, [&](uint32_t begin, uint32_t end) {
        for (uint32_t i = begin; i < end; ++i) {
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
        if (found.size() >= k || found.size() >= count) {
            found.resize(std::min(found.size(), k));
            return found;
        }
        // The doublings end short of k points (a cell size so small that
        // cell * 2^64 stays below the distances): every point is ranked.
        if (round == 64) return nearestOfAll(c, k);
        r *= 2;
    }
}

std::vector<const Element*> SpatialIndex::nearestOfAll(Point c, size_t k) const {
    std::vector<Hit> hits;
    hits.reserve(entries_.size());
    for (const Entry& e : entries_) hits.push_back({distance2(e.pos, c), e.element});
    const size_t n = std::min(k, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(n), hits.end(), nearerFirst);
    std::vector<const Element*> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(hits[i].element);
    return out;
}

const Element* SpatialIndex::nearest(Point c) const {
    const std::vector<const Element*> one = nearest(c, 1);
    return one.empty() ? nullptr : one.front();
}

}  // namespace skelvane
