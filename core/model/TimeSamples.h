#pragma once
// Keyframes of a property: values at times, resolved by holding, linear
// blending or per-component cubic Bezier curves.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/Value.h"

namespace skelvane {

// Interpolation of the segment that starts at a keyframe. The numbers are
// stored in the file formats; readers may hold numbers outside the list,
// which resolve as Held.
enum class Interp : int32_t {
    Held = 0,
    Linear = 1,
    Bezier = 2,
};

// Handle type stored with each keyframe and written by the formats; resolving
// does not consult it.
enum class HandleType : int32_t {
    Auto = 0,
    Vector = 1,
    Aligned = 2,
    Free = 3,
};

// "held", "linear", "bezier"; empty for any other number.
std::string_view interpToken(Interp i) noexcept;
std::optional<Interp> interpFromToken(std::string_view token) noexcept;
// "auto", "vector", "aligned", "free"; empty for any other number.
std::string_view handleTypeToken(HandleType h) noexcept;
std::optional<HandleType> handleTypeFromToken(std::string_view token) noexcept;

// One (dt, dv) handle offset per value component.
using Handles = std::vector<std::pair<double, double>>;

struct Keyframe {
    double time = 0.0;
    Value value;
    Interp interp = Interp::Linear;
    HandleType handle = HandleType::Auto;
    Handles left;   // incoming handles (dt normally negative); missing = automatic
    Handles right;  // outgoing handles (dt normally positive); missing = automatic

    // Times and handles compare numerically, values exactly.
    bool operator==(const Keyframe&) const = default;
};

struct TimeSamples {
    // Strictly ascending, finite times; only set() adds keyframes.
    std::vector<Keyframe> keyframes;

    // Inserts or replaces (value and interp only) the keyframe at `time`;
    // a non-finite time is ignored.
    void set(double time, Value value, Interp interp);
    // Keyframes as a reader meets them, applied in their order as set()
    // would apply each (time, value, interp) and then, where the same index
    // of `setsHandles` is not 0, setHandles() its handle type and lists; a
    // key whose flag is 0 must hold the Auto type and no handles. The same
    // result as those calls one by one, in one sort and one merge rather
    // than one sorted insertion per key. `keys` is used up.
    void setAll(std::vector<Keyframe>& keys, const std::vector<uint8_t>& setsHandles);
    // Replaces handle type and handles of the keyframe at exactly `time`, if any.
    void setHandles(double time, HandleType handle, Handles left, Handles right);
    // Removes the keyframe at exactly `time`, if any.
    void remove(double time);
    // The value that holds at `time`: Float32 0.0 without keyframes, the end
    // values outside their range, the first keyframe's value at NaN.
    Value resolve(double time) const;

    bool empty() const noexcept { return keyframes.empty(); }
    bool operator==(const TimeSamples&) const = default;
};

}  // namespace skelvane
