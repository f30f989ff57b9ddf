#include "server/RequestFilter.h"

#include <cstddef>

#include "core/codecs/Json.h"

namespace qserver {

namespace {

// The text is valid JSON throughout, so the scans below only look for where
// each part ends.

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::size_t skipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && isBlank(s[i])) ++i;
    return i;
}

// The end of the string literal whose opening quote is at i.
std::size_t skipString(std::string_view s, std::size_t i) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == '"') {
            return i + 1;
        }
    }
    return s.size();
}

// The end of the value that begins at i.
std::size_t skipValue(std::string_view s, std::size_t i) {
    if (s[i] == '"') return skipString(s, i);
    if (s[i] != '{' && s[i] != '[') {
        while (i < s.size() && !isBlank(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
        return i;
    }
    std::size_t depth = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            i = skipString(s, i);
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
        ++i;
    }
    return s.size();
}

// Calls f(key, value) for each member of the object whose "{" is at i; the
// key is its literal with the quotes, the value its whole text.
template <class F>
void forEachMember(std::string_view s, std::size_t i, F&& f) {
    i = skipBlanks(s, i + 1);
    while (i < s.size() && s[i] == '"') {
        const std::size_t keyEnd = skipString(s, i);
        const std::size_t value = skipBlanks(s, skipBlanks(s, keyEnd) + 1);  // past the ':'
        const std::size_t valueEnd = skipValue(s, value);
        f(s.substr(i, keyEnd - i), s.substr(value, valueEnd - value));
        i = skipBlanks(s, valueEnd);
        if (i < s.size() && s[i] == ',') i = skipBlanks(s, i + 1);
    }
}

// Whether the key literal, unescaped, is `name`.
bool keyIs(std::string_view literal, std::string_view name) {
    const std::string_view raw = literal.substr(1, literal.size() - 2);
    if (raw.find('\\') == std::string_view::npos) return raw == name;
    const std::optional<skelvane::codecs::Json> key = skelvane::codecs::Json::parse(literal);
    return key && key->string == name;
}

void addMember(std::string& object, std::string_view key, std::string_view value) {
    if (object.size() > 1) object.push_back(',');
    object.append(key);
    object.push_back(':');
    object.append(value);
}

std::string keepReadParams(std::string_view params) {
    if (params[0] == '[') return "[]";
    if (params[0] != '{') return std::string(params);
    std::string out = "{";
    forEachMember(params, 0, [&](std::string_view key, std::string_view value) {
        if (keyIs(key, "name") || keyIs(key, "arguments") || keyIs(key, "protocolVersion")) {
            addMember(out, key, value);
        }
    });
    out.push_back('}');
    return out;
}

}  // namespace

std::optional<std::string> keepReadMembers(std::string_view json) {
    const std::size_t start = skipBlanks(json, 0);
    if (start >= json.size() || json[start] != '{') return std::nullopt;
    std::string out = "{";
    forEachMember(json, start, [&](std::string_view key, std::string_view value) {
        if (keyIs(key, "id") || keyIs(key, "method")) {
            addMember(out, key, value);
        } else if (keyIs(key, "params")) {
            addMember(out, key, keepReadParams(value));
        }
    });
    out.push_back('}');
    return out;
}

}  // namespace qserver
