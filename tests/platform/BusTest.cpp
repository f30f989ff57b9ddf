// The event bus: matching, immediate and batched delivery, coalescing,
// flush rounds, subscription handles and failures raised by callbacks.

#include "platform/Bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace skelvane::events {
namespace {

using Strings = std::vector<std::string>;

constexpr Channel kUi{3};
constexpr Channel kData{7};

// Records the paths a subscriber received, tagged with its name.
struct Log {
    // Every test declares its Log before its subscriptions, so the Log outlives them, because each
    // recorded callback keeps a pointer to it.
    Strings lines;
    Callback record(std::string name) {
        return [this, name](const Topic& t) { lines.push_back(name + " " + t.path); };
    }
};

TEST(BusTest, PathPrefixesSelectWholeSegments) {
    struct Case {
        const char* prefix;
        const char* path;
        bool matches;
    };
    // Prefixes match whole segments only: "a/b" matches "a/b/c" but not "a/bc", "a/" matches only
    // "a/", an empty prefix matches every path including "", and "/ui" does not match "".
    const Case cases[] = {
        {"", "/anything", true},  {"", "", true},           {"a/b", "a/b", true},   {"a/b", "a/b/c", true},
        {"a/b", "a/bc", false},   {"a/b", "a", false},      {"a/", "a/", true},     {"a/", "a/c", false},
        {"/ui", "/ui", true},     {"/ui", "/ui/list/3", true}, {"/ui", "/uix", false}, {"/ui", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::pathMatches(c.prefix, c.path), c.matches) << c.prefix << " / " << c.path;
}

TEST(BusTest, CoalescingKeyIsChannelColonPath) {
    // The key is the channel number, a colon and the path, so channel 255 with an empty path gives
    // "255:".
    EXPECT_EQ(detail::coalescingKey(Topic{kUi, "/ui/list"}), "3:/ui/list");
    EXPECT_EQ(detail::coalescingKey(Topic{Channel{255}, ""}), "255:");
}

TEST(BusTest, DeliversToMatchingSubscribersInSubscriptionOrder) {
    Bus bus;
    Log log;
    // A Topic subscription matches by path prefix on its channel, while a Channel alone or a Topic
    // with an empty path matches every path on that channel.
    Subscription prefix = bus.subscribe(Topic{kUi, "/ui"}, log.record("prefix"));
    Subscription whole = bus.subscribe(kUi, log.record("whole"));
    Subscription empty = bus.subscribe(Topic{kUi, ""}, log.record("empty"));
    Subscription other = bus.subscribe(kData, log.record("data"));

    bus.publish(Topic{kUi, "/ui"});
    bus.publish(Topic{kUi, "/ui/list/3"});
    bus.publish(Topic{kUi, "/uix"});
    bus.publish(Topic{Channel{9}, "/ui"});  // nobody watches channel 9
    // Each publication reaches its matching subscribers in the order they subscribed, and "/uix"
    // reaches only the two subscribers that watch the whole channel.
    EXPECT_EQ(log.lines, (Strings{"prefix /ui", "whole /ui", "empty /ui", "prefix /ui/list/3", "whole /ui/list/3",
                                  "empty /ui/list/3", "whole /uix", "empty /uix"}));
}

TEST(BusTest, BatchCoalescesAndDeliversInFirstPublicationOrder) {
    Bus bus;
    Log log;
    Subscription s = bus.subscribe(Channel{1}, log.record("s"));
    {
        // Batches nest, and nothing is delivered until the outermost one ends.
        Bus::Batch outer(bus);
        {
            Bus::Batch inner(bus);
            bus.publish(Topic{Channel{1}, "/a"});
            bus.publish(Topic{Channel{1}, "/b"});
            // The repeated "/a" merges into its first place in the queue, so the flush delivers
            // "/a" and then "/b", once each.
            bus.publish(Topic{Channel{1}, "/a"});
        }
        EXPECT_TRUE(log.lines.empty());  // the inner batch does not flush
        bus.publish(Topic{Channel{2}, "/a"});  // another channel: another key
    }
    EXPECT_EQ(log.lines, (Strings{"s /a", "s /b"}));
}

TEST(BusTest, PublishingFromACallbackOutsideABatchIsDeliveredAtOnce) {
    Bus bus;
    Log log;
    Subscription first = bus.subscribe(kUi, [&](const Topic& t) {
        log.lines.push_back("first " + t.path);
        // Outside a batch, a publication made inside a callback is delivered in full before the
        // outer delivery goes on, so "second" sees "/inner" before "/outer".
        if (t.path == "/outer") bus.publish(Topic{kUi, "/inner"});
    });
    Subscription second = bus.subscribe(kUi, log.record("second"));
    bus.publish(Topic{kUi, "/outer"});
    EXPECT_EQ(log.lines, (Strings{"first /outer", "first /inner", "second /inner", "second /outer"}));
}

TEST(BusTest, PublishingDuringAFlushGoesToTheNextRound) {
    Bus bus;
    Log log;
    Subscription echo = bus.subscribe(kUi, [&](const Topic& t) {
        log.lines.push_back("echo " + t.path);
        if (t.path == "/a") bus.publish(Topic{kUi, "/from-a"});
    });
    Subscription late;
    Subscription adder = bus.subscribe(Topic{kUi, "/b"}, [&](const Topic&) {
        late = bus.subscribe(kUi, log.record("late"));  // from the next round on
    });
    {
        Bus::Batch batch(bus);
        bus.publish(Topic{kUi, "/a"});
        bus.publish(Topic{kUi, "/b"});
    }
    // Trace: round one delivers "/a", which queues "/from-a", then "/b", which adds "late"; round
    // two delivers "/from-a" to echo and then to late.
    EXPECT_EQ(log.lines, (Strings{"echo /a", "echo /b", "echo /from-a", "late /from-a"}));
}

TEST(BusTest, FeedbackLoopStopsAfterTheRoundLimitAndLeavesTheBusIdle) {
    Bus bus;
    int calls = 0;
    // Each call publishes a new path, so coalescing never empties the queue, and each round holds
    // one event until the round limit is reached.
    Subscription loop = bus.subscribe(Channel{1}, [&](const Topic&) {
        ++calls;
        bus.publish(Topic{Channel{1}, "/n" + std::to_string(calls)});
    });
    testing::internal::CaptureStderr();
    {
        Bus::Batch batch(bus);
        bus.publish(Topic{Channel{1}, "/start"});
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, kMaxFlushRounds);
    EXPECT_EQ(err,
              "skelvane::events::Bus: batch flush exceeded 10000 rounds \xE2\x80\x94 feedback loop? dropping pending "
              "events\n");

    // Idle again: a publication is delivered at once (and nests once more).
    loop.reset();
    Log log;
    Subscription s = bus.subscribe(Channel{1}, log.record("s"));
    bus.publish(Topic{Channel{1}, "/after"});
    EXPECT_EQ(log.lines, (Strings{"s /after"}));
}

TEST(BusTest, ACallbackThatThrowsDuringAFlushDoesNotStopTheBus) {
    Bus bus;
    Log log;
    // Inside a batch the exception is caught and written to stderr, and the subscribers after the
    // failing one still receive the event.
    Subscription bad = bus.subscribe(kUi, [](const Topic&) { throw std::runtime_error("boom"); });
    Subscription good = bus.subscribe(kUi, log.record("good"));
    testing::internal::CaptureStderr();
    {
        Bus::Batch batch(bus);
        bus.publish(Topic{kUi, "/a"});
        bus.publish(Topic{kUi, "/b"});
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.lines, (Strings{"good /a", "good /b"}));
    EXPECT_NE(err.find("boom"), std::string::npos);

    // Not stuck flushing: the next publication is delivered at once, and a
    // failure outside a batch reaches the publisher and stops that delivery.
    EXPECT_THROW(bus.publish(Topic{kUi, "/c"}), std::runtime_error);
    // "good" never saw "/c", because "bad" subscribed first and its exception ended that delivery.
    EXPECT_EQ(log.lines.size(), 2u);
    bad.reset();
    bus.publish(Topic{kUi, "/d"});
    EXPECT_EQ(log.lines.back(), "good /d");
}

TEST(BusTest, AnEmptyCallbackRaisesBadFunctionCall) {
    Bus bus;
    Subscription s = bus.subscribe(kUi, Callback());
    // An empty callback is called like any other, and std::function raises bad_function_call,
    // which reaches the publisher.
    EXPECT_THROW(bus.publish(Topic{kUi, "/a"}), std::bad_function_call);
}

TEST(BusTest, ResetDuringADeliveryTakesEffectAfterIt) {
    Bus bus;
    Log log;
    Subscription second;
    Subscription first = bus.subscribe(kUi, [&](const Topic& t) {
        log.lines.push_back("first " + t.path);
        // Resetting "second" while "/a" is being delivered still lets it receive "/a", and it
        // first misses "/b".
        second.reset();
    });
    second = bus.subscribe(kUi, log.record("second"));
    bus.publish(Topic{kUi, "/a"});
    bus.publish(Topic{kUi, "/b"});
    EXPECT_EQ(log.lines, (Strings{"first /a", "second /a", "first /b"}));
}

TEST(BusTest, ResetsInAnyOrderKeepTheRemainingOrder) {
    for (int order = 0; order < 2; ++order) {
        Bus bus;
        Log log;
        std::vector<Subscription> subs;
        for (const char* name : {"a", "b", "c", "d"}) subs.push_back(bus.subscribe(kUi, log.record(name)));
        // The middle handles "b" and "c" are reset in both orders, and the remaining subscribers
        // "a" and "d" keep their order either way.
        subs[order == 0 ? 1 : 2].reset();
        subs[order == 0 ? 2 : 1].reset();
        bus.publish(Topic{kUi, "/x"});
        EXPECT_EQ(log.lines, (Strings{"a /x", "d /x"})) << order;
    }
}

TEST(BusTest, HandlesWithoutASubscriptionOrWithoutABusAreInert) {
    Subscription none;
    none.reset();
    EXPECT_TRUE(none.empty());

    std::optional<Bus> bus(std::in_place);
    Subscription s = bus->subscribe(kUi, [](const Topic&) {});
    EXPECT_FALSE(s.empty());
    // The handle outlives its bus, and resetting it afterwards only empties the handle.
    bus.reset();  // the subscription does not keep the bus alive
    s.reset();
    EXPECT_TRUE(s.empty());
}

TEST(BusTest, MovingASubscriptionOverAnotherUnsubscribesTheOld) {
    Bus bus;
    Log log;
    Subscription a = bus.subscribe(kUi, log.record("a"));
    Subscription b = bus.subscribe(kUi, log.record("b"));
    // Moving b over a ends a's own subscription, so only b's callback stays subscribed.
    a = std::move(b);
    EXPECT_TRUE(b.empty());
    Subscription c(std::move(a));
    EXPECT_TRUE(a.empty());
    auto& self = c;
    c = std::move(self);  // self-assignment keeps the subscription
    bus.publish(Topic{kUi, "/x"});
    EXPECT_EQ(log.lines, (Strings{"b /x"}));
    c.reset();
    bus.publish(Topic{kUi, "/y"});
    EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
}  // namespace skelvane::events
