// HTML's named character references, and the decoding of references in
// what the HTML reader takes in.

#include "core/codecs/HtmlEntities.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/HtmlCodec.h"
#include "core/codecs/XmlText.h"
#include "core/model/Document.h"

namespace skelvane::codecs::html {
namespace {

std::string decodeHtml(std::string_view text) {
    std::string out = "[";  // what was there before is kept
    appendDecodedHtml(out, text);
    EXPECT_EQ(out.substr(0, 1), "[");
    return out.substr(1);
}

TEST(HtmlEntities, NamedReferences) {
    const struct {
        std::string_view name;
        std::string_view text;
    } cases[] = {
        {"copy", "\xC2\xA9"},
        {"nbsp", "\xC2\xA0"},
        {"amp", "&"},
        {"lt", "<"},
        {"quot", "\""},
        {"apos", "'"},
        {"AMP", "&"},
        {"AElig", "\xC3\x86"},  // the first name in byte order
        {"zwnj", "\xE2\x80\x8C"},  // the last
        {"eacute", "\xC3\xA9"},
        {"Eacute", "\xC3\x89"},  // names are case-sensitive
        {"Tab", "\t"},
        {"NewLine", "\n"},
        {"Afr", "\xF0\x9D\x94\x84"},  // outside the basic plane
        // Two code points, both kept.
        {"NotEqualTilde", "\xE2\x89\x82\xCC\xB8"},
        {"nvlt", "<\xE2\x83\x92"},
        // The longest name.
        {"CounterClockwiseContourIntegral", "\xE2\x88\xB3"},
        // Not in the table.
        {"", ""},
        {"bogus", ""},
        {"EACUTE", ""},
        {"copy;", ""},
        {"cop", ""},
        {"copyx", ""},
        {"CounterClockwiseContourIntegralx", ""},
        {"#169", ""},
        {std::string_view("copy\0", 5), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(namedReference(c.name), c.text) << c.name;
}

TEST(HtmlEntities, DecodesText) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"", ""},
        {"plain words", "plain words"},
        {"&copy; &nbsp; &hellip; &para; &eacute; &mdash;",
         "\xC2\xA9 \xC2\xA0 \xE2\x80\xA6 \xC2\xB6 \xC3\xA9 \xE2\x80\x94"},
        {"&lt;b&gt; &amp; &quot;&apos;", "<b> & \"'"},
        {"x&NotEqualTilde;y", "x\xE2\x89\x82\xCC\xB8y"},
        {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
        // Unknown names stay as written; the older names are read without
        // their ";" too.
        {"&bogus;", "&bogus;"},
        {"&copy", "\xC2\xA9"},
        {"&copy 2024", "\xC2\xA9 2024"},
        {"&copy=1&amp;b", "\xC2\xA9=1&b"},
        {"&HELLIP;", "&HELLIP;"},
        {"&CounterClockwiseContourIntegralx;", "&CounterClockwiseContourIntegralx;"},
        {"&;", "&;"},
        {"&", "&"},
        {"a & b", "a & b"},
        {"&&copy;", "&\xC2\xA9"},
        {"&co&copy;", "&co\xC2\xA9"},
        // A name is letters and digits: what stands between "&" and a later
        // ";" is no name, and the references in it are read.
        {"AT&T &copy;", "AT&T \xC2\xA9"},
        {"Q&A: &sect;.", "Q&A: \xC2\xA7."},
        {"&a b;", "&a b;"},
        // One pass: a decoded "&" starts nothing.
        {"&amp;copy;", "&copy;"},
        {"&amp;&amp;", "&&"},
        // Numeric references.
        {"&#169;&#xA9;&#XA9;", "\xC2\xA9\xC2\xA9\xC2\xA9"},
        {"&#0;", "\xEF\xBF\xBD"},
        {"&#;", "&#;"},
        {"&#xD800;", "\xEF\xBF\xBD"},
        {"&#x110000;", "\xEF\xBF\xBD"},
        {"&#65", "A"},
        {"\xC3\xA9&eacute;\xE2\x82\xAC", "\xC3\xA9\xC3\xA9\xE2\x82\xAC"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeHtml(c.in), c.out) << c.in;
}

// Numeric references as HTML reads them: the digits end at the first byte
// that is no digit, and what follows is text; without a digit nothing is
// read. 0, surrogates and values past U+10FFFF give U+FFFD, 0x80 to 0x9F
// windows-1252's characters. The XML decoder keeps its own reading.
TEST(HtmlEntities, NumericReferencesReadAsHtml) {
    const std::string_view kReplacement = "\xEF\xBF\xBD";
    const struct {
        std::string_view in;
        std::string_view html;
        std::string_view xml;
    } cases[] = {
        {"&#65;", "A", "A"},
        {"&#x41;", "A", "A"},
        {"&#65abc;", "Aabc;", "A"},
        {"&#x41g;", "Ag;", "A"},
        {"&#38 &copy;", "& \xC2\xA9", "&"},
        {"&# 65;", "&# 65;", "A"},
        {"&#+65;", "&#+65;", "A"},
        {"&#-1;", "&#-1;", "&#-1;"},
        {"&#99999999;", kReplacement, "&#99999999;"},
        {"&#xFFFFFFF;", kReplacement, "&#xFFFFFFF;"},
        {"&#1234567890;", kReplacement, "&#1234567890;"},
        {"&#12345678;x", "\xEF\xBF\xBDx", "&#12345678;x"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"&#1114112;", kReplacement, "&#1114112;"},
        {"&#x1F600;", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"&#xDFFF;", kReplacement, "&#xDFFF;"},
        {"&#55296;", kReplacement, "&#55296;"},
        {"&#0;", kReplacement, "&#0;"},
        {"&#x0000;", kReplacement, "&#x0000;"},
        {"&#", "&#", "&#"},
        {"&#x", "&#x", "&#x"},
        {"&#x;", "&#x;", "&#x;"},
        {"&#xg;", "&#xg;", "&#xg;"},
        {"a&#65;&#66;b", "aABb", "aABb"},
        {"&#65&#66", "AB", "&#65&#66"},
        {"&#000000000065;", "A", "&#000000000065;"},
        {"&#x000000000041;", "A", "&#x000000000041;"},
        // 0x80 to 0x9F: windows-1252's characters; its five gaps stay.
        {"&#150;", "\xE2\x80\x93", "\xC2\x96"},
        {"&#x80;", "\xE2\x82\xAC", "\xC2\x80"},
        {"&#x9F;", "\xC5\xB8", "\xC2\x9F"},
        {"&#x81;&#x8D;&#x8F;&#x90;&#x9D;", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D",
         "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"&#127;&#160;", "\x7F\xC2\xA0", "\x7F\xC2\xA0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeHtml(c.in), c.html) << c.in;
        EXPECT_EQ(xmltext::decodeEntities(c.in), c.xml) << c.in;
    }
}

// The older names are read without their ";", the longest that fits; in an
// attribute value not when "=", a letter or a digit follows them.
TEST(HtmlEntities, NamesWithoutTheirSemicolon) {
    const struct {
        std::string_view in;
        std::string_view text;
        std::string_view attribute;
    } cases[] = {
        {"&copy 2020", "\xC2\xA9 2020", "\xC2\xA9 2020"},
        {"&amp co", "& co", "& co"},
        {"&amp", "&", "&"},
        {"&lt&gt", "<>", "<>"},
        {"&copy2020", "\xC2\xA9" "2020", "&copy2020"},
        {"&ampco", "&co", "&ampco"},
        {"?a=1&copy=2", "?a=1\xC2\xA9=2", "?a=1&copy=2"},
        {"?a=1&amp=2", "?a=1&=2", "?a=1&amp=2"},
        {"&copy;2", "\xC2\xA9" "2", "\xC2\xA9" "2"},
        {"&copy,", "\xC2\xA9,", "\xC2\xA9,"},
        // The longest name that fits: "not", then the rest as text, unless
        // the whole is a name with its ";".
        {"&notin;", "\xE2\x88\x89", "\xE2\x88\x89"},
        {"&notit;", "\xC2\xACit;", "&notit;"},
        {"&not", "\xC2\xAC", "\xC2\xAC"},
        {"&eacute", "\xC3\xA9", "\xC3\xA9"},
        {"&Eacutex", "\xC3\x89x", "&Eacutex"},
        {"&frac12;&frac12 ", "\xC2\xBD\xC2\xBD ", "\xC2\xBD\xC2\xBD "},
        {"&AMP &QUOT &COPY", "& \" \xC2\xA9", "& \" \xC2\xA9"},
        // Only the older names: these need their ";".
        {"&hellip &mdash &apos &Afr", "&hellip &mdash &apos &Afr", "&hellip &mdash &apos &Afr"},
        {"&Copy &cop &c", "&Copy &cop &c", "&Copy &cop &c"},
        {"AT&T", "AT&T", "AT&T"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeHtml(c.in), c.text) << c.in;
        std::string attribute;
        appendDecodedHtml(attribute, c.in, ReferencesIn::Attribute);
        EXPECT_EQ(attribute, c.attribute) << c.in;
    }
    EXPECT_EQ(bareReference("copy"), "\xC2\xA9");
    EXPECT_EQ(bareReference("amp"), "&");
    EXPECT_EQ(bareReference("hellip"), "");
    EXPECT_EQ(bareReference("notin"), "");
    EXPECT_EQ(bareReference(""), "");
}

// The XML decoder keeps its five names and its reach.
TEST(HtmlEntities, XmlDecodingKeepsItsOwnNames) {
    EXPECT_EQ(xmltext::decodeEntities("&copy; &nbsp; &amp;"), "&copy; &nbsp; &");
    EXPECT_EQ(xmltext::decodeEntities("&CounterClockwiseContourIntegral;"), "&CounterClockwiseContourIntegral;");
}

// Long runs of "&" and of names cost each "&" a bounded look-ahead.
TEST(HtmlEntities, LongInputsStayLinear) {
    const std::string amps(1 << 20, '&');
    EXPECT_EQ(decodeHtml(amps), amps);
    std::string names;
    for (int i = 0; i < 30000; ++i) names += "&CounterClockwiseContourIntegralx";
    EXPECT_EQ(decodeHtml(names), names);
    std::string refs, decoded;
    for (int i = 0; i < 100000; ++i) {
        refs += "&hellip;";
        decoded += "\xE2\x80\xA6";
    }
    EXPECT_EQ(decodeHtml(refs), decoded);
    // Digits without end, and names read without their ";".
    EXPECT_EQ(decodeHtml("&#" + std::string(1 << 20, '9') + "x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(decodeHtml("&#x" + std::string(1 << 20, '0') + "41"), "A");
    std::string bare, bareDecoded;
    for (int i = 0; i < 100000; ++i) {
        bare += "&notit&amp";
        bareDecoded += "\xC2\xACit&";
    }
    EXPECT_EQ(decodeHtml(bare), bareDecoded);
}

// The texts of a document in document order, each followed by "|".
void collectTexts(const Document& d, const Path& p, std::string& out) {
    for (const Path& c : d.children(p)) {
        const Element* e = d.element(c);
        if (e->type == "text") {
            if (e->properties.contains("text") && !e->properties.at("text").value.strings.empty())
                out += e->properties.at("text").value.strings[0] + "|";
        }
        collectTexts(d, c, out);
    }
}

std::string textsOf(std::string_view html) {
    const std::optional<Document> d = HtmlCodec().decode(html, nullptr);
    if (!d) return "FAIL";
    std::string out;
    collectTexts(*d, Path("/document"), out);
    return out;
}

// Through the whole reader: references of text and attribute values are
// HTML's; markup other than tags stays out of the text.
TEST(HtmlEntities, HtmlReaderDecodesThem) {
    EXPECT_EQ(textsOf("<p>&copy; 2024 &mdash; &bogus; &copy</p>"), "\xC2\xA9 2024 \xE2\x80\x94 &bogus; \xC2\xA9|");
    EXPECT_EQ(textsOf("<p>&#65abc; &#150; &#+65; &copy 2020 &amp co</p>"), "Aabc; \xE2\x80\x93 &#+65; \xC2\xA9 2020 & co|");
    EXPECT_EQ(textsOf("<p>x <= y and 1<2</p>"), "x <= y and 1<2|");
    EXPECT_EQ(textsOf("<!-- a > b --><p>c</p>"), "c|");
    EXPECT_EQ(textsOf("<style>p > q { }</style><script>if (a<b) x('</p>')</script><p>d</p>"), "d|");
    const std::optional<Document> d =
        HtmlCodec().decode("<p><a href=\"?a=1&copy=2&amp;b&amp co\">l</a></p>", nullptr);
    ASSERT_TRUE(d);
    bool found = false;
    for (const Element& e : d->r().elements) {
        if (e.type != "link") continue;
        found = true;
        EXPECT_EQ(e.properties.at("href").value.strings[0], "?a=1&copy=2&b& co");
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace skelvane::codecs::html
