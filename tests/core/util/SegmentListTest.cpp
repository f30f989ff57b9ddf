#include "core/util/SegmentList.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace skelvane::util {
namespace {

using Segs = std::vector<std::string>;

// The segments of `s`, after checking the hash the block keeps.
Segs toVector(const SegmentList& s) {
    EXPECT_EQ(s.textHash(), SegmentList::fnv(SegmentList::kFnvBasis, s.text()));
    return Segs(s.begin(), s.end());
}

// The text a list of segments holds: each segment after a slash.
std::string textOf(const Segs& segs, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += "/" + segs[i];
    return out;
}

// Lists of every shape the model can hold: the root, empty segments,
// segments holding slashes or other bytes that sort below the slash ("a-b"
// sorts after "a" + "b" as a list, before it as a text), since paths built
// from parts are not validated.
const std::vector<Segs> kCases = {
    {}, {"a"}, {""}, {"", ""}, {"world", "sphere"}, {"a/b", "c"}, {"a", "b/c"}, {"[0]", "x", "[12]"},
    {std::string(300, 'n'), "y"}, {"a", "b"}, {"a-b"}, {"a", "b", ""}, {"a.b", "c"}, {"ab"}, {"a", "\x01"},
};

TEST(SegmentList, ReadsAsTheListItWasBuiltFrom) {
    for (const Segs& segs : kCases) {
        const SegmentList s(segs);
        EXPECT_EQ(s.size(), segs.size());
        EXPECT_EQ(s.empty(), segs.empty());
        EXPECT_EQ(toVector(s), segs);
        EXPECT_EQ(s, segs);
        EXPECT_EQ(s.text(), textOf(segs, segs.size()));
        for (size_t n = 0; n <= segs.size(); ++n) {
            EXPECT_EQ(s.text(n), textOf(segs, n));
            EXPECT_EQ(toVector(s.prefix(n)), Segs(segs.begin(), segs.begin() + static_cast<long>(n)));
            Segs more(segs.begin(), segs.begin() + static_cast<long>(n));
            more.push_back("z/");
            EXPECT_EQ(toVector(s.appended("z/", n)), more);
        }
        if (!segs.empty()) {
            EXPECT_EQ(s.back(), segs.back());
            EXPECT_EQ(s.front(), segs.front());
        }
    }
}

TEST(SegmentList, JoinsAHeadAndATail) {
    for (const Segs& head : kCases)
        for (const Segs& tail : kCases)
            for (size_t n = 0; n <= head.size(); ++n)
                for (size_t from = 0; from <= tail.size(); ++from) {
                    Segs want(head.begin(), head.begin() + static_cast<long>(n));
                    want.insert(want.end(), tail.begin() + static_cast<long>(from), tail.end());
                    const SegmentList got = SegmentList::joined(SegmentList(head), n, SegmentList(tail), from);
                    ASSERT_EQ(toVector(got), want);
                    ASSERT_EQ(got.text(), textOf(want, want.size()));
                }
}

// Equality, order and prefix tests agree with those of the vector of
// strings, also where the texts agree and the segment bounds do not
// ("a/b" + "c" against "a" + "b/c").
TEST(SegmentList, ComparesAsTheListOfStrings) {
    for (const Segs& a : kCases)
        for (const Segs& b : kCases) {
            const SegmentList sa(a), sb(b);
            EXPECT_EQ(sa == sb, a == b) << sa << " " << sb;
            EXPECT_EQ(sa <=> sb, a <=> b) << sa << " " << sb;
            const size_t common = std::min(a.size(), b.size());
            for (size_t n = 0; n <= common; ++n)
                EXPECT_EQ(SegmentList::samePrefix(sa, sb, n), std::equal(a.begin(), a.begin() + static_cast<long>(n), b.begin()));
        }
}

TEST(SegmentList, ChangesNeverReachACopy) {
    SegmentList a{"x", "y"};
    const SegmentList b = a;
    EXPECT_EQ(a.identity(), b.identity());  // shared, not copied
    a.push_back("z");
    a.replaceBack("w");
    EXPECT_EQ(toVector(a), (Segs{"x", "y", "w"}));
    EXPECT_EQ(toVector(b), (Segs{"x", "y"}));
    a.pop_back();
    a.pop_back();
    a.emplace_back("longer name", 6);
    EXPECT_EQ(toVector(a), (Segs{"x", "longer"}));
    a.clear();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.size(), 2u);
}

TEST(SegmentList, FromTextKeepsTheGivenBounds) {
    const uint32_t ends[] = {4, 6};
    const SegmentList s = SegmentList::fromText("/a/b/c", ends, 2);
    EXPECT_EQ(toVector(s), (Segs{"a/b", "c"}));
    EXPECT_NE(s, SegmentList(Segs{"a", "b/c"}));
}

TEST(SegmentList, PrintsItsSegments) {
    std::ostringstream out;
    out << SegmentList{"a", ""};
    EXPECT_EQ(out.str(), "{\"a\", \"\"}");
}

}  // namespace
}  // namespace skelvane::util
