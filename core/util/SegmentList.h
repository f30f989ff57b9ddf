#pragma once
// The segments of a path ("/world/sphere" holds "world" and "sphere") in one
// immutable, reference-counted block: one pointer per path, where a list of
// strings took 24 bytes and a heap block of 32 bytes per segment. The block
// holds the path's text ("/world/sphere": each segment after a slash) and
// where each segment ends, so the text of the path, or of any of its
// ancestors, is one contiguous view: hashing and printing a path read it in
// one pass, and copying a path (every index and map key does) is a
// reference-count increment.
//
// Block layout (host byte order, one allocation):
//   uint32  references (atomic)
//   uint32  count      segments, at least 1 (the empty list holds no block)
//   uint32  size       bytes of text
//   uint32  plain      1 when no segment holds a byte at or below '/': then
//                      the order of the texts is the order of the lists
//   uint64  hash       textHash() (atomic), 0 until first asked for
//   uint32  ends[count]  where segment i ends in the text; it starts one byte
//                        after the end of segment i - 1 (the slash), or at 1
//   char    text[size]   "/" s0 "/" s1 ...
// Segments may hold any bytes, slashes included (paths built from parts are
// not validated): the ends, not the slashes, delimit them.
//
// It reads as the std::vector<std::string> it replaces, but its elements are
// std::string_view: size, empty, [i], front, back, iteration, push_back,
// emplace_back, pop_back, assign, clear and comparison. A change makes a new
// block (the old one may be shared): building a path segment by segment is
// quadratic in its length, so code that builds paths uses appended, prefix
// or the constructors, which allocate once.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace skelvane::util {

class SegmentList {
    struct Block {
        std::atomic<uint32_t> refs;
        uint32_t count;
        uint32_t size;
        uint32_t plain;
        // Worked out when first asked for (or carried on from a parent's):
        // threads that race to store it store the same value.
        mutable std::atomic<uint64_t> hash;
        uint32_t* ends() noexcept { return reinterpret_cast<uint32_t*>(this + 1); }
        const uint32_t* ends() const noexcept { return reinterpret_cast<const uint32_t*>(this + 1); }
        char* text() noexcept { return reinterpret_cast<char*>(ends() + count); }
        const char* text() const noexcept { return reinterpret_cast<const char*>(ends() + count); }
    };
    static_assert(sizeof(Block) == 24);

public:
    // FNV-1a, 64-bit, with its own offset basis: the hash of path texts.
    static constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ULL;
    static constexpr uint64_t kFnvPrime = 0x100000001B3ULL;
    static uint64_t fnv(uint64_t h, std::string_view bytes) noexcept {
        for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
        return h;
    }

    using value_type = std::string_view;
    using size_type = size_t;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() noexcept = default;
        std::string_view operator*() const noexcept { return at(list_, i_); }
        std::string_view operator[](difference_type k) const noexcept { return at(list_, i_ + static_cast<size_t>(k)); }
        const_iterator& operator++() noexcept { ++i_; return *this; }
        const_iterator operator++(int) noexcept { const_iterator t = *this; ++i_; return t; }
        const_iterator& operator--() noexcept { --i_; return *this; }
        const_iterator operator--(int) noexcept { const_iterator t = *this; --i_; return t; }
        const_iterator& operator+=(difference_type k) noexcept { i_ = static_cast<size_t>(static_cast<difference_type>(i_) + k); return *this; }
        const_iterator& operator-=(difference_type k) noexcept { return *this += -k; }
        friend const_iterator operator+(const_iterator it, difference_type k) noexcept { return it += k; }
        friend const_iterator operator+(difference_type k, const_iterator it) noexcept { return it += k; }
        friend const_iterator operator-(const_iterator it, difference_type k) noexcept { return it -= k; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) noexcept {
            return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept { return a.i_ == b.i_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) noexcept { return a.i_ <=> b.i_; }

    private:
        friend class SegmentList;
        const_iterator(const Block* list, size_t i) noexcept : list_(list), i_(i) {}
        const Block* list_ = nullptr;
        size_t i_ = 0;
    };
    using iterator = const_iterator;

    SegmentList() noexcept = default;
    SegmentList(std::initializer_list<std::string_view> segments) : block_(make(segments.begin(), segments.size())) {}
    explicit SegmentList(const std::vector<std::string>& segments);
    // Segments from any range of things that convert to std::string_view.
    template <class It>
    SegmentList(It first, It last) : block_(build(first, last)) {}
    SegmentList(const SegmentList& other) noexcept : block_(other.block_) { retain(block_); }
    SegmentList(SegmentList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    ~SegmentList() { release(block_); }

    SegmentList& operator=(const SegmentList& other) noexcept {
        retain(other.block_);  // first: `other` may be this
        release(std::exchange(block_, other.block_));
        return *this;
    }
    SegmentList& operator=(SegmentList&& other) noexcept {
        if (this != &other) release(std::exchange(block_, std::exchange(other.block_, nullptr)));
        return *this;
    }
    SegmentList& operator=(const std::vector<std::string>& segments) { return *this = SegmentList(segments); }
    SegmentList& operator=(std::initializer_list<std::string_view> segments) { return *this = SegmentList(segments); }

    size_t size() const noexcept { return block_ ? block_->count : 0; }
    bool empty() const noexcept { return !block_; }
    // The block holds exactly its segments.
    size_t capacity() const noexcept { return size(); }
    std::string_view operator[](size_t i) const noexcept { return at(block_, i); }
    std::string_view front() const noexcept { return at(block_, 0); }
    std::string_view back() const noexcept { return at(block_, block_->count - 1); }
    const_iterator begin() const noexcept { return {block_, 0}; }
    const_iterator end() const noexcept { return {block_, size()}; }

    // The text of the first `n` segments ("/" s0 "/" s1 ...; empty for 0).
    std::string_view text(size_t n) const noexcept {
        return n ? std::string_view(block_->text(), block_->ends()[n - 1]) : std::string_view();
    }
    // The text of every segment: the path's text without the root's "/".
    std::string_view text() const noexcept { return block_ ? std::string_view(block_->text(), block_->size) : std::string_view(); }
    // fnv(kFnvBasis, text()), kept in the block once worked out: a path is
    // hashed once however often it is looked up, and a child made from a
    // hashed parent carries the parent's hash on over its last segment.
    uint64_t textHash() const noexcept {
        if (!block_) return kFnvBasis;
        const uint64_t h = block_->hash.load(std::memory_order_relaxed);
        return h ? h : hashBlock(block_);
    }
    // The identity of the block, for prefetching and for telling shared lists apart.
    const void* identity() const noexcept { return block_; }

    // The list whose text is `text` ("/" s0 "/" s1 ...) with segment i ending
    // at ends[i] (count of them, ascending, the last at text.size()).
    static SegmentList fromText(std::string_view text, const uint32_t* ends, size_t count);
    // The first `n` (at most size()) segments.
    SegmentList prefix(size_t n) const;
    // These segments and then `segment`.
    SegmentList appended(std::string_view segment) const { return appended(segment, size()); }
    // The first `n` (at most size()) segments and then `segment`.
    SegmentList appended(std::string_view segment, size_t n) const;
    // These segments with the last one (there must be one) replaced.
    void replaceBack(std::string_view segment) { *this = appended(segment, size() - 1); }
    // The first `n` segments of `head`, then these segments from `from` on.
    static SegmentList joined(const SegmentList& head, size_t n, const SegmentList& tail, size_t from);

    void push_back(std::string_view segment) { *this = appended(segment); }
    template <class... Args>
    void emplace_back(Args&&... args) {
        push_back(std::string_view(std::forward<Args>(args)...));
    }
    void pop_back() { *this = prefix(size() - 1); }
    void clear() noexcept { release(std::exchange(block_, nullptr)); }
    // Nothing to reserve: every change makes an exactly sized block.
    void reserve(size_t) noexcept {}
    template <class It>
    void assign(It first, It last) {
        *this = SegmentList(first, last);
    }

    // Whether the first `n` segments of `a` and `b` (each at least `n` long)
    // are equal.
    static bool samePrefix(const SegmentList& a, const SegmentList& b, size_t n) noexcept;

    friend bool operator==(const SegmentList& a, const SegmentList& b) noexcept {
        if (a.block_ == b.block_) return true;
        if (!a.block_ || !b.block_) return false;
        const uint64_t ha = a.block_->hash.load(std::memory_order_relaxed);
        const uint64_t hb = b.block_->hash.load(std::memory_order_relaxed);
        if (ha && hb && ha != hb) return false;
        return sameBlocks(a.block_, b.block_);
    }
    // Segment by segment, each by unsigned bytes, a prefix first.
    friend std::strong_ordering operator<=>(const SegmentList& a, const SegmentList& b) noexcept;
    friend bool operator==(const SegmentList& a, const std::vector<std::string>& b) noexcept;
    friend std::ostream& operator<<(std::ostream& out, const SegmentList& s);

private:
    static bool sameBlocks(const Block* a, const Block* b) noexcept;
    static uint64_t hashBlock(const Block* b) noexcept;
    // Whether no byte of `segment` is at or below '/'.
    static bool plainSegment(std::string_view segment) noexcept {
        unsigned low = 0;
        for (char c : segment) low |= static_cast<unsigned char>(c) <= '/';
        return low == 0;
    }
    static std::string_view at(const Block* b, size_t i) noexcept {
        const uint32_t* ends = b->ends();
        const uint32_t start = i ? ends[i - 1] + 1 : 1;
        return {b->text() + start, ends[i] - start};
    }
    static void retain(Block* b) noexcept {
        if (b) b->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Block* b) noexcept {
        if (b && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) ::operator delete(b);
    }
    // A block for `count` segments of `size` text bytes, ends and text unset.
    static Block* allocate(size_t count, size_t size);
    static Block* make(const std::string_view* segments, size_t count);
    template <class It>
    static Block* build(It first, It last) {
        if constexpr (std::is_convertible_v<decltype(*first), std::string_view> &&
                      std::is_base_of_v<std::random_access_iterator_tag,
                                        typename std::iterator_traits<It>::iterator_category>) {
            const size_t count = static_cast<size_t>(last - first);
            if (count == 0) return nullptr;
            size_t size = count;
            for (It it = first; it != last; ++it) size += std::string_view(*it).size();
            Block* b = allocate(count, size);
            fill(b, first, last);
            return b;
        } else {
            std::vector<std::string_view> views;
            for (; first != last; ++first) views.emplace_back(*first);
            return make(views.data(), views.size());
        }
    }
    template <class It>
    static void fill(Block* b, It first, It last) noexcept {
        char* text = b->text();
        uint32_t* ends = b->ends();
        uint32_t at = 0;
        bool plain = true;
        for (size_t i = 0; first != last; ++first, ++i) {
            const std::string_view s(*first);
            text[at++] = '/';
            if (!s.empty()) __builtin_memcpy(text + at, s.data(), s.size());
            plain &= plainSegment(s);
            at += static_cast<uint32_t>(s.size());
            ends[i] = at;
        }
        b->plain = plain;
    }

    Block* block_ = nullptr;
};

}  // namespace skelvane::util
