#pragma once
// The text of an HTML page read on its own, without the codec's tokenizer:
// what the HTML fuzz target compares the document's texts with. Only the
// bytes that are not white space are kept (space, tab, line feed, vertical
// tab, form feed, carriage return), so the comparison does not depend on
// how a reader splits, trims or joins its texts.
//
// The page's text is everything outside markup, character references
// decoded:
// - "<" starts markup only before an ASCII letter (a start tag), "/" and a
//   letter (an end tag), "!" or "?"; every other "<" is text.
// - A tag's name is its run of letters, digits and "-"; its attributes run
//   to the first ">" outside a quoted value (a value quoted after "=" runs
//   to its closing quote, ">" included); a tag without ">" takes the rest of
//   the input.
// - "<!--" starts a comment that ends after the first "-->" (the "--" may be
//   those of "<!--", so "<!-->" and "<!--->" are whole comments) or after the
//   first "--!>" past "<!--"; without either it takes the rest. Any other
//   "<!" and every "<?" end after the first ">", or take the rest.
// - After a start tag named "script", "style", "title" or "textarea"
//   (written with "/" before its ">" or not) the body runs up to "</" and
//   that name in any letter case followed by white space, "/", ">" or the
//   end; without it, to the end. The body of script and style is skipped;
//   that of title and textarea is a text run.
// - A text run (the bytes between two pieces of markup) is decoded as a
//   whole: "&" and a run of letters and digits followed by ";" is a named
//   reference when the HTML table knows the name; otherwise the longest
//   name right after the "&" that HTML reads without its ";" is one; else
//   the "&" stays as written. "&#" and decimal digits, or "&#x" (or "&#X")
//   and hexadecimal digits, with a ";" after them or not, is a numeric
//   reference: the digits end at the first byte that is no digit; 0, a
//   surrogate or a value past U+10FFFF gives U+FFFD, 0x80 to 0x9F the
//   windows-1252 character there, any other value its code point. Without a
//   digit the "&#" is text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "core/codecs/HtmlEntities.h"

namespace skelvane::fuzz {

class HtmlTextScan {
public:
    // Appends the bytes of `html`'s text that are not white space to `out`.
    static void append(std::string& out, std::string_view html) { HtmlTextScan(html, out).run(); }

    // Appends the bytes of `text` that are not white space to `out`.
    static void appendNonSpace(std::string& out, std::string_view text) {
        for (char c : text)
            if (!isSpace(c)) out += c;
    }

    static bool isSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

private:
    HtmlTextScan(std::string_view in, std::string& out) : in_(in), out_(out) {}

    static bool isLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
    static char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

    bool at(size_t p, char c) const noexcept { return p < in_.size() && in_[p] == c; }

    // Where the markup that begins with the "<" at `p` ends (past it), or
    // `p` when that "<" is text.
    size_t markupEnd(size_t p) {
        const size_t n = in_.size();
        if (p + 1 >= n) return p;
        const char next = in_[p + 1];
        if (isLetter(next)) return tag(p + 1, true);
        if (next == '/' && p + 2 < n && isLetter(in_[p + 2])) return tag(p + 2, false);
        if (next == '!' && in_.substr(p + 2, 2) == "--") return comment(p);
        if (next == '!' || next == '?') return after(in_.find('>', p + 2), 1);
        return p;
    }

    // `found` + `length`, or the end of the input when nothing was found.
    size_t after(size_t found, size_t length) const noexcept {
        return found == std::string_view::npos ? in_.size() : found + length;
    }

    // The comment whose "<!--" is at `p`: each "--" from the one of "<!--"
    // on is looked at once.
    size_t comment(size_t p) const {
        for (size_t q = in_.find("--", p + 2); q != std::string_view::npos; q = in_.find("--", q + 1)) {
            if (at(q + 2, '>')) return q + 3;
            if (q >= p + 4 && at(q + 2, '!') && at(q + 3, '>')) return q + 4;
        }
        return in_.size();
    }

    // A tag whose name begins at `p`; past a start tag named script or
    // style, also past that element's body.
    size_t tag(size_t p, bool start) {
        const size_t n = in_.size();
        const size_t nameStart = p;
        while (p < n && (isLetter(in_[p]) || isDigit(in_[p]) || in_[p] == '-')) ++p;
        const std::string_view name = in_.substr(nameStart, p - nameStart);
        while (p < n) {
            const char c = in_[p];
            if (c == '>') {
                ++p;
                break;
            }
            if (isSpace(c) || c == '/') {
                ++p;
                continue;
            }
            // An attribute: its name, then "=" and a value.
            while (p < n && in_[p] != '=' && in_[p] != '>' && !isSpace(in_[p])) ++p;
            while (p < n && isSpace(in_[p])) ++p;
            if (!at(p, '=')) continue;
            ++p;
            while (p < n && isSpace(in_[p])) ++p;
            if (at(p, '"') || at(p, '\'')) {
                p = after(in_.find(in_[p], p + 1), 1);
            } else {
                while (p < n && in_[p] != '>' && !isSpace(in_[p])) ++p;
            }
        }
        if (!start) return p;
        if (equalsLower(name, "script")) return bodyEnd(p, "script");
        if (equalsLower(name, "style")) return bodyEnd(p, "style");
        for (std::string_view textBody : {"title", "textarea"}) {
            if (!equalsLower(name, textBody)) continue;
            const size_t end = bodyEnd(p, textBody);
            text(in_.substr(p, end - p));
            return end;
        }
        return p;
    }

    static bool equalsLower(std::string_view s, std::string_view lowerCase) noexcept {
        if (s.size() != lowerCase.size()) return false;
        for (size_t i = 0; i < s.size(); ++i)
            if (lower(s[i]) != lowerCase[i]) return false;
        return true;
    }

    // The "<" of the end tag that ends the body of the element `name`
    // (lower-case) from `p` on, or the end of the input.
    size_t bodyEnd(size_t p, std::string_view name) const {
        const size_t n = in_.size();
        for (size_t lt = in_.find("</", p); lt != std::string_view::npos; lt = in_.find("</", lt + 1)) {
            const size_t e = lt + 2 + name.size();
            if (e > n || !equalsLower(in_.substr(lt + 2, name.size()), name)) continue;
            if (e == n || isSpace(in_[e]) || in_[e] == '/' || in_[e] == '>') return lt;
        }
        return n;
    }

    void run() {
        size_t p = 0;
        size_t textStart = 0;
        while (true) {
            const size_t lt = in_.find('<', p);
            if (lt == std::string_view::npos) break;
            // The text before it goes first, since a title's or a textarea's
            // body is read with its tag. No reference runs across a "<", so
            // the run may be cut there.
            text(in_.substr(textStart, lt - textStart));
            textStart = lt;
            const size_t end = markupEnd(lt);
            if (end == lt) {
                p = lt + 1;
                continue;
            }
            p = textStart = end;
        }
        text(in_.substr(textStart));
    }

    // A text run, references decoded.
    void text(std::string_view run) {
        size_t i = 0;
        while (i < run.size()) {
            const char c = run[i];
            if (c != '&') {
                if (!isSpace(c)) out_ += c;
                ++i;
                continue;
            }
            i = reference(run, i);
        }
    }

    // The reference at the "&" at `a` of `run`, appended; returns where the
    // text goes on.
    size_t reference(std::string_view run, size_t a) {
        const size_t n = run.size();
        if (a + 1 < n && run[a + 1] == '#') return numeric(run, a);
        size_t j = a + 1;
        while (j < n && (isLetter(run[j]) || isDigit(run[j]))) ++j;
        if (j > a + 1 && j < n && run[j] == ';') {
            const std::string_view value = codecs::html::namedReference(run.substr(a + 1, j - a - 1));
            if (!value.empty()) {
                appendNonSpace(out_, value);
                return j + 1;
            }
        }
        // The names read without ";" are at most 6 bytes long.
        for (size_t k = std::min<size_t>(j, a + 7); k > a + 1; --k) {
            const std::string_view value = codecs::html::bareReference(run.substr(a + 1, k - a - 1));
            if (!value.empty()) {
                appendNonSpace(out_, value);
                return k;
            }
        }
        out_ += '&';
        return a + 1;
    }

    // The numeric reference at the "&#" at `a` of `run`.
    size_t numeric(std::string_view run, size_t a) {
        const size_t n = run.size();
        size_t p = a + 2;
        const bool hex = p < n && (run[p] == 'x' || run[p] == 'X');
        if (hex) ++p;
        const size_t first = p;
        uint64_t cp = 0;
        while (p < n && (isDigit(run[p]) || (hex && std::isxdigit(static_cast<unsigned char>(run[p]))))) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(run[p])));
            cp = std::min<uint64_t>(cp * (hex ? 16 : 10) + static_cast<uint64_t>(isDigit(c) ? c - '0' : c - 'a' + 10),
                                    0x110000);
            ++p;
        }
        if (p == first) {
            out_ += "&#";
            return a + 2;
        }
        if (p < n && run[p] == ';') ++p;
        static constexpr uint32_t kWindows1252[32] = {
            0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021, 0x2C6,  0x2030, 0x160,
            0x2039, 0x152,  0x8D,   0x17D,  0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
            0x2013, 0x2014, 0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        else if (cp >= 0x80 && cp <= 0x9F) cp = kWindows1252[cp - 0x80];
        appendCodePoint(static_cast<uint32_t>(cp));
        return p;
    }

    void appendCodePoint(uint32_t cp) {
        if (cp < 0x80) {
            if (!isSpace(static_cast<char>(cp))) out_ += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out_ += static_cast<char>(0xC0 | (cp >> 6));
            out_ += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out_ += static_cast<char>(0xE0 | (cp >> 12));
            out_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out_ += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out_ += static_cast<char>(0xF0 | (cp >> 18));
            out_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out_ += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::string_view in_;
    std::string& out_;
};

}  // namespace skelvane::fuzz
