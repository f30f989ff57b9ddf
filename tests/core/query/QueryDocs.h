#pragma once
// Documents for the query tests: elements with properties, and the values of
// element types that the model's constructors do not make directly.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Document.h"
#include "core/query/Query.h"
#include "tests/support/Values.h"

namespace skelvane::test {

using Props = std::vector<std::pair<std::string, Value>>;

// Appends an element of `type` at `path` (which must be free) with `props`.
inline void addElement(Document& doc, const char* path, const char* type, Props props = {}) {
    ElementHandle h = doc.append(Path(path), type);
    for (auto& [name, value] : props) h.set(name, std::move(value));
}

// A scalar of element type `t` holding the number `x` converted to T.
template <class T>
Value scalarOf(DType t, T x) {
    return valueOf(t, {}, bytesOf<T>({x}));
}

inline Value i32(int32_t x) { return scalarOf<int32_t>(DType::Int32, x); }
inline Value u8(uint8_t x) { return scalarOf<uint8_t>(DType::UInt8, x); }
inline Value u64(uint64_t x) { return scalarOf<uint64_t>(DType::UInt64, x); }

// The last path segments of `elements`, in order ("-" for null).
inline std::vector<std::string> names(const std::vector<const Element*>& elements) {
    std::vector<std::string> out;
    for (const Element* e : elements) out.emplace_back(e ? e->path.segments.back() : "-");
    return out;
}

}  // namespace skelvane::test
