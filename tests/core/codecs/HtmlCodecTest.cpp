#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
#include "tests/support/ThreadTime.h"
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
        {"text<h1>head</h1>", "paragraph(\"text\") heading{level=1}(\"head\")"},  // a block ends loose text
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
        {"<table><td>lost</td></table>", "table(tablerow(tablecell(\"lost\")))"},
        {"<table><caption>c</caption><tr><td>a</td></tr></table>",
         "paragraph(\"c\") table(tablerow(tablecell(\"a\")))"},
    });
}

TEST(HtmlCodec, ReadsCodeBlocksAndIslands) {
    expectReads({
        {"<pre><code class=\"language-cpp\">int x;\n</code></pre>",
         "codeblock{language=\"cpp\",text=\"int x;\"}"},
        {"<pre>a<br>b\n\n</pre>", "codeblock{language=\"\",text=\"a\nb\n\"}"},  // a break is a line feed
        {"<pre>a<br/>b<br></pre>", "codeblock{language=\"\",text=\"a\nb\"}"},
        // Closing tags inside a code block are skipped, those of levels
        // opened outside it too: only "</pre>" ends it. A block tag ends a
        // line.
        {"<div><pre>a<div>b</div>c</pre></div>", "codeblock{language=\"\",text=\"a\nb\nc\"}"},
        {"<div><pre>a</div>b</pre>c", "codeblock{language=\"\",text=\"a\nb\"} paragraph(\"c\")"},
        {"<ul><li><pre>a</li><li>b</pre></li></ul>",
         "list{ordered=false}(item(codeblock{language=\"\",text=\"a\nb\"}))"},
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
        // A comment runs to "-->", whatever ">" it holds.
        {"<!-- a > b -->", ""},
        // "<!" without a later ">" drops the rest.
        {"<p>x</p><!-- never", "paragraph(\"x\")"},
        // A byte-order mark is text and opens a paragraph.
        {"\xEF\xBB\xBF<h1>T</h1>", "paragraph(\"\xEF\xBB\xBF\") heading{level=1}(\"T\")"},
        // A "<" that no letter, "/", "!" or "?" follows is text.
        {"a < b > c", "paragraph(\"a < b > c\")"},
        {"<p>x", "paragraph(\"x\")"},
        {"<p title=\"unclosed", "paragraph"},
        {"<", "paragraph(\"<\")"},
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
        {"<ul><li>a</li><p>after</p>", "list{ordered=false}(item(paragraph(\"a\") paragraph(\"after\")))"},
        {"<ul><li>a</li><p>after</p></ul><p>next</p>",
         "list{ordered=false}(item(paragraph(\"a\") paragraph(\"after\"))) paragraph(\"next\")"},
        {"<ul><li>a</li>text</ul><p>b</p>",
         "list{ordered=false}(item(paragraph(\"a\") paragraph(\"text\"))) paragraph(\"b\")"},
        {"<dl><dt>t</dt><p>after</p>", "definitionList(term(\"t\") definition(paragraph(\"after\")))"},
        {"<div class=note><ul><li>a</div><p>after</p>",
         "note(list{ordered=false}(item(paragraph(\"a\")))) paragraph(\"after\")"},
        {"<table><tr><td>a</td><tr><td>b</td></table><p>after</p>",
         "table(tablerow(tablecell(\"a\")) tablerow(tablecell(\"b\"))) paragraph(\"after\")"},
        {"<table>x<tr><td>a</td>y</table>", "paragraph(\"x\") table(tablerow(tablecell(\"a\") tablecell(\"y\")))"},
        {"<table><tr><td>a</td></tr><p>after</p>", "table(tablerow(tablecell(\"a\"))) paragraph(\"after\")"},
        {"<table><thead><tr><th>h</thead><tbody><tr><td>a</tbody></table>",
         "table(tablerow{header=true}(tablecell(\"h\")) tablerow(tablecell(\"a\")))"},
        {"<blockquote><table><tr><td>a</blockquote><p>after</p>",
         "blockquote(table(tablerow(tablecell(\"a\")))) paragraph(\"after\")"},
        // A code block runs to its own closing tag.
        {"<div class=note><pre>code</div><p>after</p>",
         "note(codeblock{language=\"\",text=\"code\nafter\"})"},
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
         "table(tablerow(tablecell(\"x\" \" \" \"y\")))"},
        {"<ul><li><table><tr><td>a<li>b</td></tr></table></li></ul>",
         "list{ordered=false}(item(table(tablerow(tablecell(\"a\" \" \" \"b\")))))"},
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
        // A list ends a paragraph too.
        {"<ul><li><p>Intro<ul><li>x</li></ul></p></li><li>next</li></ul>",
         "list{ordered=false}(item(paragraph(\"Intro\") list{ordered=false}(item(paragraph(\"x\")))) "
         "item(paragraph(\"next\")))"},
        {"<dl><dt>t<dl><dt>u</dt></dl></dt><dd>d</dd></dl>",
         "definitionList(term(\"t\" \" \" \"u\") definition(paragraph(\"d\")))"},
        // Text before a list at the top is a paragraph of its own too.
        {"text<ul><li>a</li></ul>", "paragraph(\"text\") list{ordered=false}(item(paragraph(\"a\")))"},
    });
}

// Tokens between items that are no item are not read as content after the
// list: their text and blocks go to the item before them, the rest is
// skipped.
TEST(HtmlCodec, SkipsWhatStandsBetweenItems) {
    const std::string_view twoItems = "list{ordered=false}(item(paragraph(\"x\")) item(paragraph(\"y\")))";
    expectReads({
        {"<ul><li>x</li><br><li>y</li></ul>", twoItems},
        {"<ul><li>x</li>&#160;<li>y</li></ul>",
         "list{ordered=false}(item(paragraph(\"x\") paragraph(\"\xC2\xA0\")) item(paragraph(\"y\")))"},
        {"<ul><li>x</li><script>var a = 1 < 2;</script><li>y</li></ul>", twoItems},
        {"<ul><li>x</li>stray text<li>y</li></ul>",
         "list{ordered=false}(item(paragraph(\"x\") paragraph(\"stray text\")) item(paragraph(\"y\")))"},
        {"<ul><li>x</li><span>s</span><img src=i><li>y</li></ul>",
         "list{ordered=false}(item(paragraph(\"x\") paragraph(\"s\" image{src=\"i\"})) item(paragraph(\"y\")))"},
        {"<ul><li>x</li></b><li>y</li></ul>", twoItems},
        {"<dl><dt>t</dt><br>stray<dd>d</dd></dl>",
         "definitionList(term(\"t\" \" \" \"stray\") definition(paragraph(\"d\")))"},
        {"<ul><li>x</li><h2>T</h2>", "list{ordered=false}(item(paragraph(\"x\") heading{level=2}(\"T\")))"},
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
    // A "p" ends the one before it.
    const auto paragraphsOf = [&](std::string_view text, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            if (i) s += ' ';
            s += "paragraph(\"" + std::string(text) + "\")";
        }
        return s;
    };
    expectReads({
        {"<form>" + repeat("<input name=a>\n", 260) + "<p>x</p></form>", "paragraph(\"x\")"},
        {"<head>" + repeat("<meta charset=utf-8><link rel=x>", 300) + "</head><p>x</p>", "paragraph(\"x\")"},
        {"<p>" + repeat("a<wbr>", 300) + "</p>", paragraphOf("a", 300)},
        {"<select>" + repeat("<option>o", 260) + "</select><p>x</p>", paragraphOf("o", 260) + " paragraph(\"x\")"},
        {repeat("<p>a", 300), paragraphsOf("a", 300)},
        {"<ul><li>" + repeat("<p>a", 300) + "<li>b</ul>",
         "list{ordered=false}(item(" + paragraphsOf("a", 300) + ") item(paragraph(\"b\")))"},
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

struct Rewrite {
    std::string_view html;
    std::string_view written;
};

TEST(HtmlCodec, RewritesWhatItReads) {
    const Rewrite cases[] = {
        {"one<b>two</b>", "<p>one<strong>two</strong></p>\n"},
        {"<h2 id=\"a&amp;b\">A &amp; B</h2>", "<h2 id=\"a&amp;b\">A &amp; B</h2>\n"},
        {"<img src=\"i.png\">", "<p><img src=\"i.png\" alt=\"\"></p>\n"},
        {"<table><td>lost</td></table>", "<table>\n  <tbody>\n    <tr><td>lost</td></tr>\n  </tbody>\n</table>\n"},
        {"<p>a &quot;q&quot; &#65;</p>", "<p>a \"q\" A</p>\n"},
        {"<p>x</p></div><p>y</p>", "<p>x</p>\n<p>y</p>\n"},
        {"<math><mi>x</mi></math>after", "<math><mi>x</mi></math>\n<p>after</p>\n"},
        // A code text that ends in a line feed keeps it through a round trip.
        {"<pre>a\n</pre>", "<pre><code>a</code></pre>\n"},
        {"<pre>a\n\n</pre>", "<pre><code>a\n\n</code></pre>\n"},
        {"<pre><code>a\n\n</code></pre>", "<pre><code>a\n\n</code></pre>\n"},
        // Line feeds alone are blank lines, as many as written.
        {"<pre><code>\n</code></pre>", "<pre><code>\n</code></pre>\n"},
        {"<pre><code>\n\n</code></pre>", "<pre><code>\n\n</code></pre>\n"},
        {"<pre><code></code></pre>", "<pre><code></code></pre>\n"},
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

// An item or definition holding one paragraph is written on one line only
// when the reader makes that paragraph from the bare content: content that
// begins, through the spans it opens with, with text, code, an image or a
// line break. Spans that close before any content, and a leading run of
// white space, are skipped there, so such a paragraph keeps its tag.
TEST(HtmlCodec, WritesAnItemsParagraphBareOnlyWhenItReadsBack) {
    const Rewrite cases[] = {
        {"<ul><li><a href=\"u\">x</a> y</li></ul>", "<ul>\n  <li><a href=\"u\">x</a> y</li>\n</ul>\n"},
        {"<ul><li><em><b>x</b></em></li></ul>", "<ul>\n  <li><em><strong>x</strong></em></li>\n</ul>\n"},
        {"<ul><li><br>x</li></ul>", "<ul>\n  <li><br>x</li>\n</ul>\n"},
        {"<ul><li><code>c</code></li></ul>", "<ul>\n  <li><code>c</code></li>\n</ul>\n"},
        {"<ul><li><p><b>", "<ul>\n  <li>\n    <p><strong></strong></p>\n  </li>\n</ul>\n"},
        {"<ul><li><p><a href=u></a></p></li></ul>",
         "<ul>\n  <li>\n    <p><a href=\"u\"></a></p>\n  </li>\n</ul>\n"},
        {"<ul><li><p><em></em>x</p></li></ul>", "<ul>\n  <li>\n    <p><em></em>x</p>\n  </li>\n</ul>\n"},
        {"<ul><li><p><em> </em>x</p></li></ul>", "<ul>\n  <li>\n    <p><em> </em>x</p>\n  </li>\n</ul>\n"},
        {"<ul><li><p><code> </code>x</p></li></ul>",
         "<ul>\n  <li>\n    <p><code> </code>x</p>\n  </li>\n</ul>\n"},
        {"<dl><dd><p><em></em></p></dl>", "<dl>\n  <dd>\n    <p><em></em></p>\n  </dd>\n</dl>\n"},
    };
    for (const Rewrite& c : cases) {
        const std::optional<Document> d = codec.decode(c.html, nullptr);
        ASSERT_TRUE(d.has_value()) << c.html;
        const std::string written = write(*d);
        EXPECT_EQ(written, c.written) << c.html;
        EXPECT_EQ(read(written), outline(*d, kDoc)) << c.html;
    }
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
    // A figure holding the image directly reads it into a paragraph of its
    // own, and the caption ends it.
    EXPECT_EQ(read("<figure><img src=\"a.png\"><figcaption>cap</figcaption></figure>"),
              "figure(paragraph(image{src=\"a.png\"}) caption(\"cap\"))");
}

// Decoding, encoding and decoding again gives the same tree (apart from
// what the writer cannot tell apart: adjacent texts, and empty attributes
// against missing ones), and the second encoding is the first.
// Reads `html`, writes it and reads that again: the same tree, and the
// written form writes itself again. Returns the written form.
std::string roundTrip(std::string_view html) {
    const auto& rules = skelvane::test::kBlockDocumentRules;
    const std::optional<Document> d1 = codec.decode(html, nullptr);
    EXPECT_TRUE(d1.has_value()) << html;
    if (!d1) return {};
    const std::string h1 = write(*d1);
    const std::optional<Document> d2 = codec.decode(h1, nullptr);
    EXPECT_TRUE(d2.has_value()) << h1;
    if (!d2) return {};
    EXPECT_EQ(skelvane::test::markupTree(*d2, kDoc, rules), skelvane::test::markupTree(*d1, kDoc, rules))
        << html << "\n" << h1;
    EXPECT_EQ(write(*d2), h1) << html;
    return h1;
}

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
        // Tables in cells, text between rows, blocks between items, anchors
        // left open, title and textarea.
        "<table><tr><td>a<table><tr><td>b</td><td>c</td></tr></table>e</td><td>f</td></tr></table>",
        "<table><tr><td>a</td></tr>between<tr><td>b</td>x<td>c</td></tr></table>",
        "<ul><li>one</li><p></p><li>two</li><p>x</p><h2>h</h2><li>three</li></ul>",
        "<dl><dt>t</dt><p>p</p><dd>d</dd><div>x</div></dl>",
        "<a name=s1>a<a name=s2>b<a href=u>c",
        "<title>T <b></title><textarea><p>x</p></textarea>&#65abc; &copy 2020 &#150;",
    };
    for (const std::string& in : fixtures) roundTrip(in);
}

// The non-blank bytes of the texts below `p`, in document order: those of
// "text", "code" and "codeblock" elements.
std::string documentText(const Document& d, const Path& p) {
    std::string out;
    for (const Path& c : d.children(p)) {
        const Element* e = d.element(c);
        if (e->type == "text" || e->type == "code" || e->type == "codeblock") {
            const auto it = e->properties.find("text");
            if (it != e->properties.end() && !it->second.value.strings.empty())
                for (char ch : it->second.value.strings[0])
                    if (!std::isspace(static_cast<unsigned char>(ch))) out += ch;
        }
        out += documentText(d, c);
    }
    return out;
}

// The non-blank bytes of a page's text outside its tags, for pages without
// entities, comments or a "<" that starts no tag.
std::string pageText(std::string_view html) {
    std::string out;
    bool inTag = false;
    for (char ch : html) {
        if (ch == '<') inTag = true;
        else if (ch == '>') inTag = false;
        else if (!inTag && !std::isspace(static_cast<unsigned char>(ch))) out += ch;
    }
    return out;
}

// Reads each case and checks that the page's text reaches the document
// whole and in order.
void expectReadsKeepingText(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.html), c.outline) << c.html;
        const std::optional<Document> d = codec.decode(c.html, nullptr);
        ASSERT_TRUE(d.has_value()) << c.html;
        EXPECT_EQ(documentText(*d, kDoc), pageText(c.html)) << c.html;
    }
}

// Loose inline content, and a paragraph, end where a block or a block
// container starts; the block keeps its type. Headings, cells, terms and
// captions read block tags inside them transparently.
TEST(HtmlCodec, ABlockEndsLooseContentAndParagraphs) {
    expectReadsKeepingText({
        {"<div><a href=\"#\">nav</a><h2>Title</h2><p>Body.</p><pre>int x;</pre></div>",
         "paragraph(link{href=\"#\"}(\"nav\")) heading{level=2}(\"Title\") paragraph(\"Body.\") "
         "codeblock{language=\"\",text=\"int x;\"}"},
        {"<span id=\"x\"></span><h3>T</h3><p>a</p>", "heading{level=3}(\"T\") paragraph(\"a\")"},
        {"Hello <h1>World</h1>", "paragraph(\"Hello \") heading{level=1}(\"World\")"},
        {"<p>a<h2>T</h2>", "paragraph(\"a\") heading{level=2}(\"T\")"},
        {"<p>a<p>b", "paragraph(\"a\") paragraph(\"b\")"},
        {"text<hr>more", "paragraph(\"text\") thematicBreak paragraph(\"more\")"},
        {"<p>a<blockquote>q</blockquote>b", "paragraph(\"a\") blockquote(paragraph(\"q\")) paragraph(\"b\")"},
        {"<p>a<table><tr><td>c</td></tr></table>", "paragraph(\"a\") table(tablerow(tablecell(\"c\")))"},
        {"<p>a<figure><img src=i><figcaption>c</figcaption></figure>",
         "paragraph(\"a\") figure(paragraph(image{src=\"i\"}) caption(\"c\"))"},
        {"x<dl><dt>t</dt></dl>", "paragraph(\"x\") definitionList(term(\"t\"))"},
        {"x<section>y</section><nav>z</nav><footer>w</footer>",
         "paragraph(\"x\") paragraph(\"y\") paragraph(\"z\") paragraph(\"w\")"},
        // Inside a link, an emphasis, a span or inline code: the run ends
        // there, and the closing tags after the block are harmless.
        {"<p>x <a href=\"u\">l<div>d</div>m</a> y</p>",
         "paragraph(\"x \" link{href=\"u\"}(\"l\")) paragraph(\"d\") paragraph(\"m\" \" y\")"},
        {"<em>a<p>b</p>c</em>", "paragraph(emphasis(\"a\")) paragraph(\"b\") paragraph(\"c\")"},
        {"<p><span>a<ul><li>b</li></ul>c</span></p>",
         "paragraph(\"a\") list{ordered=false}(item(paragraph(\"b\"))) paragraph(\"c\")"},
        {"<p><b><i>a<h4>h</h4>b</i>c</b>d</p>",
         "paragraph(strong(emphasis(\"a\"))) heading{level=4}(\"h\") paragraph(\"b\" \"c\" \"d\")"},
        {"<p><code>a<div>b</div></code>c</p>",
         "paragraph(code{text=\"a\"}) paragraph(\"b\") paragraph(\"c\")"},
        {"<a href=\"u\"><div>card</div></a>", "paragraph(\"card\")"},
        {"<a href=\"u\">l<div>card</div></a>", "paragraph(link{href=\"u\"}(\"l\")) paragraph(\"card\")"},
        {"<ul><li>a<div>b</div>c</li></ul>",
         "list{ordered=false}(item(paragraph(\"a\") paragraph(\"b\") paragraph(\"c\")))"},
        // Markup without content makes no paragraph; once there is one, it
        // is kept.
        {"<span></span><hr><span> </span><h3>T</h3>", "thematicBreak heading{level=3}(\"T\")"},
        {"<a name=\"x\"></a><h3>T</h3>", "heading{level=3}(\"T\")"},
        {"<span>\n<i><b> </b></i><code> </code></span><p>a</p>", "paragraph(\"a\")"},
        {"<em><a href=\"u\"><b>x</b></a></em>", "paragraph(emphasis(link{href=\"u\"}(strong(\"x\"))))"},
        {"<a href=\"u\"> <i></i>y</a><hr>", "paragraph(link{href=\"u\"}(\"y\")) thematicBreak"},
        {"x<a href=\"u\"></a><code></code>", "paragraph(\"x\" link{href=\"u\"} code{text=\"\"})"},
        {"<p><a></a></p>", "paragraph(link)"},
        // A self-closing block tag is no block.
        {"<p>a<div/>b</p>", "paragraph(\"a\" \"b\")"},
        // Headings, cells, terms and captions stay inline, their words apart.
        {"<h2>a<div>b</div><p>c</p></h2>", "heading{level=2}(\"a\" \" \" \"b\" \" \" \"c\")"},
        {"<table><tr><td>a<p>b</p><ul><li>c</li></ul></td></tr></table>",
         "table(tablerow(tablecell(\"a\" \" \" \"b\" \" \" \"c\")))"},
        {"<dl><dt>a<div>b</div></dt></dl>", "definitionList(term(\"a\" \" \" \"b\"))"},
        {"<figcaption>a<p>b</p></figcaption>", "caption(\"a\" \" \" \"b\")"},
    });
}

// Text in a table outside its cells, a caption included, and text in a
// list or definition list outside its items, terms and definitions is kept
// where it stands.
TEST(HtmlCodec, KeepsTextOutsideCellsAndItems) {
    expectReadsKeepingText({
        // Before the first row: a paragraph before the table.
        {"<table><caption>Cap</caption><tr><td>a</td></tr></table>",
         "paragraph(\"Cap\") table(tablerow(tablecell(\"a\")))"},
        {"<table><caption>A <b>b</b><p>c</p></caption><tr><td>a</td></tr></table>",
         "paragraph(\"A \" strong(\"b\") \" \" \"c\") table(tablerow(tablecell(\"a\")))"},
        {"<table><caption>c<tr><td>a</td></tr></table>", "paragraph(\"c\") table(tablerow(tablecell(\"a\")))"},
        {"<table><caption></caption><tr><td>a</td></tr></table>", "table(tablerow(tablecell(\"a\")))"},
        {"<table><thead>t<tr><th>h</th></tr></thead></table>",
         "paragraph(\"t\") table(tablerow{header=true}(tablecell(\"h\")))"},
        {"<table><a href=u>l</a> x<tr><td>a</td></tr></table>",
         "paragraph(link{href=\"u\"}(\"l\") \" x\") table(tablerow(tablecell(\"a\")))"},
        {"<table><caption>c</caption></table>", "paragraph(\"c\") table"},
        {"<table> <span> </span> </table>", "table"},
        // After it: between rows, a row of its own; between cells, a cell
        // of its own.
        {"<table><tr><td>a</td></tr>x<tr><td>b</td></tr></table>",
         "table(tablerow(tablecell(\"a\")) tablerow(tablecell(\"x\")) tablerow(tablecell(\"b\")))"},
        {"<table><tr><td>a</td>x<td>b</td>y</tr></table>",
         "table(tablerow(tablecell(\"a\") tablecell(\"x\") tablecell(\"b\") tablecell(\"y\")))"},
        {"<table><tr>x<td>a</td></tr></table>", "table(tablerow(tablecell(\"x\") tablecell(\"a\")))"},
        {"<table><tr></tr>x<em>y</em></table>", "table(tablerow tablerow(tablecell(\"x\" emphasis(\"y\"))))"},
        {"<table><tr><td>a</td></tr><caption>c</caption></table>",
         "table(tablerow(tablecell(\"a\")) tablerow(tablecell(\"c\")))"},
        // A cell outside any row starts one.
        {"<table><td>a<td>b<tr><td>c</table>",
         "table(tablerow(tablecell(\"a\") tablecell(\"b\")) tablerow(tablecell(\"c\")))"},
        {"<table><tbody><th>h</th></tbody></table>", "table(tablerow{header=true}(tablecell(\"h\")))"},
        // Lists: before the first item, an item; after one, that item.
        {"<ul>x<li>a</li></ul>", "list{ordered=false}(item(paragraph(\"x\")) item(paragraph(\"a\")))"},
        {"<ul>x<li>a</li>y<li>b</li>z</ul>",
         "list{ordered=false}(item(paragraph(\"x\")) item(paragraph(\"a\") paragraph(\"y\")) "
         "item(paragraph(\"b\") paragraph(\"z\")))"},
        {"<ul><span></span><li>a</li></ul>", "list{ordered=false}(item(paragraph(\"a\")))"},
        {"<ul><li>a</li><b>x</b> y<li>b</li></ul>",
         "list{ordered=false}(item(paragraph(\"a\") paragraph(strong(\"x\") \" y\")) item(paragraph(\"b\")))"},
        {"<ol>x<ol><li>a</li></ol></ol>",
         "list{ordered=true}(item(paragraph(\"x\") list{ordered=true}(item(paragraph(\"a\")))))"},
        {"<ul><li>a</li>x<p>p</p>",
         "list{ordered=false}(item(paragraph(\"a\") paragraph(\"x\") paragraph(\"p\")))"},
        // Definition lists: the term or definition before, or a definition.
        {"<dl>x<dt>t</dt>y<dd>d</dd>z</dl>",
         "definitionList(definition(paragraph(\"x\")) term(\"t\" \" \" \"y\") definition(paragraph(\"d\") "
         "paragraph(\"z\")))"},
        {"<dl>x<dl><dt>t</dt></dl></dl>",
         "definitionList(definition(paragraph(\"x\") definitionList(term(\"t\"))))"},
    });
}

TEST(HtmlCodec, CodeBlocksDropTheLineFeedAfterTheTagAndBreakLinesAtBlocks) {
    const auto code = [](std::string_view text) { return "codeblock{language=\"\",text=\"" + std::string(text) + "\"}"; };
    struct Code {
        std::string_view html;
        std::string_view text;
    };
    const Code cases[] = {
        {"<pre>\nint x;\n</pre>", "int x;"},
        {"<pre>\r\nx</pre>", "x"},
        {"<pre>\n\nx</pre>", "\nx"},              // one line feed only
        {"<pre> \nx</pre>", " \nx"},               // not the first byte
        {"<pre><code>\nx</code></pre>", "\nx"},    // not right after "<pre>"
        {"<pre><b></b>\nx</pre>", "\nx"},
        {"<PRE class=a>\nx</pre>", "x"},
        {"<pre>\n</pre>", ""},
        {"<pre><div>#[repr(C)]</div>pub struct S;</pre>", "#[repr(C)]\npub struct S;"},
        {"<pre>a<p>b</p></pre>", "a\nb"},
        {"<pre>a<h2>b</h2>c</pre>", "a\nb\nc"},
        {"<pre>a\n<div>b</div></pre>", "a\nb"},
        {"<pre>a<hr>b</pre>", "a\nb"},
        {"<pre><span>a</span><span>b</span></pre>", "ab"},
        {"<pre>a<ul><li>1</li><li>2</li></ul></pre>", "a\n1\n2"},
        {"<pre>a<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table></pre>", "a\n12\n3"},
    };
    for (const Code& c : cases) EXPECT_EQ(read(c.html), code(c.text)) << c.html;
}

// Many loose runs cut by blocks, many captions, deep alternations of a link
// and a block, stray text in tables and lists, and code blocks full of
// blocks cost time linear in their size.
TEST(HtmlCodec, NewShapesReadInLinearTime) {
    const auto repeat = [](std::string_view piece, size_t n) {
        std::string s;
        s.reserve(piece.size() * n);
        for (size_t i = 0; i < n; ++i) s += piece;
        return s;
    };
    struct Shape {
        std::string_view name, before, piece, after, close;
    };
    const Shape shapes[] = {
        {"loose runs", "", "<a href=x>l</a><h2>T</h2>", "", ""},
        {"paragraph runs", "<p>", "<em>a<div>b</div>c", "", ""},
        {"captions", "", "<table><caption>c</caption><tr><td>a</td></tr></table>", "", ""},
        {"captions in one table", "<table><tr><td>a</td></tr>", "<caption>c</caption>", "</table>", ""},
        {"link and block", "", "<a><div>", "x", "</div></a>"},
        {"span and section", "", "<span><section>", "x", "</section></span>"},
        {"text between rows", "<table>", "<tr><td>a</td></tr>x<b>y</b>", "</table>", ""},
        {"text between items", "<ul>", "x<li>a</li>", "</ul>", ""},
        {"code lines", "<pre>", "a<div>b</div>", "</pre>", ""},
        {"tables in a cell", "<table><tr><td>", "<table><tr><td>a</td><td>b</td></tr></table>x", "</td></tr></table>",
         ""},
        {"tables nested in cells", "", "<table><tr><td>a", "x", "</td></tr></table>"},
        {"cells left open in a cell", "<table><tr><td>", "<table><tr><td>a<td>b", "", ""},
        {"open anchors", "", "<a name=s>t", "", ""},
        {"open anchors in spans", "<p>", "<a href=u><b>x<i>y", "", ""},
        {"blocks between items", "<ul><li>a</li>", "<p>p</p><div>d</div><h3>h<li>b", "</ul>", ""},
        {"blocks between terms", "<dl>", "<dt>t<p>p</p><dd>d<div>x", "</dl>", ""},
        {"text between cells", "<table><tr>", "<td>a</td>x", "</table>", ""},
        {"references", "<p>", "&#65abc;&copy 2020 &notit; &#x110000 &#150", "", ""},
        {"blocks in a heading", "<h2>", "a<div>b</div><p>c", "</h2>", ""},
        {"blocks in inline code", "<h2><code>", "a<div>b</div><br>", "</code></h2>", ""},
        {"text after terms", "<dl>", "<dt>t</dt>x<br>y", "</dl>", ""},
        {"captions between rows", "<table><tr><td>a</td></tr>x", "<caption>c</caption>y", "</table>", ""},
        {"titles and starts", "", "<ol start=5><li><a href=u title=t>x</a><img title=t></li></ol>", "", ""},
    };
    const auto seconds = [&](const std::string& html) {
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            const double start = skelvane::test::threadCpuSeconds();
            const std::optional<Document> d = codec.decode(html, nullptr);
            best = std::min(best, skelvane::test::threadCpuSeconds() - start);
            EXPECT_TRUE(d.has_value());
        }
        return best;
    };
    const size_t n = 3000;
    for (const Shape& s : shapes) {
        const auto page = [&](size_t k) {
            return std::string(s.before) + repeat(s.piece, k) + std::string(s.after) + repeat(s.close, k);
        };
        const double once = seconds(page(n));
        const double four = seconds(page(4 * n));
        // Four times the input: about four times the time, far from the
        // sixteen of a quadratic cost.
        EXPECT_LT(four, 8 * once + 0.05) << s.name << ": " << once << " s, then " << four << " s";
    }
}

// A table inside a cell stays in that cell, which holds inline content
// only: the inner table's text, its cells' words kept apart, and the outer
// table goes on after it.
TEST(HtmlCodec, ATableInACellStaysInTheCell) {
    expectReadsKeepingText({
        {"<table><tr><td>a<table><tr><td>b</td><td>c</td></tr><tr><td>d</td></tr></table>e</td><td>f</td></tr>"
         "<tr><td>g</td></tr></table><p>after</p>",
         "table(tablerow(tablecell(\"a\" \" \" \"b\" \" \" \"c\" \" \" \"d\" \" \" \"e\") tablecell(\"f\")) "
         "tablerow(tablecell(\"g\"))) paragraph(\"after\")"},
        // Nothing before or after the inner table: no blank at the ends.
        {"<table><tr><td><table><tr><td>b</td><td>c</td></tr></table></td><td>f</td></tr></table>",
         "table(tablerow(tablecell(\"b\" \" \" \"c\") tablecell(\"f\")))"},
        // White space already keeps the words apart.
        {"<table><tr><td>a <table>\n<tr>\n<td>b</td>\n<td>c</td></tr></table>\ne</td></tr></table>",
         "table(tablerow(tablecell(\"a \" \"\n\" \"\n\" \"b\" \"\n\" \"c\" \"\ne\")))"},
        // Sections, captions and header cells of the inner table, and
        // inline markup around it.
        {"<table><tr><th><b>x</b><table><caption>cap</caption><thead><tr><th>h</th></tr></thead>"
         "<tbody><tr><td><a href=u>l</a></td></tr></tbody></table></th></tr></table>",
         "table(tablerow{header=true}(tablecell(strong(\"x\") \" \" \"cap\" \" \" \"h\" \" \" link{href=\"u\"}(\"l\"))))"},
        // Tables two deep, and cells left unclosed inside.
        {"<table><tr><td>a<table><tr><td>b<table><tr><td>c<td>d</table>e</table>f<td>g</table>",
         "table(tablerow(tablecell(\"a\" \" \" \"b\" \" \" \"c\" \" \" \"d\" \" \" \"e\" \" \" \"f\") "
         "tablecell(\"g\")))"},
        // The inner table left unclosed: the outer cell's end tag ends it.
        {"<table><tr><td>a<table><tr><td>b</td></tr></td><td>c</td></tr></table><p>x</p>",
         "table(tablerow(tablecell(\"a\" \" \" \"b\") tablecell(\"c\"))) paragraph(\"x\")"},
        // In a heading or a term too.
        {"<h2>a<table><tr><td>b</td><td>c</td></tr></table>d</h2>",
         "heading{level=2}(\"a\" \" \" \"b\" \" \" \"c\" \" \" \"d\")"},
        {"<dl><dt><table><tr><td>b</td><td>c</td></tr></table></dt><dd>d</dd></dl>",
         "definitionList(term(\"b\" \" \" \"c\") definition(paragraph(\"d\")))"},
        // A paragraph still ends at a table, and an item holds one as a block.
        {"<p>a<table><tr><td>b</td></tr></table>", "paragraph(\"a\") table(tablerow(tablecell(\"b\")))"},
        {"<ul><li>a<table><tr><td>b</td></tr></table></li></ul>",
         "list{ordered=false}(item(paragraph(\"a\") table(tablerow(tablecell(\"b\")))))"},
    });
}

// Text between the rows or cells of a table is a row or cell of its own,
// so that written back its words stay apart from the cells' words.
TEST(HtmlCodec, TextBetweenRowsKeepsItsWordsApart) {
    const std::optional<Document> d =
        codec.decode("<table><tr><td>a</td></tr>between<tr><td>b</td>x<td>c</td></tr></table>", nullptr);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(outline(*d, kDoc),
              "table(tablerow(tablecell(\"a\")) tablerow(tablecell(\"between\")) "
              "tablerow(tablecell(\"b\") tablecell(\"x\") tablecell(\"c\")))");
    EXPECT_EQ(write(*d),
              "<table>\n  <tbody>\n    <tr><td>a</td></tr>\n    <tr><td>between</td></tr>\n"
              "    <tr><td>b</td><td>x</td><td>c</td></tr>\n  </tbody>\n</table>\n");
    expectReadsKeepingText({
        // Text and inline markup, across a section's end tag, as a browser
        // shows them side by side.
        {"<table><tbody><tr><td>a</td></tr>x <b>y</b></tbody>z<tr><td>b</td></tr></table>",
         "table(tablerow(tablecell(\"a\")) tablerow(tablecell(\"x \" strong(\"y\") \"z\")) tablerow(tablecell(\"b\")))"},
        // Text after a row's last cell, then after the row.
        {"<table><tr><td>a</td>x</tr>y</table>",
         "table(tablerow(tablecell(\"a\") tablecell(\"x\")) tablerow(tablecell(\"y\")))"},
    });
}

// Blocks between the items of a list stay in the list, in the item before
// them, as HTML keeps them inside the list; only the list's own end tag, or
// that of a level around it, ends it.
TEST(HtmlCodec, BlocksBetweenItemsStayInTheList) {
    expectReadsKeepingText({
        {"<ul><li>one</li><p></p><li>two</li><li>three</li></ul>",
         "list{ordered=false}(item(paragraph(\"one\") paragraph) item(paragraph(\"two\")) item(paragraph(\"three\")))"},
        {"<ul><li>one</li><p>note</p><li>two</li></ul><p>after</p>",
         "list{ordered=false}(item(paragraph(\"one\") paragraph(\"note\")) item(paragraph(\"two\"))) "
         "paragraph(\"after\")"},
        {"<ol><p>intro</p><li>a</li></ol>",
         "list{ordered=true}(item(paragraph(\"intro\")) item(paragraph(\"a\")))"},
        {"<ul><li>a</li><p>p<li>b</li></ul>",
         "list{ordered=false}(item(paragraph(\"a\") paragraph(\"p\")) item(paragraph(\"b\")))"},
        {"<ul><li>a</li><div>d<p>e</p></div><li>b</li></ul>",
         "list{ordered=false}(item(paragraph(\"a\") paragraph(\"d\") paragraph(\"e\")) item(paragraph(\"b\")))"},
        {"<ul><li>a</li><h3>h</h3><pre>c</pre><hr><blockquote>q</blockquote><li>b</li></ul>",
         "list{ordered=false}(item(paragraph(\"a\") heading{level=3}(\"h\") codeblock{language=\"\",text=\"c\"} "
         "thematicBreak blockquote(paragraph(\"q\"))) item(paragraph(\"b\")))"},
        {"<ul><li>a</li><table><tr><td>c</td></tr></table><li>b</li></ul>",
         "list{ordered=false}(item(paragraph(\"a\") table(tablerow(tablecell(\"c\")))) item(paragraph(\"b\")))"},
        // A block left unclosed ends at the next item.
        {"<ul><li>a</li><h3>h<li>b</li></ul>",
         "list{ordered=false}(item(paragraph(\"a\") heading{level=3}(\"h\")) item(paragraph(\"b\")))"},
        // The level around the list still ends it.
        {"<blockquote><ul><li>a</li><p>p</blockquote><p>after</p>",
         "blockquote(list{ordered=false}(item(paragraph(\"a\") paragraph(\"p\")))) paragraph(\"after\")"},
        // Definition lists alike: into the definition before, a new one after a term.
        {"<dl><dt>t</dt><dd>d</dd><p>p</p><dt>u</dt><p>q</p><dd>e</dd></dl>",
         "definitionList(term(\"t\") definition(paragraph(\"d\") paragraph(\"p\")) term(\"u\") "
         "definition(paragraph(\"q\")) definition(paragraph(\"e\")))"},
        {"<dl><dt>t</dt><h3>h<dd>d</dd></dl>",
         "definitionList(term(\"t\") definition(heading{level=3}(\"h\")) definition(paragraph(\"d\")))"},
    });
}

// An anchor opened while another is still open ends that one first, as HTML
// does: anchors left open are siblings, not a nest that runs past the
// nesting bound. In a table read inside a link, which HTML's cells keep
// open, an anchor is read as its text: a link holds no link.
TEST(HtmlCodec, AnAnchorEndsTheOneStillOpen) {
    expectReadsKeepingText({
        {"<a name=\"s1\">one<a name=\"s2\">two", "paragraph(link(\"one\") link(\"two\"))"},
        {"<p><a href=x>a<b>b<a href=y>c</a>d</b></p>",
         "paragraph(link{href=\"x\"}(\"a\" strong(\"b\")) link{href=\"y\"}(\"c\") \"d\")"},
        {"<h2><a name=t>T<a href=u>link</a></h2>", "heading{level=2}(link(\"T\") link{href=\"u\"}(\"link\"))"},
        {"<ul><li><a href=a>x<li><a href=b>y</ul>",
         "list{ordered=false}(item(paragraph(link{href=\"a\"}(\"x\"))) item(paragraph(link{href=\"b\"}(\"y\"))))"},
        {"<table><tr><td><a href=a>x<table><tr><td><a href=b>y</a></td></tr></table>z</a></td></tr></table>",
         "table(tablerow(tablecell(link{href=\"a\"}(\"x\" \" \" \"y\" \" \" \"z\"))))"},
    });
    std::string page;
    std::string expected = "paragraph(";
    for (int i = 0; i < 300; ++i) {
        page += "<a name=\"s" + std::to_string(i) + "\">s";
        expected += std::string(i ? " " : "") + "link(\"s\")";
    }
    EXPECT_EQ(read(page), expected + ")");
}

// Title and textarea hold text, not markup.
TEST(HtmlCodec, TitleAndTextareaHoldText) {
    expectReads({
        {"<textarea><p>x</p></textarea>", "paragraph(\"<p>x</p>\")"},
        {"<title>A <b>bold</b> &amp; title</title><p>b</p>",
         "paragraph(\"A <b>bold</b> & title\") paragraph(\"b\")"},
        {"<form><textarea>a</textarea><textarea>b</textarea></form>", "paragraph(\"a\") paragraph(\"b\")"},
        {"<textarea>never closed <h1>x", "paragraph(\"never closed <h1>x\")"},
    });
}

// Items made for a block between items, and rows made for text between
// rows, count against the nesting bound as those read from their tags do:
// near the bound, what is read is written and read back the same.
TEST(HtmlCodec, MadeItemsAndRowsCountAgainstTheNestingBound) {
    const auto& rules = skelvane::test::kBlockDocumentRules;
    const std::string_view shapes[] = {
        "<ul><li>a</li><div class=note>x",
        "<ul><div class=note>x",
        "<dl><dt>t</dt><blockquote>x",
        "<table><tr><td>a</td></tr>x",
        "<table><tr><td>a</td></tr>x</tbody>y",
        "<div class=note><ul>x",
        "<div class=note><ul><li>a</li>x",
        "<div class=note><dl>x",
        "<div class=note><dl><dd>a</dd>x",
        "<div class=note><dl><dt>a</dt>x",
    };
    for (std::string_view shape : shapes) {
        // Deeper and deeper, up to the first depth refused.
        size_t read = 0;
        for (size_t depth = 1; depth < 300; ++depth) {
            std::string in;
            for (size_t i = 0; i < depth; ++i) in += shape.substr(0, shape.find('x'));
            in += shape.substr(shape.find('x'));
            const std::optional<Document> d1 = codec.decode(in, nullptr);
            if (!d1) break;
            ++read;
            const std::optional<std::string> h1 = codec.encode(*d1);
            ASSERT_TRUE(h1.has_value()) << shape << " " << depth;
            const std::optional<Document> d2 = codec.decode(*h1, nullptr);
            ASSERT_TRUE(d2.has_value()) << shape << " " << depth;
            EXPECT_EQ(skelvane::test::markupTree(*d2, kDoc, rules), skelvane::test::markupTree(*d1, kDoc, rules))
                << shape << " " << depth;
        }
        EXPECT_GT(read, 0u) << shape;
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

// A link's and an image's "title", and the number an ordered list starts
// at, read as a browser reads them: an integer after white space and a
// sign, whatever follows its digits, in the int32 range; 1 is the number a
// list starts at anyway and is not kept.
TEST(HtmlCodec, ReadsTitlesAndTheStartOfAList) {
    const auto ol = [](std::string_view attrs) { return "<ol " + std::string(attrs) + "><li>a</li></ol>"; };
    const auto list = [](std::string_view props) {
        return "list{" + std::string(props) + "}(item(paragraph(\"a\")))";
    };
    expectReads({
        {"<p><a href=u title=\"T &amp; &quot;q&quot;\">l</a></p>",
         "paragraph(link{href=\"u\",title=\"T & \"q\"\"}(\"l\"))"},
        {"<p><a TITLE=first title=second>l</a></p>", "paragraph(link{title=\"first\"}(\"l\"))"},
        {"<p><a title=\"\">l</a></p>", "paragraph(link{title=\"\"}(\"l\"))"},
        // A link made when its first content comes keeps its title too.
        {"<a href=u title=t><b>x</b></a><h2>T</h2>",
         "paragraph(link{href=\"u\",title=\"t\"}(strong(\"x\"))) heading{level=2}(\"T\")"},
        {"<p><img src=s alt=a title=\"Big &lt;one&gt;\"></p>",
         "paragraph(image{alt=\"a\",src=\"s\",title=\"Big <one>\"})"},
        {"<img title=t>", "paragraph(image{title=\"t\"})"},
        {ol("start=5"), list("ordered=true,start=5")},
        {ol("START='0'"), list("ordered=true,start=0")},
        {ol("start=\" \t\n-3\""), list("ordered=true,start=-3")},
        {ol("start=+7"), list("ordered=true,start=7")},
        {ol("start=12th"), list("ordered=true,start=12")},
        {ol("start=007"), list("ordered=true,start=7")},
        {ol("start=2147483647"), list("ordered=true,start=2147483647")},
        {ol("start=-2147483648"), list("ordered=true,start=-2147483648")},
        {ol("start=5 start=6"), list("ordered=true,start=5")},
        {ol("start=1"), list("ordered=true")},
        {ol("start=+01"), list("ordered=true")},
        {ol("start=2147483648"), list("ordered=true")},
        {ol("start=-2147483649"), list("ordered=true")},
        {ol("start=99999999999999999999999"), list("ordered=true")},
        {ol("start=abc"), list("ordered=true")},
        {ol("start=\"\""), list("ordered=true")},
        {ol("start=-"), list("ordered=true")},
        {ol("start=\"\v5\""), list("ordered=true")},  // a vertical tab is no HTML white space
        {ol("start=\"- 5\""), list("ordered=true")},
        {"<ul start=5><li>a</li></ul>", list("ordered=false")},
    });
}

TEST(HtmlCodec, WritesTitlesTheStartOfAListAndInlineRawHtml) {
    Builder b;
    const Path p = b.append(kDoc, "paragraph");
    const Path a = b.append(p, "link");
    b.setStr(a, "href", "u");
    b.setStr(a, "title", "a \"b\" & <c> 'd'");
    b.setStr(b.append(a, "text"), "text", "l");
    const Path untitled = b.append(p, "link");
    b.setStr(untitled, "href", "v");
    b.setStr(untitled, "title", "");
    const Path img = b.append(p, "image");
    b.setStr(img, "src", "i.png");
    b.setStr(img, "title", "T&");
    b.setStr(b.append(p, "text"), "text", "a ");
    b.setStr(b.append(p, "rawHtml"), "text", "<kbd>");
    b.setStr(b.append(p, "text"), "text", "Ctrl & C");
    b.setStr(b.append(p, "rawHtml"), "text", "</kbd>");
    b.setStr(b.append(p, "rawHtml"), "text", "");
    const Path h = b.append(kDoc, "heading");
    b.setStr(b.append(b.append(h, "emphasis"), "rawHtml"), "text", "<sub>2</sub>");
    const Path cell = b.append(b.append(b.append(kDoc, "table"), "tablerow"), "tablecell");
    b.setStr(b.append(cell, "rawHtml"), "text", "a<br>b");
    struct Start {
        std::optional<Value> v;
        bool ordered;
        std::string_view tag;
    };
    const float threeF = 3.0f;
    const Start starts[] = {
        {rawScalar(DType::Int32, bytesOf({int32_t{5}})), true, "<ol start=\"5\">"},
        {rawScalar(DType::Int32, bytesOf({int32_t{0}})), true, "<ol start=\"0\">"},
        {rawScalar(DType::Int32, bytesOf({int32_t{-2}})), true, "<ol start=\"-2\">"},
        {rawScalar(DType::Float32, bytesOf({threeF})), true, "<ol start=\"3\">"},
        {Value(int64_t{9}), true, "<ol start=\"9\">"},
        {rawScalar(DType::Int32, bytesOf({int32_t{1}})), true, "<ol>"},
        {Value(2.5), true, "<ol>"},
        {Value(int64_t{1} << 40), true, "<ol>"},
        {Value(std::string("5")), true, "<ol>"},
        {std::nullopt, true, "<ol>"},
        {rawScalar(DType::Int32, bytesOf({int32_t{5}})), false, "<ul>"},
    };
    std::string lists;
    for (const Start& s : starts) {
        const Path l = b.append(kDoc, "list");
        b.setBool(l, "ordered", s.ordered);
        if (s.v) b.put(l, "start", *s.v);
        b.append(b.append(l, "item"), "paragraph");
        const std::string tag(s.tag);
        lists += tag + "\n  <li>\n    <p></p>\n  </li>\n</" + tag.substr(1, 2) + ">\n";
    }
    EXPECT_EQ(write(b.doc),
              "<p><a href=\"u\" title=\"a &quot;b&quot; &amp; &lt;c> 'd'\">l</a><a href=\"v\"></a>"
              "<img src=\"i.png\" alt=\"\" title=\"T&amp;\">a <kbd>Ctrl &amp; C</kbd></p>\n"
              "<h1><em><sub>2</sub></em></h1>\n"
              "<table>\n  <tbody>\n    <tr><td>a<br>b</td></tr>\n  </tbody>\n</table>\n" +
                  lists);
    // Read back, the markup of inline rawHtml is read as any other.
    const std::string readBack =
              "paragraph(link{href=\"u\",title=\"a \"b\" & <c> 'd'\"}(\"l\") link{href=\"v\"} "
              "image{alt=\"\",src=\"i.png\",title=\"T&\"} \"a \" \"Ctrl & C\") heading{level=1}(emphasis(\"2\")) "
              "table(tablerow(tablecell(\"a\" linebreak \"b\")))";
    EXPECT_EQ(read(write(b.doc)).substr(0, readBack.size()), readBack);
}

TEST(HtmlCodec, RoundTripsTitlesAndStarts) {
    const Rewrite cases[] = {
        {"<p><a href=u title='say \"hi\" &amp; <go>'>l</a> <img src=s alt=a title=t></p>",
         "<p><a href=\"u\" title=\"say &quot;hi&quot; &amp; &lt;go>\">l</a> "
         "<img src=\"s\" alt=\"a\" title=\"t\"></p>\n"},
        {"<p><a title=\"\">l</a></p>", "<p><a href=\"\">l</a></p>\n"},
        {"<ol start=\" 05x\"><li>a</li></ol><ol start=1><li>b</li></ol><ol start=-4><li>c</li></ol>",
         "<ol start=\"5\">\n  <li>a</li>\n</ol>\n<ol>\n  <li>b</li>\n</ol>\n<ol start=\"-4\">\n  <li>c</li>\n</ol>\n"},
        {"<ul><li>a<ol start=3><li>b</li></ol></li></ul>",
         "<ul>\n  <li>\n    <p>a</p>\n    <ol start=\"3\">\n      <li>b</li>\n    </ol>\n  </li>\n</ul>\n"},
    };
    for (const Rewrite& c : cases) EXPECT_EQ(roundTrip(c.html), c.written) << c.html;
}

// A block boundary inside content that holds inline elements only (a
// heading's, a cell's, a term's, a caption's, inline code's there) keeps
// the words on both sides apart with one blank, where no white space, line
// break or edge of the content already does; written back and read again
// the words stay apart.
TEST(HtmlCodec, BlocksInsideInlineOnlyContentKeepWordsApart) {
    expectReadsKeepingText({
        {"<table><tr><td><h1>Title</h1><p>Para</p></td></tr></table>",
         "table(tablerow(tablecell(\"Title\" \" \" \"Para\")))"},
        {"<h1>Hello<div>World</div></h1>", "heading{level=1}(\"Hello\" \" \" \"World\")"},
        {"<h1>a<div>b</div>c</h1>", "heading{level=1}(\"a\" \" \" \"b\" \" \" \"c\")"},
        {"<h2>a<p>b</p><ul><li>c<li>d</ul><hr>e<blockquote>f</blockquote></h2>",
         "heading{level=2}(\"a\" \" \" \"b\" \" \" \"c\" \" \" \"d\" \" \" \"e\" \" \" \"f\")"},
        // White space, a line break or an edge of the content already there.
        {"<h1>a <div>b</div>\nc</h1>", "heading{level=1}(\"a \" \"b\" \"\nc\")"},
        {"<h1>a<div> b </div>c</h1>", "heading{level=1}(\"a\" \" b \" \"c\")"},
        {"<h1><div>a</div></h1>", "heading{level=1}(\"a\")"},
        {"<h1>a<div></div></h1>", "heading{level=1}(\"a\")"},
        {"<h1><span></span><div>a</div></h1>", "heading{level=1}(\"a\")"},
        {"<h1>a<br><div>b</div>c</h1>", "heading{level=1}(\"a\" linebreak \"b\" \" \" \"c\")"},
        {"<h1>a<div><br>b</div></h1>", "heading{level=1}(\"a\" linebreak \"b\")"},
        // Spans, images and code on either side.
        {"<h1><b>a</b><div><i>b</i></div></h1>", "heading{level=1}(strong(\"a\") \" \" emphasis(\"b\"))"},
        {"<h1>a<div><i> b</i></div></h1>", "heading{level=1}(\"a\" emphasis(\" b\"))"},
        {"<h1><b>a<div>b</div></b></h1>", "heading{level=1}(strong(\"a\" \" \" \"b\"))"},
        {"<h1><a href=u>a</a><p><img src=i></p></h1>",
         "heading{level=1}(link{href=\"u\"}(\"a\") \" \" image{src=\"i\"})"},
        {"<h1>a<div><code>b</code></div><code>c </code><div>d</div></h1>",
         "heading{level=1}(\"a\" \" \" code{text=\"b\"} \" \" code{text=\"c \"} \"d\")"},
        {"<h1><code>a<div>b</div>c<p> d</p></code></h1>", "heading{level=1}(code{text=\"a b c d\"})"},
        {"<p><code>a<br>b</code></p>", "paragraph(code{text=\"a b\"})"},
        // Only an end tag that ends an open level is a boundary (and a
        // "</p>", which HTML reads as an empty paragraph).
        {"<h1>a</div>b</h1>", "heading{level=1}(\"a\" \"b\")"},
        {"<h1>a</p>b</h1>", "heading{level=1}(\"a\" \" \" \"b\")"},
        {"<h1>a<div/>b</h1>", "heading{level=1}(\"a\" \" \" \"b\")"},
        // Terms, captions, table captions, and text after a term.
        {"<dl><dt>a<p>b</p></dt><dd>d</dd></dl>",
         "definitionList(term(\"a\" \" \" \"b\") definition(paragraph(\"d\")))"},
        {"<dl><dt>t </dt>y<dt>u</dt><br>z</dl>", "definitionList(term(\"t \" \"y\") term(\"u\" \" \" \"z\"))"},
        {"<figure><figcaption>a<div>b</div></figcaption></figure>", "figure(caption(\"a\" \" \" \"b\"))"},
        {"<table><caption>a<div>b</div></caption><tr><td>c</td></tr></table>",
         "paragraph(\"a\" \" \" \"b\") table(tablerow(tablecell(\"c\")))"},
        {"<table><tr><td>a</td></tr>x<caption>c</caption>y</table>",
         "table(tablerow(tablecell(\"a\")) tablerow(tablecell(\"x\" \" \" \"c\" \" \" \"y\")))"},
        // The end of the content drops the blank asked for: none in the next.
        {"<table><tr><td>a<div></td><td>b</td></tr></table>", "table(tablerow(tablecell(\"a\") tablecell(\"b\")))"},
        {"<h1>a<div></h1><h2>b</h2>", "heading{level=1}(\"a\") heading{level=2}(\"b\")"},
    });
    // Written back and read again, the words stay apart.
    const Rewrite cases[] = {
        {"<table><tr><td><h1>Title</h1><p>Para</p></td></tr></table>",
         "<table>\n  <tbody>\n    <tr><td>Title Para</td></tr>\n  </tbody>\n</table>\n"},
        {"<h1>Hello<div>World</div></h1>", "<h1>Hello World</h1>\n"},
        {"<h2><code>a<div>b</div></code><div>c</div></h2>", "<h2><code>a b</code> c</h2>\n"},
        {"<dl><dt>t</dt>u</dl>", "<dl>\n  <dt>t u</dt>\n</dl>\n"},
    };
    for (const Rewrite& c : cases) EXPECT_EQ(roundTrip(c.html), c.written) << c.html;
}

}  // namespace
