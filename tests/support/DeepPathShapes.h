#pragma once
// Inputs whose elements lie deep below long names and then spread wide: each
// element stores its whole path, so paths grow with depth times width and a
// few hundred kilobytes of input would ask for gigabytes of paths. One shape
// per reader, `children` wide at the bottom, for the tests of the readers'
// path budget, the fuzz seeds and the benchmarks; and an ordinary deep-ish
// document that the budget must let through.

#include <cstddef>
#include <cstdio>
#include <string>

namespace skelvane::test {

// Native text: 255 nested blocks named by 200 letters (and a number), then
// `children` anonymous blocks in the innermost one.
inline std::string deepQuelma(size_t children) {
    const std::string name(200, 'n');
    std::string out = "#quelma 1.0\n";
    for (int level = 0; level < 255; ++level) out += "def \"" + name + std::to_string(level) + "\" {\n";
    for (size_t i = 0; i < children; ++i) out += "def{}\n";
    for (int level = 0; level < 255; ++level) out += "}\n";
    return out;
}

// JSON: 197 objects nested by one key of 200 letters each, then an array of
// `children` empty objects.
inline std::string deepJson(size_t children) {
    const std::string open = "{\"" + std::string(200, 'k') + "\":";
    std::string out;
    for (int level = 0; level < 197; ++level) out += open;
    out += '[';
    for (size_t i = 0; i < children; ++i) out += i ? ",{}" : "{}";
    out += ']';
    out.append(197, '}');
    return out;
}

// SVG: 510 nested groups, then `children` empty groups in the innermost one.
inline std::string deepSvg(size_t children) {
    std::string out = "<svg>";
    for (int level = 0; level < 509; ++level) out += "<g>";
    for (size_t i = 0; i < children; ++i) out += "<g/>";
    for (int level = 0; level < 509; ++level) out += "</g>";
    return out + "</svg>";
}

// HTML: 250 nested quotes, then `children` thematic breaks in the innermost.
inline std::string deepHtml(size_t children) {
    std::string out;
    for (int level = 0; level < 250; ++level) out += "<blockquote>";
    for (size_t i = 0; i < children; ++i) out += "<hr>";
    return out;
}

// Markdown: `lines` lines of 90 list markers each, every line a new item
// of the outer list holding 90 nested lists.
inline std::string deepMarkdown(size_t lines) {
    std::string line;
    for (int level = 0; level < 90; ++level) line += "- ";
    line += "a\n";
    std::string out;
    out.reserve(line.size() * lines);
    for (size_t i = 0; i < lines; ++i) out += line;
    return out;
}

// An ordinary deep-ish native text, written without indentation: `trees`
// trees 30 levels deep of 8-letter names with 3 leaves at every level. Its
// paths take about 14 bytes per input byte, 7 of them charged by the budget.
inline std::string deepishQuelma(size_t trees) {
    std::string out = "#quelma 1.0\n";
    char line[32];
    for (size_t t = 0; t < trees; ++t) {
        out += "def \"tree" + std::to_string(t) + "\" {\n";
        for (int level = 0; level < 30; ++level) {
            std::snprintf(line, sizeof line, "def \"level%03d\" {\n", level);
            out += line;
            for (int k = 0; k < 3; ++k) {
                std::snprintf(line, sizeof line, "def \"leaf%03d\" {}\n", k);
                out += line;
            }
        }
        out.append(31, '}');
        out += '\n';
    }
    return out;
}

}  // namespace skelvane::test
