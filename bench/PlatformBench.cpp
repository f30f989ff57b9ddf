// Benchmarks of the platform services: unmasking client frames (target: at
// least 1 GB/s), decoding a stream of frames, and a publish to 1,000
// subscribers (target: under 50 us).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bus.h"
#include "platform/WebSocketFrame.h"

namespace {

using namespace skelvane;

void BM_Unmask(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> in(n), out(n);
    for (size_t i = 0; i < n; ++i) in[i] = static_cast<unsigned char>(i * 131 + 7);
    const unsigned char key[4] = {0x37, 0xFA, 0x21, 0x3D};
    for (auto _ : state) {
        ws::unmask(out.data(), in.data(), n, key);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_Unmask)->Arg(4096)->Arg(1 << 20);

// A client frame of `n` payload bytes, masked.
std::string clientFrame(size_t n) {
    std::string f = ws::encodeFrame(std::string(n, 'x'), ws::kBinary);
    const size_t header = f.size() - n;
    f[1] = static_cast<char>(f[1] | 0x80);
    f.insert(header, "\x01\x02\x03\x04", 4);
    return f;
}

// Decoding 64 frames of the given size pushed at once.
void BM_DecodeFrames(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::string stream;
    for (int i = 0; i < 64; ++i) stream += clientFrame(n);
    std::string payload;
    for (auto _ : state) {
        ws::FrameDecoder d;
        d.push(stream.data(), stream.size());
        uint8_t op = 0;
        int code = 0;
        while (d.next(op, payload, code) == ws::FrameDecoder::kMessage) benchmark::DoNotOptimize(payload.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_DecodeFrames)->Arg(100)->Arg(16384);

void BM_PublishTo1kSubscribers(benchmark::State& state) {
    events::Bus bus;
    std::vector<events::Subscription> subs;
    uint64_t delivered = 0;
    for (int i = 0; i < 1000; ++i)
        subs.push_back(bus.subscribe(events::Topic{events::Channel{1}, "/ui"}, [&](const events::Topic&) { ++delivered; }));
    const events::Topic topic{events::Channel{1}, "/ui/list/3"};
    for (auto _ : state) bus.publish(topic);
    benchmark::DoNotOptimize(delivered);
}
BENCHMARK(BM_PublishTo1kSubscribers)->Unit(benchmark::kMicrosecond);

}  // namespace
