#include "core/codecs/HtmlWriter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/HtmlCodec.h"
#include "core/codecs/XmlText.h"

namespace skelvane::codecs::html {

namespace {

using xmltext::appendEscapedAttr;
using xmltext::appendEscapedText;

// The first string of the str property `name`, or the empty text.
std::string_view strOf(const Element& e, std::string_view name) {
    const auto it = e.properties.find(name);
    if (it == e.properties.end() || it->second.value.dtype != DType::Str || it->second.value.strings.empty())
        return {};
    return it->second.value.strings[0];
}

// The property `name` as a bool (doc::getBool with the default false).
bool boolOf(const Element& e, std::string_view name) {
    const auto it = e.properties.find(name);
    if (it == e.properties.end()) return false;
    const std::optional<double> n = doc::firstNumber(it->second.value);
    return n && *n != 0.0;
}

// The heading level: the number in "level", converted by its element type
// and clamped to 1..6; 1 when it is missing or no number.
int levelOf(const Element& e) {
    const auto it = e.properties.find("level");
    if (it == e.properties.end()) return 1;
    const std::optional<double> n = doc::firstNumber(it->second.value);
    if (!n || !(*n >= 1.0)) return 1;
    if (*n >= 6.0) return 6;
    return static_cast<int>(*n);
}

void indent(std::string& out, size_t n) { out.append(n, ' '); }

// Writes a document's blocks: every call takes the element list and the
// children index of the one document, and reads elements by position.
class Writer {
public:
    explicit Writer(const Document::Rep& d) : d_(d) {}

    std::string out;
    bool tooDeep = false;

    // The children of `e`, by position; null when it has none.
    const std::vector<uint64_t>* children(const Element& e) const {
        const auto it = d_.children.find(PathView::elementOf(e.path));
        return it == d_.children.end() || it->second.empty() ? nullptr : &it->second;
    }

    // Writes the children of `parent` as blocks at `ind` spaces; `depth` is
    // the level of those children below "/document" (1 for its own).
    void blocks(const Element& parent, size_t ind, size_t depth) {
        const std::vector<uint64_t>* kids = children(parent);
        if (!kids) return;
        if (depth > HtmlCodec::kMaxNesting) {
            tooDeep = true;
            return;
        }
        for (uint64_t pos : *kids) block(d_.elements[pos], ind, depth);
    }

private:
    const Element& at(uint64_t pos) const { return d_.elements[pos]; }

    // The only child of `e` when it is a paragraph, else null.
    const Element* soleParagraph(const Element& e) const {
        const std::vector<uint64_t>* kids = children(e);
        if (!kids || kids->size() != 1) return nullptr;
        const Element& c = at((*kids)[0]);
        return c.type == "paragraph" ? &c : nullptr;
    }

    void open(size_t ind, std::string_view tag) {
        indent(out, ind);
        out += '<';
        out += tag;
        out += ">\n";
    }
    void close(size_t ind, std::string_view tag) {
        indent(out, ind);
        out += "</";
        out += tag;
        out += ">\n";
    }
    // `tag` around the inline content of `e`, on one line.
    void line(size_t ind, std::string_view tag, const Element& e, size_t depth) {
        indent(out, ind);
        out += '<';
        out += tag;
        out += '>';
        inlines(e, depth + 1);
        out += "</";
        out += tag;
        out += ">\n";
    }
    // An element written as `tag` around its children as blocks.
    void wrapped(const Element& e, size_t ind, std::string_view tag, size_t depth) {
        open(ind, tag);
        blocks(e, ind + 2, depth + 1);
        close(ind, tag);
    }

    void block(const Element& x, size_t ind, size_t depth) {
        const std::string& type = x.type;
        if (type == "paragraph") return line(ind, "p", x, depth);
        if (type == "heading") return heading(x, ind, depth);
        if (type == "list") return list(x, ind, depth);
        if (type == "codeblock") return codeblock(x, ind);
        if (type == "blockquote") return wrapped(x, ind, "blockquote", depth);
        if (type == "thematicBreak") {
            indent(out, ind);
            out += "<hr>\n";
            return;
        }
        if (type == "table") return table(x, ind, depth);
        if (type == "definitionList") return definitions(x, ind, depth);
        if (type == "figure") return wrapped(x, ind, "figure", depth);
        if (type == "caption") return line(ind, "figcaption", x, depth);
        if (type == "note") {
            indent(out, ind);
            out += "<div class=\"note\">\n";
            blocks(x, ind + 2, depth + 1);
            close(ind, "div");
            return;
        }
        if (type == "rawHtml") {
            out += strOf(x, "text");
            if (!out.empty() && out.back() != '\n') out += '\n';
        }
    }

    void heading(const Element& x, size_t ind, size_t depth) {
        const char tag[3] = {'h', static_cast<char>('0' + levelOf(x)), '\0'};
        indent(out, ind);
        out += '<';
        out += tag;
        const std::string_view id = strOf(x, "id");
        if (!id.empty()) {
            out += " id=\"";
            appendEscapedAttr(out, id);
            out += '"';
        }
        out += '>';
        inlines(x, depth + 1);
        out += "</";
        out += tag;
        out += ">\n";
    }

    void codeblock(const Element& x, size_t ind) {
        indent(out, ind);
        out += "<pre><code";
        const std::string_view language = strOf(x, "language");
        if (!language.empty()) {
            out += " class=\"language-";
            appendEscapedAttr(out, language);
            out += '"';
        }
        out += '>';
        appendEscapedText(out, strOf(x, "text"));
        out += "</code></pre>\n";
    }

    // An item or definition: on one line when it holds a single paragraph,
    // else its children as blocks between lines of their own.
    void entry(const Element& j, size_t ind, std::string_view tag, size_t depth) {
        indent(out, ind + 2);
        out += '<';
        out += tag;
        out += '>';
        if (const Element* p = soleParagraph(j)) {
            if (depth + 1 > HtmlCodec::kMaxNesting) {
                tooDeep = true;
                return;
            }
            inlines(*p, depth + 2);
        } else {
            out += '\n';
            blocks(j, ind + 4, depth + 1);
            indent(out, ind + 2);
        }
        out += "</";
        out += tag;
        out += ">\n";
    }

    void list(const Element& x, size_t ind, size_t depth) {
        const std::string_view tag = boolOf(x, "ordered") ? "ol" : "ul";
        open(ind, tag);
        if (const std::vector<uint64_t>* kids = children(x))
            for (uint64_t pos : *kids) entry(at(pos), ind, "li", depth + 1);
        close(ind, tag);
    }

    void definitions(const Element& x, size_t ind, size_t depth) {
        open(ind, "dl");
        if (const std::vector<uint64_t>* kids = children(x)) {
            for (uint64_t pos : *kids) {
                const Element& j = at(pos);
                if (j.type == "term") {
                    line(ind + 2, "dt", j, depth + 1);
                } else if (j.type == "definition") {
                    entry(j, ind, "dd", depth + 1);
                }
            }
        }
        close(ind, "dl");
    }

    void row(const Element& r, size_t ind, std::string_view cell, size_t depth) {
        indent(out, ind + 4);
        out += "<tr>";
        if (const std::vector<uint64_t>* kids = children(r)) {
            for (uint64_t pos : *kids) {
                out += '<';
                out += cell;
                out += '>';
                inlines(at(pos), depth + 2);
                out += "</";
                out += cell;
                out += '>';
            }
        }
        out += "</tr>\n";
    }

    // Header rows go to the head wherever they stand; the others to the body.
    void table(const Element& x, size_t ind, size_t depth) {
        open(ind, "table");
        if (const std::vector<uint64_t>* kids = children(x)) {
            size_t headers = 0;
            for (uint64_t pos : *kids) headers += boolOf(at(pos), "header") ? 1 : 0;
            const auto section = [&](std::string_view tag, std::string_view cell, bool header) {
                open(ind + 2, tag);
                for (uint64_t pos : *kids)
                    if (boolOf(at(pos), "header") == header) row(at(pos), ind, cell, depth + 1);
                close(ind + 2, tag);
            };
            if (headers > 0) section("thead", "th", true);
            if (headers < kids->size()) section("tbody", "td", false);
        }
        close(ind, "table");
    }

    // The inline content of `p`: its children at level `depth`.
    void inlines(const Element& p, size_t depth) {
        const std::vector<uint64_t>* kids = children(p);
        if (!kids) return;
        if (depth > HtmlCodec::kMaxNesting) {
            tooDeep = true;
            return;
        }
        for (uint64_t pos : *kids) inlineOne(at(pos), depth);
    }

    void inlineOne(const Element& x, size_t depth) {
        const std::string& type = x.type;
        if (type == "text") return appendEscapedText(out, strOf(x, "text"));
        if (type == "emphasis") return wrappedInline(x, "em", depth);
        if (type == "strong") return wrappedInline(x, "strong", depth);
        if (type == "code") {
            out += "<code>";
            appendEscapedText(out, strOf(x, "text"));
            out += "</code>";
            return;
        }
        if (type == "link") {
            out += "<a href=\"";
            appendEscapedAttr(out, strOf(x, "href"));
            out += "\">";
            inlines(x, depth + 1);
            out += "</a>";
            return;
        }
        if (type == "image") {
            out += "<img src=\"";
            appendEscapedAttr(out, strOf(x, "src"));
            out += "\" alt=\"";
            appendEscapedAttr(out, strOf(x, "alt"));
            out += "\">";
            return;
        }
        if (type == "linebreak") out += "<br>";
    }

    void wrappedInline(const Element& x, std::string_view tag, size_t depth) {
        out += '<';
        out += tag;
        out += '>';
        inlines(x, depth + 1);
        out += "</";
        out += tag;
        out += '>';
    }

    const Document::Rep& d_;
};

}  // namespace

std::optional<std::string> writeHtml(const Document& doc) {
    static const Path root = Path::parse("/document").value();
    const Element* e = doc.element(root);
    if (!e || e->type != "document") return std::nullopt;
    Writer w(doc.r());
    w.blocks(*e, 0, 1);
    if (w.tooDeep) return std::nullopt;
    return std::move(w.out);
}

}  // namespace skelvane::codecs::html
