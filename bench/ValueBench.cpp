/*
 * Benchmarks building a Value from floats, strings, a 32-float array and lists of floats, float
 * pairs and int64s, then Value::lerp over vectors of Float32, Float16 and Float64 elements and
 * over two Values of different lengths. Each loop passes its result to DoNotOptimize so the work
 * is kept, and the list and lerp rows report items per second so their small and large arguments
 * compare per element.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/model/Value.h"

namespace skelvane {
namespace {

void BM_ValueFloatScalar(benchmark::State& state) {
    float x = 1.5f;
    for (auto _ : state) {
        Value v(x);
        benchmark::DoNotOptimize(v);
        // x changes on each pass, so the Value is built from a fresh input rather than one
        // constant the loop could fold away.
        x += 1.0f;
    }
}
BENCHMARK(BM_ValueFloatScalar);

void BM_ValueFloat3(benchmark::State& state) {
    for (auto _ : state) {
        Value v(1.f, 2.f, 3.f);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ValueFloat3);

void BM_ValueMatrix(benchmark::State& state) {
    for (auto _ : state) {
        Value v(1.f, 0.f, 0.f, 1.f, 10.f, 20.f);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ValueMatrix);

void BM_ValueString(benchmark::State& state) {
    const std::string text(size_t(state.range(0)), 'x');
    for (auto _ : state) {
        Value v(text);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ValueString)->Arg(8)->Arg(64);

void BM_ValueSpectrum(benchmark::State& state) {
    std::array<float, 32> sp{};
    for (size_t i = 0; i < sp.size(); ++i) sp[i] = float(i);
    for (auto _ : state) {
        Value v(sp);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ValueSpectrum);

void BM_ValueFloatList(benchmark::State& state) {
    const std::vector<float> xs(size_t(state.range(0)), 0.25f);
    for (auto _ : state) {
        Value v(xs);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ValueFloatList)->Arg(16)->Arg(4096);

void BM_ValuePairList(benchmark::State& state) {
    const std::vector<std::array<float, 2>> ps(size_t(state.range(0)), {1.f, 2.f});
    for (auto _ : state) {
        Value v(ps);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ValuePairList)->Arg(16)->Arg(4096);

void BM_ValueIntList(benchmark::State& state) {
    const std::vector<int64_t> xs(size_t(state.range(0)), 7);
    for (auto _ : state) {
        Value v(xs);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ValueIntList)->Arg(16)->Arg(4096);

// Two vectors of n elements of `t`, filled with distinct finite numbers.
std::pair<Value, Value> operands(DType t, size_t n) {
    // The operands are built by hand: dtype set directly, a one-dimensional shape of n, and n *
    // dtypeSize(t) raw bytes filled element by element.
    Value a, b;
    a.dtype = b.dtype = t;
    a.shape = b.shape = {uint32_t(n)};
    const size_t size = dtypeSize(t);
    a.data.resize(n * size);
    b.data.resize(n * size);
    for (size_t i = 0; i < n; ++i) {
        // The two patterns repeat with different periods, so a and b differ along the whole
        // vector; for i = 1500, x = 500 * 0.5 = 250 and y = 100 - 723 = -623.
        const float x = float(i % 1000) * 0.5f, y = 100.0f - float(i % 777);
        if (t == DType::Float32) {
            std::memcpy(&a.data[i * size], &x, size);
            std::memcpy(&b.data[i * size], &y, size);
        } else if (t == DType::Float64) {
            const double dx = x, dy = y;
            std::memcpy(&a.data[i * size], &dx, size);
            std::memcpy(&b.data[i * size], &dy, size);
        } else {
            const uint16_t hx = floatToHalfBits(x), hy = floatToHalfBits(y);
            std::memcpy(&a.data[i * size], &hx, size);
            std::memcpy(&b.data[i * size], &hy, size);
        }
    }
    return {std::move(a), std::move(b)};
}

void lerpBench(benchmark::State& state, DType t) {
    const size_t n = size_t(state.range(0));
    const auto [a, b] = operands(t, n);
    double s = 0.25;
    for (auto _ : state) {
        Value r = Value::lerp(a, b, s);
        benchmark::DoNotOptimize(r);
        // s walks 0.25, 0.375 and so on up to 1.0 in eighths; at 1.0 the test fails and s drops to
        // 0.0, so the weights cover both ends of the range.
        s = s < 1.0 ? s + 0.125 : 0.0;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(n));
    // Bytes count a single operand of n elements, not both inputs plus the result.
    state.SetBytesProcessed(state.iterations() * int64_t(n * dtypeSize(t)));
}

void BM_LerpFloat32(benchmark::State& state) { lerpBench(state, DType::Float32); }
void BM_LerpFloat16(benchmark::State& state) { lerpBench(state, DType::Float16); }
void BM_LerpFloat64(benchmark::State& state) { lerpBench(state, DType::Float64); }
BENCHMARK(BM_LerpFloat32)->Arg(1)->Arg(3)->Arg(32)->Arg(4096);
BENCHMARK(BM_LerpFloat16)->Arg(1)->Arg(3)->Arg(32)->Arg(4096);
BENCHMARK(BM_LerpFloat64)->Arg(1)->Arg(3)->Arg(32)->Arg(4096);

void BM_LerpMismatch(benchmark::State& state) {
    // a holds two floats and b three, so this row times lerp on operands whose lengths do not
    // match.
    const Value a(1.f, 2.f), b(1.f, 2.f, 3.f);
    for (auto _ : state) {
        Value r = Value::lerp(a, b, 0.5);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_LerpMismatch);

}  // namespace
}  // namespace skelvane
