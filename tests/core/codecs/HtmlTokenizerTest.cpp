// tokenize(): the tokens of an input, and a list that holds just them.

#include "core/codecs/HtmlTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace skelvane::codecs::html {
namespace {

// The tokens in a compact form, one per entry: the kind's letter (T, O, C,
// S), the name or quoted text, the attributes as name=value, and the span.
std::vector<std::string> describe(const std::vector<Tok>& toks) {
    static constexpr char kKinds[] = {'T', 'O', 'C', 'S'};
    std::vector<std::string> out;
    for (const Tok& t : toks) {
        std::string s(1, kKinds[t.kind]);
        s += t.kind == Tok::Text ? " \"" + t.text + "\"" : " " + t.name;
        for (const auto& [name, value] : t.attributes) s += " " + name + "=" + value;
        s += " " + std::to_string(t.start) + "-" + std::to_string(t.end);
        out.push_back(s);
    }
    return out;
}

TEST(HtmlTokenizer, Tokens) {
    struct Case {
        std::string_view input;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"", {}},
        {"a &amp; b<P Class='x &lt;'>", {"T \"a & b\" 0-9", "O p class=x < 9-27"}},
        {"<br><img src=a.png><x/></p>", {"S br 0-4", "S img src=a.png 4-19", "S x 19-23", "C p 23-27"}},
        // A closing tag keeps no attributes; one without a name is still a tag.
        {"</div id=a>< word>", {"C div 0-11", "O  word= 11-18"}},
        {"<!-- a > b -->c", {"T \" b -->c\" 8-15"}},
        {"x<!-- open", {"T \"x\" 0-1"}},
        {"<a href=\"never closed>t", {"O a href=never closed>t 0-23"}},
        {"<A B = c D>", {"O a b=c d= 0-11"}},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(tokenize(c.input)), c.tokens) << c.input;
}

// The list is allocated at the size it is filled to: a run of "<" is one tag
// that swallows the rest of the input, and holds one token however long.
TEST(HtmlTokenizer, HoldsJustTheTokensRead) {
    const std::string flood(16 << 20, '<');
    const std::vector<Tok> one = tokenize(flood);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.capacity(), 1u);
    EXPECT_EQ(one[0].kind, Tok::Open);
    EXPECT_EQ(one[0].name, "");
    ASSERT_EQ(one[0].attributes.size(), 1u);
    EXPECT_EQ(one[0].attributes[0].first.size(), flood.size() - 1);
    EXPECT_EQ(one[0].end, flood.size());

    std::string page;
    constexpr size_t kParagraphs = 200000;
    for (size_t i = 0; i < kParagraphs; ++i) page += "<p>x</p>\n";
    const std::vector<Tok> toks = tokenize(page);
    ASSERT_EQ(toks.size(), 4 * kParagraphs);
    EXPECT_EQ(toks.capacity(), toks.size());
    EXPECT_EQ(describe({toks.end() - 4, toks.end()}),
              (std::vector<std::string>{"O p 1799991-1799994", "T \"x\" 1799994-1799995", "C p 1799995-1799999",
                                        "T \"\n\" 1799999-1800000"}));
}

}  // namespace
}  // namespace skelvane::codecs::html
