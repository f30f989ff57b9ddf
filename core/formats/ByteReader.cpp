#include "core/formats/ByteReader.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "core/formats/CrateLayout.h"
#include "core/util/Bytes.h"

namespace skelvane::serial {

bool Reader::getBytes(void* dst, size_t n) noexcept {
    if (!ok_ || n > size_ - pos_) return fail();
    if (n) std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return true;
}

bool Reader::getU16(uint16_t& v) noexcept {
    if (!ok_ || size_ - pos_ < 2) return fail();
    v = util::load16(data_ + pos_);
    pos_ += 2;
    return true;
}

bool Reader::getValue(Value& target) {
    uint8_t code, rank;
    if (!getU8(code) || !getU8(rank)) return false;
    if (code > kMaxDTypeCode || rank > kMaxRank) return fail();
    std::array<uint32_t, kMaxRank> dims{};
    for (size_t k = 0; k < rank; ++k)
        if (!getU32(dims[k])) return false;
    const std::optional<uint64_t> count = elementCount(dims.data(), rank);
    if (!count) return fail();
    const auto dtype = static_cast<DType>(code);
    // Counts are checked against the bytes left with multiplications: the
    // count is at most the bytes left, so count * 8 cannot overflow.
    if (*count > remaining()) return fail();
    if (dtype == DType::Str) {
        if (*count * 4 > remaining()) return fail();
        CompactVector<std::string> strings;
        strings.reserve(static_cast<size_t>(*count));
        for (uint64_t k = 0; k < *count; ++k) {
            std::string_view s;
            if (!viewString(s)) return false;
            strings.emplace_back(s);
        }
        target.strings = std::move(strings);
        target.data.clear();
    } else {
        // Nothing can fail past the size check, so the target's buffers are
        // filled in place.
        const size_t size = dtypeSize(dtype);
        const size_t n = static_cast<size_t>(*count) * size;
        if (n > remaining()) return fail();
        static_assert(ValueBytes::kInline <= 16);
        if (remaining() >= 16) target.data.assignFromPadded(data_ + pos_, n);
        else target.data.assign(data_ + pos_, data_ + pos_ + n);
        target.strings.clear();
        pos_ += n;
    }
    target.dtype = dtype;
    static_assert(ValueShape::kInline <= kMaxRank);
    target.shape.assignFromPadded(dims.data(), rank);  // dims holds kMaxRank entries
    return true;
}

}  // namespace skelvane::serial
