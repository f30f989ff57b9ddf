// Composition in memory: documents resolved through a loader over texts held
// by the test.

#include "core/layering/Compose.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/formats/Serialize.h"
#include "core/formats/SerializeBinary.h"
#include "core/formats/SerializeTextWrite.h"
#include "tests/support/AllocationCount.h"
#include "tests/support/ComposeShapes.h"
#include "tests/support/DocumentLists.h"

namespace skelvane {
namespace {

using Strings = std::vector<std::string>;

Document parse(const std::string& text) {
    std::optional<Document> d = deserialize(text);
    EXPECT_TRUE(d.has_value()) << text;
    return d ? std::move(*d) : Document();
}

using test::connections;
using test::elementPaths;

// Files by name, each name its own canonical name. Every call is recorded;
// `after`, when set for a name, is the text served from the second call on.
struct Files {
    std::map<std::string, std::string> text;
    std::map<std::string, std::string> after;
    std::vector<std::pair<std::string, std::string>> calls;  // (reference, referring file)

    ReferenceLoader loader() {
        return [this](const std::string& ref, const std::string& from) -> std::optional<ResolvedDoc> {
            calls.emplace_back(ref, from);
            auto it = text.find(ref);
            if (it == text.end()) return std::nullopt;
            ResolvedDoc r{ref, it->second};
            if (auto a = after.find(ref); a != after.end()) it->second = a->second;
            return r;
        };
    }
    std::optional<Document> compose(const std::string& top, const ComposeLimits& limits = {}) {
        return skelvane::compose(parse(text.at(top)), top, loader(), limits);
    }
};

const std::string kHeader = "#quelma 4.0\n";

// A library: /lib with a gain fed by one child and feeding another, two
// children wired together, and a grandchild.
const std::string kLib = kHeader + R"(
def Lib "lib" {
    float gain = 2
    string author = "lib"
    connect gain = </lib/osc.out>
    def Osc "osc" {
        float out = 1
        def Part "blade" {
        }
    }
    def Filter "filter" {
        float cutoff = 440
        connect in = </lib/osc.out>
        connect level = </lib.gain>
    }
}
def "other" {
    float out = 3
}
)";

// A file with one element `name` that refers to `reference`.
std::string refersTo(const std::string& name, const std::string& reference) {
    return kHeader + "def \"" + name + "\" {\n    reference \"" + reference + "\"\n}\n";
}

// Files holding the library as "lib" and `body` (after the header) as "top".
Files withLib(const std::string& body) {
    Files f;
    f.text["lib"] = kLib;
    f.text["top"] = kHeader + body;
    return f;
}

// ---------------------------------------------------------------------------
// Without references

TEST(Compose, DocumentWithoutReferencesIsCopiedWithItsGlobLinks) {
    Files f;
    f.text["top"] = kHeader + R"(
def A "a" {
    float out = 1
    def "b" {
        connect in = </a.out>
    }
}
connect </a/*.in> = </a.out>
delete "/gone"
disconnect "/a.in"
reorder "/a" = ["/a/b"]
)";
    const Document in = parse(f.text["top"]);
    std::optional<Document> out = compose(in, "top", f.loader());
    ASSERT_TRUE(out);
    EXPECT_EQ(elementPaths(*out), elementPaths(in));
    EXPECT_EQ(connections(*out), connections(in));
    for (size_t i = 0; i < in.r().elements.size(); ++i) EXPECT_EQ(out->r().elements[i], in.r().elements[i]);
    // Glob links are carried; layer edits are not.
    EXPECT_EQ(out->r().globLinks, in.r().globLinks);
    ASSERT_EQ(out->r().globLinks.size(), 1u);
    EXPECT_TRUE(out->r().deletions.empty());
    EXPECT_TRUE(out->r().connectionDeletions.empty());
    EXPECT_TRUE(out->r().reorders.empty());
    EXPECT_EQ(out->findIncoming(Path("/a/b.in")), Path("/a.out"));
    EXPECT_TRUE(f.calls.empty());
}

// An empty loader is only a failure when a reference needs it.
TEST(Compose, EmptyLoaderFailsSoftly) {
    const Document plain = parse(kHeader + "def \"a\" {\n}\n");
    EXPECT_TRUE(compose(plain, "top", ReferenceLoader()));
    const Document referring = parse(refersTo("a", "lib"));
    std::optional<Document> out;
    EXPECT_NO_THROW(out = compose(referring, "top", ReferenceLoader()));
    EXPECT_FALSE(out);
}

// ---------------------------------------------------------------------------
// Single-root grafts

TEST(Compose, SingleRootGraftMergesIntoTheReferringElement) {
    Files f = withLib(R"(
def "inst" {
    reference "lib"
    float gain = 5
    string author = "me"
    string note = "kept"
}
def Typed "typed" {
    reference "lib"
}
)");
    std::optional<Document> out = f.compose("top");
    ASSERT_TRUE(out);
    EXPECT_EQ(elementPaths(*out), (Strings{"/inst", "/typed", "/inst/osc", "/inst/osc/blade", "/inst/filter",
                                           "/typed/osc", "/typed/osc/blade", "/typed/filter"}));
    const Element* inst = out->element(Path("/inst"));
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->type, "Lib");                                      // empty type taken
    EXPECT_EQ(inst->properties.at("gain").value, Value(5.0f));         // local value kept
    EXPECT_EQ(inst->metadata.at("author"), "me");
    EXPECT_EQ(inst->metadata.at("note"), "kept");
    EXPECT_FALSE(inst->metadata.contains("reference"));
    EXPECT_EQ(out->element(Path("/typed"))->type, "Typed");            // non-empty type kept
    EXPECT_EQ(out->element(Path("/typed"))->properties.at("gain").value, Value(2.0f));  // added
    EXPECT_EQ(out->element(Path("/typed"))->metadata.at("author"), "lib");
    // The connections from and to the grafted root land on the referring
    // element.
    EXPECT_EQ(connections(*out),
              (Strings{"/inst/osc.out -> /inst.gain", "/inst/osc.out -> /inst/filter.in",
                       "/inst.gain -> /inst/filter.level", "/typed/osc.out -> /typed.gain",
                       "/typed/osc.out -> /typed/filter.in", "/typed.gain -> /typed/filter.level"}));
    EXPECT_EQ(f.calls, (std::vector<std::pair<std::string, std::string>>{{"lib", "top"}, {"lib", "top"}}));
}

TEST(Compose, ReferencePathNamesTheGraftedElement) {
    Files f = withLib(R"(
def "x" {
    reference "lib" "/lib/osc"
}
def "y" {
    reference "lib" "/other.out"
}
)");
    std::optional<Document> out = f.compose("top");
    ASSERT_TRUE(out);
    EXPECT_EQ(elementPaths(*out), (Strings{"/x", "/y", "/x/blade"}));
    EXPECT_EQ(out->element(Path("/x"))->type, "Osc");
    // A property part is ignored: the element /other is grafted.
    EXPECT_EQ(out->element(Path("/y"))->properties.at("out").value, Value(3.0f));
    EXPECT_TRUE(connections(*out).empty());
}

// Without "referencePath", the first element in document order that is the
// root or a top-level element is grafted.
TEST(Compose, FirstRootOrTopLevelElementIsGrafted) {
    struct Case {
        Strings order;  // element paths of the referenced document, in order
        Strings paths;  // the result
        const char* type;
    };
    const Case cases[] = {
        {{"/a/b", "/", "/c"}, {"/t", "/t/a/b", "/t/c"}, "Root"},
        {{"/a/b", "/c", "/"}, {"/t"}, "C"},
    };
    for (const Case& c : cases) {
        Document lib;
        for (const std::string& p : c.order) {
            Element e;
            e.path = Path(p);
            e.type = p == "/" ? "Root" : p == "/c" ? "C" : "Deep";
            lib.insert(std::move(e));
        }
        const std::string crate = serializeBinary(lib, false);
        ReferenceLoader loader = [&](const std::string&, const std::string&) -> std::optional<ResolvedDoc> {
            return ResolvedDoc{"lib", crate};
        };
        const Document top = parse(refersTo("t", "lib"));
        std::optional<Document> out = compose(top, "top", loader);
        ASSERT_TRUE(out);
        EXPECT_EQ(elementPaths(*out), c.paths);
        EXPECT_EQ(out->element(Path("/t"))->type, c.type);
    }
}

TEST(Compose, LocalChildShadowsTheReferencedSubtreeButNotItsSiblings) {
    Files f = withLib(R"(
def "inst" {
    reference "lib"
    def Mine "osc" {
        float out = 9
    }
    float trigger = 0
    connect gain = </inst.trigger>
}
)");
    std::optional<Document> out = f.compose("top");
    ASSERT_TRUE(out);
    // /lib/osc and its child /lib/osc/blade stay out; /lib/filter comes.
    EXPECT_EQ(elementPaths(*out), (Strings{"/inst", "/inst/osc", "/inst/filter"}));
    EXPECT_EQ(out->element(Path("/inst/osc"))->type, "Mine");
    // The local wiring of /inst.gain keeps its source; the filter's input is
    // fed by the local stand-in of the shadowed /lib/osc.
    EXPECT_EQ(connections(*out), (Strings{"/inst.trigger -> /inst.gain", "/inst/osc.out -> /inst/filter.in",
                                          "/inst.gain -> /inst/filter.level"}));
}

// The elements of an earlier graft are locals of a later one.
TEST(Compose, EarlierGraftShadowsALaterOne) {
    Files f = withLib(R"(
def "a" {
    reference "lib"
    def "b" {
        reference "lib" "/lib/osc"
    }
}
def "c" {
    reference "lib" "/lib/osc/blade"
}
)");
    std::optional<Document> out = f.compose("top");
    ASSERT_TRUE(out);
    EXPECT_EQ(elementPaths(*out),
              (Strings{"/a", "/a/b", "/c", "/a/osc", "/a/osc/blade", "/a/filter", "/a/b/blade"}));
}

// ---------------------------------------------------------------------------
// Pattern grafts

TEST(Compose, PatternGrafts) {
    struct Case {
        const char* pattern;
        Strings paths;
        Strings wires;
    };
    const Case cases[] = {
        // Every child of /lib with its subtree; /lib itself is no match, so
        // the wires into and out of /lib.gain do not come.
        {"/lib/*", {"/t", "/t/osc", "/t/osc/blade", "/t/filter"}, {"/t/osc.out -> /t/filter.in"}},
        // "/lib/**" also matches /lib, which maps onto the referring element:
        // the wires of /lib.gain come, onto /t.gain.
        {"/lib/**",
         {"/t", "/t/osc", "/t/osc/blade", "/t/filter"},
         {"/t/osc.out -> /t.gain", "/t/osc.out -> /t/filter.in", "/t.gain -> /t/filter.level"}},
        // The elements between the prefix and a match come too.
        {"/lib/*/blade", {"/t", "/t/osc", "/t/osc/blade"}, {}},
        // Only /lib/filter matches and /lib comes as the element between;
        // /lib/osc stays behind, and so does its wire into the filter.
        {"/*/f*", {"/t", "/t/lib", "/t/lib/filter"}, {"/t/lib.gain -> /t/lib/filter.level"}},
        {"/nothing/*", {"/t"}, {}},
    };
    for (const Case& c : cases) {
        Files f = withLib("def \"t\" {\n    reference \"lib\" \"" + std::string(c.pattern) + "\"\n}\n");
        std::optional<Document> out = f.compose("top");
        ASSERT_TRUE(out) << c.pattern;
        EXPECT_EQ(elementPaths(*out), c.paths) << c.pattern;
        EXPECT_EQ(connections(*out), c.wires) << c.pattern;
        // Nothing is merged into the referring element; the keys go.
        const Element* t = out->element(Path("/t"));
        EXPECT_TRUE(t->properties.empty()) << c.pattern;
        EXPECT_TRUE(t->metadata.empty()) << c.pattern;
        EXPECT_TRUE(t->type.empty()) << c.pattern;
    }
}

TEST(Compose, PatternGraftCarriesAConnectionOnlyWithBothEnds) {
    Files f;
    f.text["lib"] = kHeader + R"(
def "src" {
    float out = 1
}
def "a" {
    float out = 1
    def "b" {
        def "x" {
            connect in = </src.out>
            connect in2 = </a.out>
            connect in3 = </a/b.out>
            connect in5 = </a/b/x.out>
        }
    }
}
)";
    f.text["top"] = kHeader + R"(
def "t" {
    reference "lib" "/a/*/x"
    float out = 7
}
)";
    std::optional<Document> out = f.compose("top");
    ASSERT_TRUE(out);
    EXPECT_EQ(elementPaths(*out), (Strings{"/t", "/t/b", "/t/b/x"}));
    // /a/b comes (it lies between the prefix /a and the match); /src and /a
    // (the unmatched prefix) do not, so their wires stay out: /t/b/x.in2 is
    // not fed by the local /t.out.
    EXPECT_EQ(connections(*out), (Strings{"/t/b.out -> /t/b/x.in3", "/t/b/x.out -> /t/b/x.in5"}));
}

// ---------------------------------------------------------------------------
// Metadata keys

TEST(Compose, ReferencePathWithoutReferenceStays) {
    Files f;
    f.text["top"] = kHeader + "def \"a\" {\n    string referencePath = \"/x\"\n}\n";
    std::optional<Document> out = f.compose("top");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->element(Path("/a"))->metadata.at("referencePath"), "/x");
    EXPECT_TRUE(f.calls.empty());
}

TEST(Compose, FailuresLeaveNoDocument) {
    const char* selectors[] = {
        "\"\"",            // the empty text is no path
        "\"/lib/gone\"",   // names no element
        "\"lib\"",         // no path
        "\"/lib/*.x\"",    // no pattern
        "\"/lib//*\"",     // no pattern
    };
    for (const char* sel : selectors) {
        Files f = withLib("def \"t\" {\n    reference \"lib\" " + std::string(sel) + "\n}\n");
        EXPECT_FALSE(f.compose("top")) << sel;
    }
    struct Case {
        const char* name;
        const char* lib;  // null: the loader knows no such file
    };
    const Case cases[] = {
        {"missing file", nullptr},
        {"not a native document", "{\"json\": true}"},
        {"nothing at the top level", "#quelma 4.0\nconnect </a/*.in> = </b.out>\n"},
        {"broken nested reference", "#quelma 4.0\ndef \"a\" {\n    reference \"gone\"\n}\n"},
    };
    for (const Case& c : cases) {
        Files f;
        if (c.lib) f.text["lib"] = c.lib;
        f.text["top"] = refersTo("t", "lib");
        EXPECT_FALSE(f.compose("top")) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Cycles, reuse and depth

TEST(Compose, CyclesFail) {
    Files f;
    f.text["self"] = refersTo("a", "self");
    f.text["x"] = refersTo("a", "y");
    f.text["y"] = refersTo("b", "z");
    f.text["z"] = refersTo("c", "x");
    EXPECT_FALSE(f.compose("self"));
    EXPECT_FALSE(f.compose("x"));
    // Two references to one file are no cycle; a chain back to the top is.
    f.text["top"] = refersTo("p", "y") + refersTo("q", "y").substr(kHeader.size());
    f.text["z"] = kHeader + "def \"c\" {\n}\n";
    EXPECT_TRUE(f.compose("top"));
    f.text["z"] = refersTo("c", "top");
    EXPECT_FALSE(f.compose("top"));
}

// top refers to left and right, both refer to shared: shared is parsed and
// composed once, although the loader is asked for it twice (and would hand
// out another text the second time).
TEST(Compose, DiamondComposesTheSharedFileOnce) {
    Files f;
    f.text["shared"] = kHeader + "def \"s\" {\n    int version = 1\n}\n";
    f.after["shared"] = kHeader + "def \"s\" {\n    int version = 2\n}\n";
    f.text["left"] = refersTo("l", "shared");
    f.text["right"] = refersTo("r", "shared");
    f.text["top"] = refersTo("a", "left") + refersTo("b", "right").substr(kHeader.size());
    std::optional<Document> out = f.compose("top");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->element(Path("/a"))->properties.at("version").value, Value(int64_t(1)));
    EXPECT_EQ(out->element(Path("/b"))->properties.at("version").value, Value(int64_t(1)));
    EXPECT_EQ(f.calls, (std::vector<std::pair<std::string, std::string>>{
                           {"left", "top"}, {"shared", "left"}, {"right", "top"}, {"shared", "right"}}));
}

TEST(Compose, ReferenceDepthIsLimited) {
    // chain_0 -> chain_1 -> ... -> chain_3, three references deep.
    Files f;
    for (int i = 0; i < 3; ++i)
        f.text["chain_" + std::to_string(i)] =
            refersTo("n", "chain_" + std::to_string(i + 1));
    f.text["chain_3"] = kHeader + "def \"n\" {\n    int end = 1\n}\n";
    EXPECT_TRUE(f.compose("chain_0", ComposeLimits{3, ComposeLimits{}.maxFileBytes}));
    EXPECT_FALSE(f.compose("chain_0", ComposeLimits{2, ComposeLimits{}.maxFileBytes}));

    // A loader that names a new file for every reference gives up at the
    // default limit instead of recursing without end.
    size_t served = 0;
    ReferenceLoader endless = [&](const std::string&, const std::string&) -> std::optional<ResolvedDoc> {
        return ResolvedDoc{"gen_" + std::to_string(served++), refersTo("n", "next")};
    };
    EXPECT_FALSE(compose(parse(f.text["chain_0"]), "top", endless));
    EXPECT_EQ(served, ComposeLimits{}.maxDepth);
}

// ---------------------------------------------------------------------------
// Hostile shapes: references that multiply, deep chains, many references

// The files of test::fanChainFiles, served by name.
Files fanChain(int files, int fanOut) {
    Files f;
    f.text = test::fanChainFiles(files, fanOut);
    return f;
}

// A few files of a hundred bytes that refer to the next ones several times
// would compose to millions of elements (21 files, two references each:
// 2^21 - 1; 8 files, ten each: 10^7): grafting stops at the budget, which
// counts every grafted element and connection over all files of the call.
// (The default budget stops both shapes too, after millions of elements.)
TEST(Compose, GraftingBeyondTheElementBudgetFails) {
    ComposeLimits small;
    small.maxElements = 50'000;
    EXPECT_FALSE(fanChain(21, 2).compose("f0", small));
    EXPECT_FALSE(fanChain(8, 10).compose("f0", small));

    // Under the default budget the same shape composes in full.
    std::optional<Document> out = fanChain(12, 2).compose("f0");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->r().elements.size(), 4095u);
    EXPECT_TRUE(out->has(Path("/r/c1/c0/c1/c1/c0/c1/c0/c0/c1/c1/c0")));
    for (const Element& e : out->r().elements) EXPECT_FALSE(e.metadata.contains("reference")) << e.path.str();

    // The budget to the unit: four files of three references graft
    // 3 * 3 (f1) + 3 * 12 (f0) = 45 elements; a file of one element and
    // three connections, referenced twice, grafts 6 connections.
    Files wired;
    wired.text["lib"] = kHeader + R"(
def "r" {
    connect a = </r.x>
    connect b = </r.x>
    connect c = </r.x>
}
)";
    wired.text["top"] = refersTo("p", "lib") + refersTo("q", "lib").substr(kHeader.size());
    struct Case {
        Files files;
        const char* top;
        size_t grafted;
        size_t elements;
        size_t connections;
    };
    const Case cases[] = {{fanChain(4, 3), "f0", 45, 40, 0}, {wired, "top", 6, 2, 6}};
    for (const Case& c : cases) {
        Files f = c.files;
        ComposeLimits limits;
        limits.maxElements = c.grafted;
        out = f.compose(c.top, limits);
        ASSERT_TRUE(out) << c.top;
        EXPECT_EQ(out->r().elements.size(), c.elements);
        EXPECT_EQ(out->r().connections.size(), c.connections);
        limits.maxElements = c.grafted - 1;
        EXPECT_FALSE(f.compose(c.top, limits)) << c.top;
    }
}

// The call fails before it builds the graft that crosses the budget: four
// files of a hundred references each would graft a million elements at the
// top, after ten thousand below it.
TEST(Compose, ElementBudgetFailsBeforeAllocatingTheGraft) {
    Files f = fanChain(4, 100);
    ComposeLimits limits;
    limits.maxElements = 20'000;
    const size_t before = test::allocatedBytes();
    EXPECT_FALSE(f.compose("f0", limits));
    EXPECT_LT(test::allocatedBytes() - before, size_t{16} << 20);
}

// A referenced chain /n/n/... thousands of levels deep (a crate: the text
// reader limits nesting) composes in time linear in its size, and a local
// element deep inside it shadows the rest of the chain.
TEST(Compose, DeepChainComposesWithALocalShadowInside) {
    constexpr int64_t kDepth = 2000;
    constexpr int64_t kLocal = 1500;  // the local's depth below /top
    const std::string crate = serializeBinary(test::nestedChain(kDepth), true);
    ReferenceLoader loader = [&](const std::string&, const std::string&) -> std::optional<ResolvedDoc> {
        return ResolvedDoc{"chain", crate};
    };
    const Document top = test::topWithDeepLocal("chain", kLocal, "Mine");
    const Path local = top.r().elements.back().path;

    std::optional<Document> out = compose(top, "top", loader);
    ASSERT_TRUE(out);
    // /n merges into /top; levels 2 .. kLocal land above the local, which
    // stands in for level kLocal + 1 and everything below it.
    EXPECT_EQ(out->r().elements.size(), static_cast<size_t>(2 + kLocal - 1));
    EXPECT_EQ(out->element(Path("/top"))->properties.at("level").value, Value(int64_t{1}));
    const Element* shadow = out->element(local);
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->type, "Mine");
    EXPECT_TRUE(shadow->properties.empty());
    EXPECT_FALSE(out->has(local.child("n")));
    const Element* above = out->element(*local.parent());
    ASSERT_TRUE(above);
    EXPECT_EQ(above->properties.at("level").value, Value(kLocal));
    EXPECT_EQ(out->r().elements.back().path, *local.parent());
}

// A referring element with 160,000 properties over a referenced root with
// as many, interleaved by name, takes the referenced ones it lacks in one
// pass (one at a time, each moved the rest of the array: minutes), its own
// values winning where both have a name.
TEST(Compose, ManyInterleavedPropertiesMergeIntoTheReferrer) {
    constexpr int kCount = 160'000;
    const auto [top, lib] = test::interleavedReferrer(kCount);
    const std::string crate = serializeBinary(lib, true);
    ReferenceLoader loader = [&](const std::string&, const std::string&) -> std::optional<ResolvedDoc> {
        return ResolvedDoc{"lib", crate};
    };
    std::optional<Document> out = compose(top, "top", loader);
    ASSERT_TRUE(out);
    const Element* e = out->element(Path("/top"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->properties.size(), size_t{2} * kCount + 1);
    EXPECT_EQ(e->properties.at("shared").value, Value(int64_t{-1}));
    for (int i = 0; i < kCount; i += 7919) {
        EXPECT_EQ(e->properties.at(test::interleavedName(i, 'a')).value, Value(int64_t{i}));
        EXPECT_EQ(e->properties.at(test::interleavedName(i, 'b')).value, Value(int64_t{-i}));
    }
    EXPECT_EQ(e->metadata.size(), 0u);  // the reference is gone
}

// "/**" over a referenced file of one element 300,000 segments deep: each
// prefix's hash is carried on from its parent's, so the selection reads the
// path a few times instead of once per prefix (minutes).
TEST(Compose, PatternOverOneVeryDeepElement) {
    constexpr int64_t kDepth = 300'000;
    const std::string crate = serializeBinary(test::deepSingle(kDepth), true);
    ReferenceLoader loader = [&](const std::string&, const std::string&) -> std::optional<ResolvedDoc> {
        return ResolvedDoc{"deep", crate};
    };
    Document top;
    top.append(Path("/top"), "");
    top.element(Path("/top"))->metadata["reference"] = "deep";
    top.element(Path("/top"))->metadata["referencePath"] = "/**";
    std::optional<Document> out = compose(top, "top", loader);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->r().elements.size(), 2u);
    const Element& grafted = out->r().elements.back();
    EXPECT_EQ(grafted.path.segments.size(), static_cast<size_t>(kDepth + 1));
    EXPECT_EQ(grafted.path.segments[0], "top");
    EXPECT_EQ(grafted.path.segments[kDepth], "n");
    EXPECT_EQ(grafted.type, "Deep");
    EXPECT_TRUE(out->element(Path("/top"))->metadata.empty());
}

// A two-step resolver names the file of every reference but reads each file
// once: never a file already composed in the call, nor one whose
// composition is in progress (a cycle fails without reading it).
TEST(Compose, ResolverReadsEachFileOnce) {
    std::map<std::string, std::string> text;
    text["shared"] = kHeader + "def \"s\" {\n    int version = 1\n}\n";
    text["side"] = refersTo("x", "shared");
    text["self"] = refersTo("a", "self");
    std::string top = refersTo("side", "side");
    constexpr int kReferences = 1000;
    for (int i = 0; i < kReferences; ++i) top += refersTo("i" + std::to_string(i), "shared").substr(kHeader.size());
    text["top"] = top;

    size_t named = 0;
    std::map<std::string, int> reads;
    ReferenceResolver resolver;
    resolver.name = [&](const std::string& ref, const std::string&) -> std::optional<std::string> {
        ++named;
        if (!text.contains(ref)) return std::nullopt;
        return ref;
    };
    resolver.read = [&](const std::string& name) -> std::optional<std::string> {
        ++reads[name];
        return text.at(name);
    };
    std::optional<Document> out = compose(parse(top), "top", resolver);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->r().elements.size(), static_cast<size_t>(1 + kReferences));
    EXPECT_EQ(out->element(Path("/i999"))->properties.at("version").value, Value(int64_t{1}));
    EXPECT_EQ(named, static_cast<size_t>(2 + kReferences));
    EXPECT_EQ(reads, (std::map<std::string, int>{{"shared", 1}, {"side", 1}}));

    reads.clear();
    EXPECT_FALSE(compose(parse(text["self"]), "self", resolver));
    EXPECT_TRUE(reads.empty());

    // Failures of either step, and missing steps, fail the call softly.
    ReferenceResolver unnamed = resolver;
    unnamed.name = [](const std::string&, const std::string&) { return std::optional<std::string>(); };
    ReferenceResolver unread = resolver;
    unread.read = [](const std::string&) { return std::optional<std::string>(); };
    for (const ReferenceResolver& r : {unnamed, unread, ReferenceResolver{resolver.name, {}}, ReferenceResolver{}})
        EXPECT_FALSE(compose(parse(text["side"]), "side", r));
    EXPECT_TRUE(compose(parse(text["shared"]), "shared", ReferenceResolver{}));
}

// ---------------------------------------------------------------------------
// Ids, input and the whole result

TEST(Compose, InputIsUnchangedAndGraftedIdsStayUnique) {
    Files f = withLib("def \"t\" {\n    reference \"lib\"\n}\ndef \"u\" {\n}\n");
    const Document in = parse(f.text["top"]);
    const std::string before = *serialize(in);
    const Document shared = in;
    std::optional<Document> out = compose(in, "top", f.loader());
    ASSERT_TRUE(out);
    EXPECT_EQ(*serialize(in), before);
    EXPECT_EQ(in.rep, shared.rep);
    // Loaded documents number their elements 1, 2, ...: a grafted id that
    // is taken gives way to the first free one.
    std::vector<std::pair<std::string, uint64_t>> ids;
    for (const Element& e : out->r().elements) {
        ids.emplace_back(e.path.str(), e.id);
        EXPECT_EQ(out->elementById(e.id), &e);
    }
    EXPECT_EQ(ids, (std::vector<std::pair<std::string, uint64_t>>{
                       {"/t", 1}, {"/u", 2}, {"/t/osc", 3}, {"/t/osc/blade", 4}, {"/t/filter", 5}}));
}

// A scene put together from three files, compared as text.
TEST(Compose, SceneGolden) {
    Files f;
    f.text["lights"] = kHeader + R"(
def Rig "rig" {
    float intensity = 1
    def Light "key" {
        float intensity = 3
        connect gain = </rig.intensity>
    }
    def Light "fill" {
        float intensity = 0.5
    }
}
)";
    f.text["props"] = kHeader + R"(
def "props" {
    def Chair "chair" {
        float height = 1
        reference "lights" "/rig/key"
    }
    def Table "table" {
        float height = 0.75
    }
    def Lamp "lamp" {
        float height = 2
    }
}
)";
    f.text["scene"] = kHeader + R"(
def Group "world" {
    def "lights" {
        reference "lights"
        float intensity = 2
        def Light "fill" {
            float intensity = 0.25
        }
    }
    def "furniture" {
        reference "props" "/props/*"
        def Stool "lamp" {
        }
    }
    connect </world/*.visible> = </world.on>
}
)";
    std::optional<Document> out = f.compose("scene");
    ASSERT_TRUE(out);
    EXPECT_EQ(*serialize(*out), kHeader + R"(def Group "world" {
    def Rig "lights" {
        float intensity = 2
        def Light "fill" {
            float intensity = 0.25
        }
        def Light "key" {
            float intensity = 3
            connect gain = </world/lights.intensity>
        }
    }
    def "furniture" {
        def Stool "lamp" {
        }
        def Chair "chair" {
            float height = 1
            float intensity = 3
        }
        def Table "table" {
            float height = 0.75
        }
    }
}
connect </world/*.visible> = </world.on>
)");
}

}  // namespace
}  // namespace skelvane
