#pragma once
// Framing of WebSocket messages (RFC 6455) on the server side of a
// connection: encodeFrame builds one complete, unmasked server frame, and
// FrameDecoder collects the bytes received from a client and hands back its
// messages one at a time. The handshake, the socket and the closing
// handshake belong to the host, which fails the connection with the close
// code the decoder reports.
//
// The decoder enforces the framing rules a server must: client frames are
// masked; reserved bits and reserved opcodes are refused; control frames
// (close, ping, pong) are never fragmented and carry at most 125 bytes; a
// close payload is empty or begins with a valid close code; a fragmented data
// message (a text or binary frame with FIN clear, then continuation frames,
// with control frames allowed between them) is reassembled and returned
// whole, under the opcode of its first frame. A message larger than
// kMaxPayload, or unconsumed input beyond kMaxBuffered, is refused with 1009;
// every other violation with 1002. An error is sticky: the stream cannot
// resynchronise, every later call reports it again, and the buffered bytes
// are released. Lengths not written in their shortest form and text that is
// not valid UTF-8 are accepted.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace skelvane::ws {

inline constexpr uint8_t kContinuation = 0;
inline constexpr uint8_t kText = 1;
inline constexpr uint8_t kBinary = 2;
inline constexpr uint8_t kClose = 8;
inline constexpr uint8_t kPing = 9;
inline constexpr uint8_t kPong = 10;

// The largest message payload the decoder accepts (1 MiB).
inline constexpr size_t kMaxPayload = 1048576;
// The most unconsumed bytes a decoder holds: room for a largest frame with
// plenty to spare for the frames that arrive behind it.
inline constexpr size_t kMaxBuffered = 4 * kMaxPayload;

inline constexpr int kProtocolError = 1002;
inline constexpr int kMessageTooBig = 1009;

// One unmasked frame with FIN set, carrying `payload` under `opcode`; the
// empty string when opcode is above 15 (it would set the reserved bits).
std::string encodeFrame(std::string_view payload, uint8_t opcode);

// The longest header of a server frame: 2 bytes and an 8-byte length.
inline constexpr size_t kMaxServerHeader = 10;

// Writes the header of the server frame that carries n payload bytes under
// `opcode` (0 to 15) and returns its length (2, 4 or 10); the payload follows
// it unchanged. encodeFrame is this header and the payload.
size_t encodeHeader(unsigned char (&out)[kMaxServerHeader], size_t n, uint8_t opcode) noexcept;

// out[i] = in[i] XOR key[i mod 4] for i below n; out may equal in.
void unmask(unsigned char* out, const unsigned char* in, size_t n, const unsigned char key[4]) noexcept;

class FrameDecoder {
public:
    // What next() reports.
    enum Result : int {
        kNeedMore = 0,  // nothing complete yet; nothing returned
        kMessage = 1,   // one message returned and consumed
        kError = 2,     // protocol error; closeCode tells which
        kNoMemory = 3,  // the sink could not take the payload; nothing consumed
    };

    // Where a decoded payload goes: returns room for n bytes (any pointer for
    // n == 0), or null when it cannot, in which case nothing is consumed.
    // A null sink drops the payload: the message is consumed and only its
    // opcode and length are reported.
    using Sink = unsigned char* (*)(void* context, size_t n);

    // Appends received bytes. Ignored after an error; beyond kMaxBuffered
    // unconsumed bytes the decoder fails with 1009. When it cannot grow its
    // buffer it throws std::bad_alloc and holds what it held before.
    void push(const void* data, size_t n);

    // The next message: its opcode (0 to 15) and payload. closeCode is set to
    // 0, or to 1002 or 1009 with kError. On any result but kMessage the
    // outputs are left as they were. Throws std::bad_alloc when the payload
    // cannot be stored, consuming nothing then.
    Result next(uint8_t& opcode, std::string& payload, int& closeCode);

    // The same, with the payload written to the room the sink gives.
    Result next(uint8_t& opcode, Sink sink, void* context, size_t& length, int& closeCode);

    // Bytes received and not yet consumed (fragments already collected not counted).
    size_t buffered() const noexcept { return buffer_.size() - start_; }
    // The sticky close code, 0 while the stream is sound.
    int error() const noexcept { return error_; }
    // Fails the stream with `closeCode` as a framing error would (sticky,
    // buffered bytes released); for a host that lost received bytes, for
    // instance when push() could not store them. Ignored after an error.
    void failStream(int closeCode) noexcept;

private:
    Result fail(int code, int& closeCode) noexcept;
    void consume(size_t n) noexcept;

    std::string buffer_;  // received bytes; those before start_ are consumed
    size_t start_ = 0;
    std::string message_;  // unmasked payload of a fragmented message so far
    uint8_t messageOpcode_ = 0;
    bool inMessage_ = false;
    int error_ = 0;
};

}  // namespace skelvane::ws
