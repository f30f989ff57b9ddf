#include "core/query/VectorSearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/query/IndexedValue.h"

namespace skelvane {
namespace {

// sqrt of the sum of the squares, widened to double, in component order.
double normOf(const float* v, size_t n) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += double(v[i]) * double(v[i]);
    return std::sqrt(s);
}

// Vectors scored side by side: each lane sums its own vector in component
// order, so the lanes are independent chains the processor overlaps.
constexpr size_t kLanes = 8;

struct Dot {
    static double term(double a, double q) { return a * q; }
};
struct SquaredDistance {
    static double term(double a, double q) {
        const double d = a - q;
        return d * d;
    }
};

// sums[l] = sum over j of Term(rows[l][j], q[j]) for `lanes` rows.
template <class Term, size_t Lanes>
void sumRows(const float* const* rows, const float* q, size_t dim, double* sums) {
    double acc[Lanes] = {};
    for (size_t j = 0; j < dim; ++j) {
        const double qj = q[j];
        for (size_t l = 0; l < Lanes; ++l) acc[l] += Term::term(double(rows[l][j]), qj);
    }
    for (size_t l = 0; l < Lanes; ++l) sums[l] = acc[l];
}

// The sums for every entry, in entry order.
template <class Term>
std::vector<double> sumAll(const std::vector<VectorIndex::Entry>& entries, const float* q, size_t dim) {
    std::vector<double> sums(entries.size());
    const float* rows[kLanes];
    size_t i = 0;
    for (; i + kLanes <= entries.size(); i += kLanes) {
        for (size_t l = 0; l < kLanes; ++l) rows[l] = entries[i + l].components.data();
        sumRows<Term, kLanes>(rows, q, dim, &sums[i]);
    }
    for (; i < entries.size(); ++i) {
        rows[0] = entries[i].components.data();
        sumRows<Term, 1>(rows, q, dim, &sums[i]);
    }
    return sums;
}

struct Ranked {
    double score;
    size_t entry;
};

// Higher scores first, equal scores in entry order (scores are never NaN).
bool better(const Ranked& a, const Ranked& b) {
    return a.score > b.score || (a.score == b.score && a.entry < b.entry);
}

}  // namespace

VectorIndex::VectorIndex(const Document& doc, std::string fieldName, Metric m)
    : field(std::move(fieldName)), metric(m) {
    Value scratch;
    for (const Element& e : doc.r().elements) {
        const Value* v = indexedValue(e, field, scratch);
        if (!v || v->dtype != DType::Float32 || v->shape.size() != 1) continue;
        const size_t n = v->data.size() / sizeof(float);
        if (n == 0) continue;
        if (dim == 0) dim = n;
        if (n != dim) continue;
        std::vector<float> components(n);
        std::memcpy(components.data(), v->data.data(), n * sizeof(float));
        const double norm = normOf(components.data(), n);
        entries.push_back({&e, std::move(components), norm});
    }
}

std::vector<const Element*> VectorIndex::nearest(const std::vector<float>& query, uint64_t k) const {
    if (k == 0 || entries.empty() || query.size() != dim) return {};
    const size_t n = entries.size();
    std::vector<double> scores;
    switch (metric) {
        case Metric::Cosine: {
            scores = sumAll<Dot>(entries, query.data(), dim);
            const double qn = normOf(query.data(), dim);
            for (size_t i = 0; i < n; ++i) {
                const double en = entries[i].norm;
                scores[i] = en > 0 && qn > 0 ? scores[i] / (en * qn) : 0.0;
            }
            break;
        }
        case Metric::Dot: scores = sumAll<Dot>(entries, query.data(), dim); break;
        case Metric::Euclidean:
            scores = sumAll<SquaredDistance>(entries, query.data(), dim);
            for (double& s : scores) s = -s;
            break;
        default: scores.assign(n, 0.0); break;
    }

    // The best `want` by a bounded heap whose front is the worst kept; NaN
    // scores are set aside in entry order and rank below every number.
    const size_t want = k < n ? size_t(k) : n;
    std::vector<Ranked> best;
    best.reserve(want);
    std::vector<size_t> nans;
    for (size_t i = 0; i < n; ++i) {
        const Ranked r{scores[i], i};
        if (std::isnan(r.score)) {
            if (nans.size() < want) nans.push_back(i);
        } else if (best.size() < want) {
            best.push_back(r);
            std::push_heap(best.begin(), best.end(), better);
        } else if (better(r, best.front())) {
            std::pop_heap(best.begin(), best.end(), better);
            best.back() = r;
            std::push_heap(best.begin(), best.end(), better);
        }
    }
    std::sort_heap(best.begin(), best.end(), better);
    std::vector<const Element*> out;
    out.reserve(want);
    for (const Ranked& r : best) out.push_back(entries[r.entry].element);
    for (size_t i = 0; i < nans.size() && out.size() < want; ++i) out.push_back(entries[nans[i]].element);
    return out;
}

}  // namespace skelvane
