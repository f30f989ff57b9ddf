#pragma once
// A document's element paths and connections as lists of texts, for tests
// that compare them with expected lists.

#include <string>
#include <vector>

#include "core/model/Document.h"

namespace skelvane::test {

// The element paths in document order.
inline std::vector<std::string> elementPaths(const Document& d) {
    std::vector<std::string> out;
    out.reserve(d.r().elements.size());
    for (const Element& e : d.r().elements) out.push_back(e.path.str());
    return out;
}

// "<source slot> -> <input slot>" for each connection, in stored order.
inline std::vector<std::string> connections(const Document& d) {
    std::vector<std::string> out;
    out.reserve(d.r().connections.size());
    for (const Connection& c : d.r().connections) out.push_back(c.from.str() + " -> " + c.to.str());
    return out;
}

}  // namespace skelvane::test
