#pragma once
// Path patterns: element paths whose segments may hold "*" (any run of bytes
// within one segment) and whose segment "**" stands for any number of segments.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Path.h"

namespace skelvane {

struct PathPattern {
    std::vector<std::string> segments;  // from the root down; empty = "/" (the root only)

    // The most segments a run between two "**" may have when one of them
    // holds a star: such a run is tried at each place of a path, so this
    // bounds the tests of each path segment. Scene patterns stay far below it.
    static constexpr size_t kMaxStarRun = 32;

    // The pattern of `text`, or empty when the text is malformed or has a run
    // between two "**" of more than kMaxStarRun segments, one holding a star.
    static std::optional<PathPattern> parse(std::string_view text);

    std::string str() const;
    // Whether any segment contains "*".
    bool hasWildcard() const noexcept;
    // The path of the segments before the first one containing "*".
    Path prefix() const;
    // Whether the path's segments match; its property part is ignored.
    // Linear in the pattern and path bytes (a run of segments between two
    // "**" that holds a star is tried at each place left to it, at most
    // kMaxStarRun path segments at a time, each test costing the path
    // segment's bytes), for a pattern that parse gives.
    bool matches(const Path& path) const;
    // Whether the path made of the first `count` (at most all) segments of
    // `path` matches, without building it.
    bool matchesPrefix(const Path& path, size_t count) const;

    bool operator==(const PathPattern&) const = default;
};

}  // namespace skelvane
