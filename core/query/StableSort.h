#pragma once
// A stable merge sort that needs nothing of its comparator but a yes or no:
// it terminates, stays within the range and yields a permutation of it even
// when "less" is no strict weak order (numbers mixed with texts, NaN), where
// std::sort and std::stable_sort are undefined. For a strict weak order it
// sorts stably, as std::stable_sort does.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace skelvane {

// Sorts `items` stably by `less(a, b)`; `items` of any size.
template <class T, class Less>
void stableMergeSort(std::vector<T>& items, Less less) {
    const size_t n = items.size();
    if (n < 2) return;
    // Runs of up to kRun items by insertion: an item moves before its
    // neighbour only when it is strictly less, which keeps equal items in
    // order.
    constexpr size_t kRun = 16;
    for (size_t lo = 0; lo < n; lo += kRun) {
        const size_t hi = std::min(n, lo + kRun);
        for (size_t i = lo + 1; i < hi; ++i) {
            T x = std::move(items[i]);
            size_t j = i;
            for (; j > lo && less(x, items[j - 1]); --j) items[j] = std::move(items[j - 1]);
            items[j] = std::move(x);
        }
    }
    // Merges neighbouring runs, doubling their width; the right item goes
    // first only when it is strictly less than the left one.
    std::vector<T> buffer(n);
    std::vector<T>* from = &items;
    std::vector<T>* to = &buffer;
    for (size_t width = kRun; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(n, lo + width);
            const size_t hi = std::min(n, lo + 2 * width);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                (*to)[k++] = less((*from)[j], (*from)[i]) ? std::move((*from)[j++]) : std::move((*from)[i++]);
            while (i < mid) (*to)[k++] = std::move((*from)[i++]);
            while (j < hi) (*to)[k++] = std::move((*from)[j++]);
        }
        std::swap(from, to);
    }
    if (from != &items) items = std::move(*from);
}

}  // namespace skelvane
