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

}  // namespace

std::string_view namedReference(std::string_view name) noexcept {
    if (name.empty() || name.size() > kLongestName) return {};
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
    const unsigned char b = static_cast<unsigned char>(name[0]);
    const NamedReference* const end = kNamedReferences + kFirstOfByte[b + 1];
    const NamedReference* it = std::lower_bound(kNamedReferences + kFirstOfByte[b], end, name,
                                                [](const NamedReference& r, std::string_view n) { return r.name < n; });
    return it != end && it->name == name ? it->text : std::string_view();
}

void appendDecodedHtml(std::string& out, std::string_view text) {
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
            out.append(begin + copied, a - copied);
            i = a + xmltext::appendReferenceAt(out, text.substr(a));
            copied = i;
            continue;
        }
        // A name is looked for within reach of the longest one only, so an
        // "&" costs a bounded number of bytes however long the run after it.
        const size_t limit = std::min(n, a + 1 + kLongestName);
        size_t e = a + 1;
        while (e < limit && isAsciiAlnum(begin[e])) ++e;
        if (e < n && begin[e] == ';' && e > a + 1) {
            const std::string_view replacement = namedReference(text.substr(a + 1, e - a - 1));
            if (!replacement.empty()) {
                out.append(begin + copied, a - copied);
                out.append(replacement);
                i = copied = e + 1;
                continue;
            }
        }
        // Kept as written; the name bytes hold no "&", so the search for the
        // next one may start after them.
        i = e;
    }
    out.append(begin + copied, n - copied);
}

}  // namespace skelvane::codecs::html
