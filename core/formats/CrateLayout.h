#pragma once
// The byte layout of the native binary crate (".quelm") and the limits its
// writer and reader share.
//
// All numbers are little-endian and fixed-width; f64 is an IEEE-754 double.
// A text is a u32 byte count and the bytes; a "string" field is a u32 index
// into the string table.
//
//   header (10 bytes)  "QELMC" 0x00, u16 version (4), u16 flags
//                      (bit 0: the body is compressed with compress())
//   body               string table, elements, connections, deletions,
//                      connection deletions, then optional sections up to the
//                      end of the body
//
//   string table       u32 count, that many texts (each distinct text once)
//   elements           u32 count, that many element records:
//                        string path, string type,
//                        u32 count, property records (in name order),
//                        u32 count, metadata (string key, string value) pairs
//                        (in key order),
//                        u8 over (0 or 1),
//                        u32 count, strings (unset property names),
//                        u32 count, strings (unset metadata keys)
//   property record    string name, value, u8 keyframed (0 or 1),
//                      when 1: u32 count, keyframe records,
//                      then a text: the type alias (empty for none)
//   keyframe record    f64 time, value, u8 interp (0 held, 1 linear,
//                      2 bezier), u8 handle type (0..3), left handles,
//                      right handles
//   handles            u32 count, that many (f64 dt, f64 dv) pairs
//   value              u8 element type code (0..13), u8 rank (0..16), rank
//                      u32 dimensions, then the elements: for str (code 12)
//                      one text each, else each in its type's size, as
//                      stored (floats keep infinities, NaN payloads and the
//                      sign of zero)
//   connections        u32 count, that many (string source, string target)
//                      pairs, in order of target then source text
//   deletions          u32 count, strings (paths)
//   conn. deletions    u32 count, strings (paths)
//   section            u8 tag, then:
//     tag 1 reorders   u32 count, that many (string parent, u32 count,
//                      strings (child paths)) records
//     tag 2 glob links u32 count, that many (string source path, string
//                      target text) pairs, in the document's order (the
//                      first link matching a slot feeds it)
// Paths are stored as their texts. The element count of a value is the
// product of its dimensions (1 for rank 0).

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/model/Value.h"

namespace skelvane::serial {

inline constexpr char kMagic[6] = {'Q', 'E', 'L', 'M', 'C', '\0'};
inline constexpr size_t kHeaderSize = 10;
inline constexpr uint16_t kVersion = 4;
inline constexpr uint16_t kFlagCompressed = 1;
inline constexpr size_t kMaxRank = kMaxValueRank;
inline constexpr uint64_t kMaxText = 0xFFFFFFFFu;  // longest text a u32 length holds
inline constexpr uint8_t kTagReorders = 1;
inline constexpr uint8_t kTagGlobLinks = 2;

// Hidden, as an internal helper: when left out of line it is called directly
// within the library rather than through the PLT.
#pragma GCC visibility push(hidden)

// Element count of a shape: 0 when any dimension is 0, nothing when the
// product passes 64 bits.
inline std::optional<uint64_t> elementCount(const uint32_t* dims, size_t rank) noexcept {
    uint64_t count = 1;
    bool overflow = false;
    for (size_t k = 0; k < rank; ++k) {
        if (dims[k] == 0) return 0;  // before any overflow: the count is 0
        overflow |= __builtin_mul_overflow(count, uint64_t{dims[k]}, &count);
    }
    if (overflow) return std::nullopt;
    return count;
}

#pragma GCC visibility pop

}  // namespace skelvane::serial
