#include "core/model/PathPattern.h"

#include <cstdint>

#include "core/util/ByteClasses.h"

namespace skelvane {

namespace {

// Name bytes, the star and the brackets of anonymous segments.
bool isPatternByte(char c) noexcept { return util::isNameByte(c) || c == '*' || c == '[' || c == ']'; }

bool hasStar(std::string_view s) noexcept { return s.find('*') != std::string_view::npos; }

// Glob match of one pattern segment against one path segment: "*" matches any
// run of bytes. Backtracking only to the last star keeps the work within
// |p| x |t| steps.
bool globSegment(std::string_view p, std::string_view t) noexcept {
    size_t pi = 0, ti = 0;
    size_t star = std::string_view::npos, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ti;
        } else if (pi < p.size() && p[pi] == t[ti]) {
            ++pi;
            ++ti;
        } else if (star == std::string_view::npos) {
            return false;
        } else {
            ti = ++mark;
            pi = star + 1;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

std::optional<PathPattern> PathPattern::parse(std::string_view text) {
    if (text.empty() || text.front() != '/') return std::nullopt;
    PathPattern pat;
    std::string_view rest = text.substr(1);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view seg = rest.substr(0, slash);
        if (seg.empty()) return std::nullopt;
        for (char c : seg)
            if (!isPatternByte(c)) return std::nullopt;
        pat.segments.emplace_back(seg);
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);  // a trailing "/" leaves nothing and ends the loop
    }
    return pat;
}

std::string PathPattern::str() const {
    if (segments.empty()) return "/";
    std::string out;
    for (const auto& s : segments) {
        out += '/';
        out += s;
    }
    return out;
}

bool PathPattern::hasWildcard() const noexcept {
    for (const auto& s : segments)
        if (hasStar(s)) return true;
    return false;
}

Path PathPattern::prefix() const {
    std::vector<std::string> lit;
    for (const auto& s : segments) {
        if (hasStar(s)) break;
        lit.push_back(s);
    }
    return Path(std::move(lit), std::nullopt);
}

// "**" matches any run of whole segments and every other pattern segment
// exactly one, so the greedy scan with a single backtracking point (the last
// "**") decides the match, as for "*" within a segment. Each pair of pattern
// and path segments is compared a bounded number of times, never exponentially
// often, however many "**" the pattern holds.
bool PathPattern::matches(const Path& path) const {
    const auto& p = segments;
    const auto& t = path.segments;
    size_t pi = 0, ti = 0;
    size_t star = SIZE_MAX, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == "**") {
            star = pi++;
            mark = ti;
        } else if (pi < p.size() && globSegment(p[pi], t[ti])) {
            ++pi;
            ++ti;
        } else if (star == SIZE_MAX) {
            return false;
        } else {
            ti = ++mark;
            pi = star + 1;
        }
    }
    while (pi < p.size() && p[pi] == "**") ++pi;
    return pi == p.size();
}

}  // namespace skelvane
