#pragma once
// An ordered set that takes one pointer, and no heap block while empty: the
// std::set it wraps is made by the first insertion. Meant for members that
// are mostly empty (an element's unset property names and metadata keys),
// where a std::set would add 48 bytes to every holder. Offers the std::set
// operations the code uses (iteration is read-only) and compares equal to a
// std::set with the same keys.

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace skelvane {

template <class Key>
class CompactSet {
public:
    using Set = std::set<Key>;
    using value_type = Key;
    using key_type = Key;
    using size_type = size_t;
    using iterator = typename Set::const_iterator;
    using const_iterator = typename Set::const_iterator;

    CompactSet() noexcept = default;
    CompactSet(std::initializer_list<Key> keys) {
        if (keys.size() > 0) set_ = std::make_unique<Set>(keys);
    }
    CompactSet(const Set& keys) {
        if (!keys.empty()) set_ = std::make_unique<Set>(keys);
    }
    CompactSet(const CompactSet& other) : set_(other.empty() ? nullptr : std::make_unique<Set>(*other.set_)) {}
    CompactSet(CompactSet&&) noexcept = default;
    ~CompactSet() = default;

    CompactSet& operator=(const CompactSet& other) {
        if (this != &other) CompactSet(other).swap(*this);
        return *this;
    }
    CompactSet& operator=(CompactSet&&) noexcept = default;
    CompactSet& operator=(std::initializer_list<Key> keys) {
        CompactSet(keys).swap(*this);
        return *this;
    }

    void swap(CompactSet& other) noexcept { set_.swap(other.set_); }

    size_t size() const noexcept { return set_ ? set_->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    // Without a set, begin and end are value-initialized iterators, which
    // compare equal: an empty range.
    const_iterator begin() const noexcept { return set_ ? set_->cbegin() : const_iterator(); }
    const_iterator end() const noexcept { return set_ ? set_->cend() : const_iterator(); }
    bool contains(const Key& key) const { return set_ && set_->contains(key); }

    template <class... Args>
    std::pair<const_iterator, bool> emplace(Args&&... args) {
        return made().emplace(std::forward<Args>(args)...);
    }
    std::pair<const_iterator, bool> insert(const Key& key) { return made().insert(key); }
    std::pair<const_iterator, bool> insert(Key&& key) { return made().insert(std::move(key)); }
    // Inserts after the last key (a hint, as std::set::emplace_hint at end()).
    template <class... Args>
    const_iterator emplaceLast(Args&&... args) {
        Set& s = made();
        return s.emplace_hint(s.end(), std::forward<Args>(args)...);
    }
    size_t erase(const Key& key) { return set_ ? set_->erase(key) : 0; }
    void clear() noexcept { set_.reset(); }

    friend bool operator==(const CompactSet& a, const CompactSet& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const CompactSet& a, const Set& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    Set& made() {
        if (!set_) set_ = std::make_unique<Set>();
        return *set_;
    }

    std::unique_ptr<Set> set_;
};

// One pointer (a std::set takes six): the size it exists for.
static_assert(sizeof(CompactSet<std::string>) == sizeof(void*));

}  // namespace skelvane
