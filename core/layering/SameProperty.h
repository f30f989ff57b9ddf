#pragma once
// Exact property equality, the one the layer algebra records and compares
// changes by: values by element type, shape, element bytes and strings (so
// 0.0 and -0.0 differ and a NaN equals the same NaN bits); keyframes absent
// on both sides or present on both with the same count and, keyframe by
// keyframe, the same time and handles bit for bit, an equal value, the same
// interpolation and handle type; and the same declared type alias. Comparing
// times and handles by their bits keeps a property with a NaN keyframe time
// or handle equal to itself, so the diff of a document with itself is empty.

#include "core/model/Document.h"

namespace skelvane {

bool sameProperty(const Property& a, const Property& b) noexcept;

}  // namespace skelvane
