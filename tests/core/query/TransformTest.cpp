/*
 * Checks the 2D affine helpers and the transform queries built on them. A document is built with
 * append and set, and sometimes connect and addGlobLink. The queries are computeLocalMatrix, which
 * reads position, rotation, pivot and scale at a time, computeWorldMatrix, which composes local
 * matrices along every ancestor of a path, and isVisible, which lets a false visible on the
 * element or an ancestor hide it. Matrices are compared field by field against literal Affine
 * values. The deep-path test runs the world and visibility walks over a 160,000-segment path.
 */
#include "core/query/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "core/model/Document.h"
#include "core/model/TimeSamples.h"
#include "tests/support/Values.h"

namespace skelvane {

// Lets failing EXPECT_EQ checks and the streamed case messages print an Affine as its six fields
// in the order a, b, c, d, tx, ty.
std::ostream& operator<<(std::ostream& os, const Affine& m) {
    return os << "{" << m.a << ", " << m.b << ", " << m.c << ", " << m.d << ", " << m.tx << ", " << m.ty << "}";
}

namespace {

Path P(const char* text) { return Path(text); }
// Expected result for identity products, for singular inverses and for elements whose transform
// properties are absent or unusable.
const Affine kIdentity{1, 0, 0, 1, 0, 0};

// ---------------------------------------------------------------------------
// Matrix operations

TEST(Affine, ProductAppliesTheRightFactorFirst) {
    const Affine scale{2, 0, 0, 3, 0, 0};
    const Affine shift{1, 0, 0, 1, 5, 7};
    EXPECT_EQ(makeIdentityAffine(), kIdentity);
    // The right factor acts first, so the scale leaves the shift untouched at (5, 7). In the
    // reverse order the shift itself is scaled, giving (5*2, 7*3) = (10, 21).
    EXPECT_EQ(affineMul(shift, scale), (Affine{2, 0, 0, 3, 5, 7}));
    EXPECT_EQ(affineMul(scale, shift), (Affine{2, 0, 0, 3, 10, 21}));
    // The point (1, 1) is first scaled to (2, 3) and then shifted by (5, 7), giving (7, 10).
    EXPECT_EQ(affineApply(affineMul(shift, scale), {1, 1}), (Point2{7, 10}));
    const Affine shear{1, 2, 3, 4, 5, 6};
    // Fields a and b form the first column and c and d the second: x' = 1*1 + 3*10 + 5 = 36 and y'
    // = 2*1 + 4*10 + 6 = 48.
    EXPECT_EQ(affineApply(shear, {1, 10}), (Point2{36, 48}));
    EXPECT_EQ(affineMul(shear, kIdentity), shear);
}

TEST(Affine, InverseUndoesTheMatrixOrIsTheIdentityWhenSingular) {
    struct Case {
        Affine m;
        Affine inverse;
    };
    // The singular cases have determinant a*d - b*c equal to zero: 0*1 - 0*0, -0.0*1 (negative
    // zero compares equal to zero) and 1*4 - 2*2.
    const Case cases[] = {
        {{2, 0, 0, 2, 6, 8}, {0.5f, 0, 0, 0.5f, -3, -4}},
        {{0, 1, -1, 0, 3, 0}, {0, -1, 1, 0, 0, 3}},
        {{0, 0, 0, 1, 4, 4}, kIdentity},  // scale (0, 1)
        {{-0.0f, 0, 0, 1, 4, 4}, kIdentity},
        {{1, 2, 2, 4, 0, 0}, kIdentity},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(invertAffine(c.m), c.inverse) << c.m;
        // The round trip is checked only for invertible matrices, because a singular matrix
        // inverts to the identity and its product with that identity is the matrix itself.
        if (!(c.inverse == kIdentity)) {
            EXPECT_EQ(affineMul(invertAffine(c.m), c.m), kIdentity) << c.m;
        }
    }
    // An element scaled to nothing along x has no inverse.
    Document d;
    ElementHandle flat = d.append(P("/flat"), "t");
    flat.set("scale", Value(0.0f, 1.0f));
    flat.set("position", Value(4.0f, 4.0f));
    // The local matrix with scale (0, 1) has determinant 0, so the world matrix read from the
    // document is also inverted to the identity.
    EXPECT_EQ(invertAffine(computeWorldMatrix(d, P("/flat"), 0.0)), kIdentity);
    // A NaN determinant is not zero: the NaN goes through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The singular check compares the determinant with zero, and NaN compares unequal to zero, so
    // the division runs and a comes out NaN.
    EXPECT_TRUE(std::isnan(invertAffine({nan, 0, 0, 1, 0, 0}).a));
}

// ---------------------------------------------------------------------------
// Local and world matrices

TEST(WorldMatrix, ChildPositionUnderScaledParent) {
    Document d;
    d.append(P("/p"), "t").set("scale", Value(2.0f, 2.0f));
    d.append(P("/p/c"), "t").set("position", Value(3.0f, 4.0f));
    const Affine world = computeWorldMatrix(d, P("/p/c"), 0.0);
    // The parent's scale of 2 multiplies the child's translation (3, 4) to give (6, 8), and it
    // also sets the diagonal to 2.
    EXPECT_EQ(world, (Affine{2, 0, 0, 2, 6, 8}));
    EXPECT_EQ(invertAffine(world), (Affine{0.5f, 0, 0, 0.5f, -3, -4}));
    // Only the element part of a property path is used, and the local matrix leaves out the
    // parent's scale.
    EXPECT_EQ(computeLocalMatrix(d, P("/p/c.anything"), 0.0), (Affine{1, 0, 0, 1, 3, 4}));
    // The root path has no element, so it contributes only the identity.
    EXPECT_EQ(computeWorldMatrix(d, P("/"), 0.0), kIdentity);
    // A path without an element counts as the identity; the chain goes on.
    EXPECT_EQ(computeWorldMatrix(d, P("/p/gone/c"), 0.0), (Affine{2, 0, 0, 2, 0, 0}));
}

TEST(WorldMatrix, RotationTurnsAboutThePivot) {
    Document d;
    ElementHandle r = d.append(P("/r"), "t");
    r.set("pivot", Value(1.0f, 0.0f));
    r.set("rotation", Value(std::numbers::pi_v<float> / 2));
    // This is a quarter turn about the pivot (1, 0). The point (2, 0) is offset (1, 0) from the
    // pivot, turns to offset (0, 1) and lands at (1, 1). The point (1, 1) has offset (0, 1), turns
    // to (-1, 0) and lands at (0, 0). The pivot itself stays fixed.
    const Affine m = computeWorldMatrix(d, P("/r"), 0.0);
    struct Case {
        Point2 in, out;
    };
    for (const Case& c : {Case{{1, 0}, {1, 0}}, Case{{2, 0}, {1, 1}}, Case{{1, 1}, {0, 0}}}) {
        const Point2 p = affineApply(m, c.in);
        // The float value of pi/2 has a cosine that is not exactly zero, so the results are
        // compared with a tolerance.
        EXPECT_NEAR(p.x, c.out.x, 1e-6) << c.in.x << "," << c.in.y;
        EXPECT_NEAR(p.y, c.out.y, 1e-6) << c.in.x << "," << c.in.y;
    }
}

TEST(LocalMatrix, PropertiesOfAnotherKindTakeTheirDefaults) {
    struct Case {
        const char* name;
        Value value;
    };
    // Each case has the wrong dtype, the wrong component count, too few bytes or text, so each
    // property falls back to its default and the local matrix stays the identity.
    const Case cases[] = {
        {"rotation", Value(1.0)},  // float64
        {"rotation", Value(int64_t{1})},
        {"rotation", test::rawScalar(DType::Float16, {0x00, 0x3c})},
        {"position", Value(1.0f, 2.0f, 3.0f)},
        {"position", test::valueOf(DType::Float64, {2}, test::bytesOf({1.0, 2.0}))},
        {"position", test::valueOf(DType::Float32, {2}, test::bytesOf({1.0f}))},  // bytes missing
        {"scale", Value(3.0f)},
        {"pivot", Value(std::vector<float>{1, 2, 3, 4})},
        {"position", Value("1 2")},
    };
    for (const Case& c : cases) {
        Document d;
        d.append(P("/e"), "t").set(c.name, c.value);
        EXPECT_EQ(computeLocalMatrix(d, P("/e"), 0.0), kIdentity) << c.name;
        // The overload that takes the element must apply the same fallback as the overload that
        // takes the document.
        EXPECT_EQ(computeLocalMatrix(*d.element(P("/e")), 0.0), kIdentity) << c.name;
    }
    EXPECT_EQ(computeLocalMatrix(Document(), P("/missing"), 0.0), kIdentity);
}

TEST(LocalMatrix, KeyframedPositionIsReadAtTheTime) {
    Document d;
    d.append(P("/k"), "t");
    TimeSamples s;
    // The two linear keys put x at 0 at time 0 and at 10 at time 1.
    s.set(0.0, Value(0.0f, 0.0f), Interp::Linear);
    s.set(1.0, Value(10.0f, 0.0f), Interp::Linear);
    d.element(P("/k"))->properties["position"].samples = s;
    for (double t : {0.5, 2.0}) {
        // At time 0.5 the value is halfway, 5. At time 2.0, past the last key, it holds at 10.
        const float x = t < 1 ? 5.0f : 10.0f;
        EXPECT_EQ(computeWorldMatrix(d, P("/k"), t).tx, x) << t;
        EXPECT_EQ(computeLocalMatrix(*d.element(P("/k")), t).tx, x) << t;
    }
}

// The document-based reads go one connection hop deep; the element-based one
// reads the element's own properties only.
TEST(LocalMatrix, FedSlotsTakeTheSourceValue) {
    Document d;
    d.append(P("/src"), "t").set("position", Value(7.0f, 9.0f));
    d.append(P("/dst"), "t").set("position", Value(1.0f, 1.0f));
    d.append(P("/glob"), "t");
    d.connect(P("/src.position"), P("/dst.position"));
    d.addGlobLink(P("/src.position"), "/gl*.position");
    // The connection overrides /dst's own (1, 1) with the source's (7, 9). The glob pattern
    // "/gl*.position" matches /glob.position, which has no value of its own.
    EXPECT_EQ(computeWorldMatrix(d, P("/dst"), 0.0), (Affine{1, 0, 0, 1, 7, 9}));
    EXPECT_EQ(computeWorldMatrix(d, P("/glob"), 0.0), (Affine{1, 0, 0, 1, 7, 9}));
    // The element overload does not follow the connection, so it keeps /dst's own (1, 1).
    EXPECT_EQ(computeLocalMatrix(*d.element(P("/dst")), 0.0), (Affine{1, 0, 0, 1, 1, 1}));
}

// ---------------------------------------------------------------------------
// Visibility

TEST(Visibility, OnlyABoolFalseOnTheElementOrAnAncestorHides) {
    struct Case {
        const char* what;
        Value parentVisible;
        bool expected;
    };
    // Only a Bool-typed scalar hides, including a Bool with no byte, which counts as false. Zero
    // numbers, the text "false" and a one-element bool array all leave the element visible.
    const Case cases[] = {
        {"bool false", Value(false), false},
        {"bool without a byte", test::rawScalar(DType::Bool, {}), false},
        {"bool true", Value(true), true},
        {"int 0", Value(int64_t{0}), true},
        {"float 0", Value(0.0f), true},
        {"text false", Value("false"), true},
        {"bool array", test::valueOf(DType::Bool, {1}, {0}), true},
    };
    for (const Case& c : cases) {
        Document d;
        d.append(P("/p"), "t").set("visible", c.parentVisible);
        d.append(P("/p/c"), "t").set("visible", Value(true));
        // The child's own visible true does not override a hiding ancestor.
        EXPECT_EQ(isVisible(d, P("/p/c"), 0.0), c.expected) << c.what;
        EXPECT_EQ(isVisible(d, P("/p"), 0.0), c.expected) << c.what;
    }
    Document d;
    d.append(P("/p"), "t");
    d.append(P("/p/c"), "t").set("visible", Value(false));
    // Hiding passes from ancestors down to descendants and never up, so the hidden child leaves /p
    // visible.
    EXPECT_TRUE(isVisible(d, P("/p"), 0.0));
    EXPECT_FALSE(isVisible(d, P("/p/c"), 0.0));
    // A path with no element under the hidden /p/c is still hidden by that ancestor.
    EXPECT_FALSE(isVisible(d, P("/p/c/missing"), 0.0));
    EXPECT_TRUE(isVisible(d, P("/"), 0.0));
    d.append(P("/src"), "t").set("visible", Value(false));
    d.connect(P("/src.visible"), P("/p.visible"));
    // The connection feeds false into /p.visible, which hides /p even though /p sets no visible of
    // its own.
    EXPECT_FALSE(isVisible(d, P("/p"), 0.0));
}

// ---------------------------------------------------------------------------
// Deep paths

// A path 160,000 segments deep with elements only at its top and bottom:
// each ancestor was built and hashed anew (quadratic in the depth); the walk
// now carries the hash from parent to child and builds nothing.
TEST(Visibility, DeepPathsWalkTheirAncestorsOnce) {
    constexpr size_t kDepth = 160000;
    std::vector<std::string> segments(kDepth, "a");
    const Path deep(segments, std::nullopt);
    segments.pop_back();
    // above is the deep path minus its last segment. Of all its ancestors, only /a and /a/a have
    // elements.
    const Path above(segments, std::nullopt);
    // Both runs expect the same results, so the connection and glob link added in the second run
    // must not change either walk.
    for (bool linked : {false, true}) {
        Document d;
        d.append(P("/a"), "t").set("position", Value(1.0f, 0.0f));
        d.append(P("/a/a"), "t").set("position", Value(2.0f, 0.0f));
        ElementHandle bottom = d.append(deep, "t");
        bottom.set("position", Value(4.0f, 0.0f));
        bottom.set("visible", Value(false));
        if (linked) {
            // A connection and a glob link that feed neither path.
            d.append(P("/b"), "t").set("visible", Value(false));
            d.connect(P("/b.visible"), P("/a.scale"));
            d.addGlobLink(P("/b.visible"), "/b/*.visible");
        }
        // The translations sum along the chain, 1 + 2 + 4 = 7. Above the bottom element the sum is
        // 1 + 2 = 3, because the missing middle elements contribute the identity.
        EXPECT_EQ(computeWorldMatrix(d, deep, 0.0), (Affine{1, 0, 0, 1, 7, 0})) << linked;
        EXPECT_EQ(computeWorldMatrix(d, above, 0.0), (Affine{1, 0, 0, 1, 3, 0})) << linked;
        EXPECT_FALSE(isVisible(d, deep, 0.0)) << linked;
        // The hidden bottom element is a descendant of above, not an ancestor, so it does not hide
        // above.
        EXPECT_TRUE(isVisible(d, above, 0.0)) << linked;
    }
}

}  // namespace
}  // namespace skelvane
