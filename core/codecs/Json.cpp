#include "core/codecs/Json.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/util/Bytes.h"
#include "core/util/FlatTable.h"
#include "core/util/Hash.h"

namespace skelvane::codecs {

namespace {

constexpr unsigned kMaxDepth = Json::kMaxDepth;

// Objects with more earlier members than this find repeated keys through a
// hash index instead of a linear scan.
constexpr size_t kLinearKeys = 8;

inline bool hasNested(const Json& j) noexcept { return !j.array.empty() || !j.object.empty(); }

// ---------------------------------------------------------------------------
// Byte scanning, eight bytes at a time

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// High bit set in every byte of `v` that is zero (exact for the lowest one).
inline uint64_t zeroBytes(uint64_t v) noexcept { return (v - kOnes) & ~v & kHighs; }
// High bit set in every byte of `v` below `n` (n <= 128; exact for the lowest one).
inline uint64_t bytesBelow(uint64_t v, uint8_t n) noexcept { return (v - kOnes * n) & ~v & kHighs; }

// The first '"' or '\\' in [p, end), or end.
inline const char* findQuoteOrBackslash(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto hit = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
        if (hit) return p + std::countr_zero(hit);
        p += 16;
    }
#endif
    while (end - p >= 8) {
        const uint64_t v = util::load64(p);
        const uint64_t hit = zeroBytes(v ^ (kOnes * '"')) | zeroBytes(v ^ (kOnes * '\\'));
        if (hit) return p + (std::countr_zero(hit) >> 3);
        p += 8;
    }
    while (p < end && *p != '"' && *p != '\\') ++p;
    return p;
}

// The first byte in [p, end) that a string must escape when written, or end.
inline const unsigned char* findEscapable(const unsigned char* p, const unsigned char* end) noexcept {
    while (end - p >= 8) {
        const uint64_t v = util::load64(p);
        const uint64_t hit =
            bytesBelow(v, 0x20) | zeroBytes(v ^ (kOnes * '"')) | zeroBytes(v ^ (kOnes * '\\'));
        if (hit) return p + (std::countr_zero(hit) >> 3);
        p += 8;
    }
    while (p < end && *p >= 0x20 && *p != '"' && *p != '\\') ++p;
    return p;
}

inline bool isBlank(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The first byte in [p, end) that is no blank, or end. Indentation comes in
// runs of spaces, which are skipped eight at a time.
inline const char* skipBlanks(const char* p, const char* end) noexcept {
    while (p < end && isBlank(*p)) {
        ++p;
        while (end - p >= 8) {
            const uint64_t other = util::load64(p) ^ (kOnes * ' ');  // non-zero bytes: no space
            if (other) {
                p += std::countr_zero(other) >> 3;
                break;
            }
            p += 8;
        }
    }
    return p;
}

inline bool isDigit(char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

// The number of ASCII digits that `v`, eight bytes of text, starts with.
inline unsigned leadingDigits(uint64_t v) noexcept {
    // A digit has high nibble 3, and so has it plus 6. A carry out of a
    // byte (only from bytes 0xFA and up, no digits) reaches later bytes only.
    constexpr uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ULL;
    const uint64_t other = ((v & kHighNibbles) ^ (kOnes * 0x30)) | (((v + kOnes * 6) & kHighNibbles) ^ (kOnes * 0x30));
    return other ? static_cast<unsigned>(std::countr_zero(other)) >> 3 : 8;
}

// The value of the n digits (1 <= n <= 8) that `v`, eight bytes of text,
// starts with: the digits are moved to the top, behind zeros, and combined
// pairwise, then in fours, then in eights.
inline uint64_t digitsValue(uint64_t v, unsigned n) noexcept {
    uint64_t d = (v - kOnes * '0') << (8 * (8 - n));  // borrows only reach bytes shifted out
    d = d * 10 + (d >> 8);
    d = (((d & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
         (((d >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
        32;
    return d & 0xFFFFFFFFULL;
}

constexpr uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Reads the digits at p: `mantissa` takes the first 19 digits of the number
// read so far, `digits` counts them all. Eight at a time while the mantissa
// stays below 10^19.
inline const char* digitRun(const char* p, const char* end, uint64_t& mantissa, size_t& digits) noexcept {
    while (end - p >= 8 && digits <= 11) {
        const uint64_t v = util::load64(p);
        const unsigned n = leadingDigits(v);
        if (n == 0) return p;
        mantissa = mantissa * kPow10[n] + digitsValue(v, n);
        digits += n;
        p += n;
        if (n < 8) return p;
    }
    while (p < end && isDigit(*p)) {
        if (digits < 19) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
        ++digits;
        ++p;
    }
    return p;
}

inline int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of four hex digits at p (which must hold four bytes), or -1.
inline long hex4(const char* p) noexcept {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int h = hexValue(p[i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Writes code point `cp` as UTF-8 at o; returns the end.
inline char* putUtf8(char* o, uint32_t cp) noexcept {
    if (cp < 0x80) {
        *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *o++ = static_cast<char>(0xC0 | (cp >> 6));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = static_cast<char>(0xE0 | (cp >> 12));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | (cp >> 18));
        *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return o;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// ---------------------------------------------------------------------------
// Integers of 2^53 and more in magnitude

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;
// The least magnitude from which integers keep their exact form: below it
// every integer is a double, written back as its digits.
constexpr uint64_t kTwo53 = uint64_t(1) << 53;
constexpr double kTwo53Double = 9007199254740992.0;
constexpr uint64_t kTwo63Bits = uint64_t(1) << 63;

// The value modulo 2^64 of d, an integral double from -2^63 to 2^64.
inline uint64_t wrapped(double d) noexcept {
    if (d >= kTwo63) return static_cast<uint64_t>(d - kTwo63) + kTwo63Bits;
    return static_cast<uint64_t>(static_cast<int64_t>(d));
}

// The integer of a Number with an exact form, as 64 bits; 0 when `number`
// lies outside the range the form was set for.
inline uint64_t exactBits(const Json& j) noexcept {
    if (!(j.number >= -kTwo63 && j.number <= kTwo64)) return 0;
    return wrapped(j.number) + static_cast<uint64_t>(static_cast<int64_t>(j.exactOffset));
}

// Makes `out` a Number holding the integer whose 64 bits are `bits`, read as
// two's complement when `isSigned`: `number` is the nearest double, and the
// exact form is kept from 2^53 in magnitude up, whether or not that double is
// the integer itself, so that its digits are written.
inline void setInteger(Json& out, uint64_t bits, bool isSigned) noexcept {
    const bool negative = isSigned && static_cast<int64_t>(bits) < 0;
    out.kind = Json::Number;
    out.number = negative ? static_cast<double>(static_cast<int64_t>(bits)) : static_cast<double>(bits);
    if ((negative ? 0 - bits : bits) < kTwo53) {
        out.exact = Json::Exact::None;
        out.exactOffset = 0;
        return;
    }
    out.exact = isSigned ? Json::Exact::Signed : Json::Exact::Unsigned;
    // Within half a unit of the last place of `number`: at most 1024.
    out.exactOffset = static_cast<int16_t>(static_cast<int64_t>(bits - wrapped(out.number)));
}

// For the digits of an integer literal without a leading zero (`first19`:
// the value of its first 19 digits, `count` digits in all, `last` its last
// digit): when the integer is 2^53 or more in magnitude and fits in 64 bits
// (down to -2^63 when `negative`), makes `out` that integer and returns true.
[[gnu::noinline]] bool exactInteger(Json& out, uint64_t first19, size_t count, char last, bool negative) noexcept {
    uint64_t m = first19;
    if (count == 20 &&
        (__builtin_mul_overflow(m, uint64_t{10}, &m) || __builtin_add_overflow(m, uint64_t(last - '0'), &m)))
        return false;
    if (count > 20 || m < kTwo53) return false;
    if (negative) {
        if (m > kTwo63Bits) return false;
        setInteger(out, 0 - m, true);
    } else {
        setInteger(out, m, m < kTwo63Bits);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Hash index of an object's member keys, used once the object has more than
// a handful of members. Holds member offsets; the keys stay in the members.
// One index serves every object read at a given depth, one after the other:
// each object takes a new stamp, so slots of earlier objects read as free
// without clearing the table.

class KeyIndex {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    // Starts the index of a new object.
    void start() noexcept {
        used_ = 0;
        if (++stamp_ == 0) {  // wrapped: slots of old objects could match again
            std::fill(slots_.begin(), slots_.end(), 0);
            stamp_ = 1;
        }
    }

    // The offset of the member whose key is `key`; when there is none, records
    // `offset` for that key and returns npos. keyAt(i) is the key at offset i.
    template <class KeyAt>
    size_t findOrAdd(std::string_view key, size_t offset, const KeyAt& keyAt) {
        if ((used_ + 1) * 2 > slots_.size()) grow(keyAt);
        const uint64_t mine = uint64_t(stamp_) << 32;
        const util::Probe p = util::probe(slots_.data(), slots_.size() - 1, util::hashBytes(key), IsFree{mine},
                                          [&](uint64_t s) { return util::sameBytes(keyAt(offsetOf(s)), key); });
        if (p.found) return offsetOf(slots_[p.slot]);
        slots_[p.slot] = mine | (offset & kOffsetMask);
        ++used_;
        return npos;
    }

    size_t capacity() const noexcept { return slots_.size(); }

private:
    // Stamp in the high half, member offset in the low half (an object
    // cannot hold 2^32 members in memory).
    static constexpr uint64_t kOffsetMask = 0xFFFFFFFFULL;

    static size_t offsetOf(uint64_t slot) noexcept { return static_cast<size_t>(slot & kOffsetMask); }

    // Free: empty, or left by an earlier object.
    struct IsFree {
        uint64_t mine;  // the current stamp, in the high half
        bool operator()(uint64_t s) const noexcept { return (s & ~kOffsetMask) != mine; }
    };

    template <class KeyAt>
    void grow(const KeyAt& keyAt) {
        util::rehash(slots_, std::max<size_t>(64, slots_.size() * 2), uint64_t{0}, IsFree{uint64_t(stamp_) << 32},
                     [&](uint64_t s) { return util::hashBytes(keyAt(offsetOf(s))); });
    }

    std::vector<uint64_t> slots_;
    uint32_t stamp_ = 0;
    size_t used_ = 0;
};

// ---------------------------------------------------------------------------
// Reader

// One item of an open container while it is read. Strings without escapes
// are kept as spans of the text and copied once, straight into the finished
// value; only strings with escapes are decoded into a string of their own,
// which then moves.
struct Slot {
    Json value;                  // scalars, decoded strings, finished containers
    const char* text = nullptr;  // value.kind String: its bytes in the text, or
    size_t textSize = 0;         // null when value.string holds them decoded
    const char* key = nullptr;   // members: the key's bytes in the text, or null
    size_t keySize = 0;          // when keyText holds it decoded
    std::string keyText;

    std::string_view keyView() const noexcept {
        return key ? std::string_view(key, keySize) : std::string_view(keyText);
    }
};

// Gives `dst`, a fresh value, the content of `s`.
inline void finish(Json& dst, Slot& s) {
    // Loaded before anything is stored, so that the adjacent scalar fields
    // move as one block.
    const Json::Kind kind = s.value.kind;
    const bool boolean = s.value.boolean;
    const Json::Exact exact = s.value.exact;
    const int16_t exactOffset = s.value.exactOffset;
    const double number = s.value.number;
    dst.kind = kind;
    dst.boolean = boolean;
    dst.exact = exact;
    dst.exactOffset = exactOffset;
    dst.number = number;
    if (s.value.kind == Json::String) {
        if (s.text)
            dst.string.assign(s.text, s.textSize);
        else
            dst.string.swap(s.value.string);
    }
    if (s.value.kind == Json::Array)
        dst.array.swap(s.value.array);
    else if (s.value.kind == Json::Object)
        dst.object.swap(s.value.object);
}

// Reusable slots for the items (members) of the one open container whose
// items have a given depth: each container gathers its items there and
// builds them into a list allocated once at its final size.
struct Slots {
    std::vector<Slot> list;
    size_t used = 0;

    Slot& next() {
        if (used == list.size()) list.emplace_back();
        Slot& s = list[used++];
        s.value.kind = Json::Null;
        s.value.boolean = false;
        s.value.exact = Json::Exact::None;
        s.value.exactOffset = 0;
        s.value.number = 0;
        return s;
    }
    void finishArray(std::vector<Json>& out) {
        out.reserve(used);
        for (size_t i = 0; i < used; ++i) finish(out.emplace_back(), list[i]);
        used = 0;
    }
    void finishObject(std::vector<Json::Member>& out) {
        out.reserve(used);
        for (size_t i = 0; i < used; ++i) {
            Slot& s = list[i];
            Json::Member& m = s.key ? out.emplace_back(std::piecewise_construct,
                                                       std::forward_as_tuple(s.key, s.keySize), std::tuple<>())
                                    : out.emplace_back(std::piecewise_construct,
                                                       std::forward_as_tuple(std::move(s.keyText)), std::tuple<>());
            finish(m.second, s);
        }
        used = 0;
    }
};

// What the reader keeps from one text to the next on a thread: the slots
// and key indexes of every depth, so that a text is read without allocating
// anything but the value itself.
struct ReadScratch {
    std::vector<Slots> levels;
    std::vector<KeyIndex> keys;
    bool clean = true;  // false while a text is read, and after a failure

    ReadScratch() {
        // Reserved so that a level never moves while a container above it
        // holds a reference into its own.
        levels.reserve(kMaxDepth + 2);
        keys.reserve(kMaxDepth + 2);
    }

    // Drops what a large or refused text left behind.
    void trim() {
        constexpr size_t kKeep = size_t(2) << 20;  // bytes
        size_t held = 0;
        for (const Slots& s : levels) held += s.list.capacity() * sizeof(Slot);
        for (const KeyIndex& k : keys) held += k.capacity() * sizeof(uint64_t);
        if (clean && held <= kKeep) return;
        levels.clear();
        keys.clear();
        clean = true;
    }
};

class Parser {
public:
    Parser(std::string_view text, ReadScratch& scratch)
        : cur_(text.data()), end_(text.data() + text.size()), scratch_(scratch) {}

    // Reads one value at `depth` into `out`, a slot fresh from Slots::next.
    bool value(Slot& out, unsigned depth);

    // Reads one value at `depth` as value() does, keeping nothing of it;
    // `drop` takes each scalar and key in turn.
    bool skip(Slot& drop, unsigned depth);

    bool atEndAfterBlanks() {
        skipBlanks();
        return cur_ == end_;
    }

private:
    void skipBlanks() noexcept { cur_ = codecs::skipBlanks(cur_, end_); }
    // Reads the string at cur_ (its opening quote): as a span of the text
    // when it has no escapes (`decoded` is then left alone), else decoded
    // into `decoded` with `text` null.
    bool string(const char*& text, size_t& size, std::string& decoded);
    [[gnu::noinline]] bool escapedString(std::string& out, const char* start);
    bool number(Json& out);
    bool literal(std::string_view word) noexcept;
    bool array(Json& out, unsigned depth);
    bool object(Json& out, unsigned depth);

    template <class T>
    static T& level(std::vector<T>& levels, unsigned depth) {
        if (levels.size() <= depth) levels.resize(depth + 1);
        return levels[depth];
    }

    const char* cur_;
    const char* end_;
    ReadScratch& scratch_;
};

bool Parser::value(Slot& out, unsigned depth) {
    if (depth > kMaxDepth) return false;
    skipBlanks();
    if (cur_ == end_) return false;
    switch (*cur_) {
        case '{':
            ++cur_;
            return object(out.value, depth);
        case '[':
            ++cur_;
            return array(out.value, depth);
        case '"':
            out.value.kind = Json::String;
            return string(out.text, out.textSize, out.value.string);
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            return number(out.value);
        case 't':
            out.value.kind = Json::Bool;
            out.value.boolean = true;
            return literal("true");
        case 'f':
            out.value.kind = Json::Bool;
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return false;
    }
}

bool Parser::skip(Slot& drop, unsigned depth) {
    if (depth > kMaxDepth) return false;
    skipBlanks();
    if (cur_ == end_) return false;
    const char* text = nullptr;
    size_t size = 0;
    const char open = *cur_;
    if (open != '{' && open != '[') return value(drop, depth);
    ++cur_;
    const char close = open == '{' ? '}' : ']';
    skipBlanks();
    if (cur_ == end_) return false;
    if (*cur_ == close) {
        ++cur_;
        return true;
    }
    for (;;) {
        if (open == '{') {
            skipBlanks();
            if (cur_ == end_ || *cur_ != '"') return false;
            if (!string(text, size, drop.keyText)) return false;
            skipBlanks();
            if (cur_ == end_ || *cur_ != ':') return false;
            ++cur_;
        }
        if (!skip(drop, depth + 1)) return false;
        skipBlanks();
        if (cur_ == end_) return false;
        const char c = *cur_++;
        if (c == close) return true;
        if (c != ',') return false;
    }
}

bool Parser::literal(std::string_view word) noexcept {
    if (static_cast<size_t>(end_ - cur_) < word.size() || std::memcmp(cur_, word.data(), word.size()) != 0)
        return false;
    cur_ += word.size();
    return true;
}

bool Parser::string(const char*& text, size_t& size, std::string& decoded) {
    const char* const start = cur_ + 1;
    const char* const stop = findQuoteOrBackslash(start, end_);
    if (stop == end_) return false;
    if (*stop == '\\') {
        text = nullptr;
        return escapedString(decoded, start);
    }
    text = start;
    size = static_cast<size_t>(stop - start);
    cur_ = stop + 1;
    return true;
}

bool Parser::escapedString(std::string& out, const char* start) {
    // The text up to the closing quote bounds the unescaped bytes: size the
    // string once and write into it.
    const char* q = start;
    for (;;) {
        q = findQuoteOrBackslash(q, end_);
        if (q == end_) return false;
        if (*q == '"') break;
        q += 2;  // an escape takes at least the next byte
        if (q >= end_) return false;
    }
    out.resize(static_cast<size_t>(q - start));
    char* const first = out.data();
    char* o = first;
    const char* p = start;
    for (;;) {
        const char* const stop = findQuoteOrBackslash(p, q + 1);
        std::memcpy(o, p, static_cast<size_t>(stop - p));
        o += stop - p;
        p = stop + 1;
        if (*stop == '"') break;
        switch (*p++) {  // p < q: the escape is followed at least by the quote
            case '"': *o++ = '"'; break;
            case '\\': *o++ = '\\'; break;
            case '/': *o++ = '/'; break;
            case 'b': *o++ = '\b'; break;
            case 'f': *o++ = '\f'; break;
            case 'n': *o++ = '\n'; break;
            case 'r': *o++ = '\r'; break;
            case 't': *o++ = '\t'; break;
            case 'u': {
                if (q - p < 4) return false;
                const long v = hex4(p);
                if (v < 0) return false;
                p += 4;
                if (v >= 0xD800 && v <= 0xDBFF && q - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    const long w = hex4(p + 2);
                    if (w >= 0xDC00 && w <= 0xDFFF) {
                        p += 6;
                        o = putUtf8(o, static_cast<uint32_t>(0x10000 + (v - 0xD800) * 1024 + (w - 0xDC00)));
                        break;
                    }
                }
                // Three UTF-8 bytes at most, from six bytes of text.
                o = putUtf8(o, static_cast<uint32_t>(v));
                break;
            }
            default:
                return false;
        }
    }
    out.resize(static_cast<size_t>(o - first));
    cur_ = q + 1;
    return true;
}

bool Parser::number(Json& out) {
    const char* const start = cur_;
    const char* const end = end_;
    const char* p = cur_;
    const bool negative = *p == '-';
    if (negative && ++p == end) return false;

    // Digits of the integer and fraction parts, accumulated while they fit.
    uint64_t mantissa = 0;
    size_t digits = 0;
    const char* const intStart = p;
    p = digitRun(p, end, mantissa, digits);
    const size_t intDigits = digits;
    size_t fracDigits = 0;
    if (p < end && *p == '.') {
        p = digitRun(p + 1, end, mantissa, digits);
        fracDigits = digits - intDigits;
    }
    int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        if (++p == end) return false;
        const bool negExp = *p == '-';
        if ((*p == '+' || *p == '-') && ++p == end) return false;
        if (!isDigit(*p)) return false;
        while (p < end && isDigit(*p)) {
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (negExp) exponent = -exponent;
    }
    if (digits == 0) return false;
    cur_ = p;

    out.kind = Json::Number;
    // Exact mantissa and an exactly held power of ten: one rounding, as the
    // full conversion would give. A mantissa of 2^53 or more takes the path
    // below, where an integer literal keeps its exact form.
    const int64_t scale = exponent - static_cast<int64_t>(fracDigits);
    if (digits <= 19 && mantissa < kTwo53 && scale >= -22 && scale <= 22) {
        double d = static_cast<double>(mantissa);
        d = scale < 0 ? d / kExactPow10[-scale] : d * kExactPow10[scale];
        out.number = negative ? -d : d;
        return true;
    }
    // An integer literal (nothing after its digits) of 2^53 or more in
    // magnitude: kept exactly when it fits in 64 bits.
    if (p == intStart + intDigits && *intStart != '0' && exactInteger(out, mantissa, intDigits, p[-1], negative))
        return true;
    double d = 0;
    const auto res = std::from_chars(start, p, d);
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: infinity above, zero below, by the
        // decimal exponent of the first significant digit.
        int64_t magnitude = 0;
        bool nonzero = false;
        for (const char* q = intStart; q < intStart + intDigits; ++q) {
            if (*q != '0') {
                magnitude = static_cast<int64_t>(intStart + intDigits - q);
                nonzero = true;
                break;
            }
        }
        if (!nonzero) {
            const char* frac = intStart + intDigits + 1;
            for (size_t i = 0; i < fracDigits; ++i) {
                if (frac[i] != '0') {
                    magnitude = -static_cast<int64_t>(i);
                    break;
                }
            }
        }
        d = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative) d = -d;
    }
    out.number = d;
    return true;
}

bool Parser::array(Json& out, unsigned depth) {
    out.kind = Json::Array;
    skipBlanks();
    if (cur_ == end_) return false;
    if (*cur_ == ']') {
        ++cur_;
        return true;
    }
    Slots& items = level(scratch_.levels, depth + 1);
    for (;;) {
        if (!value(items.next(), depth + 1)) return false;
        skipBlanks();
        if (cur_ == end_) return false;
        const char c = *cur_++;
        if (c == ']') break;
        if (c != ',') return false;
    }
    items.finishArray(out.array);
    return true;
}

bool Parser::object(Json& out, unsigned depth) {
    out.kind = Json::Object;
    skipBlanks();
    if (cur_ == end_) return false;
    if (*cur_ == '}') {
        ++cur_;
        return true;
    }
    Slots& members = level(scratch_.levels, depth + 1);
    KeyIndex* index = nullptr;  // taken once the object has many members
    const auto keyAt = [&](size_t i) { return members.list[i].keyView(); };
    for (;;) {
        skipBlanks();
        if (cur_ == end_ || *cur_ != '"') return false;
        Slot& m = members.next();
        if (!string(m.key, m.keySize, m.keyText)) return false;
        skipBlanks();
        if (cur_ == end_ || *cur_ != ':') return false;
        ++cur_;
        if (!value(m, depth + 1)) return false;

        // A repeated key keeps the first position and takes the last value.
        const size_t count = members.used - 1;  // earlier members
        const std::string_view key = m.keyView();
        size_t earlier = KeyIndex::npos;
        if (count < kLinearKeys) {
            for (size_t i = 0; i < count; ++i) {
                if (keyAt(i) == key) {
                    earlier = i;
                    break;
                }
            }
        } else {
            if (!index) {
                index = &level(scratch_.keys, depth + 1);
                index->start();
                for (size_t i = 0; i < count; ++i) index->findOrAdd(keyAt(i), i, keyAt);
            }
            earlier = index->findOrAdd(key, count, keyAt);
        }
        if (earlier != KeyIndex::npos) {
            Slot& first = members.list[earlier];
            first.value = std::move(m.value);
            first.text = m.text;
            first.textSize = m.textSize;
            --members.used;
        }

        skipBlanks();
        if (cur_ == end_) return false;
        const char c = *cur_++;
        if (c == '}') break;
        if (c != ',') return false;
    }
    members.finishObject(out.object);
    return true;
}

// ---------------------------------------------------------------------------
// Writer

// Writes the decimal digits of v (below 1e16) at o; returns their end. Four
// digits per step from the back into a scratch, then one fixed-size copy: the
// caller leaves 16 bytes of room.
inline char* writeDigits(char* o, uint64_t v) noexcept {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char tmp[32] = {};
    char* p = tmp + 16;
    while (v >= 10000) {
        const auto r = static_cast<uint32_t>(v % 10000);
        v /= 10000;
        p -= 4;
        std::memcpy(p, kPairs + 2 * (r / 100), 2);
        std::memcpy(p + 2, kPairs + 2 * (r % 100), 2);
    }
    const auto r = static_cast<uint32_t>(v);
    if (r >= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (r % 100), 2);
        const uint32_t q = r / 100;
        if (q >= 10) {
            p -= 2;
            std::memcpy(p, kPairs + 2 * q, 2);
        } else {
            *--p = static_cast<char>('0' + q);
        }
    } else if (r >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * r, 2);
    } else {
        *--p = static_cast<char>('0' + r);
    }
    std::memcpy(o, p, 16);
    return o + (tmp + 16 - p);
}

// Writes d, a double from 2^53 up to 1e17 in magnitude (so a whole number),
// at o (32 bytes of room) and returns the end. Its "%.17g" text would be
// its digits alone, which the reader takes for a 64-bit integer; written
// here so that it reads back as this double: its exact digits with the
// exponent of "%.17g" when its trailing zeros make that shorter
// (10000000000000000 as 1e+16), else the digits and ".0"
// (9007199254740994.0).
[[gnu::noinline]] char* wholeDouble(char* o, double d) noexcept {
    char digits[24];
    const auto v = static_cast<uint64_t>(std::fabs(d));  // below 1e17: exact
    const size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
    size_t kept = n;  // significant digits
    while (digits[kept - 1] == '0') --kept;
    if (std::signbit(d)) *o++ = '-';
    // "d.ddde+XX" against "dddd.0".
    if (kept + (kept > 1 ? 1 : 0) + 4 < n + 2) {
        *o++ = digits[0];
        if (kept > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, kept - 1);
            o += kept - 1;
        }
        *o++ = 'e';
        *o++ = '+';
        const size_t exponent = n - 1;  // 15 or 16
        *o++ = static_cast<char>('0' + exponent / 10);
        *o++ = static_cast<char>('0' + exponent % 10);
        return o;
    }
    std::memcpy(o, digits, n);
    o += n;
    *o++ = '.';
    *o++ = '0';
    return o;
}

class Writer {
public:
    // Writes into `buf`, a buffer kept by the thread from one text to the
    // next, so that a text is written into warm memory without reallocation
    // and copied out once.
    explicit Writer(std::string& buf) : buf_(buf) {
        if (buf_.size() < kFirst) buf_.resize(kFirst);
        out_ = buf_.data();
        limit_ = out_ + buf_.size();
    }

    size_t size() const noexcept { return static_cast<size_t>(out_ - buf_.data()); }
    const char* data() const noexcept { return buf_.data(); }

    void dumpTo(const Json& root);

private:
    static constexpr size_t kFirst = 4096;

    char* room(size_t n) {
        if (static_cast<size_t>(limit_ - out_) < n) grow(n);
        return out_;
    }
    [[gnu::noinline]] void grow(size_t n) {
        const size_t used = static_cast<size_t>(out_ - buf_.data());
        buf_.resize(std::max(buf_.size() * 2, used + n));
        out_ = buf_.data() + used;
        limit_ = buf_.data() + buf_.size();
    }
    void put(char c) {
        *room(1) = c;
        ++out_;
    }
    void put(const void* p, size_t n) {
        std::memcpy(room(n), p, n);
        out_ += n;
    }
    void number(double d);
    [[gnu::noinline]] void exactNumber(const Json& v);
    void escapeTo(const std::string& s);
    // Writes a scalar or an empty container whole and returns true; of a
    // container with content writes only the opening bracket.
    bool open(const Json& v);

    std::string& buf_;
    char* out_;
    char* limit_;
};

void Writer::number(double d) {
    if (!std::isfinite(d)) {
        put('0');
        return;
    }
    char* p = room(32);
    const double magnitude = std::fabs(d);
    if (magnitude < 1e15) {
        const auto i = static_cast<long long>(d);  // in range: the cast is exact or truncates
        if (static_cast<double>(i) == d) {
            if (std::signbit(d)) *p++ = '-';  // also for -0, which reads back as -0
            out_ = writeDigits(p, i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i));
            return;
        }
    } else if (magnitude >= kTwo53Double && magnitude < 1e17) [[unlikely]] {
        out_ = wholeDouble(p, d);
        return;
    }
    out_ = std::to_chars(p, p + 32, d, std::chars_format::general, 17).ptr;  // as "%.17g"
}

void Writer::exactNumber(const Json& v) {
    char* p = room(24);
    switch (v.integerForm()) {
        case Json::Exact::Signed:
            out_ = std::to_chars(p, p + 24, v.int64()).ptr;
            return;
        case Json::Exact::Unsigned:
            out_ = std::to_chars(p, p + 24, v.uint64()).ptr;
            return;
        case Json::Exact::None:
            break;
    }
    number(v.number);
}

// Copies n bytes with fixed-size moves for short runs (keys, short texts).
inline void copyBytes(char* o, const unsigned char* p, size_t n) noexcept {
    if (n >= 8) {
        if (n > 16) {
            std::memcpy(o, p, n);
            return;
        }
        std::memcpy(o, p, 8);
        std::memcpy(o + n - 8, p + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(o, p, 4);
        std::memcpy(o + n - 4, p + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; ++i) o[i] = static_cast<char>(p[i]);
    }
}

void Writer::escapeTo(const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    char* o = room(s.size() + 2);  // escapes ask for more as they come
    *o++ = '"';
    for (;;) {
        const unsigned char* stop = findEscapable(p, end);
        copyBytes(o, p, static_cast<size_t>(stop - p));
        o += stop - p;
        if (stop == end) break;
        out_ = o;
        o = room(6 + static_cast<size_t>(end - stop));  // the escape, the rest and the quote
        const unsigned char c = *stop;
        o[0] = '\\';
        switch (c) {
            case '"': o[1] = '"'; break;
            case '\\': o[1] = '\\'; break;
            case '\b': o[1] = 'b'; break;
            case '\t': o[1] = 't'; break;
            case '\n': o[1] = 'n'; break;
            case '\f': o[1] = 'f'; break;
            case '\r': o[1] = 'r'; break;
            default:
                o[1] = 'u';
                o[2] = '0';
                o[3] = '0';
                o[4] = kHex[c >> 4];
                o[5] = kHex[c & 15];
                o += 4;
        }
        o += 2;
        p = stop + 1;
    }
    *o++ = '"';
    out_ = o;
}

bool Writer::open(const Json& v) {
    switch (v.kind) {
        case Json::Bool:
            v.boolean ? put("true", 4) : put("false", 5);
            return true;
        case Json::Number:
            if (v.exact != Json::Exact::None) [[unlikely]]
                exactNumber(v);
            else
                number(v.number);
            return true;
        case Json::String:
            escapeTo(v.string);
            return true;
        case Json::Array:
            put('[');
            if (!v.array.empty()) return false;
            put(']');
            return true;
        case Json::Object:
            put('{');
            if (!v.object.empty()) return false;
            put('}');
            return true;
        default:
            put("null", 4);
            return true;
    }
}

void Writer::dumpTo(const Json& root) {
    // Open containers with the rest of their items: an explicit stack, so any
    // nesting depth is written without recursion.
    struct Frame {
        const Json* item;  // arrays
        const Json* itemEnd;
        const Json::Member* member;  // objects
        const Json::Member* memberEnd;
        char close;
        bool more() const noexcept { return item != itemEnd || member != memberEnd; }
    };
    const auto frameOf = [](const Json& v) {
        if (v.kind == Json::Array)
            return Frame{v.array.data(), v.array.data() + v.array.size(), nullptr, nullptr, ']'};
        return Frame{nullptr, nullptr, v.object.data(), v.object.data() + v.object.size(), '}'};
    };
    if (open(root)) return;
    std::vector<Frame> stack{frameOf(root)};
    for (;;) {
        Frame& f = stack.back();
        // Items up to the first container with content, which is entered.
        const Json* child = nullptr;
        while (f.item != f.itemEnd) {
            const Json& c = *f.item++;
            if (!open(c)) {
                child = &c;
                break;
            }
            if (f.item != f.itemEnd) put(',');
        }
        while (f.member != f.memberEnd) {
            const Json::Member& m = *f.member++;
            escapeTo(m.first);
            put(':');
            if (!open(m.second)) {
                child = &m.second;
                break;
            }
            if (f.member != f.memberEnd) put(',');
        }
        if (child) {
            stack.push_back(frameOf(*child));  // invalidates f
            continue;
        }
        put(f.close);
        stack.pop_back();
        if (stack.empty()) return;
        if (stack.back().more()) put(',');
    }
}

// Nesting that destruction follows by recursion; subtrees below it are moved
// to `deep` and released from there, so the stack stays bounded.
constexpr unsigned kReleaseDepth = 64;

// Destroys the items and members of `j`, innermost first.
void releaseItems(Json& j, unsigned depth, std::vector<Json>& deep) noexcept {
    const auto one = [&](Json& c) {
        if (!hasNested(c)) return;
        if (depth < kReleaseDepth)
            releaseItems(c, depth + 1, deep);
        else
            deep.push_back(std::move(c));
    };
    for (Json& c : j.array) one(c);
    for (Json::Member& m : j.object) one(m.second);
    // Freed now, while the lists are still in the cache.
    std::vector<Json>().swap(j.array);
    std::vector<Json::Member>().swap(j.object);
}

}  // namespace

// ---------------------------------------------------------------------------
// Json

Json::Json(const Json& other)
    : kind(other.kind),
      boolean(other.boolean),
      exact(other.exact),
      exactOffset(other.exactOffset),
      number(other.number),
      string(other.string) {
    if (!hasNested(other)) return;
    // Each target container is sized before its items are filled, so the
    // pointers on the work list stay valid.
    std::vector<std::pair<const Json*, Json*>> work{{&other, this}};
    const auto shallow = [&](const Json& src, Json& dst) {
        dst.kind = src.kind;
        dst.boolean = src.boolean;
        dst.exact = src.exact;
        dst.exactOffset = src.exactOffset;
        dst.number = src.number;
        dst.string = src.string;
        if (hasNested(src)) work.emplace_back(&src, &dst);
    };
    while (!work.empty()) {
        const auto [src, dst] = work.back();
        work.pop_back();
        dst->array.resize(src->array.size());
        for (size_t i = 0; i < src->array.size(); ++i) shallow(src->array[i], dst->array[i]);
        dst->object.resize(src->object.size());
        for (size_t i = 0; i < src->object.size(); ++i) {
            dst->object[i].first = src->object[i].first;
            shallow(src->object[i].second, dst->object[i].second);
        }
    }
}

// The exact integer takes no room of its own.
static_assert(sizeof(Json) == 2 * sizeof(double) + sizeof(std::string) + sizeof(std::vector<Json>) +
                                 sizeof(std::vector<Json::Member>));

Json Json::fromInt64(int64_t v) noexcept {
    Json j;
    setInteger(j, static_cast<uint64_t>(v), true);
    return j;
}

Json Json::fromUInt64(uint64_t v) noexcept {
    Json j;
    setInteger(j, v, false);
    return j;
}

Json::Exact Json::integerForm() const noexcept {
    if (kind != Number || exact == Exact::None) return Exact::None;
    const uint64_t bits = exactBits(*this);
    const double nearest =
        exact == Exact::Signed ? static_cast<double>(static_cast<int64_t>(bits)) : static_cast<double>(bits);
    return nearest == number ? exact : Exact::None;
}

int64_t Json::int64() const noexcept { return static_cast<int64_t>(exactBits(*this)); }

uint64_t Json::uint64() const noexcept { return exactBits(*this); }

Json& Json::operator=(const Json& other) {
    if (this != &other) *this = Json(other);
    return *this;
}

Json& Json::operator=(Json&& other) noexcept {
    if (this != &other) {
        Json taken(std::move(other));  // before anything of *this is released
        std::swap(kind, taken.kind);
        std::swap(boolean, taken.boolean);
        std::swap(exact, taken.exact);
        std::swap(exactOffset, taken.exactOffset);
        std::swap(number, taken.number);
        string.swap(taken.string);
        array.swap(taken.array);
        object.swap(taken.object);
    }
    return *this;
}

void Json::releaseNested() noexcept {
    std::vector<Json> deep;
    releaseItems(*this, 0, deep);
    while (!deep.empty()) {
        Json j = std::move(deep.back());
        deep.pop_back();
        releaseItems(j, 0, deep);
    }
}

bool Json::withinParseDepth() const {
    // Containers with items, with their depth; the items lie one level below.
    std::vector<std::pair<const Json*, unsigned>> open;
    if (hasNested(*this)) open.emplace_back(this, 0);
    while (!open.empty()) {
        const auto [j, depth] = open.back();
        open.pop_back();
        if (depth + 1 > kMaxDepth) return false;
        for (const Json& item : j->array)
            if (hasNested(item)) open.emplace_back(&item, depth + 1);
        for (const Member& m : j->object)
            if (hasNested(m.second)) open.emplace_back(&m.second, depth + 1);
    }
    return true;
}

std::optional<Json> Json::parse(std::string_view text) {
    thread_local ReadScratch scratch;
    if (!scratch.clean) scratch.trim();  // left by a throw
    scratch.clean = false;
    Parser parser(text, scratch);
    Slot root;
    std::optional<Json> result;
    if (parser.value(root, 0) && parser.atEndAfterBlanks()) {
        finish(result.emplace(), root);
        scratch.clean = true;
    }
    scratch.trim();
    return result;
}

bool Json::valid(std::string_view text) {
    thread_local ReadScratch scratch;  // skip() never uses its levels
    Parser parser(text, scratch);
    Slot drop;
    return parser.skip(drop, 0) && parser.atEndAfterBlanks();
}

std::string Json::dump() const {
    // A thread keeps its buffer for the next text unless it grew large.
    constexpr size_t kKeep = size_t(1) << 22;
    thread_local std::string buffer;
    Writer w(buffer);
    w.dumpTo(*this);
    std::string text(w.data(), w.size());
    if (buffer.size() > kKeep) std::string().swap(buffer);
    return text;
}

void Json::set(std::string key, Json value) {
    for (Member& m : object) {
        if (m.first == key) {
            m.second = std::move(value);
            return;
        }
    }
    object.emplace_back(std::move(key), std::move(value));
}

}  // namespace skelvane::codecs
