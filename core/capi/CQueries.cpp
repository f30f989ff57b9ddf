// Query handles: made over a document, refined in place by the builders and
// evaluated into counts, yes or no, aggregates and distinct counts.

#include <optional>

#include "core/capi/CQuery.h"

using namespace skelvane;
using namespace skelvane::capi;

namespace {

// Replaces the query of `q` by build(query); the query stays as it was when
// `q` is null or building fails.
template <class Build>
void rebuild(skelvane_query* q, Build&& build) noexcept {
    if (!q) return;
    guarded(false, [&] {
        q->query = build(q->query);
        return true;
    });
}

// The statistic of aggregate code `op` (0 sum, 1 avg, 2 min, 3 max,
// 4 median, 5 population variance, 6 standard deviation); absent for any
// other code and when no result has a number.
std::optional<double> statistic(const Query& q, int op, const std::string& field) {
    switch (op) {
        case 0: return q.sum(field);
        case 1: return q.avg(field);
        case 2: return q.min(field);
        case 3: return q.max(field);
        case 4: return q.median(field);
        case 5: return q.variance(field);
        case 6: return q.stddev(field);
        default: return std::nullopt;
    }
}

}  // namespace

extern "C" {

skelvane_query* skelvane_query_new(const skelvane_document* doc, const char* pattern) {
    if (!doc) return nullptr;
    return guarded<skelvane_query*>(nullptr,
                                    [&] { return newQuery(doc->doc.query(pattern ? pattern : "")); });
}

skelvane_query* skelvane_query_clone(const skelvane_query* q) {
    if (!q) return nullptr;
    return guarded<skelvane_query*>(nullptr, [&] { return newQuery(Query(q->query)); });
}

void skelvane_query_free(skelvane_query* q) { delete q; }

void skelvane_query_where(skelvane_query* q, const skelvane_pred* pred) {
    if (!pred) return;
    rebuild(q, [&](const Query& query) { return query.where(pred->pred); });
}

void skelvane_query_order_by(skelvane_query* q, const char* field) {
    if (!field) return;
    rebuild(q, [&](const Query& query) { return query.orderBy(field); });
}

void skelvane_query_reverse(skelvane_query* q) {
    rebuild(q, [](const Query& query) { return query.reverse(); });
}

void skelvane_query_limit(skelvane_query* q, size_t n) {
    rebuild(q, [n](const Query& query) { return query.limit(n); });
}

size_t skelvane_query_count(const skelvane_query* q) {
    if (!q) return 0;
    return guarded<size_t>(0, [&] { return q->query.count(); });
}

bool skelvane_query_any(const skelvane_query* q) {
    if (!q) return false;
    return guarded(false, [&] { return q->query.any(); });
}

bool skelvane_query_aggregate(const skelvane_query* q, int op, const char* field, double* out) {
    if (!q || !field || !out) return false;
    return guarded(false, [&] {
        const std::optional<double> v = statistic(q->query, op, field);
        if (!v) return false;
        *out = *v;
        return true;
    });
}

size_t skelvane_query_nunique(const skelvane_query* q, const char* field) {
    if (!q || !field) return 0;
    return guarded<size_t>(0, [&] { return q->query.nunique(field); });
}

}  // extern "C"
