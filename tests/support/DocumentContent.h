#pragma once
// Comparing what two documents hold, for tests of the layer algebra: the
// elements by path (type name, properties compared exactly, metadata), the
// child order under every parent, the connections (which source feeds each
// input slot) and the glob links in order. Document order across different
// parents, element ids, override flags, unset lists and layer edits are left
// out.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/layering/SameProperty.h"
#include "core/model/Document.h"

namespace skelvane::test {

namespace detail {

inline std::string elementDifference(const Element& x, const Element& y) {
    const std::string at = x.path.str();
    if (x.type != y.type) return at + ": type '" + x.type + "' vs '" + y.type + "'";
    if (x.metadata != y.metadata) return at + ": metadata";
    if (x.properties.size() != y.properties.size()) return at + ": property count";
    for (const auto& [name, prop] : x.properties) {
        const auto it = y.properties.find(name);
        if (it == y.properties.end()) return at + ": property '" + name + "' missing";
        if (!sameProperty(prop, it->second)) return at + ": property '" + name + "' differs";
    }
    return {};
}

inline std::map<std::string, std::string> feeds(const Document& d) {
    std::map<std::string, std::string> m;
    for (const Connection& c : d.r().connections) m[c.to.str()] = c.from.str();
    return m;
}

inline std::string joined(const std::vector<Path>& paths) {
    std::string s;
    for (const Path& p : paths) s += p.str() + " ";
    return s;
}

}  // namespace detail

// The first difference found between the contents of a and b, or empty.
inline std::string contentDifference(const Document& a, const Document& b) {
    const auto& ae = a.r().elements;
    const auto& be = b.r().elements;
    if (ae.size() != be.size())
        return "element count " + std::to_string(ae.size()) + " vs " + std::to_string(be.size());
    std::set<Path> parents{Path()};
    for (const Element& x : ae) {
        const Element* y = b.element(x.path);
        if (!y) return x.path.str() + ": missing in the second";
        if (std::string d = detail::elementDifference(x, *y); !d.empty()) return d;
        if (auto p = x.path.parent()) parents.insert(*p);
    }
    for (const Path& p : parents) {
        const std::vector<Path> ca = a.children(p);
        const std::vector<Path> cb = b.children(p);
        if (ca != cb) return "children of " + p.str() + ": " + detail::joined(ca) + "vs " + detail::joined(cb);
    }
    if (detail::feeds(a) != detail::feeds(b)) return "connections";
    if (a.r().globLinks != b.r().globLinks) return "glob links";
    return {};
}

// `d` with its dangling connections and glob links pruned.
inline Document pruned(Document d) {
    d.pruneDanglingConnections();
    return d;
}

}  // namespace skelvane::test
