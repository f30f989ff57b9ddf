#pragma once
// The native binary crate (".quelm"): magic "QELMC\0", version 4, a flags word
// (bit 0: compressed body), then the body: string table, element records,
// connections, deletions, connection deletions and the optional reorder (tag
// 1) and glob-link (tag 2) sections. Little-endian, fixed-width fields.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Value.h"

namespace skelvane {

// The crate bytes of `doc`, its body compressed when `compress` is true.
// Never fails, and what it writes always reads back. What the format cannot
// hold is normalised or left out (see crateWritable):
//   - a str value whose string count is not the element count of its shape
//     (the list form of shape [0] included) is written with the shape [count];
//   - a keyframe handle type outside 0..3 is written as Auto (0);
//   - non-finite float32/float64 elements, keyframe times and handles as 0;
//   - what crateWritable refuses is written in a form that loads but differs.
std::string serializeBinary(const Document& doc, bool compress);

// The document that `bytes` hold, or nothing when they are not a well-formed
// crate. Element ids come back as 1, 2, 3 ... in file order. Hostile input is
// safe: every count is checked against the bytes left before it is used, and
// the texts copied out of the string table are limited to a fixed multiple of
// the body size (16 MiB + 256 bytes per body byte).
std::optional<Document> deserializeBinary(std::string_view bytes);

// Whether serializeBinary stores `doc` so that it reads back as the same
// document (up to the normalisations listed at serializeBinary, element ids,
// the order of connections and glob links, and connections without property
// parts, which no reader keeps). When not, and `why` is not null, `why` tells
// the first reason. Savers call this before touching a file. Refused:
//   - an element, connection, deletion, connection deletion, reorder or
//     glob-link source path whose text would not parse back to that path
//     (invalid segment or property bytes, a root path with a property part);
//   - two elements with one element path (property parts ignored);
//   - a value of more than 16 dimensions, with an element type code above 13,
//     or (not str) whose byte count is not its element count times its size;
//   - a text longer than 4294967295 bytes.
bool crateWritable(const Document& doc, std::string* why);

namespace serial {

// The writer's interning table: each distinct text once, indexed by position
// of first use.
class StringTable {
public:
    StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // The index of `text`: the existing one, or the next position after
    // appending a copy of it.
    uint32_t intern(std::string_view text) { return intern(text, hash(text)); }
    // The same with `h` = hash(text), computed ahead (see prefetch).
    uint32_t intern(std::string_view text, uint64_t h);
    // The table's hash of a text.
    static uint64_t hash(std::string_view text) noexcept;
    // Starts loading the slot where a text of hash `h` is looked for, so
    // that a later intern of it does not wait for memory.
    void prefetch(uint64_t h) const noexcept;
    // The index of `text` when it is in the table.
    std::optional<uint32_t> find(std::string_view text) const;
    // Texts in index order; the views stay valid for the table's lifetime.
    const std::vector<std::string_view>& strings() const noexcept { return strings_; }
    // Prepares for about `n` distinct texts.
    void reserve(size_t n);

private:
    std::string_view store(std::string_view text);
    void rehash(size_t slotCount);

    std::vector<std::string_view> strings_;
    // Open addressing; each slot is empty (all bits set) or holds the upper
    // half of a text's hash above the text's index.
    std::vector<uint64_t> slots_;
    std::vector<std::unique_ptr<char[]>> arena_;
    char* arenaPos_ = nullptr;
    size_t arenaLeft_ = 0;
};

// A bounds-checked little-endian cursor. Once a read fails the ok flag stays
// cleared and every later read fails without reading.
class Reader {
public:
    explicit Reader(std::string_view bytes) noexcept
        : data_(reinterpret_cast<const uint8_t*>(bytes.data())), size_(bytes.size()) {}

    bool ok() const noexcept { return ok_; }
    size_t position() const noexcept { return pos_; }
    size_t remaining() const noexcept { return size_ - pos_; }
    bool atEnd() const noexcept { return pos_ == size_; }

    // Copies n bytes to dst and advances; false (ok cleared) when fewer remain.
    bool getBytes(void* dst, size_t n) noexcept;
    // Views the next n bytes and advances.
    bool view(size_t n, std::string_view& out) noexcept {
        if (!ok_ || n > size_ - pos_) return fail();
        out = std::string_view(reinterpret_cast<const char*>(data_) + pos_, n);
        pos_ += n;
        return true;
    }
    bool getU8(uint8_t& v) noexcept {
        if (!ok_ || size_ - pos_ < 1) return fail();
        v = data_[pos_++];
        return true;
    }
    bool getU16(uint16_t& v) noexcept;
    bool getU32(uint32_t& v) noexcept { return fixed(v); }
    bool getU64(uint64_t& v) noexcept { return fixed(v); }
    bool getF64(double& v) noexcept { return fixed(v); }
    // A u32 count that must not exceed the bytes remaining after it divided
    // by `divisor` (the smallest size of one counted item).
    bool getCount(uint32_t& count, size_t divisor) noexcept {
        if (!getU32(count)) return false;
        if (count > remaining() / divisor) return fail();
        return true;
    }
    // A u32 length and that many bytes.
    bool viewString(std::string_view& out) noexcept {
        uint32_t n;
        return getU32(n) && view(n, out);
    }
    // One value in the value encoding; the target changes only on success.
    bool getValue(Value& target);

    // Clears the ok flag.
    bool fail() noexcept {
        ok_ = false;
        return false;
    }

private:
    // A little-endian number of sizeof(T) bytes (the host is little-endian).
    template <class T>
    bool fixed(T& v) noexcept {
        if (!ok_ || size_ - pos_ < sizeof(T)) return fail();
        std::memcpy(&v, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace serial

}  // namespace skelvane
