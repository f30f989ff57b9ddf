#pragma once
// The first stage of the HTML reader: the input as a list of text and tag
// tokens. Internal to the HTML codec.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skelvane::codecs::html {

struct Tok {
    enum Kind : int32_t { Text = 0, Open = 1, Close = 2, SelfClosing = 3 };

    int32_t kind = Text;
    std::string name;  // lower-cased tag name; empty for text
    // In source order, duplicates kept: names lower-cased, values
    // entity-decoded. Empty for text and closing tags.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;  // entity-decoded character data of a text token
    uint64_t start = 0;  // offset of the token's first byte
    uint64_t end = 0;    // offset just past the token

    // The value of the first (or last) attribute named `key`, or null. A
    // reader may move a value out of a token it has consumed.
    std::string* firstAttribute(std::string_view key) noexcept;
    const std::string* firstAttribute(std::string_view key) const noexcept;
    const std::string* lastAttribute(std::string_view key) const noexcept;
};

// Whether `name` is the literal `lit`: lengths first, then the bytes, with
// the literal's length known when compiling (a string compared with a
// literal measures the literal, and a view calls out to compare them).
template <size_t N>
bool is(std::string_view name, const char (&lit)[N]) noexcept {
    return name.size() == N - 1 && std::memcmp(name.data(), lit, N - 1) == 0;
}

// The six ASCII whitespace bytes: space, tab, line feed, vertical tab, form
// feed and carriage return.
constexpr bool isHtmlSpace(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether `text` is made of those bytes alone (true when it is empty).
inline bool isHtmlBlank(std::string_view text) noexcept {
    for (char c : text)
        if (!isHtmlSpace(c)) return false;
    return true;
}

// Splits `input` into tokens. A "<" starts markup only when an ASCII letter
// follows it, or "/" and a letter, or "!" or "?"; every other "<" is text.
// - A run of bytes up to the next "<" that starts markup (or the end of the
//   input) is a text token, its character references decoded as
//   appendDecodedHtml does.
// - "<!--" up to the first "-->" or "--!>" after it is a comment ("<!-->"
//   and "<!--->" are empty ones); any other "<!" runs up to the first ">"
//   after it (document-type declarations and the like), and so does "<?".
//   These are dropped; one without its end drops the rest of the input.
// - "<" and a letter starts a tag, "</" and a letter a closing tag: the name
//   is the run of letters, digits and "-" (lower-cased), then attributes up
//   to ">" or the end of the input (values decoded as attribute values). A "/" among
//   them marks the tag self-closing, as do the names br, hr and img.
// - The content of a script, style, title or textarea element (one opened
//   by a tag of that name, even one written with "/") is no markup: it runs,
//   whatever "<" it holds, up to "</" and the element's name (ASCII case
//   ignored) followed by whitespace, "/", ">" or the end of the input, which
//   begins its closing tag, or without one to the end of the input. That of
//   script and style is no text of the page and is skipped; that of title
//   and textarea is one text token, its references decoded. Such an opening
//   tag is always an opening one, since its element holds that content and
//   ends at that closing tag.
std::vector<Tok> tokenize(std::string_view input);

}  // namespace skelvane::codecs::html
