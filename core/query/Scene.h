#pragma once
// Scene snapshots: every element of a document at one time, with its world
// matrix, visibility, property values and baked node outputs.

#include <string>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Path.h"
#include "core/query/Evaluate.h"
#include "core/query/Transform.h"

namespace skelvane {

struct EvaluatedElement {
    Path path;
    std::string type;
    Affine world;      // computeWorldMatrix of the path
    bool visible = true;  // isVisible of the path
    ValueMap values;   // every own property at the time (connections not followed)
    ValueMap outputs;  // the element's baked outputs
};

struct Scene {
    double time = 0.0;
    std::vector<EvaluatedElement> elements;  // document order
};

// The snapshot of `doc` at `time`. One evaluator over `registry` bakes the
// outputs of the whole snapshot, so an output baked for one element while
// baking another is reused. World matrices and visibility are read one
// connection hop deep and never from node outputs. An exception thrown by a
// node kind passes to the caller.
Scene evaluate(const Document& doc, const NodeRegistry& registry, double time);

}  // namespace skelvane
