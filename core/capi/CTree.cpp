// The element tree of a document handle: counts, indexed reads, children,
// and the edits that add, remove and rename elements.

#include "core/capi/CData.h"

using namespace skelvane;
using namespace skelvane::capi;

namespace {

// Null for a null document or for an index at or past the element count. It reads through r(), so
// indices follow that vector's order.
const Element* elementAt(const skelvane_document* doc, size_t index) {
    if (!doc) return nullptr;
    const auto& elements = doc->doc.r().elements;
    return index < elements.size() ? &elements[index] : nullptr;
}

}  // namespace

extern "C" {

// A null document gives 0. Valid indices for the element path and type readers are 0 up to this
// count minus one.
size_t skelvane_document_element_count(const skelvane_document* doc) {
    return doc ? doc->doc.r().elements.size() : 0;
}

// doc and path go straight to findElement, and any element it returns counts as present.
bool skelvane_document_has(const skelvane_document* doc, const char* path) {
    return guarded(false, [&] { return findElement(doc, path) != nullptr; });
}

// Null when doc is null or index is out of range.
const char* skelvane_document_element_path(const skelvane_document* doc, size_t index) {
    return guarded<const char*>(nullptr, [&]() -> const char* {
        const Element* e = elementAt(doc, index);
        return e ? toTextA(e->path) : nullptr;
    });
}

// Null when doc is null or index is out of range; otherwise the element's type goes through
// toTextB.
const char* skelvane_document_element_type(const skelvane_document* doc, size_t index) {
    return guarded<const char*>(nullptr, [&]() -> const char* {
        const Element* e = elementAt(doc, index);
        return e ? toTextB(e->type) : nullptr;
    });
}

// Null when parent does not parse or the document reports no child at index.
const char* skelvane_document_child(const skelvane_document* doc, const char* parent, size_t index) {
    if (!doc) return nullptr;
    return guarded<const char*>(nullptr, [&]() -> const char* {
        const std::optional<Path> p = parsePath(parent);
        if (!p) return nullptr;
        const std::optional<Path> c = doc->doc.child(*p, index);
        return c ? toTextA(*c) : nullptr;
    });
}

// The element is added before its path is copied, so a false from copyToBuffer does not undo the
// add. buffer receives the path that add returns.
bool skelvane_document_add_element(skelvane_document* doc, const char* path, const char* type, char* buffer,
                                   size_t capacity) {
    if (!doc) return false;
    return guarded(false, [&] {
        std::optional<Path> p = parsePath(path);
        if (!p) return false;
        Element e;
        e.path = std::move(*p);
        // A null type leaves the element's type as it was default-constructed.
        if (type) e.type = type;
        const Path added = doc->doc.add(std::move(e));
        return copyToBuffer(added.str(), buffer, capacity);
    });
}

bool skelvane_document_add_child(skelvane_document* doc, const char* parent, const char* type, char* buffer,
                                 size_t capacity) {
    if (!doc) return false;
    return guarded(false, [&] {
        const std::optional<Path> p = parsePath(parent);
        if (!p) return false;
        // A null type becomes the empty string.
        const Path added = doc->doc.addChild(*p, type ? type : "");
        return copyToBuffer(added.str(), buffer, capacity);
    });
}

// True once the path parses and remove returns; whether an element existed there is not checked
// here.
bool skelvane_document_remove_element(skelvane_document* doc, const char* path) {
    if (!doc) return false;
    return guarded(false, [&] {
        const std::optional<Path> p = parsePath(path);
        if (!p) return false;
        doc->doc.remove(*p);
        return true;
    });
}

// Both paths must parse before anything changes. The rename happens before the copy, so a failed
// copy still leaves the element moved, and buffer gets the path rename returns.
bool skelvane_document_rename_element(skelvane_document* doc, const char* from, const char* to, char* buffer,
                                      size_t capacity) {
    if (!doc) return false;
    return guarded(false, [&] {
        const std::optional<Path> f = parsePath(from);
        const std::optional<Path> t = parsePath(to);
        if (!f || !t) return false;
        const Path moved = doc->doc.rename(*f, *t);
        return copyToBuffer(moved.str(), buffer, capacity);
    });
}

}  // extern "C"
