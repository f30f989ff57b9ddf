#include "core/model/Path.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/util/ByteClasses.h"

namespace skelvane {

namespace {

constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ULL;
constexpr uint64_t kFnvPrime = 0x100000001B3ULL;

inline uint64_t fnvByte(uint64_t h, unsigned char b) noexcept { return (h ^ b) * kFnvPrime; }

inline uint64_t fnvBytes(uint64_t h, std::string_view s) noexcept {
    for (char c : s) h = fnvByte(h, static_cast<unsigned char>(c));
    return h;
}

// Unsigned byte comparison over the common length, then the shorter first.
inline std::strong_ordering compareBytes(std::string_view a, std::string_view b) noexcept {
    const int c = a.compare(b);  // char_traits<char>::compare compares as unsigned char
    if (c < 0) return std::strong_ordering::less;
    if (c > 0) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// Parses `text` into `out`, which must be the root on entry. One pass over the
// text, each segment checked as it is met. The segments of a path up to
// kInline deep are only viewed while checking, so a malformed text allocates
// nothing and a well-formed one gets an exactly sized list with each segment
// copied once into its string. Deeper paths spill into the list, reserved by a
// count of the slashes.
bool parseInto(std::string_view text, Path& out) {
    const size_t n = text.size();
    if (n == 0 || text[0] != '/') return false;
    if (n == 1) return true;  // "/": the root
    if (text[n - 1] == '/') return false;

    constexpr size_t kInline = 16;
    struct Span {
        const char* p;
        size_t n;
    };
    Span inlineSegs[kInline];  // left uninitialised: only the first `count` are read
    size_t count = 0;          // segments seen; past kInline they live in out.segments
    auto keep = [&](const char* p, size_t len) __attribute__((always_inline)) {
        if (count < kInline) {
            inlineSegs[count++] = Span{p, len};
            return;
        }
        if (count == kInline) {
            out.segments.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '/')));
            for (const Span& s : inlineSegs) out.segments.emplace_back(s.p, s.n);
        }
        ++count;
        out.segments.emplace_back(p, len);
    };
    auto finish = [&] {
        if (count > kInline) return;
        out.segments.reserve(count);
        for (size_t i = 0; i < count; ++i) out.segments.emplace_back(inlineSegs[i].p, inlineSegs[i].n);
    };

    const char* const data = text.data();
    size_t pos = 1;  // start of the current segment
    for (;;) {
        size_t end = pos;
        // Four bytes per step while they are all name bytes, then one by one.
        while (end + 4 <= n && util::fourNameBytes(data + end)) end += 4;
        while (end < n && util::isNameByte(data[end])) ++end;
        if (end == pos) {
            // Not a name: the only other form is "[" digits "]". An empty
            // segment ("//", "/.x", "/a/.x") fails here too.
            if (data[pos] != '[') return false;
            end = pos + 1;
            while (end < n && static_cast<unsigned char>(data[end] - '0') < 10) ++end;
            if (end == pos + 1 || end == n || data[end] != ']') return false;
            ++end;
        }
        // A segment ends at a slash, a dot or the end of the text; any other
        // byte ("/a-b", "/a[1]", "/[1]a") makes it malformed.
        if (end == n) {
            keep(data + pos, end - pos);
            finish();
            return true;
        }
        if (data[end] == '/') {  // never the last byte: a trailing slash was refused above
            keep(data + pos, end - pos);
            pos = end + 1;
            continue;
        }
        if (data[end] != '.') return false;
        // The rest is the property: a non-empty name, which also refuses a
        // second dot and a later slash (a dotted inner segment).
        const size_t propStart = end + 1;
        size_t i = propStart;
        while (i < n && util::isNameByte(data[i])) ++i;
        if (i == propStart || i != n) return false;  // "/a.", "/a.b.c", "/a.b/c"
        keep(data + pos, end - pos);
        finish();
        out.property = std::string_view(data + propStart, n - propStart);
        return true;
    }
}

}  // namespace

Path::Path(std::string_view text) {
    if (!parseInto(text, *this)) {
        std::string msg = "skelvane::Path: malformed path \"";
        msg.append(text);
        msg.push_back('"');
        throw std::invalid_argument(msg);
    }
}

Path::Path(std::vector<std::string> segs, std::optional<std::string> prop)
    : segments(std::move(segs)), property(prop) {}

std::optional<Path> Path::parse(std::string_view text) {
    std::optional<Path> result(std::in_place);
    if (!parseInto(text, *result)) result.reset();
    return result;
}

std::string Path::str() const {
    std::string out;
    appendText(out);  // one allocation: the text is sized before it is copied
    return out;
}

// Grows `out` by the length of the text of `p` (not the bare root, whose text
// is "/") and returns where that text goes: the length first, then one
// resize and plain copies, since appending piece by piece costs a library
// call per piece. Forced inline: a call costs the crate writer about 1 %.
[[gnu::always_inline]] static inline char* extendForText(const Path& p, std::string& out) {
    size_t len = p.segments.size();  // one slash per segment
    for (const std::string& s : p.segments) len += s.size();
    if (p.property) len += 1 + p.property->size();
    const size_t start = out.size();
    out.resize(start + len);
    return out.data() + start;
}

void Path::appendText(std::string& out) const {
    if (segments.empty() && !property) {
        out.push_back('/');
        return;
    }
    char* at = extendForText(*this, out);
    for (const std::string& s : segments) {
        *at++ = '/';
        std::memcpy(at, s.data(), s.size());
        at += s.size();
    }
    if (property) {
        *at++ = '.';
        std::memcpy(at, property->data(), property->size());
    }
}

// Copies `s` to `at` byte by byte (segments are short: cheaper than a
// library call) while looking each byte up, as util::isName does; whether
// `s` is a name.
inline bool copyNameBytes(std::string_view s, char*& at) noexcept {
    bool ok = !s.empty();
    for (char c : s) {
        *at++ = c;
        ok &= util::isNameByte(c);
    }
    return ok;
}

bool Path::appendTextIfWellFormed(std::string& out) const {
    if (segments.empty()) {
        appendText(out);
        return !property.has_value();
    }
    char* at = extendForText(*this, out);
    bool ok = true;
    for (const std::string& s : segments) {
        *at++ = '/';
        if (!copyNameBytes(s, at) && !isAnonymousSegment(s)) ok = false;
    }
    if (property) {
        *at++ = '.';
        ok &= copyNameBytes(*property, at);
    }
    return ok;
}

std::optional<std::string> Path::name() const {
    if (segments.empty()) return std::nullopt;
    return segments.back();
}

bool Path::isNamedSegment(std::string_view segment) noexcept { return util::isName(segment); }

bool Path::isWellFormed() const noexcept {
    if (segments.empty()) return !property.has_value();  // the root with a slot prints as ".x"
    for (const std::string& seg : segments)
        if (!util::isName(seg) && !isAnonymousSegment(seg)) return false;
    return !property || util::isName(*property);
}

bool Path::isAnonymousSegment(std::string_view segment) noexcept {
    if (segment.size() < 3 || segment.front() != '[' || segment.back() != ']') return false;
    for (size_t i = 1; i + 1 < segment.size(); ++i)
        if (segment[i] < '0' || segment[i] > '9') return false;
    return true;
}

bool Path::leafIsAnonymous() const noexcept {
    return !segments.empty() && isAnonymousSegment(segments.back());
}

bool Path::isAncestorOf(const Path& other) const noexcept {
    if (segments.size() > other.segments.size()) return false;
    return std::equal(segments.begin(), segments.end(), other.segments.begin());
}

std::optional<Path> Path::parent() const {
    if (segments.empty()) return std::nullopt;
    return Path(std::vector<std::string>(segments.begin(), segments.end() - 1), std::nullopt);
}

Path Path::child(std::string_view childName) const {
    std::vector<std::string> segs;
    segs.reserve(segments.size() + 1);
    segs.insert(segs.end(), segments.begin(), segments.end());
    segs.emplace_back(childName);
    return Path(std::move(segs), std::nullopt);
}

Path Path::child(uint64_t index) const {
    char buf[24];
    buf[0] = '[';
    const auto res = std::to_chars(buf + 1, buf + sizeof buf - 1, index);
    *res.ptr = ']';
    return child(std::string_view(buf, static_cast<size_t>(res.ptr + 1 - buf)));
}

Path Path::appendingProperty(std::string_view prop) const {
    Path out(segments, std::nullopt);
    out.property = prop;
    return out;
}

Path Path::elementPath() const { return Path(segments, std::nullopt); }

Path Path::reparented(const Path& from, const Path& to) const {
    if (!from.isAncestorOf(*this)) return *this;
    const size_t keep = from.segments.size();
    std::vector<std::string> segs;
    segs.reserve(to.segments.size() + (segments.size() - keep));
    segs.insert(segs.end(), to.segments.begin(), to.segments.end());
    segs.insert(segs.end(), segments.begin() + static_cast<std::ptrdiff_t>(keep), segments.end());
    Path moved(std::move(segs), std::nullopt);
    moved.property = property;  // shared, not copied
    return moved;
}

bool Path::operator==(const Path& other) const noexcept {
    return segments == other.segments && property == other.property;
}

std::strong_ordering Path::operator<=>(const Path& other) const noexcept {
    const size_t common = std::min(segments.size(), other.segments.size());
    for (size_t i = 0; i < common; ++i) {
        const std::strong_ordering c = compareBytes(segments[i], other.segments[i]);
        if (c != 0) return c;
    }
    if (segments.size() != other.segments.size())
        return segments.size() < other.segments.size() ? std::strong_ordering::less
                                                       : std::strong_ordering::greater;
    if (!property || !other.property) {
        if (property) return std::strong_ordering::greater;
        if (other.property) return std::strong_ordering::less;
        return std::strong_ordering::equal;
    }
    return compareBytes(*property, *other.property);
}

Path PathView::path() const {
    std::vector<std::string> segs;
    segs.reserve(count + (hasLast ? 1 : 0));
    segs.insert(segs.end(), segments, segments + count);
    if (hasLast) segs.emplace_back(last);
    return Path(std::move(segs), std::nullopt);
}

uint64_t pathHash(const PathView& p) noexcept {
    uint64_t h = kFnvBasis;
    if (p.count == 0 && !p.hasLast) return fnvByte(h, '/');
    for (size_t i = 0; i < p.count; ++i) h = fnvBytes(fnvByte(h, '/'), p.segments[i]);
    if (p.hasLast) h = fnvBytes(fnvByte(h, '/'), p.last);
    return h;
}

bool sameSegments(const PathView& a, const Path& b) noexcept {
    if (b.segments.size() != a.count + (a.hasLast ? 1 : 0)) return false;
    if (!std::equal(a.segments, a.segments + a.count, b.segments.begin())) return false;
    return !a.hasLast || b.segments[a.count] == a.last;
}

bool operator==(const PathView& a, const Path& b) noexcept { return !b.property && sameSegments(a, b); }

uint64_t pathHash(const Path& p) noexcept {
    uint64_t h = kFnvBasis;
    if (p.segments.empty()) {
        if (!p.property) return fnvByte(h, '/');
        return fnvBytes(fnvByte(h, '.'), *p.property);
    }
    for (const std::string& s : p.segments) h = fnvBytes(fnvByte(h, '/'), s);
    if (p.property) h = fnvBytes(fnvByte(h, '.'), *p.property);
    return h;
}

}  // namespace skelvane
