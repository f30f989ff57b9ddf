#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/FileCodecs.h"
#include "core/codecs/HtmlCodec.h"
#include "core/model/Document.h"
#include "core/model/Value.h"
#include "tests/support/MarkupTree.h"
#include "tests/support/Values.h"

namespace {

using skelvane::CodecImpl;
using skelvane::Document;
using skelvane::DType;
using skelvane::Element;
using skelvane::ParseError;
using skelvane::Path;
using skelvane::Value;
using skelvane::codecs::HtmlCodec;
using skelvane::codecs::doc::Builder;
using skelvane::test::bytesOf;
using skelvane::test::rawScalar;

const HtmlCodec codec;
const Path kDoc("/document");
const char* const kIsland = "unterminated raw HTML island (<svg>/<math>)";
const char* const kTooDeep = "HTML nested deeper than 256 levels";

std::string valueText(const Value& v) {
    if (v.dtype == DType::Str) return v.strings.empty() ? "<none>" : "\"" + v.strings[0] + "\"";
    if (v.dtype == DType::Bool) return v.data.size() == 1 && v.data[0] ? "true" : "false";
    if (v.dtype == DType::Int32 && v.data.size() == 4) {
        int32_t i;
        std::memcpy(&i, v.data.data(), 4);
        return std::to_string(i);
    }
    return "<?>";
}

// The elements below `p` in a compact form: a "text" element as its quoted
// text, any other as its type, its properties in braces and its children in
// parentheses, e.g. paragraph("a" strong("b")).
std::string outline(const Document& d, const Path& p) {
    std::string out;
    for (const Path& c : d.children(p)) {
        const Element* e = d.element(c);
        if (!out.empty()) out += ' ';
        if (e->type == "text" && e->properties.size() == 1 && e->properties.contains("text")) {
            out += valueText(e->properties.at("text").value);
            continue;
        }
        out += e->type;
        if (!e->properties.empty()) {
            out += '{';
            bool first = true;
            for (const auto& [name, prop] : e->properties) {
                if (!first) out += ',';
                first = false;
                out += name + "=" + valueText(prop.value);
            }
            out += '}';
        }
        const std::string inner = outline(d, c);
        if (!inner.empty()) out += "(" + inner + ")";
    }
    return out;
}

std::string read(std::string_view html) {
    ParseError err;
    const std::optional<Document> d = codec.decode(html, &err);
    if (!d) return "FAIL: " + err.message;
    return outline(*d, kDoc);
}

std::string write(const Document& d) {
    const std::optional<std::string> out = codec.encode(d);
    return out ? *out : "<nothing>";
}

struct Case {
    std::string_view html;
    std::string_view outline;
};

void expectReads(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(read(c.html), c.outline) << c.html;
}

TEST(HtmlCodec, NameAndInterface) {
    EXPECT_EQ(codec.name(), "html");
    std::unique_ptr<CodecImpl> p = std::make_unique<HtmlCodec>();
    EXPECT_EQ(p->name(), "html");
}

TEST(HtmlCodec, ReadsBlocks) {
    expectReads({
        {"", ""},
        {"  \n\t ", ""},
        {"<p>a</p><p>b</p>", "paragraph(\"a\") paragraph(\"b\")"},
        {"<h2 id=\"x&amp;y\">A &amp; B</h2>", "heading{id=\"x&y\",level=2}(\"A & B\")"},
        {"<H3 ID=a id=b>T</H3>", "heading{id=\"a\",level=3}(\"T\")"},
        {"<h7>x</h7>", "paragraph(\"x\")"},  // not a heading: a transparent tag
        {"<hr><hr/>", "thematicBreak thematicBreak"},
        {"<blockquote><p>q</p></blockquote>", "blockquote(paragraph(\"q\"))"},
        {"<figure><p>f</p><figcaption>c</figcaption></figure>",
         "figure(paragraph(\"f\") caption(\"c\"))"},
        {"<figcaption>alone</figcaption>", "caption(\"alone\")"},
        {"<div class=\"big note\"><p>n</p></div>", "note(paragraph(\"n\"))"},
        {"<div class=\"notes\"><p>n</p></div>", "paragraph(\"n\")"},
        {"<div class=note class=other><p>n</p></div>", "paragraph(\"n\")"},  // the last class counts
        {"<section><div><p>x</p></div></section>", "paragraph(\"x\")"},
        {"<html><head><title>T</title></head><body><p>b</p></body></html>",
         "paragraph(\"T\") paragraph(\"b\")"},
        {"<!DOCTYPE html><p>x</p>", "paragraph(\"x\")"},
        {"text<b>bold</b>", "paragraph(\"text\" strong(\"bold\"))"},
        {"<img src=\"a.png\">", "paragraph(image{src=\"a.png\"})"},
        {"<br>", "paragraph(linebreak)"},
        {"<span>s</span>", "paragraph(\"s\")"},
    });
}

TEST(HtmlCodec, ReadsInlineContent) {
    expectReads({
        {"<p>a <em>b</em> <i>c</i> <strong>d</strong> <b>e</b></p>",
         "paragraph(\"a \" emphasis(\"b\") \" \" emphasis(\"c\") \" \" strong(\"d\") \" \" strong(\"e\"))"},
        {"<p><code>x &lt; <b>y</b></code></p>", "paragraph(code{text=\"x < y\"})"},
        {"<p><a href=\"u?a=1&amp;b=2\">l</a><a>n</a></p>",
         "paragraph(link{href=\"u?a=1&b=2\"}(\"l\") link(\"n\"))"},
        {"<p><a HREF='first' href=second>x</a></p>", "paragraph(link{href=\"first\"}(\"x\"))"},
        {"<p>a<br>b<br/>c</p>", "paragraph(\"a\" linebreak \"b\" linebreak \"c\")"},
        {"<p><img alt=\"A\" src=s><img></p>", "paragraph(image{alt=\"A\",src=\"s\"} image)"},
        {"<p><span>s</span><foo/>t</p>", "paragraph(\"s\" \"t\")"},
        {"<p> </p>", "paragraph(\" \")"},
        {"text<h1>head</h1>", "paragraph(\"text\" \"head\")"},  // block tags are transparent inline
        {"<p><svg>x</svg></p>", "paragraph(\"x\")"},              // no islands inline
        {"<p><a href=\"never closed>x</a></p>", "paragraph(link{href=\"never closed>x</a></p>\"})"},
    });
}

TEST(HtmlCodec, ReadsListsDefinitionsAndTables) {
    expectReads({
        {"<ul><li>a</li><li><p>b</p><p>c</p></li></ul>",
         "list{ordered=false}(item(paragraph(\"a\")) item(paragraph(\"b\") paragraph(\"c\")))"},
        {"<ol>\n  <li>one</li>\n</ol>", "list{ordered=true}(item(paragraph(\"one\")))"},
        {"<ul><li><p>a</p><ul><li>b</li></ul></li></ul>",
         "list{ordered=false}(item(paragraph(\"a\") list{ordered=false}(item(paragraph(\"b\")))))"},
        {"<ul><li>a<ol><li>b</li></ol></li></ul>",
         "list{ordered=false}(item(paragraph(\"a\") list{ordered=true}(item(paragraph(\"b\")))))"},
        {"<dl><dt>t</dt><dd>d</dd><dd><p>x</p><p>y</p></dd></dl>",
         "definitionList(term(\"t\") definition(paragraph(\"d\")) definition(paragraph(\"x\") paragraph(\"y\")))"},
        {"<table><tr><th>h</th></tr><tr><td>a</td><td>b</td></tr></table>",
         "table(tablerow{header=true}(tablecell(\"h\")) tablerow(tablecell(\"a\") tablecell(\"b\")))"},
        {"<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>a</td></tr></tbody></table>",
         "table(tablerow{header=true}(tablecell(\"h\")) tablerow(tablecell(\"a\")))"},
        {"<table><td>lost</td></table>", "table"},
        {"<table><caption>c</caption><tr><td>a</td></tr></table>", "table(tablerow(tablecell(\"a\")))"},
    });
}

TEST(HtmlCodec, ReadsCodeBlocksAndIslands) {
    expectReads({
        {"<pre><code class=\"language-cpp\">int x;\n</code></pre>",
         "codeblock{language=\"cpp\",text=\"int x;\"}"},
        {"<pre>a<br>b\n\n</pre>", "codeblock{language=\"\",text=\"a\nb\n\"}"},  // a break is a line feed
        {"<pre>a<br/>b<br></pre>", "codeblock{language=\"\",text=\"a\nb\"}"},
        // Closing tags inside a code block are skipped, those of levels
        // opened outside it too: only "</pre>" ends it.
        {"<div><pre>a<div>b</div>c</pre></div>", "codeblock{language=\"\",text=\"abc\"}"},
        {"<div><pre>a</div>b</pre>c", "codeblock{language=\"\",text=\"ab\"} paragraph(\"c\")"},
        {"<ul><li><pre>a</li><li>b</pre></li></ul>",
         "list{ordered=false}(item(codeblock{language=\"\",text=\"ab\"}))"},
        {"<pre><code>x</code></pre>y", "codeblock{language=\"\",text=\"x\"} paragraph(\"y\")"},
        {"<pre><code class=\"Language-x\">y</code></pre>", "codeblock{language=\"\",text=\"y\"}"},
        {"<pre>&lt;b&gt;</pre>", "codeblock{language=\"\",text=\"<b>\"}"},
        {"<svg a=\"1\"><svg><g/></svg></svg>after",
         "rawHtml{text=\"<svg a=\"1\"><svg><g/></svg></svg>\"} paragraph(\"after\")"},
        {"<SVG/>", "rawHtml{text=\"<SVG/>\"}"},
        {"<math><mi>x&amp;</mi></math>", "rawHtml{text=\"<math><mi>x&amp;</mi></math>\"}"},
    });
}

TEST(HtmlCodec, TokenizerCorners) {
    expectReads({
        // A comment ends at its first ">"; the tail is text.
        {"<!-- a > b -->", "paragraph(\" b -->\")"},
        // "<!" without a later ">" drops the rest.
        {"<p>x</p><!-- never", "paragraph(\"x\")"},
        // A byte-order mark is text and opens a paragraph.
        {"\xEF\xBB\xBF<h1>T</h1>", "paragraph(\"\xEF\xBB\xBF\" \"T\")"},
        // A lone "<" opens a nameless tag that takes the next word.
        {"a < b > c", "paragraph(\"a \" \" c\")"},
        {"<p>x", "paragraph(\"x\")"},
        {"<p title=\"unclosed", "paragraph"},
        {"<", ""},
    });
}

// Faults of a plain reading of the rules, mended: closing tags that close
// nothing are skipped, rows and unclosed lists and tables end where HTML
// ends them, so no text after them is lost.
TEST(HtmlCodec, KeepsTextAfterStrayAndMissingClosingTags) {
    expectReads({
        {"<p>a</p></div><p>b</p>", "paragraph(\"a\") paragraph(\"b\")"},
        {"</p>x", "paragraph(\"x\")"},
        {"<p>a</span>b</p>", "paragraph(\"a\" \"b\")"},
        {"<h2>T</h3><p>x</p>", "heading{level=2}(\"T\") paragraph(\"x\")"},
        {"<ul><li>a</li><p>after</p>", "list{ordered=false}(item(paragraph(\"a\"))) paragraph(\"after\")"},
        {"<ul><li>a</li><p>after</p></ul><p>next</p>",
         "list{ordered=false}(item(paragraph(\"a\"))) paragraph(\"after\") paragraph(\"next\")"},
        {"<ul><li>a</li>text</ul><p>b</p>", "list{ordered=false}(item(paragraph(\"a\"))) paragraph(\"b\")"},
        {"<dl><dt>t</dt><p>after</p>", "definitionList(term(\"t\")) paragraph(\"after\")"},
        {"<div class=note><ul><li>a</div><p>after</p>",
         "note(list{ordered=false}(item(paragraph(\"a\")))) paragraph(\"after\")"},
        {"<table><tr><td>a</td><tr><td>b</td></table><p>after</p>",
         "table(tablerow(tablecell(\"a\")) tablerow(tablecell(\"b\"))) paragraph(\"after\")"},
        {"<table>x<tr><td>a</td>y</table>", "table(tablerow(tablecell(\"a\")))"},  // text outside cells
        {"<table><tr><td>a</td></tr><p>after</p>", "table(tablerow(tablecell(\"a\"))) paragraph(\"after\")"},
        {"<table><thead><tr><th>h</thead><tbody><tr><td>a</tbody></table>",
         "table(tablerow{header=true}(tablecell(\"h\")) tablerow(tablecell(\"a\")))"},
        {"<blockquote><table><tr><td>a</blockquote><p>after</p>",
         "blockquote(table(tablerow(tablecell(\"a\")))) paragraph(\"after\")"},
        // A code block runs to its own closing tag.
        {"<div class=note><pre>code</div><p>after</p>",
         "note(codeblock{language=\"\",text=\"codeafter\"})"},
        {"<blockquote><p><code>c</blockquote>x",
         "blockquote(paragraph(code{text=\"c\"})) paragraph(\"x\")"},
    });
}

// Items, terms, definitions and cells whose closing tags are left out end
// where the next one begins.
TEST(HtmlCodec, EndsItemsAndCellsAtTheNextOne) {
    expectReads({
        {"<ul><li>a<li><b>b</b><li><p>c</ul>",
         "list{ordered=false}(item(paragraph(\"a\")) item(paragraph(strong(\"b\"))) item(paragraph(\"c\")))"},
        {"<dl><dt>t<dd>d<dt>u</dl>", "definitionList(term(\"t\") definition(paragraph(\"d\")) term(\"u\"))"},
        {"<table><tr><td>a<td><em>b</em><tr><th>c</table>",
         "table(tablerow(tablecell(\"a\") tablecell(emphasis(\"b\"))) tablerow{header=true}(tablecell(\"c\")))"},
        {"<table><tr><td><ul><li>x<li>y</ul></td></tr></table>",
         "table(tablerow(tablecell(\"x\" \"y\")))"},
        {"<ul><li><table><tr><td>a<li>b</td></tr></table></li></ul>",
         "list{ordered=false}(item(table(tablerow(tablecell(\"a\" \"b\")))))"},
    });
}

// A list after an item's (or a definition's) text nests in it, and its
// items stay its own: the inner list's end does not end the outer one.
TEST(HtmlCodec, NestsAListWrittenAfterAnItemsText) {
    expectReads({
        {"<ol><li>Intro<ol><li>Sub 1</li><li>Sub 2</li></ol></li><li>Usage</li><li>Options</li></ol>",
         "list{ordered=true}(item(paragraph(\"Intro\") list{ordered=true}(item(paragraph(\"Sub 1\")) "
         "item(paragraph(\"Sub 2\")))) item(paragraph(\"Usage\")) item(paragraph(\"Options\")))"},
        {"<dl><dt>A</dt><dd>Def<dl><dt>a</dt><dd>b</dd></dl></dd><dt>B</dt><dd>c</dd></dl>",
         "definitionList(term(\"A\") definition(paragraph(\"Def\") definitionList(term(\"a\") "
         "definition(paragraph(\"b\")))) term(\"B\") definition(paragraph(\"c\")))"},
        // Unclosed items, and inline markup left open before the list.
        {"<ul><li>a<ul><li>b<li>c</ul><li>d</ul>",
         "list{ordered=false}(item(paragraph(\"a\") list{ordered=false}(item(paragraph(\"b\")) "
         "item(paragraph(\"c\")))) item(paragraph(\"d\")))"},
        {"<ul><li><b>a<ul><li>b</li></ul></b></li><li>c</li></ul>",
         "list{ordered=false}(item(paragraph(strong(\"a\")) list{ordered=false}(item(paragraph(\"b\")))) "
         "item(paragraph(\"c\")))"},
        // A list written straight inside a list belongs to the item before it.
        {"<ul><li>a</li><ul><li>sub</li></ul><li>b</li></ul>",
         "list{ordered=false}(item(paragraph(\"a\") list{ordered=false}(item(paragraph(\"sub\")))) "
         "item(paragraph(\"b\")))"},
        {"<ol><ul><li>x</li></ul></ol>", "list{ordered=true}(item(list{ordered=false}(item(paragraph(\"x\")))))"},
        // Inside a paragraph a list is transparent, but its items stay its own.
        {"<ul><li><p>Intro<ul><li>x</li></ul></p></li><li>next</li></ul>",
         "list{ordered=false}(item(paragraph(\"Intro\" \"x\")) item(paragraph(\"next\")))"},
        {"<dl><dt>t<dl><dt>u</dt></dl></dt><dd>d</dd></dl>",
         "definitionList(term(\"t\" \"u\") definition(paragraph(\"d\")))"},
        // Text before a list at the top is a paragraph of its own too.
        {"text<ul><li>a</li></ul>", "paragraph(\"text\") list{ordered=false}(item(paragraph(\"a\")))"},
    });
}

// Tokens between items that are no item are skipped, not read as content
// after the list; a block tag still ends a list left unclosed.
TEST(HtmlCodec, SkipsWhatStandsBetweenItems) {
    const std::string_view twoItems = "list{ordered=false}(item(paragraph(\"x\")) item(paragraph(\"y\")))";
    expectReads({
        {"<ul><li>x</li><br><li>y</li></ul>", twoItems},
        {"<ul><li>x</li>&nbsp;<li>y</li></ul>", twoItems},
        {"<ul><li>x</li><script>var a = 1 < 2;</script><li>y</li></ul>", twoItems},
        {"<ul><li>x</li>stray text<li>y</li></ul>", twoItems},
        {"<ul><li>x</li><span>s</span><img src=i><li>y</li></ul>", twoItems},
        {"<ul><li>x</li></b><li>y</li></ul>", twoItems},
        {"<dl><dt>t</dt><br>stray<dd>d</dd></dl>", "definitionList(term(\"t\") definition(paragraph(\"d\")))"},
        {"<ul><li>x</li><h2>T</h2>", "list{ordered=false}(item(paragraph(\"x\"))) heading{level=2}(\"T\")"},
    });
}

// Void elements and tags left unclosed that the reader reads transparently
// hold no level of its own: any number of them reads, flattened, in time
// linear in the input.
TEST(HtmlCodec, VoidAndUnclosedTagsHoldNoLevel) {
    const auto repeat = [](std::string_view piece, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += piece;
        return s;
    };
    const auto paragraphOf = [&](std::string_view text, size_t n) {
        std::string s = "paragraph(";
        for (size_t i = 0; i < n; ++i) {
            if (i) s += ' ';
            s += "\"" + std::string(text) + "\"";
        }
        return s + ")";
    };
    expectReads({
        {"<form>" + repeat("<input name=a>\n", 260) + "<p>x</p></form>", "paragraph(\"x\")"},
        {"<head>" + repeat("<meta charset=utf-8><link rel=x>", 300) + "</head><p>x</p>", "paragraph(\"x\")"},
        {"<p>" + repeat("a<wbr>", 300) + "</p>", paragraphOf("a", 300)},
        {"<select>" + repeat("<option>o", 260) + "</select><p>x</p>", paragraphOf("o", 260) + " paragraph(\"x\")"},
        {repeat("<p>a", 300), paragraphOf("a", 300)},
        {"<ul><li>" + repeat("<p>a", 300) + "<li>b</ul>",
         "list{ordered=false}(item(" + paragraphOf("a", 300) + ") item(paragraph(\"b\")))"},
    });
    // Large enough that a reader recursing per tag, or searching all open
    // levels per closing tag, would overflow its stack or take minutes.
    const size_t n = 200000;
    expectReads({
        {repeat("<div>", n) + "x", "paragraph(\"x\")"},
        {repeat("<section><input>", n) + repeat("</x>", n) + "<p>y</p>", "paragraph(\"y\")"},
        {"<p>" + repeat("<span>", n) + repeat("</i>", n) + "x</p>", "paragraph(\"x\")"},
    });
}

TEST(HtmlCodec, FailsOnAnUnterminatedIsland) {
    for (std::string_view in : {"<p>before</p><math><mi>x</mi>", "<svg><svg></svg>", "<svg>"}) {
        ParseError err{5, 6, ""};
        EXPECT_EQ(codec.decode(in, &err), std::nullopt) << in;
        EXPECT_EQ(err.line, 0u);
        EXPECT_EQ(err.column, 0u);
        EXPECT_EQ(err.message, kIsland);
        EXPECT_EQ(codec.decode(in, nullptr), std::nullopt);
    }
}

TEST(HtmlCodec, BoundsNesting) {
    const auto nested = [](std::string_view open, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += open;
        return s + "x";
    };
    // Deep enough to overflow an unbounded reader's stack.
    for (std::string_view open : {"<b>", "<ul><li>", "<blockquote>", "<em><span>"}) {
        ParseError err;
        EXPECT_EQ(codec.decode(nested(open, 200000), &err), std::nullopt) << open;
        EXPECT_EQ(err.message, kTooDeep);
    }
    // Within the bound the document reads and writes back.
    const std::optional<Document> ok = codec.decode(nested("<b>", 200), nullptr);
    ASSERT_TRUE(ok.has_value());
    const std::optional<std::string> html = codec.encode(*ok);
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(html->substr(0, 11), "<p><strong>");
    EXPECT_EQ(codec.decode(nested("<b>", 254), nullptr).has_value(), true);
    EXPECT_EQ(codec.decode(nested("<b>", 256), nullptr).has_value(), false);

    // The writer refuses a document nested beyond the bound.
    Builder b;
    Path p = b.append(kDoc, "blockquote");
    for (size_t i = 0; i < HtmlCodec::kMaxNesting; ++i) p = b.append(p, "blockquote");
    EXPECT_EQ(codec.encode(b.doc), std::nullopt);
}

TEST(HtmlCodec, WritesBlocks) {
    Builder b;
    const Path h = b.append(kDoc, "heading");
    b.put(h, "level", rawScalar(DType::Int32, bytesOf({int32_t{2}})));
    b.setStr(h, "id", "a\"b&c");
    b.setStr(b.append(h, "text"), "text", "T & <U>");
    const Path p = b.append(kDoc, "paragraph");
    b.setStr(b.append(p, "text"), "text", "one ");
    const Path s = b.append(p, "strong");
    b.setStr(b.append(s, "text"), "text", "two");
    b.append(p, "linebreak");
    const Path a = b.append(p, "link");
    b.setStr(a, "href", "x?a=1&b=\"2\"");
    b.setStr(b.append(a, "emphasis"), "text", "ignored");  // emphasis without children
    b.setStr(b.append(p, "code"), "text", "a<b");
    b.setStr(b.append(p, "image"), "src", "i.png");
    b.append(kDoc, "thematicBreak");
    const Path c = b.append(kDoc, "codeblock");
    b.setStr(c, "language", "c++");
    b.setStr(c, "text", "if (a < b)\n  x();");
    const Path q = b.append(kDoc, "blockquote");
    const Path n = b.append(q, "note");
    b.setStr(b.append(b.append(n, "paragraph"), "text"), "text", "n");
    const Path f = b.append(kDoc, "figure");
    b.setStr(b.append(b.append(f, "caption"), "text"), "text", "cap");
    b.append(kDoc, "unknownType");
    const Path r = b.append(kDoc, "rawHtml");
    b.setStr(r, "text", "<svg/>");
    EXPECT_EQ(write(b.doc),
              "<h2 id=\"a&quot;b&amp;c\">T &amp; &lt;U&gt;</h2>\n"
              "<p>one <strong>two</strong><br><a href=\"x?a=1&amp;b=&quot;2&quot;\"><em></em></a>"
              "<code>a&lt;b</code><img src=\"i.png\" alt=\"\"></p>\n"
              "<hr>\n"
              "<pre><code class=\"language-c++\">if (a &lt; b)\n  x();</code></pre>\n"
              "<blockquote>\n"
              "  <div class=\"note\">\n"
              "    <p>n</p>\n"
              "  </div>\n"
              "</blockquote>\n"
              "<figure>\n"
              "  <figcaption>cap</figcaption>\n"
              "</figure>\n"
              "<svg/>\n");
}

TEST(HtmlCodec, RewritesWhatItReads) {
    struct Rewrite {
        std::string_view html;
        std::string_view written;
    };
    const Rewrite cases[] = {
        {"one<b>two</b>", "<p>one<strong>two</strong></p>\n"},
        {"<h2 id=\"a&amp;b\">A &amp; B</h2>", "<h2 id=\"a&amp;b\">A &amp; B</h2>\n"},
        {"<img src=\"i.png\">", "<p><img src=\"i.png\" alt=\"\"></p>\n"},
        {"<table><td>lost</td></table>", "<table>\n</table>\n"},
        {"<p>a &quot;q&quot; &#65;</p>", "<p>a \"q\" A</p>\n"},
        {"<p>x</p></div><p>y</p>", "<p>x</p>\n<p>y</p>\n"},
        {"<math><mi>x</mi></math>after", "<math><mi>x</mi></math>\n<p>after</p>\n"},
        // A code text that ends in a line feed keeps it through a round trip.
        {"<pre>a\n</pre>", "<pre><code>a</code></pre>\n"},
        {"<pre>a\n\n</pre>", "<pre><code>a\n\n</code></pre>\n"},
        {"<pre><code>a\n\n</code></pre>", "<pre><code>a\n\n</code></pre>\n"},
        {"", ""},
    };
    for (const Rewrite& c : cases) {
        const std::optional<Document> d = codec.decode(c.html, nullptr);
        ASSERT_TRUE(d.has_value()) << c.html;
        EXPECT_EQ(write(*d), c.written) << c.html;
    }
}

TEST(HtmlCodec, WritesListsAndDefinitions) {
    EXPECT_EQ(write(*codec.decode("<ul><li>a</li><li><p>b</p><p>c</p></li></ul>"
                                  "<ol><li></li></ol>"
                                  "<dl><dt>t</dt><dd>d</dd><dd><p>x</p><p>y</p></dd></dl>",
                                  nullptr)),
              "<ul>\n"
              "  <li>a</li>\n"
              "  <li>\n"
              "    <p>b</p>\n"
              "    <p>c</p>\n"
              "  </li>\n"
              "</ul>\n"
              "<ol>\n"
              "  <li>\n"
              "  </li>\n"
              "</ol>\n"
              "<dl>\n"
              "  <dt>t</dt>\n"
              "  <dd>d</dd>\n"
              "  <dd>\n"
              "    <p>x</p>\n"
              "    <p>y</p>\n"
              "  </dd>\n"
              "</dl>\n");
}

TEST(HtmlCodec, WritesTables) {
    EXPECT_EQ(write(*codec.decode("<table><tr><td>a</td><td>b</td></tr><tr><th>h</th></tr></table>"
                                  "<table></table>",
                                  nullptr)),
              "<table>\n"
              "  <tbody>\n"
              "    <tr><td>a</td><td>b</td></tr>\n"
              "    <tr><th>h</th></tr>\n"
              "  </tbody>\n"
              "</table>\n"
              "<table>\n"
              "</table>\n");
    // Rows keep their order: the leading header rows form the head, and a
    // header row further down keeps its "th" cells in the body.
    EXPECT_EQ(write(*codec.decode("<table><tr><th>h</th></tr><tr><td>a</td></tr><tr><th>s</th></tr></table>",
                                  nullptr)),
              "<table>\n"
              "  <thead>\n"
              "    <tr><th>h</th></tr>\n"
              "  </thead>\n"
              "  <tbody>\n"
              "    <tr><td>a</td></tr>\n"
              "    <tr><th>s</th></tr>\n"
              "  </tbody>\n"
              "</table>\n");
}

TEST(HtmlCodec, ReadsHeaderFlagAndListKindByValueType) {
    struct Flag {
        Value v;
        bool on;
    };
    const float one = 1.0f;
    const Flag flags[] = {
        {Value(true), true},
        {Value(false), false},
        {rawScalar(DType::Int32, bytesOf({int32_t{256}})), true},
        {rawScalar(DType::Float32, bytesOf({one})), true},
        {Value(std::string("yes")), false},
    };
    for (const Flag& f : flags) {
        Builder b;
        const Path t = b.append(kDoc, "table");
        const Path r = b.append(t, "tablerow");
        b.put(r, "header", f.v);
        b.append(r, "tablecell");
        const Path l = b.append(kDoc, "list");
        b.put(l, "ordered", f.v);
        const std::string html = write(b.doc);
        EXPECT_EQ(html.find("<tr><th></th></tr>") != std::string::npos, f.on) << html;
        EXPECT_EQ(html.find("<ol>") != std::string::npos, f.on) << html;
    }
}

TEST(HtmlCodec, WritesHeadingLevelsClamped) {
    const float twoF = 2.0f;
    const double fiveD = 5.0;
    struct Level {
        std::optional<Value> v;
        std::string_view tag;
    };
    const Level levels[] = {
        {std::nullopt, "h1"},
        {rawScalar(DType::Int32, bytesOf({int32_t{0}})), "h1"},
        {rawScalar(DType::Int32, bytesOf({int32_t{-3}})), "h1"},
        {rawScalar(DType::Int32, bytesOf({int32_t{4}})), "h4"},
        {rawScalar(DType::Int32, bytesOf({int32_t{9}})), "h6"},
        {rawScalar(DType::Float32, bytesOf({twoF})), "h2"},
        {Value(fiveD), "h5"},
        {Value(int64_t{1} << 40), "h6"},
        {Value(std::string("3")), "h1"},
        {rawScalar(DType::Int32, {3, 0}), "h1"},
    };
    for (const Level& l : levels) {
        Builder b;
        const Path h = b.append(kDoc, "heading");
        if (l.v) b.put(h, "level", *l.v);
        const std::string tag(l.tag);
        EXPECT_EQ(write(b.doc), "<" + tag + "></" + tag + ">\n");
    }
}

TEST(HtmlCodec, WritesRawHtmlOnItsOwnLine) {
    Builder b;
    b.setStr(b.append(kDoc, "rawHtml"), "text", "<svg>\n</svg>\n");
    b.setStr(b.append(kDoc, "rawHtml"), "text", "<math/>");
    b.setStr(b.append(kDoc, "rawHtml"), "text", "");
    b.append(kDoc, "thematicBreak");
    EXPECT_EQ(write(b.doc), "<svg>\n</svg>\n<math/>\n<hr>\n");
    Builder first;
    first.setStr(first.append(kDoc, "rawHtml"), "text", "");
    EXPECT_EQ(write(first.doc), "");
}

TEST(HtmlCodec, WritesChildrenInDocumentOrderWhateverTheElementOrder) {
    // Children added to a paragraph after a later sibling of it: the
    // elements no longer stand in tree order.
    Builder b;
    const Path p0 = b.append(kDoc, "paragraph");
    const Path p1 = b.append(kDoc, "paragraph");
    b.setStr(b.append(p1, "text"), "text", "second");
    b.setStr(b.append(p0, "text"), "text", "first");
    const Path s = b.append(p1, "strong");
    b.setStr(b.append(s, "text"), "text", "!");
    EXPECT_EQ(write(b.doc), "<p>first</p>\n<p>second<strong>!</strong></p>\n");

    // An element whose parent is missing is not written; its siblings are.
    Builder orphan;
    const Path p = orphan.append(kDoc, "paragraph");
    orphan.setStr(orphan.append(p, "text"), "text", "kept");
    Element lost;
    lost.path = Path("/document/[5]/[0]");
    lost.type = "text";
    orphan.doc.insert(lost);
    EXPECT_EQ(write(orphan.doc), "<p>kept</p>\n");
}

TEST(HtmlCodec, EncodeNeedsTheDocumentRoot) {
    EXPECT_EQ(codec.encode(Document()), std::nullopt);
    Document other;
    other.append(kDoc, "text");
    EXPECT_EQ(codec.encode(other), std::nullopt);
    EXPECT_EQ(codec.encode(*codec.decode("", nullptr)), "");
}

TEST(HtmlCodec, RoundTripsItsOwnOutput) {
    const std::string_view inputs[] = {
        "<h1 id=\"top\">Title &amp; more</h1>\n<p>Some <em>text</em> with <a href=\"x\">a link</a>.</p>\n",
        "<figure>\n  <p><img src=\"a.png\" alt=\"A\"></p>\n  <figcaption>cap</figcaption>\n</figure>\n",
        "<table>\n  <thead>\n    <tr><th>h</th></tr>\n  </thead>\n  <tbody>\n    <tr><td>a</td></tr>\n  </tbody>\n</table>\n",
        "<pre><code class=\"language-py\">print(1 &lt; 2)</code></pre>\n",
        "<ul>\n  <li>a</li>\n  <li>\n    <p>b</p>\n    <ol>\n      <li>c</li>\n    </ol>\n  </li>\n</ul>\n",
        "<svg><circle r=\"1\"/></svg>\n<blockquote>\n  <p>q</p>\n</blockquote>\n",
    };
    for (std::string_view in : inputs) {
        const std::optional<Document> d = codec.decode(in, nullptr);
        ASSERT_TRUE(d.has_value()) << in;
        EXPECT_EQ(write(*d), in);
    }
    // The encoder's figure (image inside a paragraph) reads back with its caption.
    EXPECT_EQ(read(inputs[1]), "figure(paragraph(image{alt=\"A\",src=\"a.png\"}) caption(\"cap\"))");
    // A figure holding the image directly reads it into one paragraph.
    EXPECT_EQ(read("<figure><img src=\"a.png\"><figcaption>cap</figcaption></figure>"),
              "figure(paragraph(image{src=\"a.png\"} \"cap\"))");
}

// Decoding, encoding and decoding again gives the same tree (apart from
// what the writer cannot tell apart: adjacent texts, and empty attributes
// against missing ones), and the second encoding is the first.
TEST(HtmlCodec, RoundTripsFixtureDocuments) {
    const std::string fixtures[] = {
        "<ol><li>Intro<ol><li>Sub 1</li><li>Sub 2</li></ol></li><li>Usage</li><li>Options</li></ol>",
        "<dl><dt>A</dt><dd>Def<dl><dt>a</dt><dd>b</dd></dl></dd><dt>B</dt><dd>c</dd></dl>",
        "<ul><li>a</li><ul><li>sub</li></ul><li>x</li><br>&nbsp;<script>s()</script>t<li>y</li></ul>",
        "<select><option>a<option>b</select><form><input><input></form><p>a<wbr>b<p>c",
        // Items and definitions whose one paragraph is empty or begins with
        // white space, which cannot be written bare.
        "<ul><li><p></p></li><li><p> </p></li><li><p> <b>x</b></p></li><li>  <b>y</b></li>"
        "<li><p>\n<span></span>\n</p></li><li><p>\n<span></span>z</p></li></ul>",
        "<dl><dd><p></p></dd><dd><p>\n</p></dd><dd>d</dd></dl>",
        // Header rows among the body rows.
        "<table><tr><td>a</td></tr><tr><th>h</th><td>x</td></tr><tr><td>b</td></tr></table>",
        "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>a</td></tr></tbody></table>",
        // Text split by transparent tags, a link without href, an image
        // without alt, an empty id.
        "<p>a<span>b</span>c<a>l</a><img src=s>&amp;&lt;</p><h2 id=\"\">T</h2>",
        "<pre><code class=\"language-c\">x\n\n</code></pre><pre></pre><p><code></code></p>",
        "<svg><g/></svg><math>x</math><SVG/>",
        "<figure><img src=a><figcaption>c</figcaption></figure><div class=note><p>n</p></div>",
        "<blockquote>q<ul><li>i</li></ul></blockquote><hr>",
        "<!-- c > d --><p>x</p>",
    };
    const auto& rules = skelvane::test::kBlockDocumentRules;
    for (const std::string& in : fixtures) {
        const std::optional<Document> d1 = codec.decode(in, nullptr);
        ASSERT_TRUE(d1.has_value()) << in;
        const std::string h1 = write(*d1);
        const std::optional<Document> d2 = codec.decode(h1, nullptr);
        ASSERT_TRUE(d2.has_value()) << h1;
        EXPECT_EQ(skelvane::test::markupTree(*d2, kDoc, rules), skelvane::test::markupTree(*d1, kDoc, rules))
            << in << "\n" << h1;
        EXPECT_EQ(write(*d2), h1) << in;
    }
}

// An island cut off by the end of the input inside its last tag has no end
// of its own: written back, it would take in what follows it.
TEST(HtmlCodec, AnIslandNeedsTheEndOfItsLastTag) {
    for (std::string_view in : {"<svg></svg", "<svg/ a='x", "<svg></svg a=\">", "<p>a</p><math/"}) {
        ParseError err;
        EXPECT_EQ(codec.decode(in, &err), std::nullopt) << in;
        EXPECT_EQ(err.message, kIsland);
    }
    EXPECT_EQ(read("<svg></svg>"), "rawHtml{text=\"<svg></svg>\"}");
    EXPECT_EQ(read("<svg a=\">\"/>"), "rawHtml{text=\"<svg a=\">\"/>\"}");
}

}  // namespace
