#pragma once
// GitHub's footnotes, which md4c 0.4.8 does not read. A definition is a
// line "[^label]: text" (the label one or more bytes, none of them white
// space, '[', ']' or '\\'), at the start of a block (it may end a paragraph
// line before it), at the document's level or in a quote or list item; the
// lines indented four columns past it, and lazy lines of its paragraph, are
// its content, as a list item's. A reference is "[^label]" in inline text
// where a definition of the label exists; labels match without regard to
// ASCII letter case and to white space at their ends. A reference without a
// definition is text.
//
// The text md4c is handed marks each definition so that md4c reads it as
// an empty fenced code block, whose info text names the definition, and a
// list item of one item right after it that holds the definition's
// content: the fence ends a list or paragraph before it, the item's content
// column is the definition's four columns. The reader makes the pair one
// "footnote" block (str "label": the label as written), its blocks the
// item's. References are found by the reader in md4c's text (see
// referenceAt()) and are "footnoteReference" (str "label" as written).
// Time and memory are linear in the input's size: the input is parsed once
// more by md4c, to tell lines of paragraphs from lines of code, only when a
// line could begin a definition.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/util/SharedString.h"

namespace skelvane::codecs::markdown {

// The element types and property of footnotes.
struct FootnoteNames {
    SharedString footnote{"footnote"}, footnoteReference{"footnoteReference"}, label{"label"};
};

// A label as labels are matched: white space at its ends gone, ASCII
// letters lower case.
std::string footnoteKey(std::string_view label);

// The longest label read, as CommonMark bounds the labels of links.
inline constexpr size_t kMaxFootnoteLabel = 999;

// Whether a label may hold the byte `c`: a definition's holds no white
// space, a reference's none but spaces and tabs; neither holds a line end,
// NUL, '[', ']' or '\\'.
constexpr bool isLabelByte(char c, bool definition) noexcept {
    return !(c == '[' || c == ']' || c == '\\' || c == '\n' || c == '\r' || c == '\0' ||
             (definition && (c == ' ' || c == '\t')));
}

// Whether `label` can be written in a definition (`definition`) or a
// reference and read back as it is.
constexpr bool isFootnoteLabel(std::string_view label, bool definition) noexcept {
    if (label.empty() || label.size() > kMaxFootnoteLabel) return false;
    bool blank = true;
    for (const char c : label) {
        if (!isLabelByte(c, definition)) return false;
        blank = blank && (c == ' ' || c == '\t');
    }
    return !blank;
}

struct FootnotesText {
    // What md4c is handed (a std::string, so a NUL follows its last byte).
    std::string text;
    // The info text prefix of the fences that mark definitions; empty when
    // there are none.
    std::string marker;
    // Each definition's label as written, in the order of the input.
    std::vector<std::string> labels;
    // The labels that have a definition (as footnoteKey() gives them).
    std::unordered_map<std::string, size_t> keys;

    bool any() const noexcept { return !labels.empty(); }
    // The definition whose fence has the info text `info`: its index in
    // `labels`, or npos for any other fence.
    size_t definitionOf(std::string_view info) const noexcept;
    // The length of the reference at `at` in `s` ("[^label]" with a
    // definition of its label), or 0. `s[at]` is '['; the caller sees that
    // it is not escaped.
    size_t referenceAt(std::string_view s, size_t at) const;
};

// The text for md4c run with `flags` (the reader's), from `input`.
FootnotesText footnotesText(std::string input, unsigned flags);

}  // namespace skelvane::codecs::markdown
