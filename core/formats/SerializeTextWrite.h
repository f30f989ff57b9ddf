#pragma once
// Writer of the native text format (".quelma").

#include <string>

#include "core/model/Document.h"

namespace skelvane {

// The whole document as text in the native format: the header line, one block
// per top-level element (children nested inside, `indent` spaces per level; a
// negative width counts as 0), then the layer edits. Never fails.
std::string serialize(const Document& doc, int indent = 4);

}  // namespace skelvane
