/*
 * Builds the stamped frames a server-driven UI channel sends to one client. prepareFrame and
 * prepareConnectFrame read the channel's state without changing it: they pick a diff or a
 * snapshot, place the stamp with stampFor and stampRoot, and serialize the result. commit then
 * installs the revision, the caller's document and the stamp. frame and connectFrame run these two
 * steps back to back.
 */
#include "platform/Sdui.h"

#include <utility>

#include "core/formats/CrateWriter.h"
#include "core/layering/Diff.h"

namespace skelvane {

namespace {

// The five keys stampRoot writes; they are also erased from the element's unset list, so no unset
// in a frame removes a stamp entry.
constexpr const char* kStampKeys[] = {"kind", "epoch", "rev", "base_rev", "count"};

using Stamp = SduiChannel::Stamp;

// Writes the stamp on `doc` (detaching it from other copies), adding the
// element when it is missing (as an override when `over`); a stamp key the
// element had unset is set instead.
void stampRoot(Document& doc, const Stamp& s, const std::string& epoch, bool over) {
    Element* e = doc.element(s.path);
    if (e == nullptr) {
        Element added;
        added.path = s.path;
        added.type = s.type;
        added.over = over;
        doc.add(std::move(added));
        // The element is looked up again after add, since the pointer must come from the document
        // as it is now; if it is still missing, no stamp is written.
        e = doc.element(s.path);
        if (e == nullptr) return;
    }
    e->metadata.insert_or_assign(std::string("kind"), std::string(s.kind));
    e->metadata.insert_or_assign(std::string("epoch"), epoch);
    e->metadata.insert_or_assign(std::string("rev"), std::to_string(s.rev));
    e->metadata.insert_or_assign(std::string("base_rev"), std::to_string(s.baseRev));
    e->metadata.insert_or_assign(std::string("count"), std::to_string(s.count));
    for (const char* key : kStampKeys) e->unsetMetadata.erase(key);
}

// count is every element in the document, not only the top-level ones. The type falls back to
// "column" when no element sits at `first`. For example, with rev_ 4, a diff gets rev 5 and
// baseRev 4.
Stamp stampFor(const Document& doc, const Path& first, const char* kind, uint64_t rev, uint64_t baseRev) {
    const Element* e = doc.element(first);
    return Stamp{first, e != nullptr ? e->type.str() : std::string("column"), kind, static_cast<int64_t>(rev),
                 static_cast<int64_t>(baseRev), static_cast<int64_t>(doc.r().elements.size())};
}

}  // namespace

// Elements are compared by position, so the same elements in another order count as a different
// structure and force a snapshot.
bool sameStructure(const Document& a, const Document& b) noexcept {
    const Document::Rep& ra = a.r();
    const Document::Rep& rb = b.r();
    if (ra.elements.size() != rb.elements.size() || ra.globLinks != rb.globLinks) return false;
    for (size_t i = 0; i < ra.elements.size(); ++i) {
        const Element& x = ra.elements[i];
        const Element& y = rb.elements[i];
        if (x.type != y.type || !(x.path == y.path)) return false;
    }
    return true;
}

SduiChannel::Frame SduiChannel::prepareFrame(const Document& doc, bool forceSnapshot) const {
    const std::optional<Path> first = doc.child(Path(), 0);
    // No top-level element: the revision stays at rev_ and the stamp is empty, so commit also
    // clears the last stamp.
    if (!first) return Frame{serializeBinary(doc, false), rev_, doc, std::nullopt};

    const uint64_t newRev = rev_ + 1;
    // A diff needs a previous document; with none (the first frame), the code falls through to a
    // snapshot.
    if (lastSent_ && !forceSnapshot && sameStructure(*lastSent_, doc)) {
        const Stamp stamp = stampFor(doc, *first, "diff", newRev, rev_);
        // The client's copy differs from lastSent only by the previous stamp,
        // which this stamp overwrites entry by entry; when the first element
        // did not change, an override of it carries the stamp.
        Document layer = diff(*lastSent_, doc);
        // The layer may lack the first element when it did not change, so the stamp is added as an
        // override there.
        stampRoot(layer, stamp, epoch_, true);
        return Frame{serializeBinary(layer, false), newRev, doc, stamp};
    }
    // A snapshot needs nothing before it, so its base_rev equals its own rev.
    const Stamp stamp = stampFor(doc, *first, "snapshot", newRev, newRev);
    Document snapshot = doc;  // shared until the stamp writes to it
    stampRoot(snapshot, stamp, epoch_, false);
    return Frame{serializeBinary(snapshot, false), newRev, doc, stamp};
}

SduiChannel::Frame SduiChannel::prepareConnectFrame(const Document& doc) const {
    const std::optional<Path> first = doc.child(Path(), 0);
    if (!first) return Frame{serializeBinary(doc, false), rev_, doc, std::nullopt};
    // The revision is not advanced: a reconnecting client gets the current revision again, which
    // is 0 before any frame.
    const Stamp stamp = stampFor(doc, *first, "snapshot", rev_, rev_);
    Document snapshot = doc;
    stampRoot(snapshot, stamp, epoch_, false);
    return Frame{serializeBinary(snapshot, false), rev_, doc, stamp};
}

void SduiChannel::commit(Frame&& frame) noexcept {
    rev_ = frame.rev;
    lastSent_ = std::move(frame.sent);
    lastStamp_ = std::move(frame.stamp);
}

std::optional<Document> SduiChannel::clientDocument() const {
    if (!lastSent_) return std::nullopt;
    Document held = *lastSent_;
    // The stored document has no stamp on it, so the copy is stamped again here, as a plain
    // element rather than an override.
    if (lastStamp_) stampRoot(held, *lastStamp_, epoch_, false);
    return held;
}

std::string SduiChannel::frame(const Document& doc, bool forceSnapshot) {
    Frame f = prepareFrame(doc, forceSnapshot);
    // The bytes are moved out before commit, which takes the rest of the frame.
    std::string bytes = std::move(f.bytes);
    commit(std::move(f));
    return bytes;
}

std::string SduiChannel::connectFrame(const Document& doc) {
    Frame f = prepareConnectFrame(doc);
    std::string bytes = std::move(f.bytes);
    commit(std::move(f));
    return bytes;
}

}  // namespace skelvane
