#pragma once
// Reads of property slots one connection hop deep, the evaluation with no
// node kinds: what Document::eval gives, for code that reads several slots
// of many elements (transforms, visibility).

#include <cstdint>
#include <memory>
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

// The glob links of a document indexed by slot name and by the literal
// part of their patterns, so that finding the one that feeds a slot tests
// only the links whose pattern could match it, not every link.
class GlobLinkIndex {
public:
    explicit GlobLinkIndex(const Document& doc);
    ~GlobLinkIndex();
    GlobLinkIndex(const GlobLinkIndex&) = delete;
    GlobLinkIndex& operator=(const GlobLinkIndex&) = delete;

    // The source of the first glob link, in order of adding, whose slot is
    // `name` and whose pattern matches the element path made of the first
    // `count` segments of `path`, whose pathHash is `hash`; null when none
    // does (Document::findIncoming's answer when no connection feeds the
    // slot).
    const Path* source(const Path& path, size_t count, uint64_t hash, std::string_view name) const;

private:
    struct Slot;
    std::vector<Path> sources_;  // by link order
    std::vector<std::unique_ptr<Slot>> slots_;
    struct Names;
    std::unique_ptr<Names> names_;
};

// readSlot for several slots in a row, without building a slot path when
// the document has no connections or glob links. Glob links are indexed
// once, at the first read that needs them.
class SlotReader {
public:
    SlotReader(const Document& doc, double time)
        : doc_(doc), time_(time), linked_(!doc.r().connections.empty() || !doc.r().globLinks.empty()) {}

    // Whether a slot of a path without an element may still be fed (the
    // document has connections or glob links): reads of such paths then need
    // the path itself.
    bool linked() const noexcept { return linked_; }

    // Marks, once, the elements that a connection feeds; when the document
    // also has no glob links, reads of every other element then skip the
    // search for a source. For readers that go over many elements.
    void markFedElements();

    // Slot `name` of the element at `path` (its property part ignored);
    // `element` is what doc.element(path) gives.
    Value read(const Path& path, const Element* element, std::string_view name);

    // Slot `name` of the path made of the first `count` segments of `path`,
    // which no element holds; `hash` is that path's pathHash. The path is
    // only built when a connection feeds a slot of it, so a walk over the
    // missing ancestors of a deep path stays linear.
    Value readMissing(const Path& path, size_t count, uint64_t hash, std::string_view name);

private:
    bool mayBeFed(const Element* element) const;
    // The fed value of the slot, or the element's own property.
    // (`path`, `count`, `hash` as for GlobLinkIndex::source.)
    Value readLinked(const Path& path, size_t count, uint64_t hash, const Element* element, std::string_view name);

    const Document& doc_;
    double time_;
    bool linked_;
    Path slot_;                  // scratch slot path, reused from read to read
    std::vector<uint8_t> fed_;   // by element position; empty: not marked
    std::unique_ptr<GlobLinkIndex> globs_;  // made at the first read that needs it
    // pathHash of the element part of every connection's input, sorted:
    // made at the first readMissing().
    std::vector<uint64_t> fedHashes_;
    bool fedHashesMade_ = false;
};

}  // namespace skelvane
