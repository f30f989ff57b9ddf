/*
 * Implements the helpers that every C function shares: the per-thread result texts, copies into
 * caller buffers and malloc blocks, and element and property lookup by path text. Result texts go
 * into two thread_local strings, A and B. A function can therefore hand out two texts at once, and
 * both stay valid until that slot is written again on the same thread. Lookups parse the path
 * first and use the const Document access. A write lookup checks presence through that const
 * access before it asks for the writable element.
 */
#include "core/capi/CData.h"

#include <cstdlib>

namespace skelvane::capi {

namespace {

// One string per text, made on the thread's first use and reused (its
// storage grows to the longest text written) until the thread exits.
thread_local std::string tlsTextA;
thread_local std::string tlsTextB;

// Assigning into the existing string reuses its storage, so no new allocation is made once it is
// large enough.
const char* assign(std::string& slot, std::string_view s) {
    slot.assign(s.data(), s.size());
    return slot.c_str();
}

// The string is cleared and the path appended, so the path is written straight into the reused
// storage without building a temporary string.
const char* assign(std::string& slot, const Path& p) {
    slot.clear();
    p.appendText(slot);
    return slot.c_str();
}

}  // namespace

const char* toTextA(std::string_view s) { return assign(tlsTextA, s); }
const char* toTextB(std::string_view s) { return assign(tlsTextB, s); }
const char* toTextA(const Path& p) { return assign(tlsTextA, p); }
const char* toTextB(const Path& p) { return assign(tlsTextB, p); }

bool copyToBuffer(std::string_view text, char* buffer, size_t capacity) noexcept {
    if (!buffer || capacity == 0) return false;
    // The text needs one more byte for its NUL. For "abc", a capacity of 4 fits and returns true,
    // while a capacity of 3 leaves "" in the buffer and returns false. A too-small buffer never
    // receives a truncated text.
    if (capacity <= text.size()) {
        buffer[0] = '\0';
        return false;
    }
    // The copy is skipped for an empty text because its data() may be null; only the NUL is
    // written.
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

void* toBuffer(std::string_view bytes, size_t* outLen) noexcept {
    if (outLen) *outLen = bytes.size();
    // An empty result still asks malloc for one byte, so success gives a non-null block while
    // *outLen reads 0.
    void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

const Element* findElement(const skelvane_document* doc, const char* path) {
    const std::optional<Path> p = parsePath(path);
    if (!doc || !p) return nullptr;
    return std::as_const(doc->doc).element(*p);
}

Element* findElementForWrite(skelvane_document* doc, const char* path) {
    const std::optional<Path> p = parsePath(path);
    if (!doc || !p) return nullptr;
    // Only a present element is worth a private copy of the document.
    if (!std::as_const(doc->doc).has(*p)) return nullptr;
    return doc->doc.element(*p);
}

const Property* findProperty(const skelvane_document* doc, const char* path, const char* name) {
    if (!doc || !name) return nullptr;
    const Element* e = findElement(doc, path);
    if (!e) return nullptr;
    const auto it = e->properties.find(name);
    return it == e->properties.end() ? nullptr : &it->second;
}

}  // namespace skelvane::capi
