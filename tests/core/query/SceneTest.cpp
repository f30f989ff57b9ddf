#include "core/query/Scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Document.h"
#include "core/model/TimeSamples.h"
#include "core/query/Evaluate.h"
#include "core/query/Transform.h"

namespace skelvane {
namespace {

Path P(const char* text) { return Path(text); }

bool sameBits(const Affine& x, const Affine& y) { return std::memcmp(&x, &y, sizeof x) == 0; }

class CountingNode : public SkelvaneNode {
public:
    void bake(BakeContext& ctx) override {
        ++calls;
        ctx.outputs["out"] = Value(ctx.input("in").asFloat() + 1.0f);
        ctx.outputs["position"] = Value(100.0f, 100.0f);
    }
    int calls = 0;
};

class ThrowingNode : public SkelvaneNode {
public:
    void bake(BakeContext&) override { throw std::runtime_error("no"); }
};

TEST(Scene, EmptyDocumentKeepsTheTime) {
    const NodeRegistry reg;
    const Scene s = evaluate(Document(), reg, 2.5);
    EXPECT_EQ(s.time, 2.5);
    EXPECT_TRUE(s.elements.empty());
}

TEST(Scene, RecordsEveryElementInDocumentOrder) {
    Document d;
    d.append(P("/p"), "group").set("scale", Value(2.0f, 2.0f));
    ElementHandle c = d.append(P("/p/c"), "shape");
    c.set("position", Value(3.0f, 4.0f));
    c.set("visible", Value(false));
    TimeSamples ramp;
    ramp.set(0.0, Value(0.0f), Interp::Linear);
    ramp.set(1.0, Value(1.0f), Interp::Linear);
    d.element(P("/p/c"))->properties["opacity"].samples = ramp;
    d.append(P("/src"), "shape").set("position", Value(7.0f, 9.0f));
    d.connect(P("/src.position"), P("/p/c.position"));

    const NodeRegistry reg;
    const Scene s = evaluate(d, reg, 0.25);
    ASSERT_EQ(s.elements.size(), 3u);
    const EvaluatedElement& p = s.elements[0];
    const EvaluatedElement& e = s.elements[1];
    EXPECT_EQ(p.path, P("/p"));
    EXPECT_EQ(p.type, "group");
    EXPECT_TRUE(p.visible);
    EXPECT_EQ(e.path, P("/p/c"));
    EXPECT_EQ(e.type, "shape");
    // The transform reads the fed position; the values keep the element's own.
    EXPECT_EQ(e.world, (Affine{2, 0, 0, 2, 14, 18}));
    EXPECT_FALSE(e.visible);
    const ValueMap values{{"opacity", Value(0.25f)}, {"position", Value(3.0f, 4.0f)}, {"visible", Value(false)}};
    EXPECT_EQ(e.values, values);
    for (const EvaluatedElement& x : s.elements) EXPECT_TRUE(x.outputs.empty()) << x.path.str();
    EXPECT_EQ(s.elements[2].path, P("/src"));
}

// The snapshot computes each world matrix from its parent's; it must give
// the bits of computeWorldMatrix and isVisible on every path, also where a
// path has no element between an element and the top, children come before
// their parents, paths repeat, values are negative zeros and slots are fed
// (by connections alone, or also by a glob link).
Document oddScene(bool withGlobLink) {
    Document d;
    auto add = [&](const char* path, std::vector<std::pair<const char*, Value>> props) {
        Element e;
        e.path = P(path);
        e.type = "t";
        for (auto& [name, value] : props) e.properties[name].value = std::move(value);
        d.insert(std::move(e));
    };
    const float pi = std::numbers::pi_v<float>;
    add("/a/b/c", {{"rotation", Value(0.3f)}, {"pivot", Value(-0.0f, 2.0f)}});
    add("/a", {{"position", Value(-0.0f, -0.0f)}, {"rotation", Value(pi / 3)}, {"scale", Value(1.5f, -2.0f)}});
    add("/a/b", {{"scale", Value(0.1f, 3.0f)}});
    add("/x/gap/y", {{"position", Value(1.0f, 1.0f)}});
    add("/x", {{"rotation", Value(1.0f)}, {"pivot", Value(3.0f, 0.5f)}});
    add("/a/b", {{"scale", Value(9.0f, 9.0f)}, {"visible", Value(false)}});  // repeated: this one is indexed
    add("/", {{"position", Value(5.0f, 5.0f)}, {"visible", Value(false)}});
    add("/fed", {{"rotation", Value(2.0f)}});
    add("/fed/k", {{"position", Value(1e-3f, 7.0f)}});
    d.connect(P("/x.rotation"), P("/fed.rotation"));
    d.connect(P("/a/b.scale"), P("/fed/k.scale"));
    d.connect(P("/fed/k.position"), P("/a/b.position"));
    d.connect(P("/fed.visible"), P("/x/gap.visible"));
    d.connect(P("/a.visible"), P("/fed.visible"));
    if (withGlobLink) d.addGlobLink(P("/a.position"), "/x/gap.position");
    return d;
}

TEST(Scene, WorldMatricesAndVisibilityMatchThePerPathFunctionsBitForBit) {
    const NodeRegistry reg;
    for (bool withGlobLink : {false, true}) {
        const Document d = oddScene(withGlobLink);
        for (double t : {0.0, 1.0}) {
            const Scene s = evaluate(d, reg, t);
            ASSERT_EQ(s.elements.size(), d.r().elements.size());
            for (const EvaluatedElement& e : s.elements) {
                EXPECT_TRUE(sameBits(e.world, computeWorldMatrix(d, e.path, t))) << e.path.str();
                EXPECT_EQ(e.visible, isVisible(d, e.path, t)) << e.path.str();
            }
        }
        const Scene s = evaluate(d, reg, 0.0);
        EXPECT_FALSE(s.elements[0].visible);  // under the hidden /a/b
        EXPECT_TRUE(s.elements[6].visible);   // "/" has no chain
        // The indexed /a/b, its position fed from /fed/k.
        EXPECT_EQ(computeLocalMatrix(d, P("/a/b"), 0.0), (Affine{9, 0, 0, 9, 1e-3f, 7}));
    }
}

// One evaluator serves the snapshot: /a is baked once although /b reads its
// output. Node outputs never drive transforms, even an output "position".
TEST(Scene, BakesThroughOneEvaluator) {
    Document d;
    d.append(P("/b"), "count");
    d.append(P("/a"), "count").set("in", Value(1.0f));
    d.append(P("/plain"), "plain");
    d.connect(P("/a.out"), P("/b.in"));
    NodeRegistry reg;
    auto node = std::make_unique<CountingNode>();
    CountingNode& counter = *node;
    reg.nodes["count"] = std::move(node);
    const Scene s = evaluate(d, reg, 0.0);
    EXPECT_EQ(counter.calls, 2);
    ASSERT_EQ(s.elements.size(), 3u);
    EXPECT_EQ(s.elements[0].outputs.at("out"), Value(3.0f));
    EXPECT_EQ(s.elements[1].outputs.at("out"), Value(2.0f));
    EXPECT_TRUE(s.elements[2].outputs.empty());
    for (const EvaluatedElement& e : s.elements) EXPECT_EQ(e.world, makeIdentityAffine()) << e.path.str();
}

TEST(Scene, NodeKindExceptionReachesTheCaller) {
    Document d;
    d.append(P("/a"), "bad");
    NodeRegistry reg;
    reg.nodes["bad"] = std::make_unique<ThrowingNode>();
    EXPECT_THROW(evaluate(d, reg, 0.0), std::runtime_error);
}

}  // namespace
}  // namespace skelvane
