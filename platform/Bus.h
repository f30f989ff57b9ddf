#pragma once
// An in-process, synchronous publish and subscribe bus for host programs.
//
// A host subscribes callbacks to a channel, or to a channel and a path
// prefix, and publishes topics; every matching callback runs in the
// publishing thread before publish() returns. A Batch defers delivery: topics
// published while a batch is open are queued, a topic published again
// replaces its queued copy in place (same channel and path: one delivery),
// and the queue is delivered when the outermost batch closes, in rounds that
// also deliver what the callbacks publish meanwhile (at most kMaxFlushRounds
// rounds; a feedback loop beyond that is reported on standard error and its
// pending topics dropped).
//
// Delivery works on a snapshot of the subscriber list: subscriptions made or
// reset by a callback take effect from the next publication (the next round
// of a flush), never for the delivery in progress. Outside a batch a failure
// raised by a callback reaches the publisher and stops that delivery. During
// a flush (which runs in a destructor) a callback's failure is reported on
// standard error and the flush goes on with the next subscriber; the bus is
// always idle again afterwards.
//
// No locks: one bus, its batches and its subscriptions belong to one thread
// at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skelvane::events {

// Topic channels; hosts choose their own values.
enum class Channel : uint8_t {};

struct Topic {
    Channel channel{};
    std::string path;  // segments separated by '/'
};

using Callback = std::function<void(const Topic&)>;

// The most rounds one flush delivers before it gives up on a feedback loop.
inline constexpr int kMaxFlushRounds = 10000;

namespace detail {

struct Slot {
    uint64_t id = 0;
    Channel channel{};
    std::string path;  // prefix; ignored when wholeChannel is set
    bool wholeChannel = false;
    Callback callback;
};

// The subscriber list is shared copy-on-write: a delivery holds the list it
// started with, and a change made while a delivery holds it copies it first.
using SlotList = std::vector<Slot>;

struct Registry {
    std::shared_ptr<SlotList> slots = std::make_shared<SlotList>();
    uint64_t nextId = 1;
    int batchDepth = 0;
    bool flushing = false;
    std::vector<Topic> pending;  // first-publication order
    std::unordered_map<std::string, size_t> pendingIndex;  // coalescing key -> position in pending

    // The subscriber list for changing: a private copy when a delivery still holds it.
    SlotList& writableSlots();
};

// Whether `prefix` selects `path`: the empty prefix selects every path;
// otherwise the path begins with the prefix and ends there or goes on with
// '/' ("a/b" selects "a/b" and "a/b/c", not "a/bc").
bool pathMatches(std::string_view prefix, std::string_view path) noexcept;

// The key under which queued topics coalesce: "<channel>:<path>" ("3:/ui/list").
std::string coalescingKey(const Topic& topic);

}  // namespace detail

// One subscription; resetting or destroying it unsubscribes. It never keeps
// its bus alive, and becomes inert when the bus is gone.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::Registry> registry, uint64_t id) noexcept
        : registry_(std::move(registry)), id_(id) {}
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    // Unsubscribes (when the bus still lives) and empties the handle.
    void reset() noexcept;
    bool empty() const noexcept { return id_ == 0; }
    uint64_t id() const noexcept { return id_; }

private:
    std::weak_ptr<detail::Registry> registry_;
    uint64_t id_ = 0;
};

class Bus {
public:
    Bus() : registry_(std::make_shared<detail::Registry>()) {}

    // Subscribes to the topics of `topic.channel` whose path `topic.path` selects.
    Subscription subscribe(const Topic& topic, Callback callback);
    // Subscribes to every topic of the channel.
    Subscription subscribe(Channel channel, Callback callback);

    // Delivers the topic now, or queues it while a batch is open or a flush runs.
    void publish(Topic topic);

    // Defers delivery for its lifetime; only the outermost batch flushes.
    // It must not outlive its bus.
    class Batch {
    public:
        explicit Batch(Bus& bus) noexcept : bus_(bus) { ++bus_.registry_->batchDepth; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Bus& bus_;
    };

private:
    Subscription add(detail::Slot slot);
    static void flush(detail::Registry& registry) noexcept;

    std::shared_ptr<detail::Registry> registry_;
};

}  // namespace skelvane::events
