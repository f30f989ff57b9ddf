// Compiled with -ffp-contract=off (see cmake/Sources.cmake): every product
// and sum below rounds on its own, in the order written.

#include "core/query/Transform.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "core/query/SlotReader.h"
#include "core/query/TransformRead.h"

namespace skelvane {

namespace {

// The two floats of a float32 [2] value, or `fallback` for any other value
// (also one that lacks the bytes of its shape).
Point2 vec2Or(const Value& v, Point2 fallback) {
    if (!v.is<std::array<float, 2>>() || v.data.size() < 8) return fallback;
    Point2 p;
    std::memcpy(&p.x, v.data.data(), 4);
    std::memcpy(&p.y, v.data.data() + 4, 4);
    return p;
}

// The float of a float32 scalar, or 0 for any other value.
float angleOf(const Value& v) {
    if (v.dtype != DType::Float32 || !v.shape.empty() || v.data.size() < 4) return 0.0f;
    float f;
    std::memcpy(&f, v.data.data(), 4);
    return f;
}

Affine translation(Point2 p) { return {1, 0, 0, 1, p.x, p.y}; }

// T(p) * (T(v) * (R(r) * (S(s) * T(-v)))): scale and rotate about the pivot
// v, then translate by p. Formed innermost first, as written.
Affine localFrom(Point2 position, float rotation, Point2 scale, Point2 pivot) {
    const float s = std::sin(rotation);
    const float c = std::cos(rotation);
    const Affine R{c, s, -s, c, 0, 0};
    const Affine S{scale.x, 0, 0, scale.y, 0, 0};
    const Affine back = translation({-pivot.x, -pivot.y});
    return affineMul(translation(position),
                     affineMul(translation(pivot), affineMul(R, affineMul(S, back))));
}

// Sets `out` to the element's own property `name` at `time`; false when the
// element has no such property.
bool ownValue(const Element& e, std::string_view name, double time, Value& out) {
    auto it = e.properties.find(name);
    if (it == e.properties.end()) return false;
    out = it->second.resolve(time);
    return true;
}

}  // namespace

Affine makeIdentityAffine() { return Affine{}; }

Affine affineMul(const Affine& A, const Affine& B) {
    Affine r;
    r.a = A.a * B.a + A.c * B.b;
    r.b = A.b * B.a + A.d * B.b;
    r.c = A.a * B.c + A.c * B.d;
    r.d = A.b * B.c + A.d * B.d;
    r.tx = (A.a * B.tx + A.c * B.ty) + A.tx;
    r.ty = (A.b * B.tx + A.d * B.ty) + A.ty;
    return r;
}

Point2 affineApply(const Affine& m, Point2 p) {
    return {(m.a * p.x + m.c * p.y) + m.tx, (m.b * p.x + m.d * p.y) + m.ty};
}

Affine invertAffine(const Affine& m) {
    const float det = m.a * m.d - m.b * m.c;
    if (det == 0.0f) return makeIdentityAffine();
    const float inv = 1.0f / det;
    Affine r;
    r.a = m.d * inv;
    r.b = (-m.b) * inv;
    r.c = (-m.c) * inv;
    r.d = m.a * inv;
    r.tx = -(r.a * m.tx + r.c * m.ty);
    r.ty = -(r.b * m.tx + r.d * m.ty);
    return r;
}

namespace transform {

Affine localMatrix(SlotReader& reader, const Path& path, const Element* element) {
    const Point2 pivot = vec2Or(reader.read(path, element, "pivot"), {0, 0});
    const Point2 scale = vec2Or(reader.read(path, element, "scale"), {1, 1});
    const float rotation = angleOf(reader.read(path, element, "rotation"));
    const Point2 position = vec2Or(reader.read(path, element, "position"), {0, 0});
    return localFrom(position, rotation, scale, pivot);
}

bool hidesItself(SlotReader& reader, const Path& path, const Element* element) {
    return hidesWith(reader.read(path, element, "visible"));
}

bool hidesWith(const Value& v) {
    return v.dtype == DType::Bool && v.shape.empty() && (v.data.size() == 0 || v.data[0] == 0);
}

Affine worldStep(const Affine& parentWorld, SlotReader& reader, const Path& path, const Element* element) {
    return affineMul(parentWorld, element ? localMatrix(reader, path, element) : makeIdentityAffine());
}

}  // namespace transform

Affine computeLocalMatrix(const Document& doc, const Path& path, double time) {
    SlotReader reader(doc, time);
    const Path element = path.elementPath();
    return transform::localMatrix(reader, element, doc.element(element));
}

Affine computeLocalMatrix(const Element& e, double time) {
    Value v;
    const Point2 pivot = ownValue(e, "pivot", time, v) ? vec2Or(v, {0, 0}) : Point2{0, 0};
    const Point2 scale = ownValue(e, "scale", time, v) ? vec2Or(v, {1, 1}) : Point2{1, 1};
    const float rotation = ownValue(e, "rotation", time, v) ? angleOf(v) : 0.0f;
    const Point2 position = ownValue(e, "position", time, v) ? vec2Or(v, {0, 0}) : Point2{0, 0};
    return localFrom(position, rotation, scale, pivot);
}

namespace {

// Calls f(element, k, hash) for each leading part of the path (its first k
// segments, k = 1 .. all of them), top first, with the element there (null
// when there is none) and the pathHash of that part; stops when f returns
// false. Each part is looked up by a hash carried on from its parent's and
// stands for itself as a view of the path, so the walk reads the path's text
// once rather than once per part.
template <class F>
void forEachAncestor(const Document& doc, const Path& path, F&& f) {
    const Document::Rep& rep = doc.r();
    uint64_t h = kPathHashSeed;
    for (size_t k = 1; k <= path.segments.size(); ++k) {
        h = pathHashStep(h, path, k - 1);
        const uint32_t* pos = rep.index.findBefore(rep.elements, PathView::prefixOf(path, k), h, rep.elements.size());
        if (!f(pos ? &rep.elements[*pos] : nullptr, k, h)) return;
    }
}

}  // namespace

Affine computeWorldMatrix(const Document& doc, const Path& path, double time) {
    SlotReader reader(doc, time);
    Affine world = makeIdentityAffine();
    forEachAncestor(doc, path, [&](const Element* e, size_t, uint64_t) {
        // A part without an element contributes the identity (multiplied
        // in, as the product is defined): nothing is read for it.
        world = e ? transform::worldStep(world, reader, e->path, e) : affineMul(world, makeIdentityAffine());
        return true;
    });
    return world;
}

bool isVisible(const Document& doc, const Path& path, double time) {
    SlotReader reader(doc, time);
    bool visible = true;
    forEachAncestor(doc, path, [&](const Element* e, size_t k, uint64_t h) {
        visible = !(e ? transform::hidesItself(reader, e->path, e)
                      : transform::hidesWith(reader.readMissing(path, k, h, "visible")));
        return visible;
    });
    return visible;
}

}  // namespace skelvane
