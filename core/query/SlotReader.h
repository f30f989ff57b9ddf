#pragma once
// Reads of property slots one connection hop deep, the evaluation with no
// node kinds: what Document::eval gives, for code that reads several slots
// of many elements (transforms, visibility).

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Path.h"
#include "core/model/Value.h"

namespace skelvane {

// The value of `slot` (a path with a property part) at `time`: the source
// property that a connection or glob link feeds into it (float32 0.0 when
// that is missing), else the slot's own property, else float32 0.0.
// `element` is what doc.element(slot) gives.
Value readSlot(const Document& doc, const Path& slot, const Element* element, double time);

// readSlot for several slots in a row, without building a slot path when
// the document has no connections or glob links.
class SlotReader {
public:
    SlotReader(const Document& doc, double time)
        : doc_(doc), time_(time), linked_(!doc.r().connections.empty() || !doc.r().globLinks.empty()) {}

    // Marks, once, the elements that a connection feeds; when the document
    // also has no glob links, reads of every other element then skip the
    // search for a source. For readers that go over many elements.
    void markFedElements();

    // Slot `name` of the element at `path` (its property part ignored);
    // `element` is what doc.element(path) gives.
    Value read(const Path& path, const Element* element, std::string_view name);

private:
    bool mayBeFed(const Element* element) const;

    const Document& doc_;
    double time_;
    bool linked_;
    Path slot_;                  // scratch slot path, reused from read to read
    std::vector<uint8_t> fed_;   // by element position; empty: not marked
};

}  // namespace skelvane
