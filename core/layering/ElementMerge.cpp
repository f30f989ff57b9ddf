/*
 * Merges element entries: a layer element's changes over a target, or only what the target lacks.
 */
#include "core/layering/ElementMerge.h"

#include "core/util/SortedMapMerge.h"

namespace skelvane {

void mergeLayerElement(Element& t, const Element& e) {
    assignAll(t.properties, e.properties);
    assignAll(t.metadata, e.metadata);
    // Erased after the assigns, so a name that e both sets and unsets ends up absent.
    eraseSorted(t.properties, e.unsetProperties.begin(), e.unsetProperties.end());
    eraseSorted(t.metadata, e.unsetMetadata.begin(), e.unsetMetadata.end());
    if (!e.type.empty()) t.type = e.type;
}

void mergeMissing(Element& t, const Element& c) {
    addMissing(t.properties, c.properties);
    addMissing(t.metadata, c.metadata);
    if (t.type.empty()) t.type = c.type;
}

}  // namespace skelvane
