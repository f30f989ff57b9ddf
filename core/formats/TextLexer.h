#pragma once
// The tokenizer of the native text format (".quelma"): cuts the body of a
// text document (everything after its header line) into tokens, and turns
// number tokens into values as the C library would.
//
// Tokens, after any run of blanks (SPACE, TAB, CR, LF) and comments ('#' to
// the end of the line):
//   Ident    [A-Za-z_][A-Za-z0-9_]*
//   Number   a digit or a sign; digits, optionally a '.' and more digits (one
//            digit at least in all); then optionally 'e' or 'E', an optional
//            sign and one digit at least. The token ends at the first byte
//            that does not continue this shape: "1.2.3" is "1.2", "." and
//            "3"; ".5" is "." and "5".
//   String   '"' ... '"'. A backslash takes the next byte as it is, except
//            "\n" (LF) and "\t" (TAB); no other byte is special, a raw LF
//            included. The text is what lies between the quotes, unescaped.
//   Char     '\'' one byte or one escape (as in a String) '\''.
//   PathLit  '<' ... '>': the bytes between the '<' and the first '>'.
//   SignedInf "+inf" or "-inf" where no identifier byte follows: an infinity
//            wherever a number of a float type is read. The words inf and
//            nan unsigned are Idents, which stay names wherever names are
//            read; nonFinite() reads all three as numbers.
//   the punctuation { } ( ) [ ] = , : .
// Malformed input gives a token of kind End with `bad` set, and the lexer
// stands where reading stopped:
//   - a byte that begins no token: on that byte (it is read again);
//   - a sign without digits, an exponent without digits: past the bytes of
//     the number read so far;
//   - a Char whose byte is not followed by '\'': past that byte;
//   - a String, Char or PathLit open at the end of the input: at the end.
//
// The scanning is inline, since the text reader runs it for every token;
// only the position of an error is worked out of line.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/util/ByteClasses.h"

namespace skelvane::text_lexer {

// Hidden: where the compiler keeps one of these out of line, the text reader
// calls it directly within the library rather than through the PLT. Every
// user compiles its own copies.
#pragma GCC visibility push(hidden)

// ---------------------------------------------------------------------------
// Byte classes: the shared table (an identifier starts with a name-start byte
// and goes on with name bytes)

using util::kBlank;
using util::kDigit;
inline constexpr uint8_t kIdentStart = util::kNameStart;
inline constexpr uint8_t kIdentByte = util::kNameByte;

// Whether byte `c` is in any of the classes `cls`.
[[gnu::always_inline]] inline bool is(char c, uint8_t cls) { return util::byteIs(c, cls); }

// ---------------------------------------------------------------------------
// Number conversions with the C library's results

// strtod of a Number token (optional sign, digits, fraction, exponent).
// Kept out of line, so that the parser's number reads inline the token read
// around the call instead.
[[gnu::noinline]] inline double toDouble(std::string_view s) {
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;  // from_chars takes no plus sign
    double v = 0.0;
    const auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc()) return v;
    // Overflow or underflow: from_chars leaves the value alone, strtod rounds
    // to infinity or to a (signed) zero. Rare, so the copy does not matter.
    const std::string z(s);
    return std::strtod(z.c_str(), nullptr);
}

// The magnitude of the leading digit run after an optional sign, saturated to
// UINT64_MAX; `overflow` tells whether it saturated. Kept out of line, as
// the toInt64 and toUInt64 calls it serves are inlined.
[[gnu::noinline]] inline uint64_t leadingMagnitude(std::string_view s, bool& negative, bool& overflow) {
    size_t i = 0;
    negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    size_t j = i;
    while (j < s.size() && is(s[j], kDigit)) ++j;
    uint64_t v = 0;
    overflow = false;
    if (j == i) return 0;  // no digits: no conversion, 0
    const auto r = std::from_chars(s.data() + i, s.data() + j, v);
    if (r.ec == std::errc::result_out_of_range) {
        overflow = true;
        return std::numeric_limits<uint64_t>::max();
    }
    return v;
}

// strtoll in base 10: the leading integer part (a fraction or exponent is
// ignored), saturated to the int64 range.
inline int64_t toInt64(std::string_view s) {
    bool neg = false, over = false;
    const uint64_t m = leadingMagnitude(s, neg, over);
    constexpr uint64_t kMaxPos = uint64_t(std::numeric_limits<int64_t>::max());
    if (!neg) return m > kMaxPos ? std::numeric_limits<int64_t>::max() : int64_t(m);
    if (m > kMaxPos) return std::numeric_limits<int64_t>::min();
    return -int64_t(m);
}

// strtoull in base 10: a negative number wraps, an overflow saturates.
inline uint64_t toUInt64(std::string_view s) {
    bool neg = false, over = false;
    const uint64_t m = leadingMagnitude(s, neg, over);
    if (over) return std::numeric_limits<uint64_t>::max();
    return neg ? 0 - m : m;
}

// ---------------------------------------------------------------------------
// Tokens

enum class Tok : uint8_t {
    End, Ident, String, Char, Number, PathLit,
    LBrace, RBrace, LParen, RParen, LBracket, RBracket,
    Equals, Comma, Colon, Dot,
    SignedInf,
};

// A token's text views the input, except a String with escapes (the lexer's
// scratch buffer, valid until the next token is read, by next() or peek())
// and an escaped Char (a static text or the input).
struct Token {
    Tok kind = Tok::End;
    bool bad = false;  // malformed input (kind End)
    size_t start = 0;  // offset of the first byte (the input size for a good End)
    std::string_view text;
};

// The infinity or NaN a token spells where a number of a float type is read:
// the Idents inf and nan, or a SignedInf. False for any other token.
inline bool nonFinite(const Token& t, double& out) {
    if (t.kind == Tok::SignedInf) {
        out = t.text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (t.kind != Tok::Ident) return false;
    if (t.text == "inf") out = std::numeric_limits<double>::infinity();
    else if (t.text == "nan") out = std::numeric_limits<double>::quiet_NaN();
    else return false;
    return true;
}

// ---------------------------------------------------------------------------
// Lexer

// Reads the tokens of `in` one at a time, with one token of lookahead. The
// input must outlive the lexer and the texts of its tokens.
class Lexer {
public:
    explicit Lexer(std::string_view in) : in_(in) {}

    // The offset just past the last token consumed (0 before the first).
    size_t pos() const { return pos_; }
    size_t size() const { return in_.size(); }
    // Whether a malformed token was consumed or an expect() failed.
    bool failed() const { return error_; }

    // Consumes and returns the next token. At the end of the input, End again
    // and again.
    Token next() {
        if (cacheAt_ == pos_) {
            cacheAt_ = kNone;
            pos_ = cacheEnd_;
            if (cache_.bad) error_ = true;
            return cache_;
        }
        Token t = lex(pos_);
        if (t.bad) error_ = true;
        return t;
    }

    // The next token without consuming it (the error flag stays as it was).
    // Kept for the next call of next() at the same position.
    const Token& peek() {
        if (cacheAt_ != pos_) {
            size_t p = pos_;
            cache_ = lex(p);
            cacheAt_ = pos_;
            cacheEnd_ = p;
        }
        return cache_;
    }

    // Consumes the next token; whether it is of kind `k` (if not, the error
    // flag is set).
    bool expect(Tok k) {
        if (next().kind == k) return true;
        error_ = true;
        return false;
    }

private:
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();

    // Reads one token at `p` and leaves `p` where reading stopped.
    Token lex(size_t& p) {
        const char* const base = in_.data();
        const size_t n = in_.size();
        while (p < n) {
            const char b = base[p];
            if (b == ' ' || b == '\t' || b == '\r') {
                ++p;
            } else if (b == '\n') {
                // Indentation follows a line break: skip its blanks eight at a time.
                ++p;
                uint64_t w;
                while (n - p >= 8 && (std::memcpy(&w, base + p, 8), w == 0x2020202020202020ULL)) p += 8;
            } else if (b == '#') {
                const void* lf = std::memchr(base + p, '\n', n - p);
                p = lf ? size_t(static_cast<const char*>(lf) - base) : n;
            } else {
                break;
            }
        }
        Token t;
        t.start = p;
        if (p == n) return t;
        const char c = base[p];
        auto punct = [&](Tok k) {
            t.kind = k;
            t.text = std::string_view(base + p, 1);
            ++p;
            return t;
        };
        switch (c) {
            case '{': return punct(Tok::LBrace);
            case '}': return punct(Tok::RBrace);
            case '(': return punct(Tok::LParen);
            case ')': return punct(Tok::RParen);
            case '[': return punct(Tok::LBracket);
            case ']': return punct(Tok::RBracket);
            case '=': return punct(Tok::Equals);
            case ',': return punct(Tok::Comma);
            case ':': return punct(Tok::Colon);
            case '.': return punct(Tok::Dot);
            case '"': return lexString(p, t);
            case '\'': return lexChar(p, t);
            case '<': {
                const void* gt = std::memchr(base + p + 1, '>', n - p - 1);
                if (!gt) {
                    p = n;
                    return malformed(t);
                }
                const size_t close = size_t(static_cast<const char*>(gt) - base);
                t.kind = Tok::PathLit;
                t.text = std::string_view(base + p + 1, close - p - 1);
                p = close + 1;
                return t;
            }
            default: break;
        }
        if (is(c, kIdentStart)) {
            size_t q = p + 1;
            while (q < n && is(base[q], kIdentByte)) ++q;
            t.kind = Tok::Ident;
            t.text = std::string_view(base + p, q - p);
            p = q;
            return t;
        }
        if (is(c, kDigit) || c == '+' || c == '-') return lexNumber(p, t);
        return malformed(t);  // a byte that begins no token
    }

    static Token malformed(Token& t) {
        t.kind = Tok::End;
        t.bad = true;
        t.text = {};
        return t;
    }

    Token lexNumber(size_t& p, Token& t) {
        const char* const base = in_.data();
        const size_t n = in_.size();
        size_t q = p;
        if (base[q] == '+' || base[q] == '-') {
            ++q;
            if (n - q >= 3 && std::memcmp(base + q, "inf", 3) == 0 && (n - q == 3 || !is(base[q + 3], kIdentByte))) {
                t.kind = Tok::SignedInf;
                t.text = std::string_view(base + p, 4);
                p = q + 3;
                return t;
            }
        }
        size_t digits = 0;
        while (q < n && is(base[q], kDigit)) ++q, ++digits;
        if (q < n && base[q] == '.') {
            ++q;
            while (q < n && is(base[q], kDigit)) ++q, ++digits;
        }
        if (digits == 0) {
            p = q;
            return malformed(t);
        }
        if (q < n && (base[q] == 'e' || base[q] == 'E')) {
            ++q;
            if (q < n && (base[q] == '+' || base[q] == '-')) ++q;
            size_t expDigits = 0;
            while (q < n && is(base[q], kDigit)) ++q, ++expDigits;
            if (expDigits == 0) {
                p = q;
                return malformed(t);
            }
        }
        t.kind = Tok::Number;
        t.text = std::string_view(base + p, q - p);
        p = q;
        return t;
    }

    Token lexString(size_t& p, Token& t) {
        const char* const base = in_.data();
        const size_t n = in_.size();
        const size_t open = p + 1;
        size_t q = open;
        while (q < n && base[q] != '"' && base[q] != '\\') ++q;
        if (q < n && base[q] == '"') {  // no escapes: view the input
            t.kind = Tok::String;
            t.text = std::string_view(base + open, q - open);
            p = q + 1;
            return t;
        }
        scratch_.assign(base + open, q - open);
        while (q < n) {
            const char c = base[q];
            if (c == '"') {
                t.kind = Tok::String;
                t.text = scratch_;
                p = q + 1;
                return t;
            }
            if (c == '\\') {
                if (q + 1 >= n) break;
                scratch_.push_back(unescape(base[q + 1]));
                q += 2;
            } else {
                scratch_.push_back(c);
                ++q;
            }
        }
        p = n;
        return malformed(t);  // no closing quote
    }

    Token lexChar(size_t& p, Token& t) {
        const char* const base = in_.data();
        const size_t n = in_.size();
        size_t q = p + 1;
        if (q >= n) {
            p = n;
            return malformed(t);
        }
        std::string_view text(base + q, 1);
        if (base[q] == '\\') {
            if (q + 1 >= n) {
                p = n;
                return malformed(t);
            }
            const char e = base[q + 1];
            text = e == 'n' ? std::string_view("\n", 1)
                 : e == 't' ? std::string_view("\t", 1)
                            : std::string_view(base + q + 1, 1);
            q += 2;
        } else {
            ++q;
        }
        if (q >= n || base[q] != '\'') {
            p = q;
            return malformed(t);
        }
        t.kind = Tok::Char;
        t.text = text;
        p = q + 1;
        return t;
    }

    static char unescape(char e) { return e == 'n' ? '\n' : e == 't' ? '\t' : e; }

    std::string_view in_;
    size_t pos_ = 0;
    bool error_ = false;  // set by a malformed token or a failed expect
    size_t cacheAt_ = kNone;
    size_t cacheEnd_ = 0;
    Token cache_;
    std::string scratch_;
};

#pragma GCC visibility pop

// The 1-based line and column of the byte at `offset` in `text` (an offset
// past the end counts as the end), both counted in bytes: a line ends after
// each LF, and a CR is an ordinary byte of its line.
struct LineColumn {
    uint64_t line = 1;
    uint64_t column = 1;
};
LineColumn lineColumn(std::string_view text, size_t offset);

}  // namespace skelvane::text_lexer
