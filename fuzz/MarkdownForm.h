#pragma once
// What a block document keeps when it is written as Markdown and read back:
// the document that reading gives, made from the document itself, so that a
// document read from another format can be compared with its Markdown read
// back (as test::tree compares, texts joined).
//
// - White space that Markdown folds: every run of spaces, tabs, carriage
//   returns and line feeds in a text, code span, raw HTML, target, title or
//   code block language is one space; a language loses the white space at
//   its ends, a heading or table cell the white space at its ends (a cell
//   also its form feeds and vertical tabs). A code block's carriage
//   returns end lines as line feeds do, and the white space that begins
//   each of its lines is spaces, a tab reaching the next multiple of four
//   counted from the start of the written line, the prefixes of the quotes
//   and items around included. NUL bytes of a text, target, title or alt
//   text are U+FFFD.
// - A footnote whose label no definition can hold comes back as its
//   blocks, and a reference as the text "[^label]" unless its label can be
//   written and a footnote of the label is in the document.
// - Types Markdown does not have come back as the writer maps them: a note,
//   and an alert of no known kind, as a block quote (an alert of a known
//   kind at the top level stays one, or is a quote of its marker's text
//   when nothing of it is written; one below the top level is exempt), a
//   term as a paragraph holding a strong element, a
//   caption as one holding an emphasis (neither when it holds nothing), a
//   definition or figure as its blocks, raw markup as what its text reads
//   as; a definition list leaves its terms and definitions, and a heading
//   its "id". Every table's first row, and only that, is a header row, and
//   every row has as many cells as the widest (one at least).
// - What reading cannot give back is left out: a list or table without
//   children, an emphasis or strong holding nothing, an empty text or code
//   span, a paragraph holding nothing but white space. Code spans side by
//   side are one, holding their texts. A line break in a heading, cell, span
//   or link is a space. White space that begins or ends the text of an
//   emphasis or strong is outside it (one of white space only is text). A
//   paragraph loses the white space and line breaks that end it, the white
//   space that begins it and the white space around a line break.
// - Properties the reader always sets are set: a link's "href", an image's
//   "alt" and "src", a code block's "language" and "text", a heading's
//   "level" (1 to 6), a list's "ordered"; "title" when not empty, "start" on
//   an ordered list when not 1 (0 to 999999999).
// - A "math" keeps its TeX and delimiter where that delimiter holds the TeX
//   (MarkdownMath.h); other math, and math beside math or beside a text
//   that ends or begins with '$', make the document exempt.
//
// `exempt` tells that the document holds what Markdown cannot hold at all: a
// link inside a link, spans and links nested deeper than reading nests
// them, an emphasis or strong whose text does not begin and end with an
// ASCII letter or digit, or that stands inside a word and holds one of its
// kind right after a letter or digit (exemptBesideSpanEdges() leaves these
// out; the delimiter rules let marks next to punctuation open or close only
// beside white space or punctuation, and spans side by side or one inside
// another at its edge need marks that may not exist; only '*' opens and
// closes inside a word, and there the inner span's '*' would close the
// outer one; a span at the edge of another is exempt even beside them),
// such a span holding one of its kind right after a letter or digit beside
// another span, and spans side by side inside a span of the kind of one of
// them, or side by side where the second stands before a letter or digit
// and the first after one, after a span or around one (the writer picks the marks of
// spans side by side one after the other and goes back no further than
// the first's own marks, so may find none for the later one; it writes
// that one's text), a link or image inside a span or link whose
// target or title holds '*' or '_' (reading may pair such a mark with the
// marks of a span around, and the writer does not write that), block
// quotes and list items nested as deep as
// Markdown reading stops nesting them. Its Markdown need not read back.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/markdown/MarkdownAlerts.h"
#include "core/codecs/markdown/MarkdownFootnotes.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/markdown/MarkdownDelimiters.h"
#include "core/codecs/markdown/MarkdownMath.h"
#include "core/model/Document.h"

namespace skelvane::fuzz {

namespace doc = codecs::doc;

class MarkdownForm {
public:
    // The form of `d`'s tree under "/document".
    explicit MarkdownForm(const Document& d) {
        static const Path kRoot("/document");
        for (const Element& e : d.r().elements) {
            const std::string_view label = doc::strOf(e, "label");
            if (e.type == "footnote" && codecs::markdown::isFootnoteLabel(label, true))
                noteKeys_.insert(codecs::markdown::footnoteKey(label));
        }
        blocks(d, kRoot, kRoot);
    }

    const Document& doc() const noexcept { return out_.doc; }
    bool exempt() const noexcept { return exempt_ || spanEdge_; }
    // Exempt, short of the emphasis and strong elements whose edges are no
    // letters or digits: a document read from Markdown has those only
    // where the marks can stand. Unless a text beside a span also ends or
    // begins with '*' or '_': md4c, which keeps no "rule of three", may
    // have split a run of marks between the text and the span
    // ("_**(a*b*c* d_" gives an emphasis holding "*" and then an emphasis),
    // which no other marks read back as.
    bool exemptBesideSpanEdges() const noexcept { return exempt_ || (spanEdge_ && markBesideSpan_); }

private:
    struct Inline {
        std::string type;
        std::string text;  // a text's or code span's; a link's target
        std::string alt, src;
        std::vector<Inline> kids;
        std::string title = {};
    };

    static bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    static std::string fold(std::string_view s) {
        std::string out;
        out.reserve(s.size());
        for (char c : s) {
            if (!isSpace(c)) out += c;
            else if (out.empty() || out.back() != ' ') out += ' ';
        }
        return out;
    }

    static void trimEnd(std::string& s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
    }

    static bool wordByte(char c) noexcept { return codecs::markdown::isAsciiAlnum(c); }

    // Reading gives a NUL byte of a text, code or raw HTML as U+FFFD.
    static std::string nulReplaced(std::string s) {
        for (size_t at = s.find('\0'); at != std::string::npos; at = s.find('\0', at + 3))
            s.replace(at, 1, "\xEF\xBF\xBD");
        return s;
    }

    static void trimStart(std::string& s) {
        size_t n = 0;
        while (n < s.size() && s[n] == ' ') ++n;
        s.erase(0, n);
    }

    // A table cell also loses the form feeds and vertical tabs at its ends
    // (a heading keeps them).
    static void trimCellEdges(std::vector<Inline>& kids) {
        constexpr std::string_view kEdge = " \f\v";
        while (!kids.empty() && kids.front().type == "text") {
            std::string& t = kids.front().text;
            t.erase(0, std::min(t.find_first_not_of(kEdge), t.size()));
            if (!t.empty()) break;
            kids.erase(kids.begin());
        }
        while (!kids.empty() && kids.back().type == "text") {
            std::string& t = kids.back().text;
            t.erase(t.find_last_not_of(kEdge) + 1);
            if (!t.empty()) break;
            kids.pop_back();
        }
    }

    // A span of `type` holding `kids`, into `read`: the white space that
    // begins or ends its text outside it.
    void span(std::vector<Inline>& read, const std::string& type, std::vector<Inline> kids) {
        std::string lead, trail;
        if (!kids.empty() && kids.front().type == "text") {
            std::string& t = kids.front().text;
            size_t n = 0;
            while (n < t.size() && isSpace(t[n])) ++n;
            lead = t.substr(0, n);
            t.erase(0, n);
            if (t.empty()) kids.erase(kids.begin());
        }
        if (!kids.empty() && kids.back().type == "text") {
            std::string& t = kids.back().text;
            size_t n = t.size();
            while (n > 0 && isSpace(t[n - 1])) --n;
            trail = t.substr(n);
            t.resize(n);
            if (t.empty()) kids.pop_back();
        }
        if (!lead.empty()) read.push_back({"text", lead, {}, {}, {}});
        if (!kids.empty()) {
            const Inline& first = kids.front();
            const Inline& last = kids.back();
            if (first.type != "text" || last.type != "text" || !wordByte(first.text.front()) ||
                !wordByte(last.text.back()))
                spanEdge_ = true;
            // A span at the edge of another may need their marks joined in
            // one run ("a***b**c*"), which the writer does not write.
            if (isSpan(first) || isSpan(last)) exempt_ = true;
            read.push_back({type, {}, {}, {}, std::move(kids)});
        }
        if (!trail.empty()) read.push_back({"text", trail, {}, {}, {}});
    }

    // A paragraph's inline content as reading gives it back.
    static std::vector<Inline> paragraphKids(std::vector<Inline> kids) {
        std::vector<Inline> out;
        for (Inline& k : kids) {
            if (k.type == "linebreak") {
                // White space before it goes.
                while (!out.empty() && out.back().type == "text") {
                    trimEnd(out.back().text);
                    if (!out.back().text.empty()) break;
                    out.pop_back();
                }
            }
            // White space after a line break or at the start goes too.
            if (k.type == "text" && (out.empty() || out.back().type == "linebreak")) {
                size_t n = 0;
                while (n < k.text.size() && isSpace(k.text[n])) ++n;
                k.text.erase(0, n);
                if (k.text.empty()) continue;
            }
            out.push_back(std::move(k));
        }
        while (!out.empty() && (out.back().type == "linebreak" || out.back().type == "text")) {
            if (out.back().type == "text") {
                trimEnd(out.back().text);
                if (!out.back().text.empty()) break;
            }
            out.pop_back();
        }
        return out;
    }

    static bool marked(std::string_view s) { return s.find_first_of("*_") != std::string_view::npos; }

    static bool isSpan(const Inline& i) { return i.type == "emphasis" || i.type == "strong"; }

    static unsigned kindBit(std::string_view type) { return type == "strong" ? 2 : 1; }

    // A byte that the delimiter rules take as part of a word: neither white
    // space nor ASCII punctuation (a NUL or a byte above 127 is one).
    static bool inWord(char c) noexcept { return codecs::markdown::isWordByte(c); }

    static bool textEndsInWord(const std::vector<Inline>& kids, size_t i) {
        return i < kids.size() && kids[i].type == "text" && !kids[i].text.empty() &&
               inWord(kids[i].text.back());
    }

    static bool textBeginsWithWord(const std::vector<Inline>& kids, size_t i) {
        return i < kids.size() && kids[i].type == "text" && !kids[i].text.empty() &&
               inWord(kids[i].text.front());
    }

    // Whether `kids`, or a span among them, hold a span of `type` right
    // after a letter or digit (outside links, whose text is read apart).
    static bool holdsSpanInWord(const std::vector<Inline>& kids, const std::string& type) {
        for (size_t i = 0; i < kids.size(); ++i) {
            if (!isSpan(kids[i])) continue;
            if (kids[i].type == type && i > 0 && textEndsInWord(kids, i - 1)) return true;
            if (holdsSpanInWord(kids[i].kids, type)) return true;
        }
        return false;
    }

    static bool holdsSpan(const std::vector<Inline>& kids) {
        for (const Inline& k : kids)
            if (isSpan(k)) return true;
        return false;
    }

    static bool holdsLink(const std::vector<Inline>& kids) {
        for (const Inline& k : kids)
            if (k.type == "link" || holdsLink(k.kids)) return true;
        return false;
    }

    // The inline children of `from`; `inSpan` within a span or link,
    // `oneLine` in a heading or cell, `around` the spans and links around.
    // `kinds`: the kinds of the spans around, up to a link (kindBit()).
    std::vector<Inline> inlines(const Document& d, const Path& from, bool inSpan, bool oneLine, size_t around,
                                unsigned kinds = 0) {
        std::vector<Inline> read;
        for (const Path& c : doc::orderedChildren(d, from)) {
            const Element& e = *d.element(c);
            const std::string& t = e.type;
            if (t == "text" || t == "code" || t == "rawHtml") {
                std::string text(doc::strOf(e, "text"));
                text = nulReplaced(std::move(text));
                read.push_back({t, std::move(text), {}, {}, {}});
            } else if (t == "emphasis" || t == "strong") {
                if (around + 1 >= codecs::kMaxMarkdownInlineDepth) exempt_ = true;
                span(read, t, inlines(d, c, true, oneLine, around + 1, kinds | kindBit(t)));
            } else if (t == "link") {
                if (around + 1 >= codecs::kMaxMarkdownInlineDepth) exempt_ = true;
                Inline link{t, nulReplaced(std::string(doc::strOf(e, "href"))), {}, {},
                            inlines(d, c, true, oneLine, around + 1, 0)};
                link.title = nulReplaced(std::string(doc::strOf(e, "title")));
                if (inSpan && (marked(link.text) || marked(link.title))) exempt_ = true;
                if (holdsLink(link.kids)) exempt_ = true;
                read.push_back(std::move(link));
            } else if (t == "image") {
                read.push_back({t, {}, nulReplaced(std::string(doc::strOf(e, "alt"))),
                                nulReplaced(std::string(doc::strOf(e, "src"))), {},
                                nulReplaced(std::string(doc::strOf(e, "title")))});
                if (inSpan && (marked(read.back().src) || marked(read.back().title))) exempt_ = true;
            } else if (t == "footnoteReference") {
                // A reference reads back where its label can be written and
                // a footnote of the label is; else its text does.
                std::string label(doc::strOf(e, "label"));
                if (codecs::markdown::isFootnoteLabel(label, false) &&
                    noteKeys_.contains(codecs::markdown::footnoteKey(label)))
                    read.push_back({t, std::move(label), {}, {}, {}});
                else
                    read.push_back({"text", nulReplaced("[^" + label + "]"), {}, {}, {}});
            } else if (t == "math") {
                // Kept as it is where its delimiter holds it (the "alt"
                // holds the delimiter here); MarkdownMath.h tells what else
                // becomes of it, which depends on what is written around it.
                const std::string_view delimiter = doc::strOf(e, "delimiter");
                std::string tex = nulReplaced(std::string(doc::strOf(e, "text")));
                if (codecs::markdown::mathDelimiterFor(tex, delimiter, ' ', ' ', inSpan || oneLine, oneLine) !=
                    delimiter)
                    exempt_ = true;
                read.push_back({t, std::move(tex), std::string(delimiter), {}, {}});
            } else if (t == "linebreak") {
                if (inSpan || oneLine) read.push_back({"text", " ", {}, {}, {}});
                else read.push_back({t, {}, {}, {}, {}});
            }
        }
        // Empty texts and code spans go; neighbouring texts, and code spans,
        // are one.
        std::vector<Inline> out;
        for (Inline& i : read) {
            const bool run = i.type == "text" || i.type == "code";
            if (run && i.text.empty()) continue;
            if (run && !out.empty() && out.back().type == i.type) out.back().text += i.text;
            else out.push_back(std::move(i));
        }
        // A span of a kind held right after a letter or digit can only be
        // written with '*', so the span of its kind around it must take '_';
        // that one cannot stand inside a word (its text is kept, not its
        // span), and beside another span, whose marks must differ from its
        // own, it may find none: the writer chooses marks from the first
        // span of a row on and does not go back.
        // Spans side by side inside a span of the kind of one of them may
        // need three marks told apart: the writer takes each one's after
        // the one before, and may find none for the second.
        // Spans side by side of which the second stands before a letter or
        // digit, so takes '*', and the first after one or around a span:
        // the first takes its mark first and may leave the second none.
        for (size_t i = 1; i < out.size(); ++i) {
            if (isSpan(out[i - 1]) && isSpan(out[i]) && textBeginsWithWord(out, i + 1) &&
                ((i >= 2 && (textEndsInWord(out, i - 2) || isSpan(out[i - 2]))) ||
                 holdsSpan(out[i - 1].kids)))
                exempt_ = true;
        }
        const auto isMark = [](char c) { return c == '*' || c == '_'; };
        const auto textAt = [&](size_t k) -> std::string_view {
            return k < out.size() && out[k].type == "text" ? std::string_view(out[k].text) : std::string_view();
        };
        for (size_t i = 0; i < out.size(); ++i) {
            if (!isSpan(out[i])) continue;
            if ((i > 0 && !textAt(i - 1).empty() && isMark(textAt(i - 1).back())) ||
                (!textAt(i + 1).empty() && isMark(textAt(i + 1).front())))
                markBesideSpan_ = true;
            const bool beside = (i > 0 && isSpan(out[i - 1])) || (i + 1 < out.size() && isSpan(out[i + 1]));
            if (beside && (kinds & kindBit(out[i].type))) exempt_ = true;
            // A link at its edge is written with '[' and ')' (or '<' and
            // '>') but where it reads whole as a bare address: then marks
            // between it and a letter or digit outside can open or close
            // nothing.
            const std::vector<Inline>& kids = out[i].kids;
            if (!kids.empty() && ((kids.front().type == "link" && i > 0 && textEndsInWord(out, i - 1)) ||
                                  (kids.back().type == "link" && textBeginsWithWord(out, i + 1))))
                exempt_ = true;
            if (!holdsSpanInWord(out[i].kids, out[i].type)) continue;
            if ((i > 0 && textEndsInWord(out, i - 1)) || textBeginsWithWord(out, i + 1)) spanEdge_ = true;
            if (beside) exempt_ = true;
        }
        // A '$' of a text beside math, or math beside math, would join
        // its runs of '$'.
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i].type != "math") continue;
            if ((i > 0 && (out[i - 1].type == "math" || textAt(i - 1).ends_with('$') ||
                           textAt(i - 1).ends_with('\\'))) ||
                (i + 1 < out.size() && (out[i + 1].type == "math" || textAt(i + 1).starts_with('$'))))
                exempt_ = true;
        }
        for (Inline& i : out) {
            if (i.type == "text" || i.type == "code" || i.type == "rawHtml" || i.type == "link")
                i.text = fold(i.text);
            i.title = fold(i.title);
            if (i.type == "image") {
                i.alt = fold(i.alt);
                i.src = fold(i.src);
            }
        }
        // A heading or cell loses the white space that ends its line; a
        // span or link inside keeps its own (the marks or bracket stand after
        // it).
        if (oneLine && around == 0 && !out.empty() && out.back().type == "text") {
            trimEnd(out.back().text);
            if (out.back().text.empty()) out.pop_back();
        }
        if (oneLine && around == 0 && !out.empty() && out.front().type == "text") {
            trimStart(out.front().text);
            if (out.front().text.empty()) out.erase(out.begin());
        }
        return out;
    }

    void emit(const Path& to, const std::vector<Inline>& kids) {
        for (const Inline& k : kids) {
            const Path p = out_.append(to, k.type);
            if (k.type == "text" || k.type == "code" || k.type == "rawHtml" || k.type == "math")
                out_.setStr(p, "text", k.text);
            if (k.type == "math") out_.setStr(p, "delimiter", k.alt);
            if (k.type == "link") out_.setStr(p, "href", k.text);
            if (k.type == "footnoteReference") out_.setStr(p, "label", k.text);
            if ((k.type == "link" || k.type == "image") && !k.title.empty()) out_.setStr(p, "title", k.title);
            if (k.type == "image") {
                out_.setStr(p, "alt", k.alt);
                out_.setStr(p, "src", k.src);
            }
            emit(p, k.kids);
        }
    }

    // A term or caption: a paragraph holding one span of `type`.
    void spanParagraph(const Document& d, const Path& from, const Path& to, const char* type) {
        std::vector<Inline> kids;
        span(kids, type, inlines(d, from, true, false, 1, kindBit(type)));
        kids = paragraphKids(std::move(kids));
        if (kids.empty()) return;
        emit(out_.append(to, "paragraph"), kids);
    }

    // A code block text with its carriage returns as line feeds.
    static std::string lineEnds(std::string_view s) {
        std::string out;
        out.reserve(s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '\r') out += s[i];
            else if (i + 1 == s.size() || s[i + 1] != '\n') out += '\n';
        }
        return out;
    }

    // A code block text written behind prefixes `column` wide: the white
    // space that begins each line as spaces, tabs reaching the next multiple
    // of four counted from the start of the written line.
    static std::string tabsExpanded(std::string_view s, size_t column) {
        std::string out;
        out.reserve(s.size());
        bool lead = true;
        size_t col = column;
        for (const char c : s) {
            if (c == '\n') {
                lead = true;
                col = column;
                out += c;
            } else if (lead && (c == ' ' || c == '\t')) {
                const size_t to = c == ' ' ? col + 1 : (col / 4 + 1) * 4;
                out.append(to - col, ' ');
                col = to;
            } else {
                lead = false;
                out += c;
            }
        }
        return out;
    }

    // `depth`: the quotes and list items around; `column`: the width of the
    // prefixes they write before each line.
    void blocks(const Document& d, const Path& from, const Path& to, size_t depth = 0, size_t column = 0) {
        if (depth >= codecs::kMaxMarkdownDepth) exempt_ = true;
        for (const Path& c : doc::orderedChildren(d, from)) {
            const Element& e = *d.element(c);
            const std::string& t = e.type;
            if (t == "heading") {
                int32_t level = 1;
                const auto it = e.properties.find("level");
                if (it != e.properties.end() && it->second.value.data.size() >= 4)
                    std::memcpy(&level, it->second.value.data.data(), 4);
                const std::vector<Inline> kids = inlines(d, c, false, true, 0);
                const Path h = out_.append(to, t);
                out_.put(h, "level", doc::int32Value(std::clamp(level, int32_t{1}, int32_t{6})));
                emit(h, kids);
            } else if (t == "paragraph") {
                const std::vector<Inline> kids = paragraphKids(inlines(d, c, false, false, 0));
                if (!kids.empty()) emit(out_.append(to, t), kids);
            } else if (t == "thematicBreak") {
                out_.append(to, t);
            } else if (t == "frontMatter") {
                out_.setStr(out_.append(to, t), "text", std::string(doc::strOf(e, "text")));
            } else if (t == "codeblock") {
                const Path b = out_.append(to, t);
                std::string language = fold(doc::strOf(e, "language"));
                trimEnd(language);
                if (!language.empty() && language[0] == ' ') language.erase(0, 1);
                out_.setStr(b, "language", nulReplaced(std::move(language)));
                const std::string_view text = doc::strOf(e, "text");
                std::string lines = tabsExpanded(lineEnds(text), column);
                out_.setStr(b, "text", nulReplaced(std::move(lines)));
            } else if (t == "blockquote" || t == "note") {
                blocks(d, c, out_.append(to, "blockquote"), depth + 1, column + 2);
            } else if (t == "alert") {
                alert(d, c, e, to, depth, column);
            } else if (t == "list") {
                const std::vector<Path> items = doc::orderedChildren(d, c);
                if (items.empty()) continue;
                const Path l = out_.append(to, t);
                const bool ordered = doc::getBool(d, c, "ordered", false);
                out_.setBool(l, "ordered", ordered);
                int32_t start = 1;
                const auto it = e.properties.find("start");
                if (it != e.properties.end() && it->second.value.data.size() >= 4)
                    std::memcpy(&start, it->second.value.data.data(), 4);
                start = std::clamp(start, int32_t{0}, int32_t{999999999});
                if (ordered && start != 1) out_.put(l, "start", doc::int32Value(start));
                int64_t number = start;
                for (const Path& item : items) {
                    const size_t marker = ordered ? std::to_string(number).size() + 2 : 2;
                    number = std::min<int64_t>(number + 1, 999999999);
                    blocks(d, item, out_.append(l, "item"), depth + 1, column + marker);
                }
            } else if (t == "table") {
                const std::vector<Path> rows = doc::orderedChildren(d, c);
                if (rows.empty()) continue;
                const Path table = out_.append(to, t);
                size_t columns = 1;
                for (const Path& row : rows) columns = std::max(columns, doc::orderedChildren(d, row).size());
                for (size_t i = 0; i < rows.size(); ++i) {
                    const Path row = out_.append(table, "tablerow");
                    if (i == 0) out_.setBool(row, "header", true);
                    const std::vector<Path> cells = doc::orderedChildren(d, rows[i]);
                    for (const Path& cell : cells) {
                        std::vector<Inline> kids = inlines(d, cell, false, true, 0);
                        trimCellEdges(kids);
                        emit(out_.append(row, "tablecell"), kids);
                    }
                    for (size_t k = cells.size(); k < columns; ++k) out_.append(row, "tablecell");
                }
            } else if (t == "definitionList") {
                for (const Path& entry : doc::orderedChildren(d, c)) {
                    const std::string type = doc::typeOf(d, entry);
                    if (type == "term") spanParagraph(d, entry, to, "strong");
                    else if (type == "definition") blocks(d, entry, to, depth, column);
                }
            } else if (t == "figure") {
                blocks(d, c, to, depth, column);
            } else if (t == "footnote") {
                // A label no definition holds leaves the note's blocks.
                const std::string_view label = doc::strOf(e, "label");
                if (!codecs::markdown::isFootnoteLabel(label, true)) {
                    blocks(d, c, to, depth, column);
                    continue;
                }
                const Path n = out_.append(to, t);
                out_.setStr(n, "label", std::string(label));
                blocks(d, c, n, depth + 1, column + 4);
            } else if (t == "caption") {
                spanParagraph(d, c, to, "emphasis");
            } else if (t == "rawHtml") {
                // What its text reads as; HTML that reads as itself stays.
                static const codecs::MarkdownCodec markdown;
                static const Path kRoot("/document");
                const std::string_view text = doc::strOf(e, "text");
                const std::optional<Document> raw = markdown.decode(text, nullptr);
                if (!raw) continue;
                const std::vector<Path> read = doc::orderedChildren(*raw, kRoot);
                const bool itself = read.size() == 1 && doc::typeOf(*raw, read[0]) == "rawHtml" &&
                                    doc::strOf(*raw->element(read[0]), "text") == text;
                if (!itself && rawDepth_ < kMaxRawDepth) {
                    ++rawDepth_;
                    blocks(*raw, kRoot, to, depth, column);
                    --rawDepth_;
                } else {
                    if (!itself) exempt_ = true;
                    out_.setStr(out_.append(to, "rawHtml"), "text", std::string(text));
                }
            }
        }
    }

    // An alert of a known kind at the top level stays one, unless nothing of
    // it is written: then its marker line alone is a quote of the marker's
    // text. One of another kind is a quote. Below the top level, where
    // reading makes no alert, its marker is text of the quote (exempt).
    void alert(const Document& d, const Path& c, const Element& e, const Path& to, size_t depth, size_t column) {
        const std::string kind(doc::strOf(e, "kind"));
        if (!codecs::markdown::isAlertKind(kind))
            return blocks(d, c, out_.append(to, "blockquote"), depth + 1, column + 2);
        if (depth > 0) exempt_ = true;
        const Path a = out_.append(to, "alert");
        out_.setStr(a, "kind", kind);
        blocks(d, c, a, depth + 1, column + 2);
        if (!out_.doc.children(a).empty()) return;
        Element& quote = *out_.doc.element(a);
        quote.type = "blockquote";
        quote.properties.clear();
        out_.setStr(out_.append(out_.append(a, "paragraph"), "text"), "text", "[!" + kind + "]");
    }

    codecs::doc::Builder out_;
    // The labels of the footnotes that are written as definitions
    // (codecs::markdown::footnoteKey()).
    std::unordered_set<std::string> noteKeys_;
    // Raw HTML read again as Markdown, inside raw HTML read so.
    static constexpr size_t kMaxRawDepth = 8;
    size_t rawDepth_ = 0;
    bool exempt_ = false;
    bool spanEdge_ = false;
    bool markBesideSpan_ = false;  // a text beside a span ends or begins with '*' or '_'
};

}  // namespace skelvane::fuzz
