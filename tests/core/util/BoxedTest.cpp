/*
 * Checks that Boxed holds an optional value with value semantics: copies are deep and independent,
 * moves carry the value, and equality compares presence and then the held value.
 */
#include "core/util/Boxed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skelvane {
namespace {

using Box = Boxed<std::vector<std::string>>;

TEST(Boxed, CopiesAreIndependentAndMovesTakeTheValue) {
    Box a;
    EXPECT_FALSE(a);
    a.emplace(2, "x");
    // Changing the copy must leave a unchanged at two elements.
    Box b = a;
    b->push_back("y");
    EXPECT_EQ(a->size(), 2u);
    EXPECT_EQ(b->size(), 3u);

    Box c;
    c = b;  // into an empty box
    a = b;  // into a full one
    EXPECT_EQ(a, b);
    EXPECT_EQ(c, b);
    const Box& self = a;
    a = self;  // self-assignment keeps the value
    EXPECT_EQ(*a, (std::vector<std::string>{"x", "x", "y"}));

    // Only the moved-to box is checked; c is then given a fresh empty box.
    Box d = std::move(c);
    EXPECT_TRUE(d.has_value());
    EXPECT_EQ(d, b);
    c = Box();
    d = std::nullopt;
    EXPECT_FALSE(d);
    EXPECT_EQ(c, d);
}

TEST(Boxed, EqualityAndAssignmentFromAValue) {
    const std::vector<std::string> v{"a"};
    Box empty, one, other;
    one = v;
    other = std::vector<std::string>{"b"};
    EXPECT_EQ(empty, Box());
    EXPECT_NE(empty, one);
    EXPECT_NE(one, empty);
    EXPECT_NE(one, other);
    // Assigning a value into a box that already holds one replaces it, and the result compares
    // equal to one.
    other = v;  // assigns into the held value
    EXPECT_EQ(one, other);
    other.reset();
    EXPECT_EQ(other, empty);
}

}  // namespace
}  // namespace skelvane
