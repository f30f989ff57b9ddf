#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/codecs/FileCodecs.h"
#include "core/codecs/SvgCodec.h"
#include "core/model/Document.h"
#include "core/model/Value.h"
#include "tests/support/DocumentOutline.h"
#include "tests/support/MarkupTree.h"

namespace {

using skelvane::CodecImpl;
using skelvane::Document;
using skelvane::ParseError;
using skelvane::Path;
using skelvane::Value;
using skelvane::codecs::kMaxSvgDepth;
using skelvane::codecs::kTextType;
using skelvane::codecs::SvgCodec;
using skelvane::test::outline;

const SvgCodec codec;

using Lines = std::vector<std::string>;

Document decode(const std::string& text) {
    ParseError error{7, 7, "untouched"};
    std::optional<Document> doc = codec.decode(text, &error);
    EXPECT_TRUE(doc.has_value()) << text << ": " << error.message;
    EXPECT_EQ(error.message, "untouched");  // a success leaves it alone
    return doc.value_or(Document());
}

// The message of a failed decode.
std::string failure(const std::string& text) {
    ParseError error{7, 7, ""};
    std::optional<Document> doc = codec.decode(text, &error);
    EXPECT_FALSE(doc.has_value()) << text;
    EXPECT_EQ(error.line, 0u);
    EXPECT_EQ(error.column, 0u);
    EXPECT_FALSE(codec.decode(text, nullptr).has_value());  // no error to fill
    return error.message;
}

std::string encode(const Document& doc) {
    std::optional<std::string> text = codec.encode(doc);
    EXPECT_TRUE(text.has_value());
    return text.value_or("<none>");
}

std::string reencode(const std::string& text) { return encode(decode(text)); }

TEST(SvgCodec, NameAndInterface) {
    const std::unique_ptr<CodecImpl> c = std::make_unique<SvgCodec>();
    EXPECT_EQ(c->name(), "svg");
    EXPECT_EQ(kTextType, "#text");
}

TEST(SvgCodec, WorkedExample) {
    const std::string input =
        "<svg width=\"10\" height=\"5\">\n  <g id=\"a\"><rect y=\"2\" x=\"1\"/></g>\n  <text>a &lt; b</text>\n</svg>";
    const Document doc = decode(input);
    EXPECT_EQ(outline(doc), (Lines{
                                "/svg svg height=\"5\" width=\"10\"",
                                "/svg/0 g id=\"a\"",
                                "/svg/0/0 rect x=\"1\" y=\"2\"",
                                "/svg/1 text",
                                "/svg/1/0 #text text=\"a < b\"",
                            }));
    EXPECT_EQ(encode(doc), "<svg height=\"5\" width=\"10\"><g id=\"a\"><rect x=\"1\" y=\"2\"/></g><text>a &lt; b</text></svg>");
    // The document indexes what it holds: lookups and child lists work.
    ASSERT_NE(doc.element(Path("/svg/0/0")), nullptr);
    EXPECT_EQ(doc.children(Path("/svg")).size(), 2u);
    EXPECT_NE(doc.r().elements[0].id, 0u);
}

TEST(SvgCodec, DecodesTrees) {
    struct Case {
        std::string input;
        Lines elements;
    };
    const Case cases[] = {
        {"<svg/>", {"/svg svg"}},
        {"<svg></svg>", {"/svg svg"}},
        {"</a>", {"/svg a"}},  // a lone closing tag is a root too
        {"<SVG/>", {"/svg SVG"}},
        {"<svg:svg/>", {"/svg svg:svg"}},
        // The closing tag of the root closes what is still open inside it.
        {"<svg><g></svg>", {"/svg svg", "/svg/0 g"}},
        {"<a><b><c></b><d/></a>", {"/svg a", "/svg/0 b", "/svg/0/0 c", "/svg/1 d"}},
        // A closing tag that matches no open element is ignored: nothing after it is lost.
        {"<svg></g><rect/></svg>", {"/svg svg", "/svg/0 rect"}},
        {"<svg><g></x>t</g></svg>", {"/svg svg", "/svg/0 g", "/svg/0/0 #text text=\"t\""}},
        // Prefixed names stay as written.
        {"<svg:rect xlink:href=\"#p\"/>", {"/svg svg:rect xlink:href=\"#p\""}},
        // Text keeps its blank space; blank runs give nothing, also after decoding.
        {"<t>  x  </t>", {"/svg t", "/svg/0 #text text=\"  x  \""}},
        {"<t> \n\t\v\f\r </t>", {"/svg t"}},
        {"<t>&#32;</t>", {"/svg t"}},
        // Text and elements share one numbering.
        {"<p>a<b/>c</p>", {"/svg p", "/svg/0 #text text=\"a\"", "/svg/1 b", "/svg/2 #text text=\"c\""}},
        // Text before the root is not kept; blank text after it is fine.
        {"junk<svg/>\n", {"/svg svg"}},
        // Comments end at "-->" and vanish, whatever they hold; declarations vanish.
        {"<t><!-- a > b --></t>", {"/svg t"}},
        {"<svg><!--<rect/>--><g/></svg>", {"/svg svg", "/svg/0 g"}},
        {"<svg><!-- a -- > --><g/><!----></svg>", {"/svg svg", "/svg/0 g"}},
        // CDATA content is text, taken as it stands: no references, no tags.
        {"<t><![CDATA[x]]></t>", {"/svg t", "/svg/0 #text text=\"x\""}},
        {"<style><![CDATA[a > b & c { fill: red } &amp; <g/>]]></style>",
         {"/svg style", "/svg/0 #text text=\"a > b & c { fill: red } &amp; <g/>\""}},
        {"<t>a<![CDATA[ ]]>b<![CDATA[]]></t>", {"/svg t", "/svg/0 #text text=\"a\"", "/svg/1 #text text=\"b\""}},
        {"<?xml version=\"1.0\"?><!DOCTYPE svg><svg/>", {"/svg svg"}},
        // Entities in text and values are decoded once; unknown ones stay; names are never decoded.
        {"<t a=\"&amp;lt;\">&#65;&#x42;&nbsp;</t>", {"/svg t a=\"&lt;\"", "/svg/0 #text text=\"AB&nbsp;\""}},
        {"<a&amp;b c&amp;=\"1\"/>", {"/svg a&amp;b c&amp;=\"1\""}},
        // A stray '<' starts a tag; a '<' at the end opens an element without a name.
        {"<t>a < b</t></t>", {"/svg t", "/svg/0 #text text=\"a \"", "/svg/1  b<=\"\" t=\"\""}},
    };
    for (const Case& c : cases) EXPECT_EQ(outline(decode(c.input)), c.elements) << c.input;
}

TEST(SvgCodec, AttributeForms) {
    struct Case {
        std::string tag;
        std::string root;
    };
    const Case cases[] = {
        {"<e a='v'/>", "/svg e a=\"v\""},
        {"<e a=\"v\"/>", "/svg e a=\"v\""},
        {"<e a=v/>", "/svg e a=\"v\""},
        {"<e a \t= \n\"v\"/>", "/svg e a=\"v\""},
        {"<e a/>", "/svg e a=\"\""},
        {"<e a=\"1\" a=\"2\"/>", "/svg e a=\"2\""},          // the last one wins
        {"<e a=\"x>y\"/>", "/svg e a=\"x>y\""},             // '>' inside quotes
        {"<e a=/x>", "/svg e a=\"\" x=\"\""},               // the '/' ends the value and self-closes
        {"<e a='it\"s'/>", "/svg e a=\"it\"s\""},
        {"<e =\"v\" b/>", "/svg e b=\"\""},                   // a pair without a name is dropped
        {"<e/ a=\"1\">", "/svg e a=\"1\""},                  // '/' anywhere marks self-closing
        {"<e a=\"x\" /", "/svg e a=\"x\""},                 // cut off: the tag still counts
    };
    for (const Case& c : cases) EXPECT_EQ(outline(decode(c.tag)), Lines{c.root}) << c.tag;
}

TEST(SvgCodec, Failures) {
    struct Case {
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {"", "no root element"},
        {"just text", "no root element"},
        {"<!-- only a comment --><?pi?>", "no root element"},
        {"<!-- never closed", "no root element"},
        {"<svg><g>", "unterminated element (missing </svg>)"},
        {"<svg>", "unterminated element (missing </svg>)"},
        {"<Root a=\"1\"><b></b>", "unterminated element (missing </Root>)"},
        {"<", "unterminated element (missing </>)"},
        {"<svg><!-- never closed </svg>", "unterminated element (missing </svg>)"},
        {"<svg><!-- > --</svg>", "unterminated element (missing </svg>)"},
        {"<svg><![CDATA[ never closed ]]</svg>", "unterminated element (missing </svg>)"},
        {"<svg/><![CDATA[x]]>", "content after the root element"},
        // What follows the root cannot be kept, so it is refused, not dropped.
        {"<svg/><evil/>", "content after the root element"},
        {"<svg></svg><evil>", "content after the root element"},
        {"<svg></svg>tail", "content after the root element"},
        {"</a><b/>", "content after the root element"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.input), c.message) << c.input;
    // Closing tags, comments and blank text after the root lose nothing.
    EXPECT_EQ(reencode("<svg></svg></svg><!-- c -->\n \r\n"), "<svg/>");
    EXPECT_EQ(reencode("<svg></svg><!-- a > b -->"), "<svg/>");
    EXPECT_EQ(reencode("<svg></svg>\n<![CDATA[ \n]]>"), "<svg/>");
}

// The text of `depth` nested elements "g".
std::string chain(size_t depth) {
    std::string s;
    for (size_t i = 1; i < depth; ++i) s += "<g>";
    s += "<g/>";
    for (size_t i = 1; i < depth; ++i) s += "</g>";
    return s;
}

TEST(SvgCodec, NestingIsBounded) {
    const auto nested = [](size_t depth) {
        std::string s;
        for (size_t i = 0; i < depth; ++i) s += "<g>";
        for (size_t i = 0; i < depth; ++i) s += "</g>";
        return s;
    };
    const Document deepest = decode(nested(kMaxSvgDepth));
    EXPECT_EQ(deepest.r().elements.size(), kMaxSvgDepth);
    EXPECT_TRUE(encode(deepest) == chain(kMaxSvgDepth));
    EXPECT_EQ(failure(nested(kMaxSvgDepth + 1)), "elements nested deeper than 512 levels");
    EXPECT_EQ(failure([] { std::string s; for (int i = 0; i < 1000000; ++i) s += "<g>"; return s; }()), "elements nested deeper than 512 levels");
    // A self-closing element one level too deep counts as well.
    EXPECT_EQ(failure(std::string(nested(kMaxSvgDepth)).insert(kMaxSvgDepth * 3, "<r/>")),
              "elements nested deeper than 512 levels");
}

TEST(SvgCodec, EncodesDeepDocumentsWithoutRecursion) {
    // Documents built by other means may nest deeper than reading allows.
    Document doc;
    Path p("/svg");
    doc.append(p, "g");
    const size_t depth = 1500;
    for (size_t i = 1; i < depth; ++i) {
        p = p.child("0");
        doc.append(p, "g");
    }
    EXPECT_TRUE(encode(doc) == chain(depth));
}

TEST(SvgCodec, RoundTrips) {
    struct Case {
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"<svg/>", "<svg/>"},
        {"<svg></svg>", "<svg/>"},
        {"<svg b='2' a=\"1\"/>", "<svg a=\"1\" b=\"2\"/>"},  // attributes sorted by name
        {"<?xml version=\"1.0\"?>\n<svg>\n  <!-- c -->\n  <g/>\n</svg>\n", "<svg><g/></svg>"},
        // Text escapes '&', '<' and '>'; values '&', '"' and '<', never '>' or the apostrophe.
        {"<t a=\"&amp;&quot;&lt;&gt;'\">&amp;&lt;&gt;\"'</t>", "<t a=\"&amp;&quot;&lt;>'\">&amp;&lt;&gt;\"'</t>"},
        {"<a>x<b>y</b>z</a>", "<a>x<b>y</b>z</a>"},
        // CDATA text is escaped when written.
        {"<style><![CDATA[a<b && c>d]]></style>", "<style>a&lt;b &amp;&amp; c&gt;d</style>"},
    };
    for (const Case& c : cases) EXPECT_EQ(reencode(c.input), c.output) << c.input;
}

TEST(SvgCodec, EncodesPropertiesAndTextElements) {
    Document doc;
    doc.append(Path("/svg"), "svg").set("n", Value(2.5));  // not a string: an empty value
    doc.append(Path("/svg/0"), kTextType);                 // no "text": writes nothing
    doc.append(Path("/svg/1"), "desc").set("text", Value("attr"));
    auto t = doc.append(Path("/svg/2"), kTextType);
    t.set("text", Value("a&b"));
    t.set("other", Value("ignored"));
    doc.append(Path("/svg/2/0"), "child");  // children of text are not written
    EXPECT_EQ(encode(doc), "<svg n=\"\"><desc text=\"attr\"/>a&amp;b</svg>");

    // Children that write nothing leave an element empty, as it reads back.
    Document quiet;
    quiet.append(Path("/svg"), "svg");
    quiet.append(Path("/svg/0"), kTextType);
    quiet.append(Path("/svg/1"), kTextType).set("text", Value(""));
    EXPECT_EQ(encode(quiet), "<svg/>");
    EXPECT_EQ(reencode("<svg><#text/><g><#text a=\"1\"/></g></svg>"), "<svg><g/></svg>");
}

TEST(SvgCodec, RefusesWhatCannotBeWritten) {
    EXPECT_FALSE(codec.encode(Document()).has_value());
    Document other;
    other.append(Path("/document"), "svg");
    EXPECT_FALSE(codec.encode(other).has_value());
    // A root that is a text run would leave no root element.
    EXPECT_FALSE(codec.encode(decode("<#text a=\"1\"/>")).has_value());

    // Element types and property names that are not XML names would change
    // the markup (or make none): such documents are not written.
    const std::vector<std::string> badNames = {"g onload=\"alert(1)\"", "", "1g", "a>b", "a/b", "-x", "a b", "a\"b"};
    for (const std::string& bad : badNames) {
        Document typed;
        typed.append(Path("/svg"), "svg");
        typed.append(Path("/svg/0"), bad);
        EXPECT_FALSE(codec.encode(typed).has_value()) << bad;
        Document named;
        named.append(Path("/svg"), "svg");
        named.element(Path("/svg"))->properties.insert_or_assign(bad, skelvane::Property{Value("v"), {}, {}});
        EXPECT_FALSE(codec.encode(named).has_value()) << bad;
    }
    const std::vector<std::string> goodNames = {"a", "_a", "svg:rect", "x-1.2", "\xC3\xA9t\xC3\xA9", "xmlns:xlink"};
    for (const std::string& good : goodNames) {
        Document doc;
        doc.append(Path("/svg"), good).set("v", Value("1"));
        doc.element(Path("/svg"))->properties.insert_or_assign(good, skelvane::Property{Value("v"), {}, {}});
        EXPECT_TRUE(codec.encode(doc).has_value()) << good;
    }
}

// Decoding, encoding and decoding again gives the same tree (apart from
// what the writer cannot tell apart: adjacent texts, which read back as
// one), and the second encoding is the first.
TEST(SvgCodec, RoundTripsFixtureDocuments) {
    const std::string fixtures[] = {
        "<?xml version=\"1.0\"?>\n<!DOCTYPE svg>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\">\n"
        "  <!-- <rect width=\"8\"/> was here -->\n  <g id=\"a\"><circle r=\"1\"/></g>\n</svg>\n<!-- a > b -->\n",
        "<svg><style type=\"text/css\"><![CDATA[\n  rect > g { fill: #f00 } /* & */\n]]></style></svg>",
        "<svg><text>a<!-- x -->b<![CDATA[<c>]]>d &amp; e</text><text>&#32;<![CDATA[ ]]></text></svg>",
        "<svg><a xlink:href=\"x?a=1&amp;b=&quot;2&quot;\" title='it&apos;s'>k</a></svg>",
        "<svg><g><g><rect/></g></svg>",
        "<svg></g><rect/></svg>",
        "</a>",
    };
    const auto& rules = skelvane::test::kXmlRules;
    const Path root("/svg");
    for (const std::string& in : fixtures) {
        const Document d1 = decode(in);
        const std::string x1 = encode(d1);
        const Document d2 = decode(x1);
        EXPECT_EQ(skelvane::test::markupTree(d2, root, rules), skelvane::test::markupTree(d1, root, rules))
            << in << "\n" << x1;
        EXPECT_EQ(encode(d2), x1) << in;
    }
    // The style sheet survives whole.
    EXPECT_EQ(reencode(fixtures[1]),
              "<svg><style type=\"text/css\">\n  rect &gt; g { fill: #f00 } /* &amp; */\n</style></svg>");
}

}  // namespace
