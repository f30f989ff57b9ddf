#include "core/formats/Compress.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace skelvane {

namespace {

// The formats are little-endian, as is every supported host (x86-64).
static_assert(std::endian::native == std::endian::little);

constexpr size_t kHeader = 8;
constexpr size_t kMinMatch = 4;
constexpr size_t kMaxMatch = 259;
constexpr size_t kWindow = 65536;
constexpr unsigned kMaxCandidates = 64;
constexpr size_t kHashSize = 65536;
// Most output one group can produce: eight matches of the longest length.
constexpr size_t kMaxGroupOut = 8 * kMaxMatch;
// Most input one group can take: a flag byte and eight 3-byte matches.
constexpr size_t kMaxGroupIn = 1 + 8 * 3;
// Bytes the decoder may write past the end of a match or literal run.
constexpr size_t kSlack = 32;
// A group of kMaxGroupIn bytes yields at most kMaxGroupOut bytes, so no
// stream can produce more than this many bytes per input byte.
constexpr uint64_t kMaxExpansion = kMaxGroupOut / kMaxGroupIn + 1;
constexpr size_t kInitialReserve = size_t{1} << 20;

// Table positions are 32-bit offsets from a base that moves forward every
// few GiB; this value marks an empty slot.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint64_t kDefaultRebase = uint64_t{3} << 30;

inline uint32_t load32(const unsigned char* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t load64(const unsigned char* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t hashAt(const unsigned char* p) noexcept {
    return (load32(p) * 0x9E3779B1u) >> 16;
}

// Number of equal bytes at a and b, at most `limit`.
inline size_t matchLength(const unsigned char* a, const unsigned char* b, size_t limit) noexcept {
    size_t k = 0;
    while (k + 8 <= limit) {
        const uint64_t x = load64(a + k) ^ load64(b + k);
        if (x != 0) return k + static_cast<size_t>(std::countr_zero(x) >> 3);
        k += 8;
    }
    while (k < limit && a[k] == b[k]) ++k;
    return k;
}

constexpr uint64_t kNoPos = ~uint64_t{0};

// Hash chains over every entered position: each position links to the
// previous one with the same hash. The chain of the current hash, walked from
// its head, lists candidates most recent first. Chain links are stored as
// 16-bit backward distances in a ring of 65536 slots (a link longer than the
// window can never be followed, so it is stored as none), and heads as
// 32-bit offsets from a base that moves forward every few GiB.
class WideTables {
public:
    explicit WideTables(size_t inputSize)
        : head_(new uint32_t[kHashSize]),
          ringSize_(std::min(std::bit_ceil(std::max<size_t>(inputSize, 1)), kWindow)),
          chain_(new uint16_t[ringSize_]) {
        std::fill_n(head_.get(), kHashSize, kNone);
    }

    uint64_t head(uint32_t hash) const noexcept {
        const uint32_t h = head_[hash];
        return h == kNone ? kNoPos : base_ + h;
    }
    // The candidate after `c` on its chain (`c` must lie inside the window).
    uint64_t next(uint64_t c, uint32_t) const noexcept {
        const uint16_t d = chain_[c & (ringSize_ - 1)];
        return d == 0 ? kNoPos : c - d;
    }
    void enter(uint64_t p, uint32_t hash) noexcept {
        uint32_t& h = head_[hash];
        const uint64_t d = h == kNone ? 0 : p - (base_ + h);
        chain_[p & (ringSize_ - 1)] = d < kWindow ? static_cast<uint16_t>(d) : 0;
        h = static_cast<uint32_t>(p - base_);
    }
    // Keeps head offsets 32-bit: past `every` bytes from the base, moves the
    // base up to the window start and forgets heads before it.
    void rebaseAt(uint64_t i, uint64_t every) noexcept {
        if (i - base_ < every) return;
        const uint64_t newBase = i - kWindow;
        const uint64_t shift = newBase - base_;
        for (size_t k = 0; k < kHashSize; ++k) {
            uint32_t& h = head_[k];
            h = (h == kNone || h < shift) ? kNone : static_cast<uint32_t>(h - shift);
        }
        base_ = newBase;
    }

private:
    std::unique_ptr<uint32_t[]> head_;
    size_t ringSize_;
    std::unique_ptr<uint16_t[]> chain_;
    uint64_t base_ = 0;
};

// The same chains for inputs of at most kSmallInput bytes, without the
// 65536-entry head table: heads are kept per bucket of a few hash bits, and
// walking skips positions whose full hash differs, so the candidates seen are
// exactly those of WideTables.
constexpr size_t kSmallInput = 4096;

class SmallTables {
public:
    explicit SmallTables(size_t inputSize)
        : mask_(std::bit_ceil(std::max<size_t>(inputSize, 64)) - 1),
          head_(new uint16_t[mask_ + 1]),
          chain_(new uint16_t[inputSize]),
          hashes_(new uint16_t[inputSize]) {
        std::fill_n(head_.get(), mask_ + 1, kEmpty);
    }

    uint64_t head(uint32_t hash) const noexcept { return skip(head_[hash & mask_], hash); }
    uint64_t next(uint64_t c, uint32_t hash) const noexcept { return skip(chain_[c], hash); }
    void enter(uint64_t p, uint32_t hash) noexcept {
        uint16_t& h = head_[hash & mask_];
        chain_[p] = h;
        hashes_[p] = static_cast<uint16_t>(hash);
        h = static_cast<uint16_t>(p);
    }
    void rebaseAt(uint64_t, uint64_t) noexcept {}

private:
    static constexpr uint16_t kEmpty = 0xFFFF;

    uint64_t skip(uint16_t c, uint32_t hash) const noexcept {
        while (c != kEmpty && hashes_[c] != hash) c = chain_[c];
        return c == kEmpty ? kNoPos : c;
    }

    size_t mask_;
    std::unique_ptr<uint16_t[]> head_;
    std::unique_ptr<uint16_t[]> chain_;
    std::unique_ptr<uint16_t[]> hashes_;
};

// Greedy parse of in[0, n) into `o` after the header; returns the output end.
template <class Tables>
size_t encode(const unsigned char* in, size_t n, unsigned char* o, Tables& tables, uint64_t rebaseEvery) {
    size_t op = kHeader;
    const size_t lastEntered = n - kMinMatch;  // p is entered when p + 4 <= n (n >= 4 here)
    size_t i = 0;
    size_t flagPos = 0;
    unsigned items = 8;
    while (i < n) {
        if (items == 8) {
            flagPos = op;
            o[op++] = 0;
            items = 0;
        }
        tables.rebaseAt(i, rebaseEvery);

        size_t best = 0;
        uint64_t bestPos = 0;
        uint32_t hash = 0;
        if (i <= lastEntered) {
            hash = hashAt(in + i);
            const size_t limit = std::min(n - i, kMaxMatch);
            const uint64_t windowStart = i > kWindow ? i - kWindow : 0;
            uint64_t c = tables.head(hash);
            for (unsigned tries = 0; tries < kMaxCandidates && c != kNoPos && c >= windowStart; ++tries) {
                // Only a strictly longer match can win: test its last bytes first.
                if (best >= 7 ? load64(in + c + best - 7) == load64(in + i + best - 7)
                              : in[c + best] == in[i + best]) {
                    const size_t len = matchLength(in + c, in + i, limit);
                    if (len > best) {
                        best = len;
                        bestPos = c;
                        if (len == limit) break;
                    }
                }
                c = tables.next(c, hash);
            }
        }

        if (best >= kMinMatch) {
            o[flagPos] |= static_cast<unsigned char>(1u << items);
            const size_t dist = i - bestPos - 1;
            o[op] = static_cast<unsigned char>(dist);
            o[op + 1] = static_cast<unsigned char>(dist >> 8);
            o[op + 2] = static_cast<unsigned char>(best - kMinMatch);
            op += 3;
            tables.enter(i, hash);
            const size_t end = std::min(i + best, lastEntered + 1);
            for (size_t p = i + 1; p < end; ++p) tables.enter(p, hashAt(in + p));
            i += best;
        } else {
            o[op++] = in[i];
            if (i <= lastEntered) tables.enter(i, hash);
            ++i;
        }
        ++items;
    }
    return op;
}

std::string compressImpl(std::string_view bytes, uint64_t rebaseEvery) {
    const size_t n = bytes.size();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    out.resize(kHeader + n + (n + 7) / 8);  // the longest possible output
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    for (size_t k = 0; k < 8; ++k) o[k] = static_cast<unsigned char>(static_cast<uint64_t>(n) >> (8 * k));
    size_t op = kHeader;
    if (n < kMinMatch) {
        // Literals only.
        if (n > 0) o[op++] = 0;
        for (size_t k = 0; k < n; ++k) o[op++] = in[k];
    } else if (n <= kSmallInput) {
        SmallTables tables(n);
        op = encode(in, n, o, tables, rebaseEvery);
    } else {
        // Rebasing must leave the window and a match's worth of positions
        // expressible below kNone.
        WideTables tables(n);
        op = encode(in, n, o, tables, std::clamp<uint64_t>(rebaseEvery, 2 * kWindow, kNone - 2 * kWindow));
    }
    out.resize(op);
    return out;
}

// Copies a match of `len` bytes from `dist` bytes back, as a byte-by-byte
// forward copy would, writing at most 16 bytes past the end.
inline void copyMatch(unsigned char* d, size_t dist, size_t len) noexcept {
    const unsigned char* s = d - dist;
    unsigned char* const end = d + len;
    if (dist >= 16) {
        do {
            std::memcpy(d, s, 16);
            d += 16;
            s += 16;
        } while (d < end);
    } else if (dist >= 8) {
        do {
            std::memcpy(d, s, 8);
            d += 8;
            s += 8;
        } while (d < end);
    } else {
        // Short period: lay down one 8-byte pattern, then repeat it at a
        // step that is a multiple of the period.
        unsigned char pat[8];
        for (size_t k = 0; k < 8; ++k) pat[k] = s[k % dist];
        const size_t step = 8 - 8 % dist;
        do {
            std::memcpy(d, pat, 8);
            d += step;
        } while (d < end);
    }
}

}  // namespace

std::string compress(std::string_view bytes) { return compressImpl(bytes, kDefaultRebase); }

namespace detail {
std::string compressRebasing(std::string_view bytes, uint64_t rebaseEvery) {
    return compressImpl(bytes, rebaseEvery);
}
}  // namespace detail

std::optional<std::string> decompress(std::string_view compressed) {
    const size_t m = compressed.size();
    if (m < kHeader) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(compressed.data());
    const uint64_t n = load64(in);
    if (n == 0) return std::string();
    // No stream yields more than kMaxExpansion bytes per byte; a larger
    // declared size can only fail, so it fails before anything is reserved.
    if (n / kMaxExpansion >= m - kHeader) return std::nullopt;

    std::string out;
    out.resize(static_cast<size_t>(std::min<uint64_t>(n, kInitialReserve)) + kSlack);
    size_t op = 0;
    size_t ip = kHeader;
    while (op < n) {
        if (ip >= m) return std::nullopt;
        // Room for everything this group can write, plus the copy slack.
        const size_t groupOut = static_cast<size_t>(std::min<uint64_t>(n - op, kMaxGroupOut));
        if (op + groupOut + kSlack > out.size()) {
            const size_t want = std::max(out.size() * 2, op + groupOut + kSlack);
            out.resize(std::min(want, static_cast<size_t>(n) + kSlack));
        }
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        unsigned flags = in[ip++];

        if (groupOut == kMaxGroupOut && ip + 32 <= m) {
            // A whole group fits in both buffers: no per-item bounds checks but
            // the distance. Literal runs are copied 8 bytes at a time.
            flags |= 0x100u;  // stop marker after the eighth item
            for (;;) {
                const unsigned lits = static_cast<unsigned>(std::countr_zero(flags));
                std::memcpy(o + op, in + ip, 8);
                op += lits;
                ip += lits;
                flags >>= lits;
                if (flags == 1) break;
                flags >>= 1;
                const size_t dist = (size_t{in[ip]} | size_t{in[ip + 1]} << 8) + 1;
                const size_t len = size_t{in[ip + 2]} + kMinMatch;
                ip += 3;
                if (dist > op) return std::nullopt;
                copyMatch(o + op, dist, len);
                op += len;
            }
            continue;
        }

        for (unsigned k = 0; k < 8 && op < n; ++k, flags >>= 1) {
            if ((flags & 1u) == 0) {
                if (ip >= m) return std::nullopt;
                o[op++] = in[ip++];
                continue;
            }
            if (m - ip < 3) return std::nullopt;
            const size_t dist = (size_t{in[ip]} | size_t{in[ip + 1]} << 8) + 1;
            const size_t len = size_t{in[ip + 2]} + kMinMatch;
            ip += 3;
            if (dist > op || len > n - op) return std::nullopt;
            copyMatch(o + op, dist, len);
            op += len;
        }
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace skelvane
