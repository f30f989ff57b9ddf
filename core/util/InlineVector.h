#pragma once
// A vector of trivially copyable elements that keeps up to N of them inside
// the object. Most values are scalars or short vectors; keeping their shape
// and bytes inline spares a heap block per field when values are built,
// copied and freed. Behaves as std::vector for the operations used here
// (growing zero-fills, iterators are pointers) and compares equal to a
// std::vector with the same elements. The heap pointer shares its bytes with
// the inline elements and the counts are 32-bit, so with N * sizeof(T) = 16
// the whole vector takes 24 bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core/util/PointerContainerTypes.h"

namespace skelvane {

template <typename T, size_t N>
class InlineVector : public PointerContainerTypes<T> {
    static_assert(std::is_trivially_copyable_v<T> && N > 0 && N < UINT32_MAX);

public:
    static constexpr size_t kInline = N;  // elements kept inside the object

    InlineVector() noexcept {}
    explicit InlineVector(size_t n) { resize(n); }
    InlineVector(size_t n, const T& value) { assign(n, value); }
    InlineVector(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    template <typename It>
        requires(!std::is_integral_v<It>)
    InlineVector(It first, It last) {
        assign(first, last);
    }
    InlineVector(const std::vector<T>& v) { assign(v.begin(), v.end()); }
    InlineVector(const InlineVector& other) {
        if (other.size_ <= N)
            copySmall(other);
        else
            assign(other.begin(), other.end());
    }
    InlineVector(InlineVector&& other) noexcept { take(other); }
    ~InlineVector() { release(); }

    InlineVector& operator=(const InlineVector& other) {
        if (this == &other) return *this;
        if (other.size_ <= N)
            copySmall(other);
        else
            assign(other.begin(), other.end());
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    InlineVector& operator=(std::initializer_list<T> items) {
        assign(items.begin(), items.end());
        return *this;
    }

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept { return isInline() ? inline_ : heap_; }
    const T* data() const noexcept { return isInline() ? inline_ : heap_; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size_; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size_; }
    T& operator[](size_t i) noexcept { return data()[i]; }
    const T& operator[](size_t i) const noexcept { return data()[i]; }
    T& back() noexcept { return data()[size_ - 1]; }
    const T& back() const noexcept { return data()[size_ - 1]; }

    void clear() noexcept { size_ = 0; }
    void reserve(size_t n) {
        checkSize(n);
        if (n > cap_) reallocate(n);
    }
    void resize(size_t n) { resize(n, T{}); }
    void resize(size_t n, const T& value) {
        const T fill = value;  // `value` may live in this vector
        if (n > cap_) reallocate(grown(n));
        T* p = data();
        for (size_t i = size_; i < n; ++i) p[i] = fill;
        size_ = static_cast<uint32_t>(n);
    }
    void push_back(const T& value) {
        if (size_ == cap_) {
            const T copy = value;  // `value` may live in this vector
            reallocate(grown(size_ + 1));
            heap_[size_++] = copy;
            return;
        }
        data()[size_++] = value;
    }
    void assign(size_t n, const T& value) {
        checkSize(n);  // before anything changes
        const T fill = value;  // `value` may live in this vector
        clear();
        resize(n, fill);
    }
    // assign(src, src + n) for a source that has at least N readable
    // elements: contents that fit inline are copied as one fixed-size block,
    // with no call (the elements past n are copied too and ignored).
    void assignFromPadded(const T* src, size_t n) {
        if (n <= N) {
            std::memcpy(data(), src, sizeof(inline_));
            size_ = static_cast<uint32_t>(n);
        } else {
            assign(src, src + n);
        }
    }
    template <typename It>
        requires(!std::is_integral_v<It>)
    void assign(It first, It last) {
        const auto n = static_cast<size_t>(std::distance(first, last));
        checkSize(n);  // before anything changes
        clear();
        if (n > cap_) reallocate(grown(n));
        std::copy(first, last, data());
        size_ = static_cast<uint32_t>(n);
    }
    // Inserts [first, last) before `pos`; returns where the first lands. The
    // range must not lie in this vector.
    template <typename It>
        requires(!std::is_integral_v<It>)
    T* insert(const T* pos, It first, It last) {
        const size_t at = static_cast<size_t>(pos - data());
        const auto n = static_cast<size_t>(std::distance(first, last));
        if (size_ + n > cap_) reallocate(grown(size_ + n));
        T* p = data();
        if (at != size_) std::memmove(p + at + n, p + at, (size_ - at) * sizeof(T));
        std::copy(first, last, p + at);
        size_ = static_cast<uint32_t>(size_ + n);
        return p + at;
    }

    friend bool operator==(const InlineVector& a, const InlineVector& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const InlineVector& a, const std::vector<T>& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // Counts are 32-bit to keep the object small: more elements than that
    // are refused as std::vector refuses more than its max_size().
    static constexpr size_t kMaxSize = UINT32_MAX;

    bool isInline() const noexcept { return cap_ == N; }
    // Copies contents that fit inline as one fixed-size block of N elements,
    // with no call: both buffers have room for N (a heap buffer is only
    // taken for more), and the elements are trivially copyable.
    void copySmall(const InlineVector& other) noexcept {
        std::memcpy(data(), other.data(), sizeof(inline_));
        size_ = other.size_;
    }
    static void checkSize(size_t n) {
        if (n > kMaxSize) throw std::length_error("InlineVector");
    }
    size_t grown(size_t need) const {
        checkSize(need);
        return std::min(std::max(need, size_t{2} * cap_), kMaxSize);
    }
    void reallocate(size_t cap) {
        T* fresh = static_cast<T*>(::operator new(cap * sizeof(T)));
        if (size_) std::memcpy(fresh, data(), size_ * sizeof(T));
        release();
        heap_ = fresh;
        cap_ = static_cast<uint32_t>(cap);
    }
    void release() noexcept {
        if (!isInline()) ::operator delete(heap_);
        cap_ = N;
    }
    // Takes the elements of `other` (whose storage this one does not own),
    // leaving it empty and inline.
    void take(InlineVector& other) noexcept {
        size_ = other.size_;
        cap_ = other.cap_;
        if (other.isInline()) {
            std::memcpy(inline_, other.inline_, sizeof(inline_));
        } else {
            heap_ = other.heap_;
            other.cap_ = N;
        }
        other.size_ = 0;
    }

    // The heap buffer shares its bytes with the inline elements: a vector
    // holds more than N elements on the heap (cap_ > N), else inline. The
    // inline elements start zeroed (one 16-byte store for a value's fields):
    // copies move whole inline blocks, which then never read unset bytes.
    union {
        T* heap_;
        T inline_[N]{};
    };
    uint32_t size_ = 0;
    uint32_t cap_ = N;
};

// 24 bytes when the inline elements take 16 (a value's shape and bytes):
// the size it exists for.
static_assert(sizeof(InlineVector<uint32_t, 4>) == 24);
static_assert(sizeof(InlineVector<uint8_t, 16>) == 24);

}  // namespace skelvane
