#include "core/codecs/HtmlTokenizer.h"

#include <cstring>

#include "core/codecs/XmlText.h"
#include "core/util/LargePages.h"

namespace skelvane::codecs::html {

namespace {

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool isTagNameByte(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

void appendLower(std::string& out, std::string_view s) {
    const size_t at = out.size();
    out.append(s);
    for (size_t i = at; i < out.size(); ++i) out[i] = lower(out[i]);
}

// The decoded form of `raw`; without an "&" that is `raw` itself.
std::string decoded(std::string_view raw) {
    if (raw.empty() || std::memchr(raw.data(), '&', raw.size()) == nullptr) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    xmltext::appendDecodedEntities(out, raw);
    return out;
}

// Walks the input token by token and reports each one to `out`:
//   text(start, end) for a text run;
//   tag(start, closing, name) at the name of a tag, then
//   attribute(name, value) for each attribute with a non-empty name (both
//   raw), then endTag(selfClosing, end).
// Counting the tokens and building them are the same walk.
template <class Out>
class Scanner {
public:
    Scanner(std::string_view in, Out& out) : in_(in), n_(in.size()), out_(out) {}

    void run() {
        while (p_ < n_) {
            if (in_[p_] != '<') {
                text();
            } else if (p_ + 1 < n_ && in_[p_ + 1] == '!') {
                const void* gt = std::memchr(in_.data() + p_ + 2, '>', n_ - p_ - 2);
                if (!gt) break;
                p_ = static_cast<size_t>(static_cast<const char*>(gt) - in_.data()) + 1;
            } else {
                tag();
            }
        }
    }

private:
    void text() {
        const void* lt = std::memchr(in_.data() + p_, '<', n_ - p_);
        const size_t end = lt ? static_cast<size_t>(static_cast<const char*>(lt) - in_.data()) : n_;
        out_.text(p_, end);
        p_ = end;
    }

    void skipSpace() {
        while (p_ < n_ && isHtmlSpace(in_[p_])) ++p_;
    }

    void tag() {
        const size_t start = p_++;
        bool closing = false;
        if (p_ < n_ && in_[p_] == '/') {
            closing = true;
            ++p_;
        }
        const size_t nameStart = p_;
        while (p_ < n_ && isTagNameByte(in_[p_])) ++p_;
        out_.tag(start, closing, in_.substr(nameStart, p_ - nameStart));
        bool selfClosing = false;
        while (p_ < n_) {
            const char c = in_[p_];
            if (c == '>') {
                ++p_;
                break;
            }
            if (isHtmlSpace(c)) {
                ++p_;
                continue;
            }
            if (c == '/') {
                selfClosing = true;
                ++p_;
                continue;
            }
            attribute();
        }
        out_.endTag(selfClosing, p_);
    }

    // One attribute from p_, which is on a byte that is neither whitespace,
    // ">" nor "/".
    void attribute() {
        const size_t nameStart = p_;
        while (p_ < n_ && in_[p_] != '=' && in_[p_] != '>' && !isHtmlSpace(in_[p_])) ++p_;
        const std::string_view name = in_.substr(nameStart, p_ - nameStart);
        skipSpace();
        std::string_view value;
        if (p_ < n_ && in_[p_] == '=') {
            ++p_;
            skipSpace();
            if (p_ < n_ && (in_[p_] == '"' || in_[p_] == '\'')) {
                const char quote = in_[p_++];
                const void* close = std::memchr(in_.data() + p_, quote, n_ - p_);
                const size_t end = close ? static_cast<size_t>(static_cast<const char*>(close) - in_.data()) : n_;
                value = in_.substr(p_, end - p_);
                p_ = close ? end + 1 : n_;
            } else {
                const size_t valueStart = p_;
                while (p_ < n_ && in_[p_] != '>' && !isHtmlSpace(in_[p_])) ++p_;
                value = in_.substr(valueStart, p_ - valueStart);
            }
        }
        if (!name.empty()) out_.attribute(name, value);
    }

    std::string_view in_;
    size_t n_;
    size_t p_ = 0;
    Out& out_;
};

// The number of tokens, and nothing else.
struct TokenCount {
    size_t n = 0;
    void text(size_t, size_t) noexcept { ++n; }
    void tag(size_t, bool, std::string_view) noexcept { ++n; }
    void attribute(std::string_view, std::string_view) noexcept {}
    void endTag(bool, size_t) noexcept {}
};

// The tokens themselves, appended to a list with room for all of them.
class TokenList {
public:
    TokenList(std::string_view in, std::vector<Tok>& toks) : in_(in), toks_(toks) {}

    void text(size_t start, size_t end) {
        Tok& t = toks_.emplace_back();
        t.kind = Tok::Text;
        t.text = decoded(in_.substr(start, end - start));
        t.start = start;
        t.end = end;
    }
    void tag(size_t start, bool closing, std::string_view name) {
        Tok& t = toks_.emplace_back();
        appendLower(t.name, name);
        t.start = start;
        closing_ = closing;
    }
    void attribute(std::string_view name, std::string_view value) {
        if (closing_) return;  // a closing tag keeps none
        auto& a = toks_.back().attributes.emplace_back();
        appendLower(a.first, name);
        a.second = decoded(value);
    }
    void endTag(bool selfClosing, size_t end) {
        Tok& t = toks_.back();
        if (closing_) {
            t.kind = Tok::Close;
        } else {
            t.kind = selfClosing || t.name == "br" || t.name == "hr" || t.name == "img" ? Tok::SelfClosing
                                                                                       : Tok::Open;
        }
        t.end = end;
    }

private:
    std::string_view in_;
    std::vector<Tok>& toks_;
    bool closing_ = false;
};

}  // namespace

std::string* Tok::firstAttribute(std::string_view key) noexcept {
    for (auto& a : attributes)
        if (a.first == key) return &a.second;
    return nullptr;
}

const std::string* Tok::firstAttribute(std::string_view key) const noexcept {
    return const_cast<Tok*>(this)->firstAttribute(key);
}

const std::string* Tok::lastAttribute(std::string_view key) const noexcept {
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

std::vector<Tok> tokenize(std::string_view input) {
    // The tokens are counted first, so the list is allocated once at the
    // size it is filled to: a reservation by some upper bound (two per "<")
    // would cost up to 224 bytes of address space per input byte for tags
    // that swallow the rest of the input. At 112 bytes a token the list is
    // about 14 times the size of a page of markup, and filling it is mostly
    // first touches of new memory, so large lists ask for huge pages.
    TokenCount count;
    Scanner<TokenCount>(input, count).run();
    std::vector<Tok> toks;
    toks.reserve(count.n);
    util::preferLargePages(toks.data(), count.n * sizeof(Tok));
    TokenList list(input, toks);
    Scanner<TokenList>(input, list).run();
    return toks;
}

}  // namespace skelvane::codecs::html
