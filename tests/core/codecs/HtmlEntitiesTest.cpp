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
        // Unknown names and names without their ";" stay as written.
        {"&bogus;", "&bogus;"},
        {"&copy", "&copy"},
        {"&copy 2024", "&copy 2024"},
        {"&copy=1&amp;b", "&copy=1&b"},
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
        {"&#0;", "&#0;"},
        {"&#;", "&#;"},
        {"&#xD800;", "&#xD800;"},
        {"&#x110000;", "&#x110000;"},
        {"&#65", "&#65"},
        {"\xC3\xA9&eacute;\xE2\x82\xAC", "\xC3\xA9\xC3\xA9\xE2\x82\xAC"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeHtml(c.in), c.out) << c.in;
}

// Numeric references read as the XML reader reads them, whatever follows.
TEST(HtmlEntities, NumericReferencesReadAsXml) {
    const std::string_view cases[] = {
        "&#65;", "&#x41;", "&#65abc;", "&#38 &copy;", "&# 65;", "&#+65;", "&#-1;", "&#99999999;", "&#xFFFFFFF;",
        "&#1234567890;", "&#12345678;x", "&#x1F600;", "&#xDFFF;", "&#55296;", "&#", "&#x", "&#x;", "a&#65;&#66;b",
    };
    for (std::string_view c : cases) EXPECT_EQ(decodeHtml(c), xmltext::decodeEntities(c)) << c;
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
    EXPECT_EQ(textsOf("<p>&copy; 2024 &mdash; &bogus; &copy</p>"), "\xC2\xA9 2024 \xE2\x80\x94 &bogus; &copy|");
    EXPECT_EQ(textsOf("<p>x <= y and 1<2</p>"), "x <= y and 1<2|");
    EXPECT_EQ(textsOf("<!-- a > b --><p>c</p>"), "c|");
    EXPECT_EQ(textsOf("<style>p > q { }</style><script>if (a<b) x('</p>')</script><p>d</p>"), "d|");
    const std::optional<Document> d = HtmlCodec().decode("<p><a href=\"?a=1&copy=2&amp;b\">l</a></p>", nullptr);
    ASSERT_TRUE(d);
    bool found = false;
    for (const Element& e : d->r().elements) {
        if (e.type != "link") continue;
        found = true;
        EXPECT_EQ(e.properties.at("href").value.strings[0], "?a=1&copy=2&b");
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace skelvane::codecs::html
