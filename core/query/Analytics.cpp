// Statistics, grouping and per-group aggregates of Query, and the readings
// they take of each result.

#include "core/query/Analytics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "core/query/Query.h"
#include "core/query/Readings.h"

namespace skelvane {

// numOf reads v here, while scratch, which propAt is given, is still alive.
std::optional<double> numAt(const Element& e, std::string_view field) {
    Value scratch;
    const Value* v = propAt(e, field, scratch);
    return v ? numOf(*v) : std::nullopt;
}

std::string keyAt(const Element& e, std::string_view field) {
    // "type" always means the element's type, never a property of that name.
    if (field == "type") return e.type;
    Value scratch;
    const Value* v = propAt(e, field, scratch);
    // A missing property gives empty text, the same key as an empty string value.
    if (!v) return {};
    if (const std::string* s = strOf(*v)) return *s;
    // Exact integers print as plain digits: float 3.0 gives "3" and int -2 gives "-2".
    if (const auto n = integerOf(*v)) {
        // The largest uint64 has 20 digits, so a sign and the digits fit in 24 bytes.
        char buf[24];  // a sign and 20 digits
        char* p = buf;
        if (n->first) *p++ = '-';
        return std::string(buf, std::to_chars(p, buf + sizeof buf, n->second).ptr);
    }
    // Arrays give empty text.
    if (!v->shape.empty()) return {};
    const auto x = numOf(*v);
    if (!x) return {};
    // "%f" of the largest double is 316 bytes long.
    char buf[400];
    // %f gives six decimals; trailing zeros and then a bare point are stripped. 2.5 gives
    // "2.500000", then "2.5"; 1e-7 gives "0.000000", then "0". Texts without a point, such as
    // "inf", are kept whole.
    const int len = std::snprintf(buf, sizeof buf, "%f", *x);
    std::string text(buf, size_t(std::clamp(len, 0, int(sizeof buf) - 1)));
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string compositeKeyAt(const Element& e, const std::vector<std::string>& fields) {
    std::string key;
    for (size_t i = 0; i < fields.size(); ++i) {
        // The unit separator 0x1F joins the parts: "x" and "y" give "x\x1Fy", and no fields give
        // "".
        if (i != 0) key += '\x1F';
        key += keyAt(e, fields[i]);
    }
    return key;
}

namespace {

// Calls f(x) for the number reading x of `field` of every result of `q` that
// has one, in result order.
template <class F>
void eachNumber(const Query& q, const std::string& field, F&& f) {
    // Results without a number reading are skipped, not counted as 0.
    for (const Element* e : q.run())
        if (const auto x = numAt(*e, field)) f(*x);
}

std::vector<double> numbersOf(const Query& q, const std::string& field) {
    std::vector<double> xs;
    eachNumber(q, field, [&](double x) { xs.push_back(x); });
    return xs;
}

// The first reading, then each later one for which replaces(x, best) holds.
template <class Replaces>
std::optional<double> extreme(const Query& q, const std::string& field, Replaces replaces) {
    std::optional<double> best;
    eachNumber(q, field, [&](double x) {
        // Comparisons with NaN are false, so a NaN read first stays best and a later NaN never
        // replaces it.
        if (!best || replaces(x, *best)) best = x;
    });
    return best;
}

// The per-key state of aggregateBy.
struct Accumulator {
    double value = 0.0;
    size_t count = 0;
};

// aggregateBy over the key texts that keyOf gives each result.
template <class KeyOf>
std::map<std::string, double> aggregate(const Query& q, const std::string& valueField, Query::Agg agg,
                                        KeyOf keyOf) {
    std::map<std::string, double> out;
    const int code = static_cast<int>(agg);
    // Only the five known aggregate numbers give results; any other gives an empty map.
    if (code < 0 || code > 4) return out;
    std::map<std::string, Accumulator> acc;
    for (const Element* e : q.run()) {
        std::string key = keyOf(*e);
        // Count counts every result of the group, whether or not it has a value reading.
        if (agg == Query::Agg::Count) {
            acc[std::move(key)].value += 1.0;
            continue;
        }
        const auto x = numAt(*e, valueField);
        if (!x) {
            // Under Sum, a group whose results have no readings still appears, with 0. Under Min,
            // Max and Avg such a group is left out, so Avg never divides by a count of 0.
            if (agg == Query::Agg::Sum) acc.try_emplace(std::move(key));
            continue;
        }
        const auto [it, fresh] = acc.try_emplace(std::move(key));
        Accumulator& a = it->second;
        switch (agg) {
            case Query::Agg::Min:
                // fresh marks the group's first reading, which sets the value whatever it is.
                if (fresh || *x < a.value) a.value = *x;
                break;
            case Query::Agg::Max:
                if (fresh || *x > a.value) a.value = *x;
                break;
            default:  // Sum, Avg
                a.value += *x;
                ++a.count;
                break;
        }
    }
    // acc and out share the key order, so each hint at the end inserts in constant time.
    for (auto& [key, a] : acc)
        out.emplace_hint(out.end(), key, agg == Query::Agg::Avg ? a.value / double(a.count) : a.value);
    return out;
}

}  // namespace

std::optional<double> Query::sum(const std::string& field) const {
    std::optional<double> total;
    // Empty when no result has a reading; otherwise the running total starts from 0.
    eachNumber(*this, field, [&](double x) { total = total.value_or(0.0) + x; });
    return total;
}

std::optional<double> Query::avg(const std::string& field) const {
    double total = 0.0;
    size_t n = 0;
    eachNumber(*this, field, [&](double x) {
        total += x;
        ++n;
    });
    if (n == 0) return std::nullopt;
    return total / double(n);
}

std::optional<double> Query::min(const std::string& field) const {
    return extreme(*this, field, [](double x, double best) { return x < best; });
}

std::optional<double> Query::max(const std::string& field) const {
    return extreme(*this, field, [](double x, double best) { return x > best; });
}

// Population variance, dividing by n: readings {1, 3} have mean 2 and squares 2, so 1.
std::optional<double> Query::variance(const std::string& field) const {
    const std::vector<double> xs = numbersOf(*this, field);
    if (xs.empty()) return std::nullopt;
    const double n = double(xs.size());
    double total = 0.0;
    for (double x : xs) total += x;
    const double mean = total / n;
    double squares = 0.0;
    for (double x : xs) squares += (x - mean) * (x - mean);
    return squares / n;
}

std::optional<double> Query::stddev(const std::string& field) const {
    const auto v = variance(field);
    if (!v) return std::nullopt;
    return std::sqrt(*v);
}

std::optional<double> Query::median(const std::string& field) const {
    std::vector<double> xs = numbersOf(*this, field);
    if (xs.empty()) return std::nullopt;
    // NaNs sort last, all alike: a strict weak order even with NaNs.
    std::sort(xs.begin(), xs.end(),
              [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); });
    const size_t n = xs.size();
    // Odd counts take the middle; even counts average the two middle ones, so {4, 1, 3, 2} sorts
    // to 1 2 3 4 and gives 2.5.
    if (n % 2 == 1) return xs[n / 2];
    return (xs[n / 2] + xs[n / 2 - 1]) * 0.5;
}

size_t Query::nunique(const std::string& field) const {
    std::unordered_set<std::string> keys;
    Value scratch;
    for (const Element* e : run()) {
        const Value* v = propAt(*e, field, scratch);
        if (!v) continue;
        // scalarKey makes int 3 and float 3.0 one value; arrays and missing properties are not
        // counted.
        if (auto k = scalarKey(*v)) keys.insert(std::move(*k));
    }
    return keys.size();
}

std::map<std::string, std::vector<const Element*>> Query::groupBy(std::string field) const {
    std::map<std::string, std::vector<const Element*>> groups;
    // "type" groups by element type without reading a property.
    const bool byType = field == "type";
    Value scratch;
    for (const Element* e : run()) {
        if (byType) {
            groups[e->type].push_back(e);
            continue;
        }
        const Value* v = propAt(*e, field, scratch);
        if (!v) {
            // Results lacking the property share the "" group.
            groups[std::string()].push_back(e);
            continue;
        }
        const std::string* s = strOf(*v);
        // The throw abandons the groups built so far; nothing is returned.
        if (!s) throw std::invalid_argument("Query::groupBy(): '" + field + "' is not a string property");
        groups[*s].push_back(e);
    }
    return groups;
}

std::map<std::string, double> Query::aggregateBy(const std::string& keyField, const std::string& valueField,
                                                 Agg agg) const {
    // Keys come from keyAt, so a result lacking the key field falls in the "" group.
    return aggregate(*this, valueField, agg, [&](const Element& e) { return keyAt(e, keyField); });
}

std::map<std::string, double> Query::aggregateBy(const std::vector<std::string>& keyFields,
                                                 const std::string& valueField, Agg agg) const {
    // One composite key per result, joined from the fields in their given order.
    return aggregate(*this, valueField, agg, [&](const Element& e) { return compositeKeyAt(e, keyFields); });
}

}  // namespace skelvane
