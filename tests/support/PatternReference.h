#pragma once
// The path pattern rules read as recursive definitions, with no care for
// speed: the reference that tests and fuzz targets hold the pattern matcher
// to. Their work grows exponentially with the stars; keep inputs small.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skelvane::test {

// Whether the pattern segment `p` matches the path segment `t`: "*" matches
// any run of bytes, every other byte itself.
inline bool refGlob(std::string_view p, std::string_view t) {
    if (p.empty()) return t.empty();
    if (p[0] == '*') {
        for (size_t k = 0; k <= t.size(); ++k)
            if (refGlob(p.substr(1), t.substr(k))) return true;
        return false;
    }
    return !t.empty() && p[0] == t[0] && refGlob(p.substr(1), t.substr(1));
}

// Whether the pattern segments p[i..] match the path segments s[j..]: "**"
// matches any number of whole segments, any other segment exactly one.
template <class Segments>
bool refMatch(const std::vector<std::string>& p, size_t i, const Segments& s, size_t j) {
    if (i == p.size()) return j == s.size();
    if (p[i] == "**") {
        for (size_t k = j; k <= s.size(); ++k)
            if (refMatch(p, i + 1, s, k)) return true;
        return false;
    }
    return j < s.size() && refGlob(p[i], s[j]) && refMatch(p, i + 1, s, j + 1);
}

}  // namespace skelvane::test
