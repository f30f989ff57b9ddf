// Writing Markdown: block elements line by line, each line behind the
// prefixes of the quotes and list items that hold it, and inline elements
// with the escapes that keep their text from being read as markup. Escapes
// are only written where the text would otherwise read as a construct, and
// only before ASCII punctuation, where a backslash is not shown: a bare URL
// or a backslash before a letter stays as it is.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "core/codecs/DocBuilder.h"
#include "core/codecs/markdown/MarkdownCodeIndent.h"
#include "core/codecs/markdown/MarkdownAutolinks.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/markdown/MarkdownDelimiters.h"
#include "core/codecs/markdown/MarkdownFrontMatter.h"
#include "core/model/Value.h"

namespace skelvane::codecs {

namespace {

using markdown::classAt;
using markdown::classBefore;
using markdown::escapedAt;
using markdown::FlankClass;
using markdown::flankingOf;
using markdown::flanks;
using markdown::isAsciiAlnum;
using markdown::isAsciiLetter;
using markdown::isDigit;
using markdown::isHexDigit;
using markdown::isPunct;
using markdown::isSpaceOrTab;
using markdown::kPunct;
using markdown::kSpace;
using markdown::kWord;
using markdown::pairRuns;
using markdown::Run;
using markdown::RunPair;

constexpr size_t npos = std::string_view::npos;

// The largest number that reading takes as a list item's (nine digits).
constexpr int32_t kMaxListNumber = 999999999;

// Where inline text goes: a paragraph keeps its line feeds; a heading or a
// table cell is one line, so a line feed there is written as a space, and a
// cell also writes '|' as "\|", also in verbatim text (code, targets), which
// the table reader takes as a '|' of the cell.
enum class InlineIn { Paragraph, Heading, Cell };

// The longest run of `c` in `s`.
size_t longestRun(std::string_view s, char c) noexcept {
    size_t best = 0, run = 0;
    for (char x : s) {
        run = x == c ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// The fence of a code span holding `s`: the fewest backticks that make no
// run of `s`, since reading closes a span at the first later run of exactly
// the opening length.
size_t codeSpanFence(std::string_view s) noexcept {
    uint64_t lengths = 0;  // bit n - 1: a run of n backticks, for n up to 64
    size_t longest = 0;
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '`') {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < s.size() && s[j] == '`') ++j;
        const size_t run = j - i;
        if (run <= 64) lengths |= uint64_t{1} << (run - 1);
        longest = std::max(longest, run);
        i = j;
    }
    const size_t fewest = static_cast<size_t>(std::countr_one(lengths)) + 1;
    return fewest <= 64 ? fewest : longest + 1;
}

// Whether reading takes one space off each end of the text of a code span:
// it begins and ends with a space and is not all spaces.
bool spaceTrimmed(std::string_view s) noexcept {
    return s.size() > 1 && s.front() == ' ' && s.back() == ' ' && s.find_first_not_of(' ') != npos;
}

// Whether reading takes the character off the end of a line.
bool strippedAtLineEnd(char c) noexcept { return c == ' ' || c == '\t' || c == '\r'; }

// Whether `s` holds, from `at` on, what reading takes as an entity or
// character reference: '&', then a name of letters and digits (beginning
// with a letter), '#' and decimal digits, or "#x" and hex digits, then ';'.
bool entityLikeAt(std::string_view s, size_t at) noexcept {
    size_t i = at + 1;
    size_t digits = 0;
    if (i < s.size() && s[i] == '#') {
        ++i;
        const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
        if (hex) ++i;
        while (i < s.size() && digits < 8 && (hex ? isHexDigit(s[i]) : isDigit(s[i]))) ++i, ++digits;
    } else if (i < s.size() && isAsciiLetter(s[i])) {
        while (i < s.size() && digits < 49 && isAsciiAlnum(s[i])) ++i, ++digits;
    }
    return digits > 0 && i < s.size() && s[i] == ';';
}

// Whether '<' before `c` may begin raw HTML or an autolink: a letter or
// digit, '/', '!', '?', or what may begin the local part of an address.
bool opensAngle(char c) noexcept {
    return isAsciiAlnum(c) || (isPunct(c) && std::string_view("\"(),:;<>@[\\]").find(c) == npos);
}

// The length of what `s` holds from `at` on that may be (the rest of) an
// autolink's scheme: 1 to 32 letters, digits, '+', '.' or '-', then ':';
// 0 when it holds none.
size_t schemeLength(std::string_view s, size_t at) noexcept {
    size_t j = at;
    while (j < s.size() && j - at < 32 && (isAsciiAlnum(s[j]) || s[j] == '+' || s[j] == '.' || s[j] == '-')) ++j;
    return j < s.size() && s[j] == ':' ? j - at : 0;
}

// Where the scheme "http", "https" or "ftp" that ends right before `colon`
// in `s` begins (in any case with `anyCase`: md4c links lower case only,
// GitHub any); npos when none does.
size_t urlSchemeBefore(std::string_view s, size_t colon, bool anyCase) noexcept {
    for (const std::string_view scheme : {"http", "https", "ftp"}) {
        if (colon < scheme.size()) continue;
        const size_t at = colon - scheme.size();
        bool same = true;
        for (size_t k = 0; k < scheme.size() && same; ++k)
            same = static_cast<char>(anyCase ? s[at + k] | 0x20 : s[at + k]) == scheme[k];
        if (same) return at;
    }
    return npos;
}

// Whether `out` ends in what GitHub takes for a bare URL: a word, since the
// last white space, holding "http://", "https://" or "ftp://" (in any case,
// not right after a letter or digit) or beginning with "www.", a letter or
// digit after either. Looks back a bounded way, so that writing stays
// linear.
bool inBareUrl(std::string_view out) noexcept {
    constexpr size_t kLookBack = 512;
    size_t i = out.size();
    const size_t stop = out.size() > kLookBack ? out.size() - kLookBack : 0;
    while (i > stop && !markdown::isFlankSpace(out[i - 1]) && out[i - 1] != '<') --i;
    const std::string_view word = out.substr(i);
    // An escaped ':' or '.' (see addressBreakAt) makes no URL.
    const size_t colon = word.find("://");
    if (colon != npos) {
        const size_t scheme = urlSchemeBefore(word, colon, true);
        return colon + 3 < word.size() && isAsciiAlnum(word[colon + 3]) && scheme != npos &&
               (scheme == 0 || !isAsciiAlnum(word[scheme - 1]));
    }
    return word.size() > 4 && word.substr(0, 4) == "www." && isAsciiAlnum(word[4]);
}

// What Next::c holds when the marks of a span come next.
constexpr char kMarksNext = '.';

// The first byte written after a text, and its class for the delimiter
// rules.
struct Next {
    char c = ' ';
    FlankClass cls = kSpace;
    // Of a text, which escapes a mark it begins with right after the same
    // mark (see appendText()).
    bool text = false;
};

// How a text is written: where, inside a link's text or an alt text
// (brackets escaped), with line feeds as spaces; `spanMarks` the marks of
// the spans around it within the same link text or paragraph (bit 0 '*',
// bit 1 '_'); `openers` whether a run of '*' (0) or '_' (1) that may open a
// span was left unescaped before it there, set when one is.
struct TextIn {
    InlineIn where = InlineIn::Paragraph;
    bool inLink = false;
    bool lineFeedAsSpace = false;
    unsigned spanMarks = 0;
    bool* openers = nullptr;
    // The '[' written as text outside links before it that no ']' has
    // closed (GitHub makes no link of a bare URL while one is open),
    // counted on with the text.
    size_t* brackets = nullptr;
};

// Bit of a mark in TextIn::spanMarks, index in TextIn::openers.
constexpr unsigned markIndex(char mark) noexcept { return mark == '_' ? 1 : 0; }

// Whether reading takes a "www." address for a link when it begins after
// `c`: white space (or the start of a line), or one of "(*_~" (and '[',
// which only an open bracket before keeps from it).
bool addressMayFollow(char c) noexcept { return markdown::wwwMayFollow(c) || c == '['; }

// Whether the ':', '.' or '@' at `i` of the text `s`, written after the
// byte `lead` (a space at the start of the output), is where reading would
// begin to take a bare address for a link: the ':' of "http://", "https://"
// or "ftp://" (in any case, not after a letter) and the '.' of "www.", the
// '@' between what may end the local part of an email address and a letter
// or digit. Escaping the ':' or '.' keeps the text text, and shows no
// backslash; they are escaped even when the rest would not make an
// address, which reading shows the same. (GitHub finds email addresses in
// the text as read: an escaped '@' still makes one.)
bool addressBreakAt(std::string_view s, size_t i, char lead) noexcept {
    const auto before = [&](size_t at) { return at > 0 ? s[at - 1] : lead; };  // the byte before `at` of `s`
    switch (s[i]) {
    case ':': {
        if (s.substr(i, 3) != "://") return false;
        const size_t scheme = urlSchemeBefore(s, i, true);
        return scheme != npos && !isAsciiLetter(before(scheme));
    }
    case '.':
        return i >= 3 && s.substr(i - 3, 3) == "www" && addressMayFollow(before(i - 3));
    case '@': {
        const char b = before(i);
        return (isAsciiAlnum(b) || b == '.' || b == '_' || b == '+' || b == '-') && i + 1 < s.size() &&
               isAsciiAlnum(s[i + 1]);
    }
    default:
        return false;
    }
}

// A link whose text is its address, written as the bare address: reading
// takes "http://", "https://" and "ftp://" URLs, "www." addresses (the
// target "http://" and the text) and email addresses (the target "mailto:"
// and the text) for such links.
enum class BareAddress { None, Url, Www, Mail };

BareAddress bareAddressOf(std::string_view text, std::string_view href) noexcept {
    if (text.starts_with("http://") || text.starts_with("https://") || text.starts_with("ftp://"))
        return text == href ? BareAddress::Url : BareAddress::None;
    if (text.starts_with("www."))
        return href.starts_with("http://") && href.substr(7) == text ? BareAddress::Www : BareAddress::None;
    if (text.find('@') != npos)
        return href.starts_with("mailto:") && href.substr(7) == text ? BareAddress::Mail : BareAddress::None;
    return BareAddress::None;
}

// Reads the labels of a host name from `at` on: letters, digits and '-',
// each beginning with a letter or digit, joined by single dots. The number
// of dots, or -1 when there is no label.
int hostDots(std::string_view s, size_t& at) noexcept {
    int dots = -1;
    while (at < s.size() && isAsciiAlnum(s[at])) {
        ++dots;
        while (at < s.size() && (isAsciiAlnum(s[at]) || s[at] == '-')) ++at;
        if (at + 1 < s.size() && s[at] == '.' && isAsciiAlnum(s[at + 1])) ++at;
        else break;
    }
    return dots;
}

// Whether the address `text` has a shape that reading takes whole, and no
// byte that would read as markup: a host of labels (three or more for
// "www."), a path, query and fragment of letters, digits and "-._~/?#%=+@!$,;:&"
// ('&' not beginning an entity) that ends in a letter, digit or one of
// "/#%=+-$"; an
// email address of letters, digits and "._+-", '@' and a host of two labels
// or more that ends in a letter. Other addresses are written in brackets.
bool plainAddress(std::string_view text, BareAddress kind) noexcept {
    size_t at = 0;
    if (kind == BareAddress::Mail) {
        while (at < text.size() && (isAsciiAlnum(text[at]) || std::string_view("._+-").find(text[at]) != npos))
            ++at;
        if (at == 0 || at == text.size() || text[at] != '@' || !isAsciiAlnum(text[0])) return false;
        ++at;
        return hostDots(text, at) >= 1 && at == text.size() && isAsciiLetter(text.back());
    }
    if (kind == BareAddress::Url) at = text.find("://") + 3;
    if (hostDots(text, at) < (kind == BareAddress::Www ? 2 : 0)) return false;
    for (size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (!isAsciiAlnum(c) && std::string_view("-._~/?#%=+@!$,;:&").find(c) == npos) return false;
        if (c == '&' && entityLikeAt(text, i)) return false;
    }
    // GitHub takes the punctuation that would end it for the text after it.
    return isAsciiAlnum(text.back()) || std::string_view("/#%=+-$").find(text.back()) != npos;
}

// The bytes that appendText() looks at.
inline constexpr std::array<bool, 256> kTextSpecial = [] {
    std::array<bool, 256> t{};
    for (const char c : std::string_view("\\`*_[]<&|:.@\r\n")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// Appends the text `s` to `out` with a backslash where reading would take
// it as markup, given what `out` ends in and that `after` follows:
// - a backslash before ASCII punctuation, or before white space up to the
//   end of a line (where it would make a line break), is doubled;
// - a backtick always (it could open a code span);
// - a run of '*' or '_' that may open a span where it stands, but in a
//   bare URL (where GitHub would keep the backslash in the link) while
//   nothing may close it; a run that may only close one, inside a span of
//   that mark or after a run left unescaped that may open one;
// - '[' and ']' in a link's or alt text; elsewhere the '(' after ']'
//   (or the ']' when the '(' is written by what follows);
// - '<' before what raw HTML or an autolink begins with, and then the ':'
//   of a URL's scheme or the '.' of "www." (see urlBreak);
// - '&' that begins an entity or character reference;
// - '|' in a table cell;
// - what reading would take for the start of a bare address (see
//   addressBreakAt), so that a text that looks like one stays text.
// Everything else, '~' and '#' included, is written as it is.
void appendText(std::string& out, std::string_view s, Next after, TextIn in) {
    const bool flat = in.lineFeedAsSpace || in.where != InlineIn::Paragraph;
    const char lead = out.empty() ? ' ' : out.back();  // what `s` is written after
    // After an escaped '<', the ':' of a URL scheme or the '.' of "www."
    // is escaped too: GitHub would take what follows for a bare URL, the
    // '>' included.
    size_t urlBreak = npos;
    const auto charAt = [&](size_t i) {
        const char c = i < s.size() ? s[i] : after.c;
        return i < s.size() && (c == '\r' || c == '\n') ? (flat ? ' ' : '\n') : c;
    };
    size_t first = 0;
    if (out.empty() && s.starts_with(markdown::kByteOrderMark)) {
        // A byte-order mark that begins the output would be taken off by
        // reading as the file's: it is a reference, which the marks after
        // it are then looked at beside.
        out += "&#xFEFF;";
        first = markdown::kByteOrderMark.size();
    }
    for (size_t i = first; i < s.size();) {
        // What needs no look is copied in one piece.
        size_t stop = i;
        while (stop < s.size() && !kTextSpecial[static_cast<unsigned char>(s[stop])]) ++stop;
        if (stop != i) {
            out.append(s, i, stop - i);
            i = stop;
            if (i == s.size()) break;
        }
        const char c = s[i];
        switch (c) {
        case '\\': {
            size_t j = i + 1;
            while (j < s.size() && isSpaceOrTab(s[j])) ++j;
            const bool lineEnd =
                j == s.size() ? (j > i + 1 || after.cls == kSpace) : (s[j] == '\n' || s[j] == '\r') && !flat;
            if (isPunct(charAt(i + 1)) || lineEnd) out += '\\';
            break;
        }
        case '`':
            out += '\\';
            break;
        case '*':
        case '_': {
            size_t j = i;
            while (j < s.size() && s[j] == c) ++j;
            const FlankClass before = classBefore(out, out.size());
            const FlankClass next = j < s.size() ? classAt(s, j) : after.cls;
            const markdown::Flanking f = flankingOf(c, before, next);
            const unsigned k = markIndex(c);
            bool escape = false;
            if (f.open || f.close) {
                escape = ((in.spanMarks >> k) & 1) || !in.openers || (f.close && in.openers[k]) ||
                         (f.open && !inBareUrl(out));
            }
            // Right after the closing marks of a span, or right before the
            // opening marks of one, it would lengthen their run.
            if (i == 0 && !out.empty() && out.back() == c && !escapedAt(out, out.size() - 1)) escape = true;
            if (j == s.size() && after.c == kMarksNext) escape = true;
            if (!escape && f.open) in.openers[k] = true;
            if (escape) {
                for (; i < j; ++i) {
                    out += '\\';
                    out += c;
                }
            } else {
                out.append(j - i, c);
                i = j;
            }
            continue;
        }
        case '[':
            if (in.inLink) out += '\\';
            else if (in.brackets) ++*in.brackets;
            break;
        case ']':
            if (!in.inLink && in.brackets && *in.brackets > 0) --*in.brackets;
            if (in.inLink) {
                out += '\\';
            } else if (i + 1 < s.size() && s[i + 1] == '(') {
                // The '(' is escaped rather than the ']': GitHub links a
                // bare URL after "]\(" but not after "\](".
                out += "]\\(";
                i += 2;
                continue;
            } else if (charAt(i + 1) == '(') {
                out += '\\';
            }
            break;
        case '<':
            if (opensAngle(charAt(i + 1))) {
                out += '\\';
                size_t j = i + 1;
                while (j < s.size() && j - i <= 32 && isAsciiLetter(s[j])) ++j;
                if (s.substr(i + 1, 4) == "www.") urlBreak = i + 4;
                else if (j > i + 1 && j < s.size() && s[j] == ':') urlBreak = j;
            } else if (schemeLength(s, i + 2) > 0) {
                // md4c takes '<', any one byte and then a scheme for an
                // autolink ("<>l:>", "< l:>").
                out += '\\';
            }
            break;
        case '&':
            if (entityLikeAt(s, i)) out += '\\';
            break;
        case '|':
            if (in.where == InlineIn::Cell) out += '\\';
            break;
        case ':':
        case '.':
        case '@':
            if (i == urlBreak || addressBreakAt(s, i, lead)) {
                out += '\\';
                if (i == urlBreak) urlBreak = npos;
            }
            break;
        case '\r':
        case '\n':
            // A carriage return ends a line as a line feed does; in a
            // paragraph the line feed is written (the lines are escaped as
            // they begin, see paragraph()), elsewhere a space.
            out += flat ? ' ' : '\n';
            i += c == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
            continue;
        default:
            break;
        }
        out += c;
        ++i;
    }
}

// Text written as it is (code, raw HTML), with a line feed as a space where
// the text must stay on one line, and in a table cell '|' as "\|", which
// reading takes back as '|'.
void appendVerbatim(std::string& out, std::string_view s, InlineIn where) {
    if (where == InlineIn::Paragraph || (s.find('\n') == npos && s.find('|') == npos)) {
        out += s;
        return;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '|' && where == InlineIn::Cell) out += '\\';
        out += c == '\n' ? ' ' : c;
    }
}

// A link's or image's target, or a code block's info text, in which reading
// takes a backslash before ASCII punctuation as an escape and decodes
// entities: those backslashes are doubled and such '&' escaped, and also
// each of `special` (e.g. '<' and '>' in angle brackets, '"' in a title;
// in a target or title a backtick or '<', which md4c would otherwise take
// for the start of a code span or raw HTML running past the link, and '*',
// which it may pair with the marks of spans). A line feed is a space, and
// '|' in a table cell "\|".
void appendDecoded(std::string& out, std::string_view s, std::string_view special, InlineIn where) {
    static constexpr std::array<bool, 256> kDecodedSpecial = [] {
        std::array<bool, 256> t{};
        for (const char c : std::string_view("\\&|\n\r<>\"`*")) t[static_cast<unsigned char>(c)] = true;
        return t;
    }();
    if (std::none_of(s.begin(), s.end(),
                     [](char c) { return kDecodedSpecial[static_cast<unsigned char>(c)]; })) {
        out += s;
        return;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '&' && entityLikeAt(s, i)) {
            // GitHub decodes references before it takes escapes: "\&amp;"
            // would read as "&".
            out += "&amp;";
            continue;
        }
        if ((c == '\\' && (i + 1 == s.size() || isPunct(s[i + 1]))) || special.find(c) != npos ||
            (c == '|' && where == InlineIn::Cell))
            out += '\\';
        out += c == '\n' || c == '\r' ? ' ' : c;
    }
}

// A link's or image's target: as it is when reading takes it back so (no
// white space or control byte, balanced parentheses, no '<' to begin with),
// else in angle brackets. An empty target before a title is "<>": without
// it reading takes the title for the target.
void appendTarget(std::string& out, std::string_view s, InlineIn where, bool titled) {
    bool plain = s.empty() ? !titled : s[0] != '<';
    int depth = 0;
    for (size_t i = 0; i < s.size() && plain; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        plain = c > ' ' && c != 0x7F && depth >= 0;
    }
    if (plain && depth == 0) {
        appendDecoded(out, s, "`*<", where);
        return;
    }
    out += '<';
    // md4c would take "<?" or "<!" for the start of raw HTML running on
    // past the link.
    if (!s.empty() && (s[0] == '?' || s[0] == '!')) out += '\\';
    appendDecoded(out, s, "<>`*", where);
    out += '>';
}

// A title after a target, when there is one.
void appendTitle(std::string& out, std::string_view title, InlineIn where) {
    if (title.empty()) return;
    out += " \"";
    appendDecoded(out, title, "\"`*<", where);
    out += '"';
}

// Whether `href` written in angle brackets reads back as an autolink to
// itself: a scheme of 2 to 32 letters, digits, '+', '.' or '-' beginning
// with a letter, then ':', and no white space, control byte, '<' or '>';
// nor a backslash or '&', which reading would take as an escape elsewhere.
bool isAutolinkTarget(std::string_view href) noexcept {
    if (href.empty() || !isAsciiLetter(href[0]) || schemeLength(href, 0) < 2) return false;
    for (const char c : href) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7F || c == '<' || c == '>' || c == '\\' || c == '&' || c == '|') return false;
    }
    return true;
}

// A paragraph line, its leading white space gone, with a backslash where
// its start would otherwise be read as a block: an ATX heading ('#' up to
// six times, then white space or the end), a quote, a list item (a bullet
// '-', '+' or '*', or one to nine digits and '.' or ')', then white space
// or the end), a thematic break, a fence of three or more '~' (backticks of
// text are escaped already; a code span's fence is followed by more
// backticks on its line, which no fence allows), and on a later line an
// underline ('=' or '-' alone) that would make the line before a heading,
// or a table's delimiter row under a line holding '|'.
void appendLineEscaped(std::string& out, std::string_view line, bool first, bool pipeAbove) {
    const auto endsMarker = [&](size_t at) { return at >= line.size() || isSpaceOrTab(line[at]); };
    size_t at = npos;
    const char c = line.empty() ? '\0' : line[0];
    if (c == '#') {
        size_t n = 0;
        while (n < line.size() && line[n] == '#') ++n;
        if (n <= 6 && endsMarker(n)) at = 0;
    } else if (c == '>') {
        at = 0;
    } else if ((c == '-' || c == '+' || c == '*') && endsMarker(1)) {
        at = 0;
    } else if (isDigit(c)) {
        size_t n = 0;
        while (n < line.size() && isDigit(line[n])) ++n;
        if (n <= 9 && n < line.size() && (line[n] == '.' || line[n] == ')') && endsMarker(n + 1)) at = n;
    } else if (c == '~' && line.substr(0, 3) == "~~~") {
        at = 0;
    }
    if (at == npos && (c == '-' || c == '*' || c == '_')) {
        // A thematic break: three or more of one mark, and white space.
        size_t marks = 0;
        bool other = false;
        for (const char x : line) {
            if (x == c) ++marks;
            else if (!isSpaceOrTab(x)) other = true;
        }
        if (!other && marks >= 3) at = 0;
    }
    if (at == npos && !first && (c == '=' || c == '-')) {
        const size_t end = line.find_first_not_of(c);
        if (end == npos || line.find_first_not_of(" \t", end) == npos) at = 0;
    }
    if (at == npos && !first && pipeAbove && line.find('-') != npos &&
        line.find_first_not_of("|-: \t") == npos)
        at = line.find_first_of("-:");
    if (at == npos) {
        out += line;
        return;
    }
    out += line.substr(0, at);
    out += '\\';
    out += line.substr(at);
}

// Whether a paragraph whose Markdown is `md` would begin with what reading
// takes as a link reference definition: '[', a label without brackets, then
// "]:".
bool opensDefinition(std::string_view md) noexcept {
    if (md.empty() || md[0] != '[') return false;
    for (size_t i = 1; i < md.size(); ++i) {
        const char c = md[i];
        if (c == '\\') {
            ++i;
        } else if (c == '[') {
            return false;
        } else if (c == ']') {
            return i + 1 < md.size() && md[i + 1] == ':';
        }
    }
    return false;
}

// Whether a paragraph whose Markdown is `md` begins with what GitHub takes
// for a task list's check box when it begins a list item: "[ ]", "[x]" or
// "[X]", then white space.
bool opensTaskBox(std::string_view md) noexcept {
    return md.size() > 3 && md[0] == '[' && (md[1] == ' ' || md[1] == 'x' || md[1] == 'X') && md[2] == ']' &&
           isSpaceOrTab(md[3]);
}

// A span whose closing marks were written last: where its marks begin and
// where its closing marks end, their count, mark and the span's kind.
struct ClosedSpan {
    size_t openAt = npos, closeEnd = npos, marks = 0;
    char mark = 0, kind = 0;
};

// The spans at one edge of a span's content whose marks join its own run:
// their numbers of marks, innermost first. A span is there with the spans
// that fill it whole, their runs joined at both its edges.
struct EdgeRuns {
    static constexpr size_t kMax = 6;
    uint8_t levels[kMax] = {};
    uint8_t count = 0;  // above kMax when more were added
    uint8_t marks = 0;  // all of them

    void add(size_t n) noexcept {
        if (count < kMax) levels[count] = uint8_t(n);
        if (count <= kMax) ++count;
        marks = uint8_t(marks + n);
    }
};

// What is around an inline element: the mark of the nearest span (0 when
// none).
struct Around {
    char mark = 0;
};

class Writer {
public:
    explicit Writer(const Document& doc) : d_(doc) {}

    std::string take() { return std::move(out_); }
    // Whether the output begins with front matter that frontMatter() wrote.
    bool wroteFrontMatter() const noexcept { return wroteFrontMatter_; }
    // The end of the front matter written when its text has no line end of
    // its own (its closing line ended the file it was read from): the line
    // feed written after it is needed only when something follows. npos
    // otherwise.
    size_t unendedFrontMatter() const noexcept { return unendedFrontMatter_; }

    // The block elements among the children of `parent`.
    void blocks(const Path& parent);

private:
    // The prefix of the lines written for one quote or list item: `first`
    // on its first line, `rest` on the others.
    struct Level {
        std::string first;
        std::string rest;
        bool started = false;
    };

    // Appends `s`; every line that begins gets the prefixes of all levels,
    // outermost first, an empty line too. A level's first line is the first
    // line written while it is open.
    void put(std::string_view s);
    void push(std::string first, std::string rest) { levels_.push_back({std::move(first), std::move(rest)}); }
    // Whether the first child of `p` is inline "rawHtml" (a check box read
    // as the markup it is).
    bool startsWithRawHtml(const Path& p) const {
        const std::vector<Path> children = doc::orderedChildren(d_, p);
        return !children.empty() && doc::typeOf(d_, children[0]) == "rawHtml";
    }
    // Whether what is written next begins the first line of a list item.
    bool firstInItem() const {
        return !levels_.empty() && !levels_.back().started && levels_.back().first.find('>') == npos;
    }
    // Whether the prefix of the next line holds `c`.
    bool prefixHolds(char c) const;
    // Whether `line`, written after the markers of the list items that open
    // on its line, reads as a thematic break in one of those items ("* **"
    // in "- * **").
    bool ruleWithMarkers(std::string_view line) const;
    // A quote or item that wrote nothing still writes its first prefix, on
    // a line of its own, so that it reads back ("> ", "- ").
    void pop() {
        if (!lineStart_ || !levels_.back().started) put("\n");
        levels_.pop_back();
    }

    // The inline children of `parent`; with `root` an emphasis or strong,
    // inside one such span (a caption, a term). Records in hardBreaks_ the
    // line feeds of the line breaks it writes, and in rawBreaks_ those
    // inside raw HTML.
    void inlines(std::string& out, const Path& parent, InlineIn where, char root);
    std::string inlineText(const Path& parent, InlineIn where, char root = 0) {
        std::string s;
        inlines(s, parent, where, root);
        if (where != InlineIn::Paragraph) std::replace(s.begin(), s.end(), '\n', ' ');
        return s;
    }
    // Whether the inline element at `p` writes nothing: an empty text or
    // code span, a span holding nothing that writes, a type inline writing
    // does not know.
    bool writesNothing(const Path& p) const;
    // Whether the list item at `p` writes something on its marker's line.
    bool opensOnMarkerLine(const Path& p) const {
        const std::vector<Path> children = doc::orderedChildren(d_, p);
        if (children.empty()) return false;
        const size_t html = htmlIndent(children[0]);
        return html == 0 || html == npos;
    }
    // The columns of the white space that begins the text of the HTML block
    // at `p`; npos when `p` is none or its text is empty.
    size_t htmlIndent(const Path& p) const;
    // Whether the first or last of `children` that writes something is an
    // emphasis or strong.
    bool spanAtEdge(const std::vector<Path>& children) const;

    // A container whose children are being written: a quote, list item,
    // list or definition list closes when they are done; plain blocks
    // (the root, a figure, a definition) just end.
    struct Frame {
        enum Kind : char { Blocks, Quote, Item, List, Definitions };
        Frame(Kind k, std::vector<Path> c) : kind(k), children(std::move(c)) {}

        Kind kind;
        std::vector<Path> children;
        size_t next = 0;
        bool ordered = false;   // a list's
        char marker = '-';      // a list's: '-' or '*' for bullets, '.' or ')' after numbers
        uint32_t counter = 1;   // an ordered list's next number
        size_t width = 0;       // a list's: the width of the last item's marker written
    };


    // An element whose inline children are being written: the parent given
    // to inlines(), an emphasis, a strong or a link.
    struct Open {
        enum Kind : char { Parent, Emphasis, Strong, Link };
        Open(Kind k, std::vector<Path> c, Around a) : kind(k), children(std::move(c)), outer(a) {}

        bool span() const noexcept { return kind == Emphasis || kind == Strong; }
        // A span written without marks (see attempt).
        bool plain() const noexcept { return span() && mark == 0; }
        size_t marks() const noexcept { return mark == 0 ? 0 : kind == Strong ? 2 : 1; }
        static char otherMark(char m) noexcept { return m == '*' ? '_' : '*'; }
        // What the children see around them.
        Around inner() const noexcept { return span() && !plain() ? Around{mark} : outer; }
        // The mark that a span takes first: '*', which may open and close
        // inside a word, unless the span just around it has it (their marks
        // would join into one run); in a bare URL, which GitHub takes up to
        // the next white space marks and all, '_', which URLs hold far more
        // often.
        static char firstMark(Around around, bool inUrl = false) noexcept {
            return around.mark == '*' || (inUrl && around.mark != '_') ? '_' : '*';
        }

        Kind kind;
        std::vector<Path> children;
        Around outer;
        size_t next = 0;
        size_t closeAt = 0;   // a link's closing text: the end of closing_ from here on
        size_t openAt = 0;    // a span's opening marks in the output
        char mark = 0;        // a span's delimiter, '*' or '_'; 0 once plain
        // A span's tries: the first mark (0), then the other (1). When the
        // marks read back in neither, its content is written as plain text
        // (2): the span is lost, its text is not. A span whose content,
        // written plain, would put a code span beside another tries first
        // with the spans at the edges of its content written plain (3).
        uint8_t attempt = 0;
        // A span inside that reads back in none of its tries: this one
        // tries again too.
        bool broken = false;
        // The spans at the edges of the content are written plain (see
        // attempt).
        bool plainEdges = false;
        bool inLink = false;  // inside a link's text
        // TextIn::openers as they were where a span began (restored when it
        // is written again) or outside a link's text (restored after it).
        bool openers[2] = {false, false};
        size_t brackets = 0;  // Writer::brackets_ when it was opened
        // Marks that a link target or title inside holds (bits as in
        // TextIn::spanMarks): reading may pair them with the span's own.
        unsigned targetMarks = 0;
        ClosedSpan before;  // Writer::lastClosed_ where it began
        // The span right before was given its other mark (see
        // switchClosed()).
        bool switchedBefore = false;
        // A try with '*' in which the spans at the edges of the content take
        // '*' too, their runs joined with its own (`un***a*b**`), the only
        // marks that read back there inside a word (see edgesReadBack()).
        bool sameEdges = false;
        bool sameEdgesTried = false;
        // In that try: the end of the closing marks of the span written
        // first in the content with the same mark, and where the one written
        // last with it begins, with the runs joined there (none: no marks).
        size_t headEnd = 0, tailAt = 0;
        EdgeRuns head, tail;
        // Whether the spans at both edges are one, joined at both.
        bool filledWhole() const noexcept {
            return head.marks > 0 && tail.marks > 0 && tailAt == openAt + marks();
        }
        // A try with '*' right after a span closed with '*', their runs
        // joined (see besideReadsBack()).
        bool joinsBefore = false;
        bool joinsBeforeTried = false;
        // The child at lookedUpAt, found already.
        size_t lookedUpAt = npos;
        const Element* lookedUp = nullptr;
    };

    // A link's or image's target and title written in `s`: reading may take
    // a '_' in them for a mark, which may pair with the marks of the spans
    // around or with a later one, as a run left unescaped would ('*' is
    // escaped there, see appendTarget()).
    static void targetWritten(std::vector<Open>& stack, std::string_view s, bool* openers) noexcept {
        unsigned marks = 0;
        for (size_t i = 0; i < s.size(); ++i)
            if ((s[i] == '*' || s[i] == '_') && !escapedAt(s, i)) marks |= 1u << markIndex(s[i]);
        if (marks == 0) return;
        for (Open& o : stack) o.targetMarks |= marks;
        openers[0] = openers[0] || (marks & 1);
        openers[1] = openers[1] || (marks & 2);
    }

    // TextIn::spanMarks of a text written as a child of `stack`'s top.
    static unsigned spanMarksOf(const std::vector<Open>& stack) noexcept {
        unsigned marks = 0;
        for (size_t i = stack.size(); i-- > 0 && stack[i].kind != Open::Link;)
            if (stack[i].span() && !stack[i].plain()) marks |= 1u << markIndex(stack[i].mark);
        return marks;
    }

    // Whether a bare address written next, as a child of `stack`'s top, is
    // read whole and no further: it begins the output, a line or follows
    // white space, '(' or '*', and is followed by white space, the end of
    // the text, or a run of ".,:!?)" and then white space or the end.
    bool bareAddressFits(std::string_view out, const std::vector<Open>& stack, bool semicolonAfter) const;

    // The first byte written after the element whose writing `stack`'s top
    // is closing: of the next sibling that writes something, else of what
    // closes its parent; a space at the end of the inline text. A span's
    // marks, not yet chosen, count as punctuation (see remarkClosed()).
    Next nextChar(const std::vector<Open>& stack) const { return nextChar(stack, stack.size()); }
    // The same for the element whose writing stack[top - 1] is closing.
    Next nextChar(const std::vector<Open>& stack, size_t top) const;
    // The first byte that children[from...] write, none when they write
    // nothing; a span's marks count as punctuation.
    std::optional<Next> firstChar(const std::vector<Path>& children, size_t from) const;
    // A span written plain, whose text begins with a letter or digit, right
    // after a span closed with '_', which cannot close before it: that span
    // is given '*' instead where that reads back, else written plain too
    // (its marks would be shown). So is a span closed with '*' whose marks
    // do not close before that letter, unless they join other marks.
    void remarkClosed(std::string& out, std::vector<Open>& stack, const Open& plain);
    // Gives the span that closed right where the span on top of `stack`
    // begins its other mark, where that reads back before marks: returns
    // whether it did. Spans side by side need marks that differ, and the
    // first one's may be the only ones the second could take.
    bool switchClosed(std::string& out, const std::vector<Open>& stack);
    // Whether the opening marks of the span on top of `stack`, written last
    // in `out`, would pair with those of a span around it (see inlines()).
    static bool pairsWithAround(const std::vector<Open>& stack, std::string_view out);

    // A block child; a container is pushed on `stack` to be written.
    void block(const Path& p, std::vector<Frame>& stack);
    void heading(const Path& p, const Element& e);
    // A paragraph; with `root`, its inline children inside one span of that
    // kind (see inlines()), and nothing at all when they write nothing.
    // Returns whether it wrote anything: not when its text is white space
    // only.
    bool paragraph(const Path& p, char root = 0);
    void thematicBreak();
    void codeBlock(const Path& p);
    // Front matter that begins the output is written as it was; elsewhere,
    // or when its text is no front matter, it is a code block of its text.
    void frontMatter(const Path& p, const Element& e);
    // Returns whether the table has rows (one without writes nothing).
    bool table(const Path& p);

    std::string str(const Path& p, const char* name) const { return doc::getStr(d_, p, name, std::string()); }

    const Document& d_;
    std::string out_;
    std::vector<Level> levels_;
    std::vector<Open> open_;  // the stack of inlines()
    std::vector<size_t> hardBreaks_;  // see inlines()
    std::vector<size_t> rawBreaks_;   // see inlines()
    std::string escapedLine_;         // see paragraph()
    std::string closing_;     // the closing texts of the links in open_, innermost last
    std::string trailing_;    // the white space that ends the span being closed
    std::string merged_;      // texts side by side, written as one
    bool openers_[2] = {false, false};  // see TextIn::openers
    size_t brackets_ = 0;                // see TextIn::brackets
    ClosedSpan lastClosed_;  // in the output of inlines()
    bool lineStart_ = true;
    // What the line being written, or the last one, holds beyond the
    // prefixes of the levels that go on: text, the marker of an item.
    bool lineText_ = false, lineMarker_ = false;
    // Where a list has just ended: the number of levels around it, and its
    // marker; npos when another block came after it.
    size_t listEndedAt_ = npos;
    char listEndedMarker_ = 0;
    // The end of the output right after a heading, break or code block in a
    // list item, and the blank line after it (see block()); npos otherwise.
    size_t leafEndedAt_ = npos;
    size_t itemsOpen_ = 0;  // the list items blocks() is writing, one inside another
    bool wroteFrontMatter_ = false;
    size_t unendedFrontMatter_ = npos;
};

void Writer::put(std::string_view s) {
    while (!s.empty()) {
        if (lineStart_) {
            const size_t lineAt = out_.size();
            lineMarker_ = false;
            for (Level& l : levels_) {
                out_ += l.started ? l.rest : l.first;
                lineMarker_ = lineMarker_ || !l.started;
                l.started = true;
            }
            // An empty line is written without the spaces its prefixes end
            // in: it is blank either way, and md4c misreads some lines of
            // spaces alone, ending a list item early.
            if (s.front() == '\n' && !lineMarker_)
                while (out_.size() > lineAt && out_.back() == ' ') out_.pop_back();
            lineStart_ = false;
            lineText_ = false;
        }
        const size_t lf = s.find('\n');
        if (lf == npos) {
            out_ += s;
            lineText_ = true;
            return;
        }
        out_ += s.substr(0, lf + 1);
        lineText_ = lineText_ || lf > 0;
        lineStart_ = true;
        s.remove_prefix(lf + 1);
    }
}

// Walks the tree with a stack of open containers rather than by recursion,
// so that a built document of any depth is written.
void Writer::blocks(const Path& parent) {
    std::vector<Frame> stack;
    stack.emplace_back(Frame::Blocks, doc::orderedChildren(d_, parent));
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.children.size()) {
            const Frame::Kind kind = f.kind;
            const char marker = f.marker;
            stack.pop_back();
            if (kind == Frame::Quote) {
                pop();
                put("\n");
                listEndedAt_ = npos;
            } else if (kind == Frame::Item) {
                --itemsOpen_;
                pop();
                listEndedAt_ = npos;
            } else if (kind == Frame::List) {
                // A blank line ends it, unless its last item ends in one
                // already (a second one would end every list around it
                // too) or is empty (reading ends the item around it then).
                if (lineText_) put("\n");
                listEndedAt_ = levels_.size();
                listEndedMarker_ = marker;
            }
            continue;
        }
        // Pushing a frame may move `f`, but a moved vector keeps its
        // elements where they are: `p` stays valid.
        const Path& p = f.children[f.next++];
        if (f.kind == Frame::List) {
            // Reading takes up to nine digits as a number; the numbers after
            // the first are not read, so they stop growing there.
            std::string marker =
                f.ordered ? std::to_string(f.counter) + f.marker + ' ' : std::string{f.marker, ' '};
            if (f.counter < kMaxListNumber) ++f.counter;
            // An HTML block right after the list keeps the white space that
            // begins it; where that reaches the last item's content, the
            // item's content moves on: more spaces after the marker, or, for
            // an item that begins with an empty line, before it (less than
            // the item before it takes, which would hold it otherwise).
            if (f.next == f.children.size()) {
                const Frame& up = stack[stack.size() - 2];
                const size_t html = up.next < up.children.size() ? htmlIndent(up.children[up.next]) : npos;
                if (html < 4 && html >= marker.size()) {
                    const size_t more = html + 1 - marker.size();
                    if (opensOnMarkerLine(p)) marker.append(more, ' ');
                    else marker.insert(0, std::min(more, f.width == 0 ? 3 : f.width - 1), ' ');
                }
            }
            f.width = marker.size();
            std::string indent(marker.size(), ' ');
            push(std::move(marker), std::move(indent));
            stack.emplace_back(Frame::Item, doc::orderedChildren(d_, p));
            ++itemsOpen_;
        } else if (f.kind == Frame::Definitions) {
            const std::string t = doc::typeOf(d_, p);
            if (t == "term") {
                if (paragraph(p, Open::Strong)) listEndedAt_ = npos;
            } else if (t == "definition") {
                stack.emplace_back(Frame::Blocks, doc::orderedChildren(d_, p));
            }
        } else {
            block(p, stack);
        }
    }
}

// The first four data bytes of the property `name` as a little-endian
// int32, whatever its element type; `fallback` when it has fewer.
int32_t int32Of(const Element& e, const char* name, int32_t fallback) {
    auto it = e.properties.find(name);
    if (it == e.properties.end() || it->second.value.data.size() < 4) return fallback;
    int32_t v;
    std::memcpy(&v, it->second.value.data.data(), 4);
    return v;
}

void Writer::block(const Path& p, std::vector<Frame>& stack) {
    const Element* e = d_.element(p);
    if (!e) return;
    const std::string& type = e->type;
    // Whether a list ended right before this block, beside it.
    // What writes nothing but blank lines, which do not end a list, leaves
    // a list that ended before it just ended.
    const bool afterList = listEndedAt_ == levels_.size();
    const size_t listEndedAt = std::exchange(listEndedAt_, npos);
    // In a list item, a heading, break or fenced code block ends itself, and
    // a paragraph, heading, break or code block after it goes on the next
    // line: md4c ends the item early after some blank lines there, at some
    // byte offsets (an item of fifteen or so blocks).
    const bool leaf = type == "heading" || type == "thematicBreak" || type == "codeblock";
    if ((leaf || type == "paragraph") && std::exchange(leafEndedAt_, npos) == out_.size() && lineStart_)
        out_.resize(out_.rfind('\n', out_.size() - 2) + 1);
    if (type == "heading") {
        heading(p, *e);
    } else if (type == "paragraph") {
        if (!paragraph(p)) listEndedAt_ = listEndedAt;
    } else if (type == "thematicBreak") {
        thematicBreak();
    } else if (type == "codeblock") {
        codeBlock(p);
    } else if (type == "frontMatter") {
        frontMatter(p, *e);
    } else if (type == "blockquote" || type == "note") {
        push("> ", "> ");
        stack.emplace_back(Frame::Quote, doc::orderedChildren(d_, p));
    } else if (type == "list") {
        Frame list(Frame::List, doc::orderedChildren(d_, p));
        list.ordered = doc::getBool(d_, p, "ordered", false);
        list.counter = static_cast<uint32_t>(std::clamp<int32_t>(int32Of(*e, "start", 1), 0, kMaxListNumber));
        // Reading goes on with a list while the marker stays the same, so a
        // list right after one with the same marker takes the other marker
        // of its kind. A bullet list that begins on the line of a '-' item
        // (the item holds nothing before it) takes '*', so that items
        // opening on one line make no thematic break ("- - - " is one,
        // "- * - " is not, nor is what any of its items holds). Both cannot
        // apply at once: a list after another is on a line of its own.
        const bool inDashItem = !levels_.empty() && !levels_.back().started && levels_.back().first == "- ";
        const char usual = list.ordered ? '.' : inDashItem ? '*' : '-';
        const char other = list.ordered ? ')' : usual == '-' ? '*' : '-';
        list.marker = afterList && listEndedMarker_ == usual ? other : usual;
        if (list.children.empty()) {
            listEndedAt_ = listEndedAt;  // nothing written
        } else {
            stack.push_back(std::move(list));
        }
    } else if (type == "table") {
        if (!table(p)) listEndedAt_ = listEndedAt;
    } else if (type == "definitionList") {
        stack.emplace_back(Frame::Definitions, doc::orderedChildren(d_, p));
        listEndedAt_ = listEndedAt;  // the entries write
    } else if (type == "figure") {
        stack.emplace_back(Frame::Blocks, doc::orderedChildren(d_, p));
        listEndedAt_ = listEndedAt;  // the blocks write
    } else if (type == "caption") {
        if (!paragraph(p, Open::Emphasis)) listEndedAt_ = listEndedAt;
    } else if (type == "rawHtml") {
        const std::string_view text = doc::strOf(*e, "text");
        if (text.empty()) {
            listEndedAt_ = listEndedAt;  // nothing written
        } else {
            // On the line of a list item's marker, white space that begins
            // the block would be read as the marker's: the block begins on
            // the next line.
            if ((text[0] == ' ' || text[0] == '\t') && firstInItem()) put("\n");
            put(text);
            if (text.back() != '\n') put("\n");
            put("\n");
        }
    } else {
        listEndedAt_ = listEndedAt;  // nothing written
    }
    if (leaf && itemsOpen_ > 0) leafEndedAt_ = out_.size();
}

void Writer::heading(const Path& p, const Element& e) {
    // "level" is read from its first four bytes, whatever its element type;
    // the count of '#' is kept to what reading takes as a heading.
    const int32_t level = std::clamp(int32Of(e, "level", 1), int32_t{1}, int32_t{6});
    put(std::string_view("###### ").substr(static_cast<size_t>(6 - level)));
    std::string text = inlineText(p, InlineIn::Heading);
    // Reading takes the white space off both ends, and a run of '#' that
    // ends the line after white space (or alone) as a closing sequence: a
    // backslash before it keeps it text.
    const size_t end = text.find_last_not_of(" \t\r");
    text.resize(end == npos ? 0 : end + 1);
    const size_t begin = text.find_first_not_of(" \t\r");
    std::string_view kept = std::string_view(text).substr(begin == npos ? text.size() : begin);
    const size_t hashes = kept.find_last_not_of('#') + 1;  // npos + 1 == 0: all '#'
    if (hashes < kept.size() && (hashes == 0 || isSpaceOrTab(kept[hashes - 1]))) {
        put(kept.substr(0, hashes));
        put("\\");
        put(kept.substr(hashes));
    } else {
        put(kept);
    }
    put("\n\n");
}

bool Writer::paragraph(const Path& p, char root) {
    const std::string md = inlineText(p, InlineIn::Paragraph, root);
    if (root != 0 && md.empty()) return false;
    std::string text;
    text.reserve(md.size() + 8);
    size_t from = 0;
    size_t nextHard = 0, nextRaw = 0;  // in hardBreaks_, rawBreaks_
    // Reading takes the white space off each line's start and end, and a
    // line of white space only would end the paragraph: such lines are left
    // out, the line feed written between their neighbours reads as the
    // space they stand for. White space and line breaks that end the
    // paragraph have nothing after them to keep them, and are left out too.
    // A line that begins inside raw HTML is written as it is.
    bool wrote = false, rawLine = false, pipeAbove = false;
    const size_t lastText = md.find_last_not_of(" \t\r\n");
    while (true) {
        const size_t lf = md.find('\n', from);
        std::string_view line = std::string_view(md).substr(from, lf == npos ? npos : lf - from);
        // The line feed of a line break, after its two spaces, which mark
        // it; a text's own line feed is a soft break, whatever spaces come
        // before it.
        while (nextHard < hardBreaks_.size() && hardBreaks_[nextHard] < lf) ++nextHard;
        const bool hard = lf != npos && nextHard < hardBreaks_.size() && hardBreaks_[nextHard] == lf;
        if (hard) line.remove_suffix(2);
        size_t begin = 0, end = line.size();
        if (!rawLine)
            while (begin < end && isSpaceOrTab(line[begin])) ++begin;
        while (end > begin && strippedAtLineEnd(line[end - 1])) --end;
        if (end > begin) {
            const std::string_view content = line.substr(begin, end - begin);
            if (wrote) text += '\n';
            if (rawLine) {
                // A line that would begin a block ("> b>" after "<a"), which
                // no escape can keep inside the raw HTML, is indented four
                // columns: a paragraph's line so indented begins none, and
                // reading takes the white space off.
                escapedLine_.clear();
                appendLineEscaped(escapedLine_, content, false, pipeAbove);
                if (escapedLine_ != content) text += "    ";
                text += content;
            } else if (!wrote && ruleWithMarkers(content)) {
                text += '\\';
                text += content;
            } else {
                appendLineEscaped(text, content, !wrote, pipeAbove);
            }
            pipeAbove = content.find('|') != npos;
            wrote = true;
        }
        if (lf == npos) break;
        if (hard && lastText != npos && lastText > lf) {
            // A break with nothing before it on its line (the paragraph's
            // first, or one right after another) is a backslash alone:
            // two spaces would leave a blank line or nothing.
            if (end > begin) {
                text += "  ";
            } else {
                if (wrote) text += '\n';
                text += '\\';
                wrote = true;
            }
        }
        while (nextRaw < rawBreaks_.size() && rawBreaks_[nextRaw] < lf) ++nextRaw;
        rawLine = nextRaw < rawBreaks_.size() && rawBreaks_[nextRaw] == lf;
        from = lf + 1;
    }
    // A paragraph of white space only is left out: reading gives nothing
    // for it.
    if (!wrote) return false;
    if (opensDefinition(text) || (opensTaskBox(text) && firstInItem() && !startsWithRawHtml(p)))
        text.insert(0, 1, '\\');
    text += "\n\n";
    put(text);
    return true;
}

// "---", or in a list item with a '-' marker "***" ("- ---" is a break
// around the item, "- ***" an item holding one).
void Writer::thematicBreak() {
    // md4c ends an item early when its first line holds the markers of two
    // items and a break ("- * ___" then the item's next block): the items
    // then begin with an empty line, and the break goes on the next.
    // Levels not yet started are the innermost ones: a line starts them all.
    if (lineStart_ && levels_.size() > 1 && !levels_[levels_.size() - 2].started) put("\n");
    put(!prefixHolds('-') ? "---\n\n" : !prefixHolds('*') ? "***\n\n" : "___\n\n");
}

// Whether `s` is a thematic break: three or more of one of '*', '-' and '_',
// and white space.
bool isThematicBreak(std::string_view s) noexcept {
    char mark = 0;
    size_t n = 0;
    for (const char c : s) {
        if (isSpaceOrTab(c)) continue;
        if ((c != '*' && c != '-' && c != '_') || (mark != 0 && c != mark)) return false;
        mark = c;
        ++n;
    }
    return n >= 3;
}

bool Writer::ruleWithMarkers(std::string_view line) const {
    if (line.find_first_not_of("*-_ \t") != npos) return false;
    std::string s;
    for (size_t i = levels_.size(); i-- > 0 && !levels_[i].started;) {
        s.insert(0, levels_[i].first);
        std::string withLine = s;
        withLine += line;
        if (isThematicBreak(withLine)) return true;
    }
    return false;
}

size_t Writer::htmlIndent(const Path& p) const {
    const Element* e = d_.element(p);
    if (!e || e->type != "rawHtml") return npos;
    const std::string_view text = doc::strOf(*e, "text");
    const size_t content = text.find_first_not_of(" \t");
    if (text.empty() || content == npos) return npos;
    return markdown::columnOf(text, 0, content);
}

bool Writer::prefixHolds(char c) const {
    for (const Level& l : levels_)
        if ((l.started ? l.rest : l.first).find(c) != npos) return true;
    return false;
}

void Writer::codeBlock(const Path& p) {
    const Element& e = *d_.element(p);
    const std::string_view text = doc::strOf(e, "text");
    const std::string_view language = doc::strOf(e, "language");
    // An info text after backticks holds no backtick: such a block is
    // fenced with '~'. The fence is longer than any run of its character
    // in the text, so that no line of the text closes it.
    const char mark = language.find('`') == npos ? '`' : '~';
    const std::string fence(std::max<size_t>(3, longestRun(text, mark) + 1), mark);
    std::string s = fence;
    // The info text is one line; reading takes escapes and entities in it.
    appendDecoded(s, language, {}, InlineIn::Paragraph);
    s += '\n';
    // Reading joins the lines between the fences with line feeds, so a text
    // that ends in one gets an empty line before the fence. A carriage
    // return ends a line as a line feed does.
    if (!text.empty()) {
        if (text.find('\r') == npos) {
            s += text;
        } else {
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] != '\r') s += text[i];
                else if (i + 1 == text.size() || text[i + 1] != '\n') s += '\n';
            }
        }
        s += '\n';
    }
    s += fence;
    s += "\n\n";
    put(s);
}

void Writer::frontMatter(const Path& p, const Element& e) {
    const std::string_view text = doc::strOf(e, "text");
    if (!out_.empty() || !levels_.empty() || !markdown::isFrontMatter(text)) return codeBlock(p);
    put(text);
    if (text.back() != '\n') {
        unendedFrontMatter_ = out_.size();
        put("\n");
    }
    put("\n");
    wroteFrontMatter_ = true;
}

bool Writer::table(const Path& p) {
    const std::vector<Path> rows = doc::orderedChildren(d_, p);
    if (rows.empty()) return false;
    // Reading gives every row as many cells as the first: the first row is
    // widened with empty cells to hold the widest, so that no cell is lost.
    std::vector<std::vector<Path>> cells;
    cells.reserve(rows.size());
    size_t columns = 1;
    for (const Path& row : rows) {
        cells.push_back(doc::orderedChildren(d_, row));
        columns = std::max(columns, cells.back().size());
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string line = "|";
        for (size_t c = 0; c < columns && (r == 0 || c < cells[r].size()); ++c) {
            line += ' ';
            if (c < cells[r].size()) {
                // Reading trims each cell.
                const std::string text = inlineText(cells[r][c], InlineIn::Cell);
                const size_t begin = text.find_first_not_of(" \t\r");
                if (begin != npos) line.append(text, begin, text.find_last_not_of(" \t\r") + 1 - begin);
            }
            line += " |";
        }
        if (r == 0) {
            // A first row of nothing but '-', ':' and white space would be
            // read as a delimiter row: a backslash before its first '-'
            // keeps it a row.
            if (line.find_first_not_of("|-: \t") == npos) {
                const size_t dash = line.find('-');
                if (dash != npos) line.insert(dash, 1, '\\');
            }
            line += "\n|";
            for (size_t c = 0; c < columns; ++c) line += " --- |";
        }
        line += '\n';
        put(line);
    }
    put("\n");
    return true;
}

// Whether reading takes the span written from `openAt` on, `marks` of
// `mark` then its content, back as that span once its closing marks and
// then `next` follow: the content is not empty, the marks may open and
// close where they stand, and no unescaped mark of the same kind touches
// them (it would join their run).
//
// With `openerBefore`, a run of the mark that may open a span was left
// unescaped in the text before: the opening marks must not be able to close.
bool spanReadsBack(std::string_view out, size_t openAt, size_t marks, char mark, Next next,
                   bool openerBefore) {
    const size_t from = openAt + marks;
    if (from >= out.size()) return false;
    if (openerBefore && flanks(mark, classBefore(out, openAt), classAt(out, from), true)) return false;
    if (openAt > 0 && out[openAt - 1] == mark && !escapedAt(out, openAt - 1)) return false;
    if (out[from] == mark || (next.c == mark && !next.text) ||
        (out.back() == mark && !escapedAt(out, out.size() - 1)))
        return false;
    if (!flanks(mark, classBefore(out, openAt), classAt(out, from), false)) return false;
    return flanks(mark, classBefore(out, out.size()), next.c == mark ? kPunct : next.cls, true);
}

// The run of `length` marks at `at` in `out`, followed by a character of
// the class `after`.
Run runAt(std::string_view out, size_t at, size_t length, char mark, FlankClass after) noexcept {
    const markdown::Flanking f = flankingOf(mark, classBefore(out, at), after);
    return Run{uint8_t(length), f.open, f.close};
}

// Whether reading takes the span written from `openAt` on, `marks` of '*'
// then its content, right after the span `before` closed with '*' (their
// runs joined: `*a***b**`), back as both once its closing marks and then
// `next` follow.
bool besideReadsBack(std::string_view out, const ClosedSpan& before, size_t openAt, size_t marks, Next next,
                     bool openerBefore) {
    constexpr char mark = '*';
    const size_t from = openAt + marks, end = out.size(), b = before.marks;
    if (before.mark != mark || before.closeEnd != openAt || openerBefore || from >= end) return false;
    const size_t contentAt = before.openAt + b, contentEnd = openAt - b;
    if (contentAt >= contentEnd) return false;
    const auto marked = [&](size_t i) { return out[i] == mark && !escapedAt(out, i); };
    if ((before.openAt > 0 && marked(before.openAt - 1)) || marked(contentAt) || marked(contentEnd - 1) ||
        marked(from) || marked(end - 1) || (next.c == mark && !next.text))
        return false;
    const Run runs[3] = {runAt(out, before.openAt, b, mark, classAt(out, contentAt)),
                         runAt(out, contentEnd, b + marks, mark, classAt(out, from)),
                         runAt(out, end, marks, mark, next.cls)};
    const RunPair expected[2] = {{0, 1, uint8_t(b)}, {1, 2, uint8_t(marks)}};
    RunPair pairs[4];
    const size_t count = pairRuns(runs, 3, pairs, std::size(pairs));
    return count == 2 && std::equal(pairs, pairs + count, expected);
}

// Whether reading takes the span written from `openAt` on, `marks` of `mark`
// then its content, back as that span and those at the edges of its content
// as they were written, once its closing marks and then `next` follow: the
// span that begins the content closed at `headEnd` with the runs `head` of
// the same mark, the one that ends it began at `tailAt` with `tail` (no
// marks for none). Their runs joined with the span's own pair innermost
// first. With `openerBefore` as in spanReadsBack().
bool edgesReadBack(std::string_view out, size_t openAt, size_t marks, char mark, size_t headEnd,
                   const EdgeRuns& head, size_t tailAt, const EdgeRuns& tail, Next next, bool openerBefore) {
    const size_t headMarks = head.marks, tailMarks = tail.marks;
    if (head.count > EdgeRuns::kMax || tail.count > EdgeRuns::kMax) return false;
    const size_t from = openAt + marks;
    const size_t end = out.size();
    if (from >= end || (openAt > 0 && out[openAt - 1] == mark && !escapedAt(out, openAt - 1))) return false;
    if (next.c == mark && !next.text) return false;
    if (headMarks == 0 && out[from] == mark) return false;
    if (tailMarks == 0 && out.back() == mark && !escapedAt(out, end - 1)) return false;
    // One span at both edges: its runs are the span's.
    const bool whole = headMarks > 0 && tailMarks > 0 && tailAt == from;
    if (headMarks > 0 && tailMarks > 0 && !whole && headEnd >= tailAt) return false;
    const auto run = [&](size_t at, size_t length, FlankClass after) {
        return runAt(out, at, length, mark, after);
    };
    Run runs[4];
    RunPair expected[2 * EdgeRuns::kMax + 1];
    size_t n = 0, e = 0;
    const size_t openLength = marks + headMarks;
    runs[n++] = run(openAt, openLength, classAt(out, openAt + openLength));
    if (openerBefore && runs[0].close) return false;
    if (headMarks > 0 && !whole) {
        for (size_t i = 0; i < head.count; ++i) expected[e++] = RunPair{0, uint8_t(n), head.levels[i]};
        runs[n++] = run(headEnd - headMarks, headMarks, classAt(out, headEnd));
    }
    if (tailMarks > 0 && !whole) runs[n++] = run(tailAt, tailMarks, classAt(out, tailAt + tailMarks));
    const uint8_t last = uint8_t(n);
    runs[n++] = run(end - tailMarks, marks + tailMarks, next.c == mark ? kPunct : next.cls);
    for (size_t i = 0; i < tail.count; ++i)
        expected[e++] = RunPair{whole ? uint8_t(0) : uint8_t(last - 1), last, tail.levels[i]};
    expected[e++] = RunPair{0, last, uint8_t(marks)};
    RunPair pairs[std::size(expected)];
    const size_t count = pairRuns(runs, n, pairs, std::size(pairs));
    return count == e && std::equal(pairs, pairs + count, expected);
}

// Whether an unescaped backtick, the fence of a code span, ends out[0, at).
bool codeFenceEndsAt(std::string_view out, size_t at) noexcept {
    return at > 0 && out[at - 1] == '`' && !escapedAt(out, at - 1);
}

// Whether reading would pair the opening marks of the span on top of
// `stack` with those of a span around it instead: a span around it has its
// kind and mark, and these marks, where they stand, may also close a span.
// Reading then takes them as the closing marks of the nearest such span
// (`*a*b*c*` is "a" emphasised, then "b"; in `*a _b*c* d_*` the '*' after
// "b" closes the outermost span and the underscores are text). Marks that
// may only open nest (`*a *b* c*`), and so do those inside a link's text.
bool Writer::pairsWithAround(const std::vector<Open>& stack, std::string_view out) {
    const Open& o = stack.back();
    const size_t from = o.openAt + o.marks();
    if (from >= out.size() || !flanks(o.mark, classBefore(out, o.openAt), classAt(out, from), true))
        return false;
    for (size_t i = stack.size() - 1; i-- > 0;) {
        // Marks inside a link's text pair among themselves only.
        if (stack[i].kind == Open::Link) return false;
        if (stack[i].span() && stack[i].kind == o.kind && stack[i].mark == o.mark) return true;
    }
    return false;
}

// Iterative like blocks(): each open element keeps its children. An
// emphasis or strong takes a mark that the spans around it leave free (see
// Open::firstMark). When its content, as written, would not read back (a '*'
// of a text or code span inside an emphasis written with '*', a strong whose
// emphasis ends it with its own mark), it is written again with its other
// tries; the text given up this way is bounded by a multiple of what is
// written, so that writing stays linear.
void Writer::inlines(std::string& out, const Path& parent, InlineIn where, char root) {
    // Spans nest four deep at most in what reading makes, each tried with
    // either mark, then without: enough to find the marks that read back
    // for any of them.
    constexpr size_t kRedoFactor = 32, kRedoAllowance = 4096;
    std::vector<Open>& stack = open_;  // empty between calls; kept for its capacity
    const size_t start = out.size();
    size_t redone = 0;
    const auto openSpan = [&](Open& o) {
        o.openAt = out.size();
        std::copy(std::begin(openers_), std::end(openers_), std::begin(o.openers));
        o.brackets = brackets_;
        o.before = lastClosed_;
        o.head = o.tail = EdgeRuns{};
        out.append(o.marks(), o.mark);
    };
    hardBreaks_.clear();
    rawBreaks_.clear();
    openers_[0] = openers_[1] = false;
    brackets_ = 0;
    lastClosed_ = ClosedSpan{};
    if (root == 0) {
        stack.emplace_back(Open::Parent, doc::orderedChildren(d_, parent), Around{});
        stack.back().closeAt = closing_.size();
    } else {
        stack.emplace_back(Open::Parent, std::vector<Path>{}, Around{}).closeAt = closing_.size();
        const Open::Kind kind = static_cast<Open::Kind>(root);
        Open& s = stack.emplace_back(kind, doc::orderedChildren(d_, parent), Around{});
        s.mark = Open::firstMark(Around{});
        openSpan(s);
    }
    while (!stack.empty()) {
        Open& o = stack.back();
        if (o.next == o.children.size()) {
            // A span that holds nothing cannot be read back: it is left out.
            if (o.span() && out.size() == o.openAt + o.marks()) {
                out.resize(o.openAt);
                stack.pop_back();
                continue;
            }
            bool broken = o.broken;
            if (o.plain()) {
                // Its content, as text; the spans around may find marks
                // that let it keep its own.
                broken = true;
            } else if (o.span()) {
                // White space at either end of the text would keep the marks
                // from opening or closing: it is written outside them. A span
                // of white space only is that text.
                const size_t begin = o.openAt;
                const size_t from = o.openAt + o.marks();
                size_t lead = from;
                while (lead < out.size() && strippedAtLineEnd(out[lead])) ++lead;
                size_t trail = out.size();
                while (trail > lead && strippedAtLineEnd(out[trail - 1]) && !escapedAt(out, trail - 1))
                    --trail;
                if (lead == trail) {
                    out.erase(begin, o.marks());
                    stack.pop_back();
                    continue;
                }
                trailing_.assign(out, trail);
                out.resize(trail);
                if (lead > from) {
                    std::rotate(out.begin() + static_cast<std::ptrdiff_t>(begin),
                                out.begin() + static_cast<std::ptrdiff_t>(from),
                                out.begin() + static_cast<std::ptrdiff_t>(lead));
                    o.openAt += lead - from;
                }
                const Next next = trailing_.empty() ? nextChar(stack) : Next{trailing_[0], kSpace};
                // At an edge of a span trying sameEdges with its mark, the
                // marks join that span's run: read with the marks of both.
                Open* joined = stack.size() > 1 ? &stack[stack.size() - 2] : nullptr;
                if (joined && !(joined->sameEdges && joined->mark == o.mark)) joined = nullptr;
                const bool joinsOpen = joined && o.openAt == joined->openAt + joined->marks();
                const bool joinsClose =
                    joined && trailing_.empty() && !firstChar(joined->children, joined->next);
                // The marks of a span with none joined to its own join the
                // runs of the spans around at whose edges it stands, up to
                // the outermost span whose marks open that run and the one
                // whose marks close it (stack[closeTop]); deeper chains than
                // the spans around can check are not followed.
                const bool innermost = !o.joinsBefore && o.head.marks == 0 && o.tail.marks == 0;
                size_t runOpenAt = o.openAt, runMarks = o.marks(), closeTop = stack.size() - 1;
                const size_t lowest = stack.size() > EdgeRuns::kMax + 2 ? stack.size() - EdgeRuns::kMax - 2 : 0;
                for (size_t k = stack.size() - 1; innermost && k > lowest; --k) {
                    const Open& around = stack[k - 1];
                    if (!around.sameEdges || around.mark != o.mark || stack[k].openAt != around.openAt + around.marks())
                        break;
                    runOpenAt = around.openAt;
                    runMarks += around.marks();
                }
                for (size_t k = stack.size() - 1; innermost && trailing_.empty() && k > lowest; --k) {
                    const Open& around = stack[k - 1];
                    if (!around.sameEdges || around.mark != o.mark || firstChar(around.children, around.next)) break;
                    closeTop = k - 1;
                }
                // Filled whole and at an edge of the span around, its runs
                // are read where the outermost such span closes.
                const bool deferred = (joinsOpen || joinsClose) && o.filledWhole();
                const bool readsBack =
                    deferred ||
                    (o.joinsBefore ? besideReadsBack(out, o.before, o.openAt, o.marks(), next,
                                                     o.openers[markIndex(o.mark)])
                     : !innermost
                         ? edgesReadBack(out, o.openAt, o.marks(), o.mark, o.headEnd, o.head, o.tailAt, o.tail,
                                         next, o.openers[markIndex(o.mark)])
                         : spanReadsBack(out, runOpenAt, runMarks, o.mark,
                                         closeTop + 1 < stack.size() ? nextChar(stack, closeTop + 1) : next,
                                         o.openers[markIndex(o.mark)]));
                // Marks joined to the run of the span around open where that
                // run does: the outermost span of the run is checked.
                const bool own = ((o.targetMarks >> markIndex(o.mark)) & 1) ||
                                 (!joinsOpen && pairsWithAround(stack, out)) || !readsBack;
                broken = broken || own;
                const size_t written = out.size() - o.openAt;
                // Tried again: with the other mark while a try is left, else
                // without marks when its own do not read back.
                if (broken && (o.attempt == 0 || own) &&
                    redone + written <= kRedoFactor * (out.size() - start) + kRedoAllowance) {
                    redone += written;
                    // Written plain, its content would put a code span right
                    // beside another, which reading takes as one: the spans
                    // at its edges, whose marks may be what keeps its own
                    // from reading back, are written plain first.
                    const bool besideCode =
                        (codeFenceEndsAt(out, o.openAt) && out[o.openAt + o.marks()] == '`') ||
                        (trailing_.empty() && codeFenceEndsAt(out, out.size()) && next.c == '`');
                    out.resize(begin);
                    trailing_.clear();
                    std::copy(std::begin(o.openers), std::end(o.openers), std::begin(openers_));
                    brackets_ = o.brackets;
                    lastClosed_ = o.before;
                    if (o.attempt == 0) {
                        o.mark = Open::otherMark(o.mark);
                        o.sameEdges = false;
                        o.attempt = 1;
                    } else if (o.attempt == 1 && besideCode) {
                        o.mark = Open::firstMark(o.outer);
                        o.plainEdges = true;
                        o.attempt = 2;
                    } else if (!o.sameEdgesTried && spanAtEdge(o.children)) {
                        o.mark = '*';
                        o.sameEdges = o.sameEdgesTried = true;
                        o.plainEdges = false;
                        o.attempt = 2;
                    } else if (!o.switchedBefore && lastClosed_.closeEnd == begin &&
                               switchClosed(out, stack)) {
                        o.before = lastClosed_;
                        // The span right before took the other mark: this
                        // one tries again, marks at its edges joined too.
                        o.switchedBefore = true;
                        o.mark = Open::firstMark(o.outer);
                        o.plainEdges = o.sameEdges = o.joinsBefore = false;
                        o.sameEdgesTried = o.joinsBeforeTried = false;
                        o.attempt = 0;
                    } else if (!o.joinsBeforeTried && lastClosed_.closeEnd == begin &&
                               lastClosed_.mark == '*') {
                        o.mark = '*';
                        o.joinsBefore = o.joinsBeforeTried = true;
                        o.plainEdges = o.sameEdges = false;
                        o.attempt = 2;
                    } else {
                        o.mark = 0;
                        o.plainEdges = o.sameEdges = o.joinsBefore = false;
                        o.attempt = 3;
                        if (lastClosed_.closeEnd == begin) remarkClosed(out, stack, o);
                    }
                    o.next = 0;
                    o.broken = false;
                    o.targetMarks = 0;
                    openSpan(o);
                    continue;
                }
                out.append(o.marks(), o.mark);
                lastClosed_ = ClosedSpan{o.openAt, out.size(), o.marks(), o.mark, o.kind};
                // The runs of the spans filling this one whole join those
                // of the span around too.
                const EdgeRuns inner = o.filledWhole() ? o.head : EdgeRuns{};
                if (joinsOpen) {
                    joined->headEnd = out.size();
                    joined->head = inner;
                    joined->head.add(o.marks());
                }
                if (joinsClose) {
                    joined->tailAt = o.openAt;
                    joined->tail = inner;
                    joined->tail.add(o.marks());
                }
                out += trailing_;
                trailing_.clear();
                // Reading drops the runs left inside a span once its marks
                // pair.
                std::copy(std::begin(o.openers), std::end(o.openers), std::begin(openers_));
            } else {
                out.append(closing_, o.closeAt);
                std::copy(std::begin(o.openers), std::end(o.openers), std::begin(openers_));
                const size_t closeAt = o.closeAt;
                stack.pop_back();  // `o` is invalid from here
                targetWritten(stack, std::string_view(closing_).substr(closeAt), openers_);
                closing_.resize(closeAt);
                if (broken && !stack.empty()) stack.back().broken = true;
                continue;
            }
            stack.pop_back();
            if (broken && !stack.empty()) stack.back().broken = true;
            continue;
        }
        const size_t at = o.next++;
        const Path& p = o.children[at];  // valid across pushes, as in blocks()
        const Element* e = at == o.lookedUpAt ? o.lookedUp : d_.element(p);
        if (!e) continue;
        const std::string& type = e->type;
        if (type == "text") {
            std::string_view text = doc::strOf(*e, "text");
            // Texts side by side are written as one, so that what one ends
            // in and the next begins with are escaped together ("&copy"
            // and ";"). In a span, where a line break is a space, the breaks
            // between them are that space of the text.
            bool merged = false;
            for (; o.next < o.children.size(); ++o.next) {
                const Element* n = d_.element(o.children[o.next]);
                const bool space = n && n->type == "linebreak" && o.kind != Open::Parent;
                if (!n || (n->type != "text" && !space)) {
                    o.lookedUp = n;
                    o.lookedUpAt = o.next;
                    break;
                }
                if (!merged) merged_.assign(text);
                merged = true;
                if (space) merged_ += ' ';
                else merged_ += doc::strOf(*n, "text");
            }
            if (merged) text = merged_;
            if (text.empty()) continue;
            // What follows matters only to what the text ends in.
            const char end = text.back();
            const bool needsAfter = end == '\\' || end == '*' || end == '_' || end == ']' || end == '<';
            appendText(out, text, needsAfter ? nextChar(stack, stack.size() + 1) : Next{},
                       TextIn{where, o.inLink, o.kind != Open::Parent, spanMarksOf(stack), openers_, &brackets_});
        } else if (type == "emphasis" || type == "strong") {
            const Open::Kind kind = type == "strong" ? Open::Strong : Open::Emphasis;
            const Around around = o.inner();
            const bool inLink = o.inLink;
            // A span at an edge of a span written with plainEdges.
            const bool edge = (o.plainEdges || o.sameEdges) &&
                              (out.size() == o.openAt + o.marks() || !firstChar(o.children, o.next));
            const bool plain = o.plainEdges && edge;
            const char sameMark = o.sameEdges && edge ? o.mark : 0;
            Open& s =
                stack.emplace_back(kind, doc::orderedChildren(d_, p), around);  // `o` is invalid from here
            s.inLink = inLink;
            if (plain) {
                s.attempt = 3;
            } else {
                s.mark = sameMark ? sameMark : Open::firstMark(around, inBareUrl(out));
                // Joined at an edge, the spans at its own edges join too.
                s.sameEdges = s.sameEdgesTried = sameMark && spanAtEdge(s.children);
            }
            openSpan(s);
        } else if (type == "code") {
            std::string_view text = doc::strOf(*e, "text");
            // Reading cannot tell code spans side by side apart, nor read an
            // empty one: the texts of the code spans that follow this one,
            // with nothing written between them, are written in one span,
            // and an empty one is left out.
            std::string joined;
            for (size_t i = o.next; i < o.children.size(); ++i) {
                const Element* next = d_.element(o.children[i]);
                if (next && next->type == "code") {
                    if (joined.empty()) joined = text;
                    joined += doc::strOf(*next, "text");
                    o.next = i + 1;
                } else if (next && next->type == "text") {
                    if (!doc::strOf(*next, "text").empty()) break;
                } else if (!writesNothing(o.children[i])) {
                    break;
                }
            }
            if (!joined.empty()) text = joined;
            if (text.empty()) continue;
            std::string flat;  // the text with line ends as spaces
            if (text.find_first_of("\r\n") != npos) {
                flat = text;
                std::replace(flat.begin(), flat.end(), '\n', ' ');
                std::replace(flat.begin(), flat.end(), '\r', ' ');
                text = flat;
            }
            const size_t fence = codeSpanFence(text);
            // A pad keeps a backtick at either end from joining the fence,
            // and makes up for the space that reading takes off each end.
            const bool pad = text.front() == '`' || text.back() == '`' || spaceTrimmed(text);
            out.append(fence, '`');
            if (pad) out += ' ';
            appendVerbatim(out, text, where);
            if (pad) out += ' ';
            out.append(fence, '`');
        } else if (type == "link") {
            // A '!' of the text before would make the link an image.
            if (!out.empty() && out.back() == '!') out.insert(out.size() - 1, 1, '\\');
            const std::string_view href = doc::strOf(*e, "href");
            const std::string_view title = doc::strOf(*e, "title");
            std::vector<Path> kids = doc::orderedChildren(d_, p);
            // A link whose text is its address is written as the bare
            // address, as it most likely was, where reading takes it whole;
            // else a link whose text is its target as an autolink.
            const Element* only = kids.size() == 1 ? d_.element(kids[0]) : nullptr;
            if (title.empty() && only && only->type == "text") {
                const std::string_view text = doc::strOf(*only, "text");
                const BareAddress bare = bareAddressOf(text, href);
                if (bare != BareAddress::None && brackets_ == 0 && plainAddress(text, bare) &&
                    bareAddressFits(out, stack, text.find('&') == npos)) {
                    out += text;
                    continue;
                }
                const bool mailAutolink = bare == BareAddress::Mail && plainAddress(text, bare) &&
                                          text.find("-.") == npos;
                if ((text == href && isAutolinkTarget(href)) || mailAutolink) {
                    // md4c would take a '<' before it into the autolink.
                    if (!out.empty() && out.back() == '<' && !escapedAt(out, out.size() - 1))
                        out.insert(out.size() - 1, 1, '\\');
                    out += '<';
                    out += mailAutolink ? text : href;
                    out += '>';
                    continue;
                }
            }
            out += '[';
            const size_t closeAt = closing_.size();
            closing_ += "](";
            appendTarget(closing_, href, where, !title.empty());
            appendTitle(closing_, title, where);
            closing_ += ')';
            const Around around = o.inner();
            Open& l = stack.emplace_back(Open::Link, std::move(kids), around);  // `o` is invalid from here
            l.closeAt = closeAt;
            l.inLink = true;
            // Reading pairs the marks inside a link's text among themselves.
            std::copy(std::begin(openers_), std::end(openers_), std::begin(l.openers));
            openers_[0] = openers_[1] = false;
        } else if (type == "image") {
            out += "![";
            appendText(out, doc::strOf(*e, "alt"), Next{']', kPunct}, TextIn{where, true, true});
            out += "](";
            const size_t target = out.size();
            const std::string_view title = doc::strOf(*e, "title");
            appendTarget(out, doc::strOf(*e, "src"), where, !title.empty());
            appendTitle(out, title, where);
            targetWritten(stack, std::string_view(out).substr(target), openers_);
            out += ')';
        } else if (type == "rawHtml") {
            const std::string_view raw = doc::strOf(*e, "text");
            if (o.kind == Open::Parent && where == InlineIn::Paragraph) {
                // Its line ends stay; the lines they begin are written as
                // they are (see paragraph()). A carriage return ends a line.
                for (size_t i = 0; i < raw.size(); ++i) {
                    char c = raw[i];
                    if (c == '\r') {
                        if (i + 1 < raw.size() && raw[i + 1] == '\n') continue;
                        c = '\n';
                    }
                    if (c == '\n') rawBreaks_.push_back(out.size());
                    out += c;
                }
            } else {
                // Inside a span or link, a heading or a cell, on one line.
                std::string flat(raw);
                std::replace(flat.begin(), flat.end(), '\r', ' ');
                appendVerbatim(out, flat, where == InlineIn::Cell ? where : InlineIn::Heading);
            }
        } else if (type == "linebreak") {
            // A span or link is written on one line: a break inside one is
            // a space.
            if (o.kind != Open::Parent) {
                out += ' ';
            } else {
                out += "  \n";
                hardBreaks_.push_back(out.size() - 1);
            }
        }
    }
}

bool Writer::switchClosed(std::string& out, const std::vector<Open>& stack) {
    const ClosedSpan c = lastClosed_;
    if (c.mark == 0 || c.closeEnd != out.size()) return false;
    // Its marks may be joined with those of the span around.
    if (stack.size() > 1 && stack[stack.size() - 2].sameEdges) return false;
    const char other = Open::otherMark(c.mark);
    const auto setMarks = [&](char mark) {
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(c.openAt), c.marks, mark);
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(c.closeEnd - c.marks), c.marks, mark);
    };
    // No unescaped mark of its own inside but escaped ones and runs of '_'
    // inside a word ("y_v"), which can neither open nor close; none touching
    // it, none around of its kind.
    if (c.openAt > 0 && out[c.openAt - 1] == other && !escapedAt(out, c.openAt - 1)) return false;
    for (size_t i = c.openAt + c.marks; i + c.marks < c.closeEnd; ++i) {
        if (out[i] != other || escapedAt(out, i)) continue;
        if (other != '_' || classBefore(out, i) != kWord) return false;
        size_t end = i;
        while (end < out.size() && out[end] == '_') ++end;
        if (classAt(out, end) != kWord) return false;
        i = end - 1;
    }
    for (size_t i = stack.size() - 1; i-- > 0 && stack[i].kind != Open::Link;)
        if (stack[i].span() && stack[i].kind == c.kind && stack[i].mark == other) return false;
    setMarks(other);
    if (spanReadsBack(std::string_view(out).substr(0, c.closeEnd - c.marks), c.openAt, c.marks, other,
                      Next{kMarksNext, kPunct}, stack.back().openers[markIndex(other)])) {
        lastClosed_.mark = other;
        return true;
    }
    setMarks(c.mark);
    return false;
}

void Writer::remarkClosed(std::string& out, std::vector<Open>& stack, const Open& plain) {
    const ClosedSpan c = lastClosed_;
    const std::optional<Next> first = firstChar(plain.children, 0);
    if (c.mark == 0 || c.closeEnd != out.size() || !first || first->cls != kWord) return;
    const bool joined = c.openAt > 0 && out[c.openAt - 1] == '*' && !escapedAt(out, c.openAt - 1);
    const std::string_view before = std::string_view(out).substr(0, c.closeEnd - c.marks);
    if (c.mark == '*' &&
        (joined || spanReadsBack(before, c.openAt, c.marks, '*', Next{first->c, kWord, true}, plain.openers[0])))
        return;
    const auto setMarks = [&](char mark) {
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(c.openAt), c.marks, mark);
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(c.closeEnd - c.marks), c.marks, mark);
    };
    // No '*' inside but escaped ones, none touching it, none around of its
    // kind.
    bool star = c.mark == '_' && !joined;
    for (size_t i = c.openAt + c.marks; star && i + c.marks < c.closeEnd; ++i)
        star = out[i] != '*' || escapedAt(out, i);
    for (size_t i = stack.size() - 1; star && i-- > 0 && stack[i].kind != Open::Link;)
        star = !(stack[i].kind == c.kind && stack[i].mark == '*');
    if (star) {
        setMarks('*');
        if (spanReadsBack(before, c.openAt, c.marks, '*', Next{first->c, kWord, true}, plain.openers[0])) return;
    }
    out.erase(c.closeEnd - c.marks, c.marks);
    out.erase(c.openAt, c.marks);
    lastClosed_ = ClosedSpan{};
    if (stack.size() > 1) stack[stack.size() - 2].broken = true;
}

bool Writer::bareAddressFits(std::string_view out, const std::vector<Open>& stack, bool semicolonAfter) const {
    if (!out.empty() && std::string_view(" \t\n(*").find(out.back()) == npos) return false;
    const Next next = nextChar(stack, stack.size() + 1);
    if ((next.c == ' ' || next.c == '\t') && next.cls == kSpace) return true;
    // GitHub leaves these out of the address; a ';' with the letters and
    // '&' before it (an entity's end).
    const std::string_view after = semicolonAfter ? ".,:!?);" : ".,:!?)";
    if (!next.text || after.find(next.c) == npos) return false;
    // The text that begins with it is the next sibling (texts that write
    // nothing before it would have to be looked past: the address is then
    // written in brackets).
    const Open& o = stack.back();
    const Element* e = o.next < o.children.size() ? d_.element(o.children[o.next]) : nullptr;
    if (!e || e->type != "text") return false;
    const std::string_view text = doc::strOf(*e, "text");
    const size_t run = std::min(text.find_first_not_of(after), text.size());
    if (run < text.size()) return text[run] == ' ' || text[run] == '\t' || text[run] == '\n';
    if (o.kind != Open::Parent) return false;
    // Then the end of the content, or white space (a soft line break).
    const std::optional<Next> then = firstChar(o.children, o.next + 1);
    return !then || (then->text && then->cls == kSpace);
}

std::optional<Next> Writer::firstChar(const std::vector<Path>& children, size_t from) const {
    for (size_t i = from; i < children.size(); ++i) {
        const Element* e = d_.element(children[i]);
        if (!e) continue;
        const std::string& type = e->type;
        if (type == "text") {
            const std::string_view text = doc::strOf(*e, "text");
            if (text.empty()) continue;
            const char c = text[0];
            return Next{c == '\n' || c == '\r' ? ' ' : c, classAt(text, 0), true};
        }
        if (type == "code" || type == "rawHtml") {
            if (doc::strOf(*e, "text").empty()) continue;
            return Next{type == "code" ? '`' : '<', kPunct};
        }
        if (type == "link") return Next{'[', kPunct};
        if (type == "image") return Next{'!', kPunct};
        if (type == "linebreak") return Next{' ', kSpace};
        if ((type == "emphasis" || type == "strong") && !writesNothing(children[i]))
            return Next{kMarksNext, kPunct};
    }
    return std::nullopt;
}

Next Writer::nextChar(const std::vector<Open>& stack, size_t top) const {
    if (top < 2) return Next{};
    const Open& parent = stack[top - 2];
    if (const std::optional<Next> c = firstChar(parent.children, parent.next)) return *c;
    switch (parent.kind) {
    case Open::Emphasis:
    case Open::Strong:
        // A plain span writes nothing after its content.
        return parent.plain() ? nextChar(stack, top - 1) : Next{parent.mark, kPunct};
    case Open::Link:
        return Next{']', kPunct};
    case Open::Parent:
        break;
    }
    return Next{};
}

bool Writer::spanAtEdge(const std::vector<Path>& children) const {
    const auto span = [&](const Path& p) {
        const Element* e = d_.element(p);
        return e && (e->type == "emphasis" || e->type == "strong");
    };
    for (size_t i = 0; i < children.size(); ++i) {
        if (writesNothing(children[i])) continue;
        if (span(children[i])) return true;
        break;
    }
    for (size_t i = children.size(); i-- > 0;) {
        if (writesNothing(children[i])) continue;
        return span(children[i]);
    }
    return false;
}

bool Writer::writesNothing(const Path& p) const {
    std::vector<Path> pending{p};
    while (!pending.empty()) {
        const Path at = std::move(pending.back());
        pending.pop_back();
        const Element* e = d_.element(at);
        if (!e) continue;
        const std::string& type = e->type;
        if (type == "text" || type == "code" || type == "rawHtml") {
            if (!doc::strOf(*e, "text").empty()) return false;
        } else if (type == "emphasis" || type == "strong") {
            for (Path& c : doc::orderedChildren(d_, at)) pending.push_back(std::move(c));
        } else if (type == "link" || type == "image" || type == "linebreak") {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> MarkdownCodec::encode(const Document& doc) const {
    static const Path kRoot("/document");
    const Element* root = doc.element(kRoot);
    if (!root || root->type != "document") return std::nullopt;
    Writer writer(doc);
    writer.blocks(kRoot);
    std::string out = writer.take();
    // A byte-order mark that begins a paragraph's text would be taken off
    // by reading as the file's: it is written as a reference.
    if (out.starts_with(markdown::kByteOrderMark)) out.replace(0, markdown::kByteOrderMark.size(), "&#xFEFF;");
    // What would read as front matter is kept from it: a thematic break
    // "---" first (and a later line "---") is written "***", a paragraph
    // "+++" first (and a later one) begins with an escape.
    if (!writer.wroteFrontMatter() && markdown::frontMatterLength(out) > 0) {
        if (out[0] == '-') out.replace(0, 3, "***");
        else out.insert(0, 1, '\\');
    }
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    // Front matter that ended its file without a line end, and ends the
    // output, is written as it was.
    const size_t frontMatterEnd = writer.unendedFrontMatter();
    if (frontMatterEnd != npos && out.size() == frontMatterEnd + 1) out.pop_back();
    return out;
}

}  // namespace skelvane::codecs
