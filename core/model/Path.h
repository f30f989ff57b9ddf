#pragma once
// Element paths ("/world/sphere") with an optional property (slot) part
// ("/world/sphere.radius"): the key of every index, map and file record.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane {

struct Path {
    std::vector<std::string> segments;   // element names from the root; empty = root
    std::optional<std::string> property; // slot part, absent for an element path

    Path() = default;  // the root "/"
    // Parses `text`; throws std::invalid_argument when it is malformed.
    explicit Path(std::string_view text);
    explicit Path(const char* text) : Path(std::string_view(text)) {}
    explicit Path(const std::string& text) : Path(std::string_view(text)) {}
    // Builds a path from parts without validating them.
    Path(std::vector<std::string> segments, std::optional<std::string> property);

    // The path of `text`, or empty when the text is malformed. Never throws
    // except on memory exhaustion.
    static std::optional<Path> parse(std::string_view text);

    std::string str() const;
    std::optional<std::string> name() const;
    static bool isAnonymousSegment(std::string_view segment) noexcept;
    bool leafIsAnonymous() const noexcept;
    bool isRoot() const noexcept { return segments.empty(); }

    // Segment-prefix test; every path is its own ancestor, properties ignored.
    bool isAncestorOf(const Path& other) const noexcept;
    std::optional<Path> parent() const;
    Path child(std::string_view name) const;
    Path child(uint64_t index) const;
    Path appendingProperty(std::string_view property) const;
    Path elementPath() const;
    // This path moved from under `from` to under `to`; unchanged when `from`
    // is not an ancestor.
    Path reparented(const Path& from, const Path& to) const;

    bool operator==(const Path& other) const noexcept;
    std::strong_ordering operator<=>(const Path& other) const noexcept;
};

// FNV-1a (64-bit, offset basis 0x14650FB0739D0383) over the bytes of str(),
// computed without building the string.
uint64_t pathHash(const Path& p) noexcept;

}  // namespace skelvane

template <>
struct std::hash<skelvane::Path> {
    size_t operator()(const skelvane::Path& p) const noexcept {
        return static_cast<size_t>(skelvane::pathHash(p));
    }
};
