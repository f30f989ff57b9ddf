// The asset store: bytes with a media type keyed by element path. Every
// operation addresses the element part of the path it is given.

#include "core/capi/CAssets.h"

#include <iterator>

#include "core/capi/CData.h"

using namespace skelvane;
using namespace skelvane::capi;

extern "C" {

// Uses nothrow new, so an allocation failure returns null rather than throwing across the C
// boundary; the host must check the result.
skelvane_asset_store* skelvane_asset_store_new(void) { return new (std::nothrow) skelvane_asset_store; }

void skelvane_asset_store_free(skelvane_asset_store* store) { delete store; }

bool skelvane_asset_store_set(skelvane_asset_store* store, const char* path, const void* data, size_t length,
                              const char* mimeType) {
    // A null store or path is refused before any work. Everything after it runs under guarded, so
    // a throw (for example while copying the bytes) becomes false.
    if (!store || !path) return false;
    return guarded(false, [&] {
        // Null data with length 0 stores empty bytes; null data with a non-zero length makes the
        // call fail.
        const std::optional<std::string_view> bytes = byteInput(data, length);
        const std::optional<Path> p = parsePath(path);
        if (!bytes || !p) return false;
        // Bytes and media type are copied into owned strings, so the caller may release its buffer
        // as soon as the call returns. A null mimeType is stored as an empty media type.
        store->store.set(*p, std::string(*bytes), mimeType ? std::string(mimeType) : std::string());
        return true;
    });
}

const void* skelvane_asset_store_get(skelvane_asset_store* store, const char* path, size_t* outLength,
                                     const char** outMimeType) {
    // On any failure the output parameters are left untouched and null is returned; both output
    // pointers may themselves be null.
    if (!store || !path) return nullptr;
    return guarded<const void*>(nullptr, [&]() -> const void* {
        const std::optional<Path> p = parsePath(path);
        if (!p) return nullptr;
        const Asset* asset = store->store.get(*p);
        if (!asset) return nullptr;
        // Copies first, so that a failed copy leaves the outputs untouched.
        store->dataBuffer = asset->bytes;
        store->typeBuffer = asset->mimeType;
        if (outLength) *outLength = store->dataBuffer.size();
        if (outMimeType) *outMimeType = store->typeBuffer.c_str();
        return store->dataBuffer.c_str();  // never null; a NUL follows the bytes
    });
}

bool skelvane_asset_store_erase(skelvane_asset_store* store, const char* path) {
    if (!store || !path) return false;
    return guarded(false, [&] {
        const std::optional<Path> p = parsePath(path);
        // The lookup before erasing makes the result report whether something was there: erasing
        // an absent path returns false.
        if (!p || !store->store.get(*p)) return false;
        store->store.erase(*p);
        return true;
    });
}

size_t skelvane_asset_store_count(const skelvane_asset_store* store) {
    return store ? store->store.assets.size() : 0;
}

const char* skelvane_asset_store_key(skelvane_asset_store* store, size_t i) {
    // Any index from 0 to count-1 is valid; any other index gives null.
    if (!store || i >= store->store.assets.size()) return nullptr;
    return guarded<const char*>(nullptr, [&] {
        // std::next walks i steps from the start, so key i is the i-th entry in the container's
        // iteration order.
        const auto it = std::next(store->store.assets.begin(), static_cast<std::ptrdiff_t>(i));
        store->keyBuffer = it->first.str();
        return store->keyBuffer.c_str();
    });
}

void skelvane_asset_store_reparent(skelvane_asset_store* store, const char* from, const char* to) {
    if (!store || !from || !to) return;
    // Reparenting reports nothing: malformed paths and thrown errors both leave the store as it
    // was, and the lambda's true is discarded.
    guarded(false, [&] {
        const std::optional<Path> f = parsePath(from);
        const std::optional<Path> t = parsePath(to);
        if (f && t) store->store.reparent(*f, *t);
        return true;
    });
}

void skelvane_asset_store_remove_subtree(skelvane_asset_store* store, const char* path) {
    if (!store || !path) return;
    guarded(false, [&] {
        // A malformed path is silently ignored, as is any exception thrown while removing.
        if (const std::optional<Path> p = parsePath(path)) store->store.removeSubtree(*p);
        return true;
    });
}

}  // extern "C"
