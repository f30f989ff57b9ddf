#pragma once
// Writer of the native binary crate (".quelm"; byte layout in CrateLayout.h).

#include <optional>
#include <string>

#include "core/model/Document.h"

namespace skelvane {

// The crate bytes of `doc`, its body compressed when `compress` is true.
// Never fails, and what it writes always reads back. Element bytes and handle
// numbers are written as stored: floats keep their infinities, NaN payloads
// and the sign of zero. What the format cannot hold is normalised or left
// out (see crateWritable in CrateWritable.h):
//   - a str value whose string count is not the element count of its shape
//     (the list form of shape [0] included) is written with the shape [count];
//   - a keyframe handle type outside 0..3 is written as Auto (0);
//   - a keyframe time that is not finite (which the model never holds) as 0;
//   - what crateWritable refuses is written in a form that loads but differs.
std::string serializeBinary(const Document& doc, bool compress);

// The crate bytes of `doc` for a save, which its reader must take back:
// nothing, with the reason in `why` when it is not null, for a document
// crateWritable refuses, or whose crate the reader would refuse for its path
// budget (PathBudget::kMessage; a deep-then-wide document's paths can cost
// more than its crate's size allows). Every save of a crate comes here.
std::optional<std::string> crateForSave(const Document& doc, bool compress, std::string* why);

}  // namespace skelvane
