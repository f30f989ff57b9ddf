#pragma once
// Conversions between the JSON values of a request and typed property
// values, and the one-line display of a value.

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/Value.h"

namespace qserver {

using skelvane::Value;

// A JSON scalar converted to the element type named by `dtype` (an element
// type word or one of the aliases "int", "float", "double" and "string");
// any other word, or one naming char or float16, keeps the JSON value. A JSON
// integer that no double holds exactly (an Int64 or UInt64 value) converts
// exactly to int64 and uint64 (int64 saturating, uint64 keeping the low 64
// bits of a negative one), and through its nearest double to every other type.
Value coerce(const Value& json, const std::string& dtype);
// A shaped value from numbers: float2, float3, int64 [n] or float32 [n].
Value buildArrayValue(const std::vector<double>& numbers, const std::string& dtype);
// One-line display of a property value: a scalar with its element (an
// integer with all its digits), a shaped value with its dimensions.
std::string valueText(const Value& v);

// Nearest integer to x (halves away from zero), saturated to the int64 range;
// NaN gives 0.
std::int64_t roundSaturated(double x);

}  // namespace qserver
