#include "core/codecs/markdown/MarkdownAutolinks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/MarkdownReadCost.h"

namespace {

using skelvane::codecs::markdown::BareLink;
using skelvane::codecs::markdown::mailLinks;
using skelvane::codecs::markdown::urlAt;
using skelvane::codecs::markdown::wwwAt;
using skelvane::test::CostShape;
using skelvane::test::expectLinearReadCost;

// The address found at the first ':' (a URL) or the first "www." of
// `text`, as "[address]" within the text, or the text alone.
std::string marked(const std::string& text) {
    const size_t colon = text.find("://");
    const size_t w = text.find("www.");
    const BareLink l = colon != std::string::npos ? urlAt(text, colon) : wwwAt(text, w);
    // An end of 0 is read as no address, so the text comes back unchanged.
    if (l.end == 0) return text;
    return text.substr(0, l.begin) + "[" + text.substr(l.begin, l.end - l.begin) + "]" + text.substr(l.end);
}

// The cases cover where a scheme may begin, the '_' rule for host labels, and which trailing
// punctuation, parentheses and entity references are cut from the end.
TEST(MarkdownAutolinks, UrlsAndWwwAddresses) {
    const struct {
        const char* text;
        const char* marked;
    } cases[] = {
        {"see https://x.org/a.", "see [https://x.org/a]."},
        {"url:HTTPS://x.org", "url:[HTTPS://x.org]"},
        {"xhttp://x.org", "xhttp://x.org"},
        {"http://_a.b", "http://_a.b"},
        {"http:// x", "http:// x"},
        {"http://localhost/x", "[http://localhost/x]"},
        // '_' in the last two labels makes no address, unless more than
        // ten dots come before its end.
        {"http://a_b.c.org x", "[http://a_b.c.org] x"},
        {"http://a.b_c x", "http://a.b_c x"},
        {"http://a_b.c.d.e.f.g.h.i.j.k.l.m x", "[http://a_b.c.d.e.f.g.h.i.j.k.l.m] x"},
        // The last byte of the content is not looked at.
        {"http://a_", "[http://a]_"},
        // Trailing punctuation, parentheses, entities.
        {"https://a.b/c_(d)) x", "[https://a.b/c_(d)]) x"},
        {"https://x.org/a&amp; x", "[https://x.org/a]&amp; x"},
        {"https://x.org/a; x", "[https://x.org/a]; x"},
        {"https://x.org/a<b", "[https://x.org/a]<b"},
        {"https://x.org/*a* x", "[https://x.org/*a]* x"},
        {"www.x.org/a,", "[www.x.org/a],"},
        {"www.x", "[www.x]"},
        {"www.", "www."},
        {"www.a_b.c x", "www.a_b.c x"},
        {"www.x\\_y x", "[www.x\\_y] x"},
        {"www.x.org<b", "[www.x.org]<b"},
    };
    for (const auto& c : cases) EXPECT_EQ(marked(c.text), c.marked) << c.text;
}

std::string mailMarked(const std::string& text) {
    std::string out;
    size_t from = 0;
    // This relies on the links coming in ascending, non-overlapping order: `from` is the previous
    // link's end, so the text between links is copied verbatim.
    for (const BareLink& l : mailLinks(text)) {
        out += text.substr(from, l.begin - from) + (l.mailto ? "[" : "{") + text.substr(l.begin, l.end - l.begin) +
               (l.mailto ? "]" : "}");
        from = l.end;
    }
    return out + text.substr(from);
}

TEST(MarkdownAutolinks, EmailAddresses) {
    const struct {
        const char* text;
        const char* marked;  // [address] targets "mailto:" and it, {address} itself
    } cases[] = {
        {"me@x.org", "[me@x.org]"},
        {"a.b-c_d+e@x.y.org. now", "[a.b-c_d+e@x.y.org]. now"},
        {"me@x me@x.co1 me@x.c- me@x..org", "me@x me@x.co1 me@x.c- me@x..org"},
        {"x me@x.org_", "x me@x.org_"},
        {"a@b@x.org", "a@[b@x.org]"},
        {"mailto:me@x.org/a", "{mailto:me@x.org}/a"},
        {"xmpp:me@x.org/res", "{xmpp:me@x.org/res}"},
        {"xmailto:me@x.org", "xmailto:[me@x.org]"},
        {"(me@x.org) @ @x.org", "([me@x.org]) @ @x.org"},
    };
    for (const auto& c : cases) EXPECT_EQ(mailMarked(c.text), c.marked) << c.text;
}

std::string repeated(const std::string& s, size_t n) {
    std::string out;
    // Reserving the full size up front keeps building the large inputs from adding reallocation
    // cost.
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Runs of what may begin an address, each looked at a bounded number of
// times however long the run.
TEST(MarkdownAutolinks, ShapesCostLinearTime) {
    // Each shape names a kind of input and builds it for a given n; the whole run, e.g. "a@"
    // repeated n times, must cost time proportional to n.
    const CostShape shapes[] = {
        {"at signs in a word", 3000, [](size_t n) { return repeated("a@", n) + "x.org"; }},
        {"at signs and dots", 3000, [](size_t n) { return repeated("a.b@", n); }},
        {"xmpp addresses", 2000, [](size_t n) { return repeated("xmpp:a@b/", n); }},
        {"schemes", 3000, [](size_t n) { return repeated("http://", n); }},
        {"long scheme words", 1000, [](size_t n) { return repeated("hhhhhhhhhhhhhhhhhttp://a_ ", n); }},
        {"urls", 3000, [](size_t n) { return repeated("http://a.b ", n); }},
        {"www in a host", 3000, [](size_t n) { return "www." + repeated("_www.", n); }},
        {"urls in cells", 1000, [](size_t n) { return "|a|\n|-|\n|" + repeated(" https://x.org |", n) + "\n"; }},
        {"urls after an open bracket", 3000, [](size_t n) { return "[ " + repeated("https://x.org ", n); }},
        {"urls over lines", 3000, [](size_t n) { return repeated("https://x.org\n", n); }},
    };
    for (const CostShape& shape : shapes) expectLinearReadCost(shape);
}

}  // namespace
