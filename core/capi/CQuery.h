#pragma once
// The predicate and query handles of the C interface and the conversions the
// query and index functions share: comparison values made from C arguments
// and the integer codes that cross the boundary.

#include <string>

#include "core/capi/CData.h"
#include "core/query/Join.h"
#include "core/query/Pred.h"
#include "core/query/Query.h"

// One predicate; never changed after it is made.
struct skelvane_pred {
    skelvane::Pred pred;
};

// One query over the document inside a skelvane_document; the builders
// replace `query` in place.
struct skelvane_query {
    skelvane::Query query;
};

namespace skelvane::capi {

// The comparison value of a text: a str scalar holding it.
inline Value strValue(const char* text) { return Value(std::string(text)); }

// A new predicate handle holding `p`; null when it cannot be allocated.
inline skelvane_pred* newPred(Pred&& p) noexcept { return new (std::nothrow) skelvane_pred{std::move(p)}; }

// A new query handle holding `q`; null when it cannot be allocated.
inline skelvane_query* newQuery(Query&& q) noexcept { return new (std::nothrow) skelvane_query{std::move(q)}; }

// Grouped aggregate codes: 0 Sum, 1 Avg, 2 Min, 3 Max; every other code
// counts.
inline Query::Agg toAgg(int code) noexcept {
    return code >= 0 && code <= 3 ? static_cast<Query::Agg>(code) : Query::Agg::Count;
}

// Join codes: 1 Left, 2 Right, 3 Full, 4 Anti; every other code is Inner.
inline JoinType toJoin(int code) noexcept {
    return code >= 1 && code <= 4 ? static_cast<JoinType>(code) : JoinType::Inner;
}

}  // namespace skelvane::capi
