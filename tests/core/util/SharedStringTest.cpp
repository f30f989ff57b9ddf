/*
 * Checks SharedString and OptionalSharedString against the standard string types they stand in
 * for. A text of any length, including one with a zero byte inside, must read, compare, join and
 * stream exactly like the std::string it was built from. Copies share one block, while assignment
 * replaces only the holder's own text, even when the new text is a view into the old one. Equal
 * texts built from separate buffers end up in one shared block. Order follows std::string_view,
 * copies made and dropped on several threads must leave the original intact, and
 * OptionalSharedString keeps absent and empty apart the way std::optional<std::string> does.
 */
#include "core/util/SharedString.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace skelvane {
namespace {

TEST(SharedString, HoldsTextsOfAnyLengthAndReadsAsAString) {
    // The text built with an explicit length of 9 keeps its zero byte, so size and equality have
    // to follow the stored length rather than stop at a terminator.
    for (const std::string& text : {std::string("a"), std::string("Mesh"), std::string(1000, 'x'),
                                   std::string("with\0zero", 9)}) {
        SharedString s(text);
        EXPECT_FALSE(s.empty());
        EXPECT_EQ(s.size(), text.size());
        // The same object must bind as a std::string reference and convert to a std::string_view,
        // so both conversions are checked against the source text.
        const std::string& asString = s;
        const std::string_view asView = s;
        EXPECT_EQ(asString, text);
        EXPECT_EQ(asView, text);
        EXPECT_EQ(s, text);
        EXPECT_EQ(text, s);
        std::string copied = s;
        EXPECT_EQ(copied, text);
        std::string appended = "<";
        appended += s;
        EXPECT_EQ(appended, "<" + text);
        // The joins put the shared text on either side of a literal, so operator+ has to accept
        // SharedString as its left and as its right operand.
        EXPECT_EQ("<" + s + ">", "<" + text + ">");
        EXPECT_EQ(std::string("<") + s, "<" + text);
        std::ostringstream os;
        os << s;
        EXPECT_EQ(os.str(), text);
    }
}

TEST(SharedString, CopiesShareOneBlockAndAssignmentNeverChangesOtherHolders) {
    SharedString a("Mesh");
    SharedString b = a;
    // A copy points at the same characters rather than a new buffer.
    EXPECT_EQ(a.data(), b.data());
    b = "Xform";
    EXPECT_EQ(a, "Mesh");
    EXPECT_EQ(b, "Xform");
    // The view points into the block b is about to release, so the assignment has to take the text
    // before letting go of the old block.
    b = b.view().substr(1);  // a view into the text it replaces
    EXPECT_EQ(b, "form");
    const SharedString& self = b;
    // Assigning an object to itself through a reference must leave its text unchanged.
    b = self;
    EXPECT_EQ(b, "form");
    SharedString moved = std::move(b);
    EXPECT_EQ(moved, "form");
    // A moved-from object can be assigned again, and an empty std::string makes it empty and equal
    // to "".
    b = std::string();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b, "");
    EXPECT_EQ(b.str(), std::string());
}

TEST(SharedString, TextsMadeOneAfterAnotherShareTheirBlock) {
    // Made from separate buffers, as a reader makes them from its input.
    std::string first = "Mesh", second = "Mesh";
    SharedString a(first), b(second);
    EXPECT_EQ(a.data(), b.data());
    EXPECT_NE(a.data(), first.data());
}

TEST(SharedString, OrdersAndComparesLikeItsText) {
    struct Case {
        std::string_view a, b;
    };
    // Worked case: '_' is 0x5F and 'b' is 0x62, so "a_b" sorts before "ab"; the single 0xFF byte
    // sorts after "a" because std::string_view compares bytes as unsigned.
    for (const Case& c : {Case{"", ""}, Case{"", "a"}, Case{"a", "b"}, Case{"ab", "a"}, Case{"a_b", "ab"},
                          Case{std::string_view("\xff", 1), "a"}}) {
        const SharedString a(c.a), b(c.b);
        EXPECT_EQ(a <=> b, c.a <=> c.b) << c.a << " " << c.b;
        EXPECT_EQ(a <=> c.b, c.a <=> c.b);
        EXPECT_EQ(a <=> std::string(c.b), c.a <=> c.b);
        EXPECT_EQ(a == b, c.a == c.b);
        EXPECT_EQ(a == std::string(c.b), c.a == c.b);
        EXPECT_EQ(a.compare(c.b) < 0, c.a < c.b);
    }
}

TEST(SharedString, CopiesMadeAndDroppedOnManyThreads) {
    const SharedString shared("Shared");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads copy the same object at once, and each thread's copies are dropped when its
        // vector goes out of scope at the end of the lambda.
        threads.emplace_back([&shared, t] {
            std::vector<SharedString> held;
            for (int i = 0; i < 1000; ++i) {
                held.push_back(shared);
                held.emplace_back(std::to_string((i + t) % 7));
            }
            // Each loop pass pushes a copy and then a new text, so the copies sit at the even
            // indexes.
            for (size_t i = 0; i < held.size(); i += 2) EXPECT_EQ(held[i], "Shared");
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(shared, "Shared");
}

TEST(OptionalSharedString, ReadsAsAnOptionalStringWithAbsentAndEmptyApart) {
    struct Case {
        std::optional<std::string> text;
    };
    // An absent text and an empty text are separate cases, and each must be reported the way
    // std::optional reports it.
    for (const Case& c : {Case{std::nullopt}, Case{std::string()}, Case{std::string("out")},
                          Case{std::string(100, 'p')}}) {
        const OptionalSharedString o(c.text);
        EXPECT_EQ(o.has_value(), c.text.has_value());
        EXPECT_EQ(static_cast<bool>(o), c.text.has_value());
        EXPECT_EQ(o, c.text);
        EXPECT_EQ(o == std::nullopt, !c.text);
        EXPECT_EQ(o.value_or("none"), c.text.value_or("none"));
        if (c.text) {
            EXPECT_EQ(*o, *c.text);
            EXPECT_EQ(o->size(), c.text->size());
        }
        OptionalSharedString copy = o;
        EXPECT_EQ(copy, o);
        copy.reset();
        EXPECT_FALSE(copy.has_value());
        // After reset the copy is absent, so it equals the original only when the original was
        // absent too.
        EXPECT_EQ(copy == o, !c.text);
        EXPECT_EQ(o, c.text);  // the original kept its text
    }
    EXPECT_NE(OptionalSharedString(""), OptionalSharedString());
    EXPECT_NE(OptionalSharedString("a"), OptionalSharedString("b"));
}

TEST(OptionalSharedString, AssignmentEmplaceAndSharing) {
    OptionalSharedString o;
    // emplace takes the text and a length, so ("slot", 2) builds "sl" and returns the new text.
    EXPECT_EQ(o.emplace("slot", 2), "sl");
    EXPECT_EQ(o, std::optional<std::string>("sl"));
    const OptionalSharedString copy = o;
    EXPECT_EQ(copy->data(), o->data());
    // The view points into the text being replaced, while copy still shares the old block and must
    // keep reading "sl".
    o = std::string_view(*o).substr(1);  // a view into the text it replaces
    EXPECT_EQ(*o, "l");
    EXPECT_EQ(*copy, "sl");
    o = std::nullopt;
    EXPECT_FALSE(o);
    // value() on an absent object throws std::bad_optional_access, just as std::optional does.
    EXPECT_THROW((void)o.value(), std::bad_optional_access);
    o = std::optional<std::string>("x");
    EXPECT_EQ(o.value(), "x");
}

}  // namespace
}  // namespace skelvane
