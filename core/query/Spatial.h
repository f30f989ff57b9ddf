#pragma once
// The spatial index: a uniform grid of cubic cells over the 3D points that
// one float3 property gives the elements of a document. It answers radius
// queries (nearest first, or only their number), axis-aligned box queries in
// cell order, and k-nearest queries by growing a radius query.
//
// A snapshot: it reads the property at time 0.0 when it is built and keeps
// pointers to the document's elements, so the document must outlive it and
// must not change while it is in use. Queries take no lock; several threads
// may query one index at once.
//
// The cell of a coordinate u is floor(u / cell) in double precision, held
// within +-2^62 so that cell arithmetic never overflows. A query visits the
// cells of its range, x outermost and z innermost, each axis ascending; when
// the range holds more cells than the index has occupied ones, it scans the
// occupied cells instead, with the same result.
//
// Points that fill the box of cells around them (at most a few cells per
// point) are kept in a dense grid: the entries of the box's cells follow one
// another in walk order, so a cell is found by its number in the box and a
// run of cells along z is one run of entries. Sparser points are kept in a
// hash table of their occupied cells.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/Document.h"
#include "core/util/InlineVector.h"

namespace skelvane {

class SpatialIndex {
public:
    using Point = std::array<float, 3>;
    struct Entry {
        const Element* element;
        Point pos;
    };

    // Indexes property `field` of every element of `doc`, in document order:
    // a float32 value of shape [3] read at time 0.0 whose three coordinates
    // are finite. `cellSize` is taken when it is above 0 (the largest finite
    // double when infinite), else 1.0.
    SpatialIndex(const Document& doc, std::string field, double cellSize);

    // The key text of a cell: its coordinates as decimal integers joined by
    // ':', as in "-1:0:2".
    static std::string key(int64_t ix, int64_t iy, int64_t iz);

    // The elements whose point p has d2 <= r * r, where d2 sums the squares
    // of the single-precision differences p - c widened to double, among the
    // cells from those of c - r to c + r; nearest first, equal distances in
    // document order. A negative or NaN radius finds nothing.
    std::vector<const Element*> within(Point c, double r) const;
    // The number of elements within() would return.
    uint64_t countWithin(Point c, double r) const;
    // The elements whose point lies in the box (faces included, compared in
    // single precision), in the order of their cells (x outermost, z
    // innermost) and within a cell in document order.
    std::vector<const Element*> inBox(Point lo, Point hi) const;
    // The k nearest elements, nearest first (every element when k exceeds
    // their number): within() of the first radius among cell, 2 cell, 4 cell,
    // ..., cell * 2^64 that finds at least k points or every point, its
    // first k; when even cell * 2^64 finds fewer, every point ranked by
    // distance, its first k. Empty for k = 0 or a centre that is not finite.
    std::vector<const Element*> nearest(Point c, size_t k) const;
    // The nearest element, or null when there is none.
    const Element* nearest(Point c) const;

    double cell = 1.0;   // cell size, above 0
    std::string field;
    uint64_t count = 0;  // indexed points

private:
    // The cells of a query, inclusive on each axis.
    struct Range {
        int64_t lo[3];
        int64_t hi[3];
    };
    struct Hit {
        double d2;
        const Element* element;
    };
    // Nearest first, equal distances in document order: elements of one
    // document lie in one array, so their addresses follow document order.
    static bool nearerFirst(const Hit& a, const Hit& b) noexcept {
        return a.d2 < b.d2 || (a.d2 == b.d2 && a.element < b.element);
    }

    int64_t cellOf(double u) const noexcept {
        const double q = std::floor(u / cell);
        if (!(q > -kCellLimit)) return -int64_t{1} << 62;  // also NaN; callers refuse NaN first
        if (q > kCellLimit) return int64_t{1} << 62;
        return static_cast<int64_t>(q);
    }
    bool sameCell(const Point& p, int64_t x, int64_t y, int64_t z) const noexcept {
        return cellOf(p[0]) == x && cellOf(p[1]) == y && cellOf(p[2]) == z;
    }
    // The cells from those of lo to those of hi; false when there are none
    // (an end that is NaN, or an axis whose upper end is below its lower).
    bool rangeOf(const double lo[3], const double hi[3], Range& out) const noexcept;
    // The number of cell (x, y, z) whose hash is `hash`, or kNoCell. A cell
    // is told by the cell of its first entry.
    uint32_t findCell(int64_t x, int64_t y, int64_t z, uint64_t hash) const noexcept;
    // Calls f(first entry, end entry) for the occupied cells of the range,
    // in walk order (a call may cover several cells).
    template <class F>
    void forEachCell(const Range& range, F&& f) const;
    // Calls f(first entry, end entry) for the runs of the dense grid that
    // hold the cells of the range, in walk order.
    template <class F>
    void forEachGridRun(const Range& range, F&& f) const;
    // Small queries find a few points: those stay on the stack.
    using Hits = InlineVector<Hit, 32>;
    // The points within r of c, unsorted.
    Hits hitsWithin(Point c, double r) const;
    // The first k of every point, ranked as within() orders its results.
    std::vector<const Element*> nearestOfAll(Point c, size_t k) const;
    // Group the entries (in document order) by cell, in walk order and
    // document order within a cell, and set begins_ and the lookup of cells.
    void buildGrid();
    void buildTable();
    // Moves entry i to place[i] for every i; `place` is left in order.
    void moveEntries(std::vector<uint32_t>& place);

    // Cell coordinates are held within +-2^62, so that stepping past either
    // end of a range and the width of a range (at most 2^63) fit in 64 bits.
    static constexpr double kCellLimit = 4611686018427387904.0;  // 2^62

    static constexpr uint32_t kNoCell = ~uint32_t{0};
    std::vector<Entry> entries_;  // grouped by cell, document order within one
    // Cell n holds entries begins_[n] to begins_[n + 1] (exclusive). In the
    // dense grid n is the cell's place in walk order within the box; in the
    // table, occupied cells are numbered in walk order.
    std::vector<uint32_t> begins_;
    // Open addressing over the occupied cells, a power of two long, at most
    // half full: a slot holds the high half of a cell's hash (where its
    // probe starts) above its number; kFreeSlot marks a free one. Empty when
    // the points are kept in the dense grid.
    std::vector<uint64_t> table_;
    // The box of cells around the points (the dense grid, when there is
    // one): its lowest cell and its size in cells along each axis.
    int64_t gridLo_[3] = {};
    uint64_t gridSize_[3] = {};
    Point min_{}, max_{};  // bounds of the points (when count > 0)
};

}  // namespace skelvane
