#include "server/ValidUtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kR = "\xEF\xBF\xBD";  // U+FFFD

// Each maximal run that begins no valid sequence becomes one U+FFFD, as
// Unicode's practice (and Python's "replace") cuts them; valid text of
// every length passes unchanged.
TEST(ValidUtf8, ReplacesEachMaximalSubpart) {
    struct Row {
        std::string in, out;
    };
    const Row rows[] = {
        {"", ""},
        {"plain ascii, longer than one word of eight", "plain ascii, longer than one word of eight"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        {"caf\xE9.quelma", "caf" + kR + ".quelma"},
        {"\x80\xBF", kR + kR},                       // stray continuation bytes
        {"\xC0\xAF", kR + kR},                       // overlong: C0 never begins one
        {"\xE0\x80\xAF", kR + kR + kR},              // overlong three-byte form
        {"\xED\xA0\x80", kR + kR + kR},              // a surrogate
        {"\xF4\x90\x80\x80", kR + kR + kR + kR},     // past U+10FFFF
        {"\xF5\x80", kR + kR},
        {"\xE2\x82", kR},                            // cut short at the end
        {"\xE2\x82x", kR + "x"},                     // cut short before ASCII
        {"\xF0\x9F\x98", kR},
        {"a\xF0\x9F\x98\xE2\x82\xAC", "a" + kR + "\xE2\x82\xAC"},
        {std::string("12345678\xFF", 9), "12345678" + kR},
    };
    for (const Row& row : rows) EXPECT_EQ(qserver::validUtf8(row.in), row.out) << row.in;
}

}  // namespace
