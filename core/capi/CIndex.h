#pragma once
// What the index handles share: each is a struct holding one index object,
// built from the document inside a document handle.

#include <new>

#include "core/capi/CData.h"

namespace skelvane::capi {

// A new handle H whose `index` is built from doc's document, the property
// `field` and `args`; null for a null doc or field, when the handle cannot
// be allocated or building fails.
template <class H, class... Args>
H* newIndex(const skelvane_document* doc, const char* field, Args... args) noexcept {
    if (!doc || !field) return nullptr;
    return guarded<H*>(nullptr, [&] {
        using Index = decltype(H::index);
        return new (std::nothrow) H{Index(doc->doc, field, args...)};
    });
}

}  // namespace skelvane::capi
