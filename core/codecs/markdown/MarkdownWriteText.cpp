#include "core/codecs/markdown/MarkdownWriteText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "core/codecs/markdown/MarkdownFrontMatter.h"
#include "core/codecs/markdown/MarkdownWriteAddresses.h"

namespace skelvane::codecs::markdown {

namespace {

constexpr size_t npos = std::string_view::npos;

// Whether '<' before `c` may begin raw HTML or an autolink: a letter or
// digit, '/', '!', '?', or what may begin the local part of an address.
bool opensAngle(char c) noexcept {
    return isAsciiAlnum(c) || (isPunct(c) && std::string_view("\"(),:;<>@[\\]").find(c) == npos);
}

// The bytes that appendText() looks at.
inline constexpr std::array<bool, 256> kTextSpecial = [] {
    std::array<bool, 256> t{};
    for (const char c : std::string_view("\\`*_[]<&|:.@$\r\n")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

// Appends the run of the mark `c` ('*' or '_') that begins at s[i], with a
// backslash before each mark where appendText() escapes it; returns the end
// of the run.
size_t appendMarkRun(std::string& out, std::string_view s, size_t i, char c, Next after,
                     const TextIn& in) {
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
    return i;
}

}  // namespace

size_t longestRun(std::string_view s, char c) noexcept {
    size_t best = 0, run = 0;
    for (char x : s) {
        run = x == c ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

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

size_t schemeLength(std::string_view s, size_t at) noexcept {
    size_t j = at;
    while (j < s.size() && j - at < 32 && (isAsciiAlnum(s[j]) || s[j] == '+' || s[j] == '.' || s[j] == '-')) ++j;
    return j < s.size() && s[j] == ':' ? j - at : 0;
}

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
        case '_':
            i = appendMarkRun(out, s, i, c, after, in);
            continue;
        case '[':
            // "[^" would begin a footnote reference or definition.
            if (in.inLink || charAt(i + 1) == '^') out += '\\';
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
            } else if (schemeLength(s, i + 2) > 0 || (i + 1 == s.size() && after.c == '[')) {
                // md4c takes '<', any one byte and then a scheme for an
                // autolink ("<>l:>", "< l:>"), also the '[' of a link after
                // the text ("<[l:>](x)").
                out += '\\';
            }
            break;
        case '&':
            if (entityLikeAt(s, i)) out += '\\';
            break;
        case '$': {
            // A '$' before anything but white space could open math.
            const char next = charAt(i + 1);
            if (!isSpaceOrTab(next) && next != '\n' && next != '\r') out += '\\';
            break;
        }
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

void appendTitle(std::string& out, std::string_view title, InlineIn where) {
    if (title.empty()) return;
    out += " \"";
    appendDecoded(out, title, "\"`*<", where);
    out += '"';
}

}  // namespace skelvane::codecs::markdown
