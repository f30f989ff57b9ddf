#include "core/codecs/HtmlTokenizer.h"

#include <algorithm>
#include <cstring>

#include "core/codecs/XmlText.h"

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

class Tokenizer {
public:
    explicit Tokenizer(std::string_view in) : in_(in), n_(in.size()) {}

    std::vector<Tok> run() {
        std::vector<Tok> toks;
        // A tag and the text after it per "<", at most: room for all of them
        // up front, so the list is never moved as it grows.
        toks.reserve(2 * static_cast<size_t>(std::count(in_.begin(), in_.end(), '<')) + 1);
        while (p_ < n_) {
            if (in_[p_] != '<') {
                text(toks);
            } else if (p_ + 1 < n_ && in_[p_ + 1] == '!') {
                const void* gt = std::memchr(in_.data() + p_ + 2, '>', n_ - p_ - 2);
                if (!gt) break;
                p_ = static_cast<size_t>(static_cast<const char*>(gt) - in_.data()) + 1;
            } else {
                tag(toks);
            }
        }
        return toks;
    }

private:
    void text(std::vector<Tok>& toks) {
        const void* lt = std::memchr(in_.data() + p_, '<', n_ - p_);
        const size_t end = lt ? static_cast<size_t>(static_cast<const char*>(lt) - in_.data()) : n_;
        Tok& t = toks.emplace_back();
        t.kind = Tok::Text;
        t.text = decoded(in_.substr(p_, end - p_));
        t.start = p_;
        t.end = end;
        p_ = end;
    }

    void skipSpace() {
        while (p_ < n_ && isHtmlSpace(in_[p_])) ++p_;
    }

    void tag(std::vector<Tok>& toks) {
        const size_t start = p_++;
        bool closing = false;
        if (p_ < n_ && in_[p_] == '/') {
            closing = true;
            ++p_;
        }
        const size_t nameStart = p_;
        while (p_ < n_ && isTagNameByte(in_[p_])) ++p_;
        Tok& t = toks.emplace_back();
        appendLower(t.name, in_.substr(nameStart, p_ - nameStart));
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
            attribute(t);
        }
        if (closing) {
            t.kind = Tok::Close;
            t.attributes.clear();
        } else {
            t.kind = selfClosing || t.name == "br" || t.name == "hr" || t.name == "img" ? Tok::SelfClosing
                                                                                       : Tok::Open;
        }
        t.start = start;
        t.end = p_;
    }

    // One attribute from p_, which is on a byte that is neither whitespace,
    // ">" nor "/".
    void attribute(Tok& t) {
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
        if (name.empty()) return;
        auto& a = t.attributes.emplace_back();
        appendLower(a.first, name);
        a.second = decoded(value);
    }

    std::string_view in_;
    size_t n_;
    size_t p_ = 0;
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

std::vector<Tok> tokenize(std::string_view input) { return Tokenizer(input).run(); }

}  // namespace skelvane::codecs::html
