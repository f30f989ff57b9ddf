#include "core/codecs/DocBuilder.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/util/Bytes.h"

namespace skelvane::codecs::doc {

namespace {

const Property* findProperty(const Document& doc, const Path& path, std::string_view name) {
    const Element* e = doc.element(path);
    if (!e) return nullptr;
    const auto it = e->properties.find(name);
    return it == e->properties.end() ? nullptr : &it->second;
}

}  // namespace

Builder::Builder() {
    doc.append(Path::parse("/document").value(), "document");
}

Path Builder::append(const Path& parent, std::string type) { return doc.addChild(parent, std::move(type)); }

void Builder::put(const Path& path, std::string_view name, Value value) {
    // A reader sets the properties of the element it has just added: that one
    // is found without a look-up.
    Document::Rep& d = doc.w();
    Element* e = nullptr;
    if (!path.property && !d.elements.empty() && d.elements.back().path == path)
        e = &d.elements.back();
    else
        e = doc.element(path);
    if (!e) return;
    e->properties.insert_or_assign(name, Property{std::move(value), std::nullopt, {}});
}

void Builder::setStr(const Path& path, std::string_view name, std::string text) {
    put(path, name, Value(std::move(text)));
}

void Builder::setBool(const Path& path, std::string_view name, bool b) { put(path, name, Value(b)); }

Sink::Sink(size_t expected, size_t inputBytes) : budget_(inputBytes), expected_(expected + 1) {
    doc_.append(Path::parse("/document").value(), "document");
    rep_ = &doc_.w();
    rep_->elements.reserve(expected + 1);
    nodes_.reserve(expected + 1);
    nodes_.push_back({pathHash(PathView::elementOf(rep_->elements[0].path)), 0});
}

size_t Sink::append(size_t parent, const SharedString& type) {
    if (hole_) return hole_;
    if (nodes_.size() >= kMaxPositions) throw std::length_error("document: too many elements");
    Node& up = nodes_[parent];
    char name[24];
    name[0] = '[';
    char* end = std::to_chars(name + 1, name + sizeof name - 1, up.childCount++).ptr;
    *end++ = ']';

    Element& e = rep_->elements.emplace_back();
    e.path.segments = element(parent).path.segments.appended(std::string_view(name, end));
    if (!budget_.charge(e.path.segments)) {
        // The document will be refused: this element, without a path, stands
        // for every element appended from now on, so the rest of the read
        // adds nothing.
        e.path.segments.clear();
        hole_ = nodes_.size();
        nodes_.push_back({0, static_cast<uint32_t>(parent)});
        return hole_;
    }
    e.type = type;
    // The path's hash, carried on from its parent's when the block was made.
    const uint64_t hash = e.path.segments.textHash();
    assert(hash == pathHash(PathView::elementOf(e.path)));
    nodes_.push_back({hash, static_cast<uint32_t>(parent)});
    return nodes_.size() - 1;
}

void Sink::indexSoFar() { index(false); }

void Sink::index(bool all) {
    if (hole_) return;
    Document::Rep& rep = *rep_;
    const size_t n = rep.elements.size();
    if (indexed_ == 1) {
        // Called first from take(), this knows every element: the tables
        // are made to size. Called during the read, they are made for the
        // elements expected, and the children's entries grow.
        const size_t elements = all ? n : std::max(n, expected_);
        rep.index.reserve(elements);
        rep.ids.reserve(elements);
        size_t parents = 0;
        for (const Node& node : nodes_) parents += node.childCount != 0;
        rep.children.reserve(rep.children.size() + parents);
    }
    constexpr size_t kAhead = 8;  // table slots loaded ahead of their use
    for (size_t i = indexed_; i < n && i < indexed_ + kAhead; ++i) rep.index.prefetch(nodes_[i].hash);
    for (size_t i = indexed_; i < n; ++i) {
        if (i + kAhead < n) rep.index.prefetch(nodes_[i + kAhead].hash);
        // Each parent's entry is made with its first child, so the entries
        // lie about as their elements do.
        Node& up = nodes_[nodes_[i].parent];
        if (up.entry == kNoEntry)
            up.entry = static_cast<uint32_t>(rep.children.entryFor(rep.elements[nodes_[i].parent].path, up.hash));
        // Every element is new and its path free, so it is indexed without
        // comparing paths.
        rep.index.assign(rep.elements, i, nodes_[i].hash);
        while (!rep.ids.insert(rep.nextId, i)) ++rep.nextId;
        rep.elements[i].id = rep.nextId++;
    }
    indexed_ = n;
}

Document Sink::take() {
    index(true);
    Document::Rep& rep = *rep_;
    const size_t n = rep.elements.size();
    // Each parent's children, with room for all of them.
    for (const Node& node : nodes_)
        if (node.childCount != 0) rep.children.entry(node.entry).children.reserve(node.childCount);
    for (size_t i = 1; i < n; ++i) rep.children.entry(nodes_[nodes_[i].parent].entry).children.push_back(i);
    return std::move(doc_);
}

Value int32Value(int32_t v) {
    Value out;
    out.dtype = DType::Int32;
    out.data.assign(reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
    return out;
}

Value strValue(std::string_view text) {
    Value out{std::string()};
    out.strings[0].assign(text.data(), text.size());
    return out;
}

std::vector<Path> orderedChildren(const Document& doc, const Path& path) {
    return doc.children(path.elementPath());
}

std::string typeOf(const Document& doc, const Path& path) {
    const Element* e = doc.element(path);
    return e ? e->type.str() : std::string();
}

std::optional<double> firstNumber(const Value& value) noexcept {
    const size_t size = dtypeSize(value.dtype);
    if (size == 0 || value.data.size() < size) return std::nullopt;
    const uint8_t* p = value.data.data();
    switch (value.dtype) {
        case DType::Bool:
        case DType::UInt8:
            return double(p[0]);
        case DType::Char:
        case DType::Int8:
            return double(static_cast<int8_t>(p[0]));
        case DType::Int16:
            return double(util::load<int16_t>(p));
        case DType::Int32:
            return double(util::load<int32_t>(p));
        case DType::Int64:
            return double(util::load<int64_t>(p));
        case DType::UInt16:
            return double(util::load<uint16_t>(p));
        case DType::UInt32:
            return double(util::load<uint32_t>(p));
        case DType::UInt64:
            return double(util::load<uint64_t>(p));
        case DType::Float32:
            return double(util::load<float>(p));
        case DType::Float64:
            return util::load<double>(p);
        case DType::Float16:
            return double(halfBitsToFloat(util::load<uint16_t>(p)));
        default:
            return std::nullopt;
    }
}

bool getBool(const Document& doc, const Path& path, std::string_view name, bool fallback) {
    const Property* p = findProperty(doc, path, name);
    if (!p) return fallback;
    const std::optional<double> n = firstNumber(p->value);
    // NaN is not zero, and so true.
    return n && *n != 0.0;
}

std::string_view strOf(const Element& e, std::string_view name) noexcept {
    const auto it = e.properties.find(name);
    if (it == e.properties.end() || it->second.value.dtype != DType::Str || it->second.value.strings.empty())
        return {};
    return it->second.value.strings[0];
}

std::string getStr(const Document& doc, const Path& path, std::string_view name,
                   const std::string& fallback) {
    const Property* p = findProperty(doc, path, name);
    if (!p || p->value.dtype != DType::Str || p->value.strings.empty()) return fallback;
    return p->value.strings[0];
}

}  // namespace skelvane::codecs::doc
