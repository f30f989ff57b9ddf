// Query evaluations that return result lists: paths, groups, grouped
// aggregates and join pairs.

#include <string>
#include <vector>

#include "core/capi/CQuery.h"
#include "core/capi/CResults.h"

using namespace skelvane;
using namespace skelvane::capi;

extern "C" {

// One path text is stored per result of the query, in the order toList returns them.
skelvane_paths* skelvane_query_paths(const skelvane_query* q) {
    if (!q) return nullptr;
    return guarded<skelvane_paths*>(nullptr, [&] { return makePaths(q->query.toList()); });
}

skelvane_groups* skelvane_query_group_by(const skelvane_query* q, const char* field) {
    // A null query or field gives null without evaluating the query at all.
    if (!q || !field) return nullptr;
    // groupBy raises for a result whose value there is not a text.
    return guarded<skelvane_groups*>(nullptr, [&] { return makeGroups(q->query.groupBy(field)); });
}

// agg goes through toAgg, so a code outside 0 to 3 counts per key instead of failing. keyField is
// copied into a std::string to select the single-key aggregateBy.
skelvane_agg* skelvane_query_aggregate_by(const skelvane_query* q, const char* keyField, const char* valueField,
                                          int agg) {
    if (!q || !keyField || !valueField) return nullptr;
    return guarded<skelvane_agg*>(
        nullptr, [&] { return makeAgg(q->query.aggregateBy(std::string(keyField), valueField, toAgg(agg))); });
}

skelvane_agg* skelvane_query_aggregate_by_multi(const skelvane_query* q, const char* const* keyFields,
                                                size_t keyCount, const char* valueField, int agg) {
    if (!q || !keyFields || !valueField) return nullptr;
    return guarded<skelvane_agg*>(nullptr, [&] {
        std::vector<std::string> keys;
        keys.reserve(keyCount);
        // A null entry in keyFields becomes an empty key name instead of ending the call. keyCount
        // slots are read, so the array must hold at least that many.
        for (size_t i = 0; i < keyCount; ++i) keys.emplace_back(keyFields[i] ? keyFields[i] : "");
        return makeAgg(q->query.aggregateBy(keys, valueField, toAgg(agg)));
    });
}

// kind goes through toJoin, so any code outside 1 to 4 gives an inner join. A pair side with no
// element reads as null from skelvane_pairs_left or skelvane_pairs_right.
skelvane_pairs* skelvane_join_on(const skelvane_query* left, const char* leftField, const skelvane_query* right,
                                 const char* rightField, int kind) {
    if (!left || !leftField || !right || !rightField) return nullptr;
    return guarded<skelvane_pairs*>(nullptr, [&] {
        return makePairs(joinOn(left->query, leftField, right->query, rightField, toJoin(kind)));
    });
}

// The document, the query and the slot name are all required. The result uses the same pair list
// as skelvane_join_on.
skelvane_pairs* skelvane_join_by_connection(const skelvane_document* doc, const skelvane_query* q,
                                            const char* slot) {
    if (!doc || !q || !slot) return nullptr;
    return guarded<skelvane_pairs*>(nullptr,
                                    [&] { return makePairs(joinByConnection(doc->doc, q->query, slot)); });
}

}  // extern "C"
