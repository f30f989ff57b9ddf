/*
 * Turns server payloads into unmasked WebSocket frames and decodes client frames.
 * FrameDecoder::push appends bytes to buffer_, and next parses frames from start_. It checks each
 * header before it touches the payload and reports kNeedMore until a whole frame has arrived.
 * Fragments collect in message_ until the final continuation, and fail wipes all state once,
 * leaving the error sticky.
 */
#include "platform/WebSocketFrame.h"

#include <cstring>
#include <new>

#include "core/util/Bytes.h"

namespace skelvane::ws {

namespace {

uint64_t bigEndian(const unsigned char* p, int bytes) noexcept {
    uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v = (v << 8) | p[k];
    return v;
}

// Opcodes 8 to 15 are control frames; only 8, 9 and 10 pass isKnownOpcode.
bool isControl(uint8_t opcode) noexcept { return opcode >= 8; }

bool isKnownOpcode(uint8_t opcode) noexcept {
    return opcode <= kBinary || (opcode >= kClose && opcode <= kPong);
}

// Close codes a peer may send: the defined ones (1004 to 1006 and 1015 are
// reserved for local use and never go on the wire) and the ranges left to
// libraries and applications.
bool isValidCloseCode(unsigned code) noexcept {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// The sink used by the string overload of next. When resize throws, the string is unchanged, and
// next has consumed nothing.
unsigned char* toString(void* context, size_t n) {
    auto* s = static_cast<std::string*>(context);
    s->resize(n);  // strong guarantee: unchanged when it throws
    return reinterpret_cast<unsigned char*>(s->data());
}

}  // namespace

void unmask(unsigned char* out, const unsigned char* in, size_t n, const unsigned char key[4]) noexcept {
    const uint32_t k = util::load32(key);
    // The key is repeated to fill 64 bits. Its pattern repeats every 4 bytes, so every 8-byte
    // chunk at an offset that is a multiple of 8 meets the same eight key bytes.
    const uint64_t k8 = static_cast<uint64_t>(k) | (static_cast<uint64_t>(k) << 32);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        util::store64(out + i, util::load64(in + i) ^ k8);
        util::store64(out + i + 8, util::load64(in + i + 8) ^ k8);
        util::store64(out + i + 16, util::load64(in + i + 16) ^ k8);
        util::store64(out + i + 24, util::load64(in + i + 24) ^ k8);
    }
    for (; i + 8 <= n; i += 8) util::store64(out + i, util::load64(in + i) ^ k8);
    // The tail of up to 7 bytes starts at a multiple of 8, so i & 3 still lines up with the key.
    for (; i < n; ++i) out[i] = static_cast<unsigned char>(in[i] ^ key[i & 3]);
}

size_t encodeHeader(unsigned char (&header)[kMaxServerHeader], size_t n, uint8_t opcode) noexcept {
    // 0x80 sets FIN. The mask bit in header[1] stays clear, since server frames are never masked.
    header[0] = static_cast<unsigned char>(0x80 | opcode);
    if (n <= 125) {
        header[1] = static_cast<unsigned char>(n);
        return 2;
    }
    // For example, n = 300 gives 126 followed by 0x01 0x2C (4 bytes), and n = 70000 gives 127
    // followed by an 8-byte big-endian length.
    if (n <= 65535) {
        header[1] = 126;
        header[2] = static_cast<unsigned char>(n >> 8);
        header[3] = static_cast<unsigned char>(n);
        return 4;
    }
    header[1] = 127;
    for (int k = 0; k < 8; ++k) header[2 + k] = static_cast<unsigned char>(static_cast<uint64_t>(n) >> (56 - 8 * k));
    return 10;
}

std::string encodeFrame(std::string_view payload, uint8_t opcode) {
    if (opcode > 15) return std::string();
    unsigned char header[kMaxServerHeader];
    const size_t h = encodeHeader(header, payload.size(), opcode);
    std::string frame;
    frame.reserve(h + payload.size());
    frame.append(reinterpret_cast<const char*>(header), h);
    frame.append(payload);
    return frame;
}

void FrameDecoder::push(const void* data, size_t n) {
    if (error_ != 0 || n == 0) return;
    // Written as a subtraction so buffered() + n cannot overflow.
    if (n > kMaxBuffered - buffered()) {
        failStream(kMessageTooBig);
        return;
    }
    // Consumed bytes go once they outnumber the rest, so each byte is moved
    // at most as often as bytes ahead of it were consumed: linear overall.
    if (start_ > 0 && start_ >= buffered()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(static_cast<const char*>(data), n);
}

void FrameDecoder::failStream(int closeCode) noexcept {
    if (error_ != 0) return;
    int ignored = 0;
    // Only the sticky error matters here; the close code output is not needed.
    fail(closeCode, ignored);
}

FrameDecoder::Result FrameDecoder::fail(int code, int& closeCode) noexcept {
    error_ = code;
    closeCode = code;
    // Swapping with empty strings releases their capacity, which clear alone would keep.
    std::string().swap(buffer_);
    std::string().swap(message_);
    start_ = 0;
    inMessage_ = false;
    return kError;
}

void FrameDecoder::consume(size_t n) noexcept {
    start_ += n;
    // Once every byte is consumed, the buffer is emptied and start_ reset, so later pushes start
    // at the front.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
}

FrameDecoder::Result FrameDecoder::next(uint8_t& opcode, std::string& payload, int& closeCode) {
    // Decoded into a spare string first, so `payload` stays as it was on
    // every result but a message.
    std::string out;
    size_t length = 0;
    uint8_t op = 0;
    const Result r = next(op, toString, &out, length, closeCode);
    if (r == kMessage) {
        opcode = op;
        payload.swap(out);
    }
    return r;
}

FrameDecoder::Result FrameDecoder::next(uint8_t& opcode, Sink sink, void* context, size_t& length, int& closeCode) {
    closeCode = 0;
    if (error_ != 0) {
        closeCode = error_;
        return kError;
    }
    for (;;) {
        // Recomputed on each pass, because consume may have cleared the buffer.
        const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data()) + start_;
        const size_t avail = buffered();
        if (avail < 2) return kNeedMore;

        const uint8_t b0 = p[0];
        const uint8_t op = b0 & 0x0F;
        const bool fin = (b0 & 0x80) != 0;
        // 0x70 covers the three reserved bits.
        if ((b0 & 0x70) != 0 || !isKnownOpcode(op)) return fail(kProtocolError, closeCode);
        if (isControl(op) && !fin) return fail(kProtocolError, closeCode);
        // A continuation frame needs an open message, and a new text or binary frame may not start
        // while one is open. Control frames may come in between.
        if (op == kContinuation ? !inMessage_ : (!isControl(op) && inMessage_))
            return fail(kProtocolError, closeCode);

        const uint8_t l = p[1] & 0x7F;
        uint64_t n = l;
        size_t keyAt = 2;
        if (l == 126) {
            if (avail < 4) return kNeedMore;
            n = bigEndian(p + 2, 2);
            keyAt = 4;
        } else if (l == 127) {
            if (avail < 10) return kNeedMore;
            n = bigEndian(p + 2, 8);
            keyAt = 10;
        }
        if (isControl(op)) {
            if (n > 125) return fail(kProtocolError, closeCode);
        } else if (n > kMaxPayload || (op == kContinuation && n > kMaxPayload - message_.size())) {
            return fail(kMessageTooBig, closeCode);
        }
        // The mask is checked after the length checks, so an oversized unmasked frame is reported
        // as 1009.
        if ((p[1] & 0x80) == 0) return fail(kProtocolError, closeCode);

        const size_t at = keyAt + 4;
        const size_t size = static_cast<size_t>(n);
        // The frame is incomplete when the key or the payload has not fully arrived; avail - at is
        // only computed once avail >= at.
        if (avail < at || avail - at < size) return kNeedMore;
        const unsigned char* key = p + keyAt;
        const unsigned char* data = p + at;

        if (op == kClose && size > 0) {
            if (size == 1) return fail(kProtocolError, closeCode);
            // The first two payload bytes, unmasked and read big-endian, are the close code; for
            // example, 0x03 0xE8 is 1000.
            const unsigned code = static_cast<unsigned>((data[0] ^ key[0]) << 8 | (data[1] ^ key[1]));
            if (!isValidCloseCode(code)) return fail(kProtocolError, closeCode);
        }

        if (!fin) {
            // A fragment: collected (room first, so a failure consumes nothing).
            const size_t old = message_.size();
            // If resize throws, message_, messageOpcode_ and the buffer are unchanged.
            message_.resize(old + size);
            unmask(reinterpret_cast<unsigned char*>(message_.data()) + old, data, size, key);
            if (op != kContinuation) messageOpcode_ = op;
            inMessage_ = true;
            consume(at + size);
            continue;
        }

        const bool last = op == kContinuation;
        // prefix is non-zero only for the final continuation. A control frame between fragments is
        // returned on its own and leaves message_ untouched.
        const size_t prefix = last ? message_.size() : 0;
        if (sink != nullptr) {
            unsigned char* out = sink(context, prefix + size);
            // Nothing is consumed, and the collected fragments are kept, so the same call can be
            // retried.
            if (out == nullptr) return kNoMemory;
            if (prefix > 0) std::memcpy(out, message_.data(), prefix);
            unmask(out + prefix, data, size, key);
        }
        opcode = last ? messageOpcode_ : op;
        length = prefix + size;
        if (last) {
            message_.clear();
            // A buffer grown past 64 KiB by a large message is released rather than kept.
            if (message_.capacity() > 65536) std::string().swap(message_);
            inMessage_ = false;
        }
        consume(at + size);
        return kMessage;
    }
}

}  // namespace skelvane::ws
