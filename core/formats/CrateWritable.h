#pragma once
// Whether a document goes into a crate and reads back unchanged.

#include <string>

#include "core/model/Document.h"

namespace skelvane {

// Whether serializeBinary stores `doc` so that it reads back as the same
// document (up to the normalisations listed at serializeBinary, element ids,
// the order of connections, and connections without property parts, which no
// reader keeps). When not, and `why` is not null, `why` tells
// the first reason. Savers call this before touching a file. Refused:
//   - an element, connection, deletion, connection deletion, reorder or
//     glob-link source path whose text would not parse back to that path
//     (invalid segment or property bytes, a root path with a property part);
//   - two elements with one element path (property parts ignored);
//   - a value of more than 16 dimensions, with an element type code above 13,
//     or (not str) whose byte count is not its element count times its size;
//   - a text longer than 4294967295 bytes.
bool crateWritable(const Document& doc, std::string* why);

}  // namespace skelvane
