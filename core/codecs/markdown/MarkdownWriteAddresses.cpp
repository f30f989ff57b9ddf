#include "core/codecs/markdown/MarkdownWriteAddresses.h"

#include "core/codecs/markdown/MarkdownAutolinks.h"
#include "core/codecs/markdown/MarkdownDelimiters.h"
#include "core/codecs/markdown/MarkdownWriteText.h"

namespace skelvane::codecs::markdown {

namespace {

constexpr size_t npos = std::string_view::npos;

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

// Whether reading takes a "www." address for a link when it begins after
// `c`: white space (or the start of a line), or one of "(*_~" (and '[',
// which only an open bracket before keeps from it).
bool addressMayFollow(char c) noexcept { return markdown::wwwMayFollow(c) || c == '['; }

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

}  // namespace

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

BareAddress bareAddressOf(std::string_view text, std::string_view href) noexcept {
    if (text.starts_with("http://") || text.starts_with("https://") || text.starts_with("ftp://"))
        return text == href ? BareAddress::Url : BareAddress::None;
    if (text.starts_with("www."))
        return href.starts_with("http://") && href.substr(7) == text ? BareAddress::Www : BareAddress::None;
    if (text.find('@') != npos)
        return href.starts_with("mailto:") && href.substr(7) == text ? BareAddress::Mail : BareAddress::None;
    return BareAddress::None;
}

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

bool isAutolinkTarget(std::string_view href) noexcept {
    if (href.empty() || !isAsciiLetter(href[0]) || schemeLength(href, 0) < 2) return false;
    for (const char c : href) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7F || c == '<' || c == '>' || c == '\\' || c == '&' || c == '|') return false;
    }
    return true;
}

}  // namespace skelvane::codecs::markdown
