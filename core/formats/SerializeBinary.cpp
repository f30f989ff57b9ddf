#include "core/formats/SerializeBinary.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "core/formats/Compress.h"

namespace skelvane {

namespace {

// The formats are little-endian, as is every supported host (x86-64).
static_assert(std::endian::native == std::endian::little);

constexpr char kMagic[6] = {'Q', 'E', 'L', 'M', 'C', '\0'};
constexpr size_t kHeaderSize = 10;
constexpr uint16_t kVersion = 4;
constexpr uint16_t kFlagCompressed = 1;
constexpr size_t kMaxRank = 16;
constexpr uint64_t kMaxText = 0xFFFFFFFFu;  // longest text a u32 length holds
constexpr uint8_t kTagReorders = 1;
constexpr uint8_t kTagGlobLinks = 2;
// Texts the reader may copy out of the string table: a fixed allowance plus
// this many bytes per body byte (a table text can be referenced many times).
constexpr uint64_t kTextBudgetBase = uint64_t{16} << 20;
constexpr uint64_t kTextBudgetPerByte = 256;

// ---------------------------------------------------------------------------
// Little-endian helpers

inline uint16_t load16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t load32(const uint8_t* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t load64(const uint8_t* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store16(uint8_t* p, uint16_t v) noexcept {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void store32(uint8_t* p, uint32_t v) noexcept {
    std::memcpy(p, &v, 4);
}

inline void store64(uint8_t* p, uint64_t v) noexcept {
    std::memcpy(p, &v, 8);
}

inline uint64_t hashText(std::string_view s) noexcept {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    size_t n = s.size();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    while (n >= 8) {
        h = (h ^ load64(p)) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        // The last n bytes as a little-endian number, read without a loop:
        // one 8-byte load ending at the text's end when the text is that
        // long, else two overlapping 4-byte loads, else three bytes.
        uint64_t t;
        if (s.size() >= 8) {
            t = load64(p + n - 8) >> (8 * (8 - n));
        } else if (n >= 4) {
            t = uint64_t{load32(p)} | uint64_t{load32(p + n - 4)} << (8 * (n - 4));
        } else {
            t = uint64_t{p[0]} | uint64_t{p[n / 2]} << (8 * (n / 2)) | uint64_t{p[n - 1]} << (8 * (n - 1));
        }
        h = (h ^ t) * 0x94D049BB133111EBull;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

// Byte equality without a library call for the short texts that dominate.
inline bool sameText(std::string_view a, std::string_view b) noexcept {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(a.data());
    const auto* q = reinterpret_cast<const uint8_t*>(b.data());
    if (n >= 8) {
        if (n > 16) return std::memcmp(p, q, n) == 0;
        return load64(p) == load64(q) && load64(p + n - 8) == load64(q + n - 8);
    }
    // Two overlapping loads cover any length from 4 (or 2) to twice that.
    if (n >= 4) return load32(p) == load32(q) && load32(p + n - 4) == load32(q + n - 4);
    if (n >= 2) return load16(p) == load16(q) && p[n - 1] == q[n - 1];
    return n == 0 || p[0] == q[0];
}

// The bytes of `text` from `at` on, at most 8, as a big-endian number padded
// with zero bytes: for texts that agree before `at`, a smaller key means a
// smaller text (a text that ends sorts before its extensions).
inline uint64_t orderKey(std::string_view text, size_t at) noexcept {
    unsigned char bytes[8] = {};
    if (at < text.size()) std::memcpy(bytes, text.data() + at, std::min<size_t>(8, text.size() - at));
    uint64_t key;
    std::memcpy(&key, bytes, 8);
    return __builtin_bswap64(key);  // the first byte most significant
}

// ---------------------------------------------------------------------------
// What the format can hold

// Whether the text of `p` parses back to `p` (and fits a u32 length).
bool pathWritable(const Path& p) noexcept {
    if (!p.isWellFormed()) return false;
    uint64_t length = p.segments.empty() ? 1 : 0;
    for (const std::string& seg : p.segments) length += 1 + seg.size();
    if (p.property) length += 1 + p.property->size();
    return length <= kMaxText;
}

// The text of `p`, built into a reused buffer.
void pathText(const Path& p, std::string& out) {
    out.clear();
    p.appendText(out);
}

// The same, checked in the same pass: whether `p` is writable (pathWritable).
bool writablePathText(const Path& p, std::string& out) {
    out.clear();
    return p.appendTextIfWellFormed(out) && out.size() <= kMaxText;
}

// Starts loading the memory of `e` that writing or checking it reads: the
// segment list of its path and its property and metadata arrays.
inline void prefetchElement(const Element& e) noexcept {
    __builtin_prefetch(e.path.segments.data());
    const char* p = reinterpret_cast<const char*>(e.properties.begin());
    const char* end = reinterpret_cast<const char*>(e.properties.end());
    for (; p < end; p += 64) __builtin_prefetch(p);
    __builtin_prefetch(e.metadata.begin());
}

// How a value is written: its own dtype and shape, or (when the encoding
// cannot carry them) one dimension holding what it has.
struct ValueForm {
    uint8_t code = 0;          // element type code written
    bool flat = false;         // written with the shape [count]
    uint32_t count = 0;        // the dimension when flat
    const char* fault = nullptr;  // why the value does not read back as it is
};

// Element count of a shape: 0 when any dimension is 0, nothing when the
// product passes 64 bits.
std::optional<uint64_t> elementCount(const uint32_t* dims, size_t rank) noexcept {
    uint64_t count = 1;
    bool overflow = false;
    for (size_t k = 0; k < rank; ++k) {
        if (dims[k] == 0) return 0;  // before any overflow: the count is 0
        overflow |= __builtin_mul_overflow(count, uint64_t{dims[k]}, &count);
    }
    if (overflow) return std::nullopt;
    return count;
}

uint32_t clampCount(uint64_t n) noexcept { return n > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(n); }

ValueForm valueForm(const Value& v) noexcept {
    ValueForm f;
    f.code = static_cast<uint8_t>(v.dtype);
    // Most values are scalars or one-dimensional numbers that hold exactly
    // their elements.
    if (v.shape.size() <= 1 && v.dtype != DType::Str) {
        const uint64_t count = v.shape.empty() ? 1 : v.shape[0];
        const size_t size = dtypeSize(v.dtype);
        if (size != 0 && count * size == v.data.size()) return f;
    }
    if (f.code > kMaxDTypeCode) {
        f.code = static_cast<uint8_t>(DType::UInt8);
        f.flat = true;
        f.count = clampCount(v.data.size());
        f.fault = "value has an element type code above 13";
        return f;
    }
    const bool rankOk = v.shape.size() <= kMaxRank;
    const std::optional<uint64_t> count = elementCount(v.shape.data(), v.shape.size());
    if (v.dtype == DType::Str) {
        for (const std::string& s : v.strings)
            if (s.size() > kMaxText) f.fault = "text longer than 4294967295 bytes";
        if (rankOk && count && *count == v.strings.size()) return f;
        f.flat = true;
        f.count = clampCount(v.strings.size());
        if (!rankOk) f.fault = "value has more than 16 dimensions";
        return f;
    }
    const size_t size = dtypeSize(v.dtype);
    if (rankOk && count && *count <= v.data.size() / size && *count * size == v.data.size()) return f;
    f.flat = true;
    f.count = clampCount(v.data.size() / size);
    f.fault = rankOk ? "value data does not match its shape" : "value has more than 16 dimensions";
    return f;
}

// ---------------------------------------------------------------------------
// Output buffer

class Out {
public:
    explicit Out(size_t reserve) { buf_.resize(reserve); }

    // Inline: every field written passes here; growing is rare and kept out
    // of line so that the check stays a compare and a branch.
    uint8_t* room(size_t n) {
        if (n > buf_.size() - pos_) [[unlikely]]
            grow(n);
        return reinterpret_cast<uint8_t*>(buf_.data()) + pos_;
    }
    [[gnu::always_inline]] void u8(uint8_t v) {
        *room(1) = v;
        pos_ += 1;
    }
    void u16(uint16_t v) {
        uint8_t* p = room(2);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        pos_ += 2;
    }
    [[gnu::always_inline]] void u32(uint32_t v) {
        store32(room(4), v);
        pos_ += 4;
    }
    void u64(uint64_t v) {
        store64(room(8), v);
        pos_ += 8;
    }
    // A float64, 0 when NaN or infinite.
    void f64(double d) {
        uint64_t bits = std::bit_cast<uint64_t>(std::isfinite(d) ? d : 0.0);
        u64(bits);
    }
    void bytes(const void* src, size_t n) {
        if (n == 0) return;
        std::memcpy(room(n), src, n);
        pos_ += n;
    }
    // u32 length and bytes; a text past the u32 range is cut to it.
    void text(std::string_view s) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(s.size(), kMaxText));
        uint8_t* p = room(4 + n);
        store32(p, static_cast<uint32_t>(n));
        if (n) std::memcpy(p + 4, s.data(), n);
        pos_ += 4 + n;
    }

    void advance(size_t n) noexcept { pos_ += n; }
    // Grows the buffer to `n` bytes when it is smaller.
    void expect(size_t n) {
        if (n > buf_.size()) buf_.resize(n);
    }
    // Moves the bytes from `from` to the end so that they start at `to`.
    void moveTail(size_t from, size_t to) {
        const size_t n = pos_ - from;
        if (to > from) room(to - from);
        std::memmove(buf_.data() + to, buf_.data() + from, n);
        pos_ = to + n;
    }
    uint8_t* at(size_t offset) noexcept { return reinterpret_cast<uint8_t*>(buf_.data()) + offset; }
    void patch32(size_t at, uint32_t v) noexcept { store32(reinterpret_cast<uint8_t*>(buf_.data()) + at, v); }
    void truncate(size_t size) noexcept { pos_ = size; }
    size_t size() const noexcept { return pos_; }
    std::string_view view(size_t from) const noexcept {
        return std::string_view(buf_).substr(from, pos_ - from);
    }
    std::string take() {
        buf_.resize(pos_);
        return std::move(buf_);
    }

private:
    [[gnu::noinline]] void grow(size_t n) { buf_.resize(std::max(buf_.size() * 2, pos_ + n)); }

    std::string buf_;
    size_t pos_ = 0;
};

// Appends `count` float elements from `src`, each written as 0 when its
// exponent bits are all set (NaN or infinity).
template <class UInt>
void copyFloats(uint8_t* dst, const uint8_t* src, size_t count, UInt expMask) noexcept {
    for (size_t k = 0; k < count; ++k) {
        UInt bits;
        std::memcpy(&bits, src + k * sizeof(UInt), sizeof(UInt));
        if ((bits & expMask) == expMask) bits = 0;
        std::memcpy(dst + k * sizeof(UInt), &bits, sizeof(UInt));
    }
}

// Writes `count` elements of type `t` from `src` to `dst`.
void copyElements(uint8_t* dst, const uint8_t* src, size_t count, DType t, size_t size) noexcept {
    if (t == DType::Float32) {
        copyFloats<uint32_t>(dst, src, count, 0x7F800000u);
    } else if (t == DType::Float64) {
        copyFloats<uint64_t>(dst, src, count, 0x7FF0000000000000ull);
    } else if (count != 0) {
        std::memcpy(dst, src, count * size);
    }
}

void putValue(Out& out, const Value& v) {
    const ValueForm f = valueForm(v);
    const auto t = static_cast<DType>(f.code);
    if (!f.flat && t != DType::Str) {
        // The common case, a number value written as it is: one room check
        // for its code, shape and elements.
        const size_t rank = v.shape.size();
        const size_t n = 2 + 4 * rank + v.data.size();
        uint8_t* p = out.room(n);
        p[0] = f.code;
        p[1] = static_cast<uint8_t>(rank);
        for (size_t k = 0; k < rank; ++k) store32(p + 2 + 4 * k, v.shape[k]);
        const size_t size = dtypeSize(t);  // 1, 2, 4 or 8: a shift, not a division
        copyElements(p + 2 + 4 * rank, v.data.data(), v.data.size() >> std::countr_zero(size), t, size);
        out.advance(n);
        return;
    }
    out.u8(f.code);
    if (f.flat) {
        out.u8(1);
        out.u32(f.count);
    } else {
        out.u8(static_cast<uint8_t>(v.shape.size()));
        for (uint32_t d : v.shape) out.u32(d);
    }
    if (t == DType::Str) {
        const size_t n = f.flat ? f.count : v.strings.size();
        for (size_t k = 0; k < n; ++k) out.text(v.strings[k]);
        return;
    }
    // Flat: the first f.count elements (all there are, or none when too many).
    const size_t size = dtypeSize(t);
    copyElements(out.room(f.count * size), v.data.data(), f.count, t, size);
    out.advance(f.count * size);
}

}  // namespace

// ---------------------------------------------------------------------------
// serial::StringTable

namespace serial {

namespace {
constexpr uint64_t kEmptySlot = ~uint64_t{0};
constexpr size_t kArenaChunk = 64 * 1024;
inline uint64_t slotOf(uint64_t hash, uint32_t idx) noexcept { return (hash & 0xFFFFFFFF00000000ull) | idx; }
}  // namespace

StringTable::StringTable() : slots_(1024, kEmptySlot) {}

void StringTable::reserve(size_t n) {
    strings_.reserve(n);
    if (n * 2 > slots_.size()) rehash(std::bit_ceil(n * 2));
}

std::optional<uint32_t> StringTable::find(std::string_view text) const {
    const uint64_t h = hashText(text);
    const size_t mask = slots_.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
        const uint64_t slot = slots_[s];
        if (slot == kEmptySlot) return std::nullopt;
        const auto idx = static_cast<uint32_t>(slot);
        if ((slot ^ h) >> 32 == 0 && sameText(strings_[idx], text)) return idx;
    }
}

uint64_t StringTable::hash(std::string_view text) noexcept { return hashText(text); }

void StringTable::prefetch(uint64_t h) const noexcept { __builtin_prefetch(&slots_[h & (slots_.size() - 1)]); }

uint32_t StringTable::intern(std::string_view text, uint64_t h) {
    const size_t mask = slots_.size() - 1;
    size_t s = h & mask;
    for (;; s = (s + 1) & mask) {
        const uint64_t slot = slots_[s];
        if (slot == kEmptySlot) break;
        const auto idx = static_cast<uint32_t>(slot);
        if ((slot ^ h) >> 32 == 0 && sameText(strings_[idx], text)) return idx;
    }
    const auto idx = static_cast<uint32_t>(strings_.size());
    strings_.push_back(store(text));
    slots_[s] = slotOf(h, idx);
    if (strings_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
    return idx;
}

std::string_view StringTable::store(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > arenaLeft_) {
        if (text.size() > kArenaChunk / 4) {
            // Long texts get a block of their own; the current block stays.
            arena_.emplace_back(new char[text.size()]);
            std::memcpy(arena_.back().get(), text.data(), text.size());
            return {arena_.back().get(), text.size()};
        }
        arena_.emplace_back(new char[kArenaChunk]);
        arenaPos_ = arena_.back().get();
        arenaLeft_ = kArenaChunk;
    }
    std::memcpy(arenaPos_, text.data(), text.size());
    std::string_view stored(arenaPos_, text.size());
    arenaPos_ += text.size();
    arenaLeft_ -= text.size();
    return stored;
}

void StringTable::rehash(size_t slotCount) {
    std::vector<uint64_t> slots(slotCount, kEmptySlot);
    const size_t mask = slotCount - 1;
    for (uint32_t idx = 0; idx < strings_.size(); ++idx) {
        const uint64_t h = hashText(strings_[idx]);
        size_t s = h & mask;
        while (slots[s] != kEmptySlot) s = (s + 1) & mask;
        slots[s] = slotOf(h, idx);
    }
    slots_ = std::move(slots);
}

// ---------------------------------------------------------------------------
// serial::Reader

bool Reader::getBytes(void* dst, size_t n) noexcept {
    if (!ok_ || n > size_ - pos_) return fail();
    if (n) std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return true;
}

bool Reader::getU16(uint16_t& v) noexcept {
    if (!ok_ || size_ - pos_ < 2) return fail();
    v = load16(data_ + pos_);
    pos_ += 2;
    return true;
}

bool Reader::getValue(Value& target) {
    uint8_t code, rank;
    if (!getU8(code) || !getU8(rank)) return false;
    if (code > kMaxDTypeCode || rank > kMaxRank) return fail();
    std::array<uint32_t, kMaxRank> dims{};
    for (size_t k = 0; k < rank; ++k)
        if (!getU32(dims[k])) return false;
    const std::optional<uint64_t> count = elementCount(dims.data(), rank);
    if (!count) return fail();
    const auto dtype = static_cast<DType>(code);
    // Counts are checked against the bytes left with multiplications: the
    // count is at most the bytes left, so count * 8 cannot overflow.
    if (*count > remaining()) return fail();
    if (dtype == DType::Str) {
        if (*count * 4 > remaining()) return fail();
        CompactVector<std::string> strings;
        strings.reserve(static_cast<size_t>(*count));
        for (uint64_t k = 0; k < *count; ++k) {
            std::string_view s;
            if (!viewString(s)) return false;
            strings.emplace_back(s);
        }
        target.strings = std::move(strings);
        target.data.clear();
    } else {
        // Nothing can fail past the size check, so the target's buffers are
        // filled in place.
        const size_t size = dtypeSize(dtype);
        const size_t n = static_cast<size_t>(*count) * size;
        if (n > remaining()) return fail();
        static_assert(ValueBytes::kInline <= 16);
        if (remaining() >= 16) target.data.assignFromPadded(data_ + pos_, n);
        else target.data.assign(data_ + pos_, data_ + pos_ + n);
        target.strings.clear();
        pos_ += n;
    }
    target.dtype = dtype;
    static_assert(ValueShape::kInline <= kMaxRank);
    target.shape.assignFromPadded(dims.data(), rank);  // dims holds kMaxRank entries
    return true;
}

}  // namespace serial

// ---------------------------------------------------------------------------
// Writer

namespace {

void putHandles(Out& out, const Handles& h) {
    out.u32(static_cast<uint32_t>(h.size()));
    for (const auto& [dt, dv] : h) {
        out.f64(dt);
        out.f64(dv);
    }
}

void putKeyframes(Out& out, const std::vector<Keyframe>& ks) {
    out.u32(static_cast<uint32_t>(ks.size()));
    for (const Keyframe& k : ks) {
        out.f64(k.time);
        putValue(out, k.value);
        out.u8(k.interp == Interp::Held ? 0 : k.interp == Interp::Bezier ? 2 : 1);
        const auto handle = static_cast<int32_t>(k.handle);
        out.u8(handle >= 0 && handle <= 3 ? static_cast<uint8_t>(handle) : 0);
        putHandles(out, k.left);
        putHandles(out, k.right);
    }
}

// One pass over the document: texts are interned in order of first use
// while everything after the string table is written. The records start
// right after the header; the string table, whose size is known only at the
// end, is put in front of them then, by moving them once. What the reader
// would refuse is left out (see crateWritable).
class CrateWriter {
public:
    explicit CrateWriter(const Document::Rep& d) : d_(d), out_(64 * 1024 + 64 * d.elements.size()) {
        table_.reserve(d.elements.size() + 2 * d.connections.size() + 64);
    }

    std::string write(bool compressed) {
        out_.room(kHeaderSize);
        out_.advance(kHeaderSize);  // written last
        elements();
        connections();
        pathList(d_.deletions);
        pathList(d_.connectionDeletions);
        reorders();
        globLinks();

        const std::vector<std::string_view>& strings = table_.strings();
        out_.moveTail(kHeaderSize, kHeaderSize + static_cast<size_t>(tableSize()));
        uint8_t* p = out_.at(0);
        std::memcpy(p, kMagic, sizeof kMagic);
        store16(p + 6, kVersion);
        store16(p + 8, compressed ? kFlagCompressed : 0);
        p += kHeaderSize;
        store32(p, static_cast<uint32_t>(strings.size()));
        p += 4;
        for (std::string_view s : strings) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(s.size(), kMaxText));
            store32(p, static_cast<uint32_t>(n));
            if (n) std::memcpy(p + 4, s.data(), n);
            p += 4 + n;
        }
        if (!compressed) return out_.take();
        std::string packed = compress(out_.view(kHeaderSize));
        packed.insert(0, out_.view(0).substr(0, kHeaderSize));
        return packed;
    }

private:
    uint32_t text(std::string_view s) { return table_.intern(s); }

    // Elements tend to repeat the texts of the element before at the same
    // place (type, property names, metadata keys); those skip the table.
    struct Recent {
        std::string_view text;  // the table's copy
        uint32_t idx = 0;
        bool set = false;
    };
    uint32_t text(std::string_view s, Recent& r) {
        if (!r.set || !sameText(r.text, s)) {
            r.idx = table_.intern(s);
            r.text = table_.strings()[r.idx];
            r.set = true;
        }
        return r.idx;
    }
    Recent& recent(std::vector<Recent>& list, size_t k) {
        if (k >= list.size()) list.resize(k + 1);
        return list[k];
    }

    uint32_t pathIndex(const Path& p) {
        pathText(p, buf_);
        return table_.intern(buf_);
    }

    uint64_t tableSize() const noexcept {
        uint64_t n = 4;
        for (std::string_view s : table_.strings()) n += 4 + std::min<uint64_t>(s.size(), kMaxText);
        return n;
    }

    // An element's path text and hash, computed a few elements ahead so
    // that the table slot it probes (a cache miss in a large table) is
    // already loading when the element is written.
    struct Ahead {
        std::string text;
        uint64_t hash = 0;
        bool writable = false;
    };
    static constexpr size_t kAhead = 4;

    void prepare(const Element& e, Ahead& a) {
        a.writable = writablePathText(e.path, a.text);
        if (!a.writable) return;
        a.hash = serial::StringTable::hash(a.text);
        table_.prefetch(a.hash);
    }

    // Whether `e` is written: a valid path that no earlier written element
    // holds (compared by element part, as the reader does). Interns the path.
    bool admit(const Element& e, const Ahead& a, uint32_t& pathIdx) {
        if (!a.writable) return false;
        if (!e.path.property) {
            if (!propertyParts_.empty() && propertyParts_.contains(a.text)) return false;
            pathIdx = table_.intern(a.text, a.hash);
            if (pathIdx < isElementPath_.size() && isElementPath_[pathIdx]) return false;
            if (pathIdx >= isElementPath_.size()) isElementPath_.resize(table_.strings().size() + 1024);
            isElementPath_[pathIdx] = 1;
            return true;
        }
        const std::string_view part(a.text.data(), a.text.size() - e.path.property->size() - 1);
        const std::optional<uint32_t> plain = table_.find(part);
        if (plain && *plain < isElementPath_.size() && isElementPath_[*plain]) return false;
        if (!propertyParts_.emplace(part).second) return false;
        pathIdx = table_.intern(a.text, a.hash);
        return true;
    }

    // Element records, after a sample of them the buffer sized for the whole
    // crate as extrapolated from the sample (with a margin), so that it
    // grows once.
    void elements() {
        const size_t countAt = out_.size();
        out_.u32(0);
        uint32_t count = 0;
        const std::vector<Element>& list = d_.elements;
        const size_t total = list.size();
        std::array<Ahead, kAhead> ahead;
        for (size_t i = 0; i < std::min(total, kAhead); ++i) prepare(list[i], ahead[i]);
        constexpr size_t kSample = 256;
        for (size_t i = 0; i < total; ++i) {
            if (i == kSample && total >= 4 * kSample) {
                const uint64_t rest = d_.connections.size() + d_.deletions.size() + d_.connectionDeletions.size() +
                                      d_.reorders.size() + d_.globLinks.size();
                const uint64_t sample = out_.size() + tableSize();
                out_.expect(static_cast<size_t>(sample * total / kSample * 21 / 20 + 80 * rest + 64 * 1024));
            }
            const Element& e = list[i];
            Ahead& a = ahead[i % kAhead];
            uint32_t pathIdx;
            if (admit(e, a, pathIdx)) {
                ++count;
                element(e, pathIdx);
            }
            if (i + kAhead < total) {
                // The path is read by prepare() kAhead elements later, the
                // rest by element() kAhead elements after that.
                if (i + 2 * kAhead < total) __builtin_prefetch(list[i + 2 * kAhead].path.segments.data());
                prepare(list[i + kAhead], a);
                prefetchElement(list[i + kAhead]);
            }
        }
        out_.patch32(countAt, count);
    }

    void element(const Element& e, uint32_t pathIdx) {
        out_.u32(pathIdx);
        out_.u32(text(e.type, recentType_));
        out_.u32(static_cast<uint32_t>(e.properties.size()));
        size_t k = 0;
        for (const auto& [name, p] : e.properties) {
            out_.u32(text(name, recent(recentNames_, k++)));
            putValue(out_, p.value);
            if (p.samples && !p.samples->keyframes.empty()) {
                out_.u8(1);
                putKeyframes(out_, p.samples->keyframes);
            } else {
                out_.u8(0);
            }
            out_.text(p.typeName);
        }
        out_.u32(static_cast<uint32_t>(e.metadata.size()));
        k = 0;
        for (const auto& [key, value] : e.metadata) {
            out_.u32(text(key, recent(recentKeys_, k)));
            out_.u32(text(value, recent(recentValues_, k++)));
        }
        out_.u8(e.over ? 1 : 0);
        out_.u32(static_cast<uint32_t>(e.unsetProperties.size()));
        for (const std::string& name : e.unsetProperties) out_.u32(text(name));
        out_.u32(static_cast<uint32_t>(e.unsetMetadata.size()));
        for (const std::string& key : e.unsetMetadata) out_.u32(text(key));
    }

    struct Wire {
        std::string_view from, to;
        uint64_t fromHash, toHash;
        uint64_t toKey;  // orderKey of `to` at the offset being sorted on
    };

    // Sorts wires whose targets agree on their first `at` bytes by target,
    // then by source, 8 target bytes at a time (see connections()).
    static void sortByTarget(std::vector<Wire>& wires, size_t at) {
        struct Run {
            size_t first, last, at;
        };
        std::vector<Run> runs{{0, wires.size(), at}};
        const auto byKey = [](const Wire& a, const Wire& b) { return a.toKey < b.toKey; };
        while (!runs.empty()) {
            const Run r = runs.back();
            runs.pop_back();
            const auto first = wires.begin() + static_cast<ptrdiff_t>(r.first);
            for (auto w = first; w != wires.begin() + static_cast<ptrdiff_t>(r.last); ++w)
                w->toKey = orderKey(w->to, r.at);
            std::sort(first, wires.begin() + static_cast<ptrdiff_t>(r.last), byKey);
            for (size_t k = r.first; k < r.last;) {
                size_t end = k + 1;
                bool longer = wires[k].to.size() > r.at + 8;
                for (; end < r.last && wires[end].toKey == wires[k].toKey; ++end)
                    longer = longer || wires[end].to.size() > r.at + 8;
                if (end - k > 1 && longer) {
                    runs.push_back({k, end, r.at + 8});
                } else if (end - k > 1) {
                    // Targets that all end within the key: equal texts (path
                    // texts hold no zero byte to pad like), ordered by source.
                    std::sort(wires.begin() + static_cast<ptrdiff_t>(k),
                              wires.begin() + static_cast<ptrdiff_t>(end), [](const Wire& a, const Wire& b) {
                                  return a.to != b.to ? a.to < b.to : a.from < b.from;
                              });
                }
                k = end;
            }
        }
    }

    // By target slot and then source slot. For valid paths the order of the
    // texts (bytes unsigned) is the order of the paths, since every byte of
    // a segment sorts after the separators '/' and '.'; so the texts are
    // made once and sorted, rather than comparing paths part by part.
    void connections() {
        std::vector<size_t> ends;  // end of each text in `texts`
        ends.reserve(2 * d_.connections.size());
        std::string texts;
        for (const Connection& k : d_.connections) {
            const size_t start = texts.size();
            const bool fromOk = k.from.appendTextIfWellFormed(texts) && texts.size() - start <= kMaxText;
            const size_t mid = texts.size();
            if (!fromOk || !k.to.appendTextIfWellFormed(texts) || texts.size() - mid > kMaxText) {
                texts.resize(start);  // a connection that is not written
                continue;
            }
            ends.push_back(mid);
            ends.push_back(texts.size());
        }
        std::vector<Wire> wires(ends.size() / 2);
        size_t at = 0;
        for (size_t i = 0; i < wires.size(); ++i) {
            const std::string_view from(texts.data() + at, ends[2 * i] - at);
            const std::string_view to(texts.data() + ends[2 * i], ends[2 * i + 1] - ends[2 * i]);
            wires[i] = {from, to, serial::StringTable::hash(from), serial::StringTable::hash(to), 0};
            at = ends[2 * i + 1];
        }
        // The targets mostly share long prefixes (the paths of one scene),
        // which comparing their texts would walk at every step of a sort.
        // Instead wires are ordered by keys of 8 target bytes (orderKey): all
        // by the 8 bytes after the prefix every target shares, then each run
        // of equal keys by the next 8 bytes, and so on. A run whose targets
        // all end within its key holds equal targets: it is ordered by
        // source.
        size_t shared = wires.empty() ? 0 : wires[0].to.size();
        for (const Wire& w : wires) {
            size_t k = 0;
            while (k < shared && k < w.to.size() && w.to[k] == wires[0].to[k]) ++k;
            shared = k;
        }
        for (Wire& w : wires) w.toKey = orderKey(w.to, shared);
        const auto byTargetThenSource = [](const Wire& a, const Wire& b) {
            if (a.toKey != b.toKey) return a.toKey < b.toKey;
            if (const int c = a.to.compare(b.to); c != 0) return c < 0;
            return a.from < b.from;
        };
        // A document read from a crate holds its connections in this order
        // already; checking costs one comparison per wire, sorting many more.
        if (!std::is_sorted(wires.begin(), wires.end(), byTargetThenSource)) sortByTarget(wires, shared);
        out_.u32(static_cast<uint32_t>(wires.size()));
        for (size_t i = 0; i < wires.size(); ++i) {
            if (i + kAhead < wires.size()) {
                table_.prefetch(wires[i + kAhead].fromHash);
                table_.prefetch(wires[i + kAhead].toHash);
            }
            out_.u32(table_.intern(wires[i].from, wires[i].fromHash));
            out_.u32(table_.intern(wires[i].to, wires[i].toHash));
        }
    }

    void pathList(const std::vector<Path>& paths) {
        const size_t countAt = out_.size();
        out_.u32(0);
        uint32_t count = 0;
        for (const Path& p : paths) {
            if (!pathWritable(p)) continue;
            out_.u32(pathIndex(p));
            ++count;
        }
        out_.patch32(countAt, count);
    }

    void reorders() {
        if (d_.reorders.empty()) return;
        out_.u8(kTagReorders);
        const size_t countAt = out_.size();
        out_.u32(0);
        uint32_t count = 0;
        for (const Reorder& r : d_.reorders) {
            if (!pathWritable(r.parent)) continue;
            ++count;
            out_.u32(pathIndex(r.parent));
            const size_t childrenAt = out_.size();
            out_.u32(0);
            uint32_t children = 0;
            for (const Path& child : r.order) {
                if (!pathWritable(child)) continue;
                out_.u32(pathIndex(child));
                ++children;
            }
            out_.patch32(childrenAt, children);
        }
        if (count == 0) {
            out_.truncate(countAt - 1);  // every parent was left out: no section
            return;
        }
        out_.patch32(countAt, count);
    }

    // By source slot and then target text (unsigned bytes).
    void globLinks() {
        std::vector<const GlobLink*> links;
        links.reserve(d_.globLinks.size());
        for (const GlobLink& g : d_.globLinks)
            if (pathWritable(g.source)) links.push_back(&g);
        if (links.empty()) return;
        std::sort(links.begin(), links.end(), [](const GlobLink* a, const GlobLink* b) {
            if (auto o = a->source <=> b->source; o != 0) return o < 0;
            return a->targetSpec < b->targetSpec;
        });
        out_.u8(kTagGlobLinks);
        out_.u32(static_cast<uint32_t>(links.size()));
        for (const GlobLink* g : links) {
            const uint32_t source = pathIndex(g->source);
            out_.u32(source);
            out_.u32(text(g->targetSpec));
        }
    }

    const Document::Rep& d_;
    serial::StringTable table_;
    Out out_;                             // header and records; the table goes in last
    std::string buf_;                     // path text being built
    std::vector<uint8_t> isElementPath_;  // by string index: the path of a written element
    std::unordered_set<std::string> propertyParts_;  // element parts of written paths with a property part
    Recent recentType_;
    std::vector<Recent> recentNames_, recentKeys_, recentValues_;
};

}  // namespace

std::string serializeBinary(const Document& doc, bool compress) { return CrateWriter(doc.r()).write(compress); }

// ---------------------------------------------------------------------------
// Writability check

namespace {

class WritableCheck {
public:
    explicit WritableCheck(std::string* why) : why_(why) {}

    bool run(const Document::Rep& d) {
        serial::StringTable seen;  // element parts of the element paths, as texts
        seen.reserve(d.elements.size());
        std::string text;
        constexpr size_t kAhead = 4;  // elements prefetched ahead
        for (size_t i = 0; i < d.elements.size(); ++i) {
            if (i + kAhead < d.elements.size()) prefetchElement(d.elements[i + kAhead]);
            const Element& e = d.elements[i];
            if (!writablePathText(e.path, text))
                return refuse("element path " + quoted(e.path) + " is not a valid path");
            if (e.path.property) text.resize(text.size() - e.path.property->size() - 1);
            const size_t before = seen.strings().size();
            seen.intern(text);
            if (seen.strings().size() == before) return refuse("two elements have the path '" + text + "'");
            if (std::optional<std::string> fault = elementFault(e))
                return refuse("element " + quoted(e.path) + *fault);
        }
        for (const Connection& k : d.connections)
            if (!pathWritable(k.from) || !pathWritable(k.to))
                return refuse("connection " + quoted(k.from) + " -> " + quoted(k.to) + " has an invalid path");
        for (const Path& p : d.deletions)
            if (!pathWritable(p)) return refuse("deletion " + quoted(p) + " is not a valid path");
        for (const Path& p : d.connectionDeletions)
            if (!pathWritable(p)) return refuse("connection deletion " + quoted(p) + " is not a valid path");
        for (const Reorder& r : d.reorders) {
            bool ok = pathWritable(r.parent);
            for (const Path& p : r.order) ok = ok && pathWritable(p);
            if (!ok) return refuse("reorder of " + quoted(r.parent) + " has an invalid path");
        }
        for (const GlobLink& g : d.globLinks) {
            if (!pathWritable(g.source))
                return refuse("glob link source " + quoted(g.source) + " is not a valid path");
            if (!fits(g.targetSpec)) return refuse("glob link target text longer than 4294967295 bytes");
        }
        return true;
    }

private:
    static std::string quoted(const Path& p) { return "'" + p.str() + "'"; }

    static bool fits(std::string_view s) noexcept { return s.size() <= kMaxText; }

    // What of an element the crate cannot hold, as a text to follow its path.
    static std::optional<std::string> elementFault(const Element& e) {
        static const std::string tooLong = "text longer than 4294967295 bytes";
        if (!fits(e.type)) return ": type name " + tooLong;
        for (const auto& [name, prop] : e.properties) {
            const char* fault = nullptr;
            if (!fits(name) || !fits(prop.typeName)) fault = tooLong.c_str();
            if (!fault) fault = valueForm(prop.value).fault;
            if (!fault && prop.samples) {
                for (const Keyframe& k : prop.samples->keyframes)
                    if ((fault = valueForm(k.value).fault)) break;
            }
            if (fault) return " property '" + name.substr(0, 256) + "': " + fault;
        }
        for (const auto& [key, value] : e.metadata)
            if (!fits(key) || !fits(value)) return " metadata: " + tooLong;
        for (const std::string& s : e.unsetProperties)
            if (!fits(s)) return " unset property name: " + tooLong;
        for (const std::string& s : e.unsetMetadata)
            if (!fits(s)) return " unset metadata key: " + tooLong;
        return std::nullopt;
    }

    bool refuse(std::string message) {
        if (why_) *why_ = std::move(message);
        return false;
    }

    std::string* why_;
};

}  // namespace

bool crateWritable(const Document& doc, std::string* why) { return WritableCheck(why).run(doc.r()); }

// ---------------------------------------------------------------------------
// Reader

namespace {

class CrateReader {
public:
    explicit CrateReader(std::string_view body)
        : r_(body), budget_(kTextBudgetBase + kTextBudgetPerByte * static_cast<uint64_t>(body.size())) {}

    std::optional<Document> read() {
        if (!readStrings()) return std::nullopt;
        Document doc;
        Document::Rep& d = doc.w();
        if (!readElements(d) || !readConnections(d) || !readDeletions(d) || !readSections(d)) return std::nullopt;
        return doc;
    }

private:
    bool fail() { return r_.fail(); }

    bool readStrings() {
        uint32_t count;
        if (!r_.getCount(count, 4)) return false;
        strings_.resize(count);
        for (std::string_view& s : strings_)
            if (!r_.viewString(s)) return false;
        return true;
    }

    // A string index and its text, charged against the text budget.
    bool text(std::string_view& out) {
        uint32_t idx;
        if (!r_.getU32(idx)) return false;
        if (idx >= strings_.size()) return fail();
        out = strings_[idx];
        if (out.size() > budget_) return fail();
        budget_ -= out.size();
        return true;
    }

    bool text(std::string& out) {
        std::string_view v;
        if (!text(v)) return false;
        out.assign(v);
        return true;
    }

    bool path(Path& out) {
        std::string_view v;
        if (!text(v)) return false;
        std::optional<Path> p = Path::parse(v);
        if (!p) return fail();
        out = std::move(*p);
        return true;
    }

    bool handles(Handles& h) {
        uint32_t count;
        if (!r_.getCount(count, 16)) return false;
        h.resize(count);
        for (auto& [dt, dv] : h)
            if (!r_.getF64(dt) || !r_.getF64(dv)) return false;
        return true;
    }

    // Keyframe records as TimeSamples::set and TimeSamples::setHandles would
    // leave them, built in one sort rather than by sorted insertion: records
    // at a non-finite time vanish; of records at one time the first one's
    // time stays and the last one's value, interp, handle type and handles.
    bool keyframes(TimeSamples& ts, uint32_t count) {
        std::vector<Keyframe>& ks = ts.keyframes;
        ks.reserve(count);
        bool sorted = true;
        for (uint32_t n = 0; n < count; ++n) {
            Keyframe k;
            uint8_t interp, handle;
            if (!r_.getF64(k.time) || !r_.getValue(k.value) || !r_.getU8(interp)) return false;
            if (interp > 2) return fail();
            if (!r_.getU8(handle)) return false;
            if (handle > 3) return fail();
            if (!handles(k.left) || !handles(k.right)) return false;
            if (!std::isfinite(k.time)) continue;
            k.interp = static_cast<Interp>(interp);
            k.handle = static_cast<HandleType>(handle);
            if (!ks.empty() && !(ks.back().time < k.time)) sorted = false;
            ks.push_back(std::move(k));
        }
        if (sorted) return true;
        std::stable_sort(ks.begin(), ks.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
        size_t w = 0;
        for (size_t i = 0; i < ks.size(); ++w) {
            size_t j = i + 1;
            while (j < ks.size() && ks[j].time == ks[i].time) ++j;
            const double time = ks[i].time;
            if (w != j - 1) ks[w] = std::move(ks[j - 1]);
            ks[w].time = time;
            i = j;
        }
        ks.resize(w);
        return true;
    }

    bool property(Property& p) {
        if (!r_.getValue(p.value)) return false;
        uint8_t flag;
        if (!r_.getU8(flag)) return false;
        if (flag != 0) {
            uint32_t count;
            if (!r_.getCount(count, 10)) return false;
            // The keyframe list exists once a keyframe record is read.
            if (count > 0 && !keyframes(p.samples.emplace(), count)) return false;
        }
        std::string_view alias;
        if (!r_.viewString(alias)) return false;
        p.typeName = alias;
        return true;
    }

    // Elements are appended in file order and indexed as they are read,
    // while their paths are still in cache, as Document::insert indexes them
    // (ids 1, 2, 3 ...); a repeated element path shows as an index smaller
    // than the list.
    bool readElements(Document::Rep& d) {
        uint32_t count;
        if (!r_.getCount(count, 16)) return false;
        d.elements.reserve(count);
        d.index.reserve(count);
        d.ids.reserve(count);
        Document::RecentParent recentParent;
        for (uint32_t n = 0; n < count; ++n) {
            Element& e = d.elements.emplace_back();
            if (!path(e.path) || !text(e.type)) return false;
            // The index slot is most likely a cache miss: start loading it
            // now, to be used once the rest of the record is read.
            const uint64_t hash = pathHash(PathView::elementOf(e.path));
            d.index.prefetch(hash);
            uint32_t props;
            if (!r_.getCount(props, 7)) return false;
            // Entries are read straight into the array the map then takes
            // over; a crate lists them in key order, so building the map
            // only checks that. A name or key that comes twice keeps the
            // later entry.
            std::vector<PropertyMap::value_type> propList;
            propList.reserve(props);
            for (uint32_t k = 0; k < props; ++k) {
                std::string_view name;
                if (!text(name)) return false;
                auto& entry = propList.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                                                    std::forward_as_tuple());
                if (!property(entry.second)) return false;
            }
            e.properties = PropertyMap::fromEntries(std::move(propList), KeepRepeated::Last);
            uint32_t meta;
            if (!r_.getCount(meta, 8)) return false;
            std::vector<MetadataMap::value_type> metaList;
            metaList.reserve(meta);
            for (uint32_t k = 0; k < meta; ++k) {
                std::string_view key, value;
                if (!text(key) || !text(value)) return false;
                metaList.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                      std::forward_as_tuple(value));
            }
            e.metadata = MetadataMap::fromEntries(std::move(metaList), KeepRepeated::Last);
            uint8_t over;
            if (!r_.getU8(over)) return false;
            e.over = over != 0;
            if (!names(e.unsetProperties) || !names(e.unsetMetadata)) return false;
            Document::indexLast(d, recentParent, hash);
            if (d.index.size() != d.elements.size()) return fail();
        }
        return true;
    }

    bool names(CompactSet<std::string>& out) {
        uint32_t count;
        if (!r_.getCount(count, 4)) return false;
        for (uint32_t k = 0; k < count; ++k) {
            std::string_view name;
            if (!text(name)) return false;
            out.emplaceLast(name);
        }
        return true;
    }

    // Connections as Document::connect would leave them: pairs without
    // property parts dropped, and of pairs into one input slot only the last,
    // at its own place in the list.
    bool readConnections(Document::Rep& d) {
        uint32_t count;
        if (!r_.getCount(count, 8)) return false;
        std::vector<Connection>& all = d.connections;
        all.reserve(count);
        for (uint32_t n = 0; n < count; ++n) {
            Connection k;
            if (!path(k.from) || !path(k.to)) return false;
            if (k.from.property && k.to.property) all.push_back(std::move(k));
        }
        d.incoming.reserve(all.size());
        std::vector<uint8_t> keep(all.size(), 0);
        for (size_t i = all.size(); i-- > 0;)
            keep[i] = d.incoming.try_emplace(all[i].to, all[i].from).second;
        size_t kept = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (!keep[i]) continue;
            if (kept != i) all[kept] = std::move(all[i]);
            ++kept;
        }
        all.resize(kept);
        return true;
    }

    // Deletions as Document::addDeletion and addConnectionDeletion leave
    // them: sorted and unique.
    bool pathList(std::vector<Path>& out, bool elementPart) {
        uint32_t count;
        if (!r_.getCount(count, 4)) return false;
        out.reserve(count);
        for (uint32_t n = 0; n < count; ++n) {
            Path p;
            if (!path(p)) return false;
            if (elementPart && p.property) p.property.reset();
            out.push_back(std::move(p));
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return true;
    }

    bool readDeletions(Document::Rep& d) {
        return pathList(d.deletions, true) && pathList(d.connectionDeletions, false);
    }

    bool readSections(Document::Rep& d) {
        std::vector<Reorder> reorders;
        while (!r_.atEnd()) {
            uint8_t tag;
            if (!r_.getU8(tag)) return false;
            if (tag == kTagReorders) {
                uint32_t count;
                if (!r_.getCount(count, 8)) return false;
                for (uint32_t n = 0; n < count; ++n) {
                    Reorder ro;
                    uint32_t children;
                    if (!path(ro.parent) || !r_.getCount(children, 4)) return false;
                    ro.parent.property.reset();
                    ro.order.reserve(children);
                    for (uint32_t k = 0; k < children; ++k) {
                        Path child;
                        if (!path(child)) return false;
                        child.property.reset();
                        ro.order.push_back(std::move(child));
                    }
                    reorders.push_back(std::move(ro));
                }
            } else if (tag == kTagGlobLinks) {
                uint32_t count;
                if (!r_.getCount(count, 8)) return false;
                for (uint32_t n = 0; n < count; ++n) {
                    GlobLink g;
                    if (!path(g.source) || !text(g.targetSpec)) return false;
                    d.globLinks.push_back(std::move(g));
                }
            } else {
                return fail();
            }
        }
        // As Document::addReorder leaves them: sorted by parent, the last
        // order given for a parent wins.
        std::stable_sort(reorders.begin(), reorders.end(),
                         [](const Reorder& a, const Reorder& b) { return a.parent < b.parent; });
        for (size_t i = 0; i < reorders.size(); ++i) {
            if (i + 1 < reorders.size() && reorders[i + 1].parent == reorders[i].parent) continue;
            d.reorders.push_back(std::move(reorders[i]));
        }
        return r_.ok();
    }

    serial::Reader r_;
    std::vector<std::string_view> strings_;
    uint64_t budget_;
};

}  // namespace

std::optional<Document> deserializeBinary(std::string_view bytes) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
    if (load16(h + 6) != kVersion) return std::nullopt;
    const uint16_t flags = load16(h + 8);
    std::string_view body = bytes.substr(kHeaderSize);
    std::optional<std::string> unpacked;
    if (flags & kFlagCompressed) {
        unpacked = decompress(body);
        if (!unpacked) return std::nullopt;
        body = *unpacked;
    }
    return CrateReader(body).read();
}

}  // namespace skelvane
