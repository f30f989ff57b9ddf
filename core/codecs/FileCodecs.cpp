/*
 * Implements the two simplest codecs, each keeping its whole input as one property of a single
 * "/document" element and writing it back from that property. Decoding either splits the text at
 * line feeds into a str value or copies the bytes into a uint8 value. Encoding finds the property
 * through rootProperty, which also checks the root's type, and gives nothing for a document of any
 * other shape.
 */
#include "core/codecs/FileCodecs.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/model/Value.h"

namespace skelvane::codecs {

namespace {

const Path& docPath() {
    static const Path path = Path::parse("/document").value();
    return path;
}

// The property `name` of "/document" when that element has type `type`.
const Property* rootProperty(const Document& doc, std::string_view type, std::string_view name) {
    const Element* e = doc.element(docPath());
    if (!e || e->type != type) return nullptr;
    const auto it = e->properties.find(name);
    return it == e->properties.end() ? nullptr : &it->second;
}

}  // namespace

TextCodec::~TextCodec() = default;

std::string TextCodec::name() const { return "text"; }

std::optional<Document> TextCodec::decode(std::string_view bytes, ParseError*) const {
    Value lines;
    lines.dtype = DType::Str;
    lines.shape = {0};
    lines.data.clear();
    // One string per line feed plus the piece after the last: "a\nb\n" has two line feeds and
    // gives "a", "b" and "".
    lines.strings.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    size_t start = 0;
    for (;;) {
        const size_t lf = bytes.find('\n', start);
        if (lf == std::string_view::npos) break;
        lines.strings.emplace_back(bytes.substr(start, lf - start));
        start = lf + 1;
    }
    // The piece after the last line feed is kept even when empty, so an empty input gives one
    // empty line and a trailing line feed survives encode().
    lines.strings.emplace_back(bytes.substr(start));

    Document doc;
    doc.append(docPath(), "text").set("lines", std::move(lines));
    return doc;
}

std::optional<std::string> TextCodec::encode(const Document& doc) const {
    const Property* p = rootProperty(doc, "text", "lines");
    if (!p || p->value.dtype != DType::Str) return std::nullopt;
    std::string out;
    size_t size = 0;
    // One byte per string for a separator, one more than the join needs.
    for (const std::string& s : p->value.strings) size += s.size() + 1;
    out.reserve(size);
    bool first = true;
    for (const std::string& s : p->value.strings) {
        // Line feeds go between strings only, so {"a", "b", ""} gives "a\nb\n" again.
        if (!first) out.push_back('\n');
        first = false;
        out += s;
    }
    return out;
}

BlobCodec::~BlobCodec() = default;

std::string BlobCodec::name() const { return "blob"; }

std::optional<Document> BlobCodec::decode(std::string_view bytes, ParseError* error) const {
    // The shape holds the length as a uint32_t, so a longer input cannot be described.
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
        if (error) {
            error->line = 0;
            error->column = 0;
            error->message = "input too large for a blob (4 GiB or more)";
        }
        return std::nullopt;
    }
    Value data;
    data.dtype = DType::UInt8;
    data.shape = {static_cast<uint32_t>(bytes.size())};
    data.data.assign(reinterpret_cast<const uint8_t*>(bytes.data()),
                     reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size());
    Document doc;
    doc.append(docPath(), "blob").set("data", std::move(data));
    return doc;
}

std::optional<std::string> BlobCodec::encode(const Document& doc) const {
    const Property* p = rootProperty(doc, "blob", "data");
    if (!p || p->value.dtype != DType::UInt8) return std::nullopt;
    // The flat bytes are copied as they are; the shape is not read.
    return std::string(reinterpret_cast<const char*>(p->value.data.data()), p->value.data.size());
}

}  // namespace skelvane::codecs
