#pragma once
// Values that the model's constructors do not make directly.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Value.h"

namespace skelvane::test {

// A value of element type `t` and `shape` holding exactly `data` (and
// `strings`), whether or not they agree with the shape.
inline Value valueOf(DType t, std::vector<std::uint32_t> shape, std::vector<std::uint8_t> data,
                     std::vector<std::string> strings = {}) {
    Value v;
    v.dtype = t;
    v.shape = std::move(shape);
    v.data = std::move(data);
    v.strings = std::move(strings);
    return v;
}

// The native (little-endian) bytes of the numbers `xs`, one after another.
template <class T>
std::vector<std::uint8_t> bytesOf(const T* xs, std::size_t n) {
    std::vector<std::uint8_t> out(n * sizeof(T));
    if (n != 0) std::memcpy(out.data(), xs, out.size());
    return out;
}
template <class T>
std::vector<std::uint8_t> bytesOf(std::initializer_list<T> xs) {
    return bytesOf(std::data(xs), xs.size());
}
template <class T>
std::vector<std::uint8_t> bytesOf(const std::vector<T>& xs) {
    return bytesOf(xs.data(), xs.size());
}

// The null marker of the JSON mapping: a str value of shape [0] without
// strings.
inline Value nullValue() {
    Value v;
    v.dtype = DType::Str;
    v.shape = {0};
    v.data.clear();
    return v;
}

// A scalar of element type `t` holding exactly `bytes`, whether or not they
// make a whole element.
inline Value rawScalar(DType t, std::vector<std::uint8_t> bytes) {
    Value v;
    v.dtype = t;
    v.shape.clear();
    v.data.assign(bytes.begin(), bytes.end());
    return v;
}

}  // namespace skelvane::test
