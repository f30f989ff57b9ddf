/*
 * Tests VectorIndex, which takes one property, "v", from every element of a document, indexes
 * vectors of a single length, and ranks them against a query by cosine, dot or Euclidean score.
 * The results of nearest are compared, as paths, against fixed lists and against bruteNearest.
 * bruteNearest recomputes every score in double and sorts best first, keeping ties in entry order
 * and putting NaN scores last. The random test uses small half-integer components so that many
 * scores tie, which exercises that order.
 */
#include "core/query/VectorSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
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
using Metric = VectorIndex::Metric;
using Paths = std::vector<std::string>;

namespace {

Value vec(std::vector<float> xs) { return Value(xs); }

// The reference ranking: every score computed directly, best first, equal
// scores in entry order, NaN scores last.
Paths bruteNearest(const std::vector<std::vector<float>>& vs, const std::vector<float>& q, Metric m, size_t k) {
    // Norms are accumulated in double, matching the precision in which the reference computes its
    // scores.
    auto norm = [](const std::vector<float>& v) {
        double s = 0;
        for (float x : v) s += double(x) * double(x);
        return std::sqrt(s);
    };
    struct S {
        double score;
        size_t i;
    };
    std::vector<S> all;
    for (size_t i = 0; i < vs.size(); ++i) {
        double dot = 0, d2 = 0;
        for (size_t j = 0; j < q.size(); ++j) {
            dot += double(vs[i][j]) * double(q[j]);
            const double d = double(vs[i][j]) - double(q[j]);
            d2 += d * d;
        }
        const double na = norm(vs[i]), nq = norm(q);
        // Cosine scores 0 when either norm is zero. Euclidean uses the negated squared distance,
        // so a higher score is better and no square root is needed to keep the order.
        const double score = m == Metric::Cosine ? (na > 0 && nq > 0 ? dot / (na * nq) : 0)
                             : m == Metric::Dot  ? dot
                                                 : -d2;
        all.push_back({score, i});
    }
    // The stable sort keeps equal scores in entry order. The comparator puts every number ahead of
    // NaN, and it treats any two NaNs as equivalent, so NaNs also stay in entry order.
    std::stable_sort(all.begin(), all.end(), [](const S& a, const S& b) {
        if (std::isnan(a.score) || std::isnan(b.score)) return !std::isnan(a.score) && std::isnan(b.score);
        return a.score > b.score;
    });
    Paths out;
    // k is clipped to the number of entries. Entry i is named "/e" followed by i, the naming that
    // the expected lists in this file use.
    for (size_t i = 0; i < std::min(k, all.size()); ++i) out.push_back("/e" + std::to_string(all[i].i));
    return out;
}

}  // namespace

TEST(VectorSearch, IndexesOneLengthOfFloat32Vectors) {
    // Only /e0 and /e7 are float32 vectors of length 3. The first indexed vector sets dim to 3, so
    // the longer, shorter, float64, scalar, empty and absent values are skipped. The norm of /e0
    // is sqrt(1 + 4 + 4) = 3.
    const Document doc = docOf(
        "v", {Value(1.0f, 2.0f, 2.0f), Value(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f),
              skelvane::test::valueOf(DType::Float64, {3}, skelvane::test::bytesOf<double>({1, 2, 3})), Value(1.0f),
              vec({1, 2, 3, 4}), vec({}), std::nullopt, vec({0, 0, 0})});
    const VectorIndex idx(doc, "v", Metric::Euclidean);
    EXPECT_EQ(idx.dim, 3u);
    ASSERT_EQ(idx.entries.size(), 2u);
    EXPECT_EQ(idx.entries[0].element->path.str(), "/e0");
    EXPECT_EQ(idx.entries[0].components, (std::vector<float>{1, 2, 2}));
    EXPECT_EQ(idx.entries[0].norm, 3.0);
    EXPECT_EQ(idx.entries[1].element->path.str(), "/e7");
    EXPECT_EQ(idx.entries[1].norm, 0.0);
    // With no matching property, dim is 0 and a query returns nothing.
    const VectorIndex none(doc, "missing", Metric::Dot);
    EXPECT_EQ(none.dim, 0u);
    EXPECT_TRUE(none.nearest({}, 3).empty());
}

TEST(VectorSearch, Nearest) {
    const Document doc = docOf("v", {vec({1, 0}), vec({0, 1}), vec({2, 2}), vec({-1, 0})});
    struct Case {
        Metric metric;
        std::vector<float> q;
        uint64_t k;
        Paths found;
    };
    // For Euclidean search with query (0.9, 0.1), the squared distances are e0 0.02, e1 1.62, e3
    // 3.62 and e2 4.82. For Dot with query (1, 1), e0 and e1 tie at 1 and stay in entry order
    // after e2 at 4. An unknown metric, a zero query under cosine, k of 0, a query of the wrong
    // length and an empty query each produce the result listed.
    const Case cases[] = {
        {Metric::Euclidean, {0.9f, 0.1f}, 2, {"/e0", "/e1"}},
        {Metric::Euclidean, {2, 2}, 10, {"/e2", "/e0", "/e1", "/e3"}},
        {Metric::Dot, {1, 1}, 2, {"/e2", "/e0"}},
        {Metric::Cosine, {1, 1}, 1, {"/e2"}},
        {Metric::Cosine, {-3, 0}, 4, {"/e3", "/e1", "/e2", "/e0"}},
        {Metric::Cosine, {0, 0}, 4, {"/e0", "/e1", "/e2", "/e3"}},  // all score 0
        {static_cast<Metric>(7), {1, 1}, 2, {"/e0", "/e1"}},       // all score 0
        {Metric::Dot, {1, 1}, 0, {}},
        {Metric::Dot, {1, 1, 1}, 2, {}},
        {Metric::Dot, {}, 2, {}},
    };
    for (const Case& c : cases) {
        const VectorIndex idx(doc, "v", c.metric);
        EXPECT_EQ(pathsOf(idx.nearest(c.q, c.k)), c.found) << "metric " << int(c.metric) << " k " << c.k;
    }
}

TEST(VectorSearch, NaNScoresRankLowest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Document doc = docOf("v", {vec({nan, 0}), vec({1, 0}), vec({inf, -inf}), vec({0, 1})});
    for (Metric m : {Metric::Cosine, Metric::Dot, Metric::Euclidean}) {
        const VectorIndex idx(doc, "v", m);
        EXPECT_EQ(pathsOf(idx.nearest({1, 1}, 4)), bruteNearest({{nan, 0}, {1, 0}, {inf, -inf}, {0, 1}}, {1, 1}, m, 4));
    }
    // Dot: inf - inf is NaN, so e0 and e2 come last, in entry order;
    // Euclidean: e2 is infinitely far, e0 NaN.
    EXPECT_EQ(pathsOf(VectorIndex(doc, "v", Metric::Dot).nearest({1, 1}, 4)), (Paths{"/e1", "/e3", "/e0", "/e2"}));
    // With k of 3 the NaN-scored /e0 falls off the end, while the infinitely distant /e2 still
    // ranks ahead of it.
    EXPECT_EQ(pathsOf(VectorIndex(doc, "v", Metric::Euclidean).nearest({1, 1}, 3)), (Paths{"/e1", "/e3", "/e2"}));
    // A NaN query scores every vector NaN: entry order.
    const VectorIndex idx(doc, "v", Metric::Dot);
    // A NaN query scores every vector NaN, so all of them tie.
    EXPECT_EQ(pathsOf(idx.nearest({nan, 1}, 2)), (Paths{"/e0", "/e1"}));
}

TEST(VectorSearch, MatchesBruteForce) {
    // A fixed seed makes every failure reproducible.
    std::mt19937 rng(28);
    for (size_t dim : {1u, 3u, 8u, 13u, 64u}) {
        for (size_t n : {1u, 7u, 8u, 9u, 50u}) {
            std::uniform_int_distribution<int> small(-3, 3);  // small integers: many equal scores
            std::vector<std::vector<float>> vs(n, std::vector<float>(dim));
            std::vector<std::optional<Value>> values;
            for (auto& v : vs) {
                for (float& x : v) x = float(small(rng)) * 0.5f;
                values.push_back(Value(v));
            }
            const Document doc = docOf("v", values);
            std::vector<float> q(dim);
            for (float& x : q) x = float(small(rng));
            for (Metric m : {Metric::Cosine, Metric::Dot, Metric::Euclidean}) {
                const VectorIndex idx(doc, "v", m);
                // The values k = n and k = n + 3 check that an oversized k is clipped to the entry
                // count.
                for (size_t k : {size_t{1}, size_t{5}, n, n + 3})
                    EXPECT_EQ(pathsOf(idx.nearest(q, k)), bruteNearest(vs, q, m, k))
                        << "dim " << dim << " n " << n << " metric " << int(m) << " k " << k;
            }
        }
    }
}
