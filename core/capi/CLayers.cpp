// Layer functions over two document handles: diff and overlay.

#include "core/capi/CData.h"
#include "core/layering/Diff.h"
#include "core/layering/Overlay.h"

using namespace skelvane;
using namespace skelvane::capi;

extern "C" {

// Both handles are required. The diff of from's document against to's comes back as a new handle,
// or null when it cannot be made or allocated.
skelvane_document* skelvane_diff(const skelvane_document* from, const skelvane_document* to) {
    if (!from || !to) return nullptr;
    return guarded<skelvane_document*>(nullptr, [&] { return newHandle(diff(from->doc, to->doc)); });
}

// The one layer is passed to overlay as a single-entry layer list. The result is a new handle that
// the caller owns.
skelvane_document* skelvane_overlay(const skelvane_document* base, const skelvane_document* layer) {
    if (!base || !layer) return nullptr;
    return guarded<skelvane_document*>(nullptr, [&] { return newHandle(overlay(base->doc, {layer->doc})); });
}

}  // extern "C"
