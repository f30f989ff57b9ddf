#include "core/codecs/Bundle.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/codecs/HtmlCodec.h"
#include "core/codecs/MarkdownCodec.h"
#include "core/codecs/SvgCodec.h"
#include "core/util/ByteClasses.h"

namespace skelvane::codecs::bundle {

namespace {

// The metadata that marks the bundle's own folders and files.
constexpr std::string_view kKindKey = "bundleKind";
constexpr std::string_view kNameKey = "bundleName";

constexpr std::string_view kFolder = "folder";
constexpr std::string_view kDocument = "document";
constexpr std::string_view kSvg = "svg";
constexpr std::string_view kBlob = "blob";

const Path& documentRoot() {
    static const Path p("/document");
    return p;
}

const Path& svgRoot() {
    static const Path p("/svg");
    return p;
}

// The extension of `name` (after its last "."), ASCII lower-cased; "" when
// it has no "." or ends in one.
std::string lowerExt(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// The shared codec of a block-document file: Markdown for "md" and
// "markdown", HTML for every other extension. Both are built on the first
// call; they are stateless and apart from the registry's instances.
const CodecImpl& docCodec(std::string_view ext) {
    static const HtmlCodec html;
    static const MarkdownCodec md;
    if (ext == "md" || ext == "markdown") return md;
    return html;
}

const SvgCodec& svgCodec() {
    static const SvgCodec svg;
    return svg;
}

// The bundle kind of the element at `path`, or "" when it is not a folder or
// file of a bundle.
std::string_view kindOf(const Element& e) {
    auto it = e.metadata.find(kKindKey);
    if (it == e.metadata.end()) return {};
    const std::string_view kind = it->second;
    if (kind == kFolder || kind == kDocument || kind == kSvg || kind == kBlob) return kind;
    return {};
}

std::string_view kindAt(const Document& doc, const Path& path) {
    const Element* e = doc.element(path);
    return e ? kindOf(*e) : std::string_view{};
}

// The stored name of a folder or file, whatever bytes it holds.
std::string_view storedName(const Element& e) {
    auto it = e.metadata.find(kNameKey);
    return it == e.metadata.end() ? std::string_view{} : std::string_view(it->second);
}

bool isSafeName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// A free child segment of `parent` for `name`: every byte that is not an
// ASCII letter or digit becomes "_", an empty base becomes "f", and a taken
// path gets "_2", "_3", ... appended to the base.
std::string safeSegment(const Document& doc, const Path& parent, std::string_view name) {
    std::string base(name);
    // "_" is a name byte and stays as it is.
    for (char& c : base)
        if (!util::isNameByte(c)) c = '_';
    if (base.empty()) base.assign(1, 'f');
    std::string candidate = base;
    for (uint64_t n = 2; doc.has(parent.child(candidate)); ++n)
        candidate = base + "_" + std::to_string(n);
    return candidate;
}

Property wholeProperty(Value value) {
    Property p;
    p.value = std::move(value);
    return p;
}

Value strValue(std::string_view s) { return Value(std::string(s)); }

Value bytesValue(std::string_view bytes) {
    Value v;
    v.dtype = DType::UInt8;
    v.shape = {static_cast<uint32_t>(bytes.size())};
    v.data.assign(reinterpret_cast<const uint8_t*>(bytes.data()),
                  reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size());
    return v;
}

// Marks the element at `path` as a bundle folder or file named `name`.
void mark(Document& doc, const Path& path, std::string_view kind, std::string_view name) {
    Element* e = doc.element(path);
    e->metadata[kKindKey] = std::string(kind);
    e->metadata[kNameKey] = std::string(name);
}

// Copies the subtree of `source` at `sourceRoot` into `target` at
// `targetRoot`, in document order, as definitions with fresh ids; the
// source's connections, glob links and layer edits stay behind.
void graft(Document& target, const Path& targetRoot, const Document& source, const Path& sourceRoot) {
    for (const Element& e : source.r().elements) {
        if (!sourceRoot.isAncestorOf(e.path)) continue;
        Element copy;
        copy.path = e.path.reparented(sourceRoot, targetRoot);
        copy.type = e.type;
        copy.over = false;
        copy.properties = e.properties;
        copy.metadata = e.metadata;
        copy.id = 0;
        target.insert(std::move(copy));
    }
}

// A new document holding the subtree at `path` with its top at `newRoot`.
Document standalone(const Document& doc, const Path& path, const Path& newRoot) {
    Document out;
    graft(out, newRoot, doc, path);
    return out;
}

}  // namespace

Path root() { return Path("/bundle"); }

bool isFolder(const Document& doc, const Path& path) { return kindAt(doc, path) == kFolder; }

bool isFile(const Document& doc, const Path& path) {
    const std::string_view kind = kindAt(doc, path);
    return kind == kDocument || kind == kSvg || kind == kBlob;
}

std::string fileName(const Document& doc, const Path& path) {
    const Element* e = doc.element(path);
    if (!e || kindOf(*e).empty()) return {};
    const std::string_view name = storedName(*e);
    return isSafeName(name) ? std::string(name) : std::string();
}

Path addFolder(Document& doc, const Path& parent, const std::string& name) {
    const Path p = parent.child(safeSegment(doc, parent, name));
    doc.append(p, std::string(kFolder));
    doc.element(p)->properties.insert_or_assign(std::string("name"), wholeProperty(strValue(name)));
    mark(doc, p, kFolder, name);
    return p;
}

Path addFile(Document& doc, const Path& parent, const std::string& name, std::string_view bytes) {
    const std::string ext = lowerExt(name);
    const bool isDoc = ext == "html" || ext == "htm" || ext == "md" || ext == "markdown";
    const bool isSvg = ext == "svg";
    const Path p = parent.child(safeSegment(doc, parent, name));

    // A shape the file's codec reads, or nothing (then its bytes are kept).
    std::optional<Document> decoded;
    if (isDoc) decoded = docCodec(ext).decode(bytes, nullptr);
    else if (isSvg) decoded = svgCodec().decode(bytes, nullptr);

    if (decoded) {
        graft(doc, p, *decoded, isDoc ? documentRoot() : svgRoot());
        if (isDoc)
            doc.element(p)->properties.insert_or_assign(std::string("name"),
                                                        wholeProperty(strValue(name)));
        mark(doc, p, isDoc ? kDocument : kSvg, name);
        return p;
    }
    doc.append(p, std::string(kBlob));
    Element* e = doc.element(p);
    e->properties.insert_or_assign(std::string("name"), wholeProperty(strValue(name)));
    e->properties.insert_or_assign(std::string("data"), wholeProperty(bytesValue(bytes)));
    mark(doc, p, kBlob, name);
    return p;
}

std::optional<std::string> materializeFile(const Document& doc, const Path& path) {
    const Element* e = doc.element(path);
    if (!e) return std::nullopt;
    const std::string_view kind = kindOf(*e);
    if (kind == kBlob) {
        auto it = e->properties.find("data");
        if (it == e->properties.end() || it->second.value.dtype != DType::UInt8) return std::nullopt;
        const Value& v = it->second.value;
        return std::string(reinterpret_cast<const char*>(v.data.data()), v.data.size());
    }
    if (kind == kDocument) {
        Document file = standalone(doc, path, documentRoot());
        // The copy of the file element keeps the bundle's marks; the block
        // writers read only the children, so they are not written.
        return docCodec(lowerExt(storedName(*e))).encode(file);
    }
    if (kind == kSvg) {
        Document file = standalone(doc, path, svgRoot());
        // The marks are bundle structure, not content: the XML writer writes
        // properties only, and metadata is no property, so the file comes
        // back as its own root element.
        return svgCodec().encode(file);
    }
    return std::nullopt;
}

std::vector<Path> entries(const Document& doc, const Path& folder) {
    std::vector<std::pair<std::string_view, const Path*>> found;
    for (const Element& e : doc.r().elements) {
        if (e.path.isRoot() || kindOf(e).empty()) continue;
        if (folder.property || e.path.segments.size() != folder.segments.size() + 1) continue;
        if (!folder.isAncestorOf(e.path)) continue;
        found.emplace_back(storedName(e), &e.path);
    }
    // std::string_view compares its bytes as unsigned char, a prefix first.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Path> out;
    out.reserve(found.size());
    for (const auto& f : found) out.push_back(*f.second);
    return out;
}

}  // namespace skelvane::codecs::bundle
