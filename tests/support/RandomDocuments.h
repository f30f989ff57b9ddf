#pragma once
// Small random documents, and random edits of them, for property tests of
// the layer algebra. Paths come from a few names, so documents overlap a
// lot; they include what readers and bundles can make besides edits
// through the API: elements whose parent is missing, an element at the root
// path, elements stored before their parent, empty type names, NaN and
// negative-zero values, keyframes with NaN times and handles, dangling
// connections and glob links. Element paths are unique within a document.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Document.h"

namespace skelvane::test {

class RandomDocuments {
public:
    explicit RandomDocuments(uint64_t seed) : rng_(seed) {}

    Document document() {
        std::vector<Element> elements;
        std::set<Path> taken;
        const int n = pick(12);
        for (int i = 0; i < n; ++i) addElement(elements, taken);
        if (pick(8) == 0) addElement(elements, taken, Path());
        std::shuffle(elements.begin(), elements.end(), rng_);
        Document d = build(elements);
        for (int i = pick(5); i > 0; --i) d.connect(slot(elements, "out"), slot(elements, "in"));
        for (int i = pick(3); i > 0; --i) d.addGlobLink(slot(elements, "out"), globTarget());
        return d;
    }

    // A random edit of `a`: elements dropped, changed, added and moved,
    // connections and glob links dropped, rewired and added.
    Document edited(const Document& a) {
        std::vector<Element> elements;
        std::set<Path> taken;
        for (const Element& x : a.r().elements) {
            if (pick(5) == 0) continue;
            Element y = x;
            if (pick(4) == 0) y.type = typeName();
            if (pick(3) == 0) y.properties.insert_or_assign(propertyName(), property());
            if (pick(4) == 0 && !y.properties.empty()) y.properties.erase(y.properties.begin()->first);
            if (pick(4) == 0) y.metadata.insert_or_assign(metadataKey(), metadataValue());
            if (pick(4) == 0 && !y.metadata.empty()) y.metadata.erase(y.metadata.begin()->first);
            taken.insert(y.path);
            elements.push_back(std::move(y));
        }
        for (int i = pick(4); i > 0; --i) addElement(elements, taken);
        for (int i = pick(3); i > 0 && elements.size() > 1; --i)
            std::swap(elements[pick(static_cast<int>(elements.size()))],
                      elements[pick(static_cast<int>(elements.size()))]);
        Document b = build(elements);
        for (const Connection& c : a.r().connections) {
            if (pick(4) == 0) continue;
            b.connect(pick(4) == 0 ? slot(elements, "out") : c.from, c.to);
        }
        for (int i = pick(3); i > 0; --i) b.connect(slot(elements, "out"), slot(elements, "in"));
        for (const GlobLink& g : a.r().globLinks)
            if (pick(3) != 0) b.addGlobLink(g.source, g.targetSpec);
        if (pick(3) == 0) b.addGlobLink(slot(elements, "out"), globTarget());
        return b;
    }

private:
    int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    template <size_t N>
    const char* oneOf(const char* const (&names)[N]) {
        return names[pick(static_cast<int>(N))];
    }

    Path randomPath() {
        static const char* const kNames[] = {"a", "b", "c", "[0]", "[1]"};
        std::vector<std::string> segments;
        for (int depth = 1 + pick(3); depth > 0; --depth) segments.emplace_back(oneOf(kNames));
        return Path(std::move(segments), std::nullopt);
    }

    std::string typeName() {
        static const char* const kTypes[] = {"", "T", "U"};
        return oneOf(kTypes);
    }
    std::string propertyName() {
        static const char* const kNames[] = {"p", "q", "r"};
        return oneOf(kNames);
    }
    std::string metadataKey() {
        static const char* const kKeys[] = {"k", "m"};
        return oneOf(kKeys);
    }
    std::string metadataValue() {
        static const char* const kValues[] = {"x", "y", ""};
        return oneOf(kValues);
    }

    Value value() {
        switch (pick(7)) {
            case 0: return Value(0.0f);
            case 1: return Value(-0.0f);
            case 2: return Value(std::numeric_limits<float>::quiet_NaN());
            case 3: return Value(static_cast<float>(pick(3)));
            case 4: return Value(std::string(pick(2) ? "s" : "t"));
            case 5: return Value(int64_t{pick(3)});
            default: return Value(1.0f, static_cast<float>(pick(2)));
        }
    }

    double time() {
        switch (pick(4)) {
            case 0: return std::numeric_limits<double>::quiet_NaN();
            case 1: return -0.0;
            default: return static_cast<double>(pick(3));
        }
    }

    Property property() {
        Property p;
        p.value = value();
        if (pick(3) == 0) {
            TimeSamples s;
            for (int i = pick(3); i > 0; --i) {
                // Pushed directly: a reader can hold times that set() refuses.
                Keyframe k;
                k.time = time();
                k.value = value();
                k.interp = static_cast<Interp>(pick(3));
                k.handle = static_cast<HandleType>(pick(4));
                if (pick(2) == 0) k.left = {{time(), time()}};
                s.keyframes.push_back(std::move(k));
            }
            p.samples = std::move(s);
        }
        if (pick(4) == 0) p.typeName = "vec2f";
        return p;
    }

    void addElement(std::vector<Element>& elements, std::set<Path>& taken, std::optional<Path> at = {}) {
        Element e;
        e.path = at ? *at : randomPath();
        if (!taken.insert(e.path).second) return;
        e.type = typeName();
        e.over = pick(6) == 0;
        for (int i = pick(3); i > 0; --i) e.properties.insert_or_assign(propertyName(), property());
        for (int i = pick(3); i > 0; --i) e.metadata.insert_or_assign(metadataKey(), metadataValue());
        elements.push_back(std::move(e));
        // Mostly with the parents in place, so that documents look like trees.
        if (!at && pick(3) != 0) {
            for (auto p = elements.back().path.parent(); p && !p->isRoot(); p = p->parent()) {
                if (taken.contains(*p)) continue;
                Element parent;
                parent.path = *p;
                parent.type = typeName();
                taken.insert(*p);
                elements.push_back(std::move(parent));
            }
        }
    }

    static Document build(const std::vector<Element>& elements) {
        Document d;
        for (const Element& e : elements) d.insert(e);
        return d;
    }

    // A slot of a random element, or now and then of a missing one.
    Path slot(const std::vector<Element>& elements, const char* name) {
        if (elements.empty() || pick(6) == 0) return randomPath().appendingProperty(name);
        return elements[pick(static_cast<int>(elements.size()))].path.appendingProperty(name);
    }

    std::string globTarget() {
        static const char* const kTargets[] = {"/*.in", "/a/*.in", "/**.x"};
        return oneOf(kTargets);
    }

    std::mt19937_64 rng_;
};

}  // namespace skelvane::test
