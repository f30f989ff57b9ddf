#pragma once
// Footnotes in HTML as GitHub's page shows them (the form cmark-gfm writes
// with its footnotes extension): a reference is
//   <sup class="footnote-ref"><a href="#fn-LABEL" id="fnref-LABEL"
//   data-footnote-ref>N</a></sup>
// and the notes stand at the end of the page in
//   <section class="footnotes" data-footnotes><ol><li id="fn-LABEL">...
// each ending with links back to its references (class
// "footnote-backref"). LABEL is the note's label, percent-encoded where a
// URL's fragment cannot hold its bytes. The HTML writer adds "data-label"
// to a reference whose label as written differs from its note's.

#include <string>
#include <string_view>

namespace skelvane::codecs::html {

// Appends `label` as the fragment of a link: bytes that a fragment holds
// as they are, others percent-encoded.
inline void appendFragment(std::string& out, std::string_view label) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : label) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x20 && u < 0x7F && std::string_view("\"%<>[\\]^`{|}").find(c) == std::string_view::npos) {
            out += c;
            continue;
        }
        out += '%';
        out += kHex[u >> 4];
        out += kHex[u & 15];
    }
}

// The label of a fragment written by appendFragment(): "%XX" decoded.
inline std::string labelOfFragment(std::string_view fragment) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
        return -1;
    };
    std::string label;
    label.reserve(fragment.size());
    for (size_t i = 0; i < fragment.size(); ++i) {
        if (fragment[i] == '%' && i + 2 < fragment.size() && hex(fragment[i + 1]) >= 0 && hex(fragment[i + 2]) >= 0) {
            label += static_cast<char>(hex(fragment[i + 1]) * 16 + hex(fragment[i + 2]));
            i += 2;
        } else {
            label += fragment[i];
        }
    }
    return label;
}

}  // namespace skelvane::codecs::html
