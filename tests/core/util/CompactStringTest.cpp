/*
 * Checks CompactString: texts of any length keep their bytes, including an embedded zero. c_str is
 * zero-terminated after size(). Copies and moves are independent, and assigning from a view of its
 * own text or from itself keeps the right bytes.
 */
#include "core/util/CompactString.h"

#include <gtest/gtest.h>

#include <string>

namespace skelvane {
namespace {

TEST(CompactString, HoldsTextsOfAnyLengthAndCopiesThem) {
    // The texts run from one byte to 1000 bytes, and one has a zero inside, so the size must come
    // from the stored length.
    for (const std::string& text : {std::string("a"), std::string("color3f"), std::string(1000, 'x'),
                                   std::string("with\0zero", 9)}) {
        CompactString s(text);
        EXPECT_FALSE(s.empty());
        EXPECT_EQ(s.size(), text.size());
        EXPECT_EQ(s.view(), text);
        // The byte just past size() must be a terminating zero.
        EXPECT_EQ(std::string(s.c_str(), text.size() + 1), text + '\0');
        CompactString copy = s;
        s = "other";
        EXPECT_EQ(copy.str(), text);
        EXPECT_EQ(s, "other");
        CompactString moved = std::move(copy);
        EXPECT_EQ(moved, text);
    }
}

TEST(CompactString, EmptyTextAndAssignmentFromItsOwnBytes) {
    CompactString s;
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.view(), "");
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s, CompactString(""));
    s = "long enough to need its own block";
    // The view points into the text that is being replaced, so its bytes must be read before the
    // old text is released.
    s = s.view().substr(5);  // a view into the text it replaces
    EXPECT_EQ(s, "enough to need its own block");
    const CompactString& self = s;
    s = self;
    EXPECT_EQ(s, "enough to need its own block");
    s = std::string();
    EXPECT_TRUE(s.empty());
    EXPECT_NE(s, CompactString("x"));
}

}  // namespace
}  // namespace skelvane
