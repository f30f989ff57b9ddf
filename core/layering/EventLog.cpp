#include "core/layering/EventLog.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/layering/Diff.h"
#include "core/layering/Merge.h"
#include "core/layering/Overlay.h"

namespace skelvane {

EventLog::EventLog(Document initial) : base(initial), head(std::move(initial)) {}

namespace {

// The layer that turns both `head`, which holds dangling connections or glob
// links, and `head` pruned into `doc`. at() replays a delta onto the
// document overlay() gave for the offset before, which is pruned, except
// where that offset is the base itself, which is kept as it was given.
Document deltaFromDangling(const Document& head, const Document& doc) {
    Document pruned = head;
    pruned.pruneDanglingConnections();
    Document delta = diff(pruned, doc);
    // Dangling connections of the head that doc drops, where doc holds the
    // input element (they would come alive again otherwise).
    // Gathered, then sorted and merged into the delta's sorted list once.
    std::unordered_set<Path> fed;
    for (const Connection& c : doc.r().connections) fed.insert(c.to);
    std::vector<Path> cut;
    for (const Connection& c : head.r().connections)
        if ((!head.has(c.from) || !head.has(c.to)) && doc.has(c.to) && !fed.contains(c.to)) cut.push_back(c.to);
    if (!cut.empty()) {
        std::sort(cut.begin(), cut.end());
        cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
        std::vector<Path>& deletions = delta.w().connectionDeletions;
        std::vector<Path> all;
        all.reserve(deletions.size() + cut.size());
        std::set_union(std::make_move_iterator(deletions.begin()), std::make_move_iterator(deletions.end()),
                       std::make_move_iterator(cut.begin()), std::make_move_iterator(cut.end()),
                       std::back_inserter(all));
        deletions = std::move(all);
    }
    // Dangling glob links: the delta states doc's list whole.
    bool looseLink = false;
    for (const GlobLink& g : head.r().globLinks) looseLink = looseLink || !head.has(g.source);
    if (looseLink && !replacesGlobLinks(delta)) {
        std::vector<GlobLink>& links = delta.w().globLinks;
        links.assign(1, globLinksReplacedMark());
        links.insert(links.end(), doc.r().globLinks.begin(), doc.r().globLinks.end());
    }
    return delta;
}

}  // namespace

uint64_t EventLog::commit(const Document& doc) {
    deltas.push_back(hasDanglingEnds(head) ? deltaFromDangling(head, doc) : diff(head, doc));
    head = doc;
    return headOffset();
}

std::vector<Document> EventLog::since(uint64_t k) const {
    if (k < baseOffset) throw std::out_of_range("EventLog::since: offset below earliest retained (consumer must re-snapshot)");
    const size_t from = static_cast<size_t>(std::min<uint64_t>(k - baseOffset, deltas.size()));
    return {deltas.begin() + static_cast<std::ptrdiff_t>(from), deltas.end()};
}

Document EventLog::at(uint64_t k) const {
    if (k < baseOffset) throw std::out_of_range("EventLog::at: offset below earliest retained (compacted away)");
    const size_t m = static_cast<size_t>(std::min<uint64_t>(k - baseOffset, deltas.size()));
    return overlayEach(base, deltas.data(), m);
}

void EventLog::compact(uint64_t keep) {
    if (keep >= deltas.size()) return;
    const uint64_t folded = deltas.size() - keep;
    Compacted c = skelvane::compact(base, deltas, keep);
    base = std::move(c.base);
    deltas = std::move(c.layers);
    baseOffset += folded;
}

}  // namespace skelvane
