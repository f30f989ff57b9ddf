/*
 * joinOn hashes the keyed right results once, then scans the left results and marks every right
 * entry a left key reaches, so unmatched right entries can be emitted afterwards; joinByConnection
 * instead follows each result's incoming link for one slot.
 */
#include "core/query/Join.h"

#include <unordered_map>

#include "core/query/Readings.h"

namespace skelvane {

namespace {

// The scalarKey text of property `field` of `e`, when it has one.
std::optional<std::string> keyOf(const Element& e, const std::string& field, Value& scratch) {
    const Value* v = propAt(e, field, scratch);
    return v ? scalarKey(*v) : std::nullopt;
}

}  // namespace

JoinPairs joinOn(const Query& left, const std::string& leftField, const Query& right,
                 const std::string& rightField, JoinType kind) {
    // An unknown kind leaves all three flags as Inner sets them: no unmatched side kept and
    // matches paired; Anti keeps unmatched left results but pairs nothing.
    const bool keepLeft = kind == JoinType::Left || kind == JoinType::Full || kind == JoinType::Anti;
    const bool keepRight = kind == JoinType::Right || kind == JoinType::Full;
    const bool pairMatches = kind != JoinType::Anti;

    // The keyed right results in right order, and their positions by key.
    struct Entry {
        const Element* element;
        bool matched;
    };
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::vector<size_t>> byKey;
    Value scratch;
    for (const Element* r : right.toList()) {
        auto key = keyOf(*r, rightField, scratch);
        if (!key) continue;
        // The position is taken before push_back, so it indexes the new entry; equal keys collect
        // several positions in right order.
        byKey[std::move(*key)].push_back(entries.size());
        entries.push_back({r, false});
    }

    JoinPairs out;
    for (const Element* l : left.toList()) {
        const auto key = keyOf(*l, leftField, scratch);
        // A left result without a key takes the no-match branch, so Left, Full and Anti still
        // yield it with null.
        const auto it = key ? byKey.find(*key) : byKey.end();
        if (it == byKey.end()) {
            if (keepLeft) out.emplace_back(l, nullptr);
            continue;
        }
        // Each left result pairs with every right entry of its key: left keys [1, 2] against right
        // keys [1, 1] give (l1, r1), (l1, r2) and, under Left, (l2, null).
        for (size_t i : it->second) {
            entries[i].matched = true;
            if (pairMatches) out.emplace_back(l, entries[i].element);
        }
    }
    if (keepRight)
        for (const Entry& entry : entries)
            if (!entry.matched) out.emplace_back(nullptr, entry.element);
    return out;
}

JoinPairs joinByConnection(const Document& doc, const Query& q, const std::string& slot) {
    JoinPairs out;
    for (const Element* e : q.toList()) {
        const std::optional<Path> source = doc.findIncoming(e->path.appendingProperty(slot));
        if (!source) continue;
        // A source path whose element is missing is skipped rather than paired with null.
        if (const Element* s = doc.element(*source)) out.emplace_back(e, s);
    }
    return out;
}

}  // namespace skelvane
