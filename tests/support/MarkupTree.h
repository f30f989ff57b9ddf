#pragma once
// A markup document's tree as one canonical text, for round-trip checks of
// the markup codecs (decode, encode, decode again: the same tree). What a
// codec's writer cannot tell apart by its nature does not show:
// - adjacent text elements are one text (the writer puts nothing between
//   them, so they read back as one run);
// - block documents: an empty str property is the same as a missing one
//   (the writer reads a missing one as empty, and writes a link's href and
//   an image's src and alt whether they are there or not, and no empty id
//   or language);
// - XML trees: a text element is its text alone, and a run of text that is
//   blank (or empty) is no element (the writer writes nothing else of it,
//   and the reader keeps no blank run).
// Paths do not show either: elements are compared by type, properties and
// the order of the children.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Value.h"

namespace skelvane::test {

struct MarkupRules {
    std::string_view textType;  // the type of text elements
    bool xml;                   // XML rules (else block-document rules)
};

inline constexpr MarkupRules kBlockDocumentRules{"text", false};
inline constexpr MarkupRules kXmlRules{"#text", true};

namespace detail {

inline void appendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

inline void appendValue(std::string& out, const Value& v) {
    if (v.dtype == DType::Str && v.shape.empty() && v.strings.size() == 1) return appendQuoted(out, v.strings[0]);
    out += "<dtype " + std::to_string(static_cast<int>(v.dtype)) + " shape";
    for (uint32_t d : v.shape) out += ' ' + std::to_string(d);
    out += " data";
    char hex[4];
    for (uint8_t b : v.data) {
        std::snprintf(hex, sizeof hex, " %02x", b);
        out += hex;
    }
    for (const std::string& s : v.strings) {
        out += ' ';
        appendQuoted(out, s);
    }
    out += '>';
}

inline std::string_view firstString(const Element& e) {
    const auto it = e.properties.find("text");
    if (it == e.properties.end() || it->second.value.dtype != DType::Str || it->second.value.strings.empty())
        return {};
    return it->second.value.strings[0];
}

inline bool isBlank(std::string_view s) {
    for (char c : s)
        if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return false;
    return true;
}

inline void appendTree(std::string& out, const Document& d, const Path& at, const MarkupRules& rules);

// The children of `parent`, a run of adjacent texts as one.
inline void appendChildren(std::string& out, const Document& d, const Path& parent, const MarkupRules& rules) {
    std::string run;
    bool inRun = false;
    const auto endRun = [&] {
        if (inRun && !(rules.xml && isBlank(run))) {
            out += "text:";
            appendQuoted(out, run);
            out += ' ';
        }
        run.clear();
        inRun = false;
    };
    for (const Path& c : d.children(parent)) {
        const Element& e = *d.element(c);
        // A block document's text element counts as text only when it is
        // no more than its text.
        const bool text = e.type == rules.textType &&
                          (rules.xml || (e.properties.size() <= 1 && d.children(c).empty()));
        if (text) {
            run += firstString(e);
            inRun = true;
            continue;
        }
        endRun();
        appendTree(out, d, c, rules);
        out += ' ';
    }
    endRun();
}

inline void appendTree(std::string& out, const Document& d, const Path& at, const MarkupRules& rules) {
    const Element& e = *d.element(at);
    out += e.type;
    out += '{';
    for (const auto& [name, prop] : e.properties) {
        const Value& v = prop.value;
        if (!rules.xml && v.dtype == DType::Str && v.shape.empty() && v.strings.size() == 1 && v.strings[0].empty())
            continue;
        out += name;
        out += '=';
        appendValue(out, v);
        out += ' ';
    }
    out += "}(";
    appendChildren(out, d, at, rules);
    out += ')';
}

}  // namespace detail

// The tree at `root` (with `root` itself) under `rules`; "<missing>" when no
// element is there.
inline std::string markupTree(const Document& d, const Path& root, const MarkupRules& rules) {
    if (!d.element(root)) return "<missing>";
    std::string out;
    detail::appendTree(out, d, root, rules);
    return out;
}

}  // namespace skelvane::test
