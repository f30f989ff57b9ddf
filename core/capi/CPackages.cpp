// Packages: a document and the assets of an asset store in one byte buffer,
// and back.

#include "core/capi/CAssets.h"
#include "core/capi/CData.h"
#include "core/formats/SerializePackage.h"

using namespace skelvane;
using namespace skelvane::capi;

extern "C" {

void* skelvane_document_save_package(const skelvane_document* doc, const skelvane_asset_store* assets,
                                     bool asText, size_t* outLength) {
    if (!doc) return nullptr;
    // outLength is cleared only after the doc check, so a null doc leaves the caller's length
    // untouched.
    if (outLength) *outLength = 0;
    return guarded<void*>(nullptr, [&]() -> void* {
        const std::optional<std::string> bytes =
            assets ? serializePackage(doc->doc, assets->store, asText) : serializePackage(doc->doc, {}, asText);
        // When serialization yields nothing the result is null and outLength stays 0.
        return bytes ? toBuffer(*bytes, outLength) : nullptr;
    });
}

skelvane_document* skelvane_document_load_package(const void* data, size_t length,
                                                  skelvane_asset_store** outAssets) {
    if (outAssets) *outAssets = nullptr;
    return guarded<skelvane_document*>(nullptr, [&]() -> skelvane_document* {
        const std::optional<std::string_view> bytes = byteInput(data, length);
        if (!bytes) return nullptr;
        std::optional<std::pair<Document, AssetStore>> package = deserializePackage(*bytes);
        if (!package) return nullptr;
        // The document handle is made first. If it cannot be allocated, no store is created and
        // outAssets stays null.
        skelvane_document* doc = newHandle(std::move(package->first));
        if (!doc || !outAssets) return doc;
        // Without room for the store the document is still handed out.
        if (auto* store = new (std::nothrow) skelvane_asset_store) {
            store->store = std::move(package->second);
            *outAssets = store;
        }
        return doc;
    });
}

}  // extern "C"
