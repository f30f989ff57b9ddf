#include "core/formats/Compress.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "core/util/Bytes.h"

namespace skelvane {

namespace {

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
// few GiB.
constexpr uint64_t kDefaultRebase = uint64_t{3} << 30;

inline uint32_t hashAt(const unsigned char* p) noexcept {
    return (util::load32(p) * 0x9E3779B1u) >> 16;
}

// Number of equal bytes at a and b, at most `limit`.
inline size_t matchLength(const unsigned char* a, const unsigned char* b, size_t limit) noexcept {
    size_t k = 0;
    while (k + 8 <= limit) {
        const uint64_t x = util::load64(a + k) ^ util::load64(b + k);
        if (x != 0) return k + static_cast<size_t>(std::countr_zero(x) >> 3);
        k += 8;
    }
    while (k < limit && a[k] == b[k]) ++k;
    return k;
}

// Every position p with p + 4 <= n is entered into the hash chains before the
// search at any later position, whatever the parse, so the candidates of the
// search at i depend on i alone: they are i's predecessors on its chain,
// pred(i), pred(pred(i)), ..., where pred(p) is the latest position before p
// with the same hash. ChainLinks keeps, per position, the distance to pred(p)
// minus one, or kFar when pred(p) is missing or more than a window back (a
// link that long can never be followed). The links are computed ahead of the
// parse in a streaming pass; they live in a ring that holds a window behind
// the earliest pending search and a segment ahead of it.
constexpr uint16_t kFar = 0xFFFF;
constexpr size_t kSmallInput = 4096;
// The parse runs segment by segment; a ring of kRing links covers a window
// before a segment and the segment itself.
constexpr size_t kSegment = size_t{1} << 19;
constexpr size_t kRing = size_t{1} << 20;
static_assert(kRing >= kSegment + kWindow + 1);

class ChainLinks {
public:
    ChainLinks(const unsigned char* in, size_t n, uint64_t rebaseEvery)
        : in_(in),
          end_(n - kMinMatch + 1),
          mask_(std::bit_ceil(std::min(end_, kRing)) - 1),
          link_(new uint16_t[mask_ + 1]),
          every_(rebaseEvery) {
        if (n <= kSmallInput) linkSmall();
    }

    // Computes the links of the positions before `upTo`.
    void prepare(size_t upTo) noexcept {
        upTo = std::min(upTo, end_);
        if (frontier_ >= upTo) return;
        if (!head_) head_.reset(new uint32_t[kHashSize]());
        for (size_t p = frontier_; p < upTo; ++p) {
            if (static_cast<uint64_t>(static_cast<int64_t>(p) - base_) >= every_) rebase(p);
            uint32_t& h = head_[hashAt(in_ + p)];
            const auto rel = static_cast<uint32_t>(static_cast<int64_t>(p) - base_);
            // With no head (0), rel - h is at least a window long.
            link_[p & mask_] = static_cast<uint16_t>(std::min<uint32_t>(rel - h - 1, kFar));
            h = rel;
        }
        frontier_ = upTo;
    }

    // The candidate after c (a position with computed link) on its chain;
    // before any window when there is none.
    int64_t next(int64_t c) const noexcept { return c - 1 - link_[static_cast<size_t>(c) & mask_]; }

private:
    // Head offsets are 32-bit, from a base that moves up to a window before
    // p; heads at or before the new base are forgotten (0), being out of
    // reach from p on.
    void rebase(size_t p) noexcept {
        const int64_t newBase = static_cast<int64_t>(p) - static_cast<int64_t>(kWindow);
        const auto shift = static_cast<uint32_t>(newBase - base_);
        for (size_t k = 0; k < kHashSize; ++k) head_[k] = head_[k] < shift ? 0 : head_[k] - shift;
        base_ = newBase;
    }

    // All links of a small input at once, without the 65536-entry head
    // table: heads are kept per bucket of a few hash bits, and positions of
    // other hashes in the bucket are skipped.
    void linkSmall() {
        constexpr uint16_t kEmpty = 0xFFFF;
        const size_t bucketMask = std::bit_ceil(std::max<size_t>(end_, 64)) - 1;
        std::unique_ptr<uint16_t[]> bucket(new uint16_t[bucketMask + 1]);
        std::unique_ptr<uint16_t[]> chain(new uint16_t[end_]);
        std::unique_ptr<uint16_t[]> hashes(new uint16_t[end_]);
        std::fill_n(bucket.get(), bucketMask + 1, kEmpty);
        for (size_t p = 0; p < end_; ++p) {
            const uint32_t hash = hashAt(in_ + p);
            uint16_t& head = bucket[hash & bucketMask];
            uint16_t c = head;
            while (c != kEmpty && hashes[c] != hash) c = chain[c];
            link_[p] = c == kEmpty ? kFar : static_cast<uint16_t>(p - c - 1);
            chain[p] = head;
            hashes[p] = static_cast<uint16_t>(hash);
            head = static_cast<uint16_t>(p);
        }
        frontier_ = end_;
    }

    const unsigned char* in_;
    size_t end_;  // positions below end_ are entered (p + 4 <= n)
    size_t mask_;
    std::unique_ptr<uint16_t[]> link_;
    uint64_t every_;
    size_t frontier_ = 0;
    std::unique_ptr<uint32_t[]> head_;
    // Every position lies at least a window past the base, so that offset 0
    // is never a head within reach.
    int64_t base_ = -static_cast<int64_t>(kWindow);
};

struct Match {
    size_t len;  // below kMinMatch: no match
    int64_t pos;
};

// The longest match at i for the last few positions (i + 8 > n), where the
// 8-byte probes of MatchSearch would read past the input.
Match searchNearEnd(const ChainLinks& links, const unsigned char* in, size_t n, size_t i) {
    const size_t limit = n - i;
    const int64_t windowStart = i > kWindow ? static_cast<int64_t>(i - kWindow) : 0;
    Match best{kMinMatch - 1, 0};
    int64_t c = links.next(static_cast<int64_t>(i));
    for (unsigned tries = kMaxCandidates; c >= windowStart; c = links.next(c)) {
        const size_t len = matchLength(in + c, in + i, limit);
        if (len > best.len) best = {len, c};
        if (len == limit || --tries == 0) break;
    }
    return best;
}

// The search for the longest match at one position, one candidate per step,
// so that the searches of two parses can be interleaved: a chain walk waits
// on one memory load per candidate, and two walks overlap their waits.
// Shorter matches than kMinMatch are never used, so the search starts from
// kMinMatch - 1. Only a strictly longer match can win, so a candidate must
// agree on bytes 0 to best.len: one 8-byte probe tests the last eight of them
// (all of them while best.len < 8, under `mask_`).
class MatchSearch {
public:
    // Begins the search at i (i + 8 <= n).
    void start(const ChainLinks& links, const unsigned char* in, size_t n, size_t i) noexcept {
        in_ = in;
        cur_ = in + i;
        limit_ = std::min(n - i, kMaxMatch);
        windowStart_ = i > kWindow ? static_cast<int64_t>(i - kWindow) : 0;
        c_ = links.next(static_cast<int64_t>(i));
        tries_ = kMaxCandidates;
        best_ = {kMinMatch - 1, 0};
        q_ = 0;
        mask_ = 0xFFFFFFFFu;
        want_ = util::load64(cur_);
    }

    // Examines the next candidate; false once the search is over.
    bool step(const ChainLinks& links) noexcept {
        const int64_t c = c_;
        if (c < windowStart_) return false;
        c_ = links.next(c);
        if (((util::load64(in_ + c + q_) ^ want_) & mask_) == 0) {
            const size_t len = matchLength(in_ + c, cur_, limit_);
            if (len > best_.len) {
                best_ = {len, c};
                if (len == limit_) return false;
                // len < limit_ <= n - i, so cur_ + len + 1 is still inside the input.
                q_ = len >= 7 ? len - 7 : 0;
                mask_ = len >= 7 ? ~uint64_t{0} : (uint64_t{1} << (8 * (len + 1))) - 1;
                want_ = util::load64(cur_ + q_);
            }
        }
        return --tries_ != 0;
    }

    const Match& best() const noexcept { return best_; }

private:
    const unsigned char* in_;
    const unsigned char* cur_;
    size_t limit_;
    int64_t windowStart_;
    int64_t c_;
    unsigned tries_;
    Match best_;
    size_t q_;
    uint64_t mask_;
    uint64_t want_;
};

// Appends items in groups of a flag byte and up to eight items.
struct ItemWriter {
    unsigned char* o;
    size_t op;
    size_t flagPos = 0;
    unsigned items = 8;

    void open() noexcept {
        if (items == 8) {
            flagPos = op;
            o[op++] = 0;
            items = 0;
        }
    }
    void literal(unsigned char byte) noexcept {
        open();
        o[op++] = byte;
        ++items;
    }
    void match(size_t dist, size_t len) noexcept {
        open();
        o[flagPos] |= static_cast<unsigned char>(1u << items);
        util::store16(o + op, static_cast<uint16_t>(dist - 1));
        o[op + 2] = static_cast<unsigned char>(len - kMinMatch);
        op += 3;
        ++items;
    }
};

// One greedy parse from `i` that starts no item at or after `stop`.
struct Parse {
    size_t i;
    size_t stop;
    ItemWriter w;
    MatchSearch search;
    bool active = true;
    size_t itemCount = 0;
    uint64_t* starts = nullptr;  // bitmap of item starts from `first`, when kept
    size_t first = 0;

    // Emits the item at i for `m`, then moves to the next position that
    // needs a search (emitting what needs none); false at `stop`.
    bool advance(const ChainLinks& links, const unsigned char* in, size_t n, Match m) noexcept {
        for (;;) {
            if (starts) starts[(i - first) >> 6] |= uint64_t{1} << ((i - first) & 63);
            ++itemCount;
            if (m.len >= kMinMatch) {
                w.match(i - static_cast<size_t>(m.pos), m.len);
                i += m.len;
            } else {
                w.literal(in[i]);
                ++i;
            }
            if (i >= stop) return active = false;
            if (i + kMinMatch > n) {
                m = {0, 0};  // the last bytes: literals
            } else if (i + 8 > n) {
                m = searchNearEnd(links, in, n, i);
            } else {
                search.start(links, in, n, i);
                return true;
            }
        }
    }
    bool begin(const ChainLinks& links, const unsigned char* in, size_t n) noexcept {
        if (i + 8 <= n) {
            search.start(links, in, n, i);
            return true;
        }
        // Too close to the end: emit directly.
        const Match m = i + kMinMatch > n ? Match{0, 0} : searchNearEnd(links, in, n, i);
        return advance(links, in, n, m);
    }
};

// Parses [i, segEnd) (the last item may reach past segEnd) and returns the
// position after the last item. Long segments are parsed by two greedy
// parses at once, one from i and one from the middle; as soon as the first
// reaches a position where the second started an item, the rest of the
// second's items are the first's, since a search result depends on its
// position alone.
size_t parseSegment(const ChainLinks& links, const unsigned char* in, size_t n, size_t i, size_t segEnd,
                    ItemWriter& w, unsigned char* scratch, uint64_t* starts) {
    Parse a{i, segEnd, w, {}};
    constexpr size_t kMinSplit = size_t{1} << 14;
    if (segEnd - i < kMinSplit) {
        if (a.begin(links, in, n))
            for (;;)
                if (!a.search.step(links) && !a.advance(links, in, n, a.search.best())) break;
        w = a.w;
        return a.i;
    }
    const size_t mid = i + (segEnd - i) / 2;
    std::fill_n(starts, (segEnd - mid + 63) / 64, 0);
    Parse b{mid, segEnd, ItemWriter{scratch, 0}, {}};
    b.starts = starts;
    b.first = mid;
    bool joined = false;
    a.active = a.begin(links, in, n);
    b.active = b.begin(links, in, n);
    // Whether a, now at a.i, has landed on an item start of b; once a passes
    // b's progress, b's work is of no use.
    auto join = [&] {
        if (a.i < mid) return false;
        if (b.active && a.i >= b.i) {
            b.active = false;
            b.itemCount = 0;
            return false;
        }
        if (a.i >= segEnd || b.itemCount == 0) return false;
        return (starts[(a.i - mid) >> 6] >> ((a.i - mid) & 63) & 1) != 0;
    };
    while (a.active || b.active) {
        if (a.active && !a.search.step(links)) {
            a.advance(links, in, n, a.search.best());
            if (join()) {
                joined = true;
                a.active = false;
            }
        }
        if (b.active && !b.search.step(links)) b.advance(links, in, n, b.search.best());
    }
    w = a.w;
    if (!joined) return a.i;
    // Copy b's items from a.i on.
    size_t pos = mid;
    size_t ip = 0;
    for (size_t k = 0; k < b.itemCount; k += 8) {
        const unsigned flags = scratch[ip++];
        for (size_t j = k; j < std::min(k + 8, b.itemCount); ++j) {
            if (flags >> (j - k) & 1) {
                const size_t dist = size_t{util::load16(scratch + ip)} + 1;
                const size_t len = size_t{scratch[ip + 2]} + kMinMatch;
                ip += 3;
                if (pos >= a.i) w.match(dist, len);
                pos += len;
            } else {
                if (pos >= a.i) w.literal(scratch[ip]);
                ++ip;
                ++pos;
            }
        }
    }
    return pos;
}

std::string compressImpl(std::string_view bytes, uint64_t rebaseEvery) {
    const size_t n = bytes.size();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    out.resize(kHeader + n + (n + 7) / 8);  // the longest possible output
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    util::store64(o, n);
    ItemWriter w{o, kHeader};
    if (n < kMinMatch) {
        for (size_t k = 0; k < n; ++k) w.literal(in[k]);
        out.resize(w.op);
        return out;
    }
    // Rebasing must leave a window after the base and keep offsets 32-bit.
    ChainLinks links(in, n, std::clamp<uint64_t>(rebaseEvery, 2 * kWindow, (uint64_t{1} << 32) - 4 * kWindow));
    std::unique_ptr<unsigned char[]> scratch;
    std::unique_ptr<uint64_t[]> starts;
    const size_t half = std::min(n, kSegment) / 2 + 1;
    scratch.reset(new unsigned char[half + half / 8 + 8]);
    starts.reset(new uint64_t[half / 64 + 1]);
    size_t i = 0;
    while (i < n) {
        const size_t segEnd = std::min(n, i + kSegment);
        links.prepare(segEnd);
        i = parseSegment(links, in, n, i, segEnd, w, scratch.get(), starts.get());
    }
    out.resize(w.op);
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
    const uint64_t n = util::load64(in);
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
            const size_t want = std::min(std::max(out.size() * 2, op + groupOut + kSlack), static_cast<size_t>(n) + kSlack);
            if (want == static_cast<size_t>(n) + kSlack) {
                // The last step is made to measure: resize() would double the
                // capacity (32 MiB for a 17 MiB result), which mostly lies
                // unused and, past the allocator's mapping threshold, is mapped
                // and faulted in afresh on every call.
                std::string exact(want, '\0');
                std::memcpy(exact.data(), out.data(), op);
                out.swap(exact);
            } else {
                out.resize(want);
            }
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
                const size_t dist = size_t{util::load16(in + ip)} + 1;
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
            const size_t dist = size_t{util::load16(in + ip)} + 1;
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
