#include "core/codecs/HtmlWriter.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/HtmlCodec.h"
#include "core/codecs/HtmlFootnotes.h"
#include "core/codecs/HtmlMath.h"
#include "core/codecs/HtmlTokenizer.h"
#include "core/codecs/XmlText.h"
#include "core/codecs/markdown/MarkdownAlerts.h"
#include "core/codecs/markdown/MarkdownFootnotes.h"

namespace skelvane::codecs::html {

namespace {

using xmltext::appendEscapedAttr;
using xmltext::appendEscapedText;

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

// The "start" of an ordered list, written when it is a whole number that
// an int32 holds other than 1 (the number a list starts at without it).
std::optional<int32_t> startOf(const Element& e) {
    const auto it = e.properties.find("start");
    if (it == e.properties.end()) return std::nullopt;
    const std::optional<double> n = doc::firstNumber(it->second.value);
    if (!n || !(*n >= INT32_MIN && *n <= INT32_MAX) || *n != static_cast<double>(static_cast<int32_t>(*n)) ||
        *n == 1.0)
        return std::nullopt;
    return static_cast<int32_t>(*n);
}

// ` name="value"`, the value attribute-escaped, when it is not empty.
void attribute(std::string& out, std::string_view name, std::string_view value) {
    if (value.empty()) return;
    out += ' ';
    out += name;
    out += "=\"";
    appendEscapedAttr(out, value);
    out += '"';
}

void indent(std::string& out, size_t n) { out.append(n, ' '); }

// Writes a document's blocks, reading elements by position.
class Writer {
public:
    explicit Writer(const Document::Rep& d) : d_(d) {
        listChildren();
        // A reference links to the first footnote of its label, which may
        // come after it.
        for (const Element& e : d_.elements)
            if (e.type == "footnote") noteLabels_.try_emplace(markdown::footnoteKey(doc::strOf(e, "label")), &e);
    }

    std::string out;
    bool tooDeep = false;

    // The children of `e` by position, in document order.
    std::span<const uint64_t> children(const Element& e) const {
        if (!kids_.empty()) {
            const size_t pos = static_cast<size_t>(&e - d_.elements.data());
            return {kids_.data() + kidsStart_[pos], kids_.data() + kidsStart_[pos + 1]};
        }
        const ChildIndex::List* list = d_.children.find(PathView::elementOf(e.path));
        if (!list) return {};
        return {list->data(), list->size()};
    }

    // Writes the children of `parent` as blocks at `ind` spaces; `depth` is
    // the level of those children below "/document" (1 for its own).
    void blocks(const Element& parent, size_t ind, size_t depth) {
        const std::span<const uint64_t> kids = children(parent);
        if (kids.empty()) return;
        if (depth > HtmlCodec::kMaxNesting) {
            tooDeep = true;
            return;
        }
        for (uint64_t pos : kids) block(d_.elements[pos], ind, depth);
    }

    // The footnotes, in a section at the end as GitHub's page shows them,
    // in the order of the document (so that the page reads back as the
    // same notes in the same order; GitHub orders them by their numbers,
    // which is the same order where the notes follow their first
    // references). Each ends with its links back.
    void footnotes() {
        if (notes_.empty()) return;
        out += "<section class=\"footnotes\" data-footnotes>\n<ol>\n";
        // Footnotes inside footnotes are added on the way.
        for (size_t i = 0; i < notes_.size(); ++i) {
            const Note n = notes_[i];
            const std::string_view label = doc::strOf(*n.e, "label");
            out += "  <li id=\"fn-";
            appendFragment(out, label);
            out += "\">\n";
            const std::span<const uint64_t> kids = children(*n.e);
            const bool paragraphLast = !kids.empty() && at(kids.back()).type == "paragraph";
            if (n.depth + 1 > HtmlCodec::kMaxNesting) {
                tooDeep = true;
                return;
            }
            for (size_t k = 0; k + (paragraphLast ? 1 : 0) < kids.size(); ++k) block(at(kids[k]), 4, n.depth + 1);
            indent(out, 4);
            if (paragraphLast) {
                out += "<p>";
                inlines(at(kids.back()), n.depth + 2);
                if (numberOf(*n.e) != 0) out += ' ';
            }
            backLinks(*n.e, label);
            out += paragraphLast ? "</p>\n" : "\n";
            out += "  </li>\n";
        }
        out += "</ol>\n</section>\n";
    }

private:
    // The children of every element, as one list in which each element's
    // children are a stretch: the writer then finds them without hashing a
    // path per element. Built when the elements stand in tree order (each
    // one right after its parent's earlier descendants) with unique paths,
    // which a document read by a codec always does; otherwise the list
    // stays empty and the document's own children index serves.
    void listChildren() {
        const std::vector<Element>& els = d_.elements;
        const size_t n = els.size();
        if (n == 0 || n >= UINT32_MAX || d_.index.size() != n) return;
        constexpr uint32_t kNone = UINT32_MAX;
        std::vector<uint32_t> parent(n, kNone);
        std::vector<uint32_t> chain;  // the ancestors of the current element
        for (size_t i = 0; i < n; ++i) {
            const util::SegmentList& segs = els[i].path.segments;
            const size_t k = segs.size();
            if (k == 0) return;
            while (!chain.empty() && els[chain.back()].path.segments.size() >= k) chain.pop_back();
            if (k > 1) {
                if (chain.empty()) return;
                const util::SegmentList& up = els[chain.back()].path.segments;
                if (up.size() != k - 1 || !util::SegmentList::samePrefix(up, segs, k - 1)) return;
                parent[i] = chain.back();
            }
            chain.push_back(static_cast<uint32_t>(i));
        }
        kidsStart_.assign(n + 1, 0);
        for (size_t i = 0; i < n; ++i)
            if (parent[i] != kNone) ++kidsStart_[parent[i] + 1];
        for (size_t i = 0; i < n; ++i) kidsStart_[i + 1] += kidsStart_[i];
        kids_.resize(kidsStart_[n]);
        std::vector<uint32_t> fill(kidsStart_.begin(), kidsStart_.end() - 1);
        for (size_t i = 0; i < n; ++i)
            if (parent[i] != kNone) kids_[fill[parent[i]]++] = i;
        if (kids_.empty()) kidsStart_.clear();
    }

    const Element& at(uint64_t pos) const { return d_.elements[pos]; }

    // The only child of `e` when it is a paragraph whose inline content,
    // written bare inside the item's tag, reads back as that paragraph (see
    // makesParagraph()). Else null: the paragraph is written with its tag.
    const Element* soleParagraph(const Element& e) const {
        const std::span<const uint64_t> kids = children(e);
        if (kids.size() != 1) return nullptr;
        const Element& c = at(kids[0]);
        if (c.type != "paragraph") return nullptr;
        return makesParagraph(children(c)) ? &c : nullptr;
    }

    // Whether inline content read bare, where blocks may stand, makes its
    // paragraph with everything in it. The reader makes such a paragraph,
    // and the links, emphasis and strong spans opened before anything else,
    // at the first content: it skips a text run of white space alone
    // (adjacent texts are written, and read back, as one run), blank code
    // and spans that close before any content. So the content must begin,
    // through the first children of the spans it opens with, with text that
    // is not all white space, code that is not, an image or a line break.
    // Walked without recursion: spans may nest deeply.
    bool makesParagraph(std::span<const uint64_t> kids) const {
        for (;;) {
            size_t texts = 0;
            for (; texts < kids.size() && at(kids[texts]).type == "text"; ++texts)
                if (!isHtmlBlank(doc::strOf(at(kids[texts]), "text"))) return true;
            if (texts > 0 || kids.empty()) return false;
            const Element& x = at(kids[0]);
            if (x.type == "image" || x.type == "linebreak") return true;
            if (x.type == "code") return !isHtmlBlank(doc::strOf(x, "text"));
            if (x.type == "math") return true;
            if (x.type != "link" && x.type != "emphasis" && x.type != "strong") return false;
            kids = children(x);
        }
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
        wrappedInline(e, tag, depth);
        out += '\n';
    }
    // An element written as `tag` around its children as blocks.
    void wrapped(const Element& e, size_t ind, std::string_view tag, size_t depth) {
        open(ind, tag);
        blocks(e, ind + 2, depth + 1);
        close(ind, tag);
    }

    void block(const Element& x, size_t ind, size_t depth) {
        const std::string& type = x.type;
        if (type == "footnote") {
            notes_.push_back({&x, depth});
            return;
        }
        if (type == "paragraph") return line(ind, "p", x, depth);
        if (type == "heading") return heading(x, ind, depth);
        if (type == "list") return list(x, ind, depth);
        if (type == "codeblock") return codeblock(x, ind);
        if (type == "frontMatter") return frontMatter(x, ind);
        if (type == "blockquote") return wrapped(x, ind, "blockquote", depth);
        if (type == "alert") return alert(x, ind, depth);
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
            out += doc::strOf(x, "text");
            if (!out.empty() && out.back() != '\n') out += '\n';
        }
    }

    // GitHub's box of the alert's kind: a div of the classes "markdown-alert"
    // and "markdown-alert-<kind>" holding a title paragraph and the blocks.
    // The div's data-kind keeps the kind's letter case, which the title
    // does not. One of no known kind is a quote of its blocks.
    void alert(const Element& x, size_t ind, size_t depth) {
        const std::string_view kind = doc::strOf(x, "kind");
        if (!markdown::isAlertKind(kind)) return wrapped(x, ind, "blockquote", depth);
        indent(out, ind);
        out += "<div class=\"markdown-alert markdown-alert-";
        out += markdown::alertClassWord(kind);
        out += '"';
        attribute(out, "data-kind", kind);
        out += ">\n";
        indent(out, ind + 2);
        out += "<p class=\"markdown-alert-title\">";
        out += markdown::alertTitle(kind);
        out += "</p>\n";
        blocks(x, ind + 2, depth + 1);
        close(ind, "div");
    }

    void heading(const Element& x, size_t ind, size_t depth) {
        const char tag[3] = {'h', static_cast<char>('0' + levelOf(x)), '\0'};
        indent(out, ind);
        out += '<';
        out += tag;
        attribute(out, "id", doc::strOf(x, "id"));
        out += '>';
        inlines(x, depth + 1);
        out += "</";
        out += tag;
        out += ">\n";
    }

    void codeblock(const Element& x, size_t ind) {
        indent(out, ind);
        out += "<pre><code";
        const std::string_view language = doc::strOf(x, "language");
        if (!language.empty()) {
            out += " class=\"language-";
            appendEscapedAttr(out, language);
            out += '"';
        }
        out += '>';
        const std::string_view text = doc::strOf(x, "text");
        appendEscapedText(out, text);
        // The reader drops one line feed before "</code>": a text that ends
        // in one gets a second, so that it reads back whole, but for one of
        // line feeds alone (blank lines), which is read as it is.
        if (!doc::isBlankLinesCode(text) && text.back() == '\n') out += '\n';
        out += "</code></pre>\n";
    }

    // Front matter: kept in the page for reading back, but not shown, as a
    // hidden code block of the class "front-matter". Its carriage returns
    // are references, which a browser keeps (it takes a bare one for a line
    // feed).
    void frontMatter(const Element& x, size_t ind) {
        indent(out, ind);
        out += "<pre hidden class=\"front-matter\"><code>";
        const std::string_view text = doc::strOf(x, "text");
        for (size_t from = 0;;) {
            const size_t cr = text.find('\r', from);
            appendEscapedText(out, text.substr(from, cr == std::string_view::npos ? cr : cr - from));
            if (cr == std::string_view::npos) break;
            out += "&#13;";
            from = cr + 1;
        }
        // As for a code block: the reader drops a last line feed.
        if (!text.empty() && text.back() == '\n') out += '\n';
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
        const bool ordered = boolOf(x, "ordered");
        const std::string_view tag = ordered ? "ol" : "ul";
        const std::optional<int32_t> start = ordered ? startOf(x) : std::nullopt;
        if (start) {
            indent(out, ind);
            out += "<ol start=\"";
            out += std::to_string(*start);
            out += "\">\n";
        } else {
            open(ind, tag);
        }
        for (uint64_t pos : children(x)) entry(at(pos), ind, "li", depth + 1);
        close(ind, tag);
    }

    void definitions(const Element& x, size_t ind, size_t depth) {
        open(ind, "dl");
        for (uint64_t pos : children(x)) {
            const Element& j = at(pos);
            if (j.type == "term") {
                line(ind + 2, "dt", j, depth + 1);
            } else if (j.type == "definition") {
                entry(j, ind, "dd", depth + 1);
            }
        }
        close(ind, "dl");
    }

    void row(const Element& r, size_t ind, std::string_view cell, size_t depth) {
        indent(out, ind + 4);
        out += "<tr>";
        for (uint64_t pos : children(r)) {
            out += '<';
            out += cell;
            out += '>';
            inlines(at(pos), depth + 2);
            out += "</";
            out += cell;
            out += '>';
        }
        out += "</tr>\n";
    }

    // The rows in document order: the header rows that lead go to the
    // head, the others to the body, where a header row keeps its "th"
    // cells (so that it reads back where it stood).
    void table(const Element& x, size_t ind, size_t depth) {
        open(ind, "table");
        const std::span<const uint64_t> kids = children(x);
        size_t leading = 0;
        while (leading < kids.size() && boolOf(at(kids[leading]), "header")) ++leading;
        const auto section = [&](std::string_view tag, std::span<const uint64_t> rows) {
            if (rows.empty()) return;
            open(ind + 2, tag);
            for (uint64_t pos : rows) row(at(pos), ind, boolOf(at(pos), "header") ? "th" : "td", depth + 1);
            close(ind + 2, tag);
        };
        section("thead", kids.first(leading));
        section("tbody", kids.subspan(leading));
        close(ind, "table");
    }

    // The inline content of `p`: its children at level `depth`.
    void inlines(const Element& p, size_t depth) {
        const std::span<const uint64_t> kids = children(p);
        if (kids.empty()) return;
        if (depth > HtmlCodec::kMaxNesting) {
            tooDeep = true;
            return;
        }
        for (uint64_t pos : kids) inlineOne(at(pos), depth);
    }

    void inlineOne(const Element& x, size_t depth) {
        const std::string& type = x.type;
        if (type == "text") return appendEscapedText(out, doc::strOf(x, "text"));
        if (type == "emphasis") return wrappedInline(x, "em", depth);
        if (type == "strong") return wrappedInline(x, "strong", depth);
        if (type == "code") {
            out += "<code>";
            appendEscapedText(out, doc::strOf(x, "text"));
            out += "</code>";
            return;
        }
        if (type == "link") {
            out += "<a href=\"";
            appendEscapedAttr(out, doc::strOf(x, "href"));
            out += '"';
            attribute(out, "title", doc::strOf(x, "title"));
            out += '>';
            inlines(x, depth + 1);
            out += "</a>";
            return;
        }
        if (type == "image") {
            out += "<img src=\"";
            appendEscapedAttr(out, doc::strOf(x, "src"));
            out += "\" alt=\"";
            appendEscapedAttr(out, doc::strOf(x, "alt"));
            out += '"';
            attribute(out, "title", doc::strOf(x, "title"));
            out += '>';
            return;
        }
        if (type == "linebreak") {
            out += "<br>";
            return;
        }
        if (type == "footnoteReference") return reference(x);
        if (type == "math") return appendMath(out, doc::strOf(x, "text"), doc::strOf(x, "delimiter"));
        // Markup kept from a source that holds HTML: written as it is.
        if (type == "rawHtml") out += doc::strOf(x, "text");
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

    // A footnote reference: a superscript link to the note, numbered by the
    // order of first references. Its label as written goes into
    // "data-label" where it differs from the note's.
    void reference(const Element& x) {
        const std::string_view label = doc::strOf(x, "label");
        const std::string key = markdown::footnoteKey(label);
        const auto found = noteLabels_.find(key);
        const std::string_view target = found != noteLabels_.end() ? doc::strOf(*found->second, "label") : label;
        Refs& r = refs_[key];
        if (r.number == 0) r.number = ++numbered_;
        ++r.count;
        out += "<sup class=\"footnote-ref\"><a href=\"#fn-";
        appendFragment(out, target);
        out += "\" id=\"fnref-";
        appendFragment(out, target);
        if (r.count > 1) out += '-' + std::to_string(r.count);
        out += '"';
        if (label != target) attribute(out, "data-label", label);
        out += " data-footnote-ref>" + std::to_string(r.number) + "</a></sup>";
    }

    // The number of the footnote `e`, 0 when it is not the one its label's
    // references link to or none does.
    size_t numberOf(const Element& e) const {
        const std::string key = markdown::footnoteKey(doc::strOf(e, "label"));
        const auto note = noteLabels_.find(key);
        const auto r = refs_.find(key);
        return note != noteLabels_.end() && note->second == &e && r != refs_.end() ? r->second.number : 0;
    }

    // The links back from the footnote `e` to each reference to it.
    void backLinks(const Element& e, std::string_view label) {
        const size_t number = numberOf(e);
        const size_t count = number == 0 ? 0 : refs_.at(markdown::footnoteKey(label)).count;
        for (size_t i = 1; i <= count; ++i) {
            if (i > 1) out += ' ';
            out += "<a href=\"#fnref-";
            appendFragment(out, label);
            if (i > 1) out += '-' + std::to_string(i);
            out += "\" class=\"footnote-backref\" data-footnote-backref aria-label=\"Back to content\">\u21A9";
            if (i > 1) out += "<sup class=\"footnote-ref\">" + std::to_string(i) + "</sup>";
            out += "</a>";
        }
    }

    struct Note {
        const Element* e;
        size_t depth;
    };
    struct Refs {
        size_t number = 0, count = 0;
    };
    std::vector<Note> notes_;  // the footnotes met, to be written at the end
    std::unordered_map<std::string, const Element*> noteLabels_;  // the first footnote of each label
    std::unordered_map<std::string, Refs> refs_;                  // the references to each label
    size_t numbered_ = 0;

    const Document::Rep& d_;
    std::vector<uint64_t> kids_;        // every element's children, by position
    std::vector<uint32_t> kidsStart_;   // where each element's stretch of kids_ starts
};

}  // namespace

std::optional<std::string> writeHtml(const Document& doc) {
    static const Path root = Path::parse("/document").value();
    const Element* e = doc.element(root);
    if (!e || e->type != "document") return std::nullopt;
    Writer w(doc.r());
    w.blocks(*e, 0, 1);
    w.footnotes();
    if (w.tooDeep) return std::nullopt;
    return std::move(w.out);
}

}  // namespace skelvane::codecs::html
