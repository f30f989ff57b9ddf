#pragma once
// The transform and visibility reads of one element through a SlotReader:
// shared by the per-path functions of Transform.h and the scene snapshot,
// which memoises its ancestors' results and must get the very same bits.

#include "core/model/Document.h"
#include "core/model/Path.h"
#include "core/query/SlotReader.h"
#include "core/query/Transform.h"

namespace skelvane::transform {

// The local matrix of the element at `path` (element path) from its
// position, rotation, scale and pivot slots; `element` is what
// doc.element(path) gives (the slots are read even when it is null, since a
// connection may feed them).
Affine localMatrix(SlotReader& reader, const Path& path, const Element* element);

// Whether the slot "visible" of `path` reads as the bool false (a bool
// scalar whose byte is 0, or which has no byte).
bool hidesItself(SlotReader& reader, const Path& path, const Element* element);
// Whether a "visible" slot that reads `visible` hides its element.
bool hidesWith(const Value& visible);

// The world matrix of a child whose parent has world matrix `parentWorld`:
// one step of computeWorldMatrix's product, with the identity standing in
// for a path without an element.
Affine worldStep(const Affine& parentWorld, SlotReader& reader, const Path& path, const Element* element);

}  // namespace skelvane::transform
