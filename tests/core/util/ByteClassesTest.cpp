/*
 * Checks the byte classes and name predicates. byteIs and isNameByte are compared against plain
 * predicates over all 256 bytes. isName accepts only non-empty runs of name bytes, and
 * isIdentifier additionally needs a first byte in kNameStart. fourNameBytes checks the first four
 * bytes at once.
 */
#include "core/util/ByteClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace skelvane::util {
namespace {

// Each class against a plain predicate, over all 256 bytes.
TEST(ByteClasses, EveryByteAgainstAReferencePredicate) {
    // Every byte value is tested, including zero and those above 127, so the class table has no
    // gaps.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        const bool digit = b >= '0' && b <= '9';
        const struct {
            uint8_t cls;
            bool want;
        } cases[] = {
            {kBlank, b == ' ' || b == '\t' || b == '\n' || b == '\r'},
            {kNameStart, letter || b == '_'},
            {kNameByte, letter || digit || b == '_'},
            {kDigit, digit},
            {kQuoteEscape, b == '\t' || b == '\n' || b == '"' || b == '\\'},
        };
        for (const auto& k : cases) EXPECT_EQ(byteIs(c, k.cls), k.want) << b << " class " << int(k.cls);
        EXPECT_EQ(isNameByte(c), letter || digit || b == '_') << b;
    }
}

// The name rules against the byte rule, with the one bad byte at every
// position of texts around the four-byte step.
TEST(ByteClasses, NamesAndIdentifiers) {
    EXPECT_FALSE(isName(""));
    EXPECT_FALSE(isIdentifier(""));
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        // A one-byte text is a name exactly when its byte is a name byte, and an identifier
        // exactly when its byte can start a name.
        EXPECT_EQ(isName(one), isNameByte(one[0])) << b;
        EXPECT_EQ(isIdentifier(one), byteIs(one[0], kNameStart)) << b;
    }
    EXPECT_TRUE(isName("9lives_A"));
    EXPECT_FALSE(isIdentifier("9lives_A"));
    EXPECT_TRUE(isIdentifier("_9lives"));
    // Lengths 1 to 9 cover texts shorter than, equal to and longer than the four-byte step. The
    // zero byte shows that the length, not a terminator, ends the scan.
    for (size_t n = 1; n <= 9; ++n) {
        for (size_t k = 0; k < n; ++k) {
            for (const char bad : {'-', '.', '/', ' ', '\0', '\x80', '\xFF'}) {
                std::string s(n, 'a');
                s[k] = bad;
                EXPECT_FALSE(isName(s)) << n << " " << k << " " << int(bad);
                // fourNameBytes sees only the first four bytes, so a bad byte is expected to fail
                // it only there.
                if (n >= 4 && k < 4) {
                    EXPECT_FALSE(fourNameBytes(s.data())) << n << " " << k;
                }
            }
        }
        EXPECT_TRUE(isName(std::string(n, 'Z')));
        if (n >= 4) {
            EXPECT_TRUE(fourNameBytes(std::string(n, '7').data()));
        }
    }
}

}  // namespace
}  // namespace skelvane::util
