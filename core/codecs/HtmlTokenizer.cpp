#include "core/codecs/HtmlTokenizer.h"

#include <array>
#include <cstring>

#include "core/codecs/HtmlEntities.h"
#include "core/util/LargePages.h"

namespace skelvane::codecs::html {

namespace {

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool isAsciiLetter(char c) noexcept { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }

// Letters, digits and "-", looked up in one table.
constexpr auto kTagNameBytes = [] {
    std::array<bool, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[size_t(c)] = t[size_t(c - 'a' + 'A')] = true;
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = true;
    t['-'] = true;
    return t;
}();

bool isTagNameByte(char c) noexcept { return kTagNameBytes[static_cast<unsigned char>(c)]; }

// The bytes that end an unquoted attribute value (whitespace and ">") and,
// with "=", an attribute name: one table look-up per byte of either.
enum : uint8_t { kEndsValue = 1, kEndsName = 2 };
constexpr auto kAttributeStops = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        if (isHtmlSpace(char(c))) t[size_t(c)] = kEndsValue | kEndsName;
    t['>'] = kEndsValue | kEndsName;
    t['='] = kEndsName;
    return t;
}();

bool stopsAttribute(char c, uint8_t what) noexcept { return (kAttributeStops[static_cast<unsigned char>(c)] & what) != 0; }

void appendLower(std::string& out, std::string_view s) {
    const size_t at = out.size();
    out.append(s);
    for (size_t i = at; i < out.size(); ++i) out[i] = lower(out[i]);
}

// The decoded form of `raw`; without an "&" that is `raw` itself. The bytes
// before the first "&" hold no reference, so only the rest is decoded.
std::string decoded(std::string_view raw, ReferencesIn in) {
    const void* amp = raw.empty() ? nullptr : std::memchr(raw.data(), '&', raw.size());
    if (amp == nullptr) return std::string(raw);
    const size_t a = static_cast<size_t>(static_cast<const char*>(amp) - raw.data());
    std::string out;
    out.reserve(raw.size());
    out.append(raw.data(), a);
    appendDecodedHtml(out, raw.substr(a), in);
    return out;
}

// Whether the lower-cased tag name `name` is br, hr or img, which close
// themselves.
bool isVoidName(std::string_view name) noexcept { return is(name, "br") || is(name, "hr") || is(name, "img"); }

// The elements whose content is no markup: the content of script and style
// is skipped (no text of the page), that of title and textarea is text.
struct RawText {
    std::string_view name;  // lower-cased; empty when the tag opens none
    bool isText = false;
};

// The raw text element that the opening tag `name` opens, if any.
RawText rawTextElement(std::string_view name) noexcept {
    const auto is = [name](std::string_view lowerName) {
        if (name.size() != lowerName.size()) return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (lower(name[i]) != lowerName[i]) return false;
        return true;
    };
    if (is("script")) return {"script", false};
    if (is("style")) return {"style", false};
    if (is("title")) return {"title", true};
    if (is("textarea")) return {"textarea", true};
    return {};
}

// Walks the input token by token and reports each one to `out`:
//   text(start, end) for a text run;
//   tag(start, closing, name) at the name of a tag, then
//   attribute(name, value) for each attribute with a non-empty name (both
//   raw), then endTag(selfClosing, end).
// Counting the tokens and building them are the same walk. Every byte is
// looked at a bounded number of times, so the walk is linear in the input.
template <class Out>
class Scanner {
public:
    Scanner(std::string_view in, Out& out) : in_(in), n_(in.size()), out_(out) {}

    // Flattened so that what the output does per token stays in the loop
    // (left to itself, the compiler calls the list's emplace_back out of
    // line); the rare paths are kept out with noinline.
    [[gnu::flatten]] void run() {
        while (p_ < n_) {
            if (!startsMarkup(p_)) {
                text();  // up to markup or the end
                if (p_ == n_) break;
            }
            if (in_[p_ + 1] == '!' || in_[p_ + 1] == '?') p_ = declarationEnd(p_);
            else tag();
        }
    }

private:
    // Whether the byte at `i` is a "<" that starts markup: a tag, a closing
    // tag, a comment or a declaration.
    bool startsMarkup(size_t i) const noexcept {
        if (in_[i] != '<' || i + 1 >= n_) return false;
        const char c = in_[i + 1];
        if (isAsciiLetter(c)) return true;
        if (c == '/') return i + 2 < n_ && isAsciiLetter(in_[i + 2]);
        return c == '!' || c == '?';
    }

    // The text from p_ up to the next "<" that starts markup.
    void text() {
        size_t end = p_;
        for (;;) {
            const void* lt = std::memchr(in_.data() + end, '<', n_ - end);
            if (!lt) {
                end = n_;
                break;
            }
            end = static_cast<size_t>(static_cast<const char*>(lt) - in_.data());
            if (startsMarkup(end)) break;
            ++end;
        }
        out_.text(p_, end);
        p_ = end;
    }

    // The position just past the comment or declaration ("<!" or "<?") at
    // `at`, or the input length when it has no end. Kept out of the loop
    // over tags and text, which it would slow down.
    [[gnu::noinline]] size_t declarationEnd(size_t at) const noexcept {
        if (in_[at + 1] == '!' && in_.substr(at + 2, 2) == "--") return commentEnd(at + 4);
        const void* gt = std::memchr(in_.data() + at + 2, '>', n_ - at - 2);
        return gt ? static_cast<size_t>(static_cast<const char*>(gt) - in_.data()) + 1 : n_;
    }

    // The position just past the comment whose body starts at `from` (just
    // after "<!--"), or the input length when it has no end.
    size_t commentEnd(size_t from) const noexcept {
        // "<!-->" and "<!--->" end at once.
        if (from < n_ && in_[from] == '>') return from + 1;
        if (from + 1 < n_ && in_[from] == '-' && in_[from + 1] == '>') return from + 2;
        size_t i = from;
        while (i < n_) {
            const void* dash = std::memchr(in_.data() + i, '-', n_ - i);
            if (!dash) break;
            const size_t d = static_cast<size_t>(static_cast<const char*>(dash) - in_.data());
            if (d + 2 < n_ && in_[d + 1] == '-') {
                if (in_[d + 2] == '>') return d + 3;
                if (in_[d + 2] == '!' && d + 3 < n_ && in_[d + 3] == '>') return d + 4;
            }
            i = d + 1;
        }
        return n_;
    }

    // The position of the "<" of the closing tag that ends the content of
    // the raw text element `name` from `from` on, or the input length.
    [[gnu::noinline]] size_t rawTextEnd(size_t from, std::string_view name) const noexcept {
        size_t i = from;
        while (i < n_) {
            const void* lt = std::memchr(in_.data() + i, '<', n_ - i);
            if (!lt) break;
            const size_t at = static_cast<size_t>(static_cast<const char*>(lt) - in_.data());
            const size_t after = at + 2 + name.size();
            if (after <= n_ && in_[at + 1] == '/') {
                bool same = true;
                for (size_t k = 0; k < name.size() && same; ++k) same = lower(in_[at + 2 + k]) == name[k];
                if (same && (after == n_ || isHtmlSpace(in_[after]) || in_[after] == '/' || in_[after] == '>'))
                    return at;
            }
            i = at + 1;
        }
        return n_;
    }

    // The position of the first byte from `p` on that is not whitespace.
    size_t skipSpace(size_t p) const noexcept {
        while (p < n_ && isHtmlSpace(in_[p])) ++p;
        return p;
    }

    // The tag at p_. The scan runs on a local position, which the compiler
    // keeps in a register (the output may alias a member), and p_ is set
    // once at the end.
    void tag() {
        const size_t start = p_;
        size_t p = p_ + 1;
        bool closing = false;
        if (p < n_ && in_[p] == '/') {
            closing = true;
            ++p;
        }
        const size_t nameStart = p;
        while (p < n_ && isTagNameByte(in_[p])) ++p;
        const std::string_view name = in_.substr(nameStart, p - nameStart);
        out_.tag(start, closing, name);
        bool selfClosing = false;
        while (p < n_) {
            const char c = in_[p];
            if (c == '>') {
                ++p;
                break;
            }
            if (isHtmlSpace(c)) {
                ++p;
                continue;
            }
            if (c == '/') {
                selfClosing = true;
                ++p;
                continue;
            }
            p = attribute(p);
        }
        // Most tags are ruled out by the length (5, 6 or 8) and first letter
        // (s or t) of their name.
        const bool maybeRawText = !closing && name.size() <= 8 && ((0x160u >> name.size()) & 1) != 0 &&
                                  static_cast<unsigned char>((name[0] | 0x20) - 's') < 2;
        const RawText raw = maybeRawText ? rawTextElement(name) : RawText{};
        out_.endTag(selfClosing && raw.name.empty(), p);
        p_ = raw.name.empty() ? p : rawTextBody(p, raw);
    }

    // The content of the raw text element `raw` from `p` on: skipped, or
    // one text token; returns the position of its closing tag.
    [[gnu::noinline]] size_t rawTextBody(size_t p, RawText raw) {
        const size_t end = rawTextEnd(p, raw.name);
        if (raw.isText && end > p) out_.text(p, end);
        return end;
    }

    // One attribute from `p`, which is on a byte that is neither whitespace,
    // ">" nor "/"; returns the position after it.
    size_t attribute(size_t p) {
        const size_t nameStart = p;
        while (p < n_ && !stopsAttribute(in_[p], kEndsName)) ++p;
        const std::string_view name = in_.substr(nameStart, p - nameStart);
        p = skipSpace(p);
        std::string_view value;
        if (p < n_ && in_[p] == '=') {
            p = skipSpace(p + 1);
            if (p < n_ && (in_[p] == '"' || in_[p] == '\'')) {
                const char quote = in_[p++];
                const void* close = std::memchr(in_.data() + p, quote, n_ - p);
                const size_t end = close ? static_cast<size_t>(static_cast<const char*>(close) - in_.data()) : n_;
                value = in_.substr(p, end - p);
                p = close ? end + 1 : n_;
            } else {
                const size_t valueStart = p;
                while (p < n_ && !stopsAttribute(in_[p], kEndsValue)) ++p;
                value = in_.substr(valueStart, p - valueStart);
            }
        }
        if (!name.empty()) out_.attribute(name, value);
        return p;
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
        t.text = decoded(in_.substr(start, end - start), ReferencesIn::Text);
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
        a.second = decoded(value, ReferencesIn::Attribute);
    }
    void endTag(bool selfClosing, size_t end) {
        Tok& t = toks_.back();
        if (closing_) {
            t.kind = Tok::Close;
        } else {
            t.kind = selfClosing || isVoidName(t.name) ? Tok::SelfClosing : Tok::Open;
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
