// The layer algebra over document handles: three-way merge, the conflicts of
// two layers, element moves between two documents and compaction.

#include "core/capi/CData.h"
#include "core/capi/CResults.h"
#include "core/layering/Conflicts.h"
#include "core/layering/Merge.h"

using namespace skelvane;
using namespace skelvane::capi;

extern "C" {

// Both outputs are reset before any check, so every early return leaves clean false and no
// conflicts list. That includes null inputs and a failure inside guarded.
skelvane_document* skelvane_merge(const skelvane_document* base, const skelvane_document* ours,
                                  const skelvane_document* theirs, bool* clean, skelvane_findings** conflicts) {
    if (clean) *clean = false;
    if (conflicts) *conflicts = nullptr;
    if (!base || !ours || !theirs) return nullptr;
    return guarded<skelvane_document*>(nullptr, [&]() -> skelvane_document* {
        MergeResult result = merge(base->doc, ours->doc, theirs->doc);
        // A merge that does not succeed gives null and leaves clean false. Its conflicts become a
        // findings list only when the caller passed somewhere to put them.
        if (!result.ok) {
            if (conflicts) *conflicts = makeFindings(result.conflicts, &Conflict::what);
            return nullptr;
        }
        skelvane_document* merged = newHandle(std::move(result.merged));
        // clean becomes true only here, and only when the merged document could also be put in a
        // handle.
        if (clean) *clean = merged != nullptr;
        return merged;
    });
}

skelvane_findings* skelvane_conflicts(const skelvane_document* a, const skelvane_document* b) {
    if (!a || !b) return nullptr;
    return guarded<skelvane_findings*>(nullptr, [&] { return makeFindings(conflicts(a->doc, b->doc), &Conflict::what); });
}

// Each move fills one row of three parallel vectors, so ids, from and to share an index and stay
// the same length. The two paths are stored as strings.
skelvane_moves* skelvane_renames(const skelvane_document* a, const skelvane_document* b) {
    if (!a || !b) return nullptr;
    return guarded<skelvane_moves*>(nullptr, [&] {
        const std::vector<Move> moves = renames(a->doc, b->doc);
        return buildList<skelvane_moves>([&](skelvane_moves& list) {
            list.ids.reserve(moves.size());
            list.from.reserve(moves.size());
            list.to.reserve(moves.size());
            for (const Move& m : moves) {
                list.ids.push_back(m.id);
                list.from.push_back(m.from.str());
                list.to.push_back(m.to.str());
            }
        });
    });
}

skelvane_doclist* skelvane_compact(const skelvane_document* base, const skelvane_document* const* layers,
                                   size_t count, size_t keep, skelvane_document** newBase) {
    // newBase is cleared before any return, so a failed call never leaves a stale handle in it.
    if (newBase) *newBase = nullptr;
    if (!base) return nullptr;
    return guarded<skelvane_doclist*>(nullptr, [&]() -> skelvane_doclist* {
        std::vector<Document> stack;
        if (layers) {
            stack.reserve(count);
            // Null entries in layers are skipped, so the stack can be shorter than count. A null
            // layers array compacts base with no layers at all.
            for (size_t i = 0; i < count; ++i)
                if (layers[i]) stack.push_back(layers[i]->doc);  // shared, not copied
        }
        Compacted result = compact(base->doc, stack, keep);
        // The compacted layers move into the list, so only result.base is still used after this
        // point.
        skelvane_doclist* list = buildList<skelvane_doclist>(
            [&](skelvane_doclist& l) { l.documents = std::move(result.layers); });
        // Without a newBase out parameter the caller gets the layer list alone, and the compacted
        // base is dropped.
        if (!list || !newBase) return list;
        *newBase = newHandle(std::move(result.base));
        if (*newBase) return list;
        delete list;  // a failed call keeps nothing
        return nullptr;
    });
}

}  // extern "C"
