#include "core/codecs/XmlText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace skelvane::codecs::xmltext {

namespace {

// The longest reference: "&", up to 9 name bytes and ";".
constexpr size_t kMaxReference = 10;

// Appends `text` with every byte for which `replacement` gives a text
// replaced by it. Runs of bytes that stay are appended whole.
template <class Replacement>
void appendEscaped(std::string& out, std::string_view text, Replacement replacement) {
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const std::string_view r = replacement(text[i]);
        if (r.empty()) continue;
        out.append(text.data() + run, i - run);
        out.append(r);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

std::string_view textEscape(char c) noexcept {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        default: return {};
    }
}

std::string_view attrEscape(char c) noexcept {
    switch (c) {
        case '&': return "&amp;";
        case '"': return "&quot;";
        case '<': return "&lt;";
        default: return {};
    }
}

}  // namespace

void appendUtf8(std::string& out, uint32_t cp) {
    char buf[4];
    size_t n;
    if (cp < 0x80) {
        buf[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (cp >> 6));
        buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        buf[0] = static_cast<char>(0xE0 | (cp >> 12));
        buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        buf[0] = static_cast<char>(0xF0 | (cp >> 18));
        buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    out.append(buf, n);
}

namespace {

// Appends what the reference named `name` (the bytes between "&" and ";")
// stands for; false when it stands for nothing and is to be kept as written.
bool appendReference(std::string& out, std::string_view name) {
    switch (name.size()) {
        case 2:
            if (name == "lt") return out.push_back('<'), true;
            if (name == "gt") return out.push_back('>'), true;
            break;
        case 3:
            if (name == "amp") return out.push_back('&'), true;
            break;
        case 4:
            if (name == "quot") return out.push_back('"'), true;
            if (name == "apos") return out.push_back('\''), true;
            break;
        default:
            break;
    }
    if (name.empty() || name[0] != '#') return false;
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    // strtoul needs a terminated text; the name is at most 9 bytes.
    char digits[kMaxReference];
    const std::string_view rest = name.substr(hex ? 2 : 1);
    std::memcpy(digits, rest.data(), rest.size());
    digits[rest.size()] = '\0';
    const auto value = static_cast<uint32_t>(std::strtoul(digits, nullptr, hex ? 16 : 10));
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    appendUtf8(out, value);
    return true;
}

// One step of the pass, at the "&" that `text` begins with: appends what
// the reference there stands for, or the "&" alone when no reference starts
// there, and returns the number of bytes of `text` so taken (1 for a lone
// "&").
size_t appendReferenceAt(std::string& out, std::string_view text) {
    if (text.empty()) return 0;
    // Only the first ";" within reach matters: a farther one means no
    // reference starts here.
    const size_t reach = std::min(text.size() - 1, kMaxReference);
    const void* semi = std::memchr(text.data() + 1, ';', reach);
    if (!semi) {
        out.push_back('&');
        return 1;
    }
    const size_t s = static_cast<size_t>(static_cast<const char*>(semi) - text.data());
    if (!appendReference(out, text.substr(1, s - 1))) out.append(text.data(), s + 1);
    return s + 1;
}

}  // namespace

void appendEscapedText(std::string& out, std::string_view text) { appendEscaped(out, text, textEscape); }

void appendEscapedAttr(std::string& out, std::string_view text) { appendEscaped(out, text, attrEscape); }

std::string escapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscapedText(out, text);
    return out;
}

std::string escapeAttr(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscapedAttr(out, text);
    return out;
}

void appendDecodedEntities(std::string& out, std::string_view text) {
    const char* const begin = text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const void* amp = std::memchr(begin + i, '&', n - i);
        if (!amp) break;
        const size_t a = static_cast<size_t>(static_cast<const char*>(amp) - begin);
        out.append(begin + i, a - i);
        i = a + appendReferenceAt(out, text.substr(a));
    }
    out.append(begin + i, n - i);
}

std::string decodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendDecodedEntities(out, text);
    return out;
}

}  // namespace skelvane::codecs::xmltext
