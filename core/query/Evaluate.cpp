#include "core/query/Evaluate.h"

#include <optional>
#include <utility>

#include "core/query/SlotReader.h"

namespace skelvane {

namespace {

// The outputs of everything that bakes nothing: missing elements, cycles and
// bakes nested too deep. Never written, so it is shared by every thread.
const ValueMap& emptyOutputs() {
    static const ValueMap kEmpty;
    return kEmpty;
}

// Property `name` of `e` at `time`, or null when `e` or the property is missing.
const Property* propertyOf(const Element* e, std::string_view name) {
    if (!e) return nullptr;
    auto it = e->properties.find(name);
    return it == e->properties.end() ? nullptr : &it->second;
}

}  // namespace

SkelvaneNode::~SkelvaneNode() = default;
std::string_view SkelvaneNode::kindName() const { return {}; }
std::vector<SlotDef> SkelvaneNode::inputs() const { return {}; }
std::vector<SlotDef> SkelvaneNode::outputs() const { return {}; }

SkelvaneNode* NodeRegistry::find(const std::string& type) const {
    if (nodes.empty()) return nullptr;
    auto it = nodes.find(type);
    return it == nodes.end() ? nullptr : it->second.get();
}

const ValueMap& Evaluator::bake(const Path& path) {
    // Node kinds ask for cached outputs far more often than they bake, so
    // the path is copied without its property part only when it has one.
    Path stripped;
    if (path.property) stripped = path.elementPath();
    const Path& key = path.property ? stripped : path;
    if (auto hit = cache.find(key); hit != cache.end()) return hit->second;
    if (inProgress.contains(key)) return emptyOutputs();
    const Element* e = doc->element(key);
    if (!e) return emptyOutputs();

    // Only a node kind can nest further bakes, so only a bound element is
    // subject to the depth bound.
    SkelvaneNode* node = registry->find(e->type);
    if (node && inProgress.size() >= kMaxBakeDepth) return emptyOutputs();

    // A node kind that throws leaves its path in the set: later bakes of
    // that element through this evaluator then give the empty map instead
    // of calling the failing kind again.
    auto mark = inProgress.insert(key).first;
    ValueMap outputs;
    if (node) {
        BakeContext ctx{this, e, {}};
        node->bake(ctx);
        outputs = std::move(ctx.outputs);
    }
    inProgress.erase(mark);
    return cache.try_emplace(key, std::move(outputs)).first->second;
}

Value Evaluator::outputValue(const Path& slot) {
    if (!slot.property) return Value();
    const ValueMap& outputs = bake(slot);
    if (auto it = outputs.find(*slot.property); it != outputs.end()) return it->second;
    const Property* p = propertyOf(doc->element(slot), *slot.property);
    return p ? p->resolve(time) : Value();
}

Value Evaluator::resolveInput(const Path& element, std::string_view name) {
    const Path slot = element.appendingProperty(name);
    if (std::optional<Path> source = doc->findIncoming(slot)) return outputValue(*source);
    const Element* e = doc->element(element);
    if (!e) return Value();
    if (const Property* p = propertyOf(e, name)) return p->resolve(time);
    if (SkelvaneNode* node = registry->find(e->type)) {
        for (SlotDef& def : node->inputs())
            if (def.name == name) return std::move(def.defaultValue);
    }
    return Value();
}

Value BakeContext::param(std::string_view name, Value fallback) const {
    const Property* p = propertyOf(element, name);
    return p ? p->resolve(evaluator->time) : fallback;
}

Value BakeContext::input(std::string_view name) const { return evaluator->resolveInput(element->path, name); }

// With no node kinds nothing has outputs, so the evaluator's resolveInput
// comes down to readSlot; it is read here without building an evaluator, its
// cache and its cycle set for one slot.
Value evaluate(const Document& doc, const Path& slot, double time) {
    if (!slot.property) return Value();
    return readSlot(doc, slot, doc.element(slot), time);
}

Value Document::eval(const Path& slot, double time) const { return evaluate(*this, slot, time); }

}  // namespace skelvane
