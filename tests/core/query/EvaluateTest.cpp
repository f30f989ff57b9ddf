#include "core/query/Evaluate.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Document.h"
#include "core/model/TimeSamples.h"

namespace skelvane {
namespace {

Path P(const char* text) { return Path(text); }

// A node kind whose bake is a function of the test, counting its calls.
class FnNode : public SkelvaneNode {
public:
    explicit FnNode(std::function<void(BakeContext&)> fn, std::vector<SlotDef> slots = {})
        : fn_(std::move(fn)), slots_(std::move(slots)) {}
    std::vector<SlotDef> inputs() const override { return slots_; }
    void bake(BakeContext& ctx) override {
        ++calls;
        fn_(ctx);
    }
    int calls = 0;

private:
    std::function<void(BakeContext&)> fn_;
    std::vector<SlotDef> slots_;
};

// Binds `type` in `reg` to a node kind writing out = input("in") + 1.
FnNode& bindIncrement(NodeRegistry& reg, const std::string& type) {
    auto node = std::make_unique<FnNode>(
        [](BakeContext& ctx) { ctx.outputs["out"] = Value(ctx.input("in").asFloat() + 1.0f); });
    FnNode& ref = *node;
    reg.nodes[type] = std::move(node);
    return ref;
}

// ---------------------------------------------------------------------------
// One-hop evaluation

// /a.out is keyframed 0 -> 10 over [0, 1]; it feeds /b.in directly and every
// /g*.in through a glob link. /b.out feeds /c.in, so /c.in reads /b's own
// out and does not go on to /a.
Document wiredDocument() {
    Document d;
    d.append(P("/a"), "t");
    TimeSamples ramp;
    ramp.set(0.0, Value(0.0f), Interp::Linear);
    ramp.set(1.0, Value(10.0f), Interp::Linear);
    d.element(P("/a"))->properties["out"].samples = ramp;
    ElementHandle b = d.append(P("/b"), "t");
    b.set("in", Value(5.0f));
    b.set("out", Value(7.0f));
    d.append(P("/c"), "t").set("in", Value(9.0f));
    d.append(P("/d"), "t").set("in", Value(3.0f));
    d.append(P("/e"), "t").set("in", Value(4.0f));
    d.append(P("/g1"), "t").set("in", Value(1.0f));
    d.connect(P("/a.out"), P("/b.in"));
    d.connect(P("/b.out"), P("/c.in"));
    d.connect(P("/missing.out"), P("/d.in"));
    d.connect(P("/a.nothing"), P("/e.in"));
    d.connect(P("/b.out"), P("/ghost.in"));
    d.addGlobLink(P("/a.out"), "/g*.in");
    return d;
}

TEST(OneHopEvaluation, ReadsTheFeedingSourceOrTheOwnPropertyOrZero) {
    const Document d = wiredDocument();
    struct Case {
        const char* slot;
        Value expected;
    };
    const Case cases[] = {
        {"/b.in", Value(5.0f)},     // fed: /a.out at t = 0.5, not /b's own 5
        {"/c.in", Value(7.0f)},     // one hop only: /b's own out
        {"/g1.in", Value(5.0f)},    // fed by the glob link
        {"/d.in", Value()},         // source element missing: zero, not own 3
        {"/e.in", Value()},         // source property missing: zero, not own 4
        {"/ghost.in", Value(7.0f)}, // a fed slot needs no element of its own
        {"/b.out", Value(7.0f)},    // not fed: own property
        {"/b", Value()},            // no property part
        {"/zz.in", Value()},        // no element
        {"/b.nothing", Value()},    // no property
    };
    for (const Case& c : cases) {
        EXPECT_EQ(evaluate(d, P(c.slot), 0.5), c.expected) << c.slot;
        EXPECT_EQ(d.eval(P(c.slot), 0.5), c.expected) << c.slot;
    }
}

TEST(OneHopEvaluation, SourceWithoutPropertyPartYieldsZero) {
    Document d;
    d.append(P("/a"), "t").set("in", Value(2.0f));
    d.addGlobLink(P("/src"), "/a.in");
    d.append(P("/src"), "t");
    EXPECT_EQ(d.eval(P("/a.in"), 0.0), Value());
}

// ---------------------------------------------------------------------------
// Evaluator

TEST(Evaluator, BakedOutputShadowsPropertyAndIsBakedOnce) {
    Document d;
    d.append(P("/a"), "t").set("out", Value(2.0f));
    d.append(P("/b"), "inc").set("out", Value(100.0f));
    d.connect(P("/a.out"), P("/b.in"));
    NodeRegistry reg;
    FnNode& node = bindIncrement(reg, "inc");
    Evaluator ev(d, reg, 0.0);
    EXPECT_EQ(ev.outputValue(P("/b.out")), Value(3.0f));
    EXPECT_EQ(ev.outputValue(P("/b.out")), Value(3.0f));
    EXPECT_EQ(ev.bake(P("/b.whatever")).at("out"), Value(3.0f));
    EXPECT_EQ(node.calls, 1);
    // An output slot the node kind does not write falls back to the property.
    EXPECT_EQ(ev.outputValue(P("/a.out")), Value(2.0f));
    EXPECT_EQ(ev.outputValue(P("/b.none")), Value());
    EXPECT_EQ(ev.outputValue(P("/b")), Value());
    EXPECT_TRUE(ev.inProgress.empty());
}

TEST(Evaluator, UnboundElementCachesEmptyOutputsMissingElementDoesNot) {
    Document d;
    d.append(P("/x"), "plain");
    d.append(P("/y"), "nulled");
    NodeRegistry reg;
    reg.nodes["nulled"] = nullptr;
    Evaluator ev(d, reg, 0.0);
    for (const char* path : {"/x", "/y"}) {
        EXPECT_TRUE(ev.bake(P(path)).empty()) << path;
        EXPECT_TRUE(ev.cache.contains(P(path))) << path;
    }
    EXPECT_TRUE(ev.bake(P("/missing")).empty());
    EXPECT_FALSE(ev.cache.contains(P("/missing")));
}

// Each kind reads the other's output: the element baked first lets the
// other compute from its properties, and the other's outputs are cached.
TEST(Evaluator, CycleFallsBackToTheFirstElementsProperties) {
    Document d;
    d.append(P("/p"), "inc").set("out", Value(10.0f));
    d.append(P("/q"), "inc").set("out", Value(20.0f));
    d.connect(P("/p.out"), P("/q.in"));
    d.connect(P("/q.out"), P("/p.in"));
    NodeRegistry reg;
    FnNode& node = bindIncrement(reg, "inc");
    Evaluator ev(d, reg, 0.0);
    EXPECT_EQ(ev.outputValue(P("/p.out")), Value(12.0f));
    EXPECT_EQ(ev.cache.at(P("/q")).at("out"), Value(11.0f));
    EXPECT_EQ(ev.outputValue(P("/q.out")), Value(11.0f));
    EXPECT_EQ(node.calls, 2);
    EXPECT_TRUE(ev.inProgress.empty());
}

// The failing element stays marked as being baked: later bakes through the
// same evaluator give the empty map without calling the kind again.
TEST(Evaluator, ThrowingNodeKindPassesTheExceptionAndIsNotCalledAgain) {
    Document d;
    d.append(P("/f"), "fail").set("out", Value(4.0f));
    NodeRegistry reg;
    auto node = std::make_unique<FnNode>([](BakeContext& ctx) {
        ctx.outputs["out"] = Value(1.0f);
        throw std::runtime_error("bake failed");
    });
    FnNode& ref = *node;
    reg.nodes["fail"] = std::move(node);
    Evaluator ev(d, reg, 0.0);
    EXPECT_THROW(ev.bake(P("/f")), std::runtime_error);
    EXPECT_TRUE(ev.bake(P("/f")).empty());
    EXPECT_EQ(ev.outputValue(P("/f.out")), Value(4.0f));  // the partial output is gone
    EXPECT_EQ(ref.calls, 1);
    EXPECT_FALSE(ev.cache.contains(P("/f")));
    EXPECT_TRUE(ev.inProgress.contains(P("/f")));
}

TEST(Evaluator, ResolveInputTakesSourceThenPropertyThenDeclaredDefault) {
    Document d;
    d.append(P("/n"), "k");
    d.append(P("/set"), "k").set("gain", Value(7.0f));
    d.append(P("/fed"), "k").set("gain", Value(7.0f));
    d.append(P("/src"), "t").set("level", Value(int64_t{3}));
    d.connect(P("/src.level"), P("/fed.gain"));
    NodeRegistry reg;
    reg.nodes["k"] = std::make_unique<FnNode>(
        [](BakeContext&) {},
        std::vector<SlotDef>{{"gain", 0, Value(2.5f)}, {"gain", 0, Value(9.0f)}, {"mode", 0, Value("fast")}});
    Evaluator ev(d, reg, 0.0);
    struct Case {
        const char* element;
        const char* input;
        Value expected;
    };
    const Case cases[] = {
        {"/n", "gain", Value(2.5f)},          // first declared slot of that name
        {"/n", "mode", Value("fast")},
        {"/n", "other", Value()},             // not declared
        {"/set", "gain", Value(7.0f)},        // own property before the default
        {"/fed", "gain", Value(int64_t{3})},  // source before the own property
        {"/src", "gain", Value()},            // unbound type: no defaults
        {"/none", "gain", Value()},           // no element
    };
    for (const Case& c : cases)
        EXPECT_EQ(ev.resolveInput(P(c.element), c.input), c.expected) << c.element << "." << c.input;
}

TEST(Evaluator, BakeContextReadsTimeParamsAndInputs) {
    Document d;
    d.append(P("/src"), "t").set("v", Value(6.0f));
    d.append(P("/n"), "k").set("k", Value(1.0f));
    TimeSamples ramp;
    ramp.set(0.0, Value(0.0f), Interp::Linear);
    ramp.set(2.0, Value(4.0f), Interp::Linear);
    d.element(P("/n"))->properties["ramp"].samples = ramp;
    d.connect(P("/src.v"), P("/n.k"));
    NodeRegistry reg;
    reg.nodes["k"] = std::make_unique<FnNode>([](BakeContext& ctx) {
        ctx.outputs["time"] = Value(ctx.time());
        ctx.outputs["k"] = ctx.param("k", Value(-1.0f));  // own, not the fed 6
        ctx.outputs["ramp"] = ctx.param("ramp", Value(-1.0f));
        ctx.outputs["absent"] = ctx.param("absent", Value(-1.0f));
        ctx.outputs["in"] = ctx.input("k");
    });
    Evaluator ev(d, reg, 1.5);
    const ValueMap expected{{"absent", Value(-1.0f)}, {"in", Value(6.0f)},    {"k", Value(1.0f)},
                            {"ramp", Value(3.0f)},    {"time", Value(1.5)}};
    EXPECT_EQ(ev.bake(P("/n")), expected);
}

// A long chain of bound elements, each reading the previous one's output:
// a document from outside may hold any number. Baking nests only up to the
// bound; the element asked for beyond it reads as if it had no outputs.
TEST(Evaluator, ChainsBeyondTheDepthBoundAreCutLikeCycles) {
    constexpr size_t kBound = Evaluator::kMaxBakeDepth;
    for (size_t length : {kBound, kBound + 1, size_t{100000}}) {
        Document d;
        NodeRegistry reg;
        bindIncrement(reg, "inc");
        Path previous;
        for (size_t i = 0; i < length; ++i) {
            const Path p = d.append(Path({"n" + std::to_string(i)}, std::nullopt), "inc").path;
            if (i > 0) d.connect(previous.appendingProperty("out"), p.appendingProperty("in"));
            previous = p;
        }
        Evaluator fromEnd(d, reg, 0.0);
        EXPECT_EQ(fromEnd.outputValue(previous.appendingProperty("out")), Value(static_cast<float>(kBound)))
            << length;
        EXPECT_TRUE(fromEnd.inProgress.empty());
        if (length > kBound + 1) continue;
        // Asked for from the start, every element bakes from a cached input.
        Evaluator fromStart(d, reg, 0.0);
        Value last;
        for (size_t i = 0; i < length; ++i)
            last = fromStart.outputValue(Path({"n" + std::to_string(i)}, std::string("out")));
        EXPECT_EQ(last, Value(static_cast<float>(length))) << length;
    }
}

}  // namespace
}  // namespace skelvane
