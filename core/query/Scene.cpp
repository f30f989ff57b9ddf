// Compiled with -ffp-contract=off (see cmake/Sources.cmake), like Transform.cpp.

#include "core/query/Scene.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/query/SlotReader.h"
#include "core/query/TransformRead.h"

namespace skelvane {

namespace {

// World matrices and visibility of the elements of one document at one time,
// each computed once from its parent's. The world matrix of a path is the
// product W(parent) * L(path), formed in the same order as
// computeWorldMatrix forms it along the whole chain, so the memoised matrix
// has the same bits; visibility is "parent visible and not hidden itself".
class Frames {
public:
    Frames(const Document& doc, double time)
        : doc_(doc), time_(time), reader_(doc, time), frames_(doc.r().elements.size()) {
        reader_.markFedElements();
        findParents();
    }

    struct Frame {
        Affine world;
        bool visible = true;
        bool done = false;
    };

    // The frame of `e`, which must be the element that doc.element(e.path)
    // gives. Ancestors not yet computed are computed first, without
    // recursion: documents from outside may nest deeply.
    const Frame& of(const Element& e) {
        Frame& f = at(e);
        if (f.done) return f;
        pending_.clear();
        pending_.push_back(&e);
        while (!pending_.empty()) {
            const Element& top = *pending_.back();
            if (top.path.segments.size() <= 1) {
                settle(top, nullptr);
                continue;
            }
            const uint32_t parentAt = parents_[position(top)];
            const Element* parent = parentAt == kNoParent ? nullptr : &doc_.r().elements[parentAt];
            if (!parent) {
                // A path without an element between the element and the
                // top: take the whole chain as the per-path functions do.
                Frame& slow = at(top);
                slow.world = computeWorldMatrix(doc_, top.path, time_);
                slow.visible = isVisible(doc_, top.path, time_);
                slow.done = true;
                pending_.pop_back();
            } else if (at(*parent).done) {
                settle(top, &at(*parent));
            } else {
                pending_.push_back(parent);
            }
        }
        return f;
    }

private:
    static constexpr uint32_t kNoParent = ~uint32_t{0};

    size_t position(const Element& e) const { return static_cast<size_t>(&e - doc_.r().elements.data()); }
    Frame& at(const Element& e) { return frames_[position(e)]; }

    // parents_[i]: the position of doc.element(parent path) for element i,
    // or kNoParent when no element has that path. Each element that the
    // path index holds hands its position to the children listed under its
    // path, so no parent path is built or hashed per child.
    void findParents() {
        const Document::Rep& rep = doc_.r();
        parents_.assign(rep.elements.size(), kNoParent);
        for (size_t i = 0; i < rep.elements.size(); ++i) {
            const PathView path = PathView::elementOf(rep.elements[i].path);
            const uint32_t* indexed = rep.index.find(rep.elements, path);
            if (!indexed || *indexed != i) continue;  // shadowed: its path reads another element
            if (const ChildIndex::List* children = rep.children.find(path))
                for (const uint64_t child : *children) parents_[child] = static_cast<uint32_t>(i);
        }
    }

    // Computes the frame of the element on top of the pending list from its
    // parent's (null: the element is top-level, or the root itself) and pops it.
    void settle(const Element& e, const Frame* parent) {
        Frame& f = at(e);
        if (e.path.segments.empty()) {
            f.world = makeIdentityAffine();  // "/": no chain at all
            f.visible = true;
        } else {
            f.world = transform::worldStep(parent ? parent->world : makeIdentityAffine(), reader_, e.path, &e);
            f.visible = (!parent || parent->visible) && !transform::hidesItself(reader_, e.path, &e);
        }
        f.done = true;
        pending_.pop_back();
    }

    const Document& doc_;
    double time_;
    SlotReader reader_;
    std::vector<Frame> frames_;  // by element position
    std::vector<const Element*> pending_;
    std::vector<uint32_t> parents_;  // by element position
};

}  // namespace

Scene evaluate(const Document& doc, const NodeRegistry& registry, double time) {
    Scene scene;
    scene.time = time;
    Evaluator evaluator(doc, registry, time);
    Frames frames(doc, time);
    const std::vector<Element>& elements = doc.r().elements;
    scene.elements.reserve(elements.size());
    for (const Element& e : elements) {
        EvaluatedElement out;
        out.path = e.path;
        out.type = e.type;
        // An element whose path another element also has is shadowed: its
        // path reads the indexed one's properties.
        const Element* indexed = doc.element(e.path);
        const Frames::Frame& f = frames.of(indexed ? *indexed : e);
        out.world = f.world;
        out.visible = f.visible;
        for (const auto& [name, property] : e.properties)
            out.values.emplace_hint(out.values.end(), name, property.resolve(time));
        // Baking an element that no node kind is bound to gives the empty
        // map whatever the evaluator holds, so such elements are not taken
        // through the evaluator: their cache entries would go unread.
        if (indexed && registry.find(indexed->type)) out.outputs = evaluator.bake(e.path);
        scene.elements.push_back(std::move(out));
    }
    return scene;
}

}  // namespace skelvane
