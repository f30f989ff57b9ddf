/*
 * Escapes and decodes XML text and builds or reads documents. The escape helpers turn the
 * characters that would end text or a quoted value into entity references. decodeEntities undoes
 * the five named references and numeric ones, using appendUtf8 to write code points. Builder
 * starts every document with a "/document" element and adds children and properties under paths it
 * returns. The getters fall back to a caller-given default when the element or property is absent.
 */
#pragma once
// Temporary stand-ins for the shared document-building and markup-text
// helpers, with their signatures, until those land on this branch.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Value.h"

namespace skelvane::codecs {

namespace xmltext {

// Quotes pass through unchanged, so the result is only for element content and not for attribute
// values.
inline std::string escapeText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// '>' is left as written and '"' is escaped, so the result must sit inside double quotes.
inline std::string escapeAttr(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else if (c == '<') out += "&lt;";
        else out += c;
    }
    return out;
}

// The caller must keep v at or below 0x10FFFF. For example, 0xE9 becomes 0xC3 (0xC0|3) and then
// 0xA9 (0x80|0x29).
inline void appendUtf8(std::string& out, uint32_t v) {
    if (v < 0x80) {
        out += static_cast<char>(v);
    } else if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (v >> 18));
        out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    }
}

inline std::string decodeEntities(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const size_t semi = s.find(';', i + 1);
        // A reference spans at most 10 bytes from '&' to ';', as "&amp;" spans 4. With no ';'
        // within reach, only the '&' is copied and scanning resumes at the next byte.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += '&';
            continue;
        }
        const std::string name(s.substr(i + 1, semi - i - 1));
        const std::string_view whole = s.substr(i, semi - i + 1);
        // Moving i to the ';' lets the loop's ++i continue just past the reference.
        i = semi;
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (!name.empty() && name[0] == '#') {
            const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            // strtoul stops at the first non-digit, so "#x41" gives 65 ('A'). Empty digits give 0,
            // which keeps the reference as written.
            const uint32_t v = static_cast<uint32_t>(std::strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
            if (v == 0 || v > 0x10FFFF) out += whole;
            else appendUtf8(out, v);
        } else {
            out += whole;
        }
    }
    return out;
}

}  // namespace xmltext

namespace doc {

struct Builder {
    Document doc;
    Builder() { doc.append(Path("/document"), "document"); }
    Path append(const Path& parent, std::string type) { return doc.addChild(parent, std::move(type)); }
    void put(const Path& path, const std::string& name, Value v) {
        // A path that names no element is ignored. An existing property of that name is replaced.
        if (Element* e = doc.element(path)) e->properties.insert_or_assign(name, Property{std::move(v), {}, {}});
    }
    void setStr(const Path& path, const std::string& name, std::string text) { put(path, name, Value(std::move(text))); }
    void setBool(const Path& path, const std::string& name, bool b) { put(path, name, Value(b)); }
};

inline std::vector<Path> orderedChildren(const Document& d, const Path& p) { return d.children(p.elementPath()); }
inline std::string typeOf(const Document& d, const Path& p) {
    const Element* e = d.element(p);
    return e ? e->type : std::string();
}
inline bool getBool(const Document& d, const Path& p, const std::string& name, bool def) {
    const Element* e = d.element(p);
    if (!e) return def;
    auto it = e->properties.find(name);
    if (it == e->properties.end()) return def;
    // A property with empty data reads as false, not as def.
    return !it->second.value.data.empty() && it->second.value.data[0] != 0;
}
inline std::string getStr(const Document& d, const Path& p, const std::string& name, const std::string& def) {
    const Element* e = d.element(p);
    if (!e) return def;
    auto it = e->properties.find(name);
    // A property whose value is not a str, or holds no strings, yields def.
    if (it == e->properties.end() || it->second.value.dtype != DType::Str || it->second.value.strings.empty())
        return def;
    return it->second.value.strings[0];
}

}  // namespace doc

}  // namespace skelvane::codecs
