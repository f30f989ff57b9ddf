// Links and sentences of HTML pages as a browser shows them, kept through
// reading, writing as HTML and writing as Markdown: links inside code,
// links around blocks, and phrase tags that begin a sentence.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/HtmlCodec.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/model/Document.h"
#include "tests/support/MarkupTree.h"
#include "tests/support/ThreadTime.h"

namespace {

using skelvane::Document;
using skelvane::Element;
using skelvane::Path;
namespace doc = skelvane::codecs::doc;

const skelvane::codecs::HtmlCodec html;
const skelvane::codecs::MarkdownCodec markdown;
const Path kDoc("/document");

// What a reader sees of a document: each link as its target and its text,
// and the sentence of each block holding inline content (a paragraph, a
// heading, a term, a cell, a caption), in document order. Texts are
// compared with their runs of white space as one blank, trimmed; an image
// shows as its alternative in brackets.
struct Shown {
    std::vector<std::string> links;
    std::vector<std::string> sentences;
    bool operator==(const Shown&) const = default;
};

std::string collapsed(std::string_view s) {
    std::string out;
    for (char c : s) {
        const bool blank = c == ' ' || (c >= '\t' && c <= '\r');
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void appendText(std::string& out, const Document& d, const Path& at) {
    for (const Path& c : doc::orderedChildren(d, at)) {
        const Element& e = *d.element(c);
        if (e.type == "text" || e.type == "code")
            out += doc::strOf(e, "text");
        else if (e.type == "image")
            out += "[" + std::string(doc::strOf(e, "alt")) + "]";
        else if (e.type == "linebreak")
            out += ' ';
        appendText(out, d, c);
    }
}

std::string textOf(const Document& d, const Path& at) {
    std::string s;
    appendText(s, d, at);
    return collapsed(s);
}

void collect(Shown& shown, const Document& d, const Path& at) {
    for (const Path& c : doc::orderedChildren(d, at)) {
        const Element& e = *d.element(c);
        if (e.type == "link") shown.links.push_back(std::string(doc::strOf(e, "href")) + " " + textOf(d, c));
        if (e.type == "paragraph" || e.type == "heading" || e.type == "term" || e.type == "tablecell" ||
            e.type == "caption")
            shown.sentences.push_back(textOf(d, c));
        collect(shown, d, c);
    }
}

Shown shownOf(const Document& d) {
    Shown shown;
    collect(shown, d, kDoc);
    return shown;
}

std::string listed(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += "[" + s + "] ";
    return out;
}

// Reads `page` and checks what it shows; then that the page written as
// HTML reads back as the same tree, and that the page written as HTML and
// as Markdown shows the same. Returns the document read.
std::optional<Document> expectShown(std::string_view page, const Shown& expected) {
    const std::optional<Document> d = html.decode(page, nullptr);
    EXPECT_TRUE(d.has_value()) << page;
    if (!d) return d;
    const Shown shown = shownOf(*d);
    EXPECT_EQ(listed(shown.links), listed(expected.links)) << page;
    EXPECT_EQ(listed(shown.sentences), listed(expected.sentences)) << page;

    const std::optional<std::string> written = html.encode(*d);
    EXPECT_TRUE(written.has_value()) << page;
    if (!written) return d;
    const std::optional<Document> again = html.decode(*written, nullptr);
    EXPECT_TRUE(again.has_value()) << *written;
    if (!again) return d;
    const auto& rules = skelvane::test::kBlockDocumentRules;
    EXPECT_EQ(skelvane::test::markupTree(*again, kDoc, rules), skelvane::test::markupTree(*d, kDoc, rules))
        << page << "\nwritten as\n"
        << *written;
    EXPECT_EQ(html.encode(*again), written) << page;

    const std::optional<std::string> md = markdown.encode(*d);
    EXPECT_TRUE(md.has_value()) << page;
    if (!md) return d;
    const std::optional<Document> fromMarkdown = markdown.decode(*md, nullptr);
    EXPECT_TRUE(fromMarkdown.has_value()) << *md;
    if (!fromMarkdown) return d;
    const Shown shownByMarkdown = shownOf(*fromMarkdown);
    EXPECT_EQ(listed(shownByMarkdown.links), listed(expected.links)) << page << "\nas Markdown\n" << *md;
    EXPECT_EQ(listed(shownByMarkdown.sentences), listed(expected.sentences)) << page << "\nas Markdown\n"
                                                                             << *md;
    return d;
}

struct Case {
    std::string_view page;
    Shown shown;
};

TEST(HtmlCodecLinks, KeepsLinksInsideCodeAndAroundBlocks) {
    const Case cases[] = {
        // A link filling a code span, covering part of one, holding two.
        {"<p>Call <code><a href=\"#f\">f()</a></code> now.</p>", {{"#f f()"}, {"Call f() now."}}},
        {"<p>Takes <code><a href=\"String.html\">String</a>[]</code> args.</p>",
         {{"String.html String"}, {"Takes String[] args."}}},
        {"<p><code>document.<a href=\"#body\">body</a>.style</code></p>",
         {{"#body body"}, {"document.body.style"}}},
        {"<p><code><a href=\"#seq\">sequence</a>&lt;<a href=\"#str\">DOMString</a>&gt;</code></p>",
         {{"#seq sequence", "#str DOMString"}, {"sequence<DOMString>"}}},
        {"<p><a href=\"#m\"><code>max</code>(<code>a</code>, <code>b</code>)</a></p>",
         {{"#m max(a, b)"}, {"max(a, b)"}}},
        // An anchor left open in code ends with it, or at the next anchor;
        // an anchor without text makes no link.
        {"<p><code><a href=\"#a\">a<a href=\"#b\">b</code> c</p>", {{"#a a", "#b b"}, {"ab c"}}},
        {"<p><code>x<a href=\"#e\"></a>y</code></p>", {{}, {"xy"}}},
        // Keyboard and sample text keep their links (the tags are dropped).
        {"<p>Press <kbd><a href=\"#keys\">Tab</a></kbd> or <samp><a href=\"#out\">OK</a></samp>.</p>",
         {{"#keys Tab", "#out OK"}, {"Press Tab or OK."}}},
        // A link around a heading, a card of a heading and a paragraph, an
        // item's paragraph, an image and text.
        {"<div><a href=\"x.html\"> <h2>Title</h2> </a><p>after</p></div>",
         {{"x.html Title"}, {"Title", "after"}}},
        {"<a href=\"post.html\"><div class=\"card\"><h3>Post</h3><p>Summary</p></div></a><p>next</p>",
         {{"post.html Post", "post.html Summary"}, {"Post", "Summary", "next"}}},
        {"<ul><li><a href=\"a.html\"><p>Item</p></a></li><li>other</li></ul>",
         {{"a.html Item"}, {"Item", "other"}}},
        {"<a href=\"i.html\"><img src=\"i.png\" alt=\"Cover\"><p>Read more</p></a>",
         {{"i.html [Cover]", "i.html Read more"}, {"[Cover]", "Read more"}}},
        // Text around the blocks, inside the anchor, is linked too; a cell
        // of a table inside one as well.
        {"<p>See <a href=\"u\">the guide<div>chapter one</div>and more</a> later.</p>",
         {{"u the guide", "u chapter one", "u and more"},
          {"See the guide", "chapter one", "and more later."}}},
        {"<a href=\"t\"><table><tr><td>cell</td></tr></table></a>", {{"t cell"}, {"cell"}}},
        // The anchor ends at "</a>", also one inside a block, and at the next
        // anchor; one without a target makes no link around blocks.
        {"<a href=\"x\"><h2>Title</a> more</h2><p>after</p>", {{"x Title"}, {"Title more", "after"}}},
        {"<a href=\"1\"><p>one <a href=\"2\">two</a> three</p><p>four</p></a>",
         {{"1 one", "2 two"}, {"one two three", "four"}}},
        {"<a href=\"1\"><h2>A</h2><a href=\"2\">b<h3>B</h3></a><p>c</p></a>",
         {{"1 A", "2 b", "2 B"}, {"A", "b", "B", "c"}}},
        {"<a name=\"top\"><h2>Title</h2><p>text</p>", {{}, {"Title", "text"}}},
        // The level holding the anchor ends it.
        {"<blockquote><a href=\"q\"><p>quoted</p></blockquote><p>after</p>",
         {{"q quoted"}, {"quoted", "after"}}},
    };
    for (const Case& c : cases) expectShown(c.page, c.shown);
}

// The phrase tags without a block meaning begin inline content at block
// level, as text does: the sentence of an item or a definition that begins
// with one stays whole.
TEST(HtmlCodecLinks, PhraseTagsKeepTheirSentenceWhole) {
    const std::string_view tags[] = {"abbr",  "cite", "kbd",  "samp", "var", "dfn", "q",   "small",
                                     "sub",   "sup",  "mark", "s",    "u",   "del", "ins", "time",
                                     "label", "tt",   "font", "big",  "bdi", "bdo", "data"};
    for (std::string_view tag : tags) {
        const std::string open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">";
        const std::string page = "<ul><li>" + open + "Down Arrow" + close +
                                 ": moves focus.</li></ul><dl><dt>Key</dt><dd>" + open + "Home" + close +
                                 " moves to the first.</dd></dl>";
        SCOPED_TRACE(page);
        expectShown(page, {{}, {"Down Arrow: moves focus.", "Key", "Home moves to the first."}});
    }
}

// A page shaped like a web standard's reference text: a paragraph with many links inside
// code, a keyboard table and items that begin with keys.
TEST(HtmlCodecLinks, ReadsAStandardsReferencePage) {
    const std::string_view page = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Listbox widgets</title></head>
<body>
<nav><a href="index.html">Home</a> &gt; <a href="widgets.html">Widgets</a></nav>
<h2 id="listbox"><span class="secno">4.2</span> The <dfn>listbox</dfn> interface</h2>
<p>When the <code><a href="#dom-listbox-select">select(<var>index</var>)</a></code> method is invoked, the user
agent must run the <a href="#selection-steps">selection steps</a> with the
<code><a href="#dom-listbox-options">options</a></code> list of the <code><a href="#listbox">Listbox</a></code>
and <code>event.<a href="#dom-event-key">key</a></code>; if they return <code><a href="#null">null</a></code>,
throw a <code><a href="#notsupportederror">NotSupportedError</a></code> <code><a href="#domexception">DOMException</a></code>.
The result is a <code><a href="#sequence">sequence</a>&lt;<a href="#domstring">DOMString</a>&gt;</code>.</p>
<h3>Keyboard interaction</h3>
<table class="keys">
<thead><tr><th>Key</th><th>Function</th></tr></thead>
<tbody>
<tr><td><kbd>Down Arrow</kbd></td><td>Moves focus to the next option.</td></tr>
<tr><td><kbd>Home</kbd> (optional)</td><td>Moves focus to the <a href="#first">first option</a>.</td></tr>
<tr><td><kbd>Shift</kbd> + <kbd>End</kbd></td><td>Selects up to the last option.</td></tr>
</tbody>
</table>
<ul>
<li><kbd>Space</kbd>: changes the selection of the focused option.</li>
<li><kbd>Control</kbd> + <kbd>A</kbd> (optional): selects every option.</li>
</ul>
<a class="next" href="combobox.html"><div><h4>Next</h4><p>The combobox pattern</p></div></a>
</body></html>
)";
    const Shown expected{
        {"index.html Home", "widgets.html Widgets", "#dom-listbox-select select(index)",
         "#selection-steps selection steps", "#dom-listbox-options options", "#listbox Listbox",
         "#dom-event-key key", "#null null", "#notsupportederror NotSupportedError",
         "#domexception DOMException", "#sequence sequence", "#domstring DOMString", "#first first option",
         "combobox.html Next", "combobox.html The combobox pattern"},
        {"Listbox widgets", "Home > Widgets", "4.2 The listbox interface",
         "When the select(index) method is invoked, the user agent must run the selection steps with the "
         "options list of the Listbox and event.key; if they return null, throw a NotSupportedError "
         "DOMException. The "
         "result is a sequence<DOMString>.",
         "Keyboard interaction", "Key", "Function", "Down Arrow", "Moves focus to the next option.",
         "Home (optional)", "Moves focus to the first option.", "Shift + End",
         "Selects up to the last option.", "Space: changes the selection of the focused option.",
         "Control + A (optional): selects every option.", "Next", "The combobox pattern"}};
    const std::optional<Document> d = expectShown(page, expected);
    ASSERT_TRUE(d.has_value());
    // Every anchor with a target in the page is a link of the document.
    size_t anchors = 0;
    for (size_t at = page.find("<a "); at != std::string_view::npos; at = page.find("<a ", at + 1))
        anchors += page.substr(at, page.find('>', at) - at).find("href=") != std::string_view::npos;
    EXPECT_EQ(anchors, 14u);
}

// The time of one read of `page` on this thread, repeated until 50 ms
// have passed (the clock counts in ticks of a few milliseconds).
double readSeconds(const std::string& page) {
    const double start = skelvane::test::threadUserSeconds();
    double spent = 0;
    int reads = 0;
    do {
        EXPECT_TRUE(html.decode(page, nullptr).has_value());
        ++reads;
        spent = skelvane::test::threadUserSeconds() - start;
    } while (spent < 0.05);
    return spent / reads;
}

// Pages made of many links in code, links around blocks, anchors ending
// anchors and phrase tags cost time linear in their size: 16 times the
// pieces take about 16 times as long, where a quadratic reading takes 256
// times. Past the bound, the larger page is compared with 16 copies of the
// smaller one, which take as much memory and are slowed alike by other work
// on the machine.
TEST(HtmlCodecLinks, ReadsInLinearTime) {
    struct Shape {
        std::string_view name, before, piece, after;
    };
    const Shape shapes[] = {
        {"links in code", "<p>", "<code><a href=\"#a\">a</a>.<a href=\"#b\">b</a>()</code> x ", "</p>"},
        {"anchors in one code", "<p><code>", "<a href=\"#a\">a</a>.<a name=n>", "</code></p>"},
        {"cards", "", "<a href=\"x\"><div><h3>T</h3><p>S</p></div></a>", ""},
        {"blocks in one anchor", "<a href=\"x\">", "<p>s</p><h2>h</h2>t<div>d</div>", "</a>"},
        {"anchors ending anchors", "", "<a href=\"x\"><h2>T</h2><a href=\"y\"><p>in<a href=\"z\">", ""},
        {"anchors around nested blocks", "", "<a href=\"x\"><div><p>p", ""},
        {"ends inside blocks", "<a href=\"x\">", "<h2>T</a> t</h2><p><a href=\"y\">l<div>d</div>", ""},
        {"phrase tags in items", "<ul>", "<li><kbd>K</kbd>: t</li><li><cite>c</cite> d", "</ul>"},
    };
    const size_t n = 300;
    for (const Shape& s : shapes) {
        const auto page = [&](size_t k) {
            std::string p(s.before);
            for (size_t i = 0; i < k; ++i) p += s.piece;
            return p += s.after;
        };
        const std::string smallPage = page(n), largePage = page(16 * n);
        double small = 1e9, large = 1e9;
        for (int i = 0; i < 3; ++i) {
            small = std::min(small, readSeconds(smallPage));
            large = std::min(large, readSeconds(largePage));
        }
        if (large < 96 * small) continue;
        std::string copies;
        for (int i = 0; i < 16; ++i) copies += smallPage;
        double apart = 1e9;
        large = 1e9;
        for (int i = 0; i < 3; ++i) {
            apart = std::min(apart, readSeconds(copies));
            large = std::min(large, readSeconds(largePage));
        }
        EXPECT_LT(large, 8 * apart) << s.name << ": " << small << " s, then " << large << " s, and " << apart
                                    << " s for 16 copies of the smaller page";
    }
}

}  // namespace
