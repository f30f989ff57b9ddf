// EventLog: offsets, deltas, snapshots, compaction and the refused offsets.

#include "core/layering/EventLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/DocumentContent.h"
#include "tests/support/RandomDocuments.h"

namespace skelvane {
namespace {

using test::contentDifference;
using test::pruned;

Document withValue(float v) {
    Document d;
    d.append(Path("/e"), "T").set("p", Value(v));
    return d;
}

float valueAt(const Document& d) { return d.element(Path("/e"))->properties.at("p").value.asFloat(); }

// The message of the std::out_of_range that `f` throws, or "no throw".
template <class F>
std::string outOfRange(F f) {
    try {
        f();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "no throw";
}

const char* const kAtMessage = "EventLog::at: offset below earliest retained (compacted away)";
const char* const kSinceMessage = "EventLog::since: offset below earliest retained (consumer must re-snapshot)";

TEST(EventLog, NewLog) {
    const Document initial = withValue(0);
    const EventLog log(initial);
    EXPECT_EQ(log.headOffset(), 0u);
    EXPECT_EQ(log.earliestOffset(), 0u);
    EXPECT_TRUE(log.since(0).empty());
    EXPECT_EQ(log.at(0).rep, initial.rep);
    EXPECT_EQ(log.head.rep, initial.rep);
}

TEST(EventLog, CommitsSinceAndAt) {
    EventLog log(withValue(0));
    for (uint64_t i = 1; i <= 3; ++i) EXPECT_EQ(log.commit(withValue(static_cast<float>(i))), i);
    struct Case {
        uint64_t offset;
        size_t since;
        float at;
    };
    for (const Case& c : {Case{0, 3, 0}, Case{1, 2, 1}, Case{2, 1, 2}, Case{3, 0, 3}, Case{9, 0, 3}}) {
        EXPECT_EQ(log.since(c.offset).size(), c.since) << c.offset;
        EXPECT_EQ(valueAt(log.at(c.offset)), c.at) << c.offset;
    }
    EXPECT_EQ(log.since(1)[0].rep, log.deltas[1].rep);  // shared, not copied

    // Committing the head again appends an empty delta.
    EXPECT_EQ(log.commit(log.head), 4u);
    EXPECT_TRUE(log.deltas.back().r().elements.empty());
}

TEST(EventLog, Compaction) {
    EventLog log(withValue(0));
    for (int i = 1; i <= 3; ++i) log.commit(withValue(static_cast<float>(i)));
    log.compact(3);  // nothing to fold
    EXPECT_EQ(log.earliestOffset(), 0u);
    EXPECT_EQ(log.deltas.size(), 3u);

    log.compact(1);
    EXPECT_EQ(log.earliestOffset(), 2u);
    EXPECT_EQ(log.deltas.size(), 1u);
    EXPECT_EQ(log.headOffset(), 3u);
    EXPECT_EQ(valueAt(log.at(2)), 2.0f);
    EXPECT_EQ(log.at(2).rep, log.base.rep);
    EXPECT_EQ(valueAt(log.at(3)), 3.0f);
    EXPECT_EQ(outOfRange([&] { log.at(1); }), kAtMessage);
    EXPECT_EQ(outOfRange([&] { log.since(1); }), kSinceMessage);
    EXPECT_EQ(outOfRange([&] { log.since(2); }), "no throw");
}

// Replaying the history gives every committed document back, glob links
// and emptied type names included, before and after compaction.
TEST(EventLog, ReplayGivesTheCommittedDocuments) {
    for (uint64_t seed = 0; seed < 200; ++seed) {
        test::RandomDocuments gen(seed);
        std::vector<Document> docs{gen.document()};
        for (int i = 0; i < 5; ++i) docs.push_back(seed % 3 == 0 ? gen.document() : gen.edited(docs.back()));
        EventLog log(docs[0]);
        for (size_t i = 1; i < docs.size(); ++i) log.commit(docs[i]);
        std::vector<Document> before;
        for (uint64_t k = 0; k < docs.size(); ++k) {
            before.push_back(log.at(k));
            ASSERT_EQ(contentDifference(pruned(before.back()), pruned(docs[k])), "")
                << "seed " << seed << " offset " << k;
        }
        log.compact(2);
        for (uint64_t k = log.earliestOffset(); k < docs.size(); ++k)
            ASSERT_EQ(contentDifference(log.at(k), before[k]), "") << "seed " << seed << " offset " << k;
    }
}

// A head holding 270,000 dangling connections, their input slots in
// descending order, and a commit that drops them: the delta disconnects
// every slot the new document does not feed, gathered and sorted once (one
// sorted insertion each takes minutes), merged with the disconnection the
// diff records itself.
TEST(EventLog, CommitDropsManyDanglingConnectionsInOnePass) {
    constexpr int kCount = 270'000;
    auto slot = [](int i) { return Path("/t.in" + std::to_string(1'000'000 + i)); };
    Document doc;
    doc.append(Path("/t"), "T");
    doc.connect(Path("/t.out"), slot(5));  // still fed: not disconnected
    Document start;
    start.append(Path("/t"), "T");
    start.connect(Path("/t.out"), Path("/t.x"));  // dropped by the diff itself
    for (int i = kCount - 1; i >= 0; --i) start.connect(Path("/gone.out"), slot(i));
    EventLog log(start);
    ASSERT_EQ(log.commit(doc), 1u);
    const std::vector<Path>& cut = log.deltas.back().r().connectionDeletions;
    ASSERT_EQ(cut.size(), static_cast<size_t>(kCount));  // all but slot 5, and /t.x
    EXPECT_TRUE(std::is_sorted(cut.begin(), cut.end()));
    EXPECT_TRUE(std::adjacent_find(cut.begin(), cut.end()) == cut.end());
    EXPECT_EQ(cut.front(), slot(0));
    EXPECT_EQ(cut.back(), Path("/t.x"));
    EXPECT_FALSE(std::binary_search(cut.begin(), cut.end(), slot(5)));
    EXPECT_EQ(contentDifference(log.at(1), doc), "");
}

}  // namespace
}  // namespace skelvane
