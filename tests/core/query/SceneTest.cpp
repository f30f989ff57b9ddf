#include "core/query/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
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
#include "core/query/SlotReader.h"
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

// The snapshot of an element 160,000 segments deep whose ancestors are
// missing: its frame is its whole chain, walked once.
TEST(Scene, DeepElementWithoutAncestorsIsWalkedOnce) {
    std::vector<std::string> segments(160000, "s");
    Document d;
    d.append(P("/s"), "t").set("position", Value(1.0f, 2.0f));
    ElementHandle deep = d.append(Path(segments, std::nullopt), "t");
    deep.set("position", Value(3.0f, 4.0f));
    const Scene s = evaluate(d, NodeRegistry{}, 0.0);
    ASSERT_EQ(s.elements.size(), 2u);
    EXPECT_EQ(s.elements[1].world, (Affine{1, 0, 0, 1, 4, 6}));
    EXPECT_TRUE(s.elements[1].visible);
}

// Thousands of elements, each fed by glob links among thousands: every slot
// read tested every link (elements x links). Indexed, the links still feed
// each slot in their order of adding: an earlier wildcard link takes
// precedence over a later exact one, a pattern that does not parse never
// matches and links of other slots are passed over.
TEST(Scene, GlobLinksFeedSlotsInTheirOrderOfAdding) {
    constexpr size_t kElements = 3000;
    Document d;
    const float angles[] = {0.5f, 1.0f, 1.5f, 2.0f};
    for (size_t k = 0; k < 4; ++k) d.append(Path("/src" + std::to_string(k)), "t").set("angle", Value(angles[k]));
    d.addGlobLink(P("/src2.angle"), "/e1*.rotation");     // every e1...
    d.addGlobLink(P("/src3.angle"), "/e2*.scale");        // another slot
    d.addGlobLink(P("/src3.angle"), "/e2-*.rotation");    // never matches: not a pattern
    d.addGlobLink(P("/src3.angle"), "/**/[*].rotation");  // anonymous children anywhere
    for (size_t i = 0; i < kElements; ++i) {
        const Path p("/e" + std::to_string(i));
        d.append(p, "t").set("rotation", Value(0.0f));
        if (i % 10 == 0) d.append(p.child(uint64_t{0}), "t");
        d.addGlobLink(Path("/src" + std::to_string(i % 2) + ".angle"), p.str() + ".rotation");
        if (i % 3 == 0) d.addGlobLink(P("/src3.angle"), p.str() + "_*.rotation");
    }
    const Scene s = evaluate(d, NodeRegistry{}, 0.0);
    ASSERT_EQ(s.elements.size(), d.r().elements.size());
    size_t checked = 0;
    for (size_t n = 0; n < s.elements.size(); ++n) {
        const EvaluatedElement& e = s.elements[n];
        const std::string name(e.path.segments.front());
        if (e.path.segments.size() == 2) {  // /e<i>/[0]: its parent's rotation, then its own
            const EvaluatedElement& parent = s.elements[n - 1];
            ASSERT_EQ(e.world, affineMul(parent.world, Affine{std::cos(2.0f), std::sin(2.0f), -std::sin(2.0f),
                                                               std::cos(2.0f), 0, 0}))
                << e.path.str();
        } else if (name.starts_with("e")) {
            const size_t i = std::stoul(name.substr(1));
            const float angle = name.starts_with("e1") ? 1.5f : angles[i % 2];
            ASSERT_EQ(e.world.b, std::sin(angle)) << e.path.str();
            ++checked;
        } else {
            ASSERT_EQ(e.world, Affine{}) << e.path.str();
        }
        if (n % 500 == 0) {
            ASSERT_TRUE(sameBits(e.world, computeWorldMatrix(d, e.path, 0.0))) << e.path.str();
        }
    }
    EXPECT_EQ(checked, kElements);
    // Document::eval tests the links one by one: the same answers.
    for (const char* path : {"/e1", "/e17", "/e2", "/e3", "/e30/[0]", "/src0"})
        EXPECT_EQ(d.eval(Path(path).appendingProperty("rotation"), 0.0),
                  SlotReader(d, 0.0).read(Path(path), d.element(Path(path)), "rotation"))
            << path;
}

}  // namespace
}  // namespace skelvane
