#include "core/model/PathPattern.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/support/PatternReference.h"

using namespace skelvane;

namespace {

PathPattern pat(std::string_view text) {
    auto p = PathPattern::parse(text);
    EXPECT_TRUE(p.has_value()) << text;
    return p.value_or(PathPattern{});
}

// Builds a path from segments without validation, so any bytes can be used.
Path pathOf(std::vector<std::string> segs, std::optional<std::string> prop = std::nullopt) {
    return Path(std::move(segs), std::move(prop));
}

}  // namespace

TEST(PathPattern, ParseAndPrint) {
    struct Case { const char* text; const char* printed; };
    const Case cases[] = {
        {"/", "/"},
        {"/a", "/a"},
        {"/a/", "/a"},
        {"/a/b*/c", "/a/b*/c"},
        {"/**", "/**"},
        {"/list/[*]", "/list/[*]"},
        {"/a**b/_9Z", "/a**b/_9Z"},
    };
    for (const auto& c : cases) {
        auto p = PathPattern::parse(c.text);
        ASSERT_TRUE(p) << c.text;
        EXPECT_EQ(p->str(), c.printed) << c.text;
    }
    EXPECT_TRUE(pat("/").segments.empty());
    EXPECT_EQ(pat("/a/"), pat("/a"));
    EXPECT_EQ(pat("/a/b*/c").segments, (std::vector<std::string>{"a", "b*", "c"}));
}

TEST(PathPattern, ParseRejectsMalformed) {
    const char* bad[] = {"", "a", "//", "/a//b", "/a//", "/a.b", "/a-b", "/a?", "/a b",
                         "/a/.p", "/\xC3\xA9", "a/b", "/a\\b", "/a//"};
    for (const char* t : bad) EXPECT_FALSE(PathPattern::parse(t)) << t;
    EXPECT_FALSE(PathPattern::parse(std::string_view("/a\0b", 4)));
}

TEST(PathPattern, MatchTable) {
    struct Case { const char* pattern; const char* path; bool match; };
    const Case cases[] = {
        {"/", "/", true},
        {"/", "/a", false},
        {"/**", "/", true},
        {"/**", "/a", true},
        {"/**", "/a/b/c", true},
        {"/a/**", "/a", true},
        {"/a/**", "/a/b", true},
        {"/a/**", "/a/b/c", true},
        {"/a/**", "/ab", false},
        {"/a/**", "/", false},
        {"/**/b", "/b", true},
        {"/**/b", "/a/b", true},
        {"/**/b", "/x/y/b", true},
        {"/**/b", "/b/c", false},
        {"/**/b/**", "/x/b/y/b/z", true},
        {"/**/a/**/b", "/a/x/b/b", true},
        {"/**/a/**/b", "/b/a", false},
        {"/a*", "/a", true},
        {"/a*", "/ab", true},
        {"/a*", "/abc", true},
        {"/a*", "/b", false},
        {"/a*", "/a/b", false},
        {"/*b*", "/b", true},
        {"/*b*", "/ab", true},
        {"/*b*", "/abc", true},
        {"/*b*", "/ac", false},
        {"/*", "/a", true},
        {"/*", "/", false},
        {"/*", "/a/b", false},
        {"/list/[*]", "/list/[0]", true},
        {"/list/[*]", "/list/[12]", true},
        {"/list/[*]", "/list/x", false},
        {"/a**b", "/ab", true},
        {"/a**b", "/axyb", true},
        {"/a**b", "/a/b", false},
        {"/a*b*c", "/abbcbc", true},
        {"/a*b*c", "/abcb", false},
        {"/a", "/A", false},
        {"/a/b", "/a/b", true},
        {"/a/b", "/a", false},
        {"/a/b", "/a/b/c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pat(c.pattern).matches(Path(c.path)), c.match) << c.pattern << " vs " << c.path;
}

TEST(PathPattern, MatchIgnoresProperty) {
    EXPECT_TRUE(pat("/a/*").matches(Path("/a/b.c")));
    EXPECT_TRUE(pat("/a/b").matches(Path("/a/b.c")));
    EXPECT_FALSE(pat("/a/*").matches(Path("/a.c")));
}

TEST(PathPattern, EmptyPathSegmentMatchesOnlyStars) {
    EXPECT_TRUE(pat("/*").matches(pathOf({""})));
    EXPECT_TRUE(pat("/**").matches(pathOf({""})));
    EXPECT_TRUE(pat("/a**b").matches(pathOf({"ab"})));
    EXPECT_FALSE(pat("/a*").matches(pathOf({""})));
}

TEST(PathPattern, PrefixAndWildcard) {
    struct Case { const char* pattern; const char* prefix; bool wildcard; };
    const Case cases[] = {
        {"/a/b*/c", "/a", true},
        {"/**", "/", true},
        {"/*", "/", true},
        {"/a/b", "/a/b", false},
        {"/a/[*]", "/a", true},
        {"/", "/", false},
        {"/a/**/c", "/a", true},
    };
    for (const auto& c : cases) {
        const auto p = pat(c.pattern);
        EXPECT_EQ(p.prefix(), Path(c.prefix)) << c.pattern;
        EXPECT_FALSE(p.prefix().property) << c.pattern;
        EXPECT_EQ(p.hasWildcard(), c.wildcard) << c.pattern;
    }
}

using test::refMatch;

TEST(PathPattern, AgreesWithRecursiveRule) {
    const std::vector<std::string> patSegs = {"**", "a", "b", "*", "a*", "*b", "*a*", "[*]", "ab"};
    const std::vector<std::string> pathSegs = {"a", "b", "ab", "ba", "[0]", "aab", ""};
    std::mt19937 rng(12345);
    for (int n = 0; n < 20000; ++n) {
        PathPattern p;
        Path s;
        for (size_t k = rng() % 6; k > 0; --k) p.segments.push_back(patSegs[rng() % patSegs.size()]);
        for (size_t k = rng() % 7; k > 0; --k) s.segments.push_back(pathSegs[rng() % pathSegs.size()]);
        ASSERT_EQ(p.matches(s), refMatch(p.segments, 0, s.segments, 0)) << p.str() << " vs " << s.str();
    }
}

// Random segments of one to five bytes over "a", "b" and "*" (so pieces
// repeat and overlap, as the leftmost-place search must handle), "**" and
// runs of segments between several "**", against random paths of up to
// nine segments over "a" and "b" (empty segments included).
TEST(PathPattern, AgreesWithRecursiveRuleOnRandomGlobs) {
    std::mt19937 rng(2024);
    auto word = [&](const char* alphabet, size_t letters, size_t minLen, size_t maxLen) {
        std::string w;
        for (size_t k = minLen + rng() % (maxLen - minLen + 1); k > 0; --k) w += alphabet[rng() % letters];
        return w;
    };
    size_t matched = 0;
    for (int n = 0; n < 60000; ++n) {
        PathPattern p;
        Path s;
        std::vector<std::string> segs;
        for (size_t k = rng() % 7; k > 0; --k) p.segments.push_back(rng() % 4 == 0 ? "**" : word("ab*", 3, 1, 5));
        for (size_t k = rng() % 10; k > 0; --k) segs.push_back(word("ab", 2, rng() % 8 == 0 ? 0 : 1, 4));
        s.segments = util::SegmentList(segs);
        const bool expected = refMatch(p.segments, 0, s.segments, 0);
        matched += expected;
        ASSERT_EQ(p.matches(s), expected) << p.str() << " vs " << s.str();
    }
    EXPECT_GT(matched, 1500u);  // the draw reaches both answers often
}

// Shapes whose matching took pattern length x path length: a long segment
// glob whose last piece fails at its end, the same as a middle piece, and a
// long run of plain segments between two "**" that almost matches at every
// place of a long path.
TEST(PathPattern, LongGlobsMatchInLinearTime) {
    constexpr size_t kN = 320000;
    const std::string as(2 * kN, 'a');
    const std::string piece = std::string(kN, 'a') + "b";
    EXPECT_FALSE(pat("/*" + piece).matches(pathOf({as})));
    EXPECT_TRUE(pat("/*" + piece).matches(pathOf({as + "b"})));
    EXPECT_FALSE(pat("/*" + piece + "*").matches(pathOf({as})));
    EXPECT_TRUE(pat("/*" + piece + "*").matches(pathOf({as + "ba"})));
    EXPECT_TRUE(pat("/a*" + piece + "*b*").matches(pathOf({as + "bab"})));
    EXPECT_FALSE(pat("/a*" + piece + "*b*").matches(pathOf({as + "ba"})));

    constexpr size_t kSegs = 40000;
    std::string run;
    for (size_t i = 0; i < kSegs; ++i) run += "/a";
    const PathPattern many = pat("/**" + run + "/b/**");
    std::vector<std::string> path(2 * kSegs, "a");
    EXPECT_FALSE(many.matches(pathOf(path)));
    path.push_back("b");
    path.push_back("c");
    EXPECT_TRUE(many.matches(pathOf(path)));
    path[2 * kSegs] = "c";
    EXPECT_FALSE(many.matches(pathOf(path)));
}

TEST(PathPattern, HostilePatternsFinishQuickly) {
    const auto start = std::chrono::steady_clock::now();

    // Many "**" against a long path that fails at the very end.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "/**/a";
    text += "/zz";
    const auto manyGlobstars = pat(text);
    std::vector<std::string> segs(400, "a");
    EXPECT_FALSE(manyGlobstars.matches(pathOf(segs)));
    segs.push_back("zz");
    EXPECT_TRUE(manyGlobstars.matches(pathOf(segs)));

    // Many "*" in one segment against a long segment that almost matches.
    std::string seg;
    for (int i = 0; i < 60; ++i) seg += "*a";
    seg += "*b";
    const auto manyStars = pat("/" + seg);
    EXPECT_FALSE(manyStars.matches(pathOf({std::string(20000, 'a')})));
    EXPECT_TRUE(manyStars.matches(pathOf({std::string(20000, 'a') + "b"})));

    // Both at once.
    const auto mixed = pat("/**/" + seg + "/**/" + seg + "/x");
    EXPECT_FALSE(mixed.matches(pathOf(std::vector<std::string>(200, std::string(200, 'a') + "b"))));

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Star-heavy segments (runs of stars inside a segment, "***", stars at both
// ends) in runs between several "**", short and lengthened: the runs tested
// as they stand and the runs cut into pieces must give the answers the
// recursive rule gives.
TEST(PathPattern, AgreesWithRecursiveRuleOnStarHeavyGlobs) {
    std::mt19937 rng(77);
    const char alphabet[] = "a**b*";
    size_t matched = 0;
    for (int n = 0; n < 40000; ++n) {
        PathPattern p;
        Path s;
        std::vector<std::string> segs;
        for (size_t k = rng() % 7; k > 0; --k) {
            if (rng() % 4 == 0) {
                p.segments.push_back("**");
                continue;
            }
            std::string w;
            for (size_t len = 1 + rng() % 7; len > 0; --len) w += alphabet[rng() % 5];
            p.segments.push_back(w == "**" ? "a**" : w);
        }
        for (size_t k = rng() % 10; k > 0; --k) {
            std::string w;
            for (size_t len = rng() % 5; len > 0; --len) w += "ab"[rng() % 2];
            segs.push_back(w);
        }
        s.segments = util::SegmentList(segs);
        const bool expected = refMatch(p.segments, 0, s.segments, 0);
        matched += expected;
        ASSERT_EQ(p.matches(s), expected) << p.str() << " vs " << s.str();
        // A run of stars matches as one star: the same pattern with every
        // star made forty (so that long runs are cut into pieces before
        // they are tested) gives the same answer.
        PathPattern wide;
        for (const std::string& seg : p.segments) {
            if (seg == "**") {
                wide.segments.push_back(seg);
                continue;
            }
            std::string w;
            for (char c : seg) w += c == '*' ? std::string(40, '*') : std::string(1, c);
            wide.segments.push_back(w);
        }
        ASSERT_EQ(wide.matches(s), expected) << wide.str() << " vs " << s.str();
    }
    EXPECT_GT(matched, 4000u);
}

// A run between two "**" that holds a star is tried at each place of the
// path, so its length is bounded; runs of plain names, and runs before the
// first or after the last "**" (tried at one place), are not.
TEST(PathPattern, ParseBoundsStarRunsBetweenGlobstars) {
    auto run = [](size_t count, const std::string& seg) {
        std::string out;
        for (size_t i = 0; i < count; ++i) out += "/" + seg;
        return out;
    };
    constexpr size_t kMax = PathPattern::kMaxStarRun;
    struct Case { std::string text; bool parses; };
    const Case cases[] = {
        {"/**" + run(kMax, "a*") + "/**", true},
        {"/**" + run(kMax + 1, "a*") + "/**", false},
        {"/**" + run(kMax, "a") + "/b*/**", false},
        {"/**/x/**" + run(kMax - 1, "a") + "/*/**", true},
        {"/**" + run(kMax + 1, "a") + "/**", true},
        {run(kMax + 1, "a*") + "/**" + run(kMax + 1, "*b"), true},
        {"/**" + run(kMax + 1, "a*"), true},
        {"/**/a*" + run(kMax, "**/a*") + "/**", true},
    };
    for (const Case& c : cases) EXPECT_EQ(PathPattern::parse(c.text).has_value(), c.parses) << c.text;
}

// Shapes whose every segment test cost the pattern segment's length rather
// than the path segment's: a long run of stars, a long head and a long tail
// in a segment between two "**", against a path of many short segments; and
// the longest star run allowed against a long path, and the refused one
// (k x n segment tests).
TEST(PathPattern, StarHeavySegmentsCostThePathSegment) {
    constexpr size_t kN = 100000;
    const std::string stars(kN, '*');
    const std::string as(kN, 'a');
    std::vector<std::string> path(kN, "ab");
    const PathPattern manyStars = pat("/**/" + stars + "c*b/**");
    const PathPattern longHead = pat("/**/" + as + "*/**");
    const PathPattern longTail = pat("/**/*" + as + "/**");
    EXPECT_FALSE(manyStars.matches(pathOf(path)));
    EXPECT_FALSE(longHead.matches(pathOf(path)));
    EXPECT_FALSE(longTail.matches(pathOf(path)));
    path.back() = "acb";
    EXPECT_TRUE(manyStars.matches(pathOf(path)));
    path.back() = as + "z";
    EXPECT_TRUE(longHead.matches(pathOf(path)));
    EXPECT_FALSE(longTail.matches(pathOf(path)));
    path.back() = "z" + as;
    EXPECT_TRUE(longTail.matches(pathOf(path)));

    std::string run;
    for (size_t i = 0; i < PathPattern::kMaxStarRun - 1; ++i) run += "/a*";
    const PathPattern longest = pat("/**" + run + "/b/**");
    std::vector<std::string> as2(kN, "a");
    EXPECT_FALSE(longest.matches(pathOf(as2)));
    as2.push_back("b");
    EXPECT_TRUE(longest.matches(pathOf(as2)));
    std::string refused;
    for (size_t i = 0; i < kN; ++i) refused += "/a*";
    EXPECT_FALSE(PathPattern::parse("/**" + refused + "/b/**"));
}
