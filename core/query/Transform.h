#pragma once
// 2D affine matrices, the local and world matrices of elements and their
// visibility.
//
// An element's local transform comes from its properties "position",
// "rotation" (radians), "scale" and "pivot", its visibility from "visible".
// They are read one connection hop deep (Document::eval), keyframes at the
// time. All arithmetic is single precision in a fixed order of operations,
// without fused multiply-adds, so results are the same bits on every build.

#include "core/model/Document.h"
#include "core/model/Path.h"

namespace skelvane {

// Maps (x, y) to (a*x + c*y + tx, b*x + d*y + ty).
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const Affine&) const = default;
};

struct Point2 {
    float x = 0, y = 0;
    bool operator==(const Point2&) const = default;
};

Affine makeIdentityAffine();
// The product A*B: applies B first, then A.
Affine affineMul(const Affine& A, const Affine& B);
Point2 affineApply(const Affine& m, Point2 p);
// The inverse; the identity when the determinant is zero (a NaN determinant
// is not zero).
Affine invertAffine(const Affine& m);

// The local matrix of the element at the element part of `path`: translate
// by "position" after rotating by "rotation" and scaling by "scale", both
// about "pivot". A missing element, or a property of another kind than
// float32 [2] (vectors) or a float32 scalar (rotation), takes the default
// (no translation, rotation or scaling; pivot at the origin).
Affine computeLocalMatrix(const Document& doc, const Path& path, double time);
// The same from the element's own properties (connections not followed).
Affine computeLocalMatrix(const Element& e, double time);
// L(top-level ancestor) * ... * L(element); the identity stands in for a
// path without an element. "/" gives the identity.
Affine computeWorldMatrix(const Document& doc, const Path& path, double time);
// False when the element or an ancestor has "visible" the bool false; any
// other value (missing, an integer 0, the text "false") leaves it visible.
bool isVisible(const Document& doc, const Path& path, double time);

}  // namespace skelvane
