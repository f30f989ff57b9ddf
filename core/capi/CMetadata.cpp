// String metadata of an element: reading keys and values, setting entries
// and file references.

#include "core/capi/CData.h"

using namespace skelvane;
using namespace skelvane::capi;

extern "C" {

// When findElement yields no element the count is 0, the same as for an element with no entries.
size_t skelvane_element_metadata_count(skelvane_document* doc, const char* path) {
    return guarded<size_t>(0, [&]() -> size_t {
        const Element* e = findElement(doc, path);
        return e ? e->metadata.size() : 0;
    });
}

const char* skelvane_element_metadata_key(skelvane_document* doc, const char* path, size_t index) {
    return guarded<const char*>(nullptr, [&]() -> const char* {
        const Element* e = findElement(doc, path);
        if (!e || index >= e->metadata.size()) return nullptr;
        // A key is picked by its position in the map's iteration order. Indices 0 up to the
        // metadata count therefore reach each key once, as long as the element is not changed in
        // between.
        return toTextB((e->metadata.begin() + index)->first);
    });
}

const char* skelvane_element_get_string(skelvane_document* doc, const char* path, const char* key) {
    if (!key) return nullptr;
    return guarded<const char*>(nullptr, [&]() -> const char* {
        const Element* e = findElement(doc, path);
        if (!e) return nullptr;
        const auto it = e->metadata.find(key);
        // A missing key and a missing element both give null, so null does not tell the caller
        // which one was absent.
        return it == e->metadata.end() ? nullptr : toTextA(it->second);
    });
}

bool skelvane_element_set_string(skelvane_document* doc, const char* path, const char* key,
                                 const char* value) {
    if (!key || !value) return false;
    return guarded(false, [&] {
        Element* e = findElementForWrite(doc, path);
        if (!e) return false;
        // An existing entry under key is overwritten. A new key adds one entry.
        e->metadata[std::string_view(key)] = value;
        return true;
    });
}

bool skelvane_element_set_reference(skelvane_document* doc, const char* path, const char* reference,
                                    const char* referencePath) {
    if (!reference) return false;
    return guarded(false, [&] {
        Element* e = findElementForWrite(doc, path);
        if (!e) return false;
        e->metadata["reference"] = reference;
        // The reference entry is replaced on every successful call. A null or empty referencePath
        // leaves any earlier referencePath entry as it was.
        if (referencePath && *referencePath) e->metadata["referencePath"] = referencePath;
        return true;
    });
}

}  // extern "C"
