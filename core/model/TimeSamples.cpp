/*
 * Keeps an animation curve as keyframes sorted by strictly ascending finite time and evaluates it
 * at any time. set, setAll, setHandles and remove each preserve that order: setAll folds duplicate
 * times and merges into the existing keys. resolve clamps to the end keys outside the range.
 * Inside the range, the left key's interp picks held, linear or Bezier. The Bezier path builds
 * control points from stored handles or from automatic handles derived from neighbouring keys,
 * then solves the time curve for its parameter, first by Newton steps and then by bisection. The
 * token functions convert the enums to and from text.
 */
#include "core/model/TimeSamples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <tuple>
#include <vector>

namespace skelvane {

// Exhaustive switch; the trailing empty view is only reached for a value outside the enumerators.
std::string_view interpToken(Interp i) noexcept {
    switch (i) {
        case Interp::Held: return "held";
        case Interp::Linear: return "linear";
        case Interp::Bezier: return "bezier";
    }
    return {};
}

// Matching is exact and case-sensitive; any other token yields nullopt.
std::optional<Interp> interpFromToken(std::string_view token) noexcept {
    if (token == "held") return Interp::Held;
    if (token == "linear") return Interp::Linear;
    if (token == "bezier") return Interp::Bezier;
    return std::nullopt;
}

std::string_view handleTypeToken(HandleType h) noexcept {
    switch (h) {
        case HandleType::Auto: return "auto";
        case HandleType::Vector: return "vector";
        case HandleType::Aligned: return "aligned";
        case HandleType::Free: return "free";
    }
    return {};
}

std::optional<HandleType> handleTypeFromToken(std::string_view token) noexcept {
    if (token == "auto") return HandleType::Auto;
    if (token == "vector") return HandleType::Vector;
    if (token == "aligned") return HandleType::Aligned;
    if (token == "free") return HandleType::Free;
    return std::nullopt;
}

namespace {

// First keyframe whose time is not less than `time`.
template <class Vec>
auto lowerBound(Vec& keys, double time) {
    // Binary search; relies on keyframes being sorted by time, which every mutator keeps.
    return std::lower_bound(keys.begin(), keys.end(), time,
                            [](const Keyframe& k, double t) { return k.time < t; });
}

// Assembles the value from n bytes, lowest first, independent of host byte order; n is 4 or 8
// here.
uint64_t loadLE(const uint8_t* p, size_t n) noexcept {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

void storeFloatLE(uint8_t* p, float f) noexcept {
    const auto bits = std::bit_cast<uint32_t>(f);
    for (size_t i = 0; i < 4; ++i) p[i] = uint8_t(bits >> (8 * i));
}

// Number of float components the Bezier solver handles per kind; 0 for kinds
// that are not solved component-wise.
size_t vectorComponents(Type kind) noexcept {
    switch (kind) {
        case Type::Float2: return 2;
        case Type::Float3: return 3;
        case Type::Matrix: return 6;
        case Type::Spectrum: return 32;
        default: return 0;
    }
}

// Reads component c of a value as a double, with the kind decided once.
// A value whose data is shorter than its kind needs reads as 0 throughout.
class ComponentReader {
public:
    // ok_ is decided once: Float needs 4 bytes, Int 8, Bool 1, and vector kinds 4 per component.
    // Other kinds get count 0, so ok_ is false and they read as 0.
    explicit ComponentReader(const Value& v) : v_(v), kind_(v.type()) {
        switch (kind_) {
            case Type::Float: ok_ = v.data.size() >= 4; break;
            case Type::Int: ok_ = v.data.size() >= 8; break;
            case Type::Bool: ok_ = !v.data.empty(); break;
            default: count_ = vectorComponents(kind_); ok_ = count_ && v.data.size() >= 4 * count_;
        }
    }
    Type kind() const noexcept { return kind_; }

    double operator()(size_t c) const noexcept {
        if (!ok_) return 0.0;
        const uint8_t* d = v_.data.data();
        switch (kind_) {
            case Type::Float: return std::bit_cast<float>(uint32_t(loadLE(d, 4)));
            case Type::Int: return double(std::bit_cast<int64_t>(loadLE(d, 8)));
            case Type::Bool: return d[0] ? 1.0 : 0.0;
            default:
                // A component index past the kind's count falls back to component 0.
                if (c >= count_) c = 0;
                return std::bit_cast<float>(uint32_t(loadLE(d + 4 * c, 4)));
        }
    }

private:
    const Value& v_;
    Type kind_;
    size_t count_ = 0;
    bool ok_ = false;
};

// Rounds half away from zero and saturates: NaN gives 0, values beyond the
// int64 range give the nearest bound.
int64_t roundToInt64(double y) noexcept {
    // 0x1p63 is 2^63, one above the int64 maximum, so r >= it saturates high; -2^63 itself is
    // representable, so only values below it saturate low.
    if (std::isnan(y)) return 0;
    const double r = std::round(y);
    if (r >= 0x1p63) return std::numeric_limits<int64_t>::max();
    if (r < -0x1p63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

struct Segment {
    const Keyframe* prev;  // keyframe before a (a itself at the start)
    const Keyframe* a;
    const Keyframe* b;
    const Keyframe* next;  // keyframe after b (b itself at the end)
};

// Value of Bezier component c at time t.
double bezierComponent(const Segment& seg, size_t c, double t, const ComponentReader& rp,
                       const ComponentReader& ra, const ComponentReader& rb,
                       const ComponentReader& rn) {
    const double t0 = seg.a->time, t1 = seg.b->time;
    const double a = ra(c), b = rb(c);
    // Equal times would divide by zero in the automatic handles and the time scaling below.
    if (t0 == t1) return a;

    double dt1, dv1, dt2, dv2;
    // A stored handle is a (time, value) offset pair per component. Without one, the automatic
    // handle spans a third of the segment with the slope from prev to b: t0 0, t1 3, a 0, b 6 and
    // prev = a give dt1 1 and dv1 2.
    if (seg.a->right.size() > c) {
        std::tie(dt1, dv1) = seg.a->right[c];
    } else {
        dt1 = (t1 - t0) / 3;
        dv1 = dt1 * (b - rp(c)) / (t1 - seg.prev->time);
    }
    if (seg.b->left.size() > c) {
        std::tie(dt2, dv2) = seg.b->left[c];
    } else {
        // b's left handle points backwards in time, so both offsets carry the negative sign; its
        // slope runs from a to next.
        const double h = (t1 - t0) / 3;
        dt2 = -h;
        dv2 = -h * (rn(c) - a) / (seg.next->time - t0);
    }

    // Time handles are kept inside the segment and shortened together when
    // they overlap, so x(s) stays monotonic; value handles are left alone.
    double x1 = std::clamp(t0 + dt1, t0, t1);
    double x2 = std::clamp(t1 + dt2, t0, t1);
    const double l1 = x1 - t0, l2 = t1 - x2;
    // Overlapping handles shrink in proportion: t0 0, t1 3, x1 2.5 and x2 0.5 give l1 + l2 = 5 >
    // 3, k = 0.6, and both x1 and x2 become 1.5.
    if (l1 + l2 > t1 - t0) {
        const double k = (t1 - t0) / (l1 + l2);
        x1 = t0 + l1 * k;
        x2 = t1 - l2 * k;
    }
    // Control values are the end values shifted by the handle value offsets.
    const double y0 = a, y1 = a + dv1, y2 = b + dv2, y3 = b;

    auto x = [&](double s) {
        const double w = 1 - s;
        return t0 * w * w * w + x1 * 3 * w * w * s + x2 * 3 * w * s * s + t1 * s * s * s;
    };
    auto dx = [&](double s) {
        const double w = 1 - s;
        return 3 * w * w * (x1 - t0) + 6 * w * s * (x2 - x1) + 3 * s * s * (t1 - x2);
    };

    // Newton starts from the linear time fraction and stops at a time error below 1e-7. It gives
    // up on a near-flat derivative or a step outside [0, 1]. Bisection then relies on x
    // increasing, which the time clamping ensures, and narrows s to 2^-32 over 32 halvings.
    double s = std::clamp((t - t0) / (t1 - t0), 0.0, 1.0);
    bool solved = false;
    for (int step = 1; step <= 8; ++step) {
        const double err = x(s) - t;
        if (std::fabs(err) < 1e-7) {
            solved = true;
            break;
        }
        const double d = dx(s);
        if (std::fabs(d) < 1e-9) break;
        s -= err / d;
        if (s < 0 || s > 1) break;
    }
    if (!solved) {
        double lo = 0, hi = 1;
        for (int i = 0; i < 32; ++i) {
            const double m = (lo + hi) / 2;
            (x(m) < t ? lo : hi) = m;
        }
        s = (lo + hi) / 2;
    }
    const double w = 1 - s;
    return y0 * w * w * w + y1 * 3 * w * w * s + y2 * 3 * w * s * s + y3 * s * s * s;
}

Value resolveBezier(const Segment& seg, double t, double u) {
    const ComponentReader ra(seg.a->value), rb(seg.b->value);
    // Keyframes of different kinds cannot be blended component by component, so linear
    // interpolation by u is used instead.
    if (ra.kind() != rb.kind()) return Value::lerp(seg.a->value, seg.b->value, u);
    const ComponentReader rp(seg.prev->value), rn(seg.next->value);
    switch (ra.kind()) {
        case Type::Float:
            return Value(float(bezierComponent(seg, 0, t, rp, ra, rb, rn)));
        case Type::Int:
            return Value(roundToInt64(bezierComponent(seg, 0, t, rp, ra, rb, rn)));
        // Bool does not interpolate; it holds a's value across the segment.
        case Type::Bool:
            return seg.a->value;
        case Type::Float2:
        case Type::Float3:
        case Type::Matrix:
        case Type::Spectrum: {
            const size_t n = vectorComponents(ra.kind());
            // The result is float32 with a's shape and n components, each solved separately with
            // the same time handles clamped per component.
            Value r;
            r.dtype = DType::Float32;
            r.shape = seg.a->value.shape;
            r.data.resize(4 * n);
            for (size_t c = 0; c < n; ++c)
                storeFloatLE(r.data.data() + 4 * c, float(bezierComponent(seg, c, t, rp, ra, rb, rn)));
            return r;
        }
        // Kinds without a component solver fall back to linear interpolation.
        default:
            return Value::lerp(seg.a->value, seg.b->value, u);
    }
}

}  // namespace

// Non-finite times are ignored, so every stored time stays finite. A key at an existing time keeps
// that key's handles and changes only its value and interp.
void TimeSamples::set(double time, Value value, Interp interp) {
    if (!std::isfinite(time)) return;
    auto it = lowerBound(keyframes, time);
    if (it != keyframes.end() && it->time == time) {
        it->value = std::move(value);
        it->interp = interp;
        return;
    }
    Keyframe k;
    k.time = time;
    k.value = std::move(value);
    k.interp = interp;
    keyframes.insert(it, std::move(k));
}

namespace {

// The finite keys sorted by time (stably: keys at one time keep their order)
// and each run at one time folded into the one keyframe that the run makes:
// the first one's time (set() keeps the time it finds), the last one's value
// and interp, and the handles of the last one that sets them (`sets` tells
// which folded keys had one).
std::vector<Keyframe> sortAndFold(std::vector<Keyframe>& keys, const std::vector<uint8_t>& setsHandles,
                                  std::vector<uint8_t>& sets) {
    std::vector<size_t> order;
    order.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        if (std::isfinite(keys[i].time)) order.push_back(i);
    // Indices are sorted rather than keys, so the keys are moved out only once. Stability makes
    // the last index of a run the key given last.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a].time < keys[b].time; });
    std::vector<Keyframe> folded;
    folded.reserve(order.size());
    sets.clear();
    for (size_t i = 0; i < order.size();) {
        size_t j = i + 1;
        while (j < order.size() && keys[order[j]].time == keys[order[i]].time) ++j;
        const size_t last = order[j - 1];
        size_t handles = last;
        bool any = false;
        // Scans the run backwards for the latest key flagged as setting handles. With flags {1, 0,
        // 0} at one time, the value comes from the third key and the handles from the first.
        for (size_t k = j; k-- > i;) {
            if (!setsHandles[order[k]]) continue;
            handles = order[k];
            any = true;
            break;
        }
        Keyframe& f = folded.emplace_back(std::move(keys[last]));
        // Times that compare equal may still differ, as -0.0 and 0.0 do; the folded key keeps the
        // first one's.
        f.time = keys[order[i]].time;
        if (handles != last) {
            f.handle = keys[handles].handle;
            f.left = std::move(keys[handles].left);
            f.right = std::move(keys[handles].right);
        }
        sets.push_back(any ? 1 : 0);
        i = j;
    }
    return folded;
}

}  // namespace

// setsHandles is read per key index. keys is consumed and left empty on every path.
void TimeSamples::setAll(std::vector<Keyframe>& keys, const std::vector<uint8_t>& setsHandles) {
    bool ordered = true;  // finite and strictly ascending: nothing to fold
    for (size_t i = 0; i < keys.size() && ordered; ++i)
        ordered = std::isfinite(keys[i].time) && (i == 0 || keys[i - 1].time < keys[i].time);
    // An empty curve with ordered input takes the vector's storage whole.
    if (ordered && keyframes.empty()) {
        keyframes = std::move(keys);
        keys.clear();
        return;
    }
    std::vector<uint8_t> foldedSets;
    // Ordered input is not folded, so folded[i] is keys[i] and sets lines up with setsHandles
    // directly.
    std::vector<Keyframe> folded = ordered ? std::move(keys) : sortAndFold(keys, setsHandles, foldedSets);
    const std::vector<uint8_t>& sets = ordered ? setsHandles : foldedSets;
    keys.clear();
    // Input made only of non-finite times leaves the curve unchanged.
    if (folded.empty()) return;
    // When every new key lies after the last existing one, appending keeps the order without a
    // merge.
    if (keyframes.empty() || keyframes.back().time < folded.front().time) {
        keyframes.reserve(keyframes.size() + folded.size());
        std::move(folded.begin(), folded.end(), std::back_inserter(keyframes));
        return;
    }
    // Two-way merge of two sorted runs. A new key at an existing time updates that keyframe in
    // place, and its handles change only when the folded key carried handles.
    std::vector<Keyframe> merged;
    merged.reserve(keyframes.size() + folded.size());
    size_t a = 0;
    for (size_t i = 0; i < folded.size(); ++i) {
        Keyframe& f = folded[i];
        while (a < keyframes.size() && keyframes[a].time < f.time) merged.push_back(std::move(keyframes[a++]));
        if (a < keyframes.size() && keyframes[a].time == f.time) {
            // set() replaces value and interp, setHandles() the handles.
            Keyframe& k = keyframes[a++];
            k.value = std::move(f.value);
            k.interp = f.interp;
            if (sets[i]) {
                k.handle = f.handle;
                k.left = std::move(f.left);
                k.right = std::move(f.right);
            }
            merged.push_back(std::move(k));
        } else {
            merged.push_back(std::move(f));
        }
    }
    while (a < keyframes.size()) merged.push_back(std::move(keyframes[a++]));
    keyframes = std::move(merged);
}

// Acts only on a keyframe at exactly this time; otherwise nothing changes.
void TimeSamples::setHandles(double time, HandleType handle, Handles left, Handles right) {
    auto it = lowerBound(keyframes, time);
    if (it == keyframes.end() || it->time != time) return;
    it->handle = handle;
    it->left = std::move(left);
    it->right = std::move(right);
}

// Removes only an exact time match; any other time is a no-op.
void TimeSamples::remove(double time) {
    auto it = lowerBound(keyframes, time);
    if (it != keyframes.end() && it->time == time) keyframes.erase(it);
}

Value TimeSamples::resolve(double time) const {
    if (keyframes.empty()) return Value();
    // NaN lies in no segment; it resolves like a time before the first key.
    if (std::isnan(time) || time <= keyframes.front().time) return keyframes.front().value;
    // With both ends handled, first < time < last, so the upper bound below is never begin or end.
    if (time >= keyframes.back().time) return keyframes.back().value;

    // b is the first key after time, so a.time <= time < b.time and u lies in [0, 1). Keys at 0, 2
    // and 4 with time 3 give a 2, b 4 and u 0.5.
    const auto bIt = std::upper_bound(keyframes.begin(), keyframes.end(), time,
                                      [](double t, const Keyframe& k) { return t < k.time; });
    const Keyframe& b = *bIt;
    const Keyframe& a = *(bIt - 1);
    const double u = (time - a.time) / (b.time - a.time);
    // The left key's interp governs the whole segment up to b.
    switch (a.interp) {
        case Interp::Linear:
            return Value::lerp(a.value, b.value, u);
        case Interp::Bezier: {
            // At the curve's ends, prev and next fall back to a and b, so automatic handles there
            // use the segment's own slope.
            const Segment seg{bIt - 1 == keyframes.begin() ? &a : &*(bIt - 2), &a, &b,
                              bIt + 1 == keyframes.end() ? &b : &*(bIt + 1)};
            return resolveBezier(seg, time, u);
        }
        // Held, and any other interp, keeps a's value until b's time.
        default:
            return a.value;
    }
}

}  // namespace skelvane
