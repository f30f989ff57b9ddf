#include "core/codecs/markdown/MarkdownAutolinks.h"

#include <cstring>

#include "core/codecs/markdown/MarkdownDelimiters.h"

namespace skelvane::codecs::markdown {

namespace {

// Whether the byte `c` of a host name goes on with it: not white space, not
// ASCII punctuation. A byte above 127 (or NUL, read as U+FFFD) ends the
// host name too, where GitHub looks no further than its first byte.
bool hostByte(char c) noexcept {
    const auto u = static_cast<unsigned char>(c);
    return u != 0 && u < 0x80 && !isFlankSpace(c) && !isPunct(c);
}

// The length of the host name at `data` (its first byte taken as it is),
// or 0 where it makes no address: '_' in one of its last two labels (unless
// it has more than ten dots), or, unless `allowShort`, no dot.
size_t hostLength(const char* data, size_t size, bool allowShort) noexcept {
    size_t i = 1;
    size_t dots = 0;
    size_t lastUnderscores = 0;  // in the label before the last
    size_t underscores = 0;      // in the last label
    for (; i + 1 < size; ++i) {
        const char c = data[i];
        if (c == '_') {
            ++underscores;
        } else if (c == '.') {
            lastUnderscores = underscores;
            underscores = 0;
            ++dots;
        } else if (c != '-' && !hostByte(c)) {
            break;
        }
    }
    if ((lastUnderscores > 0 || underscores > 0) && dots <= 10) return 0;
    return allowShort || dots > 0 ? i : 0;
}

// Whether `link` (of `size` bytes) begins with "http://", "https://" or
// "ftp://" in any case, then a character of a host name: neither white
// space nor punctuation.
bool safeScheme(const char* link, size_t size) noexcept {
    for (const std::string_view scheme : {"http://", "https://", "ftp://"}) {
        if (size <= scheme.size()) continue;
        const std::string_view rest(link + scheme.size(), size - scheme.size());
        if (rest[0] == '\0' || classAt(rest, 0) != kWord) continue;
        bool same = true;
        for (size_t k = 0; k < scheme.size() && same; ++k) same = (link[k] | 0x20) == scheme[k];
        if (same) return true;
    }
    return false;
}

bool mailByte(char c) noexcept { return isAsciiAlnum(c) || c == '.' || c == '+' || c == '-' || c == '_'; }

// Whether "mailto:" or "xmpp:" (`protocol`) ends right before `at` of
// `text`, at or after `from`, with no letter or digit right before it.
bool protocolBefore(std::string_view text, size_t from, size_t at, std::string_view protocol) noexcept {
    if (at - from < protocol.size() || text.substr(at - protocol.size(), protocol.size()) != protocol) return false;
    const size_t begin = at - protocol.size();
    return begin == from || !isAsciiAlnum(text[begin - 1]);
}

// Where the domain that an email address's '@' at `at` of `text` begins
// ends: the first byte from `at` on that is not a letter, digit, '@', '-',
// '_', a dot followed by a letter or digit, or (with `xmpp`) '/'.
size_t mailScanEnd(std::string_view text, size_t at, bool xmpp) noexcept {
    size_t i = at;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isAsciiAlnum(c) || c == '@' || c == '-' || c == '_' || (xmpp && c == '/')) continue;
        if (c == '.' && i + 1 < text.size() && isAsciiAlnum(text[i + 1])) continue;
        break;
    }
    return i;
}

}  // namespace

bool wwwMayFollow(char c) noexcept { return isFlankSpace(c) || c == '*' || c == '_' || c == '~' || c == '('; }

size_t autolinkEnd(const char* data, size_t end) noexcept {
    size_t opening = 0;
    size_t closing = 0;
    for (size_t i = 0; i < end; ++i) {
        const char c = data[i];
        if (c == '<') {
            end = i;
            break;
        }
        if (c == '(') ++opening;
        else if (c == ')') ++closing;
    }
    while (end > 0) {
        switch (data[end - 1]) {
        case ')':
            // Parentheses that pair up stay.
            if (closing <= opening) return end;
            --closing;
            --end;
            break;
        case '?':
        case '!':
        case '.':
        case ',':
        case ':':
        case '*':
        case '_':
        case '~':
        case '\'':
        case '"':
            --end;
            break;
        case ';': {
            // "&name;" goes whole, another ';' alone.
            if (end < 2) {
                --end;
                break;
            }
            size_t i = end - 2;
            while (i > 0 && isAsciiLetter(data[i])) --i;
            if (i < end - 2 && data[i] == '&') end = i;
            else --end;
            break;
        }
        default:
            return end;
        }
    }
    return end;
}

BareLink urlAt(std::string_view text, size_t colon) noexcept {
    const char* data = text.data() + colon;
    const size_t size = text.size() - colon;
    if (size < 4 || data[1] != '/' || data[2] != '/') return {};
    size_t rewind = 0;
    while (rewind < colon && isAsciiLetter(data[-static_cast<ptrdiff_t>(rewind) - 1])) ++rewind;
    if (!safeScheme(data - rewind, size + rewind)) return {};
    const size_t host = hostLength(data + 3, size - 3, true);
    if (host == 0) return {};
    size_t end = 3 + host;
    while (end < size && !isFlankSpace(data[end])) ++end;
    end = autolinkEnd(data, end);
    if (end == 0) return {};
    return {colon - rewind, colon + end, false};
}

BareLink wwwAt(std::string_view text, size_t w) noexcept {
    const char* data = text.data() + w;
    const size_t size = text.size() - w;
    if (size < 4 || std::memcmp(data, "www.", 4) != 0) return {};
    size_t end = hostLength(data, size, false);
    if (end == 0) return {};
    while (end < size && !isFlankSpace(data[end]) && data[end] != '<') ++end;
    end = autolinkEnd(data, end);
    if (end == 0) return {};
    return {w, w + end, false};
}

std::vector<BareLink> mailLinks(std::string_view text) {
    std::vector<BareLink> links;
    size_t from = 0;  // where the local part may begin
    // Where the domain scan of the '@'s before `scanEnd` ends (without an
    // xmpp resource): the same for all of them, so looked up once.
    size_t scanEnd = 0;
    for (;;) {
        const size_t at = text.find('@', from);
        if (at == std::string_view::npos) return links;
        size_t begin = at;
        bool mailto = true;
        bool xmpp = false;
        while (begin > from) {
            const char c = text[begin - 1];
            if (mailByte(c)) {
                --begin;
                continue;
            }
            if (c == ':' && protocolBefore(text, from, begin, "mailto:")) {
                mailto = false;
            } else if (c == ':' && protocolBefore(text, from, begin, "xmpp:")) {
                mailto = false;
                xmpp = true;
            } else {
                break;
            }
            --begin;
        }
        if (begin == at) {
            from = at + 1;
            continue;
        }
        size_t end;
        if (xmpp) {
            end = mailScanEnd(text, at, true);
        } else {
            if (scanEnd <= at) scanEnd = mailScanEnd(text, at, false);
            end = scanEnd;
        }
        // One '@' in the address, and a dot followed by a letter or digit.
        const size_t next = text.find('@', at + 1);
        bool dot = false;
        if (next == std::string_view::npos || next >= end) {
            for (size_t i = at + 1; i + 1 < end && !dot; ++i) dot = text[i] == '.' && isAsciiAlnum(text[i + 1]);
        }
        const char last = text[end - 1];
        if (end - at < 2 || !dot || (!isAsciiLetter(last) && last != '.')) {
            from = at + 1;
            continue;
        }
        const size_t kept = autolinkEnd(text.data() + at, end - at);
        if (kept == 0) {
            from = at + 1;
            continue;
        }
        links.push_back({begin, at + kept, mailto});
        from = at + kept;
    }
}

}  // namespace skelvane::codecs::markdown
