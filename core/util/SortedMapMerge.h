#pragma once
// Whole-map edits of a SortedMap that walk both sorted sequences side by
// side once: merging every entry of another map in, and erasing a sorted run
// of keys. One entry at a time, each insertion or erasure before the end
// moves the rest of the array, so merging n interleaved entries into a map
// of n would move about n^2 / 2 entries; these cost n + m.
//
// Few entries against a map are still taken one at a time: each then moves
// at most the array once, and no new array is built.

#include <cstddef>
#include <string_view>
#include <utility>

#include "core/util/CompactVector.h"
#include "core/util/SortedMap.h"

namespace skelvane {

namespace sorted_map_detail {

// Up to this many entries or keys are taken one at a time.
inline constexpr size_t kFew = 8;

template <class It>
bool few(It first, It last) {
    size_t n = 0;
    for (; first != last && n <= kFew; ++first) ++n;
    return n <= kFew;
}

// The union of `into` and `from`, taking the entry of `from` for a key both
// hold when `replace`, else keeping the one of `into`.
template <class V>
void merge(SortedMap<V>& into, const SortedMap<V>& from, bool replace) {
    using Entry = typename SortedMap<V>::value_type;
    if (from.empty()) return;
    if (into.empty()) {
        into = from;
        return;
    }
    if (from.size() <= kFew) {
        for (const Entry& e : from) {
            if (replace)
                into.insert_or_assign(e.first, e.second);
            else
                into.try_emplace(e.first, e.second);
        }
        return;
    }
    CompactVector<Entry> merged;
    merged.reserve(into.size() + from.size());
    Entry* mine = into.begin();
    Entry* const mineEnd = into.end();
    for (const Entry& theirs : from) {
        const std::string_view k(theirs.first);
        for (; mine != mineEnd && std::string_view(mine->first) < k; ++mine) merged.push_back(std::move(*mine));
        if (mine != mineEnd && std::string_view(mine->first) == k) {
            if (replace)
                merged.push_back(theirs);
            else
                merged.push_back(std::move(*mine));
            ++mine;
        } else {
            merged.push_back(theirs);
        }
    }
    for (; mine != mineEnd; ++mine) merged.push_back(std::move(*mine));
    // Strictly ascending already: taken over without sorting.
    into = SortedMap<V>::fromArray(std::move(merged), KeepRepeated::Last);
}

}  // namespace sorted_map_detail

// Sets every entry of `from` in `into`, replacing the entries of the same
// keys: what insert_or_assign of each entry of `from` gives.
template <class V>
void assignAll(SortedMap<V>& into, const SortedMap<V>& from) {
    sorted_map_detail::merge(into, from, true);
}

// Copies into `into` the entries of `from` whose keys it lacks; its own
// entries stay: what try_emplace of each entry of `from` gives.
template <class V>
void addMissing(SortedMap<V>& into, const SortedMap<V>& from) {
    sorted_map_detail::merge(into, from, false);
}

// Erases from `m` the entries whose keys are in [first, last), keys in
// ascending byte order (repeats allowed, as a std::set<std::string> iterates);
// returns how many were erased.
template <class V, class It>
size_t eraseSorted(SortedMap<V>& m, It first, It last) {
    using Entry = typename SortedMap<V>::value_type;
    if (first == last || m.empty()) return 0;
    if (sorted_map_detail::few(first, last)) {
        size_t erased = 0;
        for (; first != last; ++first) erased += m.erase(std::string_view(*first));
        return erased;
    }
    Entry* out = m.begin();
    Entry* const end = m.end();
    for (Entry* in = m.begin(); in != end; ++in) {
        const std::string_view k(in->first);
        while (first != last && std::string_view(*first) < k) ++first;
        if (first != last && std::string_view(*first) == k) continue;
        if (out != in) *out = std::move(*in);
        ++out;
    }
    const size_t erased = static_cast<size_t>(end - out);
    // Erasing at the end moves nothing.
    for (size_t i = 0; i < erased; ++i) m.erase(m.end() - 1);
    return erased;
}

}  // namespace skelvane
