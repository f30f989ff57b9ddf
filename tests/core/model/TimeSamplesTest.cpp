/*
 * Tests TimeSamples, a list of keyframes kept in time order, each with a value, an interpolation,
 * a handle type and left and right handles, which resolve() turns into a Value at any time. set
 * replaces the value and interpolation at an existing time but keeps its handles, setHandles and
 * remove act only on exact times, and setAll must match calling set and setHandles key by key.
 * Outside the key range resolve holds the end values, each segment uses its left key's
 * interpolation, and Bezier blends numbers per component with automatic or explicit handles. For
 * int64 the Bezier result is rounded and saturated, and values of different kinds hold the first
 * value.
 */
#include "core/model/TimeSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

using namespace skelvane;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Keys at times 0 and 1, so resolve(t) reads t as the fraction of the segment.
TimeSamples twoKeys(Value a, Value b, Interp interp) {
    TimeSamples ts;
    ts.set(0.0, std::move(a), interp);
    ts.set(1.0, std::move(b), interp);
    return ts;
}

// Records a failure, without stopping the test, unless v is a float32 scalar, then returns its
// value.
float floatOf(const Value& v) {
    EXPECT_EQ(v.dtype, DType::Float32);
    EXPECT_TRUE(v.shape.empty());
    return v.asFloat();
}

int64_t intOf(const Value& v) {
    EXPECT_EQ(v.dtype, DType::Int64);
    EXPECT_TRUE(v.shape.empty());
    int64_t i = 0;
    // Reads the raw bytes only when exactly eight are there; any other size gives 0.
    if (v.data.size() == 8) std::memcpy(&i, v.data.data(), 8);
    return i;
}

std::vector<float> floatsOf(const Value& v) {
    EXPECT_EQ(v.dtype, DType::Float32);
    // The count comes from the byte count at four bytes per float, whatever the shape says.
    std::vector<float> out(v.data.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), v.data.data(), v.data.size());
    return out;
}

}  // namespace

// Tokens are lower case and matched with case; an Interp number without a name gives an empty
// token, and unknown text gives a result that tests false.
TEST(TimeSamples, Tokens) {
    EXPECT_EQ(interpToken(Interp::Held), "held");
    EXPECT_EQ(interpToken(Interp::Linear), "linear");
    EXPECT_EQ(interpToken(Interp::Bezier), "bezier");
    EXPECT_EQ(interpToken(static_cast<Interp>(3)), "");
    EXPECT_EQ(interpFromToken("bezier"), Interp::Bezier);
    EXPECT_FALSE(interpFromToken("Bezier"));
    EXPECT_EQ(handleTypeToken(HandleType::Auto), "auto");
    EXPECT_EQ(handleTypeToken(HandleType::Vector), "vector");
    EXPECT_EQ(handleTypeToken(HandleType::Aligned), "aligned");
    EXPECT_EQ(handleTypeToken(HandleType::Free), "free");
    EXPECT_EQ(handleTypeFromToken("aligned"), HandleType::Aligned);
    EXPECT_FALSE(handleTypeFromToken("smooth"));
}

TEST(TimeSamples, SetKeepsOrderAndReplacesInPlace) {
    TimeSamples ts;
    ts.set(1.0, Value(1.0f), Interp::Linear);
    ts.set(0.0, Value(0.0f), Interp::Bezier);
    ASSERT_EQ(ts.keyframes.size(), 2u);
    EXPECT_EQ(ts.keyframes[0].time, 0.0);
    EXPECT_EQ(ts.keyframes[1].time, 1.0);
    // A new key starts with Auto handles and no explicit left or right entries.
    EXPECT_EQ(ts.keyframes[0].handle, HandleType::Auto);
    EXPECT_TRUE(ts.keyframes[0].left.empty());
    EXPECT_TRUE(ts.keyframes[0].right.empty());

    const Handles left{{-0.25, 1.0}}, right{{0.25, -1.0}, {0.5, 2.0}};
    ts.setHandles(1.0, HandleType::Free, left, right);
    // Setting time 1 again replaces its value, even with another type, and its interpolation, but
    // keeps the handles set just before.
    ts.set(1.0, Value(int64_t(7)), Interp::Held);
    ASSERT_EQ(ts.keyframes.size(), 2u);
    const Keyframe& k = ts.keyframes[1];
    EXPECT_EQ(k.value, Value(int64_t(7)));
    EXPECT_EQ(k.interp, Interp::Held);
    EXPECT_EQ(k.handle, HandleType::Free);
    EXPECT_EQ(k.left, left);
    EXPECT_EQ(k.right, right);

    // -0.0 is the same time as 0.0.
    ts.set(-0.0, Value(3.0f), Interp::Linear);
    ASSERT_EQ(ts.keyframes.size(), 2u);
    EXPECT_EQ(ts.keyframes[0].value, Value(3.0f));

    // A time between the two keys is inserted in order.
    ts.set(0.5, Value(9.0f), Interp::Linear);
    ASSERT_EQ(ts.keyframes.size(), 3u);
    EXPECT_EQ(ts.keyframes[1].time, 0.5);
}

TEST(TimeSamples, SetIgnoresNonFiniteTimes) {
    TimeSamples ts = twoKeys(Value(0.0f), Value(10.0f), Interp::Linear);
    const TimeSamples before = ts;
    // NaN and both infinities leave the samples as they were, so no key gets a time that is not
    // finite.
    for (double t : {kNaN, kInf, -kInf}) ts.set(t, Value(5.0f), Interp::Held);
    EXPECT_EQ(ts, before);
}

TEST(TimeSamples, SetHandlesAndRemoveActOnExactTimesOnly) {
    TimeSamples ts = twoKeys(Value(0.0f), Value(10.0f), Interp::Linear);
    const TimeSamples before = ts;
    // There is no key at 0.5, so setHandles adds none; remove likewise ignores a missing time and
    // NaN.
    ts.setHandles(0.5, HandleType::Vector, {{1, 1}}, {{1, 1}});
    EXPECT_EQ(ts, before);
    ts.remove(0.5);
    EXPECT_EQ(ts, before);
    ts.remove(kNaN);
    EXPECT_EQ(ts, before);
    ts.remove(0.0);
    ASSERT_EQ(ts.keyframes.size(), 1u);
    EXPECT_EQ(ts.keyframes[0].time, 1.0);
}

TEST(TimeSamples, ResolveWithoutOrWithOneKeyframe) {
    TimeSamples ts;
    // With no keys resolve gives a default Value; with one key it gives that value at any time,
    // NaN and infinities included.
    EXPECT_EQ(ts.resolve(0.0), Value());
    EXPECT_EQ(ts.resolve(kNaN), Value());
    ts.set(3.0, Value("text"), Interp::Bezier);
    for (double t : {-1e300, 0.0, 3.0, 5.0, kNaN, kInf, -kInf}) EXPECT_EQ(ts.resolve(t), Value("text"));
}

TEST(TimeSamples, ResolveLinearAndHeld) {
    struct Case { double t; float linear; float held; };
    // Linear at 0.25 gives 0 + 0.25 * (10 - 0) = 2.5; held keeps 0 until t reaches 1; both give
    // the end value beyond either end.
    const Case cases[] = {
        {-1.0, 0.0f, 0.0f}, {-kInf, 0.0f, 0.0f}, {0.0, 0.0f, 0.0f},   {0.25, 2.5f, 0.0f},
        {0.5, 5.0f, 0.0f},  {0.999, 9.99f, 0.0f}, {1.0, 10.0f, 10.0f}, {2.0, 10.0f, 10.0f},
        {kInf, 10.0f, 10.0f},
    };
    const TimeSamples lin = twoKeys(Value(0.0f), Value(10.0f), Interp::Linear);
    const TimeSamples held = twoKeys(Value(0.0f), Value(10.0f), Interp::Held);
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(floatOf(lin.resolve(c.t)), c.linear) << c.t;
        EXPECT_EQ(floatOf(held.resolve(c.t)), c.held) << c.t;
    }
}

TEST(TimeSamples, InnerKeyStartsItsSegment) {
    TimeSamples ts;
    ts.set(0.0, Value(0.0f), Interp::Held);
    ts.set(1.0, Value(10.0f), Interp::Linear);
    ts.set(2.0, Value(20.0f), Interp::Linear);
    ts.set(3.0, Value(30.0f), static_cast<Interp>(7));  // unknown numbers hold
    ts.set(4.0, Value(40.0f), Interp::Linear);
    // [0, 1) holds 0 because key 0 is Held; [1, 2) blends 10 to 20, so 1.5 gives 15; [3, 4) holds
    // 30 under the unknown number 7.
    EXPECT_EQ(floatOf(ts.resolve(0.5)), 0.0f);
    EXPECT_EQ(floatOf(ts.resolve(1.0)), 10.0f);
    EXPECT_FLOAT_EQ(floatOf(ts.resolve(1.5)), 15.0f);
    EXPECT_EQ(floatOf(ts.resolve(2.0)), 20.0f);
    EXPECT_EQ(floatOf(ts.resolve(3.5)), 30.0f);
}

TEST(TimeSamples, ResolveAtNaNGivesFirstValue) {
    for (Interp i : {Interp::Held, Interp::Linear, Interp::Bezier}) {
        TimeSamples ts;
        ts.set(0.0, Value(1.0f), i);
        ts.set(1.0, Value(2.0f), i);
        ts.set(2.0, Value(3.0f), i);
        // NaN of either sign gives the first key's value for each interpolation.
        EXPECT_EQ(ts.resolve(kNaN), Value(1.0f));
        EXPECT_EQ(ts.resolve(-kNaN), Value(1.0f));
    }
}

TEST(TimeSamples, BezierAutomaticHandlesTwoKeys) {
    const TimeSamples ts = twoKeys(Value(0.0f), Value(10.0f), Interp::Bezier);
    // With automatic handles the curve from 0 to 10 is a straight line, so 0.25 gives 2.5 and 0.9
    // gives 9.
    EXPECT_NEAR(floatOf(ts.resolve(0.5)), 5.0f, 1e-5);
    EXPECT_NEAR(floatOf(ts.resolve(0.25)), 2.5f, 1e-5);
    EXPECT_NEAR(floatOf(ts.resolve(0.9)), 9.0f, 1e-5);
}

TEST(TimeSamples, BezierAutomaticHandlesUseNeighbours) {
    TimeSamples ts;
    ts.set(0.0, Value(0.0f), Interp::Bezier);
    ts.set(1.0, Value(10.0f), Interp::Bezier);
    ts.set(2.0, Value(0.0f), Interp::Bezier);
    // Slope at the middle key is (0 - 0) / 2 = 0; one-sided 10 at both ends.
    EXPECT_FLOAT_EQ(floatOf(ts.resolve(0.5)), 6.25f);
    EXPECT_FLOAT_EQ(floatOf(ts.resolve(1.5)), 6.25f);

    // A neighbour of another kind is read as a component too: bool true is 1.
    TimeSamples mixed;
    mixed.set(-1.0, Value(true), Interp::Held);
    mixed.set(0.0, Value(0.0f), Interp::Bezier);
    mixed.set(1.0, Value(10.0f), Interp::Bezier);
    // dv1 = (1/3) * (10 - 1) / 2 = 1.5, dv2 = -(1/3) * 10 = -10/3.
    EXPECT_FLOAT_EQ(floatOf(mixed.resolve(0.5)), 4.3125f);
}

TEST(TimeSamples, BezierInt) {
    const TimeSamples ts = twoKeys(Value(int64_t(0)), Value(int64_t(4)), Interp::Bezier);
    // The straight curve from 0 to 4 gives 2.0, 1.0, 2.4 and 2.8 at these times, rounded to the
    // nearest int64.
    EXPECT_EQ(intOf(ts.resolve(0.5)), 2);
    EXPECT_EQ(intOf(ts.resolve(0.25)), 1);
    EXPECT_EQ(intOf(ts.resolve(0.6)), 2);
    EXPECT_EQ(intOf(ts.resolve(0.7)), 3);
}

TEST(TimeSamples, BezierIntRoundsHalfAwayFromZero) {
    // Flat value handles make the curve value exactly 2.5 (or -2.5) at s = 0.5.
    for (int64_t b : {int64_t(5), int64_t(-5)}) {
        TimeSamples ts = twoKeys(Value(int64_t(0)), Value(b), Interp::Bezier);
        ts.setHandles(0.0, HandleType::Free, {}, {{1.0 / 3, 0.0}});
        ts.setHandles(1.0, HandleType::Free, {{-1.0 / 3, 0.0}}, {});
        // The points 0, 0, 5, 5 weighted 1/8, 3/8, 3/8, 1/8 give 2.5, which rounds to 3 (and -2.5
        // to -3).
        EXPECT_EQ(intOf(ts.resolve(0.5)), b > 0 ? 3 : -3);
    }
}

TEST(TimeSamples, BezierIntSaturates) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    struct Case { double dv; int64_t expect; };
    // The handle's value dv weighs 3/8 at s = 0.5, so 1e300 or an infinity goes past int64 and
    // clamps to a limit; NaN gives 0.
    const Case cases[] = {{1e300, kMax}, {-1e300, kMin}, {kInf, kMax}, {-kInf, kMin}, {kNaN, 0}};
    for (const auto& c : cases) {
        TimeSamples ts = twoKeys(Value(int64_t(0)), Value(int64_t(0)), Interp::Bezier);
        ts.setHandles(0.0, HandleType::Free, {}, {{1.0 / 3, c.dv}});
        EXPECT_EQ(intOf(ts.resolve(0.5)), c.expect) << c.dv;
    }
    // int64 max converts to 2^63 as a double, which lies beyond the range.
    const TimeSamples top = twoKeys(Value(kMax), Value(kMax), Interp::Bezier);
    EXPECT_EQ(intOf(top.resolve(0.5)), kMax);
    const TimeSamples bottom = twoKeys(Value(kMin), Value(kMin), Interp::Bezier);
    EXPECT_EQ(intOf(bottom.resolve(0.5)), kMin);
}

TEST(TimeSamples, BezierByKind) {
    // Different kinds: the first value holds.
    const TimeSamples mismatch = twoKeys(Value(1.0f), Value(2.0f, 3.0f), Interp::Bezier);
    EXPECT_EQ(mismatch.resolve(0.5), Value(1.0f));
    const TimeSamples bools = twoKeys(Value(false), Value(true), Interp::Bezier);
    // Bool and string keys do not blend: at 0.9 the first value still holds.
    EXPECT_EQ(bools.resolve(0.9), Value(false));
    const TimeSamples strs = twoKeys(Value("a"), Value("b"), Interp::Bezier);
    EXPECT_EQ(strs.resolve(0.9), Value("a"));

    // Float arrays blend linearly.
    const TimeSamples arr = twoKeys(Value(std::vector<float>{0, 0, 0, 0}),
                                    Value(std::vector<float>{4, 8, 12, 16}), Interp::Bezier);
    const Value r = arr.resolve(0.25);
    EXPECT_EQ(r.shape, (std::vector<uint32_t>{4}));
    // A quarter of the way from zeros to {4, 8, 12, 16} is {1, 2, 3, 4}, with shape {4} kept.
    EXPECT_EQ(floatsOf(r), (std::vector<float>{1, 2, 3, 4}));
}

TEST(TimeSamples, BezierVectorsPerComponent) {
    TimeSamples ts = twoKeys(Value(0.0f, 0.0f), Value(10.0f, -4.0f), Interp::Bezier);
    Value r = ts.resolve(0.5);
    EXPECT_EQ(r.shape, (std::vector<uint32_t>{2}));
    auto f = floatsOf(r);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NEAR(f[0], 5.0f, 1e-5);
    EXPECT_NEAR(f[1], -2.0f, 1e-5);

    // An explicit handle for component 0 only; component 1 stays automatic.
    ts.setHandles(0.0, HandleType::Free, {}, {{1.0 / 3, 0.0}});
    f = floatsOf(ts.resolve(0.5));
    ASSERT_EQ(f.size(), 2u);
    // Component 0 now has points 0, 0, 20/3, 10, giving 2.5 + 1.25 = 3.75 at 0.5; component 1
    // keeps its straight line to -2.
    EXPECT_NEAR(f[0], 3.75f, 1e-5);
    EXPECT_NEAR(f[1], -2.0f, 1e-5);

    // Six floats take shape {2, 3}, which is kept, and each component moves halfway from i to i +
    // 2.
    const TimeSamples m = twoKeys(Value(0.f, 1.f, 2.f, 3.f, 4.f, 5.f),
                                  Value(2.f, 3.f, 4.f, 5.f, 6.f, 7.f), Interp::Bezier);
    r = m.resolve(0.5);
    EXPECT_EQ(r.shape, (std::vector<uint32_t>{2, 3}));
    f = floatsOf(r);
    ASSERT_EQ(f.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(f[i], float(i) + 1.0f, 1e-5);
}

TEST(TimeSamples, BezierClampsAndScalesTimeHandles) {
    TimeSamples ts = twoKeys(Value(0.0f), Value(10.0f), Interp::Bezier);
    // Clamped to the segment, the handles would put the inner time points at 1 and 0; the test
    // expects both at 0.5, each halved.
    ts.setHandles(0.0, HandleType::Free, {}, {{10.0, 0.0}});
    ts.setHandles(1.0, HandleType::Free, {{-1.0, 0.0}}, {});
    // Expected curve: x1 = x2 = 0.5, y = (0, 0, 10, 10); invert x by bisection.
    auto expected = [](double t) {
        double lo = 0, hi = 1;
        for (int i = 0; i < 200; ++i) {
            const double m = (lo + hi) / 2, w = 1 - m;
            (1.5 * w * m + m * m * m < t ? lo : hi) = m;
        }
        const double s = lo, w = 1 - s;
        return 10 * (3 * w * s * s + s * s * s);
    };
    for (double t : {0.1, 0.2, 0.5, 0.8, 0.95})
        EXPECT_NEAR(floatOf(ts.resolve(t)), expected(t), 1e-5) << t;
    // Clamped but unscaled handles (x1 = 1, x2 = 0) would give about 0.17425.
    EXPECT_NEAR(floatOf(ts.resolve(0.2)), 0.6449503, 1e-5);
}

TEST(TimeSamples, ShortDataReadsAsZero) {
    Value shortFloat;  // float32 scalar without its bytes
    shortFloat.data.clear();
    const TimeSamples a = twoKeys(shortFloat, Value(10.0f), Interp::Bezier);
    // A float32 scalar with no bytes reads as 0, so halfway to 10 gives 5.
    EXPECT_NEAR(floatOf(a.resolve(0.5)), 5.0f, 1e-5);

    Value shortVec(1.0f, 2.0f, 3.0f);
    shortVec.data.resize(8);
    const TimeSamples b = twoKeys(shortVec, Value(3.0f, 3.0f, 3.0f), Interp::Bezier);
    const auto f = floatsOf(b.resolve(0.5));
    ASSERT_EQ(f.size(), 3u);
    // With one float's bytes missing, the whole vector reads as zeros, not only its last
    // component: each component is 1.5, halfway from 0 to 3.
    for (float x : f) EXPECT_NEAR(x, 1.5f, 1e-5);

    Value shortInt(int64_t(5));
    shortInt.data.resize(3);
    const TimeSamples c = twoKeys(shortInt, Value(int64_t(4)), Interp::Bezier);
    // Three bytes of int64 read as 0, so halfway to 4 gives 2, not a value between 5 and 4.
    EXPECT_EQ(intOf(c.resolve(0.5)), 2);

    Value emptyBool(true);
    emptyBool.data.clear();
    TimeSamples d;
    d.set(-1.0, emptyBool, Interp::Held);
    d.set(0.0, Value(0.0f), Interp::Bezier);
    d.set(1.0, Value(10.0f), Interp::Bezier);
    // The byteless bool key is the left neighbour used for the automatic slope; reading it must
    // not fail.
    EXPECT_NO_FATAL_FAILURE(d.resolve(0.5));
}

// setAll gives what set() and setHandles() give one key at a time, over
// shuffled keys with repeated times (0.0 and -0.0 among them), non-finite
// times, keys that set handles and keys that do not, onto samples that are
// empty or hold keyframes already.
TEST(TimeSamples, SetAllDoesWhatSetAndSetHandlesDoInTurn) {
    // The fixed seed makes every round repeat the same way.
    std::mt19937 rng(44);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    const double times[] = {0.0, -0.0, 1.0, 2.5, -3.0, 7.0, kNaN, kInf, -kInf};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        TimeSamples start;
        // start gets up to three keys at finite times from the first six, some with Aligned
        // handles, so setAll also merges into keys already there.
        for (uint32_t i = pick(4); i > 0; --i) {
            const double t = times[pick(6)];
            start.set(t, Value(float(round)), Interp::Held);
            if (pick(2)) start.setHandles(t, HandleType::Aligned, {{-1.0, double(i)}}, {});
        }
        std::vector<Keyframe> keys;
        std::vector<uint8_t> sets;
        // Mostly ascending runs at first, so that both the merge of sorted
        // keys and the sort of unsorted ones are taken.
        const bool ascending = round % 4 == 0;
        for (uint32_t i = 0, n = pick(12); i < n; ++i) {
            Keyframe& k = keys.emplace_back();
            // Ascending rounds use -3, -2 and on; the others draw from all nine times, NaN and the
            // infinities included.
            k.time = ascending ? double(i) - 3.0 : times[pick(std::size(times))];
            k.value = Value(float(i) + 0.5f);
            k.interp = static_cast<Interp>(pick(3));
            const bool handles = pick(3) == 0;
            // sets[i] says whether key i's handles are applied; without it the handles already at
            // that time stay.
            sets.push_back(handles);
            if (handles) {
                k.handle = static_cast<HandleType>(pick(4));
                for (uint32_t h = pick(3); h > 0; --h) k.left.emplace_back(-double(h), double(i));
                for (uint32_t h = pick(3); h > 0; --h) k.right.emplace_back(double(h), double(i));
            }
        }
        // Applies each key in turn with set and, where flagged, setHandles, which setAll must
        // match.
        TimeSamples expected = start;
        for (size_t i = 0; i < keys.size(); ++i) {
            expected.set(keys[i].time, keys[i].value, keys[i].interp);
            if (sets[i]) expected.setHandles(keys[i].time, keys[i].handle, keys[i].left, keys[i].right);
        }
        TimeSamples got = start;
        got.setAll(keys, sets);
        ASSERT_EQ(got, expected);
        // == takes -0.0 for 0.0: the time kept is the first one met.
        for (size_t i = 0; i < got.keyframes.size(); ++i)
            EXPECT_EQ(std::signbit(got.keyframes[i].time), std::signbit(expected.keyframes[i].time));
    }
}

// Keys in falling time order, the later of two at one time winning.
TEST(TimeSamples, SetAllOfManyKeysInFallingOrder) {
    constexpr size_t kKeys = 100000;
    std::vector<Keyframe> keys(kKeys);
    std::vector<uint8_t> sets(kKeys, 0);
    for (size_t i = 0; i < kKeys; ++i) {
        // (kKeys - 1 - i) / 2 runs 49999, 49999, 49998 and on down to 0, 0, so each time belongs
        // to two adjacent keys.
        keys[i].time = double((kKeys - 1 - i) / 2);  // each time twice
        keys[i].value = Value(float(i));
    }
    TimeSamples ts;
    ts.setAll(keys, sets);
    // The repeated times collapse to 50000 keyframes in ascending order.
    ASSERT_EQ(ts.keyframes.size(), kKeys / 2);
    for (size_t t = 0; t < kKeys / 2; ++t) {
        ASSERT_EQ(ts.keyframes[t].time, double(t));
        // Time t is keys kKeys - 2 - 2t and kKeys - 1 - 2t: the later wins.
        ASSERT_EQ(ts.keyframes[t].value, Value(float(kKeys - 1 - 2 * t)));
    }
}
