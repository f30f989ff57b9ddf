#include "server/RequestFilter.h"

#include <cstddef>
#include <unordered_set>
#include <utility>

#include "core/codecs/Json.h"
#include "core/util/ByteClasses.h"

namespace qserver {

namespace {

using skelvane::codecs::Json;

// The text is valid JSON throughout, so the scans below only look for where
// each part ends. Each byte is scanned a fixed number of times, whatever the
// nesting.

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isContainer(char c) { return c == '{' || c == '['; }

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

// The end of the scalar that begins at i.
std::size_t skipScalar(std::string_view s, std::size_t i) {
    if (s[i] == '"') return skipString(s, i);
    while (i < s.size() && !isBlank(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i;
}

// The end of the value that begins at i.
std::size_t skipValue(std::string_view s, std::size_t i) {
    if (!isContainer(s[i])) return skipScalar(s, i);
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

// The text of a key literal (with its quotes), unescaped into `buf` when it
// holds an escape.
std::string_view keyText(std::string_view literal, std::string& buf) {
    const std::string_view raw = literal.substr(1, literal.size() - 2);
    if (raw.find('\\') == std::string_view::npos) return raw;
    std::optional<Json> key = Json::parse(literal);
    buf = key ? std::move(key->string) : std::string();
    return buf;
}

// Calls f(key literal, key text, value start) for each member of the object
// whose "{" is at i; f returns the end of the value. Returns the end of the
// object.
template <class F>
std::size_t forEachMember(std::string_view s, std::size_t i, F&& f) {
    std::string buf;
    i = skipBlanks(s, i + 1);
    while (i < s.size() && s[i] == '"') {
        const std::size_t keyEnd = skipString(s, i);
        const std::string_view literal = s.substr(i, keyEnd - i);
        const std::size_t value = skipBlanks(s, skipBlanks(s, keyEnd) + 1);  // past the ':'
        i = skipBlanks(s, f(literal, keyText(literal, buf), value));
        if (i < s.size() && s[i] == ',') i = skipBlanks(s, i + 1);
    }
    return i + 1;  // past the '}'
}

// Calls f(item start) for each item of the array whose "[" is at i; f
// returns the end of the item. Returns the end of the array.
template <class F>
std::size_t forEachItem(std::string_view s, std::size_t i, F&& f) {
    i = skipBlanks(s, i + 1);
    while (i < s.size() && s[i] != ']') {
        i = skipBlanks(s, f(i));
        if (i < s.size() && s[i] == ',') i = skipBlanks(s, i + 1);
    }
    return i + 1;  // past the ']'
}

// Whether the document mapping refuses a key somewhere inside the object or
// array at i: an object or array held by a member whose key is not an
// element name, where a repeated key counts with its last value only (as the
// reader keeps it). Sets `refused`; returns the end of the container.
std::size_t checkKeys(std::string_view s, std::size_t i, bool& refused) {
    if (s[i] == '[') {
        return forEachItem(s, i, [&](std::size_t item) {
            if (!isContainer(s[item])) return skipScalar(s, item);
            return checkKeys(s, item, refused);
        });
    }
    // The keys whose value so far is refused; a later value of the same key
    // replaces it.
    std::unordered_set<std::string> bad;
    const std::size_t end = forEachMember(s, i, [&](std::string_view, std::string_view key, std::size_t value) {
        std::size_t valueEnd;
        bool refusedHere = false;
        if (isContainer(s[value])) {
            valueEnd = checkKeys(s, value, refusedHere);
            refusedHere = refusedHere || !skelvane::util::isName(key);
        } else {
            valueEnd = skipScalar(s, value);
        }
        if (refusedHere)
            bad.emplace(key);
        else if (!bad.empty())
            bad.erase(std::string(key));
        return valueEnd;
    });
    if (!bad.empty()) refused = true;
    return end;
}

// An object that the document mapping refuses for its key.
constexpr std::string_view kRefused = "{\"-\":{}}";

class Reducer {
public:
    explicit Reducer(std::string_view s) : s_(s) {}

    ReadMembers take() { return {std::move(out_), std::move(numbers_)}; }

    std::size_t root(std::size_t i) {
        return object(i, [&](std::string_view key, std::size_t value) -> std::size_t {
            if (key == "id" || key == "method") return collapsed(value);
            if (key == "params") return params(value);
            return kDrop;
        });
    }

private:
    static constexpr std::size_t kDrop = static_cast<std::size_t>(-1);

    // Writes the object at i with the members that `keep` writes: keep(key,
    // value start) writes the value and returns its end, or kDrop to leave
    // the member out.
    template <class Keep>
    std::size_t object(std::size_t i, Keep&& keep) {
        out_.push_back('{');
        bool first = true;
        const std::size_t end =
            forEachMember(s_, i, [&](std::string_view literal, std::string_view key, std::size_t value) {
                const std::size_t mark = out_.size();
                if (!first) out_.push_back(',');
                out_.append(literal);
                out_.push_back(':');
                const std::size_t valueEnd = keep(key, value);
                if (valueEnd != kDrop) {
                    first = false;
                    return valueEnd;
                }
                out_.resize(mark);
                return skipValue(s_, value);
            });
        out_.push_back('}');
        return end;
    }

    // A scalar as it is; an object or array empty, or refused when the
    // mapping refuses a key inside it.
    std::size_t collapsed(std::size_t i) {
        if (!isContainer(s_[i])) {
            const std::size_t end = skipScalar(s_, i);
            out_.append(s_.substr(i, end - i));
            return end;
        }
        bool refused = false;
        const std::size_t end = checkKeys(s_, i, refused);
        out_.append(refused ? kRefused : s_[i] == '{' ? std::string_view("{}") : std::string_view("[]"));
        return end;
    }

    // Scalar members as they are, objects and arrays collapsed.
    std::size_t scalarMembers(std::size_t i) {
        return object(i, [&](std::string_view, std::size_t value) { return collapsed(value); });
    }

    std::size_t params(std::size_t i) {
        numbers_.reset();
        if (s_[i] == '[') {
            out_.append("[]");  // nothing of an array is read
            return skipValue(s_, i);
        }
        if (s_[i] != '{') return collapsed(i);
        return object(i, [&](std::string_view key, std::size_t value) -> std::size_t {
            if (key == "name" || key == "protocolVersion") return collapsed(value);
            if (key == "arguments") return arguments(value);
            return kDrop;
        });
    }

    std::size_t arguments(std::size_t i) {
        numbers_.reset();
        if (s_[i] != '{') return collapsed(i);
        return object(i, [&](std::string_view key, std::size_t value) -> std::size_t {
            if (key != "value") return collapsed(value);
            numbers_.reset();
            if (s_[value] == '{') return scalarMembers(value);
            if (s_[value] == '[') return numberList(value);
            return collapsed(value);
        });
    }

    // The array "value" of the arguments: its leading scalars as numbers.
    std::size_t numberList(std::size_t i) {
        std::vector<double> numbers;
        // Each item takes two bytes at least: room for all, touched only as
        // it is filled.
        numbers.reserve((s_.size() - i) / 2 + 1);
        bool leading = true;
        bool refused = false;
        const std::size_t end = forEachItem(s_, i, [&](std::size_t item) {
            if (isContainer(s_[item])) {
                leading = false;
                return checkKeys(s_, item, refused);
            }
            const std::size_t itemEnd = skipScalar(s_, item);
            if (leading) numbers.push_back(static_cast<double>(asFloat(s_.substr(item, itemEnd - item))));
            return itemEnd;
        });
        out_.append(refused ? kRefused : std::string_view("[]"));
        numbers_ = std::move(numbers);
        return end;
    }

    // Value::asFloat of the value that the scalar `text` maps to.
    static float asFloat(std::string_view text) {
        switch (text[0]) {
            case '"':
            case 'n':
                return 0.0f;  // strings and null read as 0
            case 't':
                return 1.0f;
            case 'f':
                return 0.0f;
            default: {
                const std::optional<Json> number = Json::parse(text);
                return number ? static_cast<float>(number->number) : 0.0f;
            }
        }
    }

    std::string_view s_;
    std::string out_;
    std::optional<std::vector<double>> numbers_;
};

}  // namespace

std::optional<ReadMembers> keepReadMembers(std::string_view json) {
    const std::size_t start = skipBlanks(json, 0);
    if (start >= json.size() || json[start] != '{') return std::nullopt;
    Reducer reducer(json);
    reducer.root(start);
    return reducer.take();
}

}  // namespace qserver
