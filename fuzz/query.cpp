// Fuzz target for queries over property values of every element type, shape
// and byte length: the comparison keys read in place must agree with the
// scalarKey texts, equality and ordering must be symmetric, an equality
// query must give exactly a plain filter, and sorting by a property must keep
// every result once (whatever mix of numbers, texts and NaN the keys hold)
// and put present keys in order when they are all numbers or all texts.

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/Document.h"
#include "core/query/Analytics.h"
#include "core/query/Query.h"
#include "core/query/Readings.h"

namespace {

using skelvane::Document;
using skelvane::DType;
using skelvane::Element;
using skelvane::Value;

[[noreturn]] void fail() { __builtin_trap(); }

inline void check(bool ok) {
    if (!ok) fail();
}

// Reads the fuzz input a byte at a time; zeros once it runs out.
struct Input {
    const uint8_t* p;
    size_t n;
    bool done() const { return n == 0; }
    uint8_t next() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

// A value of any element type code (15 names none), mostly scalar, with up to
// its full data taken from the input.
Value valueFrom(Input& in) {
    Value v;
    const uint8_t head = in.next();
    v.dtype = static_cast<DType>(head % 16);
    v.shape.clear();
    if (head & 0x10) v.shape.push_back(head & 0x20 ? 2 : 1);
    v.data.clear();
    if (v.dtype == DType::Str) {
        v.strings.clear();
        const size_t count = head & 0x40 ? 0 : 1 + (head >> 7);
        for (size_t i = 0; i < count; ++i) v.strings.push_back(std::string(in.next() % 4, char('a' + in.next() % 3)));
        return v;
    }
    const size_t want = skelvane::dtypeSize(v.dtype) * (v.shape.empty() ? 1 : v.shape[0]);
    const size_t have = head & 0x40 ? want / 2 : want;  // sometimes short
    for (size_t i = 0; i < have; ++i) v.data.push_back(in.next());
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace skelvane;
    Input in{data, size};
    Document doc;
    std::vector<Value> values;
    for (int i = 0; i < 48 && !in.done(); ++i) {
        values.push_back(valueFrom(in));
        std::string name = "/e";
        name += std::to_string(i);
        ElementHandle h = doc.append(Path(name), i % 2 ? "A" : "B");
        h.set("k", values.back());
    }
    if (values.empty()) return 0;

    // Keys in place against their texts; equality and ordering symmetric.
    for (const Value& a : values) {
        const auto ka = scalarKey(a);
        check(ScalarKeyView::of(a).present() == ka.has_value());
        for (const Value& b : values) {
            const auto kb = scalarKey(b);
            if (ka && kb) check((ScalarKeyView::of(a) == ScalarKeyView::of(b)) == (*ka == *kb));
            check(valuesEqual(a, b) == valuesEqual(b, a));
            check((valuesCompare(a, b) < 0) == (valuesCompare(b, a) > 0));
        }
    }

    for (const Element& e : doc.r().elements) (void)keyAt(e, "k");

    // An equality query is a plain filter of the elements.
    const Value& probe = values[in.next() % values.size()];
    std::vector<const Element*> expected;
    for (const Element& e : doc.r().elements)
        if (valuesEqual(e.properties.at("k").value, probe)) expected.push_back(&e);
    const Query eq = doc.query().where(FieldRef{"k"}.eq(probe));
    check(eq.run() == expected);
    check(eq.count() == expected.size());
    check(eq.any() == !expected.empty());
    check(eq.where(!FieldRef{"k"}.ne(probe)).run() == expected);

    // Sorting keeps every element once; reversing reverses it exactly.
    const std::vector<const Element*> sorted = doc.query().orderBy("k").run();
    std::vector<const Element*> reversed = doc.query().orderBy("k").reverse().run();
    std::reverse(reversed.begin(), reversed.end());
    check(sorted == reversed);
    std::vector<const Element*> a = sorted, b;
    for (const Element& e : doc.r().elements) b.push_back(&e);
    std::sort(a.begin(), a.end());
    check(a == b);

    // With only number keys (no NaN) or only text keys, present keys come in
    // order and missing ones last.
    bool numbers = false, texts = false, nan = false, missingSeen = false, ordered = true;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const Value& v = sorted[i]->properties.at("k").value;
        const bool isText = strOf(v) != nullptr;
        const auto reading = numOf(v);  // none for texts
        const bool isNumber = reading.has_value();
        const double x = reading.value_or(0.0);
        texts |= isText;
        numbers |= isNumber;
        nan |= isNumber && std::isnan(x);
        const bool missing = !isText && !isNumber;
        if (!missing && missingSeen) ordered = false;
        missingSeen |= missing;
        if (i == 0 || missing) continue;
        const Value& prev = sorted[i - 1]->properties.at("k").value;
        if (isText && strOf(prev) && *strOf(v) < *strOf(prev)) ordered = false;
        if (isNumber && numOf(prev) && x < numOf(prev).value_or(0.0)) ordered = false;
    }
    if (!(numbers && texts) && !nan) check(ordered);

    // A chain of combinations, one per input byte left (it may be thousands
    // deep): the query keeps exactly the elements the combinations, worked
    // out one step at a time, keep.
    {
        std::vector<uint8_t> keep(doc.r().elements.size(), 1);
        Pred chain;  // empty: keeps every element
        bool first = true;
        while (!in.done()) {
            const uint8_t b = in.next();
            const Value& v = values[b % values.size()];
            const Pred leaf = FieldRef{"k"}.eq(v);
            const int op = (b >> 6) % 3;
            for (size_t i = 0; i < keep.size(); ++i) {
                const bool l = valuesEqual(doc.r().elements[i].properties.at("k").value, v);
                // An empty chain counts as true under && and ||, as false under !.
                keep[i] = op == 0 ? (keep[i] && l) : op == 1 ? (keep[i] || l) : (!first && !keep[i]);
            }
            chain = op == 0 ? (chain && leaf) : op == 1 ? (chain || leaf) : !chain;
            first = false;
        }
        std::vector<const Element*> kept;
        for (size_t i = 0; i < keep.size(); ++i)
            if (keep[i]) kept.push_back(&doc.r().elements[i]);
        check(doc.query().where(chain).run() == kept);
    }

    // Statistics and grouping run on any values without failing.
    const Query all = doc.query();
    check(all.median("k").has_value() == all.sum("k").has_value());
    (void)all.variance("k");
    (void)all.nunique("k");
    (void)all.aggregateBy(std::vector<std::string>{"type", "k"}, "k", Query::Agg::Avg);
    check(all.limit(in.next()).count() <= values.size());
    return 0;
}
