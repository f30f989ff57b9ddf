#include "core/codecs/Bundle.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/codecs/HtmlCodec.h"
#include "core/codecs/markdown/MarkdownCodec.h"
#include "core/codecs/SvgCodec.h"
#include "core/util/ByteClasses.h"
#include "core/util/PathBudget.h"

namespace skelvane::codecs::bundle {

namespace {

// The metadata that marks a folder or file made by addFolder or addFile
// with its kind, which its type cannot always tell: an SVG file's type is
// its root tag, whatever that is.
constexpr std::string_view kKindKey = "bundleKind";
// The "name" attribute of an SVG file's root element, which the file's own
// "name" displaces while the file is in the bundle.
constexpr std::string_view kSvgNameKey = "bundleSvgName";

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

bool isKind(std::string_view k) noexcept { return k == kFolder || k == kDocument || k == kSvg || k == kBlob; }
bool isFileKind(std::string_view k) noexcept { return k == kDocument || k == kSvg || k == kBlob; }

// The kind that `e` claims: its mark when it has one, else its type when
// that names a kind (a bundle laid out without marks), else "".
std::string_view claimedKind(const Element& e) {
    auto it = e.metadata.find(kKindKey);
    if (it != e.metadata.end()) return isKind(it->second) ? std::string_view(it->second) : std::string_view{};
    return isKind(e.type) ? std::string_view(e.type) : std::string_view{};
}

// Whether an element above `path` claims to be a file: then `path` lies in
// a file's decoded content, where tags named like the kinds are content.
bool insideFile(const Document& doc, const Path& path) {
    for (std::optional<Path> p = path.parent(); p && !p->isRoot(); p = p->parent()) {
        const Element* e = doc.element(*p);
        if (e && isFileKind(claimedKind(*e))) return true;
    }
    return false;
}

bool isMarked(const Element& e) { return e.metadata.find(kKindKey) != e.metadata.end(); }

// The bundle kind of `e`, or "" when it is not a folder or file of a bundle:
// a mark decides; without one the type does, outside files' content.
std::string_view kindOf(const Document& doc, const Element& e) {
    const std::string_view k = claimedKind(e);
    if (k.empty() || isMarked(e)) return k;
    return insideFile(doc, e.path) ? std::string_view{} : k;
}

std::string_view kindAt(const Document& doc, const Path& path) {
    const Element* e = doc.element(path);
    return e ? kindOf(doc, *e) : std::string_view{};
}

// The file's name: the first string of its "name" property, whatever bytes
// it holds; "" without one.
std::string_view storedName(const Element& e) {
    auto it = e.properties.find("name");
    if (it == e.properties.end()) return {};
    const Value& v = it->second.value;
    if (v.dtype != DType::Str || v.strings.empty()) return {};
    return v.strings[0];
}

bool isSafeName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Whether a file whose subtree is `content` at `contentRoot` (none: the
// file element alone) can stand at `p`: no element is there, directly
// below it, or at any path the content would take.
bool isFree(const Document& doc, const Path& p, const Document* content, const Path& contentRoot) {
    if (doc.has(p)) return false;
    if (const ChildIndex::List* kids = doc.r().children.find(p); kids && !kids->empty()) return false;
    if (!content) return true;
    for (const Element& e : content->r().elements)
        if (contentRoot.isAncestorOf(e.path) && doc.has(e.path.reparented(contentRoot, p))) return false;
    return true;
}

// A free child segment of `parent` for `name` (see isFree): every byte that
// is not an ASCII letter or digit becomes "_", an empty base becomes "f",
// and a taken path gets "_2", "_3", ... appended to the base.
std::string safeSegment(const Document& doc, const Path& parent, std::string_view name,
                        const Document* content = nullptr, const Path& contentRoot = documentRoot()) {
    std::string base(name);
    // "_" is a name byte and stays as it is.
    for (char& c : base)
        if (!util::isNameByte(c)) c = '_';
    if (base.empty()) base.assign(1, 'f');
    std::string candidate = base;
    for (uint64_t n = 2; !isFree(doc, parent.child(candidate), content, contentRoot); ++n)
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

// Marks the element at `path` as a bundle folder or file of `kind` named
// `name`.
void mark(Document& doc, const Path& path, std::string_view kind, std::string_view name) {
    Element* e = doc.element(path);
    e->metadata[kKindKey] = std::string(kind);
    e->properties.insert_or_assign(std::string("name"), wholeProperty(strValue(name)));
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

// Whether the subtree of `source` at `sourceRoot`, grafted at `targetRoot`,
// keeps its paths within the budget of its file's `inputBytes`: each path
// changes by the difference of the two tops, so content added deep in a
// bundle takes more than it took when read.
bool graftFits(const Document& source, const Path& sourceRoot, const Path& targetRoot, size_t inputBytes) {
    util::PathBudget budget(inputBytes);
    const int64_t change = static_cast<int64_t>(util::PathBudget::bytesOf(targetRoot.segments)) -
                           static_cast<int64_t>(util::PathBudget::bytesOf(sourceRoot.segments));
    for (const Element& e : source.r().elements) {
        if (!sourceRoot.isAncestorOf(e.path)) continue;
        const int64_t bytes = static_cast<int64_t>(util::PathBudget::bytesOf(e.path.segments)) + change;
        if (!budget.charge(static_cast<uint64_t>(std::max<int64_t>(bytes, 0)))) return false;
    }
    return true;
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

bool isFile(const Document& doc, const Path& path) { return isFileKind(kindAt(doc, path)); }

std::string fileName(const Document& doc, const Path& path) {
    const Element* e = doc.element(path);
    if (!e || kindOf(doc, *e).empty()) return {};
    const std::string_view name = storedName(*e);
    return isSafeName(name) ? std::string(name) : std::string();
}

Path addFolder(Document& doc, const Path& parent, const std::string& name) {
    const Path p = parent.child(safeSegment(doc, parent, name));
    doc.append(p, std::string(kFolder));
    mark(doc, p, kFolder, name);
    return p;
}

Path addFile(Document& doc, const Path& parent, const std::string& name, std::string_view bytes) {
    const std::string ext = lowerExt(name);
    const bool isDoc = ext == "html" || ext == "htm" || ext == "md" || ext == "markdown";
    const bool isSvg = ext == "svg";

    // A shape the file's codec reads, or nothing (then its bytes are kept).
    std::optional<Document> decoded;
    if (isDoc) decoded = docCodec(ext).decode(bytes, nullptr);
    else if (isSvg) decoded = svgCodec().decode(bytes, nullptr);

    const Path& from = isDoc ? documentRoot() : svgRoot();
    std::optional<Path> at;
    if (decoded) {
        at = parent.child(safeSegment(doc, parent, name, &*decoded, from));
        if (!graftFits(*decoded, from, *at, bytes.size())) decoded.reset();
    }
    if (decoded) {
        const Path p = std::move(*at);
        graft(doc, p, *decoded, from);
        if (isSvg) {
            // The root's own "name" attribute, kept aside while the file's
            // name takes its place.
            Element* top = doc.element(p);
            if (top->properties.find("name") != top->properties.end())
                top->metadata[kSvgNameKey] = std::string(storedName(*top));
        }
        mark(doc, p, isDoc ? kDocument : kSvg, name);
        return p;
    }
    const Path p = parent.child(safeSegment(doc, parent, name));
    doc.append(p, std::string(kBlob));
    doc.element(p)->properties.insert_or_assign(std::string("data"), wholeProperty(bytesValue(bytes)));
    mark(doc, p, kBlob, name);
    return p;
}

std::optional<std::string> materializeFile(const Document& doc, const Path& path) {
    const Element* e = doc.element(path);
    if (!e) return std::nullopt;
    const std::string_view kind = kindOf(doc, *e);
    if (kind == kBlob) {
        auto it = e->properties.find("data");
        if (it == e->properties.end() || it->second.value.dtype != DType::UInt8) return std::nullopt;
        const Value& v = it->second.value;
        return std::string(reinterpret_cast<const char*>(v.data.data()), v.data.size());
    }
    if (kind == kDocument) {
        // The current name chooses the writer; the block writers read only
        // the file element's children, so its name is not written.
        Document file = standalone(doc, path, documentRoot());
        return docCodec(lowerExt(storedName(*e))).encode(file);
    }
    if (kind == kSvg) {
        // The root gets its own "name" attribute back, or none: the file's
        // name is bundle structure, not content (and so is the metadata,
        // which the XML writer does not write).
        Document file = standalone(doc, path, svgRoot());
        Element* top = file.element(svgRoot());
        auto own = e->metadata.find(kSvgNameKey);
        if (own != e->metadata.end())
            top->properties.insert_or_assign(std::string("name"), wholeProperty(strValue(own->second)));
        else
            top->properties.erase("name");
        return svgCodec().encode(file);
    }
    return std::nullopt;
}

std::vector<Path> entries(const Document& doc, const Path& folder) {
    if (folder.property) return {};
    const ChildIndex::List* kids = doc.r().children.find(folder);
    if (!kids) return {};
    // Within a file's content nothing is a folder or file by its type alone.
    const Element* f = doc.element(folder);
    const bool inFile = (f && isFileKind(claimedKind(*f))) || insideFile(doc, folder);
    std::vector<std::pair<std::string_view, const Path*>> found;
    for (uint64_t pos : *kids) {
        const Element& e = doc.r().elements[pos];
        if (claimedKind(e).empty() || (inFile && !isMarked(e))) continue;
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
