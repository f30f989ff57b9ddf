// Whole-document functions: handles, native loading and writing, composition.

#include <cstdlib>

#include "core/capi/CData.h"
#include "core/formats/Serialize.h"
#include "core/formats/SerializeBinary.h"
#include "core/formats/SerializeTextWrite.h"
#include "core/layering/Compose.h"

using namespace skelvane;
using namespace skelvane::capi;

extern "C" {

skelvane_document* skelvane_document_new(void) {
    // A throw while building the empty Document, or a failed allocation, gives null.
    return guarded<skelvane_document*>(nullptr, [] { return newHandle(Document()); });
}

void skelvane_document_free(skelvane_document* doc) { delete doc; }

// The new handle owns its own Document object, so it is freed independently of the handle it was
// copied from.
skelvane_document* skelvane_document_copy(const skelvane_document* doc) {
    if (!doc) return nullptr;
    return guarded<skelvane_document*>(nullptr, [&] { return newHandle(Document(doc->doc)); });
}

// Releases the malloc blocks handed out by the save and encode functions; null is allowed, as with
// std::free.
void skelvane_free_buffer(void* buffer) { std::free(buffer); }

skelvane_document* skelvane_document_load(const void* data, size_t len) {
    return guarded<skelvane_document*>(nullptr, [&]() -> skelvane_document* {
        const auto bytes = byteInput(data, len);
        if (!bytes) return nullptr;
        std::optional<Document> d = deserialize(*bytes);
        return d ? newHandle(std::move(*d)) : nullptr;
    });
}

skelvane_document* skelvane_document_load_diagnosed(const void* data, size_t len, uint32_t* line,
                                                    uint32_t* column, char* message, size_t capacity) {
    // On success the line, column and message outputs are left untouched; they are written only
    // when the load fails.
    return guarded<skelvane_document*>(nullptr, [&]() -> skelvane_document* {
        ParseError error;
        std::optional<Document> d;
        if (const auto bytes = byteInput(data, len))
            d = deserialize(*bytes, &error);
        else
            error.message = "null input";
        if (d) return newHandle(std::move(*d));
        if (line) *line = static_cast<uint32_t>(error.line);
        if (column) *column = static_cast<uint32_t>(error.column);
        // A message longer than capacity-1 leaves an empty string, not a truncated one.
        copyToBuffer(error.message, message, capacity);
        return nullptr;
    });
}

int skelvane_detect_encoding(const void* data, size_t len) {
    const auto bytes = byteInput(data, len);
    if (!bytes) return 0;
    const int code = static_cast<int>(detect(*bytes));
    // A code outside 0..3 reads as 0, the same as null input.
    return code >= 0 && code <= 3 ? code : 0;
}

void* skelvane_document_save_text(const skelvane_document* doc, size_t* out_len) {
    if (!doc) return nullptr;
    // The length is zeroed only after the handle check, so with a null doc *out_len keeps its old
    // value. A failed serialization still reports 0.
    if (out_len) *out_len = 0;
    return guarded<void*>(nullptr, [&]() -> void* {
        const std::optional<std::string> text = serialize(doc->doc, 4);
        return text ? toBuffer(*text, out_len) : nullptr;
    });
}

void* skelvane_document_save_binary(const skelvane_document* doc, size_t* out_len) {
    if (!doc) return nullptr;
    if (out_len) *out_len = 0;
    return guarded<void*>(nullptr, [&]() -> void* {
        // What the crate cannot hold would be written changed: refused.
        const std::optional<std::string> crate = crateForSave(doc->doc, false, nullptr);
        return crate ? toBuffer(*crate, out_len) : nullptr;
    });
}

skelvane_document* skelvane_compose_file(const char* path) {
    if (!path) return nullptr;
    return guarded<skelvane_document*>(nullptr, [&]() -> skelvane_document* {
        // A file that cannot be composed gives null.
        std::optional<Document> d = composeFile(path);
        return d ? newHandle(std::move(*d)) : nullptr;
    });
}

}  // extern "C"
