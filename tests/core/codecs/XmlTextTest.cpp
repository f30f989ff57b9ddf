#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/codecs/XmlText.h"

namespace {

using skelvane::codecs::xmltext::decodeEntities;
using skelvane::codecs::xmltext::escapeAttr;
using skelvane::codecs::xmltext::escapeText;

struct Case {
    std::string_view in;
    std::string_view out;
};

TEST(XmlText, EscapeTextAndAttrNameTheirOwnBytesOnly) {
    const std::string in = "a&b<c>d\"e'f \xC3\xA9";
    EXPECT_EQ(escapeText(in), "a&amp;b&lt;c&gt;d\"e'f \xC3\xA9");
    EXPECT_EQ(escapeAttr(in), "a&amp;b&lt;c>d&quot;e'f \xC3\xA9");
    EXPECT_EQ(escapeText(""), "");
    EXPECT_EQ(escapeAttr("&&"), "&amp;&amp;");
}

TEST(XmlText, DecodeEntitiesNamedAndNumeric) {
    const Case cases[] = {
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"&amp;lt;", "&lt;"},                     // one pass only
        {"AT&T", "AT&T"},                         // no ";" after the "&"
        {"&AMP;&LT;&Quot;", "&AMP;&LT;&Quot;"},   // names are case-sensitive
        {"a&nbsp;b", "a&nbsp;b"},                 // unknown name kept
        {"&;", "&;"},                             // empty name kept
        {"&#65;&#x41;&#X41;", "AAA"},
        {"&#65abc;", "A"},                        // digits stop at the first non-digit
        {"&# 65;", "A"},                          // strtoul skips leading blanks
        {"&#0;&#;&#x;&#xzz;", "&#0;&#;&#x;&#xzz;"},
        {"&#xE9;", "\xC3\xA9"},
        {"&#x20AC;", "\xE2\x82\xAC"},
        {"&#x10000;", "\xF0\x90\x80\x80"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&#127;&#128;", "\x7F\xC2\x80"},
        {"&", "&"},
        {"x&", "x&"},
        // The first ";" 10 bytes after the "&" still closes a reference
        // (9-byte name); 11 bytes away it does not, and the rest is read on.
        {"&#00000065;", "A"},
        {"&#000000065;&lt;", "&#000000065;<"},
        // A reference-like stretch up to the first ";" is kept whole.
        {"&amp &lt;", "&amp &lt;"},
        {"", ""},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeEntities(c.in), c.out) << c.in;
}

TEST(XmlText, DecodeEntitiesKeepsReferencesWithoutUtf8Form) {
    // Surrogates and values beyond U+10FFFF have no valid UTF-8 form: the
    // reference stays as written.
    const std::string_view kept[] = {"&#xD800;", "&#xDFFF;", "&#55296;", "&#x110000;",
                                     "&#xFFFFFFF;", "&#-1;", "&#99999999;"};
    for (std::string_view in : kept) EXPECT_EQ(decodeEntities(in), in) << in;
    EXPECT_EQ(decodeEntities("&#xD7FF;"), "\xED\x9F\xBF");
    EXPECT_EQ(decodeEntities("&#xE000;"), "\xEE\x80\x80");
}

TEST(XmlText, DecodeEntitiesIsLinearOnLongInputs) {
    // Many "&" without a ";": each is looked at within its 10-byte reach only.
    const std::string amps(1 << 20, '&');
    EXPECT_EQ(decodeEntities(amps), amps);
    std::string refs;
    for (int i = 0; i < 100000; ++i) refs += "&lt;";
    EXPECT_EQ(decodeEntities(refs), std::string(100000, '<'));
}

}  // namespace
