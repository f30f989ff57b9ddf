// tokenize(): the tokens of an input, and a list that holds just them.

#include "core/codecs/HtmlTokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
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

// An input and its tokens as describe() gives them.
struct Case {
    std::string_view input;
    std::vector<std::string> tokens;
};

// Each case's tokens, in a list that the count of tokens filled exactly.
void expectTokens(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        const std::vector<Tok> toks = tokenize(c->input);
        EXPECT_EQ(describe(toks), c->tokens) << c->input;
        EXPECT_EQ(toks.capacity(), toks.size()) << c->input;
    }
}

TEST(HtmlTokenizer, Tokens) {
    const Case cases[] = {
        {"", {}},
        {"a &amp; b<P Class='x &lt;'>", {"T \"a & b\" 0-9", "O p class=x < 9-27"}},
        {"<br><img src=a.png><x/></p>", {"S br 0-4", "S img src=a.png 4-19", "S x 19-23", "C p 23-27"}},
        // A closing tag keeps no attributes; a "<" without a name after it
        // is text.
        {"</div id=a>< word>", {"C div 0-11", "T \"< word>\" 11-18"}},
        {"<!-- a > b -->c", {"T \"c\" 14-15"}},
        {"x<!-- open", {"T \"x\" 0-1"}},
        {"<a href=\"never closed>t", {"O a href=never closed>t 0-23"}},
        {"<A B = c D>", {"O a b=c d= 0-11"}},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(tokenize(c.input)), c.tokens) << c.input;
}

// The list is allocated at the size it is filled to: "<a" and a run of "<"
// is one tag that swallows the rest of the input, and holds one token
// however long.
TEST(HtmlTokenizer, HoldsJustTheTokensRead) {
    const std::string flood = "<a" + std::string((16 << 20) - 2, '<');
    const std::vector<Tok> one = tokenize(flood);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.capacity(), 1u);
    EXPECT_EQ(one[0].kind, Tok::Open);
    EXPECT_EQ(one[0].name, "a");
    ASSERT_EQ(one[0].attributes.size(), 1u);
    EXPECT_EQ(one[0].attributes[0].first.size(), flood.size() - 2);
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


// A "<" starts markup only before a letter, "/" and a letter, "!" or "?";
// every other one is part of the text around it.
TEST(HtmlTokenizer, LessThanThatStartsNoTagIsText) {
    const Case cases[] = {
        {"<p>x <= y and 1<2</p>", {"O p 0-3", "T \"x <= y and 1<2\" 3-17", "C p 17-21"}},
        {"<pre>a <- b</pre>", {"O pre 0-5", "T \"a <- b\" 5-11", "C pre 11-17"}},
        {"zpipe < foo.txt > foo.txt.z", {"T \"zpipe < foo.txt > foo.txt.z\" 0-27"}},
        {"a<", {"T \"a<\" 0-2"}},
        {"<", {"T \"<\" 0-1"}},
        {"<3 u", {"T \"<3 u\" 0-4"}},
        {"a </ x> b", {"T \"a </ x> b\" 0-9"}},
        {"</>", {"T \"</>\" 0-3"}},
        {"</", {"T \"</\" 0-2"}},
        {"<<p>", {"T \"<\" 0-1", "O p 1-4"}},
        {"1 <\xC3\xA9> 2", {"T \"1 <\xC3\xA9> 2\" 0-8"}},
        // A "<" decoded from a reference starts nothing either.
        {"a <&lt;b", {"T \"a <<b\" 0-8"}},
        // "</" and a letter is a closing tag, "<" and a letter an opening one.
        {"x</b", {"T \"x\" 0-1", "C b 1-4"}},
        {"<Z>", {"O z 0-3"}},
        // "<?" runs to its ">" and is dropped, like "<!".
        {"<?php echo $a > 1; ?>after", {"T \" 1; ?>after\" 15-26"}},
        {"<?xml version=\"1.0\"?><p>", {"O p 21-24"}},
        {"a<?php never closed", {"T \"a\" 0-1"}},
    };
    expectTokens(std::begin(cases), std::end(cases));
}

// A comment runs to the first "-->" (or "--!>") after its "<!--"; other
// "<!" declarations to their first ">".
TEST(HtmlTokenizer, CommentsRunToTheirEnd) {
    const Case cases[] = {
        {"a<!-- x > y -->b", {"T \"a\" 0-1", "T \"b\" 15-16"}},
        {"a<!--[if lte IE 11]><div>Old browser</div><![endif]-->b", {"T \"a\" 0-1", "T \"b\" 54-55"}},
        {"<!-->a", {"T \"a\" 5-6"}},
        {"<!--->a", {"T \"a\" 6-7"}},
        {"<!---->a", {"T \"a\" 7-8"}},
        {"<!--a--->b", {"T \"b\" 9-10"}},
        {"<!-- x --!>a", {"T \"a\" 11-12"}},
        {"<!-- x --!a -- > y -->b", {"T \"b\" 22-23"}},
        {"<!-- <!-- x -->y-->", {"T \"y-->\" 15-19"}},
        // Without its end, a comment takes the rest of the input.
        {"a<!-- x > y", {"T \"a\" 0-1"}},
        {"a<!--", {"T \"a\" 0-1"}},
        {"a<!-- x --", {"T \"a\" 0-1"}},
        {"a<!-- x --!", {"T \"a\" 0-1"}},
        {"<!DOCTYPE html>\n<p>", {"T \"\n\" 15-16", "O p 16-19"}},
        {"<!-x>y", {"T \"y\" 5-6"}},
        {"<!>z", {"T \"z\" 3-4"}},
        {"<![CDATA[a>b]]>", {"T \"b]]>\" 11-15"}},
    };
    expectTokens(std::begin(cases), std::end(cases));
}

// The content of script and style is skipped up to its closing tag and
// gives no token; the closing tag is read as any other.
TEST(HtmlTokenizer, ScriptAndStyleContentIsSkipped) {
    const Case cases[] = {
        {"<script>if (a<b) x('</p>')</script>t", {"O script 0-8", "C script 26-35", "T \"t\" 35-36"}},
        {"<SCRIPT type=x>a<b</SCRIPT >c", {"O script type=x 0-15", "C script 18-28", "T \"c\" 28-29"}},
        {"<script>a</scriptx>b</script>c", {"O script 0-8", "C script 20-29", "T \"c\" 29-30"}},
        {"<script>a</script/>c", {"O script 0-8", "C script 9-19", "T \"c\" 19-20"}},
        {"<script>a</script\tid=1>c", {"O script 0-8", "C script 9-23", "T \"c\" 23-24"}},
        {"<script>a</script", {"O script 0-8", "C script 9-17"}},
        {"<script>a</scrip", {"O script 0-8"}},
        // Unclosed: the rest of the input is content.
        {"<script>never closed <p>x</p>", {"O script 0-8"}},
        {"<style>a</p><style>b</style>c", {"O style 0-7", "C style 20-28", "T \"c\" 28-29"}},
        {"<style media=\"a>b\">p > q {}</STYLE>", {"O style media=a>b 0-19", "C style 27-35"}},
        // A "/" does not make the element empty: its content is still skipped.
        {"<script/>x</script>y", {"O script 0-9", "C script 10-19", "T \"y\" 19-20"}},
        {"<style />x", {"O style 0-9"}},
        // A closing tag alone skips nothing; other names are not skipped.
        {"</script>a<b>", {"C script 0-9", "T \"a\" 9-10", "O b 10-13"}},
        {"<scripts>a<b>", {"O scripts 0-9", "T \"a\" 9-10", "O b 10-13"}},
        {"<title>a < b</title>", {"O title 0-7", "T \"a < b\" 7-12", "C title 12-20"}},
        // An opening tag cut off by the end of the input has no content.
        {"<script src=x", {"O script src=x 0-13"}},
    };
    expectTokens(std::begin(cases), std::end(cases));
}

// The content of title and textarea is text up to its closing tag, its
// references decoded, whatever markup it holds.
TEST(HtmlTokenizer, TitleAndTextareaHoldText) {
    const Case cases[] = {
        {"<textarea><p>x</p></textarea>", {"O textarea 0-10", "T \"<p>x</p>\" 10-18", "C textarea 18-29"}},
        {"<title>a <b>&amp;</b> &copy 1</title>b",
         {"O title 0-7", "T \"a <b>&</b> \xC2\xA9 1\" 7-29", "C title 29-37", "T \"b\" 37-38"}},
        {"<TITLE>x<!-- y --></TiTlE >z", {"O title 0-7", "T \"x<!-- y -->\" 7-18", "C title 18-27", "T \"z\" 27-28"}},
        {"<textarea name=t>a</textareax>b</textarea>",
         {"O textarea name=t 0-17", "T \"a</textareax>b\" 17-31", "C textarea 31-42"}},
        {"<title></title>", {"O title 0-7", "C title 7-15"}},
        // A "/" does not make the element empty.
        {"<title/><p>t</title>", {"O title 0-8", "T \"<p>t\" 8-12", "C title 12-20"}},
        // Unclosed: the rest of the input is its text.
        {"<textarea><b>x", {"O textarea 0-10", "T \"<b>x\" 10-14"}},
        {"<title>a</titl", {"O title 0-7", "T \"a</titl\" 7-14"}},
        // Other names hold markup.
        {"<titles><b>", {"O titles 0-8", "O b 8-11"}},
    };
    expectTokens(std::begin(cases), std::end(cases));
}

// Character references of text and attribute values are HTML's.
TEST(HtmlTokenizer, DecodesHtmlReferences) {
    const Case cases[] = {
        {"&copy; 2&nbsp;&mdash;&bogus;", {"T \"\xC2\xA9 2\xC2\xA0\xE2\x80\x94&bogus;\" 0-28"}},
        {"<a title='&eacute;&copy=1' href=?a=1&amp;b=2>",
         {"O a title=\xC3\xA9&copy=1 href=?a=1&b=2 0-45"}},
    };
    expectTokens(std::begin(cases), std::end(cases));
}

// The fastest of three tokenizations of `input`, in seconds.
double tokenizeSeconds(const std::string& input) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<Tok> toks = tokenize(input);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        EXPECT_FALSE(toks.size() > input.size());
    }
    return best;
}

std::string repeated(std::string_view piece, size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// Shapes where looking ahead from every "<" or "&" to the end of the input
// would cost its square: each takes about four times as long at four times
// the size.
TEST(HtmlTokenizer, HostileShapesStayLinear) {
    constexpr size_t N = 1 << 17;
    const struct {
        const char* name;
        std::string_view piece;
        std::string_view head;
    } shapes[] = {
        {"unclosed comment", "-- -!-->", "<!--"},
        {"unclosed script", "</scrip </ <a>", "<script>"},
        {"unclosed style", "</styl<style>", "<style>"},
        {"unclosed textarea", "</textare <b>&amp", "<textarea>"},
        {"unclosed title", "</titl<title>&#65", "<title>"},
        {"run of <", "<", ""},
        {"run of </", "</", ""},
        {"run of <!", "<!", ""},
        {"run of &", "&", ""},
        {"long names", "&CounterClockwiseContourIntegralx", ""},
        {"names without ;", "&copy", ""},
        {"numeric references", "&#", ""},
        {"numeric references without end", "&#1234567890", ""},
        {"names without ; in text", "&notit&ampx", ""},
        {"names without ; in values", "<a title=&notit&ampx>", ""},
        {"tags", "<a <b", ""},
    };
    for (const auto& s : shapes) {
        const std::string small = std::string(s.head) + repeated(s.piece, N);
        const std::string large = std::string(s.head) + repeated(s.piece, 4 * N);
        const double t1 = tokenizeSeconds(small);
        const double t4 = tokenizeSeconds(large);
        // Four times the work, with room for a loaded machine; the square
        // would be sixteen times, and minutes at these sizes.
        EXPECT_LT(t4, 12 * t1 + 0.1) << s.name << ": " << t1 << " s, then " << t4 << " s";
    }
    // A run of "<" is one text token, and a run of "&" too.
    const std::string lts(1 << 20, '<');
    const std::vector<Tok> one = tokenize(lts);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text, lts);
    const std::string amps(1 << 20, '&');
    EXPECT_EQ(tokenize(amps).at(0).text, amps);
}

}  // namespace
}  // namespace skelvane::codecs::html
