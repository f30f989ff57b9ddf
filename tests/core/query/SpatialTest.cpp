#include "core/query/Spatial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/core/query/IndexTestDocs.h"
#include "tests/support/Values.h"

using namespace skelvane;
using skelvane::test::docOf;
using skelvane::test::pathsOf;
using Paths = std::vector<std::string>;
using Point = SpatialIndex::Point;

namespace {

constexpr float kFNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFInf = std::numeric_limits<float>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Document pointsDoc(const std::vector<Point>& ps) {
    std::vector<std::optional<Value>> values;
    for (const Point& p : ps) values.push_back(Value(p[0], p[1], p[2]));
    return docOf("pos", values);
}

double distance2(const Point& p, const Point& c) {
    const float dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
    return (double(dx) * dx + double(dy) * dy) + double(dz) * dz;
}

// Cells beyond +-2^62 are those of +-2^62.
int64_t cellOf(float u, double cell) {
    return int64_t(std::clamp(std::floor(double(u) / cell), -0x1p62, 0x1p62));
}

// The reference answers, by looking at every point.
struct Brute {
    std::vector<Point> ps;
    double cell;

    std::vector<size_t> sortedWithin(Point c, double r) const {
        std::vector<size_t> in;
        for (size_t i = 0; i < ps.size(); ++i)
            if (distance2(ps[i], c) <= r * r) in.push_back(i);
        std::stable_sort(in.begin(), in.end(),
                         [&](size_t a, size_t b) { return distance2(ps[a], c) < distance2(ps[b], c); });
        return in;
    }
    Paths within(Point c, double r) const { return names(sortedWithin(c, r)); }
    // Every point ranked by distance.
    Paths nearest(Point c, size_t k) const {
        std::vector<size_t> all = sortedWithin(c, kInf);
        if (all.size() > k) all.resize(k);
        return names(all);
    }
    Paths inBox(Point lo, Point hi) const {
        std::vector<size_t> in;
        for (size_t i = 0; i < ps.size(); ++i) {
            const Point& p = ps[i];
            if (lo[0] <= p[0] && p[0] <= hi[0] && lo[1] <= p[1] && p[1] <= hi[1] && lo[2] <= p[2] && p[2] <= hi[2])
                in.push_back(i);
        }
        auto key = [&](size_t i) {
            return std::array<int64_t, 3>{cellOf(ps[i][0], cell), cellOf(ps[i][1], cell), cellOf(ps[i][2], cell)};
        };
        std::stable_sort(in.begin(), in.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
        return names(in);
    }
    static Paths names(const std::vector<size_t>& is) {
        Paths out;
        for (size_t i : is) out.push_back("/e" + std::to_string(i));
        return out;
    }
};

}  // namespace

TEST(Spatial, CellSize) {
    const Document doc = pointsDoc({{0, 0, 0}});
    struct Case {
        double requested, used;
    };
    const Case cases[] = {{0, 1}, {-2, 1}, {kNaN, 1}, {0.25, 0.25}, {kInf, std::numeric_limits<double>::max()}};
    for (const Case& c : cases) EXPECT_EQ(SpatialIndex(doc, "pos", c.requested).cell, c.used) << c.requested;
    // An infinite cell size still finds points.
    const SpatialIndex huge(doc, "pos", kInf);
    EXPECT_EQ(pathsOf(huge.nearest({5, 5, 5}, 1)), (Paths{"/e0"}));
    EXPECT_EQ(huge.countWithin({0, 0, 0}, 1), 1u);
}

TEST(Spatial, Keys) {
    EXPECT_EQ(SpatialIndex::key(-1, 0, 2), "-1:0:2");
    EXPECT_EQ(SpatialIndex::key(INT64_MIN, INT64_MAX, 10), "-9223372036854775808:9223372036854775807:10");
    // (-0.5, 0.5, 2.0) lies in cell -1:0:2: the unit box of that cell holds it.
    const Document idxDoc = pointsDoc({{-0.5f, 0.5f, 2.0f}});
    const SpatialIndex idx(idxDoc, "pos", 1.0);
    EXPECT_EQ(idx.inBox({-1, 0, 2}, {-0.001f, 0.999f, 2.999f}).size(), 1u);
}

TEST(Spatial, IndexesFiniteFloat3PointsOnly) {
    Document doc = pointsDoc({{1, 2, 3}, {kFNaN, 0, 0}, {0, kFInf, 0}, {4, 5, 6}});
    doc.append(Path("/f64"), "Item").set("pos", skelvane::test::valueOf(DType::Float64, {3},
                                                                         skelvane::test::bytesOf<double>({1, 2, 3})));
    doc.append(Path("/four"), "Item").set("pos", Value(std::vector<float>{1, 2, 3, 4}));
    doc.append(Path("/scalar"), "Item").set("pos", Value(1.0f));
    doc.append(Path("/short"), "Item").set("pos", skelvane::test::valueOf(DType::Float32, {3}, {0, 0, 0, 0}));
    doc.append(Path("/none"), "Item");
    const SpatialIndex idx(doc, "pos", 1.0);
    EXPECT_EQ(idx.count, 2u);
    EXPECT_EQ(idx.field, "pos");
    EXPECT_EQ(pathsOf(idx.nearest({0, 0, 0}, 10)), (Paths{"/e0", "/e3"}));
}

TEST(Spatial, ThreePoints) {
    // Document order e0 (2,0,0), e1 (0,0,0), e2 (1,0,0): distance order and
    // cell-walk order differ from document order and from each other.
    const Document idxDoc = pointsDoc({{2, 0, 0}, {0, 0, 0}, {1, 0, 0}});
    const SpatialIndex idx(idxDoc, "pos", 1.0);
    EXPECT_EQ(pathsOf(idx.within({0, 0, 0}, 2)), (Paths{"/e1", "/e2", "/e0"}));  // at the radius: in
    EXPECT_EQ(idx.countWithin({0, 0, 0}, 2), 3u);
    EXPECT_EQ(pathsOf(idx.within({0, 0, 0}, 1.999)), (Paths{"/e1", "/e2"}));
    EXPECT_EQ(idx.countWithin({0, 0, 0}, 1.999), 2u);
    EXPECT_EQ(pathsOf(idx.within({2.1f, 0, 0}, 3)), (Paths{"/e0", "/e2", "/e1"}));
    EXPECT_EQ(pathsOf(idx.within({0.5f, 0, 0}, 0.5)), (Paths{"/e1", "/e2"}));  // equal: document order
    EXPECT_EQ(pathsOf(idx.inBox({0, 0, 0}, {2, 0, 0})), (Paths{"/e1", "/e2", "/e0"}));  // faces included
    EXPECT_EQ(pathsOf(idx.inBox({-5, -5, -5}, {5, 5, 5})), (Paths{"/e1", "/e2", "/e0"}));
    EXPECT_EQ(pathsOf(idx.inBox({0.5f, 0, 0}, {5, 0, 0})), (Paths{"/e2", "/e0"}));
    EXPECT_TRUE(idx.inBox({3, 0, 0}, {-3, 0, 0}).empty());
    EXPECT_TRUE(idx.inBox({0, 0, 1}, {5, 0, -1}).empty());
    EXPECT_EQ(pathsOf(idx.nearest({2.1f, 0, 0}, 2)), (Paths{"/e0", "/e2"}));
    EXPECT_EQ(pathsOf(idx.nearest({-7, 0, 0}, 5)), (Paths{"/e1", "/e2", "/e0"}));
    EXPECT_TRUE(idx.nearest({0, 0, 0}, 0).empty());
    EXPECT_EQ(idx.nearest({0.9f, 0, 0})->path.str(), "/e2");
    // One point 3.5 cells away: found once the radius has grown to 4 cells.
    const Document farDoc = pointsDoc({{3.5f, 0, 0}});
    const SpatialIndex far(farDoc, "pos", 1.0);
    EXPECT_EQ(pathsOf(far.nearest({0, 0, 0}, 1)), (Paths{"/e0"}));
    EXPECT_EQ(far.nearest({0, 0, 0}), &farDoc.r().elements[0]);
}

TEST(Spatial, EmptyIndexAndBadQueries) {
    const Document noneDoc = pointsDoc({});
    const SpatialIndex none(noneDoc, "pos", 1.0);
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(none.nearest({0, 0, 0}), nullptr);
    EXPECT_TRUE(none.within({0, 0, 0}, 10).empty());
    EXPECT_TRUE(none.inBox({-1, -1, -1}, {1, 1, 1}).empty());

    const Document idxDoc = pointsDoc({{0, 0, 0}, {1, 1, 1}});
    const SpatialIndex idx(idxDoc, "pos", 1.0);
    struct Case {
        Point c;
        double r;
        size_t found;
    };
    const Case cases[] = {
        {{0, 0, 0}, kNaN, 0},  {{0, 0, 0}, -1, 0},   {{kFNaN, 0, 0}, 5, 0},       {{0, 0, 0}, kInf, 2},
        {{0, 0, 0}, 0, 1},     {{kFInf, 0, 0}, 5, 0}, {{0, 0, 0}, 1e300, 2},      {{-3e38f, 0, 0}, 1e6, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idx.within(c.c, c.r).size(), c.found) << c.c[0] << " r " << c.r;
        EXPECT_EQ(idx.countWithin(c.c, c.r), c.found) << c.c[0] << " r " << c.r;
    }
    EXPECT_TRUE(idx.inBox({kFNaN, 0, 0}, {1, 1, 1}).empty());
    EXPECT_EQ(idx.inBox({-kFInf, -kFInf, -kFInf}, {kFInf, kFInf, kFInf}).size(), 2u);
    EXPECT_TRUE(idx.nearest({kFNaN, 0, 0}, 3).empty());
    EXPECT_TRUE(idx.nearest({kFInf, 0, 0}, 3).empty());
}

TEST(Spatial, FarAndHugeQueriesFinishQuickly) {
    // Cells of size 1 around points 1e15 and more apart: walking every cell
    // of these ranges would never end, and cell numbers beyond 2^63 would
    // overflow.
    const Document idxDoc = pointsDoc({{0, 0, 0}, {1e15f, 0, 0}, {-3e38f, 3e38f, 0}});
    const SpatialIndex idx(idxDoc, "pos", 1.0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(idx.countWithin({0, 0, 0}, 1e6), 1u);
    EXPECT_EQ(pathsOf(idx.within({0, 0, 0}, 2e15)), (Paths{"/e0", "/e1"}));
    EXPECT_EQ(pathsOf(idx.nearest({5e14f, 1, 0}, 2)), (Paths{"/e0", "/e1"}));  // equally far
    EXPECT_EQ(pathsOf(idx.nearest({-3e38f, 3e38f, 1}, 1)), (Paths{"/e2"}));
    // e2 lies beyond 2^64 cells, where the radius stops growing: it is
    // ranked with the others all the same.
    EXPECT_EQ(pathsOf(idx.nearest({1e15f, 5, 0}, 3)), (Paths{"/e1", "/e0", "/e2"}));
    EXPECT_EQ(pathsOf(idx.inBox({-1, -1, -1}, {3e38f, 1, 1})), (Paths{"/e0", "/e1"}));
    // A tiny cell pushes coordinates past the cell limit: still found.
    const Document tinyDoc = pointsDoc({{1e-3f, 0, 0}, {3e38f, 0, 0}});
    const SpatialIndex tiny(tinyDoc, "pos", 1e-300);
    EXPECT_EQ(pathsOf(tiny.nearest({3e38f, 0, 0}, 1)), (Paths{"/e1"}));
    EXPECT_EQ(pathsOf(tiny.within({0, 0, 0}, 1)), (Paths{"/e0"}));
    EXPECT_EQ(pathsOf(tiny.inBox({0, 0, 0}, {3e38f, 0, 0})), (Paths{"/e0", "/e1"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// With a cell of 1e-30 the radius stops growing at about 1.8e-11, short of
// the second point: the k nearest are then found by ranking every point.
TEST(Spatial, NearestFindsKPointsBeyondTheLastDoubling) {
    const Document doc = pointsDoc({{0, 0, 0}, {1000, 1000, 1000}, {1000, 1000, 1001}});
    const SpatialIndex idx(doc, "pos", 1e-30);
    struct Case {
        Point centre;
        size_t k;
        Paths expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, 2, {"/e0", "/e1"}},
        {{0, 0, 0}, 5, {"/e0", "/e1", "/e2"}},
        {{1000, 1000, 1001}, 2, {"/e2", "/e1"}},
        {{500, 500, 500}, 1, {"/e0"}},
        {{1000, 1000, 1000.5f}, 3, {"/e1", "/e2", "/e0"}},  // equal distances in document order
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathsOf(idx.nearest(c.centre, c.k)), c.expected) << c.centre[0] << " k " << c.k;
    EXPECT_EQ(idx.nearest({-1000, 0, 0})->path.str(), "/e0");
}

// Every query of `ps` against the brute-force answers: radius and count
// queries of each radius, k nearest and boxes of each width, around each
// centre.
void expectBruteForceAnswers(const std::vector<Point>& ps, double cell, const std::vector<Point>& centres,
                             const std::vector<double>& radii, const std::vector<float>& widths) {
    const Document doc = pointsDoc(ps);
    const SpatialIndex idx(doc, "pos", cell);
    const Brute brute{ps, cell};
    ASSERT_EQ(idx.count, ps.size());
    for (const Point& c : centres) {
        for (double r : radii) {
            EXPECT_EQ(pathsOf(idx.within(c, r)), brute.within(c, r)) << "cell " << cell << " r " << r;
            EXPECT_EQ(idx.countWithin(c, r), brute.within(c, r).size());
        }
        for (size_t k : {1u, 3u, 17u, 500u})
            EXPECT_EQ(pathsOf(idx.nearest(c, k)), brute.nearest(c, k)) << "cell " << cell << " k " << k;
        for (float w : widths) {
            const Point lo{c[0] - w / 2, c[1] - w / 3, c[2] - w};
            const Point hi{lo[0] + w, lo[1] + w, lo[2] + 2 * w};
            EXPECT_EQ(pathsOf(idx.inBox(lo, hi)), brute.inBox(lo, hi)) << "cell " << cell << " w " << w;
        }
    }
}

TEST(Spatial, MatchesBruteForce) {
    std::mt19937 rng(28);
    std::uniform_int_distribution<int> coord(-12, 12);
    std::uniform_real_distribution<float> unit(-1, 1);
    // Points that fill their box and points in clusters far apart (cells
    // ranked within 64 bits, or not), each with centres among them.
    const float clusterSpans[] = {0, 5e3f, 1e30f};
    for (const float span : clusterSpans) {
        std::vector<Point> ps, centres;
        if (span == 0) {
            // Integer-ish points: many equal distances and shared cells.
            for (int i = 0; i < 400; ++i)
                ps.push_back({float(coord(rng)) * 0.5f, float(coord(rng)) * 0.5f, float(coord(rng)) * 0.25f});
            for (int q = 0; q < 60; ++q) centres.push_back({unit(rng) * 8, unit(rng) * 8, unit(rng) * 8});
        } else {
            std::vector<Point> hubs;
            for (int h = 0; h < 6; ++h) hubs.push_back({unit(rng) * span, unit(rng) * span, unit(rng) * span});
            for (int i = 0; i < 400; ++i) {
                const Point& h = hubs[size_t(i) % hubs.size()];
                ps.push_back({h[0] + float(coord(rng)) * 0.25f, h[1] + float(coord(rng)) * 0.25f,
                              h[2] + float(coord(rng)) * 0.5f});
            }
            for (const Point& h : hubs)
                for (int q = 0; q < 8; ++q) centres.push_back({h[0] + unit(rng) * 4, h[1] + unit(rng) * 4, h[2]});
        }
        // Small radii walk the cells of the range, large ones scan the
        // occupied cells.
        for (double cell : {0.5, 1.0, 3.0})
            expectBruteForceAnswers(ps, cell, centres, {0.0, 0.5, 1.0, 2.5, 40.0, 2.0 * span},
                                    {0.5f, 3.0f, 30.0f, 3 * span});
    }
}
