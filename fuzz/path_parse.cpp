// Fuzz target for path parsing: the parser must agree with a plain reference
// reading of the path rules, and every text that parses must print back to
// itself, reparse to an equal path with an equal hash, and order consistently.
// An input holding a line feed is a path pattern, the line feed, then a path:
// matching must agree with the recursive matching rule (on inputs small
// enough for the recursive reference) and finish in time linear in the
// input on any other.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/Path.h"
#include "core/model/PathPattern.h"
#include "tests/support/PatternReference.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

inline void check(bool ok) {
    if (!ok) fail();
}

uint64_t fnv1a(std::string_view text) {
    uint64_t h = 0x14650FB0739D0383ULL;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ULL;
    }
    return h;
}

bool isNameText(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The path rules read step by step, with no care for speed.
std::optional<skelvane::Path> referenceParse(std::string_view t) {
    using skelvane::Path;
    if (t.empty() || t[0] != '/') return std::nullopt;
    if (t == "/") return Path();
    if (t.back() == '/') return std::nullopt;
    std::vector<std::string> segs;
    std::optional<std::string> prop;
    std::string_view rest = t.substr(1);
    for (;;) {
        const size_t slash = rest.find('/');
        const bool last = slash == std::string_view::npos;
        std::string_view seg = last ? rest : rest.substr(0, slash);
        if (seg.empty()) return std::nullopt;
        const size_t dot = seg.find('.');
        if (dot != std::string_view::npos) {
            if (!last) return std::nullopt;
            const std::string_view elem = seg.substr(0, dot);
            const std::string_view p = seg.substr(dot + 1);
            if (p.find('.') != std::string_view::npos || p.empty() || elem.empty()) return std::nullopt;
            if (!isNameText(elem) && !Path::isAnonymousSegment(elem)) return std::nullopt;
            if (!isNameText(p)) return std::nullopt;
            segs.emplace_back(elem);
            prop.emplace(p);
        } else {
            if (!isNameText(seg) && !Path::isAnonymousSegment(seg)) return std::nullopt;
            segs.emplace_back(seg);
        }
        if (last) break;
        rest = rest.substr(slash + 1);
    }
    return Path(std::move(segs), std::move(prop));
}

void checkPattern(std::string_view patternText, std::string_view pathText) {
    const std::optional<skelvane::PathPattern> pattern = skelvane::PathPattern::parse(patternText);
    const std::optional<skelvane::Path> path = skelvane::Path::parse(pathText);
    if (!pattern || !path) return;
    const bool matched = pattern->matches(*path);
    if (patternText.size() <= 12 && pathText.size() <= 24)
        check(matched == skelvane::test::refMatch(pattern->segments, 0, path->segments, 0));
    // A pattern matches the path as it matches the path's element part.
    check(matched == pattern->matches(path->elementPath()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using skelvane::Path;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const size_t feed = text.find('\n'); feed != std::string_view::npos) {
        checkPattern(text.substr(0, feed), text.substr(feed + 1));
        return 0;
    }
    const std::optional<Path> p = Path::parse(text);
    check(p == referenceParse(text));
    if (!p) return 0;

    // Printing a parsed text gives that text back, and it parses again.
    const std::string s = p->str();
    check(s == text);
    const std::optional<Path> q = Path::parse(s);
    check(q.has_value());
    check(*q == *p);

    // Hash: equal paths hash alike, and the hash is FNV-1a of the printed text.
    const uint64_t h = skelvane::pathHash(*p);
    check(skelvane::pathHash(*q) == h);
    check(h == fnv1a(s));

    // Ordering is consistent with equality.
    check((*p <=> *p) == std::strong_ordering::equal);
    check((*p <=> *q) == std::strong_ordering::equal);
    check((*q <=> *p) == std::strong_ordering::equal);

    // Every well-formed path is its own ancestor, and its parent and element
    // part come no later than it.
    check(p->isAncestorOf(*q));
    const Path e = p->elementPath();
    check(e.isAncestorOf(*p));
    check(p->property ? (e < *p) : (e == *p));
    if (const std::optional<Path> par = p->parent()) {
        check(*par < *p);
        check((*p <=> *par) == std::strong_ordering::greater);
        check(par->isAncestorOf(*p) && !p->isAncestorOf(*par));
    } else {
        check(p->isRoot());
    }
    return 0;
}
