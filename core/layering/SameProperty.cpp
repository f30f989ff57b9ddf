/*
 * Compares two properties field by field, handing their keyframe lists to local helpers that walk
 * both lists in step and compare each double through its 64-bit pattern.
 */
#include "core/layering/SameProperty.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace skelvane {

namespace {

bool sameBits(double a, double b) noexcept { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool sameHandles(const Handles& a, const Handles& b) noexcept {
    // Sizes are compared first, so every index i below is in range on both sides.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i].first, b[i].first) || !sameBits(a[i].second, b[i].second)) return false;
    return true;
}

bool sameKeyframe(const Keyframe& a, const Keyframe& b) noexcept {
    return sameBits(a.time, b.time) && a.interp == b.interp && a.handle == b.handle && a.value == b.value &&
           sameHandles(a.left, b.left) && sameHandles(a.right, b.right);
}

bool sameSamples(const Boxed<TimeSamples>& a, const Boxed<TimeSamples>& b) noexcept {
    // A null box means no samples: two nulls are equal, a null against a box is not, and a null
    // box is never dereferenced.
    if (!a || !b) return !a && !b;
    const std::vector<Keyframe>& ka = a->keyframes;
    const std::vector<Keyframe>& kb = b->keyframes;
    if (ka.size() != kb.size()) return false;
    for (size_t i = 0; i < ka.size(); ++i)
        if (!sameKeyframe(ka[i], kb[i])) return false;
    return true;
}

}  // namespace

bool sameProperty(const Property& a, const Property& b) noexcept {
    return a.typeName == b.typeName && a.value == b.value && sameSamples(a.samples, b.samples);
}

}  // namespace skelvane
