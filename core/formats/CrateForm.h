#pragma once
// What the crate can hold, as its writer and its writability check both judge
// it: how a value is written, whether a path is, and the prefetch of the
// element walk they share. Inline: the writer asks for every value and path.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/CrateLayout.h"
#include "core/formats/CrateStringTable.h"
#include "core/model/Document.h"
#include "core/model/Value.h"

namespace skelvane::serial {

// Hidden, as internal helpers: what the compiler leaves out of line is called
// directly within the library rather than through the PLT.
#pragma GCC visibility push(hidden)

// Whether the text of `p` parses back to `p` (and fits a u32 length).
inline bool pathWritable(const Path& p) noexcept {
    if (!p.isWellFormed()) return false;
    uint64_t length = p.segments.empty() ? 1 : p.segments.text().size();
    if (p.property) length += 1 + p.property->size();
    return length <= kMaxText;
}

// The text of `p`, built into a reused buffer, checked in the same pass:
// whether `p` is writable (pathWritable).
inline bool writablePathText(const Path& p, std::string& out) {
    out.clear();
    return p.appendTextIfWellFormed(out) && out.size() <= kMaxText;
}

// Starts loading the memory of `e` that writing or checking it reads: the
// segment list of its path and its property and metadata arrays.
inline void prefetchElement(const Element& e) noexcept {
    __builtin_prefetch(e.path.segments.identity());
    const char* p = reinterpret_cast<const char*>(e.properties.begin());
    const char* end = reinterpret_cast<const char*>(e.properties.end());
    for (; p < end; p += 64) __builtin_prefetch(p);
    __builtin_prefetch(e.metadata.begin());
}

// An element's path text and its string-table hash, worked out a few elements
// before the element is handled, so that the table slot the hash picks (most
// likely a cache miss in a large table) is loading by then.
struct PathAhead {
    std::string text;
    uint64_t hash = 0;
    bool writable = false;
};
inline constexpr size_t kElementsAhead = 4;

// Fills `a` for `p`, its element part alone when `elementPart`, and starts
// loading the slot of `table` that the text probes.
inline void preparePath(const Path& p, bool elementPart, const StringTable& table, PathAhead& a) {
    a.writable = writablePathText(p, a.text);
    if (!a.writable) return;
    if (elementPart && p.property) a.text.resize(a.text.size() - p.property->size() - 1);
    a.hash = StringTable::hash(a.text);
    table.prefetch(a.hash);
}

// Called while element k - kElementsAhead of `list` is handled: prepares the
// path of element k into `a` and starts loading the rest of element k, and
// the path segments of element k + kElementsAhead, whose path is prepared
// kElementsAhead elements later.
inline void prepareElement(const std::vector<Element>& list, size_t k, bool elementPart, const StringTable& table,
                           PathAhead& a) {
    if (k + kElementsAhead < list.size()) __builtin_prefetch(list[k + kElementsAhead].path.segments.identity());
    preparePath(list[k].path, elementPart, table, a);
    prefetchElement(list[k]);
}

// How a value is written: its own dtype and shape, or (when the encoding
// cannot carry them) one dimension holding what it has.
struct ValueForm {
    uint8_t code = 0;          // element type code written
    bool flat = false;         // written with the shape [count]
    uint32_t count = 0;        // the dimension when flat
    const char* fault = nullptr;  // why the value does not read back as it is
};

// A count as a u32 dimension: 0 when it does not fit.
inline uint32_t clampCount(uint64_t n) noexcept { return n > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(n); }

// How `v` is written, and whether it reads back as it is.
inline ValueForm valueForm(const Value& v) noexcept {
    ValueForm f;
    f.code = static_cast<uint8_t>(v.dtype);
    // Most values are scalars or one-dimensional numbers that hold exactly
    // their elements.
    if (v.shape.size() <= 1 && v.dtype != DType::Str) {
        const uint64_t count = v.shape.empty() ? 1 : v.shape[0];
        const size_t size = dtypeSize(v.dtype);
        if (size != 0 && count * size == v.data.size()) return f;
    }
    if (f.code > kMaxDTypeCode) {
        f.code = static_cast<uint8_t>(DType::UInt8);
        f.flat = true;
        f.count = clampCount(v.data.size());
        f.fault = "value has an element type code above 13";
        return f;
    }
    const bool rankOk = v.shape.size() <= kMaxRank;
    const std::optional<uint64_t> count = elementCount(v.shape.data(), v.shape.size());
    if (v.dtype == DType::Str) {
        for (const std::string& s : v.strings)
            if (s.size() > kMaxText) f.fault = "text longer than 4294967295 bytes";
        if (rankOk && count && *count == v.strings.size()) return f;
        f.flat = true;
        f.count = clampCount(v.strings.size());
        if (!rankOk) f.fault = "value has more than 16 dimensions";
        return f;
    }
    const size_t size = dtypeSize(v.dtype);
    if (rankOk && count && *count <= v.data.size() / size && *count * size == v.data.size()) return f;
    f.flat = true;
    f.count = clampCount(v.data.size() / size);
    f.fault = rankOk ? "value data does not match its shape" : "value has more than 16 dimensions";
    return f;
}

#pragma GCC visibility pop

}  // namespace skelvane::serial
