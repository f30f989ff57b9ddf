#pragma once
// Values that the model's constructors do not make directly.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/model/Value.h"

namespace skelvane::test {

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
