// WebSocket framing: server frames, and the decoding of client frames with
// the framing cases a server must refuse (reserved bits and opcodes,
// fragmented or oversized control frames, stray continuations, close codes,
// length limits) and the ones it must accept (fragmented messages with
// control frames between them).

#include "platform/WebSocketFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace skelvane::ws {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters into a byte vector so a std::string frame can be compared with Bytes
// literals.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A client frame: byte 0 as given, the length in the form `form` (0 for the
// shortest, else 125, 126 or 127 to force one), masked with `key` unless
// `masked` is false.
Bytes clientFrame(uint8_t b0, const std::string& payload, bool masked = true, int form = 0,
                  Bytes key = {0x37, 0xFA, 0x21, 0x3D}) {
    const uint64_t n = payload.size();
    // Form 0 picks the shortest encoding: a 5-byte payload gives 125 (inline length), 300 gives
    // 126 (two-byte length), 70000 gives 127 (eight-byte length).
    if (form == 0) form = n <= 125 ? 125 : (n <= 65535 ? 126 : 127);
    Bytes f{b0};
    const uint8_t maskBit = masked ? 0x80 : 0;
    if (form == 125) {
        // In the inline form the length shares the byte with the mask bit, so a caller forcing 125
        // must keep the payload at 125 bytes or fewer.
        f.push_back(static_cast<uint8_t>(maskBit | n));
    } else {
        // In the extended forms the second byte holds the marker 126 or 127, and the real length
        // follows.
        f.push_back(static_cast<uint8_t>(maskBit | form));
        const int width = form == 126 ? 2 : 8;
        // Length bytes go most significant first: 300 in the 2-byte form gives 0x01 0x2C.
        for (int k = width - 1; k >= 0; --k) f.push_back(static_cast<uint8_t>(n >> (8 * k)));
    }
    // The four key bytes follow the length. Payload byte i is then XORed with key[i % 4]; an
    // unmasked frame copies the payload unchanged.
    if (masked) f.insert(f.end(), key.begin(), key.end());
    for (size_t i = 0; i < n; ++i)
        f.push_back(static_cast<uint8_t>(payload[i] ^ (masked ? key[i % 4] : 0)));
    return f;
}

// Joins frames into one stream so a single push can carry several frames.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The code goes first as two big-endian bytes, then the reason: 1000 gives 0x03 0xE8.
std::string closePayload(unsigned code, const std::string& reason = "") {
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)} + reason;
}

struct Message {
    int opcode;
    std::string payload;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of messages.
    bool operator==(const Message&) const = default;
};

// Everything the decoder returns for the bytes, and the close code it stops
// with (0 when it only ran out of bytes).
struct Outcome {
    std::vector<Message> messages;
    int closeCode = 0;
};

// Calls next until it returns something other than kMessage, collecting each message, and keeps
// the code from that final call.
Outcome drain(FrameDecoder& d) {
    Outcome o;
    for (;;) {
        uint8_t op = 0xEE;
        std::string payload;
        // Starting code at -1 means a closeCode of 0 after kNeedMore proves next wrote 0 itself.
        int code = -1;
        const FrameDecoder::Result r = d.next(op, payload, code);
        if (r == FrameDecoder::kMessage) {
            o.messages.push_back({op, payload});
            continue;
        }
        o.closeCode = code;
        return o;
    }
}

// A fresh decoder fed the whole input in one push and then drained.
Outcome decodeAll(const Bytes& input) {
    FrameDecoder d;
    d.push(input.data(), input.size());
    return drain(d);
}

TEST(WebSocketFrameTest, EncodesServerFramesInTheShortestLengthForm) {
    struct Case {
        size_t n;
        uint8_t opcode;
        Bytes header;
    };
    // The first byte is 0x80 | opcode (FIN set). The length is inline up to 125, 126 plus two
    // bytes up to 65535, and 127 plus eight bytes from 65536, whose low bytes read 0x01 0x00 0x00.
    const Case cases[] = {
        {0, 9, {0x89, 0x00}},
        {2, 1, {0x81, 0x02}},
        {125, 2, {0x82, 125}},
        {126, 2, {0x82, 0x7E, 0x00, 0x7E}},
        {65535, 2, {0x82, 0x7E, 0xFF, 0xFF}},
        {65536, 2, {0x82, 0x7F, 0, 0, 0, 0, 0, 0x01, 0, 0}},
        {10, 15, {0x8F, 10}},
    };
    for (const Case& c : cases) {
        const std::string payload(c.n, 'x');
        const std::string frame = encodeFrame(payload, c.opcode);
        EXPECT_EQ(bytes(frame.substr(0, c.header.size())), c.header) << c.n;
        EXPECT_EQ(frame.substr(c.header.size()), payload) << c.n;
    }
    // The payload must follow the header unmasked and unchanged.
    EXPECT_EQ(bytes(encodeFrame("hi", 1)), (Bytes{0x81, 0x02, 'h', 'i'}));
}

TEST(WebSocketFrameTest, RefusesOpcodesThatWouldSetReservedBits) {
    // Opcodes from 16 up do not fit the low four bits. 16 reaches a reserved bit and 0x80 the FIN
    // bit, so encodeFrame returns an empty string instead.
    for (uint8_t opcode : {16, 0x41, 0x80, 0xFF}) EXPECT_EQ(encodeFrame("hi", opcode), "") << int(opcode);
}

TEST(WebSocketFrameTest, UnmasksAtEveryLengthAndAlignment) {
    const unsigned char key[4] = {0x01, 0x80, 0x7F, 0xFE};
    // Lengths around 4, 8 and 32 cover every remainder of the 4-byte key period; 0 checks an empty
    // call.
    for (size_t n : {0, 1, 3, 4, 7, 8, 9, 31, 32, 33, 100}) {
        std::vector<unsigned char> in(n), out(n);
        // i * 37 + 5 makes neighbouring bytes differ, so a key byte applied at the wrong offset
        // shows up.
        for (size_t i = 0; i < n; ++i) in[i] = static_cast<unsigned char>(i * 37 + 5);
        unmask(out.data(), in.data(), n, key);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], in[i] ^ key[i % 4]) << n << " at " << i;
    }
}

TEST(WebSocketFrameTest, DecodesTheMaskedHi) {
    FrameDecoder d;
    // Second byte 0x82 is the mask bit plus length 2. With key 01 02 03 04, 0x69^0x01 = 0x68 'h'
    // and 0x6B^0x02 = 0x69 'i'.
    const Bytes frame{0x81, 0x82, 0x01, 0x02, 0x03, 0x04, 0x69, 0x6B};
    d.push(frame.data(), frame.size());
    uint8_t op = 0;
    std::string payload;
    int code = -1;
    EXPECT_EQ(d.next(op, payload, code), FrameDecoder::kMessage);
    EXPECT_EQ(op, 1);
    EXPECT_EQ(payload, "hi");
    EXPECT_EQ(code, 0);
    // Nothing buffered means the whole frame, key included, was consumed.
    EXPECT_EQ(d.buffered(), 0u);
}

TEST(WebSocketFrameTest, WaitsForCompleteFramesWhicheverWayTheBytesArrive) {
    const Bytes stream = concat({clientFrame(0x81, "hello"), clientFrame(0x82, std::string(300, 'b')),
                                 clientFrame(0x89, ""), clientFrame(0x82, std::string(70000, 'c'))});
    const std::vector<Message> expected{
        {1, "hello"}, {2, std::string(300, 'b')}, {9, ""}, {2, std::string(70000, 'c')}};
    // Chunks of 1 and 3 bytes split headers, keys and the extended lengths, while 1000 mostly
    // splits payloads and the full size arrives at once. Every split must give the same four
    // messages and leave nothing buffered.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{1000}, stream.size()}) {
        FrameDecoder d;
        Outcome o;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            d.push(stream.data() + at, std::min(chunk, stream.size() - at));
            Outcome part = drain(d);
            // A code of 0 here means each drain stopped only for lack of bytes.
            EXPECT_EQ(part.closeCode, 0);
            o.messages.insert(o.messages.end(), part.messages.begin(), part.messages.end());
        }
        EXPECT_EQ(o.messages, expected) << chunk;
        EXPECT_EQ(d.buffered(), 0u);
    }
}

TEST(WebSocketFrameTest, AnIncompleteFrameConsumesNothing) {
    const Bytes frame = clientFrame(0x81, "abc");
    FrameDecoder d;
    d.push(frame.data(), frame.size() - 1);
    // Sentinel outputs check that kNeedMore writes neither the opcode nor the payload.
    uint8_t op = 77;
    std::string payload = "kept";
    int code = -1;
    EXPECT_EQ(d.next(op, payload, code), FrameDecoder::kNeedMore);
    EXPECT_EQ(op, 77);
    EXPECT_EQ(payload, "kept");
    // Every byte stays buffered until the last one arrives, and then the frame decodes.
    EXPECT_EQ(d.buffered(), frame.size() - 1);
    d.push(frame.data() + frame.size() - 1, 1);
    EXPECT_EQ(d.next(op, payload, code), FrameDecoder::kMessage);
    EXPECT_EQ(payload, "abc");
}

// Frames a server must refuse, and the close code it fails the connection with.
TEST(WebSocketFrameTest, RefusesFramingViolations) {
    struct Case {
        const char* name;
        Bytes input;
        int code;
    };
    // One byte past 1048576, the largest message the decoder accepts.
    const std::string big(1048577, 'x');
    // 1002 is a protocol error and 1009 a message too big. A lone 0xC1 gives 0, while 0xC1 0x80 is
    // refused before any key or payload arrives. The last case totals 600000 + 0x0927C0 (600000) =
    // 1200000 bytes, refused from the continuation header alone.
    const std::vector<Case> cases{
        {"RSV1", clientFrame(0xC1, "hi"), 1002},
        {"RSV2", clientFrame(0xA1, "hi"), 1002},
        {"RSV3", clientFrame(0x91, "hi"), 1002},
        {"all reserved bits", clientFrame(0xF1, "hi"), 1002},
        {"RSV on a ping", clientFrame(0xC9, ""), 1002},
        {"RSV1 header alone", {0xC1}, 0},  // one byte: not judged yet
        {"RSV1 two bytes", {0xC1, 0x80}, 1002},
        {"opcode 3", clientFrame(0x83, ""), 1002},
        {"opcode 4", clientFrame(0x84, "x"), 1002},
        {"opcode 5", clientFrame(0x85, ""), 1002},
        {"opcode 6", clientFrame(0x86, ""), 1002},
        {"opcode 7", clientFrame(0x87, ""), 1002},
        {"opcode 11", clientFrame(0x8B, ""), 1002},
        {"opcode 12", clientFrame(0x8C, "x"), 1002},
        {"opcode 13", clientFrame(0x8D, ""), 1002},
        {"opcode 14", clientFrame(0x8E, ""), 1002},
        {"opcode 15", clientFrame(0x8F, ""), 1002},
        {"reserved opcode after a good frame", concat({clientFrame(0x81, "ok"), clientFrame(0x83, "")}), 1002},
        {"continuation without start", clientFrame(0x80, "x"), 1002},
        {"unfinished continuation without start", clientFrame(0x00, "x"), 1002},
        {"continuation after a finished message", concat({clientFrame(0x81, "a"), clientFrame(0x80, "b")}), 1002},
        {"fragmented ping", clientFrame(0x09, "x"), 1002},
        {"fragmented pong", clientFrame(0x0A, "x"), 1002},
        {"fragmented close", clientFrame(0x08, closePayload(1000)), 1002},
        {"ping of 126 bytes", clientFrame(0x89, std::string(126, 'p')), 1002},
        {"pong of 126 bytes", clientFrame(0x8A, std::string(126, 'p')), 1002},
        {"close of 126 bytes", clientFrame(0x88, closePayload(1000, std::string(124, 'r'))), 1002},
        {"text frame inside a fragmented message", concat({clientFrame(0x01, "a"), clientFrame(0x81, "b")}), 1002},
        {"binary frame inside a fragmented message", concat({clientFrame(0x02, "a"), clientFrame(0x02, "b")}), 1002},
        {"unmasked frame", {0x81, 0x02, 'h', 'i'}, 1002},
        {"unmasked header alone", {0x82, 0x7E, 0x00, 0x10}, 1002},
        {"close with a one-byte payload", clientFrame(0x88, "\x03"), 1002},
        {"length 1048577", {0x82, 0x7F, 0, 0, 0, 0, 0, 0x10, 0x00, 0x01}, 1009},
        {"length 2^63", {0x82, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1009},
        {"length 1048577, masked", clientFrame(0x82, big), 1009},
        {"fragments beyond 1 MiB",
         concat({clientFrame(0x01, std::string(600000, 'a')), {0x80, 0xFF, 0, 0, 0, 0, 0, 0x09, 0x27, 0xC0}}),
         1009},
    };
    for (const Case& c : cases) {
        FrameDecoder d;
        d.push(c.input.data(), c.input.size());
        Outcome first = drain(d);
        EXPECT_EQ(first.closeCode, c.code) << c.name;
        // A case with code 0 reported no failure, so there is nothing sticky to check.
        if (c.code == 0) continue;
        // Sticky: every later call reports it again, and nothing more is held.
        uint8_t op = 42;
        std::string payload = "kept";
        int code = 0;
        EXPECT_EQ(d.next(op, payload, code), FrameDecoder::kError) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(op, 42);
        EXPECT_EQ(payload, "kept");
        d.push(c.input.data(), c.input.size());
        EXPECT_EQ(d.buffered(), 0u) << c.name;
    }
}

TEST(WebSocketFrameTest, ChecksCloseCodes) {
    // These are accepted: 1000–1003, 1007–1014 and 3000–4999 at their edges. Each comes back as an
    // opcode-8 message with the payload intact.
    for (unsigned code : {1000u, 1001u, 1002u, 1003u, 1007u, 1008u, 1009u, 1010u, 1011u, 1012u, 1013u, 1014u, 3000u,
                          3999u, 4000u, 4999u}) {
        const std::string payload = closePayload(code, "bye");
        const Outcome o = decodeAll(clientFrame(0x88, payload));
        EXPECT_EQ(o.closeCode, 0) << code;
        EXPECT_EQ(o.messages, (std::vector<Message>{{8, payload}})) << code;
    }
    // Refused samples cover below 1000, 1004–1006, 1015 through 2999, and 5000 and above.
    for (unsigned code : {0u, 999u, 1004u, 1005u, 1006u, 1015u, 1016u, 1100u, 2000u, 2999u, 5000u, 65535u})
        EXPECT_EQ(decodeAll(clientFrame(0x88, closePayload(code))).closeCode, 1002) << code;
    // An empty close is fine.
    EXPECT_EQ(decodeAll(clientFrame(0x88, "")).messages, (std::vector<Message>{{8, ""}}));
}

TEST(WebSocketFrameTest, AcceptsWhatTheLimitsAllow) {
    struct Case {
        const char* name;
        Bytes input;
        std::vector<Message> messages;
    };
    // mib sits exactly at the 1 MiB bound. close125 is 2 code bytes plus 123, the 125-byte most a
    // control frame may carry.
    const std::string mib(1048576, 'm');
    const std::string close125 = closePayload(1000, std::string(123, 'r'));
    std::vector<Case> cases{
        {"ping of 125 bytes", clientFrame(0x89, std::string(125, 'p')), {{9, std::string(125, 'p')}}},
        {"close of 125 bytes", clientFrame(0x88, close125), {{8, close125}}},
        {"length 5 in the 2-byte form", clientFrame(0x81, "hello", true, 126), {{1, "hello"}}},
        {"length 5 in the 8-byte form", clientFrame(0x81, "hello", true, 127), {{1, "hello"}}},
        {"exactly 1 MiB", clientFrame(0x82, mib), {{2, mib}}},
        {"text that is not UTF-8", clientFrame(0x81, "\xFF\xFE"), {{1, "\xFF\xFE"}}},
        {"empty text", clientFrame(0x81, ""), {{1, ""}}},
    };
    // Text and binary messages at the edges of the three length forms.
    for (size_t n : {0, 125, 126, 127, 128, 65535, 65536}) {
        cases.push_back({"text at a length edge", clientFrame(0x81, std::string(n, 't')), {{1, std::string(n, 't')}}});
        cases.push_back({"binary at a length edge", clientFrame(0x82, std::string(n, 'b')), {{2, std::string(n, 'b')}}});
    }
    for (const Case& c : cases) {
        const Outcome o = decodeAll(c.input);
        EXPECT_EQ(o.closeCode, 0) << c.name;
        EXPECT_EQ(o.messages, c.messages) << c.name;
    }
}

TEST(WebSocketFrameTest, ReassemblesFragmentedMessages) {
    struct Case {
        const char* name;
        Bytes input;
        std::vector<Message> messages;
    };
    // A fragmented message comes out once, with the first frame's opcode and the fragments joined.
    // Control frames between fragments come out as they arrive, ahead of it.
    const std::vector<Case> cases{
        {"text in two fragments", concat({clientFrame(0x01, "frag"), clientFrame(0x80, "ment")}), {{1, "fragment"}}},
        {"binary in three fragments",
         concat({clientFrame(0x02, "a"), clientFrame(0x00, "bc"), clientFrame(0x80, "def")}),
         {{2, "abcdef"}}},
        {"empty fragments", concat({clientFrame(0x01, ""), clientFrame(0x00, ""), clientFrame(0x80, "")}), {{1, ""}}},
        {"ping between fragments",
         concat({clientFrame(0x01, "fr"), clientFrame(0x89, "p"), clientFrame(0x80, "ag")}),
         {{9, "p"}, {1, "frag"}}},
        {"pong and close between fragments",
         concat({clientFrame(0x01, "x"), clientFrame(0x8A, ""), clientFrame(0x00, "y"),
                 clientFrame(0x88, closePayload(1000)), clientFrame(0x80, "z")}),
         {{10, ""}, {8, closePayload(1000)}, {1, "xyz"}}},
        {"a message after a fragmented one",
         concat({clientFrame(0x01, "a"), clientFrame(0x80, "b"), clientFrame(0x82, "c")}),
         {{1, "ab"}, {2, "c"}}},
        {"up to 1 MiB in fragments",
         concat({clientFrame(0x02, std::string(524288, 'a')), clientFrame(0x80, std::string(524288, 'b'))}),
         {{2, std::string(524288, 'a') + std::string(524288, 'b')}}},
    };
    for (const Case& c : cases) {
        const Outcome o = decodeAll(c.input);
        EXPECT_EQ(o.closeCode, 0) << c.name;
        EXPECT_EQ(o.messages, c.messages) << c.name;
        // Byte by byte gives the same.
        FrameDecoder d;
        std::vector<Message> got;
        // One byte at a time must give the same messages, so partial frames and fragment state
        // survive between pushes.
        for (uint8_t b : c.input) {
            d.push(&b, 1);
            Outcome part = drain(d);
            got.insert(got.end(), part.messages.begin(), part.messages.end());
        }
        EXPECT_EQ(got, c.messages) << c.name;
    }
}

TEST(WebSocketFrameTest, ASinkWithoutRoomConsumesNothing) {
    const Bytes input = concat({clientFrame(0x01, "ab"), clientFrame(0x80, "cd")});
    FrameDecoder d;
    d.push(input.data(), input.size());
    uint8_t op = 0;
    size_t length = 0;
    int code = -1;
    // The sink is asked for room for the payload. Returning nullptr makes next report kNoMemory.
    auto refuse = [](void*, size_t) -> unsigned char* { return nullptr; };
    EXPECT_EQ(d.next(op, refuse, nullptr, length, code), FrameDecoder::kNoMemory);
    EXPECT_EQ(d.next(op, refuse, nullptr, length, code), FrameDecoder::kNoMemory);
    // Both refused calls leave the fragments in place, so a later drain still yields "abcd".
    EXPECT_EQ(drain(d).messages, (std::vector<Message>{{1, "abcd"}}));
}

TEST(WebSocketFrameTest, ANullSinkDropsThePayloadAndReportsItsLength) {
    const Bytes input = concat({clientFrame(0x01, "ab"), clientFrame(0x80, "cde"), clientFrame(0x89, "p")});
    FrameDecoder d;
    d.push(input.data(), input.size());
    uint8_t op = 0;
    size_t length = 0;
    int code = -1;
    // With no sink, the whole fragmented message is consumed and dropped. length still reports 2 +
    // 3 = 5 and op the first fragment's opcode, so the ping follows.
    EXPECT_EQ(d.next(op, nullptr, nullptr, length, code), FrameDecoder::kMessage);
    EXPECT_EQ(op, 1);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(drain(d).messages, (std::vector<Message>{{9, "p"}}));
}

TEST(WebSocketFrameTest, AFailedStreamStaysFailedWithTheFirstCode) {
    FrameDecoder d;
    const Bytes frame = clientFrame(0x81, "hi");
    d.push(frame.data(), frame.size());
    d.failStream(kMessageTooBig);
    // The second failStream is ignored, and the first code stays.
    d.failStream(kProtocolError);
    // Failing discards what was buffered, and the later push is not held either.
    EXPECT_EQ(d.buffered(), 0u);
    d.push(frame.data(), frame.size());
    EXPECT_EQ(drain(d).closeCode, kMessageTooBig);
}

TEST(WebSocketFrameTest, BoundsWhatItHoldsAndCompactsAsItConsumes) {
    FrameDecoder d;
    // Many frames, each drained as it arrives: the buffer never holds more than one.
    const Bytes frame = clientFrame(0x82, std::string(1000, 'z'));
    // 5000 frames of 1008 bytes, each split over two pushes, come to about 5 MB. A buffer of 0
    // after every message shows consumed bytes are released, not piled up.
    for (int i = 0; i < 5000; ++i) {
        d.push(frame.data(), frame.size() / 2);
        d.push(frame.data() + frame.size() / 2, frame.size() - frame.size() / 2);
        uint8_t op = 0;
        std::string payload;
        int code = 0;
        ASSERT_EQ(d.next(op, payload, code), FrameDecoder::kMessage);
        ASSERT_EQ(d.buffered(), 0u);
    }
    // Bytes nobody drains: refused once beyond the bound.
    const std::string chunk(1 << 20, '\0');
    Bytes start = clientFrame(0x01, "");  // a fragment start, then never finished
    d.push(start.data(), start.size());
    // Push does not parse: these zero bytes would read as unmasked frames, yet no error appears
    // while 3 MiB and 6 bytes sit unread.
    for (int i = 0; i < 3; ++i) d.push(chunk.data(), chunk.size());  // 3 MiB and 6 bytes held
    EXPECT_EQ(d.error(), 0);
    d.push(chunk.data(), chunk.size());
    // The fourth MiB crosses the hold bound, so push itself fails the stream with kMessageTooBig
    // and drops everything held.
    EXPECT_EQ(d.error(), kMessageTooBig);
    EXPECT_EQ(d.buffered(), 0u);
}

}  // namespace
}  // namespace skelvane::ws
