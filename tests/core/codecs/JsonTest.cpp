/*
 * Exercises the JSON codec from outside: texts go through `Json::parse`, and values are checked by
 * their compact `dump`, their fields, their exact integer form and their bit patterns against
 * `std::strtod`. Small helpers at the top feed every test. `dumpOf` folds parse-then-dump into one
 * string, `nested` builds deep bracket texts, `number` and `string` make leaf values by setting
 * `kind` and one field directly, and `bits` exposes a double's exact pattern. Values are also
 * built by hand, copied, moved and dumped, including ones a million levels deep, and one test
 * parses from four threads at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/codecs/Json.h"

namespace {

using skelvane::codecs::Json;
using namespace std::string_literals;

// Turns a refusal into a marker string, so a table row can expect either a dump or a refusal with
// one `EXPECT_EQ`. No expected dump in these tables starts with '<', so a refused text always
// shows up as a visible mismatch.
std::string dumpOf(std::string_view text) {
    auto j = Json::parse(text);
    return j ? j->dump() : "<refused>";
}

// Writes `depth` copies of `open`, then `inner`, then `depth` copies of `close`; for example
// `nested(2, "[", "1", "]")` gives `[[1]]`. Closers are not reversed, so this suits only pairs
// whose closer is one byte, such as "{\"a\":" with "}".
std::string nested(int depth, std::string_view open, std::string_view inner, std::string_view close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

// Sets `kind` and `number` by hand instead of going through `parse` or `fromInt64`, so the value
// carries only the double. Its dump therefore shows how a plain double is written.
Json number(double d) {
    Json j;
    j.kind = Json::Number;
    j.number = d;
    return j;
}

// Bytes are stored as given, with no validation. A NUL inside stays only when the argument is
// built with the `s` suffix, as the dump table does.
Json string(std::string s) {
    Json j;
    j.kind = Json::String;
    j.string = std::move(s);
    return j;
}

// Copies the eight bytes through `memcpy`, which avoids an aliasing cast. Comparing these patterns
// tells -0.0 from 0.0, which `==` cannot. It also lets an expected NaN compare equal to itself.
uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

TEST(Json, AcceptedTextsDumpCompactly) {
    struct Case {
        std::string text;
        std::string dump;
    };
    // 0.1 dumps with 17 significant digits, so any double reads back to the same bits. "1e17"
    // shows the switch to exponent form once plain digits stop being shortest.
    const Case cases[] = {
        {"5", "5"},
        {" \t\r\n5 \t\r\n", "5"},
        {"5.", "5"},
        {"-.5", "-0.5"},
        {"007", "7"},
        {"-0", "-0"},
        {"1.0", "1"},
        {"1e2", "100"},
        {"1E+2", "100"},
        {"25e-1", "2.5"},
        {"0.1", "0.10000000000000001"},
        {"1e400", "0"},
        {"-1e400", "0"},
        {"1e-400", "0"},
        {"999999999999999", "999999999999999"},
        {"1e15", "1000000000000000"},
        {"1e17", "1e+17"},
        {"505874924095815681", "505874924095815681"},
        {"true", "true"},
        {"false", "false"},
        {"null", "null"},
        {"[]", "[]"},
        {"{}", "{}"},
        {"[ 1 , [ 2 , { } ] , \"x\" ]", "[1,[2,{}],\"x\"]"},
        {"{ \"a\" : 1 , \"b\" : [ true , null ] }", "{\"a\":1,\"b\":[true,null]}"},
        {"{\"\":1}", "{\"\":1}"},
        {"{\"b\":1,\"a\":2,\"b\":3}", "{\"b\":3,\"a\":2}"},
        {"\"\"", "\"\""},
        {"\"a\\/b\"", "\"a/b\""},
        {"\"\\u00e9\"", "\"\xC3\xA9\""},
        {"\"\\u00E9\"", "\"\xC3\xA9\""},
        {"\"\\\"\\\\\\b\\f\\n\\r\\t\"", "\"\\\"\\\\\\b\\f\\n\\r\\t\""},
        {"\"\\u0000\"", "\"\\u0000\""},
        {"\"\\u001f\\u007f\"", "\"\\u001f\x7F\""},
        {"\"line\nfeed\"", "\"line\\nfeed\""},
        {"\"\x01\x1F\"", "\"\\u0001\\u001f\""},
        {"\"caf\xC3\xA9 \xFF\"", "\"caf\xC3\xA9 \xFF\""},
    };
    // On failure the input text is streamed after the message, since several rows share the same
    // expected dump.
    for (const Case& c : cases) EXPECT_EQ(dumpOf(c.text), c.dump) << "text: " << c.text;
}

// Integer literals of 2^53 or more in magnitude keep their digits when they
// fit in 64 bits, whether or not a double holds them; every other number is
// the double nearest its text, written as any double is.
TEST(Json, LargeIntegerLiteralsKeepTheirDigits) {
    using E = Json::Exact;
    // `form` is the `Json::Exact` that `integerForm()` must report: None for every literal a
    // double already holds below 2^53, and for any literal with a point, a fraction, an exponent
    // or a leading zero.
    struct Case {
        std::string text;
        std::string dump;
        E form;
    };
    const Case cases[] = {
        {"9007199254740991", "9007199254740991", E::None},  // 2^53 - 1: below the exact range
        {"-9007199254740991", "-9007199254740991", E::None},
        {"9007199254740992", "9007199254740992", E::Signed},  // 2^53
        {"9007199254740993", "9007199254740993", E::Signed},
        {"-9007199254740992", "-9007199254740992", E::Signed},
        {"-9007199254740993", "-9007199254740993", E::Signed},
        {"9007199254740994", "9007199254740994", E::Signed},
        {"505874924095815681", "505874924095815681", E::Signed},
        {"100000000000000000", "100000000000000000", E::Signed},  // a double holds it
        {"100000000000000001", "100000000000000001", E::Signed},
        {"1734567890000000000", "1734567890000000000", E::Signed},  // a time in nanoseconds
        {"-1734567890000000000", "-1734567890000000000", E::Signed},
        {"9223372036854775807", "9223372036854775807", E::Signed},  // INT64_MAX
        {"-9223372036854775807", "-9223372036854775807", E::Signed},
        {"-9223372036854775808", "-9223372036854775808", E::Signed},   // INT64_MIN = -2^63
        {"-9223372036854775809", "-9.2233720368547758e+18", E::None},  // below int64
        {"9223372036854775808", "9223372036854775808", E::Unsigned},   // 2^63
        {"9223372036854775809", "9223372036854775809", E::Unsigned},
        {"18446744073709549568", "18446744073709549568", E::Unsigned},  // the largest double below 2^64
        {"18446744073709551615", "18446744073709551615", E::Unsigned},  // UINT64_MAX
        {"18446744073709551616", "1.8446744073709552e+19", E::None},    // 2^64: beyond uint64
        {"18446744073709551617", "1.8446744073709552e+19", E::None},
        {"99999999999999999999", "1e+20", E::None},
        {"123456789012345678901", "1.2345678901234568e+20", E::None},
        {"-18446744073709551615", "-1.8446744073709552e+19", E::None},
        {"0", "0", E::None},
        {"-0", "-0", E::None},
        {"007", "7", E::None},
        {"09007199254740993", "9007199254740992.0", E::None},  // leading zero: as any number
        {"-09007199254740993", "-9007199254740992.0", E::None},
        {"0100000000000000000", "1e+17", E::None},
        {"9007199254740993.", "9007199254740992.0", E::None},  // a point, a fraction or an
        {"9007199254740993.0", "9007199254740992.0", E::None},  // exponent: a double, written
        {"9007199254740992.0", "9007199254740992.0", E::None},  // so that it reads back as one
        {"9007199254740993e0", "9007199254740992.0", E::None},
        {"90071992547409930e-1", "9007199254740992.0", E::None},
        {"1e16", "1e+16", E::None},
        {"100000000000000000.0", "1e+17", E::None},
        {"1e17", "1e+17", E::None},
        {"1.73456789e18", "1.73456789e+18", E::None},
        {"-9.223372036854775808e18", "-9.2233720368547758e+18", E::None},
    };
    // Each literal is read three ways, bare, as the only array element and as an object member's
    // value with blanks around it. This checks that the exact form survives inside containers and
    // does not depend on what ends the number.
    for (const Case& c : cases) {
        for (const std::string& text : {c.text, "[" + c.text + "]", " {\"id\": " + c.text + " } "}) {
            auto j = Json::parse(text);
            ASSERT_TRUE(j) << text;
            // Reaches the number node whatever the wrapper is: the first element, the first
            // member's value, or the root itself.
            const Json& n = j->kind == Json::Array    ? j->array[0]
                            : j->kind == Json::Object ? j->object[0].second
                                                      : *j;
            EXPECT_EQ(n.kind, Json::Number) << text;
            EXPECT_EQ(n.integerForm(), c.form) << text;
            // `number` is the double nearest the text, as for any number.
            EXPECT_EQ(bits(n.number), bits(std::strtod(c.text.c_str(), nullptr))) << text;
            // The accessors are checked through `std::to_string`, so the stored integer must
            // reproduce the text digit for digit, including INT64_MIN, which has no positive
            // counterpart.
            if (c.form == E::Signed) {
                EXPECT_EQ(std::to_string(n.int64()), c.text);
            } else if (c.form == E::Unsigned) {
                EXPECT_EQ(std::to_string(n.uint64()), c.text);
            }
            const std::string dump = j->dump();
            // A substring search is used because the wrapped forms add brackets and a key around
            // the number.
            EXPECT_NE(dump.find(c.dump), std::string::npos) << text << " gave " << dump;
            // A second parse of the dump must give the same dump, and must agree on whether an
            // exact form is present. This is why dump marks whole doubles from 2^53 upward with
            // ".0" or an exponent.
            EXPECT_EQ(dumpOf(dump), dump);  // what is written reads back alike,
            EXPECT_EQ(Json::parse(dump)->integerForm() == E::None, j->integerForm() == E::None) << dump;  // in its form
            // Copies and moves keep the integer.
            const Json copy = *j;
            EXPECT_EQ(copy.dump(), dump);
            Json moved;
            moved = std::move(*j);
            EXPECT_EQ(moved.dump(), dump);
        }
        // For the bare text, the whole dump must equal the expected one exactly.
        EXPECT_EQ(dumpOf(c.text), c.dump);
    }
    // An integer and its quoted twin sit side by side with a mixed array. Both must come back
    // unchanged.
    EXPECT_EQ(dumpOf("{\"id\":505874924095815681,\"id_str\":\"505874924095815681\",\"n\":[9007199254740993,1.5]}"),
              "{\"id\":505874924095815681,\"id_str\":\"505874924095815681\",\"n\":[9007199254740993,1.5]}");
    // A repeated key takes the last value, with its integer or without one.
    EXPECT_EQ(dumpOf("{\"a\":9007199254740993,\"a\":2}"), "{\"a\":2}");
    // Replacing a plain value with a large integer must also bring in the new exact form, not just
    // the new double.
    EXPECT_EQ(dumpOf("{\"a\":2,\"a\":9007199254740993}"), "{\"a\":9007199254740993}");
    // Json::valid takes what parse takes.
    for (const char* t : {"18446744073709551615", "18446744073709551616", "-9223372036854775809"})
        EXPECT_TRUE(Json::valid(t)) << t;
}

// Values from `fromInt64` and `fromUInt64` follow the same 2^53 threshold as parsed literals:
// below it there is no exact form and the dump is the double's digits.
TEST(Json, IntegersBuiltInCode) {
    using E = Json::Exact;
    struct Case {
        Json value;
        std::string dump;
        E form;
    };
    const int64_t min = std::numeric_limits<int64_t>::min();
    const int64_t max = std::numeric_limits<int64_t>::max();
    const uint64_t umax = std::numeric_limits<uint64_t>::max();
    // two53 is 9007199254740992, the first integer where a double starts skipping odd values.
    const int64_t two53 = int64_t(1) << 53;
    const Case cases[] = {
        {Json::fromInt64(0), "0", E::None},
        {Json::fromInt64(-7), "-7", E::None},
        {Json::fromInt64(two53 - 1), "9007199254740991", E::None},
        {Json::fromInt64(-two53 + 1), "-9007199254740991", E::None},
        {Json::fromInt64(two53), "9007199254740992", E::Signed},
        {Json::fromInt64(-two53), "-9007199254740992", E::Signed},
        {Json::fromInt64(two53 + 1), "9007199254740993", E::Signed},
        {Json::fromInt64(-two53 - 1), "-9007199254740993", E::Signed},
        {Json::fromInt64(max), "9223372036854775807", E::Signed},
        {Json::fromInt64(min + 1), "-9223372036854775807", E::Signed},
        {Json::fromInt64(min), "-9223372036854775808", E::Signed},
        {Json::fromInt64(100000000000000000), "100000000000000000", E::Signed},
        {Json::fromInt64(1734567890000000000), "1734567890000000000", E::Signed},
        {Json::fromUInt64(0), "0", E::None},
        {Json::fromUInt64(uint64_t(two53) - 1), "9007199254740991", E::None},
        {Json::fromUInt64(uint64_t(two53)), "9007199254740992", E::Unsigned},
        {Json::fromUInt64(uint64_t(two53) + 1), "9007199254740993", E::Unsigned},
        {Json::fromUInt64(uint64_t(1) << 63), "9223372036854775808", E::Unsigned},
        {Json::fromUInt64(umax), "18446744073709551615", E::Unsigned},
        {Json::fromUInt64(umax - 1024), "18446744073709550591", E::Unsigned},
        {Json::fromUInt64(umax - 1025), "18446744073709550590", E::Unsigned},
    };
    // Each row is checked on the built value, then on that value re-read from its own dump.
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.kind, Json::Number);
        EXPECT_EQ(c.value.dump(), c.dump);
        EXPECT_EQ(c.value.integerForm(), c.form) << c.dump;
        // The text it writes reads back as the same value (below 2^63 as a
        // signed integer), written alike.
        auto back = Json::parse(c.dump);
        ASSERT_TRUE(back);
        // Only presence of a form is compared, because a built unsigned below 2^63 reads back as
        // signed, as the comment above says.
        EXPECT_EQ(back->integerForm() == E::None, c.form == E::None) << c.dump;
        // The built value's `number` must be the nearest double, the same one parse gives the
        // text. For example, two53 + 1 rounds down to two53.
        EXPECT_EQ(bits(back->number), bits(c.value.number)) << c.dump;
        EXPECT_EQ(back->dump(), c.dump);
    }

    // Changing `number` (or the kind) leaves no stale integer behind.
    Json j = Json::fromInt64(two53 + 1);
    // Assigning `number` directly must drop the exact form. Otherwise dump would still write the
    // old integer's digits.
    j.number = 1.5;
    EXPECT_EQ(j.integerForm(), E::None);
    EXPECT_EQ(j.dump(), "1.5");
    j.number = 1e300;
    EXPECT_EQ(j.dump(), "1.0000000000000001e+300");
    // NaN, like infinity, is written as 0, so the dump stays parseable JSON.
    j.number = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(j.dump(), "0");
    j = Json::fromUInt64(umax);
    // Changing only `kind` makes dump ignore the integer. The boolean field was never set, so it
    // writes false.
    j.kind = Json::Bool;
    EXPECT_EQ(j.dump(), "false");
    EXPECT_EQ(j.integerForm(), E::None);
}

TEST(Json, RandomIntegersReadAndWriteExactly) {
    std::mt19937_64 rng(11);
    char buf[32];
    for (int i = 0; i < 20000; ++i) {
        // A shift of 11 leaves at most 53 bits, so some values fall below 2^53 and exercise the
        // case without an exact form.
        const uint64_t u = rng() >> (rng() % 12);  // mostly above 2^53
        // Only odd rounds try negatives, and only when the magnitude fits int64. That keeps the
        // negation in the next statement in range.
        const bool negative = (i & 1) != 0 && u <= uint64_t(std::numeric_limits<int64_t>::max());
        if (negative)
            std::snprintf(buf, sizeof buf, "-%llu", static_cast<unsigned long long>(u));
        else
            std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(u));
        // Builds the same value through code so that the parsed and built dumps can be compared.
        const Json built = negative ? Json::fromInt64(-static_cast<int64_t>(u)) : Json::fromUInt64(u);
        auto j = Json::parse(buf);
        ASSERT_TRUE(j) << buf;
        EXPECT_EQ(bits(j->number), bits(std::strtod(buf, nullptr))) << buf;
        EXPECT_EQ(j->dump(), built.dump()) << buf;
        // Every integer literal of 64 bits is written back as its digits:
        // below 2^53 as a double, from there on through its exact form.
        EXPECT_EQ(j->dump(), buf);
        // An exact form appears exactly when the magnitude reaches 2^53, for either sign.
        EXPECT_EQ(j->integerForm() != Json::Exact::None, u >= (uint64_t(1) << 53)) << buf;
        if (j->integerForm() != Json::Exact::None) {
            if (negative || u <= uint64_t(std::numeric_limits<int64_t>::max())) {
                EXPECT_EQ(j->integerForm(), Json::Exact::Signed) << buf;
                // `0 - u` wraps in unsigned arithmetic to the same bits as the negative int64 cast
                // to uint64. This lets both signs compare against `u`.
                EXPECT_EQ(static_cast<uint64_t>(j->int64()), negative ? 0 - u : u) << buf;
            } else {
                EXPECT_EQ(j->integerForm(), Json::Exact::Unsigned) << buf;
                EXPECT_EQ(j->uint64(), u) << buf;
            }
        } else {
            // Without an exact form, the dump must equal a hand-built double's dump, so small
            // integers take no separate path.
            EXPECT_EQ(j->dump(), number(j->number).dump()) << buf;
        }
    }
}

// Covers blank-only input, a leading byte-order mark, trailing or doubled commas, unquoted or
// numeric keys, truncation anywhere, wrongly cased literals, NaN and Infinity, a leading plus or
// point, hex, bad or short escapes, single quotes, and two values in a row.
TEST(Json, RefusedTexts) {
    const std::string refused[] = {
        "", " ", " \n\t\r ",
        "\xEF\xBB\xBF{}",  // a byte-order mark is no blank
        "[1,]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "{\"a\":}", "{1:2}", "{a:1}", "[,1]", "[1,,2]",
        "[", "]", "{", "}", "[1", "{\"a\":1", "{\"a\"", "{\"a\":1}}", "[]]",
        "tru", "truex", "nulls", "True", "NULL", "NaN", "Infinity", "-Infinity", "nul", "fals",
        ".5", "+1", "-", "--1", "-a", "1e", "1e+", "1e-", "1ex", "0x10", "1.5.5", "1 2", "5 x",
        "\"abc", "\"\\", "\"\\q\"", "\"\\x41\"", "\"\\U0041\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\u\"",
        "\"\\ud83d\\uZZZZ\"", "'a'", "\"a\"\"b\"", "[1]x", "{}{}",
    };
    // `has_value()` is used directly, so the return type must be optional-like.
    for (const std::string& text : refused) EXPECT_FALSE(Json::parse(text).has_value()) << "text: " << text;
}

TEST(Json, ParsedFieldsHoldTheValue) {
    // Seven pairs with "b" twice must give six members. The first "b" keeps index 0 and takes the
    // later 3.
    auto j = Json::parse("{\"b\":1,\"a\":2,\"b\":3,\"s\":\"x\\u0000y\",\"t\":true,\"n\":null,\"l\":[1.5,\"q\"]}");
    ASSERT_TRUE(j);
    EXPECT_EQ(j->kind, Json::Object);
    ASSERT_EQ(j->object.size(), 6u);
    EXPECT_EQ(j->object[0].first, "b");
    EXPECT_EQ(j->object[0].second.number, 3);
    EXPECT_EQ(j->object[1].first, "a");
    EXPECT_EQ(j->object[1].second.number, 2);
    EXPECT_EQ(j->object[2].second.kind, Json::String);
    // The `s` literal keeps the embedded NUL; a plain char literal would stop the comparison at
    // "x".
    EXPECT_EQ(j->object[2].second.string, "x\0y"s);
    EXPECT_EQ(j->object[3].second.kind, Json::Bool);
    EXPECT_TRUE(j->object[3].second.boolean);
    EXPECT_EQ(j->object[4].second.kind, Json::Null);
    const Json& l = j->object[5].second;
    ASSERT_EQ(l.kind, Json::Array);
    ASSERT_EQ(l.array.size(), 2u);
    EXPECT_EQ(l.array[0].number, 1.5);
    EXPECT_EQ(l.array[1].string, "q");

    // The parsed field holds infinity even though dump writes it as 0. Callers reading `number`
    // see the overflow.
    auto inf = Json::parse("1e400");
    ASSERT_TRUE(inf);
    EXPECT_EQ(inf->number, std::numeric_limits<double>::infinity());
    auto negZero = Json::parse("-0");
    ASSERT_TRUE(negZero);
    EXPECT_TRUE(std::signbit(negZero->number));
    // Underflow keeps the sign, so the result is -0.0 bit for bit, not +0.0.
    auto tiny = Json::parse("-1e-400");
    ASSERT_TRUE(tiny);
    EXPECT_EQ(bits(tiny->number), bits(-0.0));
}

// The limits show that a scalar inside counts like one more level. 200 arrays around a number pass
// and 201 fail, while 201 empty arrays pass and 202 fail. Objects keep the same count.
TEST(Json, DepthLimitIs200) {
    EXPECT_TRUE(Json::parse(nested(200, "[", "1", "]")));
    EXPECT_FALSE(Json::parse(nested(201, "[", "1", "]")));
    EXPECT_TRUE(Json::parse(nested(201, "[", "", "]")));
    EXPECT_FALSE(Json::parse(nested(202, "[", "", "]")));
    EXPECT_TRUE(Json::parse(nested(200, "{\"a\":", "1", "}")));
    EXPECT_FALSE(Json::parse(nested(201, "{\"a\":", "1", "}")));
    EXPECT_TRUE(Json::parse(nested(200, "{\"a\":", "{}", "}")));
    EXPECT_FALSE(Json::parse(nested(201, "{\"a\":", "{}", "}")));
    // A hundred thousand levels must be refused by the limit, not by exhausting the stack.
    EXPECT_FALSE(Json::parse(nested(100000, "[", "", "]")));

    auto deep = Json::parse(nested(201, "[", "", "]"));
    ASSERT_TRUE(deep);
    // A text at the limit dumps back identically.
    EXPECT_EQ(deep->dump(), nested(201, "[", "", "]"));
}

// A valid high-low pair becomes one four-byte sequence. Any lone surrogate is kept as its own
// three-byte sequence instead of refusing the text. A high surrogate followed by any other escape
// is written alone, and the next escape is read on its own.
TEST(Json, SurrogateEscapes) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},      // a pair: one code point
        {"\"\\uD800\\uDC00\"", "\xF0\x90\x80\x80"},      // the first code point above 0xFFFF
        {"\"\\udbff\\udfff\"", "\xF4\x8F\xBF\xBF"},      // the last one
        {"\"\\ud83d\"", "\xED\xA0\xBD"},                 // a lone high surrogate
        {"\"\\ude00\"", "\xED\xB8\x80"},                 // a lone low surrogate
        {"\"\\ud83dx\"", "\xED\xA0\xBDx"},
        {"\"\\ud83d\\u0041\"", "\xED\xA0\xBD" "A"},      // not a low surrogate: read on its own
        {"\"\\ud83d\\ud83d\\ude00\"", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
        {"\"\\ude00\\ud83d\"", "\xED\xB8\x80\xED\xA0\xBD"},
        {"\"\\u0041\"", "A"},
        {"\"\\u07ff\"", "\xDF\xBF"},
        {"\"\\u0800\"", "\xE0\xA0\x80"},
        {"\"\\u20ac\"", "\xE2\x82\xAC"},
        {"\"\\uffff\"", "\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        auto j = Json::parse(c.text);
        ASSERT_TRUE(j) << c.text;
        EXPECT_EQ(j->string, c.bytes) << c.text;
    }
    // A high surrogate followed by a broken escape refuses the whole text; there is no fallback to
    // the lone-surrogate path.
    EXPECT_FALSE(Json::parse("\"\\ud83d\\ude0\""));   // a short escape after the high surrogate
    EXPECT_FALSE(Json::parse("\"\\ud83d\\u\""));
}

// Whole doubles from 2^53 to 1e17 get ".0" unless the exponent form is shorter. For example, 1e16
// becomes "1e+16" (5 bytes, against 19 with a point). 12345678901234560 keeps
// "12345678901234560.0" (19 bytes) because "1.234567890123456e+16" takes 21. Below 2^53, whole
// doubles stay bare digits, and 4503599627370495.5 shows fractions still print in full.
TEST(Json, DumpTable) {
    struct Case {
        Json value;
        std::string dump;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {Json(), "null"},
        {number(0), "0"},
        {number(-0.0), "-0"},
        {number(-7), "-7"},
        {number(2.5), "2.5"},
        {number(-1.5), "-1.5"},
        {number(0.1), "0.10000000000000001"},
        {number(999999999999999), "999999999999999"},
        {number(-999999999999999), "-999999999999999"},
        {number(1e15), "1000000000000000"},
        {number(-1e15), "-1000000000000000"},
        {number(1e17), "1e+17"},
        // Whole doubles from 2^53 to 1e17, whose digits alone parse would
        // take for an exact integer: a point or, when shorter, an exponent.
        {number(9007199254740991), "9007199254740991"},
        {number(9007199254740992), "9007199254740992.0"},
        {number(-9007199254740994), "-9007199254740994.0"},
        {number(99999999999999984), "99999999999999984.0"},
        {number(static_cast<double>(1e16f)), "10000000272564224.0"},
        {number(1e16), "1e+16"},
        {number(-2e16), "-2e+16"},
        {number(12345678900000000), "1.23456789e+16"},
        {number(123456789000000000), "1.23456789e+17"},
        {number(1234567890123000), "1234567890123000"},
        {number(12345678901230000), "1.234567890123e+16"},
        {number(12345678901234560), "12345678901234560.0"},
        {number(4503599627370495.5), "4503599627370495.5"},
        {number(1e300), "1.0000000000000001e+300"},
        {number(5e-324), "4.9406564584124654e-324"},
        {number(1e-5), "1.0000000000000001e-05"},
        {number(inf), "0"},
        {number(-inf), "0"},
        {number(std::nan("")), "0"},
        {string("/\x7F\xC3\xA9"), "\"/\x7F\xC3\xA9\""},
        {string("\"\\\b\t\n\f\r"), "\"\\\"\\\\\\b\\t\\n\\f\\r\""},
        {string("\x00\x07\x0B\x0E\x1F"s), "\"\\u0000\\u0007\\u000b\\u000e\\u001f\""},
        {string("a long run of plain text before an escape\n and after"),
         "\"a long run of plain text before an escape\\n and after\""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.dump(), c.dump);

    // The middle element is a default `Json` switched to Bool without setting `boolean`. It dumps
    // as false, so the field defaults to false.
    Json bools;
    bools.kind = Json::Array;
    Json t;
    t.kind = Json::Bool;
    t.boolean = true;
    bools.array = {t, Json(), number(1)};
    bools.array[1].kind = Json::Bool;
    EXPECT_EQ(bools.dump(), "[true,false,1]");

    Json obj;
    obj.kind = Json::Object;
    // The quote in the key is escaped like a string's. An empty key is kept as a member.
    obj.set("k\"", string("v"));
    obj.set("", Json());
    EXPECT_EQ(obj.dump(), "{\"k\\\"\":\"v\",\"\":null}");
}

// Fixed texts cover subnormal and overflow edges, halfway cases, very long digit runs and padded
// zeros. Random texts add any finite double at 1 to 17 significant digits, integers of every bit
// length, and short fixed-point fractions.
TEST(Json, NumbersRoundLikeStrtod) {
    std::vector<std::string> texts = {
        "0.1", "0.3", "2.2250738585072011e-308", "2.2250738585072014e-308", "1.7976931348623157e308",
        "1.7976931348623159e308", "4.9e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
        "9007199254740993", "9007199254740992.5", "123456789012345678901234567890", "1e22", "1e23",
        "8.98846567431158e307", "3.14159265358979323846264338327950288", "0.000001", "-0.0000001e-300",
        "1e-22", "123.456e-10", "7.2057594037927933e16", "00000000000000000000001.5",
        "0.00000000000000000000000000000000000000001e41",
    };
    std::mt19937_64 rng(42);
    char buf[64];
    for (int i = 0; i < 20000; ++i) {
        double d;
        const uint64_t b = rng();
        // Random bit patterns reach every exponent, including subnormals. The non-finite ones are
        // skipped, since they have no JSON text.
        std::memcpy(&d, &b, sizeof d);
        if (!std::isfinite(d)) continue;
        const int precision = 1 + static_cast<int>(rng() % 17);
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        texts.push_back(buf);
        // Shifting right by 0 to 63 spreads integer lengths from one bit to 64 bits.
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(rng() >> (rng() % 64)));
        texts.push_back(buf);
        // Dividing by 997 gives repeating fractions, printed with 0 to 19 decimals. With zero
        // decimals there is no point at all.
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(rng() % 20), static_cast<double>(rng() % 100000) / 997);
        texts.push_back(buf);
    }
    for (const std::string& t : texts) {
        auto j = Json::parse(t);
        ASSERT_TRUE(j) << t;
        EXPECT_EQ(bits(j->number), bits(std::strtod(t.c_str(), nullptr))) << t;
    }
}

TEST(Json, NumbersInsideTextsRoundLikeStrtod) {
    // Digits are read eight at a time where the text goes on long enough:
    // every count of digits in each part, with and without an exponent,
    // followed by each kind of byte.
    std::mt19937_64 rng(3);
    // The exponents include ones that overflow to infinity or underflow, so the eight-at-a-time
    // path must round at the extremes as well.
    const char* const exponents[] = {"", "e2", "E-3", "e+400", "e-330"};
    // Each number is followed by a bracket, a comma, a space or a newline. Every case then ends
    // mid-chunk on a different byte.
    const char* const after[] = {"]", ",0]", " ]", "\n]"};
    for (int intDigits = 0; intDigits <= 24; ++intDigits) {
        // fracDigits of -1 means no point at all; 0 means a bare trailing point, such as "12.".
        for (int fracDigits = -1; fracDigits <= 24; ++fracDigits) {
            if (intDigits == 0 && fracDigits <= 0) continue;
            // A number starts with a digit or a minus ("-.5" is read, ".5" is not).
            std::string t = (intDigits == 0 || (rng() & 1)) ? "-" : "";
            for (int i = 0; i < intDigits; ++i) t += static_cast<char>('0' + rng() % 10);
            if (fracDigits >= 0) t += '.';
            for (int i = 0; i < fracDigits; ++i) t += static_cast<char>('0' + rng() % 10);
            for (const char* e : exponents) {
                const std::string number = t + e;
                const double want = std::strtod(number.c_str(), nullptr);
                for (const char* a : after) {
                    const std::string text = "[" + number + a;
                    auto j = Json::parse(text);
                    ASSERT_TRUE(j) << text;
                    EXPECT_EQ(bits(j->array[0].number), bits(want)) << text;
                }
            }
        }
    }
    // The bytes just around '0' and '9' are no digits.
    for (const char* bad : {"[1/]", "[1:]", "[12345678/]", "[123456789:]", "[1.2345678/]", "[1234567812345678:]"})
        EXPECT_FALSE(Json::parse(bad)) << bad;
}

TEST(Json, BlankRunsOfAnyLength) {
    // The pad is built by repeating a blank until it reaches `before`. Multi-byte blanks can
    // overshoot by a few bytes, which still covers every length up to about 70.
    for (size_t before = 0; before <= 70; ++before) {
        for (const char* blank : {" ", "\n", "\t", "\r\n", "\n    "}) {
            std::string pad;
            while (pad.size() < before) pad += blank;
            // The same pad sits before, between and after every token, so blank skipping is tested
            // at each grammar position.
            const std::string text = pad + "{" + pad + "\"a\"" + pad + ":" + pad + "[" + pad + "1" + pad + "," + pad +
                                     "true" + pad + "]" + pad + "}" + pad;
            EXPECT_EQ(dumpOf(text), "{\"a\":[1,true]}") << before << " of '" << blank << "'";
        }
    }
}

TEST(Json, KeysCompareByTheirDecodedBytes) {
    // Escaped and plain spellings of one key are one key, in small objects
    // (compared one by one) and in large ones (through the hash index).
    for (const int filler : {0, 20}) {
        std::string text = "{\"a\\u00e9\":1,";
        for (int i = 0; i < filler; ++i) text += "\"f" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        text += "\"a\xC3\xA9\":\"x\\ny\",\"\\u0062\":[1],\"b\":{\"c\":\"d\"},\"a\\u00E9\":\"last\"}";
        auto j = Json::parse(text);
        ASSERT_TRUE(j) << text;
        ASSERT_EQ(j->object.size(), static_cast<size_t>(filler) + 2);
        EXPECT_EQ(j->object[0].first, "a\xC3\xA9");
        // The first spelling fixes the key's position and bytes, and the last spelling's value
        // wins.
        EXPECT_EQ(j->object[0].second.string, "last");
        EXPECT_EQ(j->object.back().first, "b");
        EXPECT_EQ(j->object.back().second.dump(), "{\"c\":\"d\"}");
    }
}

TEST(Json, RepeatedKeysReplaceValuesOfAnyKind) {
    struct Case {
        std::string text;
        std::string dump;
    };
    // Each row replaces a value with one of another kind, so nothing from the old value may
    // remain: a container, a long string or an escaped string. The last row checks that each
    // object in an array keeps its own keys apart.
    const Case cases[] = {
        {"{\"k\":[1,[2]],\"k\":\"s\"}", "{\"k\":\"s\"}"},
        {"{\"k\":\"long string, not kept inline\",\"k\":{\"a\":1}}", "{\"k\":{\"a\":1}}"},
        {"{\"k\":\"esc\\naped\",\"j\":0,\"k\":\"plain\"}", "{\"k\":\"plain\",\"j\":0}"},
        {"{\"k\":\"plain\",\"k\":\"esc\\naped\",\"k\":true}", "{\"k\":true}"},
        {"{\"k\":{},\"k\":[],\"k\":null}", "{\"k\":null}"},
        {"[{\"k\":1,\"k\":2},{\"k\":3},{\"k\":[4],\"x\":5,\"k\":6}]", "[{\"k\":2},{\"k\":3},{\"k\":6,\"x\":5}]"},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpOf(c.text), c.dump) << c.text;
}

TEST(Json, ReadsAfterRefusedTextsAreUnaffected) {
    // A refused text can stop anywhere inside nested containers; what it
    // read so far must not leak into the next value.
    const std::string good = "{\"a\":[1,\"two\",{\"b\":null,\"c\":[true]}],\"d\":\"e\\u00e9\",\"f\":{}}";
    const std::string want = dumpOf(good);
    const std::string refused[] = {
        "{\"a\":[1,\"two\",{\"b\":null,\"c\":[true,", "{\"x\":\"y\",\"z\":[{\"q\":\"long text long text\"},",
        "[[[[[[[[\"deep\",1,2,3", "{\"a\\n\":1,\"b\":", nested(300, "[", "1", "]"),
    };
    for (const std::string& bad : refused) {
        EXPECT_FALSE(Json::parse(bad)) << bad;
        EXPECT_EQ(dumpOf(good), want) << "after " << bad;
    }
}

// Four distinct texts, each parsed fifty times on its own thread. Each expected dump is computed
// before any thread starts.
TEST(Json, ThreadsReadAtOnce) {
    std::vector<std::string> texts;
    for (int t = 0; t < 4; ++t) {
        std::string text = "[";
        for (int i = 0; i < 500; ++i)
            text += "{\"id\":" + std::to_string(t * 1000 + i) + ",\"name\":\"n" + std::to_string(i) + "\",\"tags\":[" +
                    std::to_string(t) + "]},";
        text += "null]";
        texts.push_back(text);
    }
    std::vector<std::string> wanted;
    for (const std::string& t : texts) wanted.push_back(dumpOf(t));
    std::vector<int> mismatches(texts.size(), 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < texts.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                if (dumpOf(texts[t]) != wanted[t]) ++mismatches[t];
        });
    for (std::thread& th : threads) th.join();
    for (size_t t = 0; t < texts.size(); ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

TEST(Json, DumpedNumbersReadBackExactly) {
    // Any bits, and whole doubles around the range that %.17g writes as
    // digits alone (2^53 to 1e17), some with many trailing zeros: each reads
    // back as the same double, sign of zero included, and not as an integer.
    std::mt19937_64 rng(7);
    std::vector<double> numbers = {0.0, -0.0};
    for (int i = 0; i < 20000; ++i) {
        double d;
        const uint64_t b = rng();
        std::memcpy(&d, &b, sizeof d);
        if (std::isfinite(d)) numbers.push_back(d);
        // 53 random bits shifted left by 2 to 7 give whole doubles from small values up to about
        // 2^60, around and past the 2^53 boundary.
        const double whole = std::ldexp(static_cast<double>(rng() >> 11), 1 + static_cast<int>(rng() % 6));
        numbers.push_back((i & 1) ? -whole : whole);
        // Rounding to billions and scaling by 10^9 to 10^11 gives large whole values ending in
        // many zeros. Those are the ones an exponent form writes shorter.
        numbers.push_back(std::round(whole / 1e9) * std::pow(10.0, 9 + static_cast<int>(rng() % 3)));
    }
    for (const double d : numbers) {
        const std::string text = number(d).dump();
        auto back = Json::parse(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(bits(back->number), bits(d)) << text;
        // A dumped double must never read back as an exact integer, which depends on the ".0" or
        // exponent marking.
        EXPECT_EQ(back->integerForm(), Json::Exact::None) << text;
    }
}

TEST(Json, RepeatedKeysKeepFirstPositionAndLastValue) {
    // Enough members that repeated keys are found through the hash index.
    std::string text = "{";
    // 3000 distinct keys, enough to reach the indexed lookup.
    for (int i = 0; i < 3000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // The repeats run from k2999 down in steps of 3, so they hit every index with i % 3 == 2,
    // exactly 1000 keys, each now with value -i.
    for (int i = 2999; i >= 0; i -= 3) text += "\"k" + std::to_string(i) + "\":" + std::to_string(-i) + ",";
    text += "\"last\":[]}";
    auto j = Json::parse(text);
    ASSERT_TRUE(j);
    ASSERT_EQ(j->object.size(), 3001u);
    for (int i = 0; i < 3000; ++i) {
        EXPECT_EQ(j->object[i].first, "k" + std::to_string(i));
        // For example, k2999 keeps index 2999 with value -2999, while k2998 keeps 2998.
        EXPECT_EQ(j->object[i].second.number, (i % 3 == 2) ? -i : i);
    }
    EXPECT_EQ(j->object[3000].first, "last");
}

TEST(Json, MillionKeysParseInLinearTime) {
    std::string text = "{";
    const int n = 1000000;
    for (int i = 0; i < n; ++i) text += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // The last member repeats the first key, so one replacement must also go through the index at
    // full size.
    text += "\"key0\":true}";
    const auto start = std::chrono::steady_clock::now();
    auto j = Json::parse(text);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(j);
    ASSERT_EQ(j->object.size(), static_cast<size_t>(n));
    EXPECT_EQ(j->object[0].second.kind, Json::Bool);
    EXPECT_EQ(j->object[n - 1].first, "key" + std::to_string(n - 1));
    // A quadratic scan needs about 5e11 key comparisons here: hours, not seconds.
    EXPECT_LT(elapsed, std::chrono::seconds(60));
}

TEST(Json, SetReplacesInPlaceOrAppends) {
    Json o;
    o.kind = Json::Object;
    // The second set of "a" must replace the value in place, keeping "a" ahead of "b".
    o.set("a", number(1));
    o.set("b", number(2));
    o.set("a", number(3));
    ASSERT_EQ(o.object.size(), 2u);
    EXPECT_EQ(o.object[0].first, "a");
    EXPECT_EQ(o.object[0].second.number, 3);
    o.set("c", string("x"));
    ASSERT_EQ(o.object.size(), 3u);
    EXPECT_EQ(o.object[2].first, "c");
    EXPECT_EQ(o.dump(), "{\"a\":3,\"b\":2,\"c\":\"x\"}");

    Json n;  // set works on the members only
    // `set` on a Null value fills `object` but leaves `kind` as Null. Dump would then ignore those
    // members.
    n.set("k", Json());
    EXPECT_EQ(n.kind, Json::Null);
    EXPECT_EQ(n.object.size(), 1u);
}

TEST(Json, CopiesAreDeep) {
    auto original = Json::parse("{\"a\":[1,{\"b\":\"c\"}],\"d\":{}}");
    ASSERT_TRUE(original);
    Json copy = *original;
    // Writes through the copy's nested string and empty object. The original's dump below must
    // stay unchanged.
    copy.object[0].second.array[1].object[0].second.string = "changed";
    copy.object[1].second.set("e", number(1));
    EXPECT_EQ(original->dump(), "{\"a\":[1,{\"b\":\"c\"}],\"d\":{}}");
    EXPECT_EQ(copy.dump(), "{\"a\":[1,{\"b\":\"changed\"}],\"d\":{\"e\":1}}");

    Json assigned;
    assigned = *original;
    EXPECT_EQ(assigned.dump(), original->dump());
    // The right side lives inside the left side's own storage. The assignment must read it fully
    // before replacing the members that own it.
    assigned = assigned.object[0].second;  // a part of itself
    EXPECT_EQ(assigned.dump(), "[1,{\"b\":\"c\"}]");
    // Moves from an element of itself in the same way. The result is that element alone.
    assigned = std::move(assigned.array[1]);
    EXPECT_EQ(assigned.dump(), "{\"b\":\"c\"}");
}

TEST(Json, DeepValuesBuiltInCodeNeverRecurse) {
    // A million levels: recursion in dump, copy or destruction would overflow
    // the stack long before.
    const int depth = 1000000;
    for (const bool objects : {false, true}) {
        Json root;
        Json* at = &root;
        for (int i = 0; i < depth; ++i) {
            if (objects) {
                at->kind = Json::Object;
                at->object.emplace_back("k", Json());
                at = &at->object.back().second;
            } else {
                at->kind = Json::Array;
                at->array.emplace_back();
                at = &at->array.back();
            }
        }
        *at = number(1);
        const std::string text = root.dump();
        // Each object level writes {"k": and }, 6 bytes, and each array level writes 2. The final
        // 1 adds one byte, for depth * 6 + 1 or depth * 2 + 1.
        EXPECT_EQ(text.size(), objects ? depth * 6u + 1 : depth * 2u + 1);
        EXPECT_EQ(text.substr(0, 6), objects ? "{\"k\":{" : "[[[[[[");
        Json copy = root;
        EXPECT_EQ(copy.dump(), text);
        Json moved = std::move(copy);
        // Assigning an empty value destroys the million-level tree, which must not recurse.
        moved = Json();
    }
}

TEST(Json, ParseDumpParseIsStable) {
    const std::string texts[] = {
        "{\"statuses\":[{\"id\":505874924095815681,\"text\":\"\\u3042\\n\\ud83d\\ude0a\",\"ok\":false,"
        "\"n\":null,\"f\":-12.5e-3,\"nested\":[[],{},[{}]]}],\"\":\"\\u0000\"}",
        "[1e400,-0,0.1,1e15,123456789.123456789]",
    };
    // Only the second dump is compared to the first. A first dump can differ from the source, as
    // 1e400 becomes 0, but after that it must be a fixed point.
    for (const std::string& t : texts) {
        auto a = Json::parse(t);
        ASSERT_TRUE(a);
        const std::string once = a->dump();
        auto b = Json::parse(once);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->dump(), once);
    }
}

}  // namespace
