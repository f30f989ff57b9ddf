/*
 * Writes an inline math element as a span whose class says display or inline, its TeX wrapped in
 * "$$" or "$", and reads such a span back. The wrap is derived from the delimiter by wrapOf(), so
 * writer and reader agree: "$$" wraps display math, any other delimiter inline math.
 */
#include "core/codecs/HtmlMath.h"

#include "core/codecs/HtmlTokenizer.h"
#include "core/codecs/XmlText.h"

namespace skelvane::codecs::html {

namespace {

// "$$" for display math, "$" for inline math.
std::string_view wrapOf(std::string_view delimiter) noexcept { return delimiter == "$$" ? "$$" : "$"; }

// Whether the class list `cls` holds `name`.
bool hasClass(std::string_view cls, std::string_view name) noexcept {
    // Splits at HTML white space and compares whole words, so "math-inline-x" does not count as
    // "math-inline".
    size_t i = 0;
    while (i < cls.size()) {
        while (i < cls.size() && isHtmlSpace(cls[i])) ++i;
        const size_t start = i;
        while (i < cls.size() && !isHtmlSpace(cls[i])) ++i;
        if (cls.substr(start, i - start) == name) return true;
    }
    return false;
}

}  // namespace

void appendMath(std::string& out, std::string_view tex, std::string_view delimiter) {
    const std::string_view wrap = wrapOf(delimiter);
    out += wrap == "$$" ? "<span class=\"math math-display\"" : "<span class=\"math math-inline\"";
    // "$`" differs from its wrap "$", so it is kept in data-delimiter; "$" and "$$" follow from
    // the class alone.
    if (delimiter != wrap) {
        out += " data-delimiter=\"";
        xmltext::appendEscapedAttr(out, delimiter);
        out += '"';
    }
    out += '>';
    out += wrap;
    xmltext::appendEscapedText(out, tex);
    out += wrap;
    out += "</span>";
}

std::optional<std::string> mathDelimiter(const Tok& t) {
    if (!is(t.name, "span")) return std::nullopt;
    const std::string* cls = t.lastAttribute("class");
    if (!cls) return std::nullopt;
    const bool display = hasClass(*cls, "math-display");
    if (!display && !hasClass(*cls, "math-inline")) return std::nullopt;
    // An empty data-delimiter falls back to the class.
    if (const std::string* given = t.firstAttribute("data-delimiter"); given && !given->empty()) return *given;
    return std::string(display ? "$$" : "$");
}

std::string_view mathTex(std::string_view text, std::string_view delimiter) noexcept {
    const std::string_view wrap = wrapOf(delimiter);
    // Strips only when both ends carry the wrap: with "$", "$x$" gives "x", while "$x" and "$"
    // stay whole.
    if (text.size() >= 2 * wrap.size() && text.substr(0, wrap.size()) == wrap &&
        text.substr(text.size() - wrap.size()) == wrap)
        return text.substr(wrap.size(), text.size() - 2 * wrap.size());
    return text;
}

}  // namespace skelvane::codecs::html
