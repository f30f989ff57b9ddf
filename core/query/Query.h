#pragma once
// Immutable selections over one document: every element in document order,
// optionally only those whose path matches a pattern, that pass a list of
// predicates, sorted by one property, reversed and cut to a number of
// results. Every builder returns a changed copy. Results point at the
// document's own elements and stay valid until the document next changes.
//
// The statistics, grouping and per-group aggregates (defined in
// core/query/Analytics.cpp) run the query and read properties at time 0.0.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Path.h"
#include "core/model/PathPattern.h"
#include "core/query/Pred.h"

namespace skelvane {

class Query {
public:
    // The aggregates of aggregateBy; other numbers give an empty map.
    enum class Agg : int { Sum = 0, Avg = 1, Min = 2, Max = 3, Count = 4 };

    // Made by Document::query.
    const Document* doc = nullptr;          // not owned; must outlive the query
    std::optional<PathPattern> pattern;     // absent: every element
    bool badPattern = false;                // a pattern text that did not parse: no results
    std::vector<Pred> preds;                // applied in this order
    std::optional<std::string> orderField;  // "type": the element's type name
    bool reversed = false;
    std::optional<size_t> maxResults;

    // ---- builders (copies) ----
    Query where(Pred p) const;  // an empty predicate is appended too
    // A predicate that calls `f` with the element; an empty `f` raises
    // std::bad_function_call when the query runs.
    Query where(std::function<bool(const Element&)> f) const;
    Query orderBy(std::string field) const;
    Query reverse() const;  // toggles, so two calls cancel
    Query limit(size_t n) const;

    // ---- results ----
    // The elements that match, stably sorted by the order key when an order
    // is set (present keys first; numbers by value, texts byte-wise),
    // reversed when asked, then cut to the limit.
    std::vector<const Element*> run() const;
    std::vector<const Element*> toList() const { return run(); }
    // The first result; without order or reverse found without a list.
    const Element* first() const;
    // Whether there is a result; stops at the first match.
    bool any() const;
    // The single element that matches, ignoring order, reverse and limit;
    // std::invalid_argument when none or more than one does.
    const Element& one() const;
    size_t count() const;
    std::vector<Path> paths() const;

    // ---- statistics over the number readings of a property ----
    // Each runs the query once; absent when no result has a number reading.
    std::optional<double> sum(const std::string& field) const;
    std::optional<double> avg(const std::string& field) const;
    std::optional<double> min(const std::string& field) const;       // first reading, then strictly less
    std::optional<double> max(const std::string& field) const;       // first reading, then strictly greater
    std::optional<double> variance(const std::string& field) const;  // population variance
    std::optional<double> stddev(const std::string& field) const;
    std::optional<double> median(const std::string& field) const;
    // Distinct scalar comparison keys of the property over the results.
    size_t nunique(const std::string& field) const;

    // ---- grouping ----
    // Results by the text of `field` ("type": the type name; missing: "");
    // std::invalid_argument when a result holds it without a text reading.
    std::map<std::string, std::vector<const Element*>> groupBy(std::string field) const;
    // An aggregate of `valueField` per key text of `keyField`.
    std::map<std::string, double> aggregateBy(const std::string& keyField, const std::string& valueField,
                                              Agg agg) const;
    // The same per composite key: the key texts joined by the byte 0x1F.
    std::map<std::string, double> aggregateBy(const std::vector<std::string>& keyFields,
                                              const std::string& valueField, Agg agg) const;

    // Whether `e` passes pattern and predicates.
    bool accepts(const Element& e) const {
        if (pattern && !pattern->matches(e.path)) return false;
        for (const Pred& p : preds)
            if (!passes(p, *doc, e)) return false;
        return true;
    }

private:
    // Calls visit(e) for every element that passes pattern and predicates,
    // in document order, until it returns false.
    template <class Visit>
    void scan(Visit&& visit) const {
        if (badPattern || !doc) return;
        for (const Element& e : doc->r().elements)
            if (accepts(e) && !visit(e)) return;
    }
    // Whether run() gives the matches in document order.
    bool inDocumentOrder() const noexcept { return !orderField && !reversed; }
};

}  // namespace skelvane
