#pragma once
// Owning wrappers for the C interface's handles and buffers in C++ tests.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "include/skelvane/skelvane.h"

namespace skelvane::test {

struct DocumentFree {
    void operator()(skelvane_document* d) const noexcept { skelvane_document_free(d); }
};
using DocPtr = std::unique_ptr<skelvane_document, DocumentFree>;

// A document handle loaded from native text; null when it does not load.
inline DocPtr loadText(std::string_view text) {
    return DocPtr(skelvane_document_load(text.data(), text.size()));
}

// An empty document with one element at each of the given paths.
inline DocPtr docWith(std::initializer_list<const char*> paths) {
    DocPtr d(skelvane_document_new());
    for (const char* p : paths) skelvane_document_add_element(d.get(), p, "node", nullptr, 0);
    return d;
}

// The bytes of a buffer result, released; `len` is the length it reported.
inline std::string takeBuffer(void* buffer, size_t len) {
    std::string bytes(static_cast<const char*>(buffer), buffer ? len : 0);
    skelvane_free_buffer(buffer);
    return bytes;
}

// A C text result as a string; "<null>" for a null pointer.
inline std::string text(const char* s) { return s ? std::string(s) : std::string("<null>"); }

}  // namespace skelvane::test
