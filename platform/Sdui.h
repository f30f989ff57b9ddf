#pragma once
// The per-client producer of server-driven UI frames. The host hands the
// channel the current interface document whenever it changes and sends the
// returned bytes to the client (a binary crate, uncompressed). A snapshot
// frame carries the whole document; a diff frame carries the layer that
// turns what the client holds into the current document.
//
// The frame's stamp is five metadata entries, "kind" ("snapshot" or "diff"),
// "epoch", "rev", "base_rev" and "count" (the number of elements), on the
// element at the path of the document's first top-level element; in a diff
// that does not touch that element, an override of it is appended to carry
// them. A snapshot is sent when forced, when nothing was sent yet, or when
// the structure changed: the element paths and types in document order, or
// the glob links.
//
// The channel keeps exactly what the client holds after applying a frame:
// the document with the stamp on it. It holds the caller's document (a
// shared reference, no copy) and the stamp apart; as every frame rewrites all
// five stamp entries, with any unset of them dropped, a diff against the
// caller's previous document turns the client's copy into the current one.
// A document without top-level elements goes out as a plain crate with no
// stamp and no new revision, and the client then holds that document.
//
// Producing a frame and advancing the channel are separate steps: prepare*()
// computes the bytes and the state the channel takes once they are sent, and
// commit() installs that state without failing. A host that cannot deliver
// the bytes (or cannot copy them) drops the prepared frame and the channel
// stays where it was.

#include <cstdint>
#include <optional>
#include <string>

#include "core/model/Document.h"

namespace skelvane {

class SduiChannel {
public:
    explicit SduiChannel(std::string epoch) : epoch_(std::move(epoch)) {}

    // The stamp of a frame.
    struct Stamp {
        Path path;  // the document's first top-level element
        std::string type;
        const char* kind = "snapshot";
        int64_t rev = 0;
        int64_t baseRev = 0;
        int64_t count = 0;
    };

    // A frame ready to send, with the state the channel takes once it is.
    struct Frame {
        std::string bytes;
        uint64_t rev = 0;
        Document sent;                // the caller's document
        std::optional<Stamp> stamp;   // the stamp on it, when there is one
    };

    // The next frame for `doc`: a snapshot (when forced, first, or after a
    // structure change) or a diff; its revision is rev() + 1 unless the
    // document has no top-level elements.
    Frame prepareFrame(const Document& doc, bool forceSnapshot) const;
    // A snapshot at the current revision, for a client that (re)connects.
    Frame prepareConnectFrame(const Document& doc) const;
    // Takes the state of a prepared frame.
    void commit(Frame&& frame) noexcept;

    // prepare and commit in one.
    std::string frame(const Document& doc, bool forceSnapshot);
    std::string connectFrame(const Document& doc);

    const std::string& epoch() const noexcept { return epoch_; }
    uint64_t rev() const noexcept { return rev_; }
    // The document last framed, as the caller gave it; empty before the first frame.
    const std::optional<Document>& lastSent() const noexcept { return lastSent_; }
    // What the client holds after applying the frames: lastSent() with the
    // stamp on it (a copy); empty before the first frame.
    std::optional<Document> clientDocument() const;

private:
    std::string epoch_;
    uint64_t rev_ = 0;
    std::optional<Document> lastSent_;
    std::optional<Stamp> lastStamp_;
};

// Whether two documents have the same structure: equal element paths and
// types in document order, and equal glob links.
bool sameStructure(const Document& a, const Document& b) noexcept;

}  // namespace skelvane
