// Result lists: the builders the producing functions use, and the C item,
// release and make functions. Item functions bound each index by the vector
// they read and give 0, null or 0.0 for a null list or an index out of range.

#include "core/capi/CResults.h"

#include "core/capi/CData.h"

using namespace skelvane;
using namespace skelvane::capi;

namespace {

// Item i of `items`, or `none` when the list is null or i is out of range.
template <class List, class Items, class R>
R itemOr(const List* list, Items List::*items, size_t i, R none) noexcept {
    // The member pointer lets one function serve every list type. The static_cast turns the stored
    // item into R, for example a stored index into the uint64_t the C side returns.
    if (!list || i >= (list->*items).size()) return none;
    return static_cast<R>((list->*items)[i]);
}

// The text i of `texts` for the C side; null when out of range.
template <class List>
const char* textAt(const List* list, std::vector<std::string> List::*texts, size_t i) noexcept {
    // The returned pointer belongs to the list. It stays valid only while the list is alive and
    // unchanged, and freeing the list invalidates it.
    if (!list || i >= (list->*texts).size()) return nullptr;
    return (list->*texts)[i].c_str();
}

// Text i of one side of a pair list, null when that side is missing.
const char* pairSide(const std::vector<std::string>& texts, const std::vector<bool>& present,
                     size_t i) noexcept {
    // The presence flag is checked as well as the text. A missing side is stored as an empty
    // string, and the flag makes it read as null rather than as an empty path.
    if (i >= texts.size() || i >= present.size() || !present[i]) return nullptr;
    return texts[i].c_str();
}

// A null element gives an empty text, which is why makePairs records presence separately.
std::string pathText(const Element* e) {
    return e ? e->path.str() : std::string();
}

}  // namespace

namespace skelvane::capi {

// Each element's path is read without a null check, so every entry must be non-null.
skelvane_paths* makePaths(const std::vector<const Element*>& elements) noexcept {
    return buildList<skelvane_paths>([&](skelvane_paths& list) {
        list.texts.reserve(elements.size());
        for (const Element* e : elements) list.texts.push_back(e->path.str());
    });
}

skelvane_paths* makePaths(const std::vector<Path>& paths) noexcept {
    return buildList<skelvane_paths>([&](skelvane_paths& list) {
        list.texts.reserve(paths.size());
        for (const Path& p : paths) list.texts.push_back(p.str());
    });
}

// Four parallel vectors hold one slot per pair, so count, left and right all index the same row.
// The flags keep null sides apart from real paths.
skelvane_pairs* makePairs(const std::vector<std::pair<const Element*, const Element*>>& pairs) noexcept {
    return buildList<skelvane_pairs>([&](skelvane_pairs& list) {
        list.left.reserve(pairs.size());
        list.right.reserve(pairs.size());
        list.hasLeft.reserve(pairs.size());
        list.hasRight.reserve(pairs.size());
        for (const auto& [l, r] : pairs) {
            list.hasLeft.push_back(l != nullptr);
            list.hasRight.push_back(r != nullptr);
            list.left.push_back(pathText(l));
            list.right.push_back(pathText(r));
        }
    });
}

// Groups come out in the map's sorted key order, and members keep the order of each group's
// vector. keys[i] belongs with members[i].
skelvane_groups* makeGroups(const std::map<std::string, std::vector<const Element*>>& groups) noexcept {
    return buildList<skelvane_groups>([&](skelvane_groups& list) {
        list.keys.reserve(groups.size());
        list.members.reserve(groups.size());
        for (const auto& [key, elements] : groups) {
            std::vector<std::string> paths;
            paths.reserve(elements.size());
            for (const Element* e : elements) paths.push_back(e->path.str());
            list.keys.push_back(key);
            list.members.push_back(std::move(paths));
        }
    });
}

// Rows follow the map's sorted key order, and keys[i] belongs with values[i]. For example, rows
// {b: 2, a: 1} give keys a, b and values 1, 2.
skelvane_agg* makeAgg(const std::map<std::string, double>& rows) noexcept {
    return buildList<skelvane_agg>([&](skelvane_agg& list) {
        list.keys.reserve(rows.size());
        list.values.reserve(rows.size());
        for (const auto& [key, value] : rows) {
            list.keys.push_back(key);
            list.values.push_back(value);
        }
    });
}

// Each size_t row is copied into the list's values, the same storage that skelvane_indices_new
// fills from uint64_t.
skelvane_indices* makeIndices(const std::vector<size_t>& rows) noexcept {
    return buildList<skelvane_indices>(
        [&](skelvane_indices& list) { list.values.assign(rows.begin(), rows.end()); });
}

}  // namespace skelvane::capi

extern "C" {

// ---- paths -------------------------------------------------------------------

size_t skelvane_paths_count(const skelvane_paths* list) { return list ? list->texts.size() : 0; }
// Paths are indexed from 0 up to skelvane_paths_count. Any other index gives null.
const char* skelvane_paths_at(const skelvane_paths* list, size_t i) {
    return textAt(list, &skelvane_paths::texts, i);
}
// This free and the others below accept null, since delete on null does nothing.
void skelvane_paths_free(skelvane_paths* list) { delete list; }

// ---- pairs -------------------------------------------------------------------

size_t skelvane_pairs_count(const skelvane_pairs* list) { return list ? list->left.size() : 0; }
// A pair whose left element was null gives null here, not an empty text.
const char* skelvane_pairs_left(const skelvane_pairs* list, size_t i) {
    return list ? pairSide(list->left, list->hasLeft, i) : nullptr;
}
const char* skelvane_pairs_right(const skelvane_pairs* list, size_t i) {
    return list ? pairSide(list->right, list->hasRight, i) : nullptr;
}
void skelvane_pairs_free(skelvane_pairs* list) { delete list; }

// ---- groups ------------------------------------------------------------------

size_t skelvane_groups_count(const skelvane_groups* list) { return list ? list->keys.size() : 0; }
const char* skelvane_groups_key(const skelvane_groups* list, size_t i) {
    return textAt(list, &skelvane_groups::keys, i);
}
// An out-of-range group has size 0, so looping over its members does nothing.
size_t skelvane_groups_size(const skelvane_groups* list, size_t i) {
    if (!list || i >= list->members.size()) return 0;
    return list->members[i].size();
}
// Both indices are checked: i against the groups, and j against that group's members.
const char* skelvane_groups_member(const skelvane_groups* list, size_t i, size_t j) {
    if (!list || i >= list->members.size() || j >= list->members[i].size()) return nullptr;
    return list->members[i][j].c_str();
}
void skelvane_groups_free(skelvane_groups* list) { delete list; }

// ---- aggregates --------------------------------------------------------------

size_t skelvane_agg_count(const skelvane_agg* list) { return list ? list->keys.size() : 0; }
const char* skelvane_agg_key(const skelvane_agg* list, size_t i) { return textAt(list, &skelvane_agg::keys, i); }
// 0.0 is also a real aggregate value. Only a comparison of i with skelvane_agg_count tells an
// out-of-range index from a true zero.
double skelvane_agg_value(const skelvane_agg* list, size_t i) {
    return itemOr(list, &skelvane_agg::values, i, 0.0);
}
void skelvane_agg_free(skelvane_agg* list) { delete list; }

// ---- indices -----------------------------------------------------------------

skelvane_indices* skelvane_indices_new(const uint64_t* values, size_t count) {
    // A null values array gives an empty list rather than null, whatever count says.
    return buildList<skelvane_indices>([&](skelvane_indices& list) {
        if (!values) return;
        // A count no vector can hold fails before the end pointer is formed.
        if (count > list.values.max_size()) throw std::bad_alloc();
        // count items are read from values, so the caller's array must hold at least that many.
        list.values.assign(values, values + count);
    });
}
size_t skelvane_indices_count(const skelvane_indices* list) { return list ? list->values.size() : 0; }
// An out-of-range index reads 0, which is also a valid stored index.
uint64_t skelvane_indices_at(const skelvane_indices* list, size_t i) {
    return itemOr(list, &skelvane_indices::values, i, uint64_t{0});
}
void skelvane_indices_free(skelvane_indices* list) { delete list; }

// ---- findings ----------------------------------------------------------------

size_t skelvane_findings_count(const skelvane_findings* list) { return list ? list->paths.size() : 0; }
// Paths and details are read at the same index; skelvane_findings_count counts the paths.
const char* skelvane_findings_path(const skelvane_findings* list, size_t i) {
    return textAt(list, &skelvane_findings::paths, i);
}
const char* skelvane_findings_detail(const skelvane_findings* list, size_t i) {
    return textAt(list, &skelvane_findings::details, i);
}
void skelvane_findings_free(skelvane_findings* list) { delete list; }

// ---- moves -------------------------------------------------------------------

size_t skelvane_moves_count(const skelvane_moves* list) { return list ? list->ids.size() : 0; }
// Id 0 is also what an out-of-range index gives, so the caller must check the index against
// skelvane_moves_count.
uint64_t skelvane_moves_id(const skelvane_moves* list, size_t i) {
    return itemOr(list, &skelvane_moves::ids, i, uint64_t{0});
}
const char* skelvane_moves_from(const skelvane_moves* list, size_t i) {
    return textAt(list, &skelvane_moves::from, i);
}
const char* skelvane_moves_to(const skelvane_moves* list, size_t i) { return textAt(list, &skelvane_moves::to, i); }
void skelvane_moves_free(skelvane_moves* list) { delete list; }

// ---- documents ---------------------------------------------------------------

size_t skelvane_doclist_count(const skelvane_doclist* list) { return list ? list->documents.size() : 0; }
// The list keeps item i, and the handle wraps a Document constructed from it. The same i can be
// taken again, and the list still needs skelvane_doclist_free.
skelvane_document* skelvane_doclist_take(const skelvane_doclist* list, size_t i) {
    if (!list || i >= list->documents.size()) return nullptr;
    return guarded<skelvane_document*>(nullptr, [&] { return newHandle(Document(list->documents[i])); });
}
void skelvane_doclist_free(skelvane_doclist* list) { delete list; }

}  // extern "C"
