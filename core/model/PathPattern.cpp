#include "core/model/PathPattern.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/util/ByteClasses.h"

namespace skelvane {

namespace {

// Name bytes, the star and the brackets of anonymous segments.
bool isPatternByte(char c) noexcept { return util::isNameByte(c) || c == '*' || c == '[' || c == ']'; }

bool hasStar(std::string_view s) noexcept { return s.find('*') != std::string_view::npos; }

constexpr size_t npos = std::string_view::npos;

// Where `needle` first occurs in `hay` at or after `from`, or npos. memmem
// finds it in time linear in the two lengths (the C library switches to the
// two-way algorithm for long needles), where a naive search, and so
// std::search, can take |needle| x |hay|.
size_t findFrom(std::string_view hay, size_t from, std::string_view needle) noexcept {
    if (needle.empty()) return from;
    if (from > hay.size() || hay.size() - from < needle.size()) return npos;
    const void* at = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - hay.data()) : npos;
}

// A pattern segment holding a star, cut once into what each test of it
// needs: the text before the first star, the text after the last, and the
// non-empty pieces between (runs of stars leave nothing). A test then costs
// the path segment's bytes and the pieces it consumes, whatever the length
// of the head or of star runs the pattern segment holds.
struct SegmentGlob {
    std::string_view head, tail;
    size_t firstPiece = 0, pieceCount = 0;  // into the pieces list kept beside
};

SegmentGlob cutGlob(std::string_view p, std::vector<std::string_view>& pieces) {
    const size_t first = p.find('*');
    const size_t last = p.rfind('*');
    SegmentGlob g{p.substr(0, first), p.substr(last + 1), pieces.size(), 0};
    for (size_t i = first + 1; i < last;) {
        const size_t star = p.find('*', i);
        if (star > i) pieces.push_back(p.substr(i, star - i));
        i = star + 1;
    }
    g.pieceCount = pieces.size() - g.firstPiece;
    return g;
}

// Glob match of a cut pattern segment against one path segment: "*" matches
// any run of bytes. The head must begin the segment and the tail end it; the
// pieces between are then taken each at its leftmost place after the one
// before (any later place leaves less room for the rest). Each piece found
// consumes at least one byte, so at most |t| + 1 are looked for, each by a
// linear search: linear in |t| and the pieces consumed.
bool globCut(const SegmentGlob& g, const std::string_view* pieces, std::string_view t) noexcept {
    if (t.size() < g.head.size() + g.tail.size() || !t.starts_with(g.head) || !t.ends_with(g.tail)) return false;
    const std::string_view inner = t.substr(0, t.size() - g.tail.size());
    size_t pos = g.head.size();
    for (size_t i = 0; i < g.pieceCount; ++i) {
        const std::string_view piece = pieces[g.firstPiece + i];
        const size_t at = findFrom(inner, pos, piece);
        if (at == npos) return false;
        pos = at + piece.size();
    }
    return true;
}

// One test of pattern segment `p` against path segment `t`, for a segment
// tested once: linear in |p| + |t|, with no list of pieces built.
bool globSegment(std::string_view p, std::string_view t) noexcept {
    const size_t first = p.find('*');
    if (first == npos) return p == t;
    const size_t last = p.rfind('*');
    const std::string_view head = p.substr(0, first);
    const std::string_view tail = p.substr(last + 1);
    if (t.size() < head.size() + tail.size() || !t.starts_with(head) || !t.ends_with(tail)) return false;
    const std::string_view inner = t.substr(0, t.size() - tail.size());
    size_t pos = head.size();
    for (size_t i = first + 1; i < last;) {
        const size_t star = p.find('*', i);
        const std::string_view piece = p.substr(i, star - i);
        if (!piece.empty()) {
            const size_t at = findFrom(inner, pos, piece);
            if (at == npos) return false;
            pos = at + piece.size();
        }
        i = star + 1;
    }
    return true;
}

bool isDoubleStar(std::string_view s) noexcept { return s == "**"; }

// Whether the pattern segments `g` match the path segments of `t` from `at` on, one by one.
bool groupAt(const std::vector<std::string>& p, size_t g, size_t m, const util::SegmentList& t, size_t at) noexcept {
    for (size_t i = 0; i < m; ++i)
        if (!globSegment(p[g + i], t[at + i])) return false;
    return true;
}

// A run of pattern segments this short is tested without cutting it first.
constexpr size_t kShortRun = 64;

// The leftmost place k in [from, limit - m] where the pattern segments
// p[g, g + m) (none of them "**") match t[k, k + m), or npos. A group of
// plain names is found by Knuth-Morris-Pratt over whole segments, linear in
// the segments' bytes; a group holding a star (at most kMaxStarRun segments)
// is tried at each place.
size_t findGroup(const std::vector<std::string>& p, size_t g, size_t m, const util::SegmentList& t, size_t from,
                 size_t limit) {
    if (limit < from || limit - from < m) return npos;
    bool plain = true;
    size_t bytes = 0;
    for (size_t i = 0; i < m; ++i) {
        plain = plain && !hasStar(p[g + i]);
        bytes += p[g + i].size();
    }
    // parse bounds m (kMaxStarRun), so each path segment is tested at most m
    // times. A short run is tested as it stands, each test costing at most
    // its few bytes beyond the path segment's.
    if (!plain && bytes <= kShortRun) {
        for (size_t k = from; k + m <= limit; ++k)
            if (groupAt(p, g, m, t, k)) return k;
        return npos;
    }
    if (!plain) {
        // A longer one is cut once here, so that a path segment's test costs
        // its own bytes, not the pattern segment's (its head, tail or runs
        // of stars).
        std::vector<std::string_view> pieces;
        std::vector<SegmentGlob> globs;
        globs.reserve(m);
        for (size_t i = 0; i < m; ++i) {
            const std::string& s = p[g + i];
            globs.push_back(hasStar(s) ? cutGlob(s, pieces) : SegmentGlob{s, {}, 0, npos});
        }
        const auto segmentFits = [&](const SegmentGlob& c, std::string_view seg) {
            return c.pieceCount == npos ? c.head == seg : globCut(c, pieces.data(), seg);
        };
        for (size_t k = from; k + m <= limit; ++k) {
            size_t i = 0;
            while (i < m && segmentFits(globs[i], t[k + i])) ++i;
            if (i == m) return k;
        }
        return npos;
    }
    // fail[i]: the length of the longest proper border of p[g, g + i + 1).
    std::vector<size_t> fail(m, 0);
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && p[g + i] != p[g + k]) k = fail[k - 1];
        if (p[g + i] == p[g + k]) ++k;
        fail[i] = k;
    }
    for (size_t j = from, k = 0; j < limit; ++j) {
        while (k > 0 && t[j] != p[g + k]) k = fail[k - 1];
        if (t[j] == p[g + k]) ++k;
        if (k == m) return j + 1 - m;
    }
    return npos;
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
    // A run between two "**" that holds a star is tried at each place of a
    // path: refuse one so long that this would cost more than a bounded
    // multiple of the path.
    const auto& p = pat.segments;
    size_t runStart = npos;  // just after the last "**" seen
    bool runHasStar = false;
    for (size_t i = 0; i < p.size(); ++i) {
        if (isDoubleStar(p[i])) {
            if (runStart != npos && runHasStar && i - runStart > kMaxStarRun) return std::nullopt;
            runStart = i + 1;
            runHasStar = false;
        } else {
            runHasStar = runHasStar || hasStar(p[i]);
        }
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
// exactly one. The segments before the first "**" must match the path's
// first segments and those after the last "**" its last ones; each run of
// segments between two "**" is then taken at its leftmost place after the
// run before (a later place leaves less room for the rest). So no pair of
// pattern and path positions is tried twice for a pattern without stars
// inside its runs, and the work stays linear in the two texts.
bool PathPattern::matches(const Path& path) const { return matchesPrefix(path, path.segments.size()); }

bool PathPattern::matchesPrefix(const Path& path, size_t count) const {
    const auto& p = segments;
    const util::SegmentList& t = path.segments;
    const size_t n = std::min(count, t.size());
    size_t firstStar = 0;
    while (firstStar < p.size() && !isDoubleStar(p[firstStar])) ++firstStar;
    if (firstStar == p.size()) return p.size() == n && groupAt(p, 0, n, t, 0);
    size_t lastStar = p.size() - 1;
    while (!isDoubleStar(p[lastStar])) --lastStar;
    const size_t tailSize = p.size() - lastStar - 1;
    if (n < firstStar + tailSize) return false;
    const size_t limit = n - tailSize;  // where the segments after the last "**" begin
    if (!groupAt(p, 0, firstStar, t, 0) || !groupAt(p, lastStar + 1, tailSize, t, limit)) return false;
    size_t pos = firstStar;
    for (size_t g = firstStar + 1; g < lastStar;) {
        size_t end = g;
        while (!isDoubleStar(p[end])) ++end;  // lastStar ends every run
        if (end > g) {
            const size_t at = findGroup(p, g, end - g, t, pos, limit);
            if (at == npos) return false;
            pos = at + (end - g);
        }
        g = end + 1;
    }
    return true;
}

}  // namespace skelvane
