#pragma once
// A vector that takes one pointer, and no heap block while it has never held
// anything: its length and capacity live in the heap block, before the
// elements. Meant for members that are mostly empty (the strings of a value,
// held only by str values), where a std::vector would add 16 bytes to every
// holder. Offers the std::vector operations the code uses; iterators are
// pointers, and it compares equal to a std::vector with the same elements.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/util/PointerContainerTypes.h"

namespace skelvane {

template <class T>
class CompactVector : public PointerContainerTypes<T> {
    static_assert(alignof(T) <= 16 && std::is_nothrow_move_constructible_v<T>);

public:
    CompactVector() noexcept = default;
    CompactVector(std::initializer_list<T> items) { appendCopies(items.begin(), items.size()); }
    CompactVector(const std::vector<T>& items) { appendCopies(items.data(), items.size()); }
    CompactVector(std::vector<T>&& items) {
        reserve(items.size());
        for (T& item : items) emplace_back(std::move(item));
        items.clear();
    }
    CompactVector(const CompactVector& other) { appendCopies(other.data(), other.size()); }
    CompactVector(CompactVector&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    ~CompactVector() { release(); }

    CompactVector& operator=(const CompactVector& other) {
        if (this != &other) CompactVector(other).swap(*this);
        return *this;
    }
    CompactVector& operator=(CompactVector&& other) noexcept {
        if (this != &other) {
            release();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    CompactVector& operator=(std::vector<T>&& items) {
        CompactVector(std::move(items)).swap(*this);
        return *this;
    }
    CompactVector& operator=(std::initializer_list<T> items) {
        CompactVector(items).swap(*this);
        return *this;
    }

    void swap(CompactVector& other) noexcept { std::swap(block_, other.block_); }

    size_t size() const noexcept { return block_ ? block_->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    size_t capacity() const noexcept { return block_ ? block_->capacity : 0; }
    T* data() noexcept { return block_ ? items() : nullptr; }
    const T* data() const noexcept { return block_ ? items() : nullptr; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size(); }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size(); }
    T& operator[](size_t i) noexcept { return items()[i]; }
    const T& operator[](size_t i) const noexcept { return items()[i]; }
    T& front() noexcept { return items()[0]; }
    const T& front() const noexcept { return items()[0]; }
    T& back() noexcept { return items()[block_->size - 1]; }
    const T& back() const noexcept { return items()[block_->size - 1]; }

    // Destroys the elements and keeps the block.
    void clear() noexcept {
        if (!block_) return;
        std::destroy_n(items(), block_->size);
        block_->size = 0;
    }
    void reserve(size_t n) {
        if (n > capacity()) moveTo(allocate(n));
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        const size_t n = size();
        if (n < capacity()) {
            T* slot = ::new (static_cast<void*>(items() + n)) T(std::forward<Args>(args)...);
            ++block_->size;
            return *slot;
        }
        // The new element is made first: `args` may refer to an element here.
        Header* fresh = allocate(std::max<size_t>(2 * n, 1));
        T* slot;
        try {
            slot = ::new (static_cast<void*>(itemsOf(fresh) + n)) T(std::forward<Args>(args)...);
        } catch (...) {
            ::operator delete(fresh);
            throw;
        }
        moveTo(fresh);
        ++block_->size;
        return *slot;
    }

    // Inserts an element built from `args` before `pos`; returns it. The
    // elements from `pos` on move one place up.
    template <class... Args>
    T* emplace(const T* pos, Args&&... args) {
        const size_t at = static_cast<size_t>(pos - data());
        const size_t n = size();
        if (at == n) return &emplace_back(std::forward<Args>(args)...);
        T item(std::forward<Args>(args)...);  // `args` may refer to an element here
        if (n == capacity()) moveTo(allocate(2 * n));
        T* p = items();
        ::new (static_cast<void*>(p + n)) T(std::move(p[n - 1]));
        ++block_->size;
        std::move_backward(p + at, p + n - 1, p + n);
        p[at] = std::move(item);
        return p + at;
    }
    // Removes the element at `pos`; the ones after it move one place down.
    T* erase(const T* pos) {
        T* p = items();
        const size_t at = static_cast<size_t>(pos - p);
        std::move(p + at + 1, p + block_->size, p + at);
        std::destroy_at(p + block_->size - 1);
        --block_->size;
        return p + at;
    }

    friend bool operator==(const CompactVector& a, const CompactVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const CompactVector& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // 16 bytes, so the elements that follow are aligned as operator new
    // aligns the block.
    struct Header {
        size_t size;
        size_t capacity;
    };

    static T* itemsOf(Header* block) noexcept { return reinterpret_cast<T*>(block + 1); }
    T* items() const noexcept { return itemsOf(block_); }

    static Header* allocate(size_t capacity) {
        if (capacity > (SIZE_MAX - sizeof(Header)) / sizeof(T)) throw std::bad_array_new_length();
        auto* block = static_cast<Header*>(::operator new(sizeof(Header) + capacity * sizeof(T)));
        block->size = 0;
        block->capacity = capacity;
        return block;
    }
    // Moves the elements into `fresh` (which has room for them) and makes it
    // this vector's block.
    void moveTo(Header* fresh) noexcept {
        if (block_) {
            std::uninitialized_move_n(items(), block_->size, itemsOf(fresh));
            fresh->size = block_->size;
            release();
        }
        block_ = fresh;
    }
    void release() noexcept {
        if (!block_) return;
        std::destroy_n(items(), block_->size);
        ::operator delete(block_);
        block_ = nullptr;
    }
    // For constructors (this vector is empty): a copy that throws leaves
    // nothing behind.
    void appendCopies(const T* first, size_t n) {
        if (n == 0) return;
        Header* fresh = allocate(n);
        try {
            std::uninitialized_copy_n(first, n, itemsOf(fresh));  // destroys what it made when it throws
        } catch (...) {
            ::operator delete(fresh);
            throw;
        }
        fresh->size = n;
        block_ = fresh;
    }

    Header* block_ = nullptr;
};

// One pointer (a std::vector takes three): the size it exists for.
static_assert(sizeof(CompactVector<std::string>) == sizeof(void*));

}  // namespace skelvane
