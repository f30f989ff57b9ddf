// Connections and glob links of a document handle.

#include "core/capi/CData.h"
#include "core/model/PathPattern.h"

using namespace skelvane;
using namespace skelvane::capi;

namespace {

// A glob link target "<pattern>.<slot>" that can ever feed a slot: the
// pattern parses and the slot is a property name.
bool isUsableGlobTarget(std::string_view target) {
    // Splits the target into pattern and slot. Both parts must be valid for the glob link to be
    // accepted.
    const auto [pattern, slot] = splitTargetSpec(target);
    return Path::isNamedSegment(slot) && PathPattern::parse(pattern).has_value();
}

// Returns part(items[index]) from the given list of the document's representation. A null doc or
// an index past the end gives null, and any throw also gives null.
template <class List, class Part>
const char* endAt(const skelvane_document* doc, List Document::Rep::*list, size_t index, Part part) {
    if (!doc) return nullptr;
    return guarded<const char*>(nullptr, [&]() -> const char* {
        const auto& items = doc->doc.r().*list;
        return index < items.size() ? part(items[index]) : nullptr;
    });
}

}  // namespace

extern "C" {

size_t skelvane_document_connection_count(const skelvane_document* doc) {
    // Together with the glob link count, this gives the index range accepted by the accessors
    // below.
    return doc ? doc->doc.r().connections.size() : 0;
}

size_t skelvane_document_glob_link_count(const skelvane_document* doc) {
    return doc ? doc->doc.r().globLinks.size() : 0;
}

bool skelvane_document_connect(skelvane_document* doc, const char* from, const char* to) {
    if (!doc || !from || !to) return false;
    return guarded(false, [&] {
        // Parses directly because from is already known to be non-null.
        const std::optional<Path> source = Path::parse(from);
        if (!source) return false;
        const std::string_view target(to);
        if (target.find('*') != std::string_view::npos) {
            // A glob link whose source has no slot, or whose target cannot
            // match any slot, would be stored but never feed anything.
            if (!source->property || !isUsableGlobTarget(target)) return false;
            // The target is stored as text; the pattern is only parsed here to validate it.
            doc->doc.addGlobLink(*source, std::string(target));
            return true;
        }
        const std::optional<Path> input = Path::parse(target);
        // False when the target text is malformed or when connect refuses the pair.
        return input && doc->doc.connect(*source, *input);
    });
}

bool skelvane_document_disconnect(skelvane_document* doc, const char* to) {
    if (!doc) return false;
    return guarded(false, [&] {
        // A null target is handled by parsePath, which yields no path, so the result is false.
        const std::optional<Path> input = parsePath(to);
        return input && doc->doc.disconnect(*input);
    });
}

const char* skelvane_document_connection_source(const skelvane_document* doc, size_t index) {
    // Sources are written to text A and targets to text B, so the host can hold the source and
    // target of one entry at the same time until the next call that writes the same text on this
    // thread.
    return endAt(doc, &Document::Rep::connections, index,
                 [](const Connection& c) { return toTextA(c.from); });
}

const char* skelvane_document_connection_target(const skelvane_document* doc, size_t index) {
    return endAt(doc, &Document::Rep::connections, index, [](const Connection& c) { return toTextB(c.to); });
}

const char* skelvane_document_glob_link_source(const skelvane_document* doc, size_t index) {
    return endAt(doc, &Document::Rep::globLinks, index, [](const GlobLink& g) { return toTextA(g.source); });
}

const char* skelvane_document_glob_link_target(const skelvane_document* doc, size_t index) {
    return endAt(doc, &Document::Rep::globLinks, index,
                 [](const GlobLink& g) { return toTextB(g.targetSpec); });
}

const char* skelvane_element_incoming(const skelvane_document* doc, const char* slot) {
    if (!doc) return nullptr;
    return guarded<const char*>(nullptr, [&]() -> const char* {
        const std::optional<Path> input = parsePath(slot);
        if (!input) return nullptr;
        const std::optional<Path> source = doc->doc.findIncoming(*input);
        // The source goes into text A, so the next call that writes text A on this thread replaces
        // it.
        return source ? toTextA(*source) : nullptr;
    });
}

}  // extern "C"
