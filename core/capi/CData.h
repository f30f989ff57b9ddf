#pragma once
// What every C function shares: the document handle, the two per-thread
// result texts, the caller-buffer copy rule, path parsing and the guard that
// keeps exceptions inside the library.

#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/model/Document.h"
#include "core/model/Path.h"
#include "include/skelvane/skelvane.h"

struct skelvane_document {
    explicit skelvane_document(skelvane::Document d) noexcept : doc(std::move(d)) {}

    skelvane::Document doc;
    // Every type name skelvane_element_get_type_name has handed out through
    // this handle, once each. The texts live as long as the handle, whatever
    // happens to the representation the document may share with other
    // handles (whose release or first write would free a text inside it).
    std::set<std::string, std::less<>> typeNames;
};

namespace skelvane::capi {

// Runs f() and returns its result, or `failure` when it throws anything.
template <class R, class F>
inline R guarded(R failure, F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return failure;
    }
}

// A new handle owning `d`; null when the handle cannot be allocated.
inline skelvane_document* newHandle(Document&& d) noexcept {
    return new (std::nothrow) skelvane_document(std::move(d));
}

// The two per-thread result texts. The returned characters stay valid until
// the next call on this thread that writes the same text.
const char* toTextA(std::string_view s);
const char* toTextB(std::string_view s);
const char* toTextA(const Path& p);
const char* toTextB(const Path& p);

// Copies `text` and a NUL into (buffer, capacity) when they fit and returns
// true; otherwise sets buffer[0] to NUL (when there is room for it) and
// returns false.
bool copyToBuffer(std::string_view text, char* buffer, size_t capacity) noexcept;

// Parses a path text; empty for a null pointer or a malformed text.
inline std::optional<Path> parsePath(const char* text) {
    if (!text) return std::nullopt;
    return Path::parse(text);
}

// Byte input (data, len): null with a non-zero length is no input at all.
inline std::optional<std::string_view> byteInput(const void* data, size_t len) noexcept {
    if (!data) {
        if (len != 0) return std::nullopt;
        return std::string_view{};
    }
    return std::string_view(static_cast<const char*>(data), len);
}

// A malloc block holding `bytes` (1 byte for an empty result); the length goes
// to *outLen first, when it is not null. Null when malloc fails.
void* toBuffer(std::string_view bytes, size_t* outLen) noexcept;

// The element at the element part of `path`, read-only: never detaches a
// shared representation, so pointers handed out through another handle stay
// valid. Null when the text does not parse or no element is there.
const Element* findElement(const skelvane_document* doc, const char* path);
// The element for writing (detaches a shared representation first).
Element* findElementForWrite(skelvane_document* doc, const char* path);

// The property `name` of the element at `path`, read-only; null when any
// part is missing.
const Property* findProperty(const skelvane_document* doc, const char* path, const char* name);

}  // namespace skelvane::capi
