// Fuzz target for the HTML codec: any bytes either fail to decode, with line
// 0, column 0 and a message, or give a document under "/document" that
// encodes; the encoded fragment decodes again to the same tree (the same
// elements, types, properties and order, apart from what the writer cannot
// tell apart: see tests/support/MarkupTree.h) and encodes to the same text.
//
// The document keeps the page's text: the bytes that are not white space of
// the texts of its text, code and code block elements, and of the text of
// its svg and math islands (their source, read as the page is read), and
// the title that the kind of each alert gives, are in order those of the
// input's text as fuzz/HtmlTextScan.h reads it. Image
// alternatives, ids, links and languages are attributes, not text. (Not
// checked for a document holding footnotes: the numbers of references and
// the links back from the notes are no text of it.)
//
// Inline "rawHtml" is written verbatim: the document with every other
// inline leaf (text, code, image, line break) replaced by an inline rawHtml
// holding markup for it writes HTML that reads back as the document.
//
// The document written as Markdown reads back as what Markdown keeps of it
// (fuzz/MarkdownForm.h), compared as the Markdown target compares; unless
// it holds what Markdown cannot hold at all.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/HtmlCodec.h"
#include "core/codecs/markdown/MarkdownAlerts.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/XmlText.h"
#include "fuzz/CodecFuzz.h"
#include "fuzz/HtmlTextScan.h"
#include "fuzz/MarkdownForm.h"
#include "tests/support/DocumentOutline.h"
#include "tests/support/MarkupTree.h"

using skelvane::fuzz::check;

namespace {

using skelvane::fuzz::HtmlTextScan;

// Appends the text of the elements below `at` that are not white space, in
// document order.
void appendDocumentText(std::string& out, const skelvane::Document& doc, const skelvane::Path& at) {
    namespace d = skelvane::codecs::doc;
    for (const skelvane::Path& c : d::orderedChildren(doc, at)) {
        const skelvane::Element& e = *doc.element(c);
        if (e.type == "text" || e.type == "code" || e.type == "codeblock")
            HtmlTextScan::appendNonSpace(out, d::strOf(e, "text"));
        else if (e.type == "alert")  // its title, which its kind gives
            HtmlTextScan::appendNonSpace(out, skelvane::codecs::markdown::alertTitle(d::strOf(e, "kind")));
        else if (e.type == "rawHtml")
            HtmlTextScan::append(out, d::strOf(e, "text"));
        appendDocumentText(out, doc, c);
    }
}

// Whether the document holds footnotes or references to them.
bool holdsFootnotes(const skelvane::Document& doc) {
    for (const skelvane::Element& e : doc.r().elements)
        if (e.type == "footnote" || e.type == "footnoteReference") return true;
    return false;
}

void checkText(std::string_view input, const skelvane::Document& doc, const skelvane::Path& root) {
    if (holdsFootnotes(doc)) return;
    std::string expected;
    HtmlTextScan::append(expected, input);
    std::string read;
    appendDocumentText(read, doc, root);
    if (read == expected) return;
    std::fprintf(stderr, "text of the input:\n");
    std::fwrite(expected.data(), 1, expected.size(), stderr);
    std::fprintf(stderr, "\ntext of the document:\n");
    std::fwrite(read.data(), 1, read.size(), stderr);
    std::fprintf(stderr, "\n");
    skelvane::fuzz::fail();
}

// Markup that reads back as the inline leaf `e`; nothing for other types.
std::optional<std::string> leafMarkup(const skelvane::Element& e) {
    namespace d = skelvane::codecs::doc;
    namespace x = skelvane::codecs::xmltext;
    if (e.type == "text") return x::escapeText(d::strOf(e, "text"));
    if (e.type == "code") return "<code>" + x::escapeText(d::strOf(e, "text")) + "</code>";
    if (e.type == "linebreak") return std::string("<br>");
    if (e.type != "image") return std::nullopt;
    std::string img =
        "<img src=\"" + x::escapeAttr(d::strOf(e, "src")) + "\" alt=\"" + x::escapeAttr(d::strOf(e, "alt"));
    if (e.properties.contains("title")) img += "\" title=\"" + x::escapeAttr(d::strOf(e, "title"));
    return img + "\">";
}

void collectLeaves(const skelvane::Document& doc, const skelvane::Path& at, std::vector<skelvane::Path>& out) {
    for (const skelvane::Path& c : skelvane::codecs::doc::orderedChildren(doc, at)) {
        if (leafMarkup(*doc.element(c))) out.push_back(c);
        else collectLeaves(doc, c, out);
    }
}

void checkInlineRawHtml(const skelvane::codecs::HtmlCodec& codec, const skelvane::Document& doc,
                        const skelvane::Path& root) {
    std::vector<skelvane::Path> leaves;
    collectLeaves(doc, root, leaves);
    if (leaves.empty()) return;
    skelvane::Document raw = doc;
    for (size_t i = 0; i < leaves.size(); i += 2) {
        skelvane::Element& e = *raw.element(leaves[i]);
        std::string markup = *leafMarkup(e);
        e.type = skelvane::SharedString("rawHtml");
        e.properties.clear();
        e.properties.insert_or_assign("text", skelvane::Property{skelvane::Value(std::move(markup)), {}, {}});
    }
    const std::optional<std::string> html = codec.encode(raw);
    check(html.has_value());
    const std::optional<skelvane::Document> again = codec.decode(*html, nullptr);
    check(again.has_value());
    const auto& rules = skelvane::test::kBlockDocumentRules;
    check(skelvane::test::markupTree(*again, root, rules) == skelvane::test::markupTree(doc, root, rules));
}

void checkMarkdown(const skelvane::Document& doc, const skelvane::Path& root) {
    static const skelvane::codecs::MarkdownCodec markdown;
    const std::optional<std::string> text = markdown.encode(doc);
    check(text.has_value());
    const skelvane::fuzz::MarkdownForm expected(doc);
    if (expected.exempt()) return;
    const std::optional<skelvane::Document> again = markdown.decode(*text, nullptr);
    check(again.has_value());
    const skelvane::fuzz::MarkdownForm read(*again);
    check(skelvane::test::tree(read.doc(), root, true) == skelvane::test::tree(expected.doc(), root, true));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skelvane::codecs::HtmlCodec codec;
    static const skelvane::Path root("/document");
    const std::optional<skelvane::Document> doc =
        skelvane::fuzz::decodeChecked(codec, data, size, [](const std::string& m) { return !m.empty(); });
    if (!doc) return 0;
    checkText(std::string_view(reinterpret_cast<const char*>(data), size), *doc, root);
    const std::optional<std::string> html = codec.encode(*doc);
    check(html.has_value());

    const std::optional<skelvane::Document> again = codec.decode(*html, nullptr);
    check(again.has_value());
    const auto& rules = skelvane::test::kBlockDocumentRules;
    check(skelvane::test::markupTree(*again, root, rules) == skelvane::test::markupTree(*doc, root, rules));
    check(codec.encode(*again) == html);
    checkInlineRawHtml(codec, *doc, root);

    checkMarkdown(*doc, root);
    return 0;
}
