#pragma once
// Writer of the native binary crate (".quelm"; byte layout in CrateLayout.h).

#include <string>

#include "core/model/Document.h"

namespace skelvane {

// The crate bytes of `doc`, its body compressed when `compress` is true.
// Never fails, and what it writes always reads back. What the format cannot
// hold is normalised or left out (see crateWritable in CrateWritable.h):
//   - a str value whose string count is not the element count of its shape
//     (the list form of shape [0] included) is written with the shape [count];
//   - a keyframe handle type outside 0..3 is written as Auto (0);
//   - non-finite float32/float64 elements, keyframe times and handles as 0;
//   - what crateWritable refuses is written in a form that loads but differs.
std::string serializeBinary(const Document& doc, bool compress);

}  // namespace skelvane
