#pragma once
// The node evaluator: bakes the outputs of elements whose type is bound to a
// node kind, caches them per element, guards against cycles and resolves an
// input slot along the connection or glob link that feeds it. With no node
// kinds it reduces to the one-hop evaluation evaluate(doc, slot, time), the
// value a property slot holds at a time (Document::eval).
//
// Node kinds are supplied by host programs, which subclass SkelvaneNode: the
// order of its virtual functions is part of the library's binary interface
// and must not change.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Path.h"
#include "core/model/Value.h"

namespace skelvane {

// Values by name (output or property name), in byte order of the names.
using ValueMap = std::map<std::string, Value, std::less<>>;

// One declared input slot of a node kind.
struct SlotDef {
    std::string name;    // the slot (property) name
    uint64_t flags = 0;  // the node kind's own; the evaluator never reads it
    Value defaultValue;  // what the input reads when it is neither fed nor set
};

struct BakeContext;

// A node kind: bakes the outputs of every element whose type name a registry
// binds to it. The libraries define none.
class SkelvaneNode {
public:
    virtual ~SkelvaneNode();
    // A name for the node kind (for the host's own listings); not called by
    // the libraries. Empty unless overridden.
    virtual std::string_view kindName() const;
    // The declared input slots; an input that is neither fed nor set reads
    // the default of the first slot of its name. Empty unless overridden.
    virtual std::vector<SlotDef> inputs() const;
    // The outputs the kind writes (for the host's own listings); not called
    // by the libraries. Empty unless overridden.
    virtual std::vector<SlotDef> outputs() const;
    // Writes the element's outputs into ctx.outputs. An exception passes to
    // whoever asked for the bake.
    virtual void bake(BakeContext& ctx) = 0;
};

// Element type name -> node kind (a null entry binds nothing).
struct NodeRegistry {
    std::map<std::string, std::unique_ptr<SkelvaneNode>> nodes;

    // The node kind bound to `type`, or null.
    SkelvaneNode* find(const std::string& type) const;
};

// Evaluation of one document at one time. The document and the registry are
// referred to, not copied: they must outlive the evaluator and must not
// change while it is in use. An element is baked at most once per evaluator.
// One evaluator serves one thread at a time.
struct Evaluator {
    // Baking nests once per node kind that reads an input fed by another
    // baked element, so a long chain of such elements would exhaust the
    // stack. A bake this many levels below a top-level one is refused like a
    // cycle: the asking input sees the element's properties only.
    static constexpr std::size_t kMaxBakeDepth = 256;

    const Document* doc;
    const NodeRegistry* registry;
    double time;
    std::map<Path, ValueMap> cache;  // element path -> baked outputs
    std::set<Path> inProgress;       // element paths being baked (cycle guard)

    Evaluator(const Document& d, const NodeRegistry& r, double t) : doc(&d), registry(&r), time(t) {}

    // The outputs of the element at the element part of `path`, baked on
    // first request. Missing elements, elements being baked further up (a
    // cycle) and bakes nested too deep give an empty map that is not cached.
    // The reference lives as long as the evaluator.
    const ValueMap& bake(const Path& path);
    // What the output slot `slot` provides: the baked output of that name,
    // else the element's property at the time, else float32 0.0.
    Value outputValue(const Path& slot);
    // What flows into input `name` of the element at `element`: the source
    // feeding the slot (connection, else first matching glob link), else
    // the element's own property, else the node kind's declared default,
    // else float32 0.0.
    Value resolveInput(const Path& element, std::string_view name);
};

// What a node kind sees while baking one element.
struct BakeContext {
    Evaluator* evaluator;
    const Element* element;
    ValueMap outputs;  // filled by the node kind

    double time() const { return evaluator->time; }
    // The element's own property `name` at the time (connections are not
    // followed), or `fallback` when it has none.
    Value param(std::string_view name, Value fallback) const;
    // The value flowing into input `name` of the element.
    Value input(std::string_view name) const;
};

// The value of property slot `slot` at `time`, one connection hop deep: the
// source property that a connection or glob link feeds into the slot (float
// 32 0.0 when that is missing), else the slot's own property, else float32
// 0.0. The source's own inputs are not followed. Safe on several threads
// over a document that does not change.
Value evaluate(const Document& doc, const Path& slot, double time);

}  // namespace skelvane
