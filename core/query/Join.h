#pragma once
// Joins of element lists: by equal property values (scalar comparison keys,
// so 1, true and 1.0 match one another but not the text "1") and along the
// connections that feed an input slot.

#include <string>
#include <utility>
#include <vector>

#include "core/model/Document.h"
#include "core/query/Query.h"

namespace skelvane {

// Which pairs joinOn yields besides the matched ones; other numbers act as
// Inner.
enum class JoinType : int { Inner = 0, Left = 1, Right = 2, Full = 3, Anti = 4 };

// (left, right) pairs; a missing side is null.
using JoinPairs = std::vector<std::pair<const Element*, const Element*>>;

// Pairs the results of `left` and `right` whose properties `leftField` and
// `rightField` have equal scalar keys: for each left result in order its
// matches in right order (or, for Left, Full and Anti, (left, null) when it
// has none or no key), then for Right and Full (null, right) for each keyed
// right result that matched nothing. Anti yields only the unmatched left
// pairs. Right results without a key never appear. Linear in both sides
// plus the pairs.
JoinPairs joinOn(const Query& left, const std::string& leftField, const Query& right,
                 const std::string& rightField, JoinType kind);

// (result, source element) for each result of `q` whose input slot `slot`
// is fed in `doc` (a connection, else the first matching glob link) from an
// element that exists; other results are skipped.
JoinPairs joinByConnection(const Document& doc, const Query& q, const std::string& slot);

}  // namespace skelvane
