#pragma once
// A map from byte strings to values, kept as one array sorted by key (byte by
// byte, as std::string compares). Elements carry a handful of properties and
// metadata entries each; in one array they take one heap block instead of a
// node per entry, copy as one block and are walked in order without chasing
// pointers. It offers the std::map operations the code uses, with the array's
// rules: inserting or erasing moves the entries after the spot, so references
// and iterators into the map do not survive an insertion or erasure.
//
// Inserting in key order (or replacing) is cheap; inserting before existing
// keys moves the entries after the spot. Readers of outside input that may
// come in any order collect the entries and build the map once with
// fromEntries() or fromRange(), which sort instead of inserting one at a
// time.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/util/CompactVector.h"
#include "core/util/SharedString.h"

namespace skelvane {

// Which entry of a key that comes more than once a map built from a list of
// entries keeps.
enum class KeepRepeated { First, Last };

template <typename V>
class SortedMap {
public:
    using mapped_type = V;
    // Keys are shared strings: maps of many elements repeat a few names.
    using value_type = std::pair<SharedString, V>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    SortedMap() = default;
    // Like std::map: of repeated keys the first is kept.
    SortedMap(std::initializer_list<value_type> items)
        : SortedMap(fromEntries(std::vector<value_type>(items), KeepRepeated::First)) {}

    // The map of `entries` in any order; O(n log n). Entries already in
    // strictly ascending key order (what the native formats store) become
    // the map as they are.
    static SortedMap fromEntries(std::vector<value_type> entries, KeepRepeated keep) {
        if (!strictlyAscending(entries.data(), entries.data() + entries.size()))
            return fromRange(entries.data(), entries.data() + entries.size(), keep);
        SortedMap m;
        m.items_ = std::move(entries);
        return m;
    }

    // The same for entries already in the map's own array type: entries in
    // strictly ascending key order become the map without being moved.
    static SortedMap fromArray(CompactVector<value_type>&& entries, KeepRepeated keep) {
        if (!strictlyAscending(entries.data(), entries.data() + entries.size()))
            return fromRange(entries.data(), entries.data() + entries.size(), keep);
        SortedMap m;
        m.items_ = std::move(entries);
        return m;
    }

    // The map of the entries in [first, last), in any order, moved out of
    // the range into an array of exactly their number; O(n log n).
    static SortedMap fromRange(value_type* first, value_type* last, KeepRepeated keep) {
        SortedMap m;
        const size_t n = static_cast<size_t>(last - first);
        if (strictlyAscending(first, last)) {
            m.items_.reserve(n);
            for (value_type* e = first; e != last; ++e) m.items_.push_back(std::move(*e));
            return m;
        }
        // Sorts positions rather than the entries, which are large: each
        // entry then moves once. Equal keys keep their input order.
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [first](size_t a, size_t b) {
            const int c = first[a].first.compare(first[b].first.view());
            return c < 0 || (c == 0 && a < b);
        });
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) kept += i == 0 || first[order[i]].first != first[order[i - 1]].first;
        m.items_.reserve(kept);
        for (size_t i = 0; i < n;) {
            size_t j = i + 1;
            while (j < n && first[order[j]].first == first[order[i]].first) ++j;
            m.items_.push_back(std::move(first[order[keep == KeepRepeated::First ? i : j - 1]]));
            i = j;
        }
        return m;
    }

    iterator begin() noexcept { return items_.data(); }
    iterator end() noexcept { return items_.data() + items_.size(); }
    const_iterator begin() const noexcept { return items_.data(); }
    const_iterator end() const noexcept { return items_.data() + items_.size(); }

    size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    void clear() noexcept { items_.clear(); }

    iterator find(std::string_view key) noexcept {
        const size_t i = lowerIndex(key);
        return i < items_.size() && items_[i].first == key ? begin() + i : end();
    }
    const_iterator find(std::string_view key) const noexcept {
        const size_t i = lowerIndex(key);
        return i < items_.size() && items_[i].first == key ? begin() + i : end();
    }
    bool contains(std::string_view key) const noexcept { return find(key) != end(); }

    V& at(std::string_view key) {
        const iterator it = find(key);
        if (it == end()) throw std::out_of_range("SortedMap::at: no such key");
        return it->second;
    }
    const V& at(std::string_view key) const {
        const const_iterator it = find(key);
        if (it == end()) throw std::out_of_range("SortedMap::at: no such key");
        return it->second;
    }

    V& operator[](std::string_view key) { return try_emplace(key).first->second; }
    V& operator[](std::string&& key) { return try_emplace(std::move(key)).first->second; }
    V& operator[](const char* key) { return try_emplace(std::string_view(key)).first->second; }

    // Adds an entry built from `args` unless the key is present; the flag
    // tells whether it added one.
    template <typename K, typename... Args>
    std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
        const std::string_view k(key);
        const size_t i = insertIndex(k);
        if (i < items_.size() && items_[i].first == k) return {begin() + i, false};
        items_.emplace(items_.data() + i, std::piecewise_construct,
                       std::forward_as_tuple(std::forward<K>(key)),
                       std::forward_as_tuple(std::forward<Args>(args)...));
        return {begin() + i, true};
    }
    template <typename K, typename... Args>
    std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
        return try_emplace(std::forward<K>(key), std::forward<Args>(args)...);
    }

    template <typename K, typename M>
    std::pair<iterator, bool> insert_or_assign(K&& key, M&& value) {
        const std::string_view k(key);
        const size_t i = insertIndex(k);
        if (i < items_.size() && items_[i].first == k) {
            items_[i].second = std::forward<M>(value);
            return {begin() + i, false};
        }
        items_.emplace(items_.data() + i, std::forward<K>(key),
                       std::forward<M>(value));
        return {begin() + i, true};
    }

    size_t erase(std::string_view key) {
        const iterator it = find(key);
        if (it == end()) return 0;
        erase(it);
        return 1;
    }
    iterator erase(const_iterator pos) {
        const auto i = pos - begin();
        items_.erase(items_.data() + i);
        return begin() + i;
    }

    bool operator==(const SortedMap&) const = default;

private:
    static bool strictlyAscending(const value_type* first, const value_type* last) noexcept {
        for (const value_type* e = first; e != last && e + 1 != last; ++e)
            if (!(e->first < (e + 1)->first)) return false;
        return true;
    }

    size_t lowerIndex(std::string_view key) const noexcept {
        size_t lo = 0, hi = items_.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (std::string_view(items_[mid].first) < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    // Where `key` goes; checks the end first, where keys arriving in order go.
    size_t insertIndex(std::string_view key) const noexcept {
        if (items_.empty() || std::string_view(items_.back().first) < key) return items_.size();
        return lowerIndex(key);
    }

    // One pointer: elements hold two of these maps, mostly small or empty.
    CompactVector<value_type> items_;
};

// One pointer to one array (a std::map takes six, plus a node per entry):
// the size it exists for.
static_assert(sizeof(SortedMap<std::string>) == sizeof(void*));

}  // namespace skelvane
