#include "server/ValidUtf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qserver {

namespace {

// The length of the valid UTF-8 sequence at `at` in `s`, or, when none
// begins there, 0 with `bad` set to the length of its maximal subpart (at
// least 1): the bytes that began a sequence before it went wrong.
std::size_t sequenceAt(std::string_view s, std::size_t at, std::size_t& bad) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(at);
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;        // no overlong form
        if (b == 0xED) hi = 0x9F;        // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lo = 0x90;        // no overlong form
        if (b == 0xF4) hi = 0x8F;        // nothing past U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        const std::size_t i = at + k;
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (i >= s.size() || byte(i) < min || byte(i) > max) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

// The offset of the first byte at or after `at` that is not ASCII, or the
// size of `s`.
std::size_t nextHigh(std::string_view s, std::size_t at) {
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    while (at + 8 <= s.size()) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + at, sizeof word);
        if (word & kHighs) break;
        at += 8;
    }
    while (at < s.size() && static_cast<unsigned char>(s[at]) < 0x80) ++at;
    return at;
}

}  // namespace

std::string validUtf8(std::string text) {
    const std::string_view s(text);
    std::size_t at = 0;
    std::size_t copied = 0;  // the bytes of `s` before this are in `out`
    std::string out;
    bool replaced = false;
    for (;;) {
        at = nextHigh(s, at);
        if (at == s.size()) break;
        std::size_t bad = 0;
        const std::size_t n = sequenceAt(s, at, bad);
        if (n > 0) {
            at += n;
            continue;
        }
        if (!replaced) {
            out.reserve(s.size() + 16);
            replaced = true;
        }
        out.append(s.substr(copied, at - copied));
        out.append("\xEF\xBF\xBD");
        at += bad;
        copied = at;
    }
    if (!replaced) return text;
    out.append(s.substr(copied));
    return out;
}

}  // namespace qserver
