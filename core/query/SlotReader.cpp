#include "core/query/SlotReader.h"

#include <optional>

namespace skelvane {

namespace {

// Property `name` of `e` at `time`; float32 0.0 when `e` or the property is missing.
Value ownProperty(const Element* e, std::string_view name, double time) {
    if (!e) return Value();
    auto it = e->properties.find(name);
    return it == e->properties.end() ? Value() : it->second.resolve(time);
}

}  // namespace

Value readSlot(const Document& doc, const Path& slot, const Element* element, double time) {
    // A fed slot takes its source's property, even when that is missing:
    // the slot's own value is then not consulted.
    if (std::optional<Path> source = doc.findIncoming(slot)) {
        if (!source->property) return Value();
        return ownProperty(doc.element(*source), *source->property, time);
    }
    return slot.property ? ownProperty(element, *slot.property, time) : Value();
}

void SlotReader::markFedElements() {
    const Document::Rep& rep = doc_.r();
    if (!linked_ || !rep.globLinks.empty() || !fed_.empty()) return;
    fed_.assign(rep.elements.size(), 0);
    for (const Connection& c : rep.connections)
        if (const Element* target = doc_.element(c.to)) fed_[static_cast<size_t>(target - rep.elements.data())] = 1;
}

bool SlotReader::mayBeFed(const Element* element) const {
    if (!linked_) return false;
    if (fed_.empty() || !element) return true;
    return fed_[static_cast<size_t>(element - doc_.r().elements.data())] != 0;
}

Value SlotReader::read(const Path& path, const Element* element, std::string_view name) {
    if (!mayBeFed(element)) return ownProperty(element, name, time_);
    if (slot_.segments != path.segments) slot_.segments = path.segments;
    // Most reads of a run ask for the same slot name: keep its block then.
    if (!slot_.property || *slot_.property != name) slot_.property = name;
    return readSlot(doc_, slot_, element, time_);
}

}  // namespace skelvane
