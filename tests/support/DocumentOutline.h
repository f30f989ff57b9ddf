#pragma once
// A document as texts that tests compare with expected ones: one line per
// element (outline), or the subtree below an element in one line (tree).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Value.h"

namespace skelvane::test {

// A str scalar in double quotes, a bool as true or false, an int32 scalar in
// decimal, anything else as "?".
inline std::string outlineValue(const Value& v) {
    if (v.dtype == DType::Str && v.shape.empty() && v.strings.size() == 1) return '"' + v.strings[0] + '"';
    if (v.dtype == DType::Bool && v.shape.empty() && v.data.size() == 1) return v.data[0] ? "true" : "false";
    if (v.dtype == DType::Int32 && v.shape.empty() && v.data.size() == 4) {
        int32_t i;
        std::memcpy(&i, v.data.data(), 4);
        return std::to_string(i);
    }
    return "?";
}

// One line per element in document order: the element path, its type and
// its properties in name order, e.g. `/svg/0 g id="a"`.
inline std::vector<std::string> outline(const Document& d) {
    std::vector<std::string> out;
    for (const Element& e : d.r().elements) {
        std::string line = e.path.str() + ' ' + e.type;
        for (const auto& [name, prop] : e.properties) line += ' ' + name + '=' + outlineValue(prop.value);
        out.push_back(std::move(line));
    }
    return out;
}

// The children of `parent` in document order, separated by blanks: an element
// of type "text" as its quoted "text", any other as its type, its properties
// in parentheses and its children in braces, e.g.
// `heading(level=1){"Title"} paragraph{"a" emphasis{"b"}}`.
//
// With `joinTexts`, neighbouring text elements are shown as one, their texts
// joined: how a document compares with itself written out and read back
// where a format keeps no boundary between two texts (a soft line break of
// Markdown, read as a text " ", becomes part of one text with its
// neighbours when written on one line).
inline std::string tree(const Document& d, const Path& parent, bool joinTexts = false) {
    std::string out;
    bool afterText = false;
    for (const Path& p : d.children(parent)) {
        const Element& e = *d.element(p);
        auto text = e.properties.find("text");
        if (e.type == "text" && e.properties.size() == 1 && text != e.properties.end()) {
            const std::string quoted = outlineValue(text->second.value);
            const bool isString = quoted[0] == '"';
            if (joinTexts && afterText && isString) {
                out.pop_back();  // the closing quote
                out.append(quoted, 1);
            } else {
                if (!out.empty()) out += ' ';
                out += quoted;
            }
            afterText = isString;
            continue;
        }
        afterText = false;
        if (!out.empty()) out += ' ';
        out += e.type;
        if (!e.properties.empty()) {
            out += '(';
            bool first = true;
            for (const auto& [name, prop] : e.properties) {
                if (!first) out += ' ';
                first = false;
                out += name + '=' + outlineValue(prop.value);
            }
            out += ')';
        }
        const std::string inner = tree(d, p, joinTexts);
        if (!inner.empty()) out += '{' + inner + '}';
    }
    return out;
}

}  // namespace skelvane::test
