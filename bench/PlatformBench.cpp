// Benchmarks of the platform services: unmasking client frames (target: at
// least 1 GB/s), decoding a stream of frames, SDUI frames of a 10k-element
// interface (targets: a diff under 5 ms, a snapshot under 10 ms) and a
// publish to 1,000 subscribers (target: under 50 us).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/Document.h"
#include "platform/Bus.h"
#include "platform/Sdui.h"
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

// 100 rows of 99 labels (10k elements), each label with a text and a number.
Document interface10k() {
    Document d;
    for (int r = 0; r < 100; ++r) {
        const Path row = d.append(Path::parse("/row" + std::to_string(r)).value(), "row").path;
        for (int i = 0; i < 99; ++i) {
            ElementHandle label = d.append(row.child("label" + std::to_string(i)), "label");
            label.set("text", Value(std::string("item ") + std::to_string(i)));
            label.set("n", Value(int64_t{i}));
        }
    }
    return d;
}

// A diff frame after one property changed. The change itself (which
// detaches the caller's document from the one the channel holds) is not timed.
void BM_SduiDiffFrame(benchmark::State& state) {
    Document doc = interface10k();
    SduiChannel channel("bench");
    channel.frame(doc, false);
    const Path at = Path::parse("/row50/label7").value();
    int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ElementHandle{&doc, at}.set("n", Value(++n));
        state.ResumeTiming();
        benchmark::DoNotOptimize(channel.frame(doc, false));
    }
}
BENCHMARK(BM_SduiDiffFrame)->Unit(benchmark::kMillisecond);

void BM_SduiSnapshotFrame(benchmark::State& state) {
    const Document doc = interface10k();
    SduiChannel channel("bench");
    for (auto _ : state) benchmark::DoNotOptimize(channel.frame(doc, true));
}
BENCHMARK(BM_SduiSnapshotFrame)->Unit(benchmark::kMillisecond);

}  // namespace
