// The SDUI channel: snapshot and diff frames, their stamps and revisions,
// structure changes, and a client that applies the frames staying in step
// with what the channel diffs against.

#include "platform/Sdui.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/CrateWriter.h"
#include "core/formats/Serialize.h"
#include "core/layering/Overlay.h"
#include "tests/support/DocumentContent.h"

namespace skelvane {
namespace {

using Strings = std::vector<std::string>;

// "/a" (column) with "/a/x" (label, "v" = 1) and "/a/y" (label), then "/b" (row).
Document ui() {
    Document d;
    d.append(Path::parse("/a").value(), "column");
    d.append(Path::parse("/a/x").value(), "label").set("v", Value(int64_t{1}));
    d.append(Path::parse("/a/y").value(), "label");
    d.append(Path::parse("/b").value(), "row");
    return d;
}

Path p(const char* text) { return Path::parse(text).value(); }

Document decode(const std::string& bytes) {
    std::optional<Document> d = deserialize(bytes);
    EXPECT_TRUE(d.has_value());
    return d ? *d : Document();
}

// The stamp entries of the element at `at`, in key order, as "key=value".
Strings stampOf(const Document& frame, const char* at = "/a") {
    Strings s;
    const Element* e = frame.element(p(at));
    if (e == nullptr) return {"missing"};
    for (const char* key : {"base_rev", "count", "epoch", "kind", "rev"})
        if (auto it = e->metadata.find(key); it != e->metadata.end()) s.push_back(std::string(key) + "=" + it->second);
    return s;
}

Strings paths(const Document& d) {
    Strings s;
    for (const Element& e : d.r().elements) s.push_back(e.path.str());
    return s;
}

TEST(SduiTest, ADocumentWithoutTopLevelElementsGoesOutPlain) {
    SduiChannel channel("e");
    const Document empty;
    EXPECT_EQ(channel.frame(empty, false), serializeBinary(empty, false));
    EXPECT_EQ(channel.rev(), 0u);
    // The first frame with elements is a snapshot at revision 1.
    EXPECT_EQ(stampOf(decode(channel.frame(ui(), false))),
              (Strings{"base_rev=1", "count=4", "epoch=e", "kind=snapshot", "rev=1"}));
}

TEST(SduiTest, FirstFrameIsAStampedSnapshotAndTheCallersDocumentStaysClean) {
    SduiChannel channel("epoch-7");
    const Document doc = ui();
    const Document frame = decode(channel.frame(doc, false));
    EXPECT_EQ(stampOf(frame), (Strings{"base_rev=1", "count=4", "epoch=epoch-7", "kind=snapshot", "rev=1"}));
    EXPECT_EQ(paths(frame), (Strings{"/a", "/a/x", "/a/y", "/b"}));
    EXPECT_EQ(stampOf(frame, "/b"), Strings{});
    EXPECT_TRUE(doc.element(p("/a"))->metadata.empty());
    EXPECT_EQ(channel.rev(), 1u);
}

TEST(SduiTest, APropertyChangeGivesADiffWithTheStampLast) {
    SduiChannel channel("e");
    Document doc = ui();
    channel.frame(doc, false);
    ElementHandle{&doc, p("/a/x")}.set("v", Value(int64_t{2}));
    const Document frame = decode(channel.frame(doc, false));
    EXPECT_EQ(paths(frame), (Strings{"/a/x", "/a"}));
    EXPECT_TRUE(frame.element(p("/a"))->over);  // an edit of what the client holds
    EXPECT_EQ(stampOf(frame), (Strings{"base_rev=1", "count=4", "epoch=e", "kind=diff", "rev=2"}));
    EXPECT_EQ(frame.element(p("/a/x"))->properties.find("v")->second.value, Value(int64_t{2}));
    // Nothing changed: the diff holds the stamp alone.
    const Document again = decode(channel.frame(doc, false));
    EXPECT_EQ(paths(again), (Strings{"/a"}));
    EXPECT_EQ(stampOf(again), (Strings{"base_rev=2", "count=4", "epoch=e", "kind=diff", "rev=3"}));
}

// The stamp found as platform.h tells a client: at the path of the first
// top-level element of the document the client holds when that element
// says "diff" with the client's revision as "base_rev", else on the frame's
// first top-level element. Null when neither holds a stamp.
const Element* findStamp(const Document& frame, const Document* held, const std::string& heldRev) {
    auto says = [](const Element* e, const char* key, const std::string& value) {
        if (e == nullptr) return false;
        const auto it = e->metadata.find(key);
        return it != e->metadata.end() && it->second == value;
    };
    if (held != nullptr) {
        if (const std::optional<Path> own = held->child(Path(), 0)) {
            const Element* e = frame.element(*own);
            if (says(e, "kind", "diff") && says(e, "base_rev", heldRev)) return e;
        }
    }
    const std::optional<Path> first = frame.child(Path(), 0);
    const Element* e = first ? frame.element(*first) : nullptr;
    return says(e, "kind", "snapshot") ? e : nullptr;
}

TEST(SduiTest, AClientFindsTheStampWhereTheHeaderSays) {
    SduiChannel channel("e");
    Document doc = ui();
    const Document snapshot = decode(channel.frame(doc, false));
    const Element* stamp = findStamp(snapshot, nullptr, "");
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->path.str(), "/a");
    EXPECT_EQ(stampOf(snapshot), (Strings{"base_rev=1", "count=4", "epoch=e", "kind=snapshot", "rev=1"}));

    // "/a" stays as it was while "/b", the second top-level element, changes
    // and carries a "kind" entry of its own: the diff's first top-level
    // element is "/b", and the stamp comes after it on "/a".
    doc.element(p("/b"))->metadata.insert_or_assign(std::string("kind"), std::string("snapshot"));
    ElementHandle{&doc, p("/b")}.set("w", Value(2.0f));
    const Document frame = decode(channel.frame(doc, false));
    EXPECT_EQ(paths(frame), (Strings{"/b", "/a"}));
    EXPECT_EQ(frame.child(Path(), 0), p("/b"));
    stamp = findStamp(frame, &snapshot, "1");
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->path.str(), "/a");
    EXPECT_EQ(stampOf(frame), (Strings{"base_rev=1", "count=4", "epoch=e", "kind=diff", "rev=2"}));
    // Applied, the diff leaves the client holding the channel's document.
    const Document held = overlay(snapshot, {frame});
    EXPECT_EQ(test::contentDifference(held, *channel.clientDocument()), "");

    // A structure change: the stamp is on the snapshot's first element.
    doc.append(p("/c"), "row");
    const Document next = decode(channel.frame(doc, false));
    stamp = findStamp(next, &held, "2");
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->path.str(), "/a");
    EXPECT_EQ(stampOf(next), (Strings{"base_rev=3", "count=5", "epoch=e", "kind=snapshot", "rev=3"}));
}

TEST(SduiTest, StructureChangesAndForcingGiveSnapshots) {
    struct Case {
        const char* name;
        std::function<void(Document&)> change;
        bool force = false;
    };
    const std::vector<Case> cases{
        {"element added", [](Document& d) { d.append(p("/a/z"), "label"); }},
        {"element removed", [](Document& d) { d.remove(p("/a/y")); }},
        {"element renamed", [](Document& d) { d.rename(p("/a/y"), p("/a/w")); }},
        {"type changed", [](Document& d) { d.element(p("/a/y"))->type = "button"; }},
        {"moved in document order",
         [](Document& d) {
             Document moved;
             for (const char* at : {"/a", "/a/y", "/a/x", "/b"}) moved.insert(*d.element(p(at)));
             d = moved;
         }},
        {"glob link added", [](Document& d) { d.addGlobLink(p("/b.out"), "/a/*.in"); }},
        {"forced", [](Document&) {}, true},
    };
    for (const Case& c : cases) {
        SduiChannel channel("e");
        Document doc = ui();
        channel.frame(doc, false);
        c.change(doc);
        const Document frame = decode(channel.frame(doc, c.force));
        EXPECT_EQ(stampOf(frame)[0], "base_rev=2") << c.name;
        EXPECT_EQ(stampOf(frame)[3], "kind=snapshot") << c.name;
        EXPECT_EQ(stampOf(frame)[4], "rev=2") << c.name;
    }
}

TEST(SduiTest, ConnectFrameSnapshotsTheCurrentRevisionWithoutAdvancing) {
    SduiChannel channel("e");
    const Document doc = ui();
    EXPECT_EQ(stampOf(decode(channel.connectFrame(doc))),
              (Strings{"base_rev=0", "count=4", "epoch=e", "kind=snapshot", "rev=0"}));
    EXPECT_EQ(channel.rev(), 0u);
    EXPECT_EQ(stampOf(decode(channel.frame(doc, false))),
              (Strings{"base_rev=0", "count=4", "epoch=e", "kind=diff", "rev=1"}));
}

TEST(SduiTest, TheStampReplacesEntriesOfTheSameKeys) {
    SduiChannel channel("e");
    Document doc = ui();
    doc.element(p("/a"))->metadata.insert_or_assign(std::string("rev"), std::string("99"));
    doc.element(p("/a"))->metadata.insert_or_assign(std::string("note"), std::string("kept"));
    const Document frame = decode(channel.frame(doc, false));
    const Element* a = frame.element(p("/a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->metadata.find("rev")->second, "1");
    EXPECT_EQ(a->metadata.find("note")->second, "kept");
}

// A client that replaces its document on a snapshot and overlays a diff
// holds, after every frame, what the channel will diff against next.
TEST(SduiTest, AClientApplyingTheFramesStaysInStepWithTheChannel) {
    SduiChannel channel("e");
    Document doc = ui();
    Document client;
    const std::vector<std::function<void(Document&)>> steps{
        [](Document&) {},
        [](Document& d) { ElementHandle{&d, p("/a/x")}.set("v", Value(int64_t{5})); },
        [](Document& d) { d.element(p("/a"))->metadata.insert_or_assign(std::string("kind"), std::string("own")); },
        [](Document& d) { d.element(p("/a"))->metadata.erase("kind"); },
        [](Document& d) { d.element(p("/b"))->metadata.insert_or_assign(std::string("count"), std::string("9")); },
        [](Document& d) { d.append(p("/c"), "row"); },
        [](Document& d) { ElementHandle{&d, p("/c")}.set("w", Value(1.5f)); },
        [](Document&) {},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i](doc);
        const Document frame = decode(channel.frame(doc, false));
        const std::string kind = frame.element(p("/a"))->metadata.find("kind")->second;
        client = kind == "snapshot" ? frame : overlay(client, {frame});
        ASSERT_TRUE(channel.clientDocument().has_value());
        EXPECT_EQ(test::contentDifference(client, *channel.clientDocument()), "") << "step " << i;
        // The client holds the document with the stamp on "/a" and nothing else.
        Document expected = doc;
        Element* a = expected.element(p("/a"));
        for (const char* key : {"kind", "epoch", "rev", "base_rev", "count"})
            a->metadata.insert_or_assign(std::string(key), client.element(p("/a"))->metadata.find(key)->second);
        EXPECT_EQ(test::contentDifference(client, expected), "") << "step " << i;
    }
}

TEST(SduiTest, AFrameWithoutTopLevelElementsKeepsTheChannelInStep) {
    SduiChannel channel("e");
    channel.frame(ui(), false);
    const Document empty;
    channel.frame(empty, false);
    EXPECT_EQ(channel.rev(), 1u);
    ASSERT_TRUE(channel.lastSent().has_value());
    EXPECT_TRUE(channel.lastSent()->r().elements.empty());
    // The client holds nothing now, so the next frame is a whole snapshot.
    EXPECT_EQ(stampOf(decode(channel.frame(ui(), false)))[3], "kind=snapshot");
}

TEST(SduiTest, APreparedFrameChangesNothingUntilCommitted) {
    SduiChannel channel("e");
    const Document doc = ui();
    SduiChannel::Frame dropped = channel.prepareFrame(doc, false);
    EXPECT_EQ(channel.rev(), 0u);
    EXPECT_FALSE(channel.lastSent().has_value());
    SduiChannel::Frame sent = channel.prepareFrame(doc, false);
    EXPECT_EQ(sent.bytes, dropped.bytes);
    channel.commit(std::move(sent));
    EXPECT_EQ(channel.rev(), 1u);
}

}  // namespace
}  // namespace skelvane
