#include "core/codecs/HtmlEntities.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/codecs/XmlText.h"

namespace skelvane::codecs::html {

namespace {

struct NamedReference {
    std::string_view name;
    std::string_view text;
    bool bare;  // also read without its ";"
};

#include "core/codecs/HtmlEntityTable.inc"

constexpr bool isSortedByName() {
    for (size_t i = 1; i < std::size(kNamedReferences); ++i)
        if (!(kNamedReferences[i - 1].name < kNamedReferences[i].name)) return false;
    return true;
}
static_assert(isSortedByName(), "the table is searched by halves");

// The entries whose names begin with the byte b are those from
// kFirstOfByte[b] up to kFirstOfByte[b + 1].
constexpr auto kFirstOfByte = [] {
    std::array<uint16_t, 257> first{};
    size_t i = 0;
    for (size_t b = 0; b < 256; ++b) {
        first[b] = static_cast<uint16_t>(i);
        while (i < std::size(kNamedReferences) && static_cast<unsigned char>(kNamedReferences[i].name[0]) == b) ++i;
    }
    first[256] = static_cast<uint16_t>(i);
    return first;
}();
static_assert(kFirstOfByte[256] == std::size(kNamedReferences));

bool isAsciiAlnum(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The entry of the table named `name`, or null.
const NamedReference* findReference(std::string_view name) noexcept {
    if (name.empty() || name.size() > kLongestName) return nullptr;
    const unsigned char b = static_cast<unsigned char>(name[0]);
    const NamedReference* const end = kNamedReferences + kFirstOfByte[b + 1];
    const NamedReference* it = std::lower_bound(kNamedReferences + kFirstOfByte[b], end, name,
                                                [](const NamedReference& r, std::string_view n) { return r.name < n; });
    return it != end && it->name == name ? it : nullptr;
}

// The code points that HTML reads for the numeric references 0x80 to 0x9F
// (windows-1252's characters there; the five it leaves unassigned stay).
constexpr uint16_t kC1Replacements[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

int digitValue(char c, bool hex) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    const char l = static_cast<char>(c | 0x20);
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// The numeric reference at the "&#" that `text` begins with: sets `cp` to
// its character and returns the number of bytes it takes, or returns 0 when
// no digit follows.
size_t numericAt(std::string_view text, uint32_t& cp) noexcept {
    const size_t n = text.size();
    size_t i = 2;
    const bool hex = i < n && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const size_t digits = i;
    // Past U+10FFFF the value no longer matters, so it cannot overflow
    // however many digits follow.
    uint32_t value = 0;
    for (int d; i < n && (d = digitValue(text[i], hex)) >= 0; ++i)
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    if (i == digits) return 0;
    if (i < n && text[i] == ';') ++i;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
    else if (value >= 0x80 && value <= 0x9F) value = kC1Replacements[value - 0x80];
    cp = value;
    return i;
}

}  // namespace

std::string_view namedReference(std::string_view name) noexcept {
    // The names markup escapes with most, without a search.
    switch (name.size()) {
        case 2:
            if (name == "lt") return "<";
            if (name == "gt") return ">";
            break;
        case 3:
            if (name == "amp") return "&";
            break;
        case 4:
            if (name == "quot") return "\"";
            if (name == "nbsp") return "\xC2\xA0";
            break;
        default:
            break;
    }
    const NamedReference* r = findReference(name);
    return r ? r->text : std::string_view();
}

std::string_view bareReference(std::string_view name) noexcept {
    if (name.size() > kLongestBareName) return {};
    const NamedReference* r = findReference(name);
    return r && r->bare ? r->text : std::string_view();
}

void appendDecodedHtml(std::string& out, std::string_view text, ReferencesIn in) {
    const char* const begin = text.data();
    const size_t n = text.size();
    // Bytes from `copied` on are still to be appended; they are appended in
    // runs, up to each reference that is replaced.
    size_t copied = 0;
    size_t i = 0;
    while (i < n) {
        const void* amp = std::memchr(begin + i, '&', n - i);
        if (!amp) break;
        const size_t a = static_cast<size_t>(static_cast<const char*>(amp) - begin);
        if (a + 1 < n && begin[a + 1] == '#') {
            uint32_t cp = 0;
            const size_t taken = numericAt(text.substr(a), cp);
            if (taken == 0) {
                // No digit: kept as written.
                i = a + 2;
                continue;
            }
            out.append(begin + copied, a - copied);
            xmltext::appendUtf8(out, cp);
            i = copied = a + taken;
            continue;
        }
        // A name is looked for within reach of the longest one only, so an
        // "&" costs a bounded number of bytes however long the run after it.
        const size_t limit = std::min(n, a + 1 + kLongestName);
        size_t e = a + 1;
        while (e < limit && isAsciiAlnum(begin[e])) ++e;
        std::string_view replacement;
        size_t after = e;
        if (e < n && begin[e] == ';' && e > a + 1) {
            replacement = namedReference(text.substr(a + 1, e - a - 1));
            after = e + 1;
        }
        if (replacement.empty()) {
            // The longest name there that is read without its ";"; in an
            // attribute value, not when "=" or a letter or digit follows it.
            for (size_t len = std::min(e - a - 1, kLongestBareName); len >= 2; --len) {
                replacement = bareReference(text.substr(a + 1, len));
                if (replacement.empty()) continue;
                after = a + 1 + len;
                if (in == ReferencesIn::Attribute && after < n && (begin[after] == '=' || isAsciiAlnum(begin[after])))
                    replacement = {};
                break;
            }
        }
        if (!replacement.empty()) {
            out.append(begin + copied, a - copied);
            out.append(replacement);
            i = copied = after;
            continue;
        }
        // Kept as written; the name bytes hold no "&", so the search for the
        // next one may start after them.
        i = e;
    }
    out.append(begin + copied, n - copied);
}

}  // namespace skelvane::codecs::html
