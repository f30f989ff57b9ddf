#include "core/query/Query.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/query/Readings.h"
#include "core/query/StableSort.h"

namespace skelvane {

Query Document::query(std::string_view pattern) const& {
    Query q;
    q.doc = this;
    if (!pattern.empty()) {
        q.pattern = PathPattern::parse(pattern);
        q.badPattern = !q.pattern;
    }
    return q;
}

Query Query::where(Pred p) const {
    Query q = *this;
    q.preds.push_back(std::move(p));
    return q;
}

Query Query::where(std::function<bool(const Element&)> f) const {
    return where(Pred{[f = std::move(f)](const Document&, const Element& e) { return f(e); }});
}

Query Query::orderBy(std::string field) const {
    Query q = *this;
    q.orderField = std::move(field);
    return q;
}

Query Query::reverse() const {
    Query q = *this;
    q.reversed = !q.reversed;
    return q;
}

Query Query::limit(size_t n) const {
    Query q = *this;
    q.maxResults = n;
    return q;
}

namespace {

// The sort key of one result: a number, a text or missing.
struct OrderKey {
    enum class Kind : uint8_t { Missing, Number, Text };
    Kind kind = Kind::Missing;
    double number = 0.0;
    std::string_view text;
};

// Whether key a comes before key b: present keys before missing ones,
// numbers by value, texts byte-wise; a number and a text are unordered.
bool keyBefore(const OrderKey& a, const OrderKey& b) noexcept {
    if (a.kind == OrderKey::Kind::Missing) return false;
    if (b.kind == OrderKey::Kind::Missing) return true;
    if (a.kind != b.kind) return false;
    return a.kind == OrderKey::Kind::Number ? a.number < b.number : a.text < b.text;
}

// Sorts `results` stably by the order key of property `field`. Each key is
// taken once; texts point into the elements, or into `owned` for keyframed
// values.
void sortByField(std::vector<const Element*>& results, const std::string& field) {
    const size_t n = results.size();
    std::vector<OrderKey> keys(n);
    std::vector<std::string> owned;
    owned.reserve(n);  // never grows: the views into it stay valid
    const bool byType = field == "type";
    Value scratch;
    for (size_t i = 0; i < n; ++i) {
        const Element& e = *results[i];
        OrderKey& k = keys[i];
        if (byType) {
            k.kind = OrderKey::Kind::Text;
            k.text = e.type;
            continue;
        }
        const Value* v = propAt(e, field, scratch);
        if (!v) continue;
        if (const std::string* s = strOf(*v)) {
            k.kind = OrderKey::Kind::Text;
            k.text = v == &scratch ? std::string_view(owned.emplace_back(*s)) : std::string_view(*s);
        } else if (const auto x = numOf(*v)) {
            k.kind = OrderKey::Kind::Number;
            k.number = *x;
        }
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    stableMergeSort(order, [&keys](size_t a, size_t b) { return keyBefore(keys[a], keys[b]); });
    std::vector<const Element*> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = results[order[i]];
    results = std::move(sorted);
}

}  // namespace

std::vector<const Element*> Query::run() const {
    std::vector<const Element*> out;
    if (maxResults && *maxResults == 0) return out;
    // In document order the limit can stop the scan itself.
    const size_t stopAt = inDocumentOrder() && maxResults ? *maxResults : size_t(-1);
    scan([&](const Element& e) {
        out.push_back(&e);
        return out.size() < stopAt;
    });
    if (orderField && !out.empty()) sortByField(out, *orderField);
    if (reversed) std::reverse(out.begin(), out.end());
    if (maxResults && *maxResults < out.size()) out.resize(*maxResults);
    return out;
}

const Element* Query::first() const {
    if (!inDocumentOrder()) {
        const std::vector<const Element*> all = run();
        return all.empty() ? nullptr : all.front();
    }
    if (maxResults && *maxResults == 0) return nullptr;
    const Element* found = nullptr;
    scan([&](const Element& e) {
        found = &e;
        return false;
    });
    return found;
}

bool Query::any() const {
    if (maxResults && *maxResults == 0) return false;
    bool found = false;
    scan([&](const Element&) {
        found = true;
        return false;
    });
    return found;
}

const Element& Query::one() const {
    const Element* found = nullptr;
    scan([&](const Element& e) {
        if (found) throw std::invalid_argument("Query::one(): more than one element matched");
        found = &e;
        return true;
    });
    if (!found) throw std::invalid_argument("Query::one(): no element matched");
    return *found;
}

size_t Query::count() const {
    // Order and reverse do not change how many results there are.
    const size_t cap = maxResults ? *maxResults : size_t(-1);
    size_t n = 0;
    if (cap == 0) return 0;
    scan([&](const Element&) { return ++n < cap; });
    return n;
}

std::vector<Path> Query::paths() const {
    const std::vector<const Element*> results = run();
    std::vector<Path> out;
    out.reserve(results.size());
    for (const Element* e : results) out.push_back(e->path);
    return out;
}

}  // namespace skelvane
