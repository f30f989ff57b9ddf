#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "core/formats/TextLexer.h"

namespace skelvane::text_lexer {
namespace {

const char* name(Tok k) {
    static const char* const names[] = {"End", "Ident", "String", "Char", "Number", "PathLit", "{", "}",
                                        "(",   ")",     "[",      "]",    "=",      ",",       ":", ".",
                                        "SignedInf"};
    return names[static_cast<size_t>(k)];
}

// Every token of `in` as "Kind:text@start", space-separated, up to the first
// End, which shows as "End@start" or, when malformed, "BAD@start".
std::string tokens(std::string_view in) {
    Lexer lex(in);
    std::string out;
    for (;;) {
        const Token t = lex.next();
        if (!out.empty()) out += ' ';
        if (t.kind == Tok::End) return out + (t.bad ? "BAD@" : "End@") + std::to_string(t.start);
        out += name(t.kind);
        if (t.kind == Tok::Ident || t.kind == Tok::String || t.kind == Tok::Char || t.kind == Tok::Number ||
            t.kind == Tok::PathLit || t.kind == Tok::SignedInf)
            out += ":" + std::string(t.text);
        out += "@" + std::to_string(t.start);
    }
}

// An input and its tokens as tokens() shows them.
struct Lexed {
    std::string in, want;
};

void expectTokens(std::initializer_list<Lexed> cases) {
    for (const Lexed& c : cases) EXPECT_EQ(tokens(c.in), c.want) << c.in;
}

TEST(TextLexer, Tokens) {
    expectTokens({
        {"", "End@0"},
        {" \t\r\n", "End@4"},
        {"def Mesh \"n\" {}", "Ident:def@0 Ident:Mesh@4 String:n@9 {@13 }@14 End@15"},
        {"(),[]=:.", "(@0 )@1 ,@2 [@3 ]@4 =@5 :@6 .@7 End@8"},
        {"_a9 a_b Z", "Ident:_a9@0 Ident:a_b@4 Ident:Z@8 End@9"},
        {"a.b.timeSamples", "Ident:a@0 .@1 Ident:b@2 .@3 Ident:timeSamples@4 End@15"},
        // Comments run to the end of the line; indentation after a line
        // break is skipped whatever its length.
        {"# note\nx # more", "Ident:x@7 End@15"},
        {"#", "End@1"},
        {"\n" + std::string(21, ' ') + "x\r\n\ty", "Ident:x@22 Ident:y@26 End@27"},
        // Path literals run to the first '>', whatever lies between.
        {"</a/b.c> <> <x y\n>", "PathLit:/a/b.c@0 PathLit:@9 PathLit:x y\n@12 End@18"},
        {"connect in = </a.out>", "Ident:connect@0 Ident:in@8 =@11 PathLit:/a.out@13 End@21"},
    });
}

TEST(TextLexer, Numbers) {
    expectTokens({
        {"0 -2 +3", "Number:0@0 Number:-2@2 Number:+3@5 End@7"},
        {"1.5 1. -.5 +.25", "Number:1.5@0 Number:1.@4 Number:-.5@7 Number:+.25@11 End@15"},
        {"1e5 1E+5 2.5e-3 -1.e7", "Number:1e5@0 Number:1E+5@4 Number:2.5e-3@9 Number:-1.e7@16 End@21"},
        // A number ends where its shape does.
        {"1.2.3", "Number:1.2@0 .@3 Number:3@4 End@5"},
        {".5", ".@0 Number:5@1 End@2"},
        {"12abc", "Number:12@0 Ident:abc@2 End@5"},
        {"1e5e5", "Number:1e5@0 Ident:e5@3 End@5"},
        {"3,4]", "Number:3@0 ,@1 Number:4@2 ]@3 End@4"},
        {"99999999999999999999999", "Number:99999999999999999999999@0 End@23"},
        // A sign without digits, or an exponent without digits.
        {"-", "BAD@0"},
        {"+x", "BAD@0"},
        {"-.", "BAD@0"},
        {"1e", "BAD@0"},
        {"1e+ 2", "BAD@0"},
        {"x -e5", "Ident:x@0 BAD@2"},
        // A signed inf is a token of its own; inf and nan alone are words.
        {"-inf +inf,inf nan]", "SignedInf:-inf@0 SignedInf:+inf@5 ,@9 Ident:inf@10 Ident:nan@14 ]@17 End@18"},
        {"-inf.5", "SignedInf:-inf@0 .@4 Number:5@5 End@6"},
        {"-infinity", "BAD@0"},
        {"-nan", "BAD@0"},
    });
}

TEST(TextLexer, StringsAndChars) {
    struct Case {
        std::string in;
        Tok kind;
        std::string text;  // the token's text, unescaped
    };
    const Case cases[] = {
        {R"("")", Tok::String, ""},
        {R"("plain text")", Tok::String, "plain text"},
        {R"("a\"b")", Tok::String, "a\"b"},
        {R"("x\ny\tz\\")", Tok::String, "x\ny\tz\\"},
        {R"("\q\r\0")", Tok::String, "qr0"},  // other escapes take the byte as it is
        {"\"raw\nline\"", Tok::String, "raw\nline"},
        {"\"tab\there\"", Tok::String, "tab\there"},
        {"'a'", Tok::Char, "a"},
        {R"('\n')", Tok::Char, "\n"},
        {R"('\t')", Tok::Char, "\t"},
        {R"('\'')", Tok::Char, "'"},
        {R"('\\')", Tok::Char, "\\"},
        {"'\"'", Tok::Char, "\""},
    };
    for (const Case& c : cases) {
        Lexer lex(c.in);
        const Token t = lex.next();
        EXPECT_EQ(t.kind, c.kind) << c.in;
        EXPECT_EQ(t.text, c.text) << c.in;
        EXPECT_EQ(lex.pos(), c.in.size()) << c.in;
        EXPECT_EQ(lex.next().kind, Tok::End) << c.in;
        EXPECT_FALSE(lex.failed()) << c.in;
    }
}

// Where the lexer stands after a malformed token: on a byte that begins no
// token, past what it read of a number or char, at the end for anything left
// open.
TEST(TextLexer, MalformedTokens) {
    struct Case {
        std::string in;
        size_t start;  // of the malformed token
        size_t pos;    // after it
    };
    const Case cases[] = {
        {"@", 0, 0},
        {"a ;", 2, 2},
        {"x\x80", 1, 1},
        {"-x", 0, 1},
        {"-inf_", 0, 1},
        {"1.5e+x", 0, 5},
        {"'ab'", 0, 2},
        {"'", 0, 1},
        {"'\\", 0, 2},
        {"'\\n", 0, 3},
        {"\"open", 0, 5},
        {"\"ends in a backslash\\", 0, 21},
        {"\"escaped \\\" quote", 0, 17},
        {"</a/b", 0, 5},
        {"x <", 2, 3},
    };
    for (const Case& c : cases) {
        Lexer lex(c.in);
        Token t = lex.next();
        while (!t.bad && t.kind != Tok::End) t = lex.next();
        EXPECT_TRUE(t.bad) << c.in;
        EXPECT_EQ(t.kind, Tok::End) << c.in;
        EXPECT_TRUE(t.text.empty()) << c.in;
        EXPECT_EQ(t.start, c.start) << c.in;
        EXPECT_EQ(lex.pos(), c.pos) << c.in;
        EXPECT_TRUE(lex.failed()) << c.in;
    }
}

TEST(TextLexer, PeekLooksAheadWithoutConsuming) {
    Lexer lex("a = @");
    EXPECT_EQ(lex.peek().text, "a");
    EXPECT_EQ(lex.peek().text, "a");
    EXPECT_EQ(lex.pos(), 0u);
    EXPECT_EQ(lex.next().text, "a");
    EXPECT_EQ(lex.pos(), 1u);
    EXPECT_EQ(lex.peek().kind, Tok::Equals);
    EXPECT_TRUE(lex.expect(Tok::Equals));
    EXPECT_EQ(lex.pos(), 3u);
    // Peeking a malformed token does not count as an error; consuming it does.
    EXPECT_TRUE(lex.peek().bad);
    EXPECT_FALSE(lex.failed());
    EXPECT_TRUE(lex.next().bad);
    EXPECT_TRUE(lex.failed());
    EXPECT_EQ(lex.pos(), 4u);  // on the '@', which is read again
    EXPECT_TRUE(lex.next().bad);
}

TEST(TextLexer, EndRepeatsAndFailedExpectIsAnError) {
    Lexer lex("x");
    EXPECT_FALSE(lex.expect(Tok::Number));
    EXPECT_TRUE(lex.failed());
    for (int k = 0; k < 3; ++k) {
        const Token t = lex.next();
        EXPECT_EQ(t.kind, Tok::End);
        EXPECT_FALSE(t.bad);
        EXPECT_EQ(t.start, 1u);
    }
    EXPECT_EQ(lex.pos(), 1u);
}

// The token text of an escaped string lives in the lexer until the next read.
TEST(TextLexer, EscapedStringTextLastsUntilTheNextRead) {
    Lexer lex(R"("a\tb" "c\nd")");
    const std::string first(lex.next().text);
    EXPECT_EQ(first, "a\tb");
    EXPECT_EQ(lex.peek().text, "c\nd");
    EXPECT_EQ(lex.next().text, "c\nd");
}

TEST(TextLexer, DoublesMatchStrtod) {
    const char* const cases[] = {
        "0",        "-0",
        "+1.5",     "1.",
        "-.5",      "3.14159265358979323846",
        "1e308",    "1.7976931348623157e308",
        "1.8e308",  "-1e400",
        "1e-300",   "4.9e-324",
        "2.4e-324", "1e-400",
        "-1e-400",  "123456789012345678901234567890",
        "0.1",      "2.5e-3",
        "+1E+2",
    };
    for (const char* s : cases) {
        const double want = std::strtod(s, nullptr);
        const double got = toDouble(s);
        EXPECT_EQ(got, want) << s;
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << s;
    }
}

TEST(TextLexer, IntegersMatchStrtollAndStrtoull) {
    const char* const cases[] = {
        "0",
        "+7",
        "-7",
        "1.9",
        "-1e5",
        "4294967296",
        "9223372036854775807",
        "9223372036854775808",
        "-9223372036854775808",
        "-9223372036854775809",
        "18446744073709551615",
        "18446744073709551616",
        "-18446744073709551615",
        "-18446744073709551616",
        "99999999999999999999999",
        "-1",
    };
    for (const char* s : cases) {
        EXPECT_EQ(toInt64(s), std::strtoll(s, nullptr, 10)) << s;
        EXPECT_EQ(toUInt64(s), std::strtoull(s, nullptr, 10)) << s;
    }
}

TEST(TextLexer, LineAndColumn) {
    struct Case {
        std::string text;
        size_t offset;
        uint64_t line, column;
    };
    const Case cases[] = {
        {"", 0, 1, 1},       {"abc", 0, 1, 1},    {"abc", 2, 1, 3},    {"abc", 3, 1, 4},
        {"abc", 99, 1, 4},  // past the end: the end
        {"ab\ncd", 2, 1, 3}, {"ab\ncd", 3, 2, 1}, {"ab\ncd", 5, 2, 3}, {"\n\n\nx", 3, 4, 1},
        {"a\r\nb", 1, 1, 2}, {"a\r\nb", 3, 2, 1}, {"a\rb", 2, 1, 3},  // a CR alone breaks no line
        {"\tx", 1, 1, 2},                                             // a tab is one byte
    };
    for (const Case& c : cases) {
        const LineColumn at = lineColumn(c.text, c.offset);
        EXPECT_EQ(at.line, c.line) << c.text << " @" << c.offset;
        EXPECT_EQ(at.column, c.column) << c.text << " @" << c.offset;
    }
}

}  // namespace
}  // namespace skelvane::text_lexer
