#pragma once
// The member types of a container of T whose iterators are pointers
// (CompactVector and InlineVector), so that standard algorithms and range
// code see it as a contiguous container.

#include <cstddef>

namespace skelvane {

template <class T>
struct PointerContainerTypes {
    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
};

}  // namespace skelvane
