// Fuzz target for the WebSocket frame decoder: the input (after a first byte
// that sets a chunk size) is pushed whole into one decoder and in chunks into
// another, draining after each push, and in chunks through the C functions.
// All must return the same messages and stop with the same close code; every
// message respects the limits, an error is sticky, and every message encodes
// back into a server frame that carries it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "include/skelvane/platform.h"
#include "platform/WebSocketFrame.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

inline void check(bool ok) {
    if (!ok) fail();
}

using skelvane::ws::FrameDecoder;

struct Run {
    std::vector<std::pair<uint8_t, std::string>> messages;
    int error = 0;
};

void drain(FrameDecoder& d, Run& run) {
    for (;;) {
        uint8_t op = 0;
        std::string payload;
        int code = -1;
        const FrameDecoder::Result r = d.next(op, payload, code);
        if (r == FrameDecoder::kMessage) {
            check(code == 0);
            check(op <= 2 || (op >= 8 && op <= 10));
            check(payload.size() <= (op >= 8 ? 125u : skelvane::ws::kMaxPayload));
            run.messages.emplace_back(op, std::move(payload));
            continue;
        }
        if (r == FrameDecoder::kError) {
            check(code == skelvane::ws::kProtocolError || code == skelvane::ws::kMessageTooBig);
            check(run.error == 0 || run.error == code);
            run.error = code;
            check(d.next(op, payload, code) == FrameDecoder::kError && code == run.error);
            check(d.buffered() == 0);
        } else {
            check(r == FrameDecoder::kNeedMore && code == 0);
        }
        return;
    }
}

// The same through the C functions, in chunks.
Run decodeThroughC(const uint8_t* data, size_t size, size_t chunk) {
    Run run;
    skelvane_ws_decoder* d = skelvane_ws_decoder_new();
    check(d != nullptr);
    for (size_t at = 0; at < size && run.error == 0; at += chunk) {
        skelvane_ws_decoder_push(d, data + at, size - at < chunk ? size - at : chunk);
        for (;;) {
            int op = -1;
            void* payload = nullptr;
            size_t len = 0;
            const int r = skelvane_ws_decoder_next(d, &op, &payload, &len);
            if (r == 1) {
                check(payload != nullptr);
                run.messages.emplace_back(static_cast<uint8_t>(op), std::string(static_cast<char*>(payload), len));
                skelvane_free_buffer(payload);
                continue;
            }
            check(payload == nullptr && len == 0);
            if (r < 0) {
                run.error = -r;
                check(skelvane_ws_decoder_next(d, nullptr, nullptr, nullptr) == r);
            } else {
                check(r == 0);
            }
            break;
        }
    }
    skelvane_ws_decoder_free(d);
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = data[0] % 17 + 1;
    ++data;
    --size;

    Run whole;
    FrameDecoder a;
    a.push(data, size);
    drain(a, whole);

    Run pieces;
    FrameDecoder b;
    for (size_t at = 0; at < size; at += chunk) {
        b.push(data + at, size - at < chunk ? size - at : chunk);
        drain(b, pieces);
    }
    check(whole.messages == pieces.messages);
    check(whole.error == pieces.error);

    const Run throughC = decodeThroughC(data, size, chunk);
    check(whole.messages == throughC.messages);
    check(whole.error == throughC.error);

    for (const auto& [op, payload] : whole.messages) {
        const std::string frame = skelvane::ws::encodeFrame(payload, op);
        check(frame.size() >= payload.size() + 2);
        check(static_cast<uint8_t>(frame[0]) == (0x80 | op));
        check(frame.compare(frame.size() - payload.size(), payload.size(), payload) == 0);
    }
    return 0;
}
