#pragma once
// Element paths ("/world/sphere") with an optional property (slot) part
// ("/world/sphere.radius"): the key of every index, map and file record.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/SegmentList.h"
#include "core/util/SharedString.h"

namespace skelvane {

struct Path {
    // Element names from the root; empty = root. One shared block holding the
    // path's text: copies share it.
    util::SegmentList segments;
    // Slot part, absent for an element path. One pointer: element paths (one
    // per element) carry none, and slot paths share the few names they use.
    OptionalSharedString property;

    Path() = default;  // the root "/"
    // Parses `text`; throws std::invalid_argument when it is malformed.
    explicit Path(std::string_view text);
    explicit Path(const char* text) : Path(std::string_view(text)) {}
    explicit Path(const std::string& text) : Path(std::string_view(text)) {}
    // Builds a path from parts without validating them.
    Path(const std::vector<std::string>& segments, std::optional<std::string> property);
    Path(util::SegmentList segments, std::optional<std::string> property);
    Path(std::initializer_list<std::string_view> segments, std::optional<std::string> property)
        : Path(util::SegmentList(segments), std::move(property)) {}

    // The path of `text`, or empty when the text is malformed. Never throws
    // except on memory exhaustion.
    static std::optional<Path> parse(std::string_view text);

    std::string str() const;
    // Appends the text of str() to `out`.
    void appendText(std::string& out) const;
    // The same, in the same pass telling whether isWellFormed() holds (the
    // text is appended either way): for writers that check and print every
    // path.
    bool appendTextIfWellFormed(std::string& out) const;
    std::optional<std::string> name() const;
    static bool isAnonymousSegment(std::string_view segment) noexcept;
    // Whether `segment` is a named segment: one or more ASCII letters, digits
    // or underscores (also the rule for property names).
    static bool isNamedSegment(std::string_view segment) noexcept;
    // Whether str() parses back to this path: every segment named or
    // anonymous, the property (if any) named, and not the root with a property.
    bool isWellFormed() const noexcept;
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

// A borrowed element path (no property): the first `count` segments of
// `list`, then `last` when `hasLast`. It probes path-keyed maps without
// building a Path, and hashes and compares like the Path it stands for. The
// list and `last` must outlive it.
struct PathView {
    const util::SegmentList* list = nullptr;
    size_t count = 0;
    std::string_view last;
    bool hasLast = false;

    // The element part of `p`.
    static PathView elementOf(const Path& p) noexcept { return {&p.segments, p.segments.size(), {}, false}; }
    // The first `count` segments of `p` (at most all of them).
    static PathView prefixOf(const Path& p, size_t count) noexcept { return {&p.segments, count, {}, false}; }
    // The parent of `p`, which must not be the root.
    static PathView parentOf(const Path& p) noexcept { return {&p.segments, p.segments.size() - 1, {}, false}; }
    // The child `name` of `p` (as Path::child, the property is dropped).
    static PathView childOf(const Path& p, std::string_view name) noexcept {
        return {&p.segments, p.segments.size(), name, true};
    }

    size_t size() const noexcept { return count + (hasLast ? 1 : 0); }
    // Segment `i` (below size()).
    std::string_view operator[](size_t i) const noexcept { return i < count ? (*list)[i] : last; }
    Path path() const;
};

// pathHash and == of the Path the view stands for.
uint64_t pathHash(const PathView& p) noexcept;

// The hashes of a path's leading parts one after another, each worked out
// from the one before: pathHashStep(h, p, n), with `h` the pathHash of the
// first n segments of `p` (kPathHashSeed for n = 0: the root's own pathHash,
// of its "/", is not the start), gives the pathHash of its first n + 1
// segments. Walking every prefix of a path so reads its text once, where
// hashing each prefix anew reads it once per prefix.
inline constexpr uint64_t kPathHashSeed = util::SegmentList::kFnvBasis;
uint64_t pathHashStep(uint64_t h, const Path& p, size_t n) noexcept;
bool operator==(const PathView& a, const Path& b) noexcept;
// Whether two views stand for the same path.
bool operator==(const PathView& a, const PathView& b) noexcept;
// Whether the element part of `b` (its segments; any property ignored) is
// the path `a` stands for.
bool sameSegments(const PathView& a, const Path& b) noexcept;

// Hash and equality for path-keyed hash maps: the values of std::hash<Path>
// and Path::operator==, also for a PathView probe (heterogeneous lookup).
struct PathHash {
    using is_transparent = void;
    // Deliberately not noexcept: libstdc++ then stores each node's hash in the
    // node, so growing, copying and probing a map never hash a stored path
    // again. The hash values, and so the iteration orders, stay those of
    // std::hash<Path>.
    size_t operator()(const Path& p) const { return static_cast<size_t>(pathHash(p)); }
    size_t operator()(const PathView& p) const { return static_cast<size_t>(pathHash(p)); }
};

struct PathEqual {
    using is_transparent = void;
    bool operator()(const Path& a, const Path& b) const noexcept { return a == b; }
    bool operator()(const PathView& a, const Path& b) const noexcept { return a == b; }
    bool operator()(const Path& a, const PathView& b) const noexcept { return b == a; }
};

}  // namespace skelvane

template <>
struct std::hash<skelvane::Path> {
    size_t operator()(const skelvane::Path& p) const noexcept {
        return static_cast<size_t>(skelvane::pathHash(p));
    }
};
