#pragma once
// The property readings behind the statistics and the per-group aggregates
// of Query (core/query/Query.h, defined in core/query/Analytics.cpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Document.h"

namespace skelvane {

// The number reading of property `field` of `e` at time 0.0: present when
// the property exists and is a scalar number, bool or char (never a text).
std::optional<double> numAt(const Element& e, std::string_view field);

// The group key text of property `field` of `e`: the type name for "type";
// "" when missing; a text reading as it is; an exact integer in decimal
// ("-" for negatives, so 3.0 and true give "3" and "1"); "" for a shaped
// value; another number as printf "%f" without trailing zeros and point
// (2.5, 0.1, and "0" or "-0" for tiny values); "" otherwise.
std::string keyAt(const Element& e, std::string_view field);

// The keyAt texts of `fields` in order, joined by the byte 0x1F.
std::string compositeKeyAt(const Element& e, const std::vector<std::string>& fields);

}  // namespace skelvane
