#pragma once
// Reader of the native binary crate (".quelm"; byte layout in CrateLayout.h).

#include <optional>
#include <string_view>

#include "core/model/Document.h"

namespace skelvane {

// The document that `bytes` hold, or nothing when they are not a well-formed
// crate. Element ids come back as 1, 2, 3 ... in file order. Hostile input is
// safe: every count is checked against the bytes left before it is used, and
// the texts copied out of the string table are limited to a fixed multiple of
// the body size (16 MiB + 256 bytes per body byte), and the paths made from
// them to util::PathBudget of the body size. When the read fails for the path
// budget, `why` (when given) is set to util::PathBudget::kMessage.
std::optional<Document> deserializeBinary(std::string_view bytes, const char** why = nullptr);

}  // namespace skelvane
