// Document functions that go through the codec registry: decoding, encoding
// and file load and save with a codec code.

#include "core/capi/CData.h"
#include "core/codecs/Codecs.h"

using namespace skelvane;
using namespace skelvane::capi;

extern "C" {

skelvane_document* skelvane_decode(const void* data, size_t len, int codec) {
    // The result is null for null data with a non-zero length, for bytes the codec cannot decode,
    // and for a failed handle allocation.
    return guarded<skelvane_document*>(nullptr, [&]() -> skelvane_document* {
        const auto bytes = byteInput(data, len);
        if (!bytes) return nullptr;
        std::optional<Document> d = decode(*bytes, static_cast<Codec>(codec));
        return d ? newHandle(std::move(*d)) : nullptr;
    });
}

skelvane_document* skelvane_document_load_file(const char* path, int codec) {
    if (!path) return nullptr;
    return guarded<skelvane_document*>(nullptr, [&]() -> skelvane_document* {
        Document d;
        // The document is loaded in place and moved into the handle only on success.
        if (!d.load(path, static_cast<Codec>(codec))) return nullptr;
        return newHandle(std::move(d));
    });
}

bool skelvane_document_save(const skelvane_document* doc, const char* path, int codec) {
    if (!doc || !path) return false;
    // The save result passes straight through; a throw reads as false.
    return guarded(false, [&] { return doc->doc.save(path, static_cast<Codec>(codec)); });
}

void* skelvane_encode(const skelvane_document* doc, int codec, bool compress, size_t* out_len) {
    // The length is zeroed before any check, so every failing call reports 0. On success toBuffer
    // writes the real length, and the caller releases the block with skelvane_free_buffer.
    if (out_len) *out_len = 0;
    if (!doc) return nullptr;
    return guarded<void*>(nullptr, [&]() -> void* {
        const std::optional<std::string> bytes = encode(doc->doc, static_cast<Codec>(codec), compress);
        return bytes ? toBuffer(*bytes, out_len) : nullptr;
    });
}

}  // extern "C"
