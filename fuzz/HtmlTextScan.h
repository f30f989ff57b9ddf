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
// - After a start tag named "script" or "style" (written with "/" before its
//   ">" or not) the body is skipped up to "</" and that name in any letter
//   case followed by white space, "/", ">" or the end; without it, to the
//   end.
// - A text run (the bytes between two pieces of markup) is decoded as a
//   whole: "&" and a run of letters and digits followed by ";" is a named
//   reference when the HTML table knows the name (else it stays as written);
//   "&#" is a numeric reference when the first ";" after the "&" lies at most
//   10 bytes on: the bytes between "&#" and ";" read as strtoul reads them
//   (base 16 after "x" or "X"), a code point 1 to U+10FFFF other than a
//   surrogate giving its UTF-8 form, anything else the reference as
//   written. Every other "&" is text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
        if (start && equalsLower(name, "script")) return bodyEnd(p, "script");
        if (start && equalsLower(name, "style")) return bodyEnd(p, "style");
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
            const size_t end = markupEnd(lt);
            if (end == lt) {
                p = lt + 1;
                continue;
            }
            text(in_.substr(textStart, lt - textStart));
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
        if (a + 1 < n && run[a + 1] == '#') {
            const size_t reach = std::min<size_t>(n - a - 1, 10);
            const size_t semi = run.substr(a + 1, reach).find(';');
            if (semi == std::string_view::npos) {
                out_ += '&';
                return a + 1;
            }
            const size_t s = a + 1 + semi;
            const std::string_view name = run.substr(a + 1, s - a - 1);
            if (!appendNumeric(name)) appendNonSpace(out_, run.substr(a, s + 1 - a));
            return s + 1;
        }
        size_t j = a + 1;
        while (j < n && (isLetter(run[j]) || isDigit(run[j]))) ++j;
        if (j > a + 1 && j < n && run[j] == ';') {
            const std::string_view value = codecs::html::namedReference(run.substr(a + 1, j - a - 1));
            if (!value.empty()) {
                appendNonSpace(out_, value);
                return j + 1;
            }
        }
        out_ += '&';
        return a + 1;
    }

    // `name` is "#" and the digits of a numeric reference.
    bool appendNumeric(std::string_view name) {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const std::string digits(name.substr(hex ? 2 : 1));
        const auto cp = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10));
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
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
        return true;
    }

    std::string_view in_;
    std::string& out_;
};

}  // namespace skelvane::fuzz
