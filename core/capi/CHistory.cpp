// The event log: a document's revisions by offset, with compaction of old
// ones. Offsets compacted away make at and since fail (NULL); the host
// compares the offset with skelvane_eventlog_earliest_offset to tell why.

#include "core/capi/CData.h"
#include "core/capi/CResults.h"
#include "core/layering/EventLog.h"

// The handle owns its EventLog directly; freeing the handle frees the log.
struct skelvane_eventlog {
    skelvane::EventLog log;
};

using namespace skelvane;
using namespace skelvane::capi;

extern "C" {

skelvane_eventlog* skelvane_eventlog_new(const skelvane_document* doc) {
    if (!doc) return nullptr;
    // The log starts from the given document's state, and a null doc gives no log.
    return guarded<skelvane_eventlog*>(nullptr,
                                       [&] { return new (std::nothrow) skelvane_eventlog{EventLog(doc->doc)}; });
}

void skelvane_eventlog_free(skelvane_eventlog* log) { delete log; }

size_t skelvane_eventlog_commit(skelvane_eventlog* log, const skelvane_document* doc) {
    if (!log || !doc) return 0;
    // Returns commit's result as size_t. Null arguments or a throw give 0, which the host cannot
    // tell apart from a real result of 0.
    return guarded<size_t>(0, [&] { return static_cast<size_t>(log->log.commit(doc->doc)); });
}

skelvane_document* skelvane_eventlog_head(const skelvane_eventlog* log) {
    if (!log) return nullptr;
    // The head is copied into a new handle, which the caller must free with
    // skelvane_document_free.
    return guarded<skelvane_document*>(nullptr, [&] { return newHandle(Document(log->log.head)); });
}

skelvane_document* skelvane_eventlog_at(const skelvane_eventlog* log, size_t offset) {
    if (!log) return nullptr;
    return guarded<skelvane_document*>(nullptr, [&] { return newHandle(log->log.at(offset)); });
}

skelvane_doclist* skelvane_eventlog_since(const skelvane_eventlog* log, size_t offset) {
    if (!log) return nullptr;
    return guarded<skelvane_doclist*>(nullptr, [&] {
        std::vector<Document> layers = log->log.since(offset);
        // The layers are moved into the list rather than copied.
        return buildList<skelvane_doclist>([&](skelvane_doclist& l) { l.documents = std::move(layers); });
    });
}

size_t skelvane_eventlog_head_offset(const skelvane_eventlog* log) {
    return log ? static_cast<size_t>(log->log.headOffset()) : 0;
}

size_t skelvane_eventlog_earliest_offset(const skelvane_eventlog* log) {
    return log ? static_cast<size_t>(log->log.earliestOffset()) : 0;
}

// The layer count is the number of deltas the log currently holds, which compaction can reduce.
size_t skelvane_eventlog_layer_count(const skelvane_eventlog* log) { return log ? log->log.deltas.size() : 0; }

void skelvane_eventlog_compact(skelvane_eventlog* log, size_t keep) {
    if (!log) return;
    guarded(false, [&] {
        // The keep value goes to compact unchanged, and any throw from it is swallowed.
        log->log.compact(keep);
        return true;
    });
}

}  // extern "C"
