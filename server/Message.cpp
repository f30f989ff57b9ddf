/*
 * Reader looks values up in a parsed document by path and property key, and Builder grows a reply
 * document from a root object, adding child objects, arrays and properties before toJson encodes
 * it with the one shared codec. P turns fixed path text into a Path and throws on text that does
 * not parse; messagePaths holds the common paths once.
 */
#include "server/Message.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace qserver {

using skelvane::DType;
using skelvane::Element;
using skelvane::Property;

const skelvane::codecs::JsonCodec& wireCodec() {
    // A reply is always written: an infinity or NaN shows as 0.
    static const skelvane::codecs::JsonCodec codec(true);
    return codec;
}

Path P(std::string_view text) {
    std::optional<Path> p = Path::parse(text);
    if (!p) throw std::invalid_argument("malformed fixed path: " + std::string(text));
    return std::move(*p);
}

const MessagePaths& messagePaths() {
    static const MessagePaths paths;
    return paths;
}

// Only a string with an empty shape counts; such a value holding no strings reads as the empty
// string, any other type or shape as nothing.
std::optional<std::string> Reader::str(const Path& path, const std::string& key) const {
    const Value* v = prop(path, key);
    if (!v || v->dtype != DType::Str || !v->shape.empty()) return std::nullopt;
    return v->strings.empty() ? std::string() : v->strings.front();
}

const Value* Reader::prop(const Path& path, const std::string& key) const {
    const Element* e = doc.element(path);
    if (!e) return nullptr;
    auto it = e->properties.find(key);
    return it == e->properties.end() ? nullptr : &it->second.value;
}

const std::vector<double>& Reader::numbers(const Path& list, std::vector<double>& storage) const {
    static const Path value = messagePaths().arguments.child("value");
    if (valueNumbers && list == value) return *valueNumbers;
    storage.clear();
    const Element* e = doc.element(list);
    if (!e) return storage;
    // Reads properties "0", "1" and so on until the first missing key, so a gap ends the list:
    // keys 0, 1 and 3 give two numbers. The reference returned is either valueNumbers or storage.
    for (std::uint64_t i = 0;; ++i) {
        auto it = e->properties.find(std::to_string(i));
        if (it == e->properties.end()) return storage;
        storage.push_back(static_cast<double>(it->second.value.asFloat()));
    }
}

Builder::Builder() { doc.append(messagePaths().root, "object"); }

Path Builder::object(const Path& parent, const std::string& name) {
    Path p = parent.child(name);
    doc.append(p, "object");
    return p;
}

Path Builder::array(const Path& parent, const std::string& name) {
    Path p = parent.child(name);
    doc.append(p, "array");
    return p;
}

void Builder::set(const Path& path, const std::string& key, std::string text) {
    put(path, key, Value(std::move(text)));
}

void Builder::put(const Path& path, const std::string& key, Value value) {
    Element* e = doc.element(path);
    // A path with no element is ignored without error; an existing key is replaced.
    if (!e) return;
    e->properties.insert_or_assign(key, Property{std::move(value), std::nullopt, std::string()});
}

std::string Builder::toJson() const { return wireCodec().encode(doc).value_or("null"); }

}  // namespace qserver
