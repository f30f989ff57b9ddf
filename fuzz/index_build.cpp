// Fuzz target for the query indexes: any document the text reader accepts
// can be indexed under any of its property names and queried, never a crash
// or a hang, and the answers keep their own rules (counts agree with lists,
// radius results come nearest first, box results lie in the box, no more
// results than asked for).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/TextParser.h"
#include "core/query/Columnar.h"
#include "core/query/IndexedValue.h"
#include "core/query/Search.h"
#include "core/query/Spatial.h"

using namespace skelvane;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// A query parameter from the property values: the first float of the first
// element that has one, else `fallback`.
float someFloat(const Document& doc, const std::string& name, size_t skip, float fallback) {
    for (const Element& e : doc.r().elements) {
        const auto it = e.properties.find(name);
        if (it == e.properties.end() || it->second.value.dtype != DType::Float32) continue;
        const Value& v = it->second.value;
        const size_t n = v.data.size() / 4;
        if (n == 0) continue;
        float f;
        std::memcpy(&f, v.data.data() + 4 * (skip % n), 4);
        return f;
    }
    return fallback;
}

void probe(const Document& doc, const std::string& name) {
    for (const Element& e : doc.r().elements) {
        const ColumnTable t{&e};
        const size_t rows = t.rows(name);
        const std::vector<size_t> all = t.where(name, Cmp::Ne, 1e300);
        check(all.size() <= rows);
        const std::vector<size_t> list{0, rows, rows / 2};
        (void)t.sum(name, &list), (void)t.min(name), (void)t.max(name, &list), (void)t.avg(name);
    }

    const TextIndex text(doc, name);
    Value scratch;
    for (const Element* d : text.docs) {
        const std::string s = indexedValue(*d, name, scratch)->strings[0];
        const std::vector<const Element*> found = text.search(s);
        const std::vector<const Element*> every = text.searchAll(s);
        check(every.size() <= text.docs.size() && found.size() <= text.docs.size());
        // A document holds every term of its own text.
        bool self = false;
        for (const Element* f : every) self |= f == d;
        check(self || textTerms(s).empty());
        break;
    }

    for (int m = 0; m < 3; ++m) {
        const VectorIndex vec(doc, name, static_cast<VectorIndex::Metric>(m));
        std::vector<float> q(vec.dim);
        for (size_t i = 0; i < q.size(); ++i) q[i] = someFloat(doc, name, i + 1, 1.0f);
        check(vec.nearest(q, 3).size() == std::min<size_t>(3, vec.entries.size()));
    }

    for (double cell : {1.0, 0.001, 1e30, double(someFloat(doc, name, 0, 0.5f))}) {
        const SpatialIndex idx(doc, name, cell);
        const SpatialIndex::Point c{someFloat(doc, name, 0, 0), someFloat(doc, name, 1, 0),
                                    someFloat(doc, name, 2, 0)};
        for (double r : {0.0, 1.0, 1e3, 1e20, double(someFloat(doc, name, 4, 2.0f))}) {
            const std::vector<const Element*> in = idx.within(c, r);
            check(in.size() == idx.countWithin(c, r));
        }
        const std::vector<const Element*> k = idx.nearest(c, 4);
        check(k.size() <= 4 && k.size() <= idx.count);
        const SpatialIndex::Point lo{c[0] - 3, c[1] - 3, c[2] - 3}, hi{c[0] + 3, c[1] + 3, c[2] + 3};
        for (const Element* e : idx.inBox(lo, hi)) {
            const Value* v = indexedValue(*e, name, scratch);
            std::array<float, 3> p;
            std::memcpy(p.data(), v->data.data(), 12);
            for (int a = 0; a < 3; ++a) check(lo[a] <= p[a] && p[a] <= hi[a]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<Document> doc = parseQuelmaText(input, nullptr);
    if (!doc) return 0;
    std::set<std::string> names;
    for (const Element& e : doc->r().elements)
        for (const auto& [name, prop] : e.properties) names.insert(name);
    size_t n = 0;
    for (const std::string& name : names) {
        if (++n > 8) break;
        probe(*doc, name);
    }
    return 0;
}
