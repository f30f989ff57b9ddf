// The platform C functions: SDUI channels and WebSocket framing over opaque
// handles. Every function keeps exceptions inside and reports failure by its
// result; a frame or payload is copied into its malloc block before anything
// changes state, so a failed copy loses nothing.

#include "platform/PlatformC.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/capi/CData.h"

using namespace skelvane;
using namespace skelvane::capi;

namespace {

// The bytes of a prepared frame in a new buffer, then the channel takes the
// frame's state; with no buffer the channel stays as it was.
void* sendFrame(SduiChannel& channel, SduiChannel::Frame&& frame, size_t* outLen) noexcept {
    void* block = toBuffer(frame.bytes, outLen);
    if (block) channel.commit(std::move(frame));
    return block;
}

// A payload sink that allocates the caller's byte buffer.
unsigned char* mallocSink(void* context, size_t n) {
    void* block = std::malloc(n == 0 ? 1 : n);
    *static_cast<void**>(context) = block;
    return static_cast<unsigned char*>(block);
}

}  // namespace

extern "C" {

skelvane_sdui_channel* skelvane_sdui_channel_new(const char* epoch) {
    return guarded<skelvane_sdui_channel*>(
        nullptr, [&] { return new (std::nothrow) skelvane_sdui_channel(epoch ? std::string(epoch) : std::string()); });
}

void skelvane_sdui_channel_free(skelvane_sdui_channel* channel) { delete channel; }

void* skelvane_sdui_channel_frame(skelvane_sdui_channel* channel, const skelvane_document* doc, int force_snapshot,
                                  size_t* out_len) {
    if (out_len) *out_len = 0;
    if (!channel || !doc) return nullptr;
    return guarded<void*>(nullptr, [&] {
        return sendFrame(channel->channel, channel->channel.prepareFrame(doc->doc, force_snapshot != 0), out_len);
    });
}

void* skelvane_sdui_channel_connect_frame(skelvane_sdui_channel* channel, const skelvane_document* doc,
                                          size_t* out_len) {
    if (out_len) *out_len = 0;
    if (!channel || !doc) return nullptr;
    return guarded<void*>(nullptr, [&] {
        return sendFrame(channel->channel, channel->channel.prepareConnectFrame(doc->doc), out_len);
    });
}

uint64_t skelvane_sdui_channel_rev(const skelvane_sdui_channel* channel) {
    return channel ? channel->channel.rev() : 0;
}

void* skelvane_ws_encode_frame(const void* data, size_t len, int opcode, size_t* out_len) {
    if (out_len) *out_len = 0;
    const auto payload = byteInput(data, len);
    const auto op = static_cast<uint8_t>(opcode & 0xFF);
    if (!payload || op > 15) return nullptr;
    // Header and payload go straight into the caller's block: one copy.
    unsigned char header[ws::kMaxServerHeader];
    const size_t h = ws::encodeHeader(header, len, op);
    if (len > SIZE_MAX - h) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(h + len));
    if (!block) return nullptr;
    std::memcpy(block, header, h);
    if (len > 0) std::memcpy(block + h, payload->data(), len);
    if (out_len) *out_len = h + len;
    return block;
}

skelvane_ws_decoder* skelvane_ws_decoder_new(void) { return new (std::nothrow) skelvane_ws_decoder(); }

void skelvane_ws_decoder_free(skelvane_ws_decoder* decoder) { delete decoder; }

void skelvane_ws_decoder_push(skelvane_ws_decoder* decoder, const void* data, size_t len) {
    if (!decoder || !data) return;
    try {
        decoder->decoder.push(data, len);
    } catch (...) {
        // Dropping the bytes would corrupt the stream: fail it instead.
        decoder->decoder.failStream(ws::kMessageTooBig);
    }
}

int skelvane_ws_decoder_next(skelvane_ws_decoder* decoder, int* opcode, void** payload, size_t* len) {
    if (len) *len = 0;
    if (!decoder) return 0;
    return guarded<int>(0, [&] {
        uint8_t op = 0;
        size_t n = 0;
        int closeCode = 0;
        void* block = nullptr;
        const ws::FrameDecoder::Result r = decoder->decoder.next(
            op, payload ? mallocSink : ws::FrameDecoder::Sink(nullptr), &block, n, closeCode);
        if (r == ws::FrameDecoder::kError) return -closeCode;
        if (r != ws::FrameDecoder::kMessage) return 0;
        if (opcode) *opcode = op;
        if (len) *len = n;
        if (payload) *payload = block;
        return 1;
    });
}

}  // extern "C"
