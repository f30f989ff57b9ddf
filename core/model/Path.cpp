#include "core/model/Path.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/util/ByteClasses.h"

namespace skelvane {

namespace {

constexpr uint64_t kFnvBasis = util::SegmentList::kFnvBasis;
constexpr uint64_t kFnvPrime = util::SegmentList::kFnvPrime;

inline uint64_t fnvByte(uint64_t h, unsigned char b) noexcept { return (h ^ b) * kFnvPrime; }

inline uint64_t fnvBytes(uint64_t h, std::string_view s) noexcept { return util::SegmentList::fnv(h, s); }

// Unsigned byte comparison over the common length, then the shorter first.
inline std::strong_ordering compareBytes(std::string_view a, std::string_view b) noexcept {
    const int c = a.compare(b);  // char_traits<char>::compare compares as unsigned char
    if (c < 0) return std::strong_ordering::less;
    if (c > 0) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

// Parses `text` into `out`, which must be the root on entry. One pass over the
// text, each segment checked as it is met; segment ends are kept on the stack
// up to kInline deep (deeper paths count their slashes first), and a
// well-formed path gets its block in one allocation: the element part of the
// text is already the block's text. A malformed text allocates nothing.
bool parseInto(std::string_view text, Path& out) {
    const size_t n = text.size();
    if (n == 0 || text[0] != '/') return false;
    if (n == 1) return true;  // "/": the root
    if (text[n - 1] == '/') return false;

    constexpr size_t kInline = 32;
    uint32_t inlineEnds[kInline];  // left uninitialised: only the first `count` are read
    std::vector<uint32_t> spill;
    uint32_t* ends = inlineEnds;
    size_t count = 0;
    auto keep = [&](size_t end) __attribute__((always_inline)) {
        if (count == kInline) {
            spill.resize(static_cast<size_t>(std::count(text.begin(), text.end(), '/')));
            std::memcpy(spill.data(), inlineEnds, sizeof inlineEnds);
            ends = spill.data();
        }
        ends[count++] = static_cast<uint32_t>(end);
    };
    auto finish = [&](size_t elementEnd) {
        out.segments = util::SegmentList::fromText(text.substr(0, elementEnd), ends, count);
    };
    if (n > std::numeric_limits<uint32_t>::max() / 2) return false;  // offsets are 32-bit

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
            keep(end);
            finish(end);
            return true;
        }
        if (data[end] == '/') {  // never the last byte: a trailing slash was refused above
            keep(end);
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
        keep(end);
        finish(end);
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

Path::Path(const std::vector<std::string>& segs, std::optional<std::string> prop)
    : segments(segs), property(prop) {}

Path::Path(util::SegmentList segs, std::optional<std::string> prop) : segments(std::move(segs)), property(prop) {}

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
    size_t len = p.segments.text().size();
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
    const std::string_view text = segments.text();
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    at += text.size();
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
    for (const std::string_view s : segments) {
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
    return std::string(segments.back());
}

bool Path::isNamedSegment(std::string_view segment) noexcept { return util::isName(segment); }

bool Path::isWellFormed() const noexcept {
    if (segments.empty()) return !property.has_value();  // the root with a slot prints as ".x"
    for (const std::string_view seg : segments)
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
    return util::SegmentList::samePrefix(segments, other.segments, segments.size());
}

std::optional<Path> Path::parent() const {
    if (segments.empty()) return std::nullopt;
    return Path(segments.prefix(segments.size() - 1), std::nullopt);
}

Path Path::child(std::string_view childName) const {
    return Path(segments.appended(childName), std::nullopt);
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
    Path moved(util::SegmentList::joined(to.segments, to.segments.size(), segments, from.segments.size()),
               std::nullopt);
    moved.property = property;  // shared, not copied
    return moved;
}

bool Path::operator==(const Path& other) const noexcept {
    return segments == other.segments && property == other.property;
}

std::strong_ordering Path::operator<=>(const Path& other) const noexcept {
    if (const std::strong_ordering c = segments <=> other.segments; c != 0) return c;
    if (!property || !other.property) {
        if (property) return std::strong_ordering::greater;
        if (other.property) return std::strong_ordering::less;
        return std::strong_ordering::equal;
    }
    return compareBytes(*property, *other.property);
}

Path PathView::path() const {
    if (count == 0) return hasLast ? Path(util::SegmentList{last}, std::nullopt) : Path();
    if (!hasLast) return Path(list->prefix(count), std::nullopt);
    if (count == list->size()) return Path(list->appended(last), std::nullopt);
    return Path(list->prefix(count).appended(last), std::nullopt);
}

uint64_t pathHash(const PathView& p) noexcept {
    uint64_t h = kFnvBasis;
    if (p.count == 0 && !p.hasLast) return fnvByte(h, '/');
    // The whole list's hash is kept in it; a prefix is hashed from its text.
    if (p.count) h = p.count == p.list->size() ? p.list->textHash() : fnvBytes(h, p.list->text(p.count));
    if (p.hasLast) h = fnvBytes(fnvByte(h, '/'), p.last);
    return h;
}

uint64_t pathHashStep(uint64_t h, const Path& p, size_t n) noexcept {
    // Segment n's text with the slash before it.
    const size_t at = p.segments.text(n).size();
    return fnvBytes(h, p.segments.text(n + 1).substr(at));
}

bool sameSegments(const PathView& a, const Path& b) noexcept {
    if (b.segments.size() != a.size()) return false;
    if (a.count && !util::SegmentList::samePrefix(*a.list, b.segments, a.count)) return false;
    return !a.hasLast || b.segments[a.count] == a.last;
}

bool operator==(const PathView& a, const Path& b) noexcept { return !b.property && sameSegments(a, b); }

bool operator==(const PathView& a, const PathView& b) noexcept {
    if (a.size() != b.size()) return false;
    const size_t common = std::min(a.count, b.count);
    if (common && !util::SegmentList::samePrefix(*a.list, *b.list, common)) return false;
    for (size_t i = common; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

uint64_t pathHash(const Path& p) noexcept {
    uint64_t h = kFnvBasis;
    if (p.segments.empty()) {
        if (!p.property) return fnvByte(h, '/');
        return fnvBytes(fnvByte(h, '.'), *p.property);
    }
    h = p.segments.textHash();
    if (p.property) h = fnvBytes(fnvByte(h, '.'), *p.property);
    return h;
}

}  // namespace skelvane
