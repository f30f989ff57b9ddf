/*
 * Implements the block work behind SegmentList. allocate checks the size limit and makes one block
 * holding a reference count of 1 and a hash of 0. fromText, prefix, appended and joined each
 * allocate once, copy ends and text from their sources, and set the plain flag from them. Only
 * appended carries a known parent hash on; other new blocks leave the hash at 0 until textHash
 * computes it. Equality compares ends and text in one memcmp. Ordering uses one memcmp when both
 * texts are plain, and otherwise compares segment by segment.
 */
#include "core/util/SegmentList.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace skelvane::util {

SegmentList::Block* SegmentList::allocate(size_t count, size_t size) {
    // Offsets are 32-bit: a path text of 4 GiB or more is refused.
    constexpr size_t kMax = std::numeric_limits<uint32_t>::max();
    // Bounding count by kMax / 8 keeps count * 4 at or below kMax / 2, so the subtraction cannot
    // wrap. The header, ends and text then fit below 4 GiB, and every end fits in a uint32.
    if (count > kMax / 8 || size > kMax - count * sizeof(uint32_t) - sizeof(Block))
        throw std::length_error("skelvane: path too long");
    void* raw = ::operator new(sizeof(Block) + count * sizeof(uint32_t) + size);
    Block* b = static_cast<Block*>(raw);
    // The atomics are placement-constructed in raw storage. release gives the storage back with
    // ::operator delete and runs no destructor.
    new (&b->refs) std::atomic<uint32_t>(1);
    b->count = static_cast<uint32_t>(count);
    b->size = static_cast<uint32_t>(size);
    b->plain = 0;
    new (&b->hash) std::atomic<uint64_t>(0);
    return b;
}

SegmentList::Block* SegmentList::make(const std::string_view* segments, size_t count) {
    return build(segments, segments + count);
}

SegmentList::SegmentList(const std::vector<std::string>& segments)
    : block_(build(segments.begin(), segments.end())) {}

SegmentList SegmentList::fromText(std::string_view text, const uint32_t* ends, size_t count) {
    SegmentList out;
    if (count == 0) return out;
    Block* b = allocate(count, text.size());
    std::memcpy(b->ends(), ends, count * sizeof(uint32_t));
    std::memcpy(b->text(), text.data(), text.size());
    // Plain when the only bytes at or below '/' are the count separators.
    size_t low = 0, slashes = 0;
    for (const char c : text) {
        low += static_cast<unsigned char>(c) <= '/';
        slashes += c == '/';
    }
    // Example: with count 2, "/a/b" gives low 2 and slashes 2, so it is plain. "/a b/c" holds a
    // space, giving low 3. "/a/b/c" holds a slash inside a segment, giving slashes 3. Neither of
    // those is plain.
    b->plain = low == count && slashes == count;
    out.block_ = b;
    return out;
}

SegmentList SegmentList::prefix(size_t n) const {
    SegmentList out;
    if (n == 0) return out;
    // The whole list is returned as a shared copy: a reference increment, with no allocation.
    if (n >= size()) return *this;
    // Example: ends {3, 5} over "/ab/c" give prefix(1) a text of 3 bytes, "/ab".
    const size_t size = block_->ends()[n - 1];
    Block* b = allocate(n, size);
    std::memcpy(b->ends(), block_->ends(), n * sizeof(uint32_t));
    std::memcpy(b->text(), block_->text(), size);
    b->plain = block_->plain;
    out.block_ = b;
    return out;
}

SegmentList SegmentList::appended(std::string_view segment, size_t n) const {
    // text(0) never touches block_, so appending to an empty list works.
    const size_t old = text(n).size();
    Block* b = allocate(n + 1, old + 1 + segment.size());
    if (n) {
        std::memcpy(b->ends(), block_->ends(), n * sizeof(uint32_t));
        std::memcpy(b->text(), block_->text(), old);
    }
    char* at = b->text() + old;
    *at++ = '/';
    if (!segment.empty()) std::memcpy(at, segment.data(), segment.size());
    // The last end is the whole text size, which includes the new slash and segment.
    b->ends()[n] = b->size;
    b->plain = (n == 0 || block_->plain) && plainSegment(segment);
    // A child of a hashed parent carries the parent's hash on.
    const uint64_t base = n == 0 ? kFnvBasis : n == size() ? block_->hash.load(std::memory_order_relaxed) : 0;
    if (base) b->hash.store(fnv(base, std::string_view(b->text() + old, b->size - old)), std::memory_order_relaxed);
    SegmentList out;
    out.block_ = b;
    return out;
}

SegmentList SegmentList::joined(const SegmentList& head, size_t n, const SegmentList& tail, size_t from) {
    const size_t tailCount = tail.size() - from;
    // Both of these cases share an existing block, or take a prefix, instead of copying.
    if (n == 0 && from == 0) return tail;
    if (tailCount == 0) return head.prefix(n);
    const size_t headSize = head.text(n).size();
    // Example: for a tail "/a/bc/d" with ends {2, 5, 7} and from 1, skip is 2 and tailSize is 5.
    // The bytes "/bc/d" are copied, and ends 5 and 7 become headSize + 3 and headSize + 5.
    const size_t skip = tail.text(from).size();  // the tail's text from the slash before segment `from`
    const size_t tailSize = tail.block_->size - skip;
    Block* b = allocate(n + tailCount, headSize + tailSize);
    if (n) std::memcpy(b->ends(), head.block_->ends(), n * sizeof(uint32_t));
    const uint32_t* tailEnds = tail.block_->ends() + from;
    for (size_t i = 0; i < tailCount; ++i)
        b->ends()[n + i] = static_cast<uint32_t>(tailEnds[i] - skip + headSize);
    if (headSize) std::memcpy(b->text(), head.block_->text(), headSize);
    std::memcpy(b->text() + headSize, tail.block_->text() + skip, tailSize);
    // The tail's flag covers its skipped segments too, so a plain suffix of a non-plain tail stays
    // marked non-plain.
    b->plain = (n == 0 || head.block_->plain) && tail.block_->plain;
    SegmentList out;
    out.block_ = b;
    return out;
}

bool SegmentList::samePrefix(const SegmentList& a, const SegmentList& b, size_t n) noexcept {
    if (n == 0 || a.block_ == b.block_) return true;
    const uint32_t* ae = a.block_->ends();
    const uint32_t* be = b.block_->ends();
    // When both lists are taken whole, operator== can reject them on differing stored hashes.
    if (n == a.size() && n == b.size()) return a == b;
    // The ends decide the segment boundaries, since segments may hold slashes. Equal text up to
    // the same last end still needs the earlier ends to match.
    return ae[n - 1] == be[n - 1] && std::memcmp(a.block_->text(), b.block_->text(), ae[n - 1]) == 0 &&
           std::memcmp(ae, be, (n - 1) * sizeof(uint32_t)) == 0;
}

uint64_t SegmentList::hashBlock(const Block* b) noexcept {
    const uint64_t h = fnv(kFnvBasis, std::string_view(b->text(), b->size));
    // Any threads that race here store the same value, so relaxed order is enough.
    b->hash.store(h, std::memory_order_relaxed);
    return h;
}

bool SegmentList::sameBlocks(const Block* a, const Block* b) noexcept {
    const size_t n = a->count;
    if (n != b->count || a->size != b->size) return false;
    // Ends and text lie together: one comparison for both.
    return std::memcmp(a->ends(), b->ends(), n * sizeof(uint32_t) + a->size) == 0;
}

std::strong_ordering operator<=>(const SegmentList& a, const SegmentList& b) noexcept {
    if (a.block_ == b.block_) return std::strong_ordering::equal;
    // Plain texts order as their lists: the separator sorts below every
    // segment byte, so a segment that ends first sorts first.
    if (a.block_ && b.block_ && a.block_->plain && b.block_->plain) {
        const std::string_view ta = a.text(), tb = b.text();
        const int c = std::memcmp(ta.data(), tb.data(), std::min(ta.size(), tb.size()));
        if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        return ta.size() <=> tb.size();
    }
    const size_t na = a.size(), nb = b.size();
    const size_t common = std::min(na, nb);
    for (size_t i = 0; i < common; ++i) {
        const int c = a[i].compare(b[i]);  // as unsigned char
        if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // When all shared segments are equal, the shorter list sorts first.
    return na <=> nb;
}

bool operator==(const SegmentList& a, const std::vector<std::string>& b) noexcept {
    // The size check comes first, because std::equal over three iterators reads as many elements
    // of a as b holds.
    return a.size() == b.size() && std::equal(b.begin(), b.end(), a.begin());
}

std::ostream& operator<<(std::ostream& out, const SegmentList& s) {
    out << '{';
    // Segments are printed raw, without escaping, as {"a", "b"}.
    for (size_t i = 0; i < s.size(); ++i) out << (i ? ", \"" : "\"") << s[i] << '"';
    return out << '}';
}

}  // namespace skelvane::util
